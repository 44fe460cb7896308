/*
 * Shows message boxes and file, color and font dialogs through a replaceable service whose default
 * uses Qt widgets, and tracks how many boxes are open. Each box the Qt service runs holds a
 * TBoxOpen for its whole nested loop. AfterDialogBoxes queues work while that count is above zero,
 * and the last box to close runs the queue from the event loop. EndModalDialogs sets a one-way end
 * flag and closes the open popups and modal dialogs. Without a QApplication, off the main thread
 * or after the end, message boxes print to stderr and return a fixed answer; the other dialogs
 * return nothing.
 */
#include "Platform/Dialogs.h"

#include <QApplication>
#include <QColorDialog>
#include <QFileDialog>
#include <QDialog>
#include <QDialogButtonBox>
#include <QAbstractButton>
#include <QFontDialog>
#include <QPushButton>
#include <QMessageBox>
#include <QThread>
#include <QMutex>
#include <QPointer>
#include <QTimer>
#include <cstdio>
#include <vector>

namespace {

// Answers as the default button would: MB_YESNOCANCEL with MB_DEFBUTTON2 gives IDNO, with
// MB_DEFBUTTON3 IDCANCEL. MB_ABORTRETRYIGNORE always gives IDABORT, whatever default is asked.
int DefaultResult(int flags)
{
    switch (flags & MB_TYPEMASK) {
    case MB_OKCANCEL: return (flags & MB_DEFBUTTON2) ? IDCANCEL : IDOK;
    case MB_YESNO: return (flags & MB_DEFBUTTON2) ? IDNO : IDYES;
    case MB_YESNOCANCEL: return (flags & MB_DEFBUTTON3) ? IDCANCEL : (flags & MB_DEFBUTTON2) ? IDNO : IDYES;
    case MB_RETRYCANCEL: return (flags & MB_DEFBUTTON2) ? IDCANCEL : IDRETRY;
    case MB_ABORTRETRYIGNORE: return IDABORT;
    default: return IDOK;
    }
}

// Set only by EndModalDialogs and never cleared here; afterwards no box opens and queued work is
// dropped.
bool gEnded = false;

// False before the application object exists, so callers fall back to the console.
bool OnMainThread()
{
    return qApp && QThread::currentThread() == qApp->thread();
}

// Boxes open right now; nested boxes are counted one each.
int gOpenBoxes = 0;

struct RWaiting {
    QPointer<QObject> Context;
    std::function<void()> Fn;
};
std::vector<RWaiting> gWaiting;

// Swapping empties the queue before anything runs, so work queued by a function that opens a box
// waits for that box instead of this pass; after the end flag the swapped-out work is simply
// discarded.
void RunWaiting()
{
    if (gOpenBoxes > 0)
        return;  // a box opened meanwhile: its end runs them
    std::vector<RWaiting> now;
    now.swap(gWaiting);
    if (gEnded)
        return;
    for (RWaiting& w : now)
        if (w.Context)
            w.Fn();
}

// One open box: the work waiting for the boxes runs once the last one
// closed, from the event loop (its caller has returned by then).
class TBoxOpen {
public:
    TBoxOpen() { ++gOpenBoxes; }
    // The zero-delay timer lets the caller of the last box return before the queued work runs.
    ~TBoxOpen()
    {
        if (--gOpenBoxes == 0 && !gWaiting.empty())
            QTimer::singleShot(0, qApp, &RunWaiting);
    }
    TBoxOpen(const TBoxOpen&) = delete;
    TBoxOpen& operator=(const TBoxOpen&) = delete;
};

// Runs a dialog made on the heap: a parent freed while it is open takes the
// dialog with it, which then answers Rejected.
int ExecOwned(QDialog* Dialog)
{
    // The TBoxOpen spans the whole nested exec() loop.
    const TBoxOpen open;
    QPointer<QDialog> guard(Dialog);
    const int r = Dialog->exec();
    // The guard turns null when the dialog was deleted during exec(), for example with its parent.
    return guard ? r : int(QDialog::Rejected);
}

}  // namespace

// Letters with two distinct cases become a bracket class, the rest stay as they are: "*.Jpg" gives
// "*.[jJ][pP][gG]".
QString CaseInsensitiveGlob(const QString& Pattern)
{
    QString r;
    for (QChar c : Pattern) {
        if (c.isLetter() && c.toLower() != c.toUpper())
            r += QLatin1Char('[') + c.toLower() + c.toUpper() + QLatin1Char(']');
        else
            r += c;
    }
    return r;
}

namespace {

// The case-free patterns are not for reading: the filter shows its name only.
constexpr QFileDialog::Options kFilterOptions = QFileDialog::HideNameFilterDetails;

// Reads name and pattern fields as pairs, so a trailing unpaired field is dropped; empty patterns
// between semicolons are skipped.
QString QtFilter(const QString& vclFilter)
{
    // "Images|*.jpg;*.png|All|*.*" -> "Images (*.[jJ][pP][gG] *.[pP][nN][gG]);;All (*.*)"
    const QStringList parts = vclFilter.split(QLatin1Char('|'));
    QStringList out;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QStringList patterns;
        for (const QString& p : parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts))
            patterns << CaseInsensitiveGlob(p.trimmed());
        out << QStringLiteral("%1 (%2)").arg(parts[i], patterns.join(QLatin1Char(' ')));
    }
    return out.join(QStringLiteral(";;"));
}

class QtDialogService final : public IDialogService {
public:
    // Without a usable GUI the text goes to stderr and the default button's answer returns; after
    // the end it is the cancel answer, as if the box had been dismissed.
    int MessageBox(const MessageBoxRequest& req) override
    {
        if (!OnMainThread() || !qobject_cast<QApplication*>(QCoreApplication::instance())) {
            std::fprintf(stderr, "%s: %s\n", qPrintable(req.Caption), qPrintable(req.Text));
            return DefaultResult(req.Flags);
        }
        if (gEnded) {
            std::fprintf(stderr, "%s: %s\n", qPrintable(req.Caption), qPrintable(req.Text));
            return CancelResult(req.Flags);
        }
        // Held through a QPointer because the box may die with its parent while open; deleting a
        // null pointer then does nothing.
        const QPointer<QMessageBox> box = new QMessageBox(QApplication::activeWindow());
        box->setWindowTitle(req.Caption);
        box->setText(req.Text);
        switch (req.Flags & MB_ICONMASK) {
        case MB_ICONERROR: box->setIcon(QMessageBox::Critical); break;
        case MB_ICONQUESTION: box->setIcon(QMessageBox::Question); break;
        case MB_ICONWARNING: box->setIcon(QMessageBox::Warning); break;
        case MB_ICONINFORMATION: box->setIcon(QMessageBox::Information); break;
        default: break;
        }
        struct B { QMessageBox::StandardButton b; int id; };
        QList<B> buttons;
        switch (req.Flags & MB_TYPEMASK) {
        case MB_OKCANCEL: buttons = {{QMessageBox::Ok, IDOK}, {QMessageBox::Cancel, IDCANCEL}}; break;
        case MB_ABORTRETRYIGNORE: buttons = {{QMessageBox::Abort, IDABORT}, {QMessageBox::Retry, IDRETRY}, {QMessageBox::Ignore, IDIGNORE}}; break;
        case MB_YESNOCANCEL: buttons = {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}, {QMessageBox::Cancel, IDCANCEL}}; break;
        case MB_YESNO: buttons = {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}}; break;
        case MB_RETRYCANCEL: buttons = {{QMessageBox::Retry, IDRETRY}, {QMessageBox::Cancel, IDCANCEL}}; break;
        default: buttons = {{QMessageBox::Ok, IDOK}}; break;
        }
        QMessageBox::StandardButtons all;
        for (const B& b : buttons) all |= b.b;
        box->setStandardButtons(all);
        // MB_DEFBUTTON3 picks index 2, MB_DEFBUTTON2 index 1; when there are fewer buttons
        // (MB_YESNO with MB_DEFBUTTON3) Qt's own default stays.
        const int def = (req.Flags & MB_DEFBUTTON3) ? 2 : (req.Flags & MB_DEFBUTTON2) ? 1 : 0;
        if (def < buttons.size()) box->setDefaultButton(buttons[def].b);
        const int r = ExecOwned(box);
        delete box.data();
        // The exec result is matched against the standard buttons. A rejected or deleted box
        // matches none and gives IDOK for an MB_OK box, IDCANCEL otherwise.
        for (const B& b : buttons)
            if (b.b == r) return b.id;
        return (req.Flags & MB_TYPEMASK) == MB_OK ? IDOK : IDCANCEL;
    }

    QStringList FileDialog(const FileDialogRequest& req) override
    {
        if (gEnded || !OnMainThread() || !qobject_cast<QApplication*>(QCoreApplication::instance()))
            return {};
        const TBoxOpen open;
        QWidget* parent = QApplication::activeWindow();
        // InitialDir "/home" with FileName "a.txt" starts at "/home/a.txt".
        const QString start = req.FileName.isEmpty() ? req.InitialDir : req.InitialDir + QLatin1Char('/') + req.FileName;
        switch (req.DialogKind) {
        case FileDialogRequest::Open: {
            const QString f = QFileDialog::getOpenFileName(parent, req.Title, start, QtFilter(req.Filter), nullptr, kFilterOptions);
            return f.isEmpty() ? QStringList() : QStringList{f};
        }
        case FileDialogRequest::OpenMany:
            return QFileDialog::getOpenFileNames(parent, req.Title, start, QtFilter(req.Filter), nullptr, kFilterOptions);
        case FileDialogRequest::Save: {
            QString f = QFileDialog::getSaveFileName(parent, req.Title, start, QtFilter(req.Filter), nullptr, kFilterOptions);
            // The extension is added only when the name has no dot anywhere in the returned path,
            // directory names included.
            if (!f.isEmpty() && !req.DefaultExt.isEmpty() && !f.contains(QLatin1Char('.')))
                f += QLatin1Char('.') + req.DefaultExt;
            return f.isEmpty() ? QStringList() : QStringList{f};
        }
        case FileDialogRequest::Folder: {
            const QString d = QFileDialog::getExistingDirectory(parent, req.Title, req.InitialDir);
            return d.isEmpty() ? QStringList() : QStringList{d};
        }
        }
        return {};
    }

    // An invalid color means the dialog was cancelled; Color is then left unchanged.
    bool ColorDialog(QColor& Color) override
    {
        if (gEnded || !OnMainThread() || !qobject_cast<QApplication*>(QCoreApplication::instance()))
            return false;
        const TBoxOpen open;
        const QColor c = QColorDialog::getColor(Color, QApplication::activeWindow());
        if (!c.isValid()) return false;
        Color = c;
        return true;
    }

    bool FontDialog(QFont& Font) override
    {
        if (gEnded || !OnMainThread() || !qobject_cast<QApplication*>(QCoreApplication::instance()))
            return false;
        bool ok = false;
        const TBoxOpen open;
        const QFont f = QFontDialog::getFont(&ok, Font, QApplication::activeWindow());
        if (ok) Font = f;
        return ok;
    }

    // Adds an Apply button when the dialog's button box is found. Each click passes the current
    // font to OnApply without closing the dialog. The lambda holds OnApply by reference, which
    // works because clicks can only arrive during the exec() inside this call.
    bool FontDialogApply(QFont& Font, const std::function<void(const QFont&)>& OnApply) override
    {
        if (gEnded || !OnMainThread() || !qobject_cast<QApplication*>(QCoreApplication::instance()))
            return false;
        const QPointer<QFontDialog> dlg = new QFontDialog(Font, QApplication::activeWindow());
        if (auto* box = dlg->findChild<QDialogButtonBox*>()) {
            QPushButton* apply = box->addButton(QDialogButtonBox::Apply);
            QFontDialog* d = dlg;
            QObject::connect(apply, &QPushButton::clicked, d, [d, &OnApply] {
                if (OnApply) OnApply(d->currentFont());
            });
        }
        const bool ok = ExecOwned(dlg) == QDialog::Accepted;
        if (ok) Font = dlg->selectedFont();
        delete dlg.data();
        return ok;
    }
};

QtDialogService gQtDialogs;
IDialogService* gService = nullptr;
QMutex gTitleLock;
QString gTitle;

}  // namespace

// An installed service wins; setting it to null brings back the Qt one.
IDialogService& Dialogs() { return gService ? *gService : gQtDialogs; }

void SetDialogService(IDialogService* service) { gService = service; }

// The answer of a dismissed box: Cancel where offered, otherwise No, Abort or OK.
int CancelResult(int flags)
{
    switch (flags & MB_TYPEMASK) {
    case MB_OKCANCEL: case MB_YESNOCANCEL: case MB_RETRYCANCEL: return IDCANCEL;
    case MB_YESNO: return IDNO;
    case MB_ABORTRETRYIGNORE: return IDABORT;
    default: return IDOK;
    }
}

bool ModalDialogsEnded() { return gEnded; }

bool DialogBoxOpen() { return gOpenBoxes > 0; }

// Runs Fn at once when no box is open. Otherwise it waits for the last box to close and is skipped
// if Context has been destroyed by then. A null Context or the end flag drops it.
void AfterDialogBoxes(QObject* Context, std::function<void()> Fn)
{
    if (gEnded || !Context)
        return;
    if (gOpenBoxes == 0) {
        Fn();
        return;
    }
    gWaiting.push_back({Context, std::move(Fn)});
}

// Uses the application as context; without an application object Fn runs at once even while boxes
// are open.
void AfterDialogBoxes(std::function<void()> Fn)
{
    if (gOpenBoxes > 0 && qApp)
        AfterDialogBoxes(qApp, std::move(Fn));
    else
        Fn();
}

// The flag is set from any thread, but widgets are closed only on the main thread. The popup loop
// stops when closing leaves the same popup active, so it cannot spin forever.
void EndModalDialogs()
{
    gEnded = true;
    if (!OnMainThread()) return;
    while (QWidget* popup = QApplication::activePopupWidget()) {
        popup->close();
        if (QApplication::activePopupWidget() == popup) break;
    }
    // Innermost first: each one's loop ends as its caller returns.
    for (int round = 0; round < 16; ++round) {
        QDialog* open = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible() && d->isModal()) open = d;
        if (QWidget* m = QApplication::activeModalWidget(); m && qobject_cast<QDialog*>(m) && m->isVisible())
            open = qobject_cast<QDialog*>(m);
        if (!open) break;
        if (auto* box = qobject_cast<QMessageBox*>(open)) {
            QAbstractButton* b = box->button(QMessageBox::Cancel);
            if (!b) b = box->button(QMessageBox::No);
            if (!b) b = box->button(QMessageBox::Abort);
            if (!b) b = box->escapeButton();
            if (!b) b = box->button(QMessageBox::Ok);
            if (b) b->click();
        }
        if (open->isVisible()) open->reject();
        if (open->isVisible()) open->hide();
    }
}

int ShowMessageBox(const QString& text, const QString& caption, int flags)
{
    return Dialogs().MessageBox(MessageBoxRequest{text, caption, flags});
}

// The lock lets any thread set or read the title; an empty title falls back to the application
// name.
QString ApplicationTitle()
{
    QMutexLocker lock(&gTitleLock);
    if (!gTitle.isEmpty()) return gTitle;
    return QCoreApplication::applicationName();
}

void SetApplicationTitle(const QString& title)
{
    QMutexLocker lock(&gTitleLock);
    gTitle = title;
}
