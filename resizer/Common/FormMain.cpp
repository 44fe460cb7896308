/*
 * The main window of a batch image resizer: a file list for one folder, plus tabs for the resize
 * mode, a JPEG size estimate, settings, a log, about and license. A batch is a pipeline driven by
 * single queued steps on the main thread. StartDecodes keeps decodes on the pool at most
 * PipelineDepth items ahead of FBatchPos. BatchStep waits for the current item's decode or for
 * room among writes, then ProcessStep resizes it and hands the JPEG write back to the pool.
 * Encoded and FlushBatchLog print each file's lines in list order. Pool results come back as
 * queued calls carrying FBatchId, FPreviewId or FResizeOneId, and any call whose id is no longer
 * current is dropped. FCurrent holds the decoded picture of the selected file and is reused by
 * single resizes, the preview and the advisor.
 */
#include "FormMain.h"

#include "BrixTPU.h"
#include "PathEdit.h"
#include "WebUpdate.h"
#include "cGraphics.h"
#include "cINIFile.h"
#include "cIO.h"

#include "InternetLabel.h"
#include "Platform/AppFolders.h"
#include "Platform/Bitmap.h"
#include "Platform/CheckedSave.h"
#include "Platform/DateTime.h"
#include "Platform/Dialogs.h"
#include "Platform/MainThread.h"
#include "Platform/ShellFolders.h"
#include "QuillVcl/Graph/Loader.h"
#include "QuillCore/UrlSecrets.h"
#include "QuillVcl/Common/ExecuteShell.h"
#include "QuillVcl/Visual/FileListBox.h"
#include "Vcl/Imaging/Jpeg.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSessionManager>
#include <QSlider>
#include <QSpinBox>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QToolTip>
#include <QUrl>
#include <QVBoxLayout>
#include <climits>
#include <cmath>

namespace {

// The secrets of the update page's address ("?token=...", a password).
const QString kUpdateUrlSecrets = QStringLiteral("Scalora/Updates_URL");

// Labels and masks alternate between '|' separators, and a mask lists its patterns with ';'.
// BuildUi turns each label/mask pair into one combo item whose data is the mask.
const char* const kFilter =
    "All supported images|*.jpg;*.jpeg;*.jpe;*.jp;*.jfif;*.J2K;*JPC;*.JP2;*.BMP;*.PNG;*.GIF;*.WB1|"
    "JPEG|*.jpg;*.jpeg;*.jpe;*.jp;*.jfif|JPEG 2000|*.J2K;*JPC;*.JP2|Bitmaps|*.BMP|PNG|*.PNG|GIF|*.GIF|"
    "WB1|*.WB1|Microsoft EMF/WMF|*.EMF;*.WMF";
const char* const kHomePage = "https://scalora.example.org/";
const char* const kUpdatePage = "https://scalora.example.org/update.html";
const char* const kLicense =
    "Scalora is free to use. It is provided as is, without warranty of any kind.\n\n"
    "Scalora never changes your pictures: every resized copy is written as a new JPEG "
    "file in the \"Output\" sub-folder of the folder you resize from.";

// The function-local static starts its timer on the first call, so the result is the number of
// milliseconds since then.
qint64 MsSinceStart()
{
    static QElapsedTimer t = [] { QElapsedTimer e; e.start(); return e; }();
    return t.elapsed();
}

QSpinBox* Spin(QWidget* parent, const char* name, int min, int max, int value, int step = 1)
{
    auto* s = new QSpinBox(parent);
    s->setObjectName(QString::fromLatin1(name));
    s->setRange(min, max);
    s->setValue(value);
    s->setSingleStep(step);
    return s;
}

template <class T> T* Named(T* w, const char* name)
{
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

// canonicalFilePath is empty for a path that does not exist, for example an Output folder not made
// yet. The cleaned absolute path is then used, so both sides of the overwrite check still compare.
QString CanonicalDir(const QString& Path)
{
    const QString c = QFileInfo(Path).canonicalFilePath();
    return c.isEmpty() ? QDir::cleanPath(QFileInfo(Path).absoluteFilePath()) : c;
}

// Pictures decoded ahead of the one taken in, and files encoded behind it.
int PipelineDepth()
{
    // Half the ideal thread count, bounded to 2..4. For example, 16 threads give 8, bounded to 4,
    // and 2 threads give 1, raised to 2. The pool gets twice this many threads so that decodes and
    // writes can each fill it.
    return qBound(2, QThread::idealThreadCount() / 2, 4);
}

}  // namespace

// Another bitmap on the same pixels (copied on the first write to either).
static std::unique_ptr<TBitmap> SharedCopy(const TBitmap* Bmp)
{
    // Nil in gives nil out, so callers can pass an item whose decode failed.
    if (!Bmp) return nullptr;
    auto copy = std::make_unique<TBitmap>();
    copy->Assign(*Bmp);
    return copy;
}

// One file of a batch, from its decode to its last log line.
struct TBatchItem {
    QString Path;
    // Checked once when the batch starts; a missing file gets no decode and is reported when its
    // turn comes.
    bool Exists = false;
    bool Decoded = false;  // the decode came back (Bmp may still be nil)
    std::unique_ptr<TBitmap> Bmp;  // decoded no larger than the resize needs
    QSize Own;                     // the picture's own size
    QImage Preview, Before;
    // Log lines held here until every earlier item is Complete, so the log follows the list order.
    QStringList Lines;
    QString OutName;
    // Set while its JPEG write runs on the pool; Complete waits for Encoded.
    bool EncodePending = false;
    bool Complete = false;  // no more lines will come
    // Shown in lblResultSize when the item's lines are flushed.
    QString ResultSize;
};

// A replaceable check, asked by changeEvent before hiding to the tray. PreviewDecodeHook is empty
// unless set; when set, it is called on the pool thread with the path before each preview decode.
std::function<bool()> TMainForm::TrayAvailable = [] { return QSystemTrayIcon::isSystemTrayAvailable(); };
std::function<void(const QString&)> TMainForm::PreviewDecodeHook;

TMainForm::TMainForm(QWidget* Parent) : QMainWindow(Parent)
{
    // FormCreate
    Brix::SetAppName(ApplicationName());
    setObjectName(QStringLiteral("MainForm"));
    BuildUi();
    setAcceptDrops(true);
    // An application-wide filter, so eventFilter sees tooltip events of every widget and the
    // resizes of imgPreview.
    qApp->installEventFilter(this);
    FPool = std::make_unique<QThreadPool>();
    // Up to PipelineDepth decodes and as many writes can run at once.
    FPool->setMaxThreadCount(2 * PipelineDepth());
    // Single shot: each start postpones the preview decode again, so fast typing or resizing
    // decodes once after the pause.
    FPreviewTimer = new QTimer(this);
    FPreviewTimer->setSingleShot(true);
    connect(FPreviewTimer, &QTimer::timeout, this, &TMainForm::StartPreviewDecode);
    UpdatePageUrl = QString::fromLatin1(kUpdatePage);
    FWebUpdate = new Scalora::TWebUpdate(this);
    connect(FWebUpdate, &Scalora::TWebUpdate::UpdateAvailable, this, [this](const QString& Cur, const QString& New) {
        SetStatus(QStringLiteral("A new version was found: ") + New + QStringLiteral("   |   Your current version is: ") +
                  Cur);
        if (ShowMessageBox(TShownText(tr("A new version of %1 is available: %2.\nDownload it now?").arg(Brix::AppName(), New)).Text(),
                           Brix::AppName(), MB_YESNO | MB_ICONQUESTION) == IDYES)
            FWebUpdate->Download();
        // Download may have started, so Cancel stays enabled only while the update object is busy.
        if (actCancelUpdate) actCancelUpdate->setEnabled(FWebUpdate->Busy());
    });
    connect(FWebUpdate, &Scalora::TWebUpdate::NoUpdateFound, this, [this] {
        if (actCancelUpdate) actCancelUpdate->setEnabled(false);
        SetStatus(QStringLiteral("Updating: no updates available at this time."));
    });
    connect(FWebUpdate, &Scalora::TWebUpdate::DownloadError, this, [this](const QString& Reason) {
        if (actCancelUpdate) actCancelUpdate->setEnabled(false);
        AddLog(QStringLiteral("Update: ") + Reason);
        // The cancel case is recognised by its exact reason text, which then only changes the
        // status line.
        if (Reason == QLatin1String("Download cancelled"))
            SetStatus(QStringLiteral("The update check was cancelled."));
        else {
            // The reason first: a refused address, a deadline or a missing
            // page is no firewall matter.
            QString why = Reason.trimmed();
            // Trailing dots are cut so the reason fits in the parentheses: "Host not found."
            // becomes "(Host not found)".
            while (why.endsWith(QLatin1Char('.')))
                why.chop(1);
            SetStatus(QStringLiteral("Cannot search for updates (%1). Please check your firewall settings or visit our "
                                     "web site to check for updates.")
                          .arg(why.isEmpty() ? QStringLiteral("no reason given") : why));
        }
    });
    connect(FWebUpdate, &Scalora::TWebUpdate::AfterDownload, this, [this](const QString& FileName) {
        if (actCancelUpdate) actCancelUpdate->setEnabled(false);
        const QString folder = Scalora::EnsureTrailingDelimiter(QFileInfo(FileName).absolutePath());
        AddLog(QStringLiteral("Update downloaded: ") + FileName);
        if (ShowMessageBox(TShownText(QStringLiteral("Update has been downloaded to \n     ") + folder + QStringLiteral("\n") +
                                      QStringLiteral("Don't forget to close this program, before running the update!") +
                                      QStringLiteral("\n\n") + QStringLiteral("Do you want to open this folder for you?"))
                               .Text(),
                           Brix::AppName(), MB_YESNO | MB_ICONINFORMATION) == IDYES)
            ExecuteExplorer(folder);
    });
    QIcon icon = qApp->windowIcon();
    // Falls back to a style icon so the tray icon is never made from a null icon.
    if (icon.isNull()) icon = style()->standardIcon(QStyle::SP_ComputerIcon);
    FTrayIcon = new QSystemTrayIcon(icon, this);
    FTrayIcon->setToolTip(ApplicationName());
    auto* trayMenu = new QMenu(this);
    trayMenu->addAction(tr("Restore"), this, &TMainForm::TrayIconClick);
    trayMenu->addAction(tr("Exit"), this, &TMainForm::actExitExecute);
    FTrayIcon->setContextMenu(trayMenu);
    connect(FTrayIcon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason R) {
        // A single click or a double click restores the window; the context menu offers Restore
        // and Exit.
        if (R == QSystemTrayIcon::Trigger || R == QSystemTrayIcon::DoubleClick) TrayIconClick();
    });
    // Both the session's commit request and aboutToQuit save; FSaved inside SaveBeforeExit keeps
    // the settings written only once.
    connect(qApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager&) { SaveBeforeExit(); });
    connect(qApp, &QCoreApplication::aboutToQuit, this, &TMainForm::SaveBeforeExit);
}

TMainForm::~TMainForm()
{
    qApp->removeEventFilter(this);
    // Pictures still being decoded or written finish before the window goes.
    FAbort = true;
    // clear() drops tasks not started yet, and waitForDone blocks until running decodes and writes
    // end. Their queued results come after the form is gone and find self nil.
    FPool->clear();
    FPool->waitForDone();
}

void TMainForm::BuildUi()
{
    setWindowTitle(ApplicationName());
    setMinimumSize(775, 600);
    resize(900, 640);

    auto* split = new QSplitter(this);
    setCentralWidget(split);

    // Image explorer
    auto* left = new QWidget(split);
    auto* ll = new QVBoxLayout(left);
    auto* pathRow = new QHBoxLayout;
    edtPath = Named(new TPathEdit(left), "edtPath");
    btnBrowse = new QPushButton(tr("Browse"), left);
    pathRow->addWidget(edtPath, 1);
    pathRow->addWidget(btnBrowse);
    ll->addLayout(pathRow);
    cmbFilter = Named(new QComboBox(left), "cmbFilter");
    const QStringList parts = QString::fromLatin1(kFilter).split(QLatin1Char('|'));
    // Pairs are taken while both halves exist; a trailing label without a mask is skipped.
    for (int i = 0; i + 1 < parts.size(); i += 2) cmbFilter->addItem(parts[i], parts[i + 1]);
    ll->addWidget(cmbFilter);
    FileList = Named(new TQuillFileList(left), "FileList");
    FileList->SetMultiSelect(true);
    FileList->SetDelDeletesFile(false);
    // The list starts with the first filter's mask, matching the combo's current item.
    FileList->SetMask(cmbFilter->currentData().toString());
    ll->addWidget(FileList, 1);
    split->addWidget(left);

    PageControl = Named(new QTabWidget(split), "PageControl");
    split->addWidget(PageControl);
    split->setStretchFactor(1, 1);
    split->setSizes({260, 640});

    // Image resizer
    tabResizer = new QWidget;
    auto* rl = new QGridLayout(tabResizer);
    radXDecrease = Named(new QRadioButton(tr("Decrease image size with"), tabResizer), "radXDecrease");
    spnDecFactor = Spin(tabResizer, "spnDecFactor", 1, 100, 20);
    radXIncrease = Named(new QRadioButton(tr("Increase image size with"), tabResizer), "radXIncrease");
    spnIncFactor = Spin(tabResizer, "spnIncFactor", 1, 1000, 25);
    radSameSize = Named(new QRadioButton(tr("Make all images of the same width and height"), tabResizer), "radSameSize");
    radSameWidth = Named(new QRadioButton(tr("Make all images of the same width:"), tabResizer), "radSameWidth");
    radSameHeight = Named(new QRadioButton(tr("Make all images of the same height:"), tabResizer), "radSameHeight");
    spnWH = Spin(tabResizer, "spnWH", INT_MIN + 1, INT_MAX, 800);
    radXIncrease->setChecked(true);
    rl->addWidget(radXDecrease, 0, 0);
    rl->addWidget(spnDecFactor, 0, 1);
    rl->addWidget(new QLabel(QStringLiteral("%"), tabResizer), 0, 2);
    rl->addWidget(radXIncrease, 1, 0);
    rl->addWidget(spnIncFactor, 1, 1);
    rl->addWidget(new QLabel(QStringLiteral("%"), tabResizer), 1, 2);
    rl->addWidget(radSameSize, 2, 0, 1, 3);
    grpSize = new QGroupBox(tr("Output image size (pixels):"), tabResizer);
    auto* gl = new QGridLayout(grpSize);
    spnWidth = Spin(grpSize, "spnWidth", 10, 20000, 800);
    spnHeight = Spin(grpSize, "spnHeight", 10, 20000, 600);
    btn169 = new QPushButton(tr("Set 16:9"), grpSize);
    btn43 = new QPushButton(tr("Set 4:3"), grpSize);
    gl->addWidget(new QLabel(tr("Width"), grpSize), 0, 0);
    gl->addWidget(spnWidth, 0, 1);
    gl->addWidget(btn169, 0, 2);
    gl->addWidget(new QLabel(tr("Height"), grpSize), 1, 0);
    gl->addWidget(spnHeight, 1, 1);
    gl->addWidget(btn43, 1, 2);
    lblAspect = new QLabel(tr("Warning: the images may be distorted!"), grpSize);
    lblAspect->setStyleSheet(QStringLiteral("color: #c00000"));
    gl->addWidget(lblAspect, 2, 0, 1, 3);
    rl->addWidget(grpSize, 3, 0, 1, 3);
    rl->addWidget(radSameWidth, 4, 0);
    rl->addWidget(radSameHeight, 5, 0);
    rl->addWidget(spnWH, 4, 1);
    imgPreview = new QLabel(tabResizer);
    imgPreview->setAlignment(Qt::AlignCenter);
    imgPreview->setMinimumSize(200, 150);
    imgPreview->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    imgPreview->setFrameShape(QFrame::StyledPanel);
    rl->addWidget(imgPreview, 6, 0, 1, 3);
    rl->setRowStretch(6, 1);
    lblResultSize = new QLabel(tabResizer);
    rl->addWidget(lblResultSize, 7, 0, 1, 3);
    auto* btns = new QHBoxLayout;
    btnStart = new QPushButton(tr("Resize selected"), tabResizer);
    btnAbort = new QPushButton(tr("Abort"), tabResizer);
    btnResult = new QPushButton(tr("Show results"), tabResizer);
    btnAbort->setEnabled(false);
    btns->addWidget(btnStart);
    btns->addWidget(btnAbort);
    btns->addStretch(1);
    btns->addWidget(btnResult);
    rl->addLayout(btns, 8, 0, 1, 3);
    PageControl->addTab(tabResizer, tr("Image resizer"));

    // Quality advisor
    tabAdvisor = new QWidget;
    auto* al = new QGridLayout(tabAdvisor);
    trkQuality = Named(new QSlider(Qt::Horizontal, tabAdvisor), "trkQuality");
    trkQuality->setRange(1, 100);
    trkQuality->setTickInterval(10);
    trkQuality->setTickPosition(QSlider::TicksBelow);
    trkQuality->setValue(85);
    trkQuality->setToolTip(tr("JPEG quality of the resized pictures. Advised: 75 to 90"));
    lblQuality = new QLabel(QStringLiteral("85"), tabAdvisor);
    al->addWidget(new QLabel(tr("JPEG quality (advised 75..90):"), tabAdvisor), 0, 0);
    al->addWidget(trkQuality, 0, 1);
    al->addWidget(lblQuality, 0, 2);
    chkCenter = Named(new QCheckBox(tr("Center image"), tabAdvisor), "chkCenter");
    chkCenter->setChecked(true);
    al->addWidget(chkCenter, 1, 0);
    lblAdvOriginal = new QLabel(tabAdvisor);
    lblAdvResult = new QLabel(tabAdvisor);
    barBefore = new QFrame(tabAdvisor);
    barAfter = new QFrame(tabAdvisor);
    barBefore->setFixedHeight(10);
    barAfter->setFixedHeight(10);
    barBefore->setStyleSheet(QStringLiteral("background: #3a9a4a"));
    barAfter->setStyleSheet(QStringLiteral("background: #3a9a4a"));
    al->addWidget(lblAdvOriginal, 2, 0);
    al->addWidget(barBefore, 2, 1, Qt::AlignLeft);
    al->addWidget(lblAdvResult, 3, 0);
    al->addWidget(barAfter, 3, 1, Qt::AlignLeft);
    imgBefore = new QLabel(tabAdvisor);
    imgAfter = new QLabel(tabAdvisor);
    for (QLabel* l : {imgBefore, imgAfter}) {
        l->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
        l->setAlignment(Qt::AlignCenter);
        l->setFrameShape(QFrame::StyledPanel);
    }
    al->addWidget(imgBefore, 4, 0, 1, 3);
    al->addWidget(imgAfter, 5, 0, 1, 3);
    al->setRowStretch(4, 1);
    al->setRowStretch(5, 1);
    PageControl->addTab(tabAdvisor, tr("JPG Quality Advisor"));

    // Settings
    tabSettings = new QWidget;
    auto* sl = new QVBoxLayout(tabSettings);
    chkOverwrite = Named(new QCheckBox(tr("Overwrite existen images"), tabSettings), "chkOverwrite");
    chkProtect = Named(new QCheckBox(tr("Protect against invalid images"), tabSettings), "chkProtect");
    chkPreview = Named(new QCheckBox(tr("Update preview panel"), tabSettings), "chkPreview");
    chkSounds = Named(new QCheckBox(tr("Make sound when done"), tabSettings), "chkSounds");
    chkTrayIcon = Named(new QCheckBox(tr("Minimize to tray"), tabSettings), "chkTrayIcon");
    chkAutoStartUp = Named(new QCheckBox(tr("Start with the desktop session"), tabSettings), "chkAutoStartUp");
    chkSkins = Named(new QCheckBox(tr("Use skins *"), tabSettings), "chkSkins");
    chkSkins->hide();
    chkOverwrite->setChecked(true);
    chkProtect->setChecked(true);
    chkSounds->setChecked(true);
    chkTrayIcon->setChecked(true);
    for (QWidget* w : {static_cast<QWidget*>(chkOverwrite), static_cast<QWidget*>(chkProtect),
                       static_cast<QWidget*>(chkPreview), static_cast<QWidget*>(chkSounds),
                       static_cast<QWidget*>(chkTrayIcon), static_cast<QWidget*>(chkAutoStartUp)})
        sl->addWidget(w);
    auto* hints = new QGroupBox(tr("Help"), tabSettings);
    auto* hl = new QVBoxLayout(hints);
    radHintsOff = Named(new QRadioButton(tr("Turn off the embeded help system"), hints), "radHintsOff");
    radHintsTooltips = Named(new QRadioButton(tr("Show help as tool-tips"), hints), "radHintsTooltips");
    radHintsStatBar = Named(new QRadioButton(tr("Show help in status bar also"), hints), "radHintsStatBar");
    radHintsTooltips->setChecked(true);
    hl->addWidget(radHintsOff);
    hl->addWidget(radHintsTooltips);
    hl->addWidget(radHintsStatBar);
    sl->addWidget(hints);
    auto* form = new QGridLayout;
    spnHideHint = Spin(tabSettings, "spnHideHint", 1, 60000, 3000, 100);
    spnOpacity = Spin(tabSettings, "spnOpacity", 100, 255, 199, 3);
    form->addWidget(new QLabel(tr("Hide help after (ms)"), tabSettings), 0, 0);
    form->addWidget(spnHideHint, 0, 1);
    form->addWidget(new QLabel(tr("Window opacity"), tabSettings), 1, 0);
    form->addWidget(spnOpacity, 1, 1);
    sl->addLayout(form);
    btnDesktopShortcut = new QPushButton(tr("Create desktop shortcut"), tabSettings);
    sl->addWidget(btnDesktopShortcut, 0, Qt::AlignLeft);
    sl->addStretch(1);
    PageControl->addTab(tabSettings, tr("Settings"));

    tabLog = new QWidget;
    auto* lgl = new QVBoxLayout(tabLog);
    Log = Named(new QPlainTextEdit(tabLog), "Log");
    Log->setReadOnly(true);
    lgl->addWidget(Log);
    PageControl->addTab(tabLog, tr("Log"));

    tabAbout = new QWidget;
    auto* abl = new QVBoxLayout(tabAbout);
    abl->addWidget(new QLabel(QStringLiteral("<b>Scalora Image Resizer</b>"), tabAbout));
    lblVersion = new QLabel(tabAbout);
    abl->addWidget(lblVersion);
    lblHomePage = new TInternetLabel(tabAbout);
    lblHomePage->setText(tr("Home page"));
    abl->addWidget(lblHomePage);
    abl->addStretch(1);
    PageControl->addTab(tabAbout, tr("About"));

    tabLicense = new QWidget;
    auto* lil = new QVBoxLayout(tabLicense);
    auto* lic = new QLabel(QString::fromLatin1(kLicense), tabLicense);
    lic->setWordWrap(true);
    lil->addWidget(lic);
    lil->addStretch(1);
    btnAgree = new QPushButton(tr("ok"), tabLicense);
    lil->addWidget(btnAgree, 0, Qt::AlignRight);
    PageControl->addTab(tabLicense, tr("License"));
    // Hidden until the first run or the License menu shows it.
    PageControl->setTabVisible(PageControl->indexOf(tabLicense), false);

    statusBar()->showMessage(tr("Ready..."));
    // Sets the first visibility of the size group and of spnWH from the checked radio button.
    ResizeTypeChanged();

    // Actions and menus
    auto mk = [this](const QString& text, const QKeySequence& key, auto fn) {
        auto* a = new QAction(text, this);
        a->setShortcut(key);
        addAction(a);
        connect(a, &QAction::triggered, this, fn);
        return a;
    };
    actStartResize = mk(tr("Resize selected"), QKeySequence(Qt::Key_F9), &TMainForm::actStartResizeExecute);
    actAbort = mk(tr("Abort"), QKeySequence(Qt::Key_F11), &TMainForm::actAbortExecute);
    actAbort->setEnabled(false);
    actRefresh = mk(tr("Refresh files"), QKeySequence(Qt::Key_F5), &TMainForm::actRefreshExecute);
    actSelAll = mk(tr("Select all"), QKeySequence(Qt::Key_F4), [this] { FileList->selectAll(); });
    actSelNone = mk(tr("Select none"), QKeySequence(Qt::Key_F2), [this] { FileList->DeselectAll(); });
    actSelInvert = mk(tr("Invert selection"), QKeySequence(Qt::Key_F3), [this] { FileList->InvertSelection(); });
    actExit = mk(tr("Exit"), QKeySequence(), &TMainForm::actExitExecute);
    auto* mFile = menuBar()->addMenu(tr("&File"));
    mFile->addAction(actStartResize);
    mFile->addAction(actAbort);
    // Ctrl+Esc is a second abort shortcut that appears in no menu.
    auto* abortEsc = new QAction(this);
    abortEsc->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Escape));
    addAction(abortEsc);
    connect(abortEsc, &QAction::triggered, this, &TMainForm::actAbortExecute);
    mFile->addSeparator();
    mFile->addAction(actExit);
    auto* mSel = menuBar()->addMenu(tr("&Selection"));
    mSel->addAction(actRefresh);
    mSel->addAction(actSelAll);
    mSel->addAction(actSelNone);
    mSel->addAction(actSelInvert);
    auto* mHelp = menuBar()->addMenu(tr("&Help"));
    auto* upd = mHelp->addAction(tr("Check for updates"), this, &TMainForm::CheckForUpdates);
    upd->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_U));
    actCancelUpdate = mHelp->addAction(tr("Cancel the update check"), this, [this] { FWebUpdate->Cancel(); });
    actCancelUpdate->setObjectName(QStringLiteral("actCancelUpdate"));
    actCancelUpdate->setEnabled(false);
    mHelp->addAction(tr("License agreement"), this, &TMainForm::mnuLicenseClick);
    mHelp->addAction(tr("Home page"), this, [] { ExecuteURL(QString::fromLatin1(kHomePage)); });

    // Events
    connect(btnStart, &QPushButton::clicked, this, &TMainForm::actStartResizeExecute);
    connect(btnAbort, &QPushButton::clicked, this, &TMainForm::actAbortExecute);
    connect(btnResult, &QPushButton::clicked, this, [this] {
        // The Output sub-folder of the folder in the path box, opened only when it exists.
        const QString out = Scalora::EnsureTrailingDelimiter(edtPath->text()) + QStringLiteral("Output/");
        if (QFileInfo(out).isDir()) ExecuteExplorer(out);
    });
    connect(btnBrowse, &QPushButton::clicked, this, &TMainForm::btnBrowseClick);
    connect(btnAgree, &QPushButton::clicked, this, &TMainForm::btnAgreeClick);
    connect(btnDesktopShortcut, &QPushButton::clicked, this,
            [] { Brix::CreateShortcutToSelf(Brix::AppName(), true); });
    // Height = width / (16/9), rounded to nearest: 800 gives 450.
    connect(btn169, &QPushButton::clicked, this, [this] { spnHeight->setValue(int(std::nearbyint(spnWidth->value() / 1.777777777777778))); });
    // Height = width / (4/3), rounded to nearest: 800 gives 600.
    connect(btn43, &QPushButton::clicked, this, [this] { spnHeight->setValue(int(std::nearbyint(spnWidth->value() / 1.333333333333333))); });
    for (QRadioButton* r : {radXDecrease, radXIncrease, radSameSize, radSameWidth, radSameHeight})
        connect(r, &QRadioButton::toggled, this, &TMainForm::ResizeTypeChanged);
    connect(edtPath, &QLineEdit::textChanged, this, &TMainForm::edtPathChange);
    connect(cmbFilter, &QComboBox::currentIndexChanged, this, [this] {
        FileList->SetMask(cmbFilter->currentData().toString());
    });
    connect(FileList, &QListWidget::currentRowChanged, this, [this] { FileListChangeEx(); });
    connect(FileList, &QListWidget::itemDoubleClicked, this, [this] {
        // A double click resizes one file, and only while no batch runs.
        if (!FBatchRunning && !FileList->FileName().isEmpty()) ResizeOne(FileList->FileName());
    });
    connect(PageControl, &QTabWidget::currentChanged, this, &TMainForm::UpdateQualityAdvisor);
    connect(trkQuality, &QSlider::valueChanged, this, &TMainForm::UpdateQualityAdvisor);
    connect(chkCenter, &QCheckBox::toggled, this, [this](bool on) {
        const Qt::Alignment a = on ? Qt::AlignCenter : Qt::AlignLeft | Qt::AlignTop;
        imgBefore->setAlignment(a);
        imgAfter->setAlignment(a);
    });
    // The opacity is never below 100/255 (about 0.39), so the window cannot become fully
    // transparent.
    connect(spnOpacity, &QSpinBox::valueChanged, this, [this](int v) { setWindowOpacity(qMax(v, 100) / 255.0); });
    connect(chkAutoStartUp, &QCheckBox::toggled, this, [](bool on) { Brix::RunSelfAtStartUp(on); });
    connect(lblAspect, &QLabel::linkActivated, this, [] { ExecuteURL(QString::fromLatin1(kHomePage)); });
}

QString TMainForm::StatusText() const { return statusBar()->currentMessage(); }
QString TMainForm::LogText() const { return Log->toPlainText(); }
void TMainForm::AddLog(const TShownText& Line)
{
    // During a batch the lines of a file wait for the files before it.
    if (FItem)
        FItem->Lines << Line.Text();
    else
        Log->appendPlainText(Line.Text());
}
void TMainForm::SetStatus(const TShownText& Text) { statusBar()->showMessage(Text.Text()); }

void TMainForm::LateInitialize(const QStringList& Args)
{
    setWindowTitle(Brix::AppName());
    const bool firstRun = Brix::AppRunningFirstTime();
    if (firstRun) {
        PageControl->setTabVisible(PageControl->indexOf(tabLicense), true);
        PageControl->setCurrentWidget(tabLicense);
    }
    lblHomePage->SetLink(QString::fromLatin1(kHomePage));
    AddLog(tr("Visit us at ") + QString::fromLatin1(kHomePage));
    // The desktop folder comes first; ReadSettings may then replace it with the stored path,
    // because edtPath is among the setting controls.
    edtPath->setText(ShellFolderPath(CSIDL_DESKTOPDIRECTORY));
    ReadSettings();
    if (firstRun) {
        // On a first run the license page is shown and a shortcut is made.
        mnuLicenseClick();
        Brix::CreateShortcutToSelf(Brix::AppName(), true);
    }
    ResizeTypeChanged();
    if (FileList->Count() > 0) FileList->SelectFirstItem();
    FileListChangeEx();
    lblVersion->setText(QStringLiteral("Version ") + Brix::GetVersionInfo());
    barBefore->setFixedWidth(200);
    barAfter->setFixedWidth(200);
    // A command-line argument overrides the stored folder. A file gives its folder: "/a/b.jpg"
    // opens "/a/". An argument that is no folder after this leaves the path as it was.
    if (!Args.isEmpty()) {
        QString p = Args.first().trimmed();
        if (!p.isEmpty() && !QFileInfo(p).isDir()) p = QFileInfo(p).absolutePath();
        if (QFileInfo(p).isDir()) edtPath->setText(Scalora::EnsureTrailingDelimiter(p));
    }
}

void TMainForm::ResizeTypeChanged()
{
    grpSize->setVisible(radSameSize->isChecked());
    spnWH->setVisible(radSameWidth->isChecked() || radSameHeight->isChecked());
    auto* grid = static_cast<QGridLayout*>(tabResizer->layout());
    grid->removeWidget(spnWH);
    // spnWH is moved next to the checked radio button: row 5 beside "same height", otherwise row 4
    // beside "same width".
    grid->addWidget(spnWH, radSameHeight->isChecked() ? 5 : 4, 1);
}

void TMainForm::edtPathChange()
{
    const QString t = edtPath->text();
    const bool ok = Scalora::DirectoryExistsStrict(t);
    edtPath->setStyleSheet(ok ? QStringLiteral("background: #A5C19F") : QStringLiteral("background: #FF7800"));
    if (ok) {
        // The list follows at once; the preview once the typing pauses.
        FPreviewDelay = kPreviewQuietMs;
        FileList->SetDirectory(t);
        if (FileList->Count() > 0) FileList->SelectFirstItem();
        FileListChangeEx();
        FPreviewDelay = 0;
    } else {
        // With an invalid folder, the new id makes any preview still decoding drop its answer.
        ++FPreviewId;
        FPreviewTimer->stop();
        imgPreview->clear();
    }
}

void TMainForm::btnBrowseClick()
{
    QString folder = edtPath->text();
    if (Scalora::SelectFolder(folder)) edtPath->setText(folder);
}

void TMainForm::DropFileTargetDrop(const QString& Name)
{
    QString p = Name;
    // A dropped file opens its folder; a dropped folder is taken as it is.
    if (QFileInfo(p).isFile()) p = QFileInfo(p).absolutePath();
    edtPath->setText(Scalora::EnsureTrailingDelimiter(p));
}

void TMainForm::dragEnterEvent(QDragEnterEvent* e)
{
    if (e->mimeData()->hasUrls()) e->acceptProposedAction();
}

void TMainForm::dropEvent(QDropEvent* e)
{
    const QList<QUrl> urls = e->mimeData()->urls();
    // Only the first URL is used, and only when it is a local file.
    if (urls.isEmpty() || !urls.first().isLocalFile()) return;
    DropFileTargetDrop(urls.first().toLocalFile());
    e->acceptProposedAction();
}

void TMainForm::mnuLicenseClick()
{
    // License mode hides every other tab until OK is pressed.
    for (QWidget* t : {tabResizer, tabAdvisor, tabSettings, tabLog, tabAbout})
        PageControl->setTabVisible(PageControl->indexOf(t), false);
    PageControl->setTabVisible(PageControl->indexOf(tabLicense), true);
    PageControl->setCurrentWidget(tabLicense);
    btnAgree->setFocus();
}

void TMainForm::btnAgreeClick()
{
    for (QWidget* t : {tabResizer, tabAdvisor, tabSettings, tabLog, tabAbout})
        PageControl->setTabVisible(PageControl->indexOf(t), true);
    PageControl->setTabVisible(PageControl->indexOf(tabLicense), false);
    PageControl->setCurrentWidget(tabResizer);
}

void TMainForm::FileListChangeEx()
{
    const QString path = FileList->FileName();
    // With no row selected the previous file's state stays as it was.
    if (path.isEmpty()) return;
    if (!QFileInfo(path).isFile()) {
        SetStatus(tr("File not found!"));
        return;
    }
    FCurrentPath = path;
    InputFileSize = QFileInfo(path).size();
    FCurrent.reset();
    FCurrentOwn = QSize();
    FAdvisorAsked.clear();
    // Any later result for the old file carries the old id and is dropped.
    ++FPreviewId;  // a preview still decoding is for another file
    FPreviewTimer->stop();
    // A batch hands over the picture it decoded ahead, with its previews;
    // otherwise the preview is decoded on the pool.
    std::shared_ptr<TBatchItem> pre;
    // Taking FPreloaded by move leaves it empty, which is how BatchStep learns that the list took
    // the item.
    if (FPreloaded && FPreloaded->Path == path) pre = std::move(FPreloaded);
    if (!pre) {
        imgPreview->clear();
        imgBefore->clear();
        SchedulePreview(FPreviewDelay);
        return;
    }
    // The item keeps its picture too: the batch resizes it from there.
    FCurrent = SharedCopy(pre->Bmp.get());
    FCurrentOwn = pre->Own;
    if (!FCurrent) {
        SetStatus(QStringLiteral("Error loading image: ") + path);
        InputFileSize = 0;
        imgPreview->clear();
        imgBefore->clear();
        return;
    }
    if (!pre->Preview.isNull())
        imgPreview->setPixmap(QPixmap::fromImage(pre->Preview));
    else
        ShowPreview();
    // The "before" picture falls back to a fast scale of FCurrent into imgBefore's box, at least
    // 64x64.
    imgBefore->setPixmap(QPixmap::fromImage(
        !pre->Before.isNull()
            ? pre->Before
            : FCurrent->Image().scaled(imgBefore->size().expandedTo(QSize(64, 64)), Qt::KeepAspectRatio,
                                       Qt::FastTransformation)));
    UpdateQualityAdvisor();
    ShowPictureFacts();
}

void TMainForm::ShowPreview()
{
    const QSize box = imgPreview->size().expandedTo(QSize(64, 64));
    if (!FCurrent) {
        // Decoded again for a new box once the resizing pauses.
        if (!FBatchRunning && !FCurrentPath.isEmpty() && FPreviewShownBox.isValid() && box != FPreviewShownBox) {
            ++FPreviewId;
            SchedulePreview(kPreviewQuietMs);
        }
        return;
    }
    imgPreview->setPixmap(QPixmap::fromImage(FCurrent->Image().scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

void TMainForm::SchedulePreview(int Delay)
{
    FPreviewTimer->start(Delay);
}

void TMainForm::StartPreviewDecode()
{
    // With no file, or with a picture already held (batch or single resize), ShowPreview draws
    // from FCurrent and no decode is needed.
    if (FCurrentPath.isEmpty() || FCurrent) return;
    const QSize previewBox = imgPreview->size().expandedTo(QSize(64, 64));
    const QSize beforeBox = imgBefore->size().expandedTo(QSize(64, 64));
    FPreviewShownBox = previewBox;
    // Counts decodes on the pool; PreviewDecoded lowers it even for answers it drops.
    ++FPreviewsRunning;
    // The advisor, when shown, also gets the picture at the output size.
    const bool advisor = PageControl->currentWidget() == tabAdvisor;
    QPointer<TMainForm> self(this);
    // The id, path, boxes and options are copied in, so later changes on screen do not alter this
    // decode; a result whose id went stale is dropped on arrival.
    FPool->start([self, id = FPreviewId, path = FCurrentPath, previewBox, beforeBox, advisor, options = SizeOptions()] {
        if (PreviewDecodeHook) PreviewDecodeHook(path);
        QSize own, advisorSize;
        QImage preview, before;
        std::shared_ptr<TBitmap> advisorOut;
        try {
            if (advisor) {
                QSize whole;
                // The callback gives the output size for the picture's own size, so it is decoded
                // no larger than needed; whole receives the full size, from which the advisor's
                // output size comes.
                std::unique_ptr<TBitmap> bmp(LoadPictureFile(
                    path, [&](QSize Own) { return OutputSizeFor(options, Own.width(), Own.height()); }, whole));
                advisorSize = OutputSizeFor(options, whole.width(), whole.height());
                if (bmp) advisorOut.reset(ResizeBitmapTo(bmp.get(), advisorSize.width(), advisorSize.height()));
            }
        } catch (const std::exception&) {
            // A failed advisor decode leaves advisorOut nil; the preview decode below still runs.
            advisorOut.reset();  // the advisor estimates from the preview
        }
        try {
            // Decoded no larger than the larger box needs, as the batch reads it.
            TPictureRequest request = TPictureRequest::Fit(previewBox.expandedTo(beforeBox), false);
            request.UseWic = false;
            TPicture pic = LoadPicture(path, request);
            if (pic.Bitmap && !pic.Bitmap->Empty() && !pic.Full.isEmpty()) {
                own = pic.Full;
                const QImage image = pic.Bitmap->Image();
                // The target is the picture's own size fitted to the box, not the reduced
                // bitmap's. For example, own 4000x3000 in a 400x400 box gives 400x300, whatever
                // size it was decoded at.
                preview = image.scaled(own.scaled(previewBox, Qt::KeepAspectRatio), Qt::IgnoreAspectRatio,
                                       Qt::SmoothTransformation);
                before = image.scaled(own.scaled(beforeBox, Qt::KeepAspectRatio), Qt::IgnoreAspectRatio,
                                      Qt::FastTransformation);
            }
        } catch (const std::exception&) {
            // An empty own size makes PreviewDecoded report an error loading the image.
            own = QSize();  // "Error loading image"
        }
        QueueOnMainThread([self, id, path, own, preview, before, advisorOut, advisorSize] {
            // Inside a box's own loop the preview waits until its caller returned.
            const auto arrive = [self, id, path, own, preview, before, advisorOut, advisorSize] {
                if (self) self->PreviewDecoded(id, path, own, preview, before, advisorOut, advisorSize);
            };
            AfterDialogBoxes(qApp, arrive);
        });
    });
}

void TMainForm::PreviewDecoded(int Id, const QString& Path, QSize Own, const QImage& Preview, const QImage& Before,
                               const std::shared_ptr<TBitmap>& AdvisorOut, QSize AdvisorSize)
{
    --FPreviewsRunning;
    // A stale id, or a picture that arrived from a batch or single resize meanwhile, wins over
    // this answer.
    if (Id != FPreviewId || FCurrent) return;
    // A failed decode also zeroes InputFileSize and FCurrentOwn, so the advisor stays idle for
    // this file.
    if (Own.isEmpty() || Preview.isNull()) {
        SetStatus(QStringLiteral("Error loading image: ") + Path);
        InputFileSize = 0;
        FCurrentOwn = QSize();
        imgPreview->clear();
        imgBefore->clear();
        return;
    }
    FCurrentOwn = Own;
    // The advisor picture is kept under its path and output size; UpdateQualityAdvisor reuses it
    // while both stay.
    if (AdvisorOut) {
        FAdvisorOut = std::make_unique<TBitmap>();
        FAdvisorOut->Assign(*AdvisorOut);
        FAdvisorKey = Path + QStringLiteral("|%1x%2").arg(AdvisorSize.width()).arg(AdvisorSize.height());
    }
    imgPreview->setPixmap(QPixmap::fromImage(Preview));
    imgBefore->setPixmap(QPixmap::fromImage(Before));
    UpdateQualityAdvisor();
    ShowPictureFacts();
}

void TMainForm::ShowPictureFacts()
{
    SetStatus(QStringLiteral("Image resolution: %1x%2  Size: %3")
                  .arg(FCurrentOwn.width())
                  .arg(FCurrentOwn.height())
                  .arg(Scalora::FormatBytes(1, InputFileSize)));
    lblAdvOriginal->setText(QStringLiteral("Original file size: ") + Scalora::FormatBytes(1, InputFileSize));
}

void TMainForm::UpdateQualityAdvisor()
{
    lblQuality->setText(QString::number(trkQuality->value()));
    // Works only on the advisor tab, and only once the picture's size is known.
    if (PageControl->currentWidget() != tabAdvisor || FCurrentOwn.isEmpty()) return;
    // The advisor works on what the "before" picture shows.
    const QPixmap before = imgBefore->pixmap();
    if (before.isNull()) return;
    // One estimate at a time on the pool; a change meanwhile asks again when it ends.
    if (FAdvisorRunning) {
        FAdvisorAgain = true;
        return;
    }
    // The estimate is for the picture the batch writes: the picture resized
    // as the batch does (kept while the file and size stay), encoded; when
    // it cannot be made, the preview's bytes scaled by the pixel count.
    RAdvisorJob job;
    job.Before = before.toImage();
    job.Quality = trkQuality->value();
    job.Out = OutputSize(FCurrentOwn.width(), FCurrentOwn.height());
    job.Key = FCurrentPath + QStringLiteral("|%1x%2").arg(job.Out.width()).arg(job.Out.height());
    // Whole-picture sources in order: the kept output with a matching key, then a copy of FCurrent
    // resized on the pool, otherwise a new preview decode that also makes the advisor picture.
    if (job.Key == FAdvisorKey && FAdvisorOut) {
        job.Whole = FAdvisorOut;
    } else if (FCurrent) {
        job.Source = std::shared_ptr<TBitmap>(SharedCopy(FCurrent.get()));
    } else {
        // Asked of the pool once; meanwhile the estimate comes from the preview.
        FAdvisorOut.reset();
        FAdvisorKey.clear();
        // FAdvisorAsked stops the same file and size from asking again on every slider move;
        // FileListChangeEx clears it.
        if (FAdvisorAsked != job.Key && !FBatchRunning) {
            FAdvisorAsked = job.Key;
            // The new id drops any preview decode already under way, so the one scheduled now,
            // which carries the advisor picture, is the one that lands.
            ++FPreviewId;
            SchedulePreview(0);
        }
    }
    FAdvisorRunning = true;
    QPointer<TMainForm> self(this);
    FPool->start([self, job] {
        RAdvisorResult r;
        try {
            TJPEGImage jpg;
            jpg.Assign(job.Before);
            // ShownBytes is the encoded size of the "before" picture at this quality, and After is
            // that picture as the encoding left it.
            r.ShownBytes = JpegSizeAtQuality(jpg, job.Quality);
            r.After = jpg.Image();
        } catch (const std::exception&) {
            r.ShownBytes = 0;
        }
        try {
            if (job.Source) r.Made.reset(ResizeBitmapTo(job.Source.get(), job.Out.width(), job.Out.height()));
            // A picture resized here wins over the kept one; with neither, WholeBytes stays 0 and
            // the estimate comes from the preview.
            if (const TBitmap* whole = r.Made ? r.Made.get() : job.Whole.get()) {
                TJPEGImage jpg;
                jpg.Assign(whole->Image());
                r.WholeBytes = JpegSizeAtQuality(jpg, job.Quality);
            }
        } catch (const std::exception&) {
            r.Made.reset();
            r.WholeBytes = 0;
            // Failed makes AdvisorDone forget the kept picture, so the next estimate does not
            // reuse it.
            r.Failed = true;
        }
        QueueOnMainThread([self, job, r] {
            // Inside a box's own loop the advisor waits until its caller returned.
            const auto arrive = [self, job, r] {
                if (self) self->AdvisorDone(job, r);
            };
            AfterDialogBoxes(qApp, arrive);
        });
    });
}

void TMainForm::AdvisorDone(const RAdvisorJob& Job, const RAdvisorResult& R)
{
    FAdvisorRunning = false;
    // Asked again meanwhile, or for another file, size or quality: a later estimate wins.
    const QSize out = FCurrentOwn.isEmpty() ? QSize() : OutputSize(FCurrentOwn.width(), FCurrentOwn.height());
    const QString key = FCurrentPath + QStringLiteral("|%1x%2").arg(out.width()).arg(out.height());
    // The key is rebuilt from the current file and options; any difference starts a new estimate
    // and this result is thrown away.
    if (FAdvisorAgain || key != Job.Key || trkQuality->value() != Job.Quality) {
        FAdvisorAgain = false;
        UpdateQualityAdvisor();
        return;
    }
    // A new picture replaces the kept one, and a failure drops it; otherwise the kept one stays.
    if (R.Made) {
        FAdvisorOut = R.Made;
        FAdvisorKey = Job.Key;
    } else if (R.Failed) {
        FAdvisorOut.reset();
        FAdvisorKey.clear();
    }
    // ShownBytes 0 means the preview could not be encoded, so the labels keep their last values.
    if (R.ShownBytes == 0) return;
    imgAfter->setPixmap(QPixmap::fromImage(R.After));
    qint64 s = R.WholeBytes;
    if (s <= 0) {
        const double shown = qMax(1.0, double(Job.Before.width()) * Job.Before.height());
        // Scaled by the pixel count: 20000 bytes for a 400x300 preview and a 1600x1200 output give
        // 20000 * 16 = 320000. The result is at least 1.
        s = qMax<qint64>(1, qint64(std::llround(double(R.ShownBytes) * (double(Job.Out.width()) * Job.Out.height() / shown))));
    }
    FAdvisedBytes = s;
    lblAdvOriginal->setText(QStringLiteral("Original file size: ") + Scalora::FormatBytes(1, InputFileSize));
    lblAdvResult->setText(QStringLiteral("Resulted file size: ") + Scalora::FormatBytes(1, s));
    if (InputFileSize > 0) {
        // Beside the original file.
        const double ref = double(InputFileSize);
        const int p = int(std::lround(Scalora::Percent(double(s), qMax(ref, 1.0))));
        const int maxW = qMax(10, tabAdvisor->width() - barBefore->x() - 5);
        // The after bar is the result's share of barBefore's width. For example, 150 KB against a
        // 300 KB original gives 50%, so a 200-pixel barBefore yields 100. The width is bounded to
        // 1..maxW so the bar stays inside the tab.
        barAfter->setFixedWidth(qBound(1, int(std::lround(p / 100.0 * barBefore->width())), maxW));
        // Red when the result would be larger than the original file.
        barAfter->setStyleSheet(s > ref ? QStringLiteral("background: #c03030") : QStringLiteral("background: #3a9a4a"));
    }
}

QSize TMainForm::OutputSize(int W, int H) const
{
    return OutputSizeFor(SizeOptions(), W, H);
}

TMainForm::RSizeOptions TMainForm::SizeOptions() const
{
    RSizeOptions o;
    // Mode codes: 0 increase, 1 decrease, 2 same width and height, 3 same width, 4 same height;
    // with no button checked it is 4.
    o.Mode = radXIncrease->isChecked() ? 0 : radXDecrease->isChecked() ? 1 : radSameSize->isChecked() ? 2
             : radSameWidth->isChecked() ? 3 : 4;
    o.Inc = spnIncFactor->value();
    o.Dec = spnDecFactor->value();
    o.W = spnWidth->value();
    o.H = spnHeight->value();
    o.WH = spnWH->value();
    return o;
}

QSize TMainForm::OutputSizeFor(const RSizeOptions& O, int W, int H)
{
    // A size below 1 on either side gives an invalid QSize, which OutputSize callers treat as no
    // output.
    if (W < 1 || H < 1) return QSize();
    if (O.Mode == 0) return QSize(PercentSide(W, O.Inc), PercentSide(H, O.Inc));
    // The decrease mode passes its factor negated to PercentSide.
    if (O.Mode == 1) return QSize(PercentSide(W, -O.Dec), PercentSide(H, -O.Dec));
    if (O.Mode == 2) return QSize(O.W, O.H);
    if (O.Mode == 3) {
        const long double ratio = static_cast<long double>(W) / H;
        // Same width keeps the aspect: 4000x3000 with WH 800 has ratio 4/3, so the height is
        // RoundEx(600) = 600.
        return QSize(O.WH, Scalora::RoundEx(double(O.WH / ratio)));
    }
    const long double ratio = static_cast<long double>(H) / W;
    // Same height: 4000x3000 with WH 600 has ratio 3/4, so the width is RoundEx(800) = 800.
    return QSize(Scalora::RoundEx(double(O.WH / ratio)), O.WH);
}

void TMainForm::actRefreshExecute() { FileList->Update(); }

void TMainForm::actAbortExecute()
{
    FAbort = true;
    // A BatchStep waiting for a decode or for write room is woken, and since its wait is skipped
    // under FAbort, ProcessStep then ends the batch.
    if (FWaiting) QueueStep(&TMainForm::BatchStep);
}

void TMainForm::actStartResizeExecute()
{
    if (FBatchRunning) return;
    if (FileList->Count() == 0) {
        Scalora::MessageInfo(QStringLiteral("No images to process."));
        return;
    }
    if (FileList->SelectionCount() == 0) {
        Scalora::MessageWarning(QStringLiteral("Please select the file(s) you want to resize!"));
        return;
    }
    actStartResize->setEnabled(false);
    btnStart->setEnabled(false);
    actAbort->setEnabled(true);
    btnAbort->setEnabled(true);
    FAbort = false;
    SetStatus(QStringLiteral("Working..."));
    QApplication::setOverrideCursor(Qt::WaitCursor);
    FBatch.clear();
    const QString dir = Scalora::EnsureTrailingDelimiter(FileList->Directory());
    // Full paths of the selected files, in list order.
    for (int i = 0; i < FileList->Count(); ++i)
        if (FileList->Selected(i)) FBatch << dir + FileList->Item(i);
    // Results of any earlier batch still on the pool now carry an old id and are dropped.
    ++FBatchId;
    FItems.clear();
    for (const QString& path : FBatch) {
        auto item = std::make_shared<TBatchItem>();
        item->Path = path;
        item->Exists = QFileInfo(path).isFile();
        FItems.push_back(std::move(item));
    }
    FBatchPos = 0;
    FNextDecode = 0;
    FDecoding = 0;
    FEncoding = 0;
    FLogNext = 0;
    FEnding = false;
    FWaiting = false;
    FStepQueued = false;
    // The preview boxes are taken once for the whole batch, so every decode scales to the same
    // size.
    FPreviewBox = imgPreview->size().expandedTo(QSize(64, 64));
    FBeforeBox = imgBefore->size().expandedTo(QSize(64, 64));
    FWritten = 0;
    FBatchOutputs.clear();
    FBatchStartMs = MsSinceStart();
    FBatchRunning = true;
    // Decodes start before the first step, so the first picture is on its way when BatchStep runs.
    StartDecodes();
    QueueStep(&TMainForm::BatchStep);
}

void TMainForm::StartDecodes()
{
    const int depth = PipelineDepth();
    // Three limits: at most depth decodes on the pool, no item past the end, and no item depth or
    // more past FBatchPos. With depth 3 at FBatchPos 0 this means items 0..2; item 3 may start
    // once item 0 is processed.
    while (FDecoding < depth && FNextDecode < int(FItems.size()) && FNextDecode < FBatchPos + depth) {
        const int index = FNextDecode++;
        TBatchItem& item = *FItems[size_t(index)];
        if (!item.Exists) {
            // A missing file counts as decoded without a pool task, so BatchStep never waits on
            // it; it uses no decode slot.
            item.Decoded = true;
            continue;
        }
        ++FDecoding;
        QPointer<TMainForm> self(this);
        FPool->start([self, path = item.Path, batch = FBatchId, index, previewBox = FPreviewBox,
                      beforeBox = FBeforeBox, options = SizeOptions(), protect = chkProtect->isChecked()] {
            auto res = std::make_shared<TBatchItem>();
            try {
                // A picture shrunk is decoded no larger than its output needs;
                // one too big to process, not at all.
                res->Bmp.reset(LoadPictureFile(path, [&](QSize Own) { return OutputSizeFor(options, Own.width(), Own.height()); },
                                               res->Own, ProtectRefusal(protect)));
                if (res->Bmp) {
                    res->Preview = res->Bmp->Image().scaled(previewBox, Qt::KeepAspectRatio, Qt::SmoothTransformation);
                    res->Before = res->Bmp->Image().scaled(beforeBox, Qt::KeepAspectRatio, Qt::FastTransformation);
                }
            } catch (const std::exception&) {
                // A nil picture makes ResizeImage log that the picture cannot be opened.
                res->Bmp.reset();  // "Cannot open picture" when its turn comes
            }
            QMetaObject::invokeMethod(
                qApp, [self, batch, index, res] { if (self) self->Decoded(batch, index, res); }, Qt::QueuedConnection);
        });
    }
}

void TMainForm::Decoded(int Batch, int Index, const std::shared_ptr<TBatchItem>& Result)
{
    // A stale batch's answer is dropped without touching FDecoding, which the new batch has reset.
    if (Batch != FBatchId) return;
    // Counted down before the ending check, so the count stays right while the batch ends.
    --FDecoding;
    if (!FBatchRunning || FEnding) return;
    TBatchItem& item = *FItems[size_t(Index)];
    item.Bmp = std::move(Result->Bmp);
    item.Own = Result->Own;
    item.Preview = Result->Preview;
    item.Before = Result->Before;
    item.Decoded = true;
    StartDecodes();
    // Only the decode that BatchStep waits on wakes it.
    if (FWaiting && Index == FBatchPos) QueueStep(&TMainForm::BatchStep);
}

void TMainForm::QueueStep(void (TMainForm::*Step)())
{
    // One step waits at a time: a decode and a write coming back together
    // must not take the same file in twice.
    if (FStepQueued) return;
    FStepQueued = true;
    // A zero-delay timer runs the step after the events already queued, so Abort and other results
    // get in between steps.
    QTimer::singleShot(0, this, Step);
}

void TMainForm::BatchStep()
{
    FStepQueued = false;
    if (!FBatchRunning || FEnding) return;
    FWaiting = false;
    try {
        // Once every item has been passed, FinishBatch waits for the writes still under way.
        if (FBatchPos >= int(FItems.size())) return FinishBatch();
        const std::shared_ptr<TBatchItem> item = FItems[size_t(FBatchPos)];
        // Wait (the event loop runs) for its decode, or for room among the writes.
        if (!FAbort && ((item->Exists && !item->Decoded) || FEncoding >= PipelineDepth())) {
            FWaiting = true;
            return;
        }
        if (item->Exists && !FAbort) {
            // The file becomes the list's current one: preview and status.
            FPreloaded = item;
            const QString name = QFileInfo(item->Path).fileName();
            int row = -1;
            // The first row with the same file name is used.
            for (int i = 0; i < FileList->Count() && row < 0; ++i)
                if (FileList->Item(i) == name) row = i;
            if (row >= 0 && row != FileList->ItemIndex()) FileList->SetItemIndex(row);
            // Not taken by the list's change (same row, or no longer listed).
            if (FPreloaded) {
                // The list did not take it, so the current picture, size and preview are set here.
                FCurrentPath = item->Path;
                InputFileSize = QFileInfo(item->Path).size();
                FCurrent = SharedCopy(item->Bmp.get());
                FCurrentOwn = item->Own;
                if (!item->Preview.isNull()) imgPreview->setPixmap(QPixmap::fromImage(item->Preview));
            }
            FPreloaded.reset();
        }
    } catch (const std::exception& e) {
        return BatchFailed(e);
    }
    // The messages run (Abort may come) before the file is resized.
    QueueStep(&TMainForm::ProcessStep);
}

void TMainForm::ProcessStep()
{
    FStepQueued = false;
    if (!FBatchRunning || FEnding) return;
    if (FAbort) {
        SetStatus(QStringLiteral("Process aborted."));
        return FinishBatch();
    }
    const std::shared_ptr<TBatchItem> item = FItems[size_t(FBatchPos)];
    // FBatchPos moves on before the resize, which is why ResizeImage names the item index
    // FBatchPos - 1.
    ++FBatchPos;
    // While FItem is set, AddLog holds lines in the item and ResizeImage hands the write to the
    // pool.
    FItem = item;
    try {
        ResizeImage(item->Path, item->Bmp.get(), item->Own);
    } catch (const std::exception& e) {
        return BatchFailed(e);
    }
    // The decoded picture is freed once resized; FCurrent may still share its pixels.
    item->Bmp.reset();
    item->Preview = item->Before = QImage();
    // With no write pending the item is done now; otherwise Encoded completes it.
    if (!item->EncodePending) item->Complete = true;
    FItem.reset();
    FlushBatchLog();
    StartDecodes();
    QueueStep(&TMainForm::BatchStep);
}

void TMainForm::BatchFailed(const std::exception& e)
{
    const QString text = QString::fromUtf8(e.what());
    if (FItem) {
        FItem->Lines << text;
        if (!FItem->EncodePending) FItem->Complete = true;
        FItem.reset();
    } else {
        AddLog(text);
    }
    FPreloaded.reset();
    FinishBatch();
    // The box shows after FinishBatch has stopped taking new files; writes under way still end the
    // batch.
    Scalora::MessageError(text);
}

void TMainForm::Encoded(int Batch, int Index, bool Ok, qint64 Size, const QString& Error)
{
    // A stale batch's write is not counted, since FEncoding and FItems now belong to the new
    // batch.
    if (Batch != FBatchId) return;
    --FEncoding;
    TBatchItem& item = *FItems[size_t(Index)];
    if (Ok) {
        ++FWritten;
        item.Lines << QStringLiteral("File resized and saved as: ") + item.OutName;
        item.ResultSize = QStringLiteral("Resulted file size: ") + Scalora::FormatBytes(1, Size);
    } else {
        item.Lines << QStringLiteral("Cannot save file as: ") + item.OutName + QStringLiteral(" (") + Error +
                          QStringLiteral(")");
    }
    item.EncodePending = false;
    item.Complete = true;
    FlushBatchLog();
    // While ending, the last write ends the batch; otherwise a BatchStep waiting for room among
    // writes is woken.
    if (FEnding) {
        if (FEncoding == 0) EndBatch();
    } else if (FWaiting) {
        QueueStep(&TMainForm::BatchStep);
    }
}

void TMainForm::FlushBatchLog()
{
    // Stops at the first unfinished item. With items 0, 1 and 2, item 1 finishing first prints
    // nothing; when item 0 finishes, 0 and 1 are printed together.
    while (FLogNext < int(FItems.size()) && FItems[size_t(FLogNext)]->Complete) {
        TBatchItem& item = *FItems[size_t(FLogNext++)];
        for (const QString& line : item.Lines) Log->appendPlainText(line);
        item.Lines.clear();
        if (!item.ResultSize.isEmpty()) lblResultSize->setText(item.ResultSize);
    }
}

void TMainForm::FinishBatch()
{
    FEnding = true;
    // Pictures decoded for files that will not come are dropped at once.
    for (size_t i = size_t(FBatchPos); i < FItems.size(); ++i) {
        FItems[i]->Bmp.reset();
        FItems[i]->Preview = FItems[i]->Before = QImage();
    }
    // With writes still running, the last Encoded calls EndBatch.
    if (FEncoding == 0) EndBatch();
}

void TMainForm::EndBatch()
{
    FlushBatchLog();
    const double secs = (MsSinceStart() - FBatchStartMs) / 1000.0;
    SetStatus(QString::number(FWritten) + QStringLiteral(" images resized in ") + Scalora::Real2Str(2, secs) +
              QStringLiteral(" sec"));
    FBatchRunning = false;
    FEnding = false;
    FItems.clear();
    ++FBatchId;  // decodes still under way are dropped when they come back
    QApplication::restoreOverrideCursor();
    if (chkSounds->isChecked()) Scalora::BeepTone();
    actStartResize->setEnabled(true);
    btnStart->setEnabled(true);
    actAbort->setEnabled(false);
    btnAbort->setEnabled(false);
}

// Output names in FBatchOutputs are avoided. For example, "a.png" then "a.gif" give "a.jpg" and "a
// (gif).jpg"; another "a.gif" in another folder gives "a (gif 2).jpg".
QString TMainForm::OutputNameFor(const QString& Folder, const QString& Source)
{
    const QString base = Scalora::ExtractOnlyName(Source);
    QString name = Folder + base + QStringLiteral(".jpg");
    // Another source of this batch with the same bare name keeps its own output.
    if (FBatchOutputs.contains(name)) {
        const QString ext = QFileInfo(Source).suffix();
        name = Folder + base + QStringLiteral(" (") + ext + QStringLiteral(").jpg");
        for (int n = 2; FBatchOutputs.contains(name); ++n)
            name = Folder + base + QStringLiteral(" (") + ext + QStringLiteral(" ") + QString::number(n) +
                   QStringLiteral(").jpg");
    }
    return name;
}

// Also runs on pool threads; Size is set only when the save succeeded, and Error holds the reason
// otherwise.
bool TMainForm::WriteJpeg(const TBitmap& Bmp, int Quality, const QString& OutName, qint64& Size, QString& Error)
{
    TJPEGImage jpg;
    jpg.CompressionQuality = Quality;
    jpg.Assign(&Bmp);
    const QByteArray data = jpg.Encode();
    // A temporary file renamed into place: an abort or a failed write leaves no half file.
    if (!SaveFileChecked(OutName, data, &Error)) return false;
    Size = data.size();
    return true;
}

bool TMainForm::WaitForPool(int Ms) { return FPool->waitForDone(Ms); }

std::function<bool(QSize)> TMainForm::ProtectRefusal(bool Protect)
{
    // Nil when protection is off, so every size is decoded; otherwise a picture whose own size
    // TooBigToProcess refuses is not decoded.
    if (!Protect) return nullptr;
    return [](QSize Own) { return TooBigToProcess(Own.width(), Own.height()); };
}

bool TMainForm::CurrentCovers(const QString& FileName) const
{
    if (!FCurrent || FCurrentPath != FileName || FCurrentOwn.isEmpty()) return false;
    // A reduced picture serves only an output it is no smaller than.
    const QSize out = OutputSize(FCurrentOwn.width(), FCurrentOwn.height());
    // For example, own 4000x3000 with output 800x600 needs at least 800x600, so a 1000x750 picture
    // covers it. An increase to 5000x3750 needs 4000x3000, the full picture.
    return FCurrent->Width() >= std::min(out.width(), FCurrentOwn.width())
           && FCurrent->Height() >= std::min(out.height(), FCurrentOwn.height());
}

void TMainForm::ResizeOne(const QString& FileName)
{
    if (CurrentCovers(FileName)) return ResizeImage(FileName, FCurrent.get(), FCurrentOwn);
    // A missing file goes through ResizeImage only for its log line.
    if (!QFileInfo(FileName).isFile()) return ResizeImage(FileName, nullptr, QSize());
    // Decoded on the pool first, at the size this output needs; the latest
    // file asked for is resized once no box is open.
    const int id = ++FResizeOneId;
    QPointer<TMainForm> self(this);
    FPool->start([self, id, FileName, options = SizeOptions(), protect = chkProtect->isChecked()] {
        std::shared_ptr<TBitmap> bmp;
        QSize own;
        try {
            bmp.reset(LoadPictureFile(FileName, [&](QSize Own) { return OutputSizeFor(options, Own.width(), Own.height()); },
                                      own, ProtectRefusal(protect)));
        } catch (const std::exception&) {
            bmp.reset();  // "Cannot open picture"
        }
        QueueOnMainThread([self, id, FileName, bmp, own] {
            const auto arrive = [self, id, FileName, bmp, own] {
                if (self) self->OneDecoded(id, FileName, bmp, own);
            };
            AfterDialogBoxes(qApp, arrive);
        });
    });
}

void TMainForm::OneDecoded(int Id, const QString& FileName, const std::shared_ptr<TBitmap>& Bmp, QSize Own)
{
    // A stale id, or a batch that started meanwhile, drops the result.
    if (Id != FResizeOneId || FBatchRunning) return;
    // The file still current keeps its picture for the next resize.
    if (FileList->FileName() == FileName && Bmp) {
        FCurrent = SharedCopy(Bmp.get());
        FCurrentOwn = Own;
        FCurrentPath = FileName;
        ++FPreviewId;  // a preview still decoding is for a reduced picture
    }
    ResizeImage(FileName, Bmp.get(), Own);
}

void TMainForm::ResizeImage(const QString& FileName, TBitmap* Source, QSize Own)
{
    if (!QFileInfo(FileName).isFile()) {
        AddLog(QStringLiteral("File does not exist ") + FileName);
        return;
    }
    const QString outFolder = Scalora::EnsureTrailingDelimiter(edtPath->text()) + QStringLiteral("Output/");
    // A negative result means the folder could not be made.
    if (Scalora::ForceDirectories(outFolder) < 0) {
        AddLog(QStringLiteral("ERROR! Cannot create the output folder: ") + outFolder);
        return;
    }
    // The output comes from the picture's own size (it may be decoded
    // reduced, or not at all when its header says it is too big).
    const int w = Own.width(), h = Own.height();
    // Checked on the picture's own size before Source, because a picture refused at decode arrives
    // nil and must be reported as too big.
    if (chkProtect->isChecked() && TooBigToProcess(w, h)) {
        AddLog(QStringLiteral("WARNING! Image is too big to be processed: ") + FileName);
        return;
    }
    // The picture came decoded from the pool (nil when it could not be).
    if (!Source) {
        AddLog(QStringLiteral("ERROR! Cannot open picture: ") + FileName);
        return;
    }
    if (chkPreview->isChecked()) ShowPreview();

    std::unique_ptr<TBitmap> out;
    try {
        // An increase by 0 percent goes through ResizeBitmapPercent with 0 and not through a
        // target size.
        if (radXIncrease->isChecked() && spnIncFactor->value() == 0) {
            out.reset(ResizeBitmapPercent(Source, 0));
        } else {
            const QSize size = OutputSize(w, h);
            out.reset(ResizeBitmapTo(Source, size.width(), size.height()));
        }
    } catch (const EResizeSize& e) {
        AddLog(QStringLiteral("ERROR! Cannot resize picture: ") + FileName + QStringLiteral(" (") + e.Message() +
               QStringLiteral(")"));
        return;
    }
    // A nil result is reported as a picture too small to resize.
    if (!out) {
        AddLog(QStringLiteral("ERROR! Image is too small to be resized: ") + FileName);
        return;
    }

    const QString outName = OutputNameFor(outFolder, FileName);
    // Never write over a source: "Output" may be a link back to the source folder.
    const QString srcDir = CanonicalDir(QFileInfo(FileName).absolutePath());
    const QString realOutDir = CanonicalDir(outFolder);
    QFileInfo outInfo(outName);
    // An existing output is followed through links to its real place, so a link inside Output that
    // points into the source folder is refused too.
    const QString realOutFile = outInfo.exists() ? outInfo.canonicalFilePath() : realOutDir + QLatin1Char('/') + outInfo.fileName();
    if (realOutDir == srcDir || QFileInfo(realOutFile).absolutePath() == srcDir) {
        AddLog(QStringLiteral("ERROR! The output would overwrite a source file: ") + outName);
        return;
    }
    // Without overwrite, an existing file is left alone and reported.
    if (!chkOverwrite->isChecked() && outInfo.exists()) {
        AddLog(QStringLiteral("WARNING! File already exists (not overwritten): ") + outName);
        return;
    }
    // The name is reserved before the write, so later sources in this batch choose another name
    // even if this write fails.
    FBatchOutputs.insert(outName);
    if (FItem) {
        // Encoded and written behind; its line comes in list order.
        FItem->OutName = outName;
        FItem->EncodePending = true;
        ++FEncoding;
        QPointer<TMainForm> self(this);
        // Ownership moves into a shared pointer that the pool task keeps until the write ends.
        std::shared_ptr<TBitmap> bmp(out.release());
        // Quality, name, batch id and index are copied in; FBatchPos already points past this
        // item.
        FPool->start([self, bmp, quality = trkQuality->value(), outName, batch = FBatchId, index = FBatchPos - 1] {
            qint64 size = 0;
            bool ok = false;
            QString error;
            try {
                ok = WriteJpeg(*bmp, quality, outName, size, error);
            } catch (const std::exception& e) {
                ok = false;
                error = QString::fromUtf8(e.what());
            }
            QMetaObject::invokeMethod(
                qApp, [self, batch, index, ok, size, error] { if (self) self->Encoded(batch, index, ok, size, error); },
                Qt::QueuedConnection);
        });
        return;
    }
    // Outside a batch the file is encoded and written on the main thread, and logged at once.
    qint64 size = 0;
    QString error;
    if (!WriteJpeg(*out, trkQuality->value(), outName, size, error)) {
        AddLog(QStringLiteral("Cannot save file as: ") + outName + QStringLiteral(" (") + error + QStringLiteral(")"));
        return;
    }
    ++FWritten;
    AddLog(QStringLiteral("File resized and saved as: ") + outName);
    lblResultSize->setText(QStringLiteral("Resulted file size: ") + Scalora::FormatBytes(1, size));
}

QList<QObject*> TMainForm::SettingControls() const
{
    // The "Main" keys, in their order in the file.
    return {PageControl, radXDecrease, radXIncrease, radSameHeight, radSameWidth, radSameSize, trkQuality,
            spnHideHint, spnOpacity, spnWidth, spnHeight, spnWH, chkPreview, chkTrayIcon, chkSkins, chkSounds,
            radHintsOff, radHintsTooltips, radHintsStatBar, chkAutoStartUp, chkProtect, chkOverwrite,
            spnIncFactor, spnDecFactor, edtPath};
}

void TMainForm::ReadSettings()
{
    auto ini = TBrixIniFile::CreateR(QStringLiteral("Main"));
    ini->Read(this);
    for (QObject* c : SettingControls()) ini->Read(c);
    FLastUpdateCheck = ini->ReadDateU(QStringLiteral("Updates_LastCheck"), 0);
    TUrlSecretBook secrets(kUpdateUrlSecrets);
    secrets.Load();
    // The stored address goes through the secret book, which Take in WriteSettings stripped the
    // secrets from.
    UpdatePageUrl = secrets.Give(ini->Read(QStringLiteral("Updates_URL"), UpdatePageUrl));
    UpdateQualityAdvisor();
    // Until this is set, DisplayLost does not write the defaults over the stored settings.
    FSettingsRead = true;
}

void TMainForm::WriteSettings()
{
    auto ini = TBrixIniFile::CreateW(QStringLiteral("Main"));
    ini->Write(this);
    for (QObject* c : SettingControls()) ini->Write(c);
    if (FLastUpdateCheck > 0) ini->WriteDateU(QStringLiteral("Updates_LastCheck"), FLastUpdateCheck);
    // The INI keeps the address without its secrets, once the store holds them.
    TUrlSecretBook secrets(kUpdateUrlSecrets);
    const QString kept = secrets.Take(UpdatePageUrl);
    // When the store cannot be saved, the INI keeps the full address so nothing is lost.
    ini->Write(QStringLiteral("Updates_URL"), secrets.Save() ? kept : UpdatePageUrl);
}

void TMainForm::SaveBeforeExit()
{
    // A running batch ends at its next step.
    FAbort = true;
    // Written already when a signal began the end.
    if (!FSaved) {
        FSaved = true;
        try {
            WriteSettings();
        } catch (const std::exception& e) {
            AddLog(QString::fromUtf8(e.what()));
        }
    }
    // The held picture is freed, and the new id drops any preview still on the pool.
    FCurrent.reset();
    ++FPreviewId;  // a preview still decoding is dropped
    FPreviewTimer->stop();
    setAcceptDrops(false);
}

void TMainForm::DisplayLost()
{
    // Writes once at most, and only after the settings were read.
    if (FSaved || !FSettingsRead) return;
    FSaved = true;
    WriteSettings();
}

void TMainForm::CheckForUpdates()
{
    if (FWebUpdate->Busy()) {
        SetStatus(QStringLiteral("A check for updates is under way (Help > Cancel the update check ends it)."));
        return;
    }
    SetStatus(QStringLiteral("Checking for updates..."));
    // The time is recorded when the check starts, whatever its outcome.
    FLastUpdateCheck = Now();
    // Cancel is enabled only when the check actually started.
    if (FWebUpdate->Check(UpdatePageUrl, Brix::GetVersionInfo()) && actCancelUpdate)
        actCancelUpdate->setEnabled(true);
}

void TMainForm::closeEvent(QCloseEvent* e)
{
    SaveBeforeExit();
    e->accept();
}

void TMainForm::resizeEvent(QResizeEvent* e)
{
    QMainWindow::resizeEvent(e);
    ShowPreview();
}

void TMainForm::changeEvent(QEvent* e)
{
    QMainWindow::changeEvent(e);
    if (e->type() == QEvent::WindowStateChange && isMinimized() && chkTrayIcon->isChecked() && TrayAvailable())
        QTimer::singleShot(0, this, &TMainForm::HideToTray);  // not inside the state change
}

void TMainForm::HideToTray()
{
    // Checked again when the timer fires, because the window may have been restored or the option
    // turned off meanwhile.
    if (!isMinimized() || !chkTrayIcon->isChecked()) return;
    FTrayIcon->show();
    hide();
}

void TMainForm::TrayIconClick()
{
    showNormal();
    raise();
    activateWindow();
    FTrayIcon->hide();
}

void TMainForm::actExitExecute()
{
    FTrayIcon->hide();
    close();
}

bool TMainForm::eventFilter(QObject* Watched, QEvent* E)
{
    // The preview is redrawn or decoded again for imgPreview's new size.
    if (Watched == imgPreview && E->type() == QEvent::Resize) ShowPreview();
    if (E->type() == QEvent::ToolTip) {
        // With help turned off, the tooltip event is swallowed so no tooltip shows.
        if (radHintsOff && radHintsOff->isChecked()) return true;
        // In status bar mode the tooltip text also goes to the status bar, and the event still
        // passes on so the tooltip shows.
        if (radHintsStatBar && radHintsStatBar->isChecked())
            if (auto* w = qobject_cast<QWidget*>(Watched); w && !w->toolTip().isEmpty()) SetStatus(w->toolTip());
    }
    return QMainWindow::eventFilter(Watched, E);
}
