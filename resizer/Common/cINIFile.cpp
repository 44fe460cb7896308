/*
 * Stores and restores the state of Qt controls and window positions in an INI section, and reads
 * and writes dates as text. The path comes from a forced path or, after checks on the program
 * name, from the program's own INI path. Write and Read pick the handling by the control's type,
 * trying top-level windows first, so that any window stores its position instead of a value.
 * Values go under the control's object name, and position data goes into a section of that name.
 */
#include "cINIFile.h"

#include "BrixTPU.h"

#include <QAction>
#include <QCheckBox>
#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QSplitter>
#include <QTabWidget>
#include <QWidget>

namespace {

QString IniPathFor(const QString& ForcedPath)
{
    // A forced path is used as given, without the AppName checks.
    if (!ForcedPath.isEmpty()) return ForcedPath;
    const QString name = Brix::AppName();
    Assert(!name.isEmpty(), QStringLiteral("AppName is empty!"));
    Assert(!name.contains(QLatin1Char('/')), QStringLiteral("\"AppName\" cannot be a full path!"));
    return Brix::IniFilePath();
}

[[noreturn]] void Unsupported(QObject* Control)
{
    // A null control is reported as "nil".
    throw Exception(QStringLiteral("Unsupported control: ") +
                    QString::fromLatin1(Control ? Control->metaObject()->className() : "nil"));
}

}  // namespace

TBrixIniFile::TBrixIniFile(const QString& SectionName, const QString& ForcedPath)
    : TIniFileEx(SectionName, IniPathFor(ForcedPath))
{
}

std::unique_ptr<TBrixIniFile> TBrixIniFile::CreateR(const QString& SectionName, const QString& ForcedPath)
{
    auto ini = std::make_unique<TBrixIniFile>(SectionName, ForcedPath);
    // Only the reading form turns on ShowPositionWarn; CreateW leaves it false.
    ini->ShowPositionWarn = true;
    return ini;
}

std::unique_ptr<TBrixIniFile> TBrixIniFile::CreateW(const QString& SectionName, const QString& ForcedPath)
{
    // The engine's constructor creates the folder with its parents.
    return std::make_unique<TBrixIniFile>(SectionName, ForcedPath);
}

void TBrixIniFile::Write(QObject* Control)
{
    if (!Control) Unsupported(Control);
    const QString key = Control->objectName();
    auto* w = qobject_cast<QWidget*>(Control);
    // Any top-level widget stores its position, whatever its type.
    if (w && w->isWindow()) return WriteCtrlPos(w);
    if (auto* a = qobject_cast<QAction*>(Control)) return Write(key, a->isChecked());
    if (auto* s = qobject_cast<QSpinBox*>(Control)) return Write(key, s->value());
    if (auto* t = qobject_cast<QSlider*>(Control)) return Write(key, t->value());
    // Partially checked is 2, checked 1, unchecked 0; Read maps the same numbers back.
    if (auto* c = qobject_cast<QCheckBox*>(Control)) return Write(key, int(c->checkState()) == Qt::PartiallyChecked ? 2 : c->isChecked() ? 1 : 0);
    if (auto* r = qobject_cast<QRadioButton*>(Control)) return Write(key, r->isChecked());
    if (auto* e = qobject_cast<QLineEdit*>(Control)) return Write(key, e->text());
    if (auto* m = qobject_cast<QPlainTextEdit*>(Control)) return Write(key, m->toPlainText());
    if (auto* p = qobject_cast<QTabWidget*>(Control)) return Write(key, p->currentIndex());
    if (auto* sp = qobject_cast<QSplitter*>(Control)) {
        const QList<int> sizes = sp->sizes();
        // Only the first pane's size is stored; a splitter with no panes writes 0.
        return Write(key, sizes.isEmpty() ? 0 : sizes.first());
    }
    Unsupported(Control);
}

void TBrixIniFile::Read(QObject* Control)
{
    if (!Control) Unsupported(Control);
    const QString key = Control->objectName();
    auto* w = qobject_cast<QWidget*>(Control);
    if (w && w->isWindow()) return ReadCtrlPos(w);
    // Checked once; each branch below passes the control's current value as the default.
    const bool has = ValueExists(key);
    if (auto* a = qobject_cast<QAction*>(Control)) {
        if (has) a->setChecked(Read(key, false));
    } else if (auto* s = qobject_cast<QSpinBox*>(Control)) {
        if (has) s->setValue(Read(key, s->value()));
    } else if (auto* t = qobject_cast<QSlider*>(Control)) {
        if (has) t->setValue(Read(key, t->value()));
    } else if (auto* c = qobject_cast<QCheckBox*>(Control)) {
        if (has) {
            const int v = Read(key, 0);
            // Any stored number other than 1 or 2 unchecks the box.
            c->setCheckState(v == 2 ? Qt::PartiallyChecked : v == 1 ? Qt::Checked : Qt::Unchecked);
        }
    } else if (auto* r = qobject_cast<QRadioButton*>(Control)) {
        if (has) r->setChecked(Read(key, false));
    } else if (auto* e = qobject_cast<QLineEdit*>(Control)) {
        if (has) {
            e->setText(Read(key, e->text()));
        }
    } else if (auto* m = qobject_cast<QPlainTextEdit*>(Control)) {
        if (has) m->setPlainText(Read(key, m->toPlainText()));
    } else if (auto* p = qobject_cast<QTabWidget*>(Control)) {
        if (has) p->setCurrentIndex(Read(key, p->currentIndex()));
    } else if (auto* sp = qobject_cast<QSplitter*>(Control)) {
        if (has) {
            QList<int> sizes = sp->sizes();
            // With fewer than two panes nothing changes. The first pane is clamped to the first
            // two panes' total and the second takes the rest: sizes 300 and 500 with a stored 900
            // become 800 and 0.
            if (sizes.size() >= 2) {
                const int total = sizes[0] + sizes[1];
                sizes[0] = qBound(0, Read(key, sizes[0]), total);
                sizes[1] = total - sizes[0];
                sp->setSizes(sizes);
            }
        }
    } else {
        // An unknown type raises even when its key is missing.
        Unsupported(Control);
    }
}

void TBrixIniFile::WriteCtrlPos(QWidget* Control)
{
    const QString sec = Control->objectName();
    QRect r = Control->geometry();
    if (Control->isWindow()) {
        const Qt::WindowStates st = Control->windowState();
        // 1 for minimized, 2 for maximized or full screen, 0 otherwise; a minimized flag wins over
        // maximized.
        const int state = st & Qt::WindowMinimized ? 1 : st & (Qt::WindowMaximized | Qt::WindowFullScreen) ? 2 : 0;
        WriteInteger(sec, QStringLiteral("WindowState"), state);
        // For a minimized or maximized window the normal bounds are stored, so a restore comes
        // back at its ordinary size.
        if (state != 0 && Control->normalGeometry().isValid()) r = Control->normalGeometry();
    }
    WriteInteger(sec, QStringLiteral("Top"), r.y());
    WriteInteger(sec, QStringLiteral("Left"), r.x());
    WriteInteger(sec, QStringLiteral("Width"), r.width());
    WriteInteger(sec, QStringLiteral("Height"), r.height());
}

void TBrixIniFile::ReadCtrlPos(QWidget* Control)
{
    const QString sec = Control->objectName();
    if (!TIniFile::ValueExists(sec, QStringLiteral("Top"))) return;
    const QRect g = Control->geometry();
    // Each missing key falls back to the control's current geometry.
    const int top = ReadInteger(sec, QStringLiteral("Top"), g.y());
    const int left = ReadInteger(sec, QStringLiteral("Left"), g.x());
    const int width = ReadInteger(sec, QStringLiteral("Width"), g.width());
    const int height = ReadInteger(sec, QStringLiteral("Height"), g.height());
    // The bounds are set before the state, so they become the normal bounds under a restored
    // maximize.
    Control->setGeometry(left, top, width, height);
    if (Control->isWindow() && TIniFile::ValueExists(sec, QStringLiteral("WindowState"))) {
        switch (ReadInteger(sec, QStringLiteral("WindowState"), 0)) {
        case 1: Control->setWindowState(Qt::WindowMinimized); break;
        // A full-screen window comes back maximized, since both are stored as 2.
        case 2: Control->setWindowState(Qt::WindowMaximized); break;
        default: Control->setWindowState(Qt::WindowNoState); break;
        }
    }
}

void TBrixIniFile::WriteDateU(const QString& Ident, TDateTime Value)
{
    // The time of day is dropped.
    Write(Ident, QDateTimeFromDateTime(Value).date().toString(QStringLiteral("yyyy-MM-dd")));
}

TDateTime TBrixIniFile::ReadDateU(const QString& Ident, TDateTime Default)
{
    const QString s = Read(Ident, QString()).trimmed();
    const QDate d = QDate::fromString(s, QStringLiteral("yyyy-MM-dd"));
    if (s.isEmpty() || !d.isValid()) return Default;
    // The date comes back at midnight.
    return DateTimeFromQDateTime(QDateTime(d, QTime(0, 0)));
}
