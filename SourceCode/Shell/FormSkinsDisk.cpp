/*
 * Applies Qt style sheets from the styles folder to the whole program and runs the style selector.
 * A sheet is checked before it is used: ReadSheet rejects files that are unreadable, too large or
 * not UTF-8, and StyleSheetError then lets Qt parse the sheet on a probe widget while
 * TSheetWarnings catches the parser's complaints. LoadStyle applies a sheet that passed the check
 * and recolours links so they stay readable; LoadLastStyle runs it once at start for the name
 * stored as LastStyle. The selector only updates gCurrentStyle and the stored name, so a choice
 * takes effect at the next start, while gAppliedFile records what is on screen now.
 */
#include "FormSkinsDisk.h"

#include "Platform/Errors.h"
#include "QuillCore/AppData.h"
#include "QuillCore/INIFileQuick.h"
#include "QuillVcl/Common/Dialogs.h"
#include "QuillVcl/Common/ExecuteShell.h"
#include "QuillVcl/Visual/AppData.h"
#include "ShellWindows.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QDir>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QStringDecoder>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// The style name that the selector and the next start go by; after the selector picks a new style
// it differs from the sheet held in gAppliedFile.
QString gCurrentStyle;
// The sheet applied now (its full path); empty: the desktop's own look.
QString gAppliedFile;

// A style sheet larger than this is not a style sheet.
constexpr qint64 kMaxSheetBytes = 4 * 1024 * 1024;

// Collects Qt's style-sheet parser warnings while it lives.
class TSheetWarnings {
public:
    // FActive points the static handler at this collector; the handler installed before it is kept
    // so other messages can still be passed on to it.
    TSheetWarnings()
    {
        FActive = this;
        FPrevious = qInstallMessageHandler(&Handler);
    }
    ~TSheetWarnings()
    {
        // Puts back the handler that was installed before, so messages after the probe are handled
        // as usual again.
        qInstallMessageHandler(FPrevious);
        FActive = nullptr;
    }
    bool Rejected() const { return FRejected; }

private:
    static void Handler(QtMsgType Type, const QMessageLogContext& Context, const QString& Msg)
    {
        // Parser warnings are recorded and swallowed rather than forwarded, so checking a bad
        // sheet leaves nothing in the log; every other message is passed on.
        if (FActive && Msg.contains(QLatin1String("Could not parse"))) {
            FActive->FRejected = true;
            return;
        }
        if (FActive && FActive->FPrevious) FActive->FPrevious(Type, Context, Msg);
    }
    static inline TSheetWarnings* FActive = nullptr;
    QtMessageHandler FPrevious = nullptr;
    bool FRejected = false;
};

// The sheet's text, or empty with Error set.
QString ReadSheet(const QString& FileName, QString& Error)
{
    QFile f(FileName);
    if (!f.open(QIODevice::ReadOnly)) {
        Error = QStringLiteral("cannot be read");
        return {};
    }
    // The size is checked before reading, and the read itself stops one byte past the limit, so a
    // file that grew after the check is still bounded.
    if (f.size() > kMaxSheetBytes) {
        Error = QStringLiteral("is too large");
        return {};
    }
    const QByteArray bytes = f.read(kMaxSheetBytes + 1);
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8.decode(bytes);
    // Invalid UTF-8 or an embedded NUL character marks the file as not text; for example, UTF-16
    // text decoded as UTF-8 contains NUL characters.
    if (utf8.hasError() || text.contains(QChar(0))) {
        Error = QStringLiteral("is not UTF-8 text");
        return {};
    }
    return text;
}

// WCAG's relative luminance and contrast ratio (1 to 21).
double Luminance(const QColor& C)
{
    // Linearises each sRGB channel; the three weights sum to 1, so white gives 1 and black gives
    // 0.
    auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(C.redF()) + 0.7152 * channel(C.greenF()) + 0.0722 * channel(C.blueF());
}

double Contrast(const QColor& A, const QColor& B)
{
    const double a = Luminance(A), b = Luminance(B);
    // The brighter luminance goes over the darker one, with 0.05 added to each: white on black
    // gives 1.05 / 0.05 = 21, and two equal colours give 1.
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

// Links in rich text take the palette's link colour, which no style sheet
// sets: under the applied sheet they take the sheet's selection colour, or
// its text colour, whichever first reads well on its background.
void ApplyLinkColour()
{
    // 4.5 is the WCAG minimum contrast for normal text.
    constexpr double kReadable = 4.5;
    // A fresh label takes on the application sheet when it is polished, so its palette carries the
    // sheet's colours.
    QLabel probe;
    probe.ensurePolished();
    const QPalette sheet = probe.palette();
    const QColor back = sheet.color(QPalette::Window);
    QColor link = QApplication::palette().color(QPalette::Link);
    // A candidate replaces link only when the current link fails against back: the palette's own
    // link colour first, then the selection colour, then the text colour, which is taken without a
    // further test.
    for (const QColor& c : {sheet.color(QPalette::Highlight), sheet.color(QPalette::WindowText)})
        if (Contrast(link, back) < kReadable) link = c;
    QPalette app = QApplication::palette();
    app.setColor(QPalette::Link, link);
    app.setColor(QPalette::LinkVisited, link);
    // Setting the application palette reaches every widget, including rich-text labels created
    // later.
    QApplication::setPalette(app);
}

void WriteLastStyle(const QString& Name) { QuickWriteString(QStringLiteral("LastStyle"), Name); }

}  // namespace

// The result ends with "/", so callers append file names to it directly.
QString StylesFolder() { return TAppDataCore::AppSysDir() + QStringLiteral("Skins/"); }

QString CurrentStyleName() { return gCurrentStyle; }
void SetCurrentStyleName(const QString& Name) { gCurrentStyle = Name; }

// An empty result means the sheet can be used; the text read here is thrown away once the parse
// check is done.
QString StyleSheetError(const QString& FileName)
{
    QString error;
    const QString text = ReadSheet(FileName, error);
    if (!error.isEmpty()) return error;
    // Qt parses a sheet when it polishes a widget that carries it.
    TSheetWarnings warnings;
    QWidget probe;
    probe.setStyleSheet(text);
    probe.ensurePolished();
    return warnings.Rejected() ? QStringLiteral("is rejected by the style-sheet parser") : QString();
}

bool LoadStyle(const QString& Name)
{
    const QString path = StylesFolder() + Name;
    // An empty name or a missing file fails quietly, without the error box.
    if (Name.isEmpty() || !QFileInfo(path).isFile()) return false;
    if (!StyleSheetError(path).isEmpty()) {
        MessageError(QStringLiteral("Style is not valid: ") + path);
        return false;
    }
    // Asking for the sheet that is already on screen succeeds without reading or applying it
    // again.
    if (gAppliedFile == path) return true;
    QString error;
    // The file is read a second time to apply it; if this read fails, the look stays as it was.
    const QString text = ReadSheet(path, error);
    if (!error.isEmpty()) return false;  // changed since the check
    // The application-wide sheet restyles every widget; ApplyLinkColour has to come after it
    // because it reads the palette that the new sheet produces.
    qApp->setStyleSheet(text);
    ApplyLinkColour();
    gAppliedFile = path;
    // AppData can be null this early in the start, so logging only happens when it exists.
    if (AppData) AppData->LogVerb(QStringLiteral("Style applied: ") + Name);
    return true;
}

void LoadLastStyle(const QString& Default)
{
    // The check runs before anything is read, so a late call raises without changing the style.
    if (ApplicationMainForm())
        AssertFail(QStringLiteral("LoadLastStyle must be called BEFORE AppData.CreateMainForm. Calling it after "
                                  "destroys the WM_POSTINIT message and FormPostInitialize never fires."));
    gCurrentStyle = QuickReadString(QStringLiteral("LastStyle"), QString());
    // The default style applied is kept at once: the next start looks the
    // same however this session ends (before the style selector stored it).
    if (gCurrentStyle.isEmpty() && !Default.isEmpty()) {
        gCurrentStyle = Default;
        WriteLastStyle(Default);
    }
    // A name stored by earlier versions for the desktop look is mapped to the current name in
    // memory only; the stored value keeps the old name until WriteLastStyle runs again.
    if (gCurrentStyle == QLatin1String(kOldDefaultStyleName)) gCurrentStyle = QString::fromLatin1(kDefaultStyleName);
    // The desktop look means no sheet at all, so nothing is loaded for it; a failed load leaves
    // the look on screen and gCurrentStyle as they are.
    if (!gCurrentStyle.isEmpty() && gCurrentStyle != QLatin1String(kDefaultStyleName)) LoadStyle(gCurrentStyle);
}

/* -------------------------------------------------------- the selector */

TfrmStyleDisk::TfrmStyleDisk(QWidget* Owner) : TQuillForm(Owner, asPosOnly)
{
    setObjectName(QStringLiteral("frmStyleDisk"));
    setWindowTitle(QStringLiteral("Style selector"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    DefaultCloseAction = caFree;
    resize(380, 420);

    auto* layout = new QVBoxLayout(this);
    lblTop = new QLabel(QStringLiteral("Click skin to load it"), this);
    lblTop->setObjectName(QStringLiteral("lblTop"));
    lblTop->setWordWrap(true);
    lblTop->setCursor(Qt::PointingHandCursor);
    // The label works as a refresh button: eventFilter rebuilds the list when a mouse button is
    // released on it.
    lblTop->installEventFilter(this);
    layout->addWidget(lblTop);

    lBox = new QListWidget(this);
    lBox->setObjectName(QStringLiteral("lBox"));
    layout->addWidget(lBox, 1);

    auto* buttons = new QHBoxLayout;
    btnCreateOwn = new QPushButton(QStringLiteral("Create own"), this);
    btnCreateOwn->setObjectName(QStringLiteral("btnCreateOwn"));
    btnOK = new QPushButton(QStringLiteral("OK"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);
    buttons->addWidget(btnCreateOwn);
    buttons->addStretch(1);
    buttons->addWidget(btnOK);
    layout->addLayout(buttons);

    // A click, not a change of selection, chooses a style, so the preselection made by
    // PopulateSkins never counts as a choice.
    connect(lBox, &QListWidget::itemClicked, this, [this](QListWidgetItem* i) {
        if (i) SkinChosen(i->text());
    });
    connect(btnOK, &QPushButton::clicked, this, [this] { close(); });
    connect(btnCreateOwn, &QPushButton::clicked, this, [this] { CreateOwnClick(); });
    installEventFilter(this);
    lBox->installEventFilter(this);

    // The list is filled at once; the tooltip shows the folder even when that folder was not
    // found.
    PopulateSkins();
    lblTop->setToolTip(QStringLiteral("Style files are located in ") + StylesFolder());
}

TfrmStyleDisk::~TfrmStyleDisk() { DoDestroy(); }

// CreateFormModal stores the new window in f, and the pointer is returned to the caller straight
// away.
TfrmStyleDisk* TfrmStyleDisk::ShowAsModal()
{
    TfrmStyleDisk* f = nullptr;
    TAppData* app = TAppData::Instance();
    Assert(app != nullptr, QStringLiteral("TfrmStyleDisk: no application object"));
    app->CreateFormModal(f, asPosOnly, nullptr);
    return f;
}

void TfrmStyleDisk::PopulateSkins()
{
    // Blocks the list's signals while it is refilled and a row is preselected.
    const QSignalBlocker block(lBox);
    lBox->clear();
    // The desktop-look entry always comes first, even when the folder is missing.
    lBox->addItem(QString::fromLatin1(kDefaultStyleName));
    const QString folder = StylesFolder();
    QString bare = folder;
    while (bare.endsWith(QLatin1Char('/')) && bare.size() > 1) bare.chop(1);
    if (!QFileInfo(folder).isDir() || bare.endsWith(QLatin1Char(' '))) {
        lblTop->setText(QStringLiteral("The styles directory could not be located! ") + folder +
                        QStringLiteral("\nAdd styles then click here to refresh the list."));
        lblTop->setAutoFillBackground(true);
        QPalette pal = lblTop->palette();
        pal.setColor(QPalette::Window, QColor(0xF0, 0x80, 0x80));
        pal.setColor(QPalette::WindowText, Qt::black);
        lblTop->setPalette(pal);
        // The label gets a palette and a style sheet, because a widget's own style sheet overrides
        // the application sheet, which would otherwise override the palette.
        lblTop->setStyleSheet(QStringLiteral("background-color: #f08080; color: black;"));
        return;
    }
    lblTop->setText(QStringLiteral("Click skin to load it"));
    lblTop->setAutoFillBackground(false);
    // The normal state undoes every part of the warning look, because the same label switches back
    // and forth on each refresh.
    lblTop->setPalette(QPalette());
    lblTop->setStyleSheet(QString());
    const QStringList files =
        QDir(folder).entryList({QStringLiteral("*.qss")}, QDir::Files | QDir::Readable, QDir::Name);
    for (const QString& f : files) lBox->addItem(f);
    lBox->setCurrentRow(-1);
    // The row is set to -1 first, so when the current style is not listed, or is empty, no row
    // stays selected.
    for (int i = 0; i < lBox->count(); ++i)
        if (lBox->item(i)->text() == gCurrentStyle) lBox->setCurrentRow(i);
}

void TfrmStyleDisk::SkinChosen(const QString& Name)
{
    // Choosing the current style again, or an empty name, neither stores anything nor shows the
    // message.
    if (Name.isEmpty() || Name == gCurrentStyle) return;
    // Only the name for the next start changes here; LoadStyle is not called, so the look on
    // screen stays the same.
    gCurrentStyle = Name;
    WriteLastStyle(Name);
    MessageInfo(QStringLiteral("The new skin will be applied the next time you start ") + ApplicationTitle() +
                QStringLiteral(".\n\nClose and reopen the application to see the change."));
}

void TfrmStyleDisk::CreateOwnClick()
{
    // A designer program in the system folder is started when it exists; otherwise the designer's
    // web page opens.
    const QString tool = TAppDataCore::AppSysDir() + QStringLiteral("DadirUdirovad.exe");
    if (QFileInfo(tool).isFile()) ExecuteFile(tool);
    else ExecuteURL(QString::fromLatin1(kStyleDesignerUrl));
}

void TfrmStyleDisk::FormPreRelease()
{
    // Skipped while the form is still being set up and when no style is set, so an empty name
    // never overwrites the stored one.
    if (!Initializing && !gCurrentStyle.isEmpty()) WriteLastStyle(gCurrentStyle);
}

bool TfrmStyleDisk::eventFilter(QObject* Watched, QEvent* Event)
{
    // A mouse release on the label refreshes the list and is consumed.
    if (Watched == lblTop && Event->type() == QEvent::MouseButtonRelease) {
        PopulateSkins();
        return true;
    }
    // The filter sits on both the form and the list because key presses go to the focused widget;
    // a close key in either one closes the selector.
    if (IsCloseKeyPress(Event)) {
        close();
        return true;
    }
    return TQuillForm::eventFilter(Watched, Event);
}

/* ------------------------------------------------------------ the table */

void RegisterStyleWindow()
{
    // Starts from any entry already registered for swStyle, so fields set elsewhere are kept; only
    // ApplyLast and ShowModal are replaced.
    RShellWindow e = ShellWindow(swStyle) ? *ShellWindow(swStyle) : RShellWindow{};
    e.ApplyLast = [](const QString& Default) { LoadLastStyle(Default); };
    e.ShowModal = ShowModalStep<TfrmStyleDisk>();
    RegisterShellWindow(swStyle, std::move(e));
}
