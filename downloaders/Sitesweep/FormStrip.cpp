/*
 * Sitesweep's main window: it builds its tabs, actions and menus in code, ties each control to a
 * field of the crawl engine (TSiteStripper) and drives crawl runs and their progress display. The
 * constructor only builds widgets; DeferredStart, queued to run after construction, creates the
 * engine, loads settings and opens the first project, so every control handler must cope with no
 * engine yet. Start asks the site on a thread, then CrawlRun hands the memo's addresses to the
 * engine one by one through StartNextLine and EngineLoopExited, while engine events are folded
 * into one refresh per kProgressMs and previews decode on a pool thread one at a time. FSyncing
 * marks the moments when the window copies engine state into controls, so the controls'
 * cross-effects do not fire then. Closing, session end and a lost display stop the background
 * threads and save the project, the settings and the log, and FClosed keeps that from happening
 * twice.
 */
#include "FormStrip.h"

#include "BrixTPU.h"
#include "RichSiteLog.h"
#include "cInternet.h"
#include "cSiteStripper.h"

#include "InternetLabel.h"
#include "Platform/Dialogs.h"
#include "Platform/Errors.h"
#include "Platform/MainThread.h"
#include "Platform/Bitmap.h"
#include "QuillCore/IO.h"
#include "QuillCore/ShownUrl.h"
#include "QuillVcl/Common/IO.h"
#include "QuillVcl/Common/ShownWidgets.h"
#include "QuillVcl/Graph/Loader.h"
#include "QuillVcl/Visual/FloatSpinEdit.h"
#include "QuillVcl/Visual/INIFile.h"
#include "QuillVcl/Visual/ListBox.h"
#include "QuillVcl/Visual/Memo.h"
#include "QuillVcl/Visual/RichLog.h"
#include "QuillVcl/Visual/RichLogTrack.h"
#include "Vcl/Imaging/Graphic.h"
#include "Vcl/Imaging/PngChunks.h"
#include "Platform/LongWorkPool.h"

#include <QApplication>
#include <QBoxLayout>
#include <QBuffer>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSaveFile>
#include <QSpinBox>
#include <QSplitter>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QThreadPool>
#include <QTimer>
#include <memory>

namespace {

// Ten MiB (10 * 1024 * 1024). ShowPreview skips files of this size or more, and DecodePreview
// rejects a read that fills this limit, since such a read may have cut the file.
constexpr qint64 kMaxPreviewBytes = 10485760;
// Rows a list box keeps while its page is hidden; AddBounded trims to this count after each add.
constexpr int kHiddenBoxLines = 200;
// Progress reaches the window at most this often.
constexpr int kProgressMs = 150;

// Off the window thread: the picture of File, scaled down into Box; the
// reason when it cannot be shown. Cancel ends it between its steps. The
// picture is decoded by the loader every other path takes (its rules for
// canvases, chunks, Qt's readers and GIF control blocks), reduced while it
// decodes where the decoder can.
QString DecodePreview(const QString& File, QSize Box, const std::atomic<bool>& Cancel, QImage& Image)
{
    // A file that cannot be opened gives an empty reason. PreviewDecoded then gets a null image
    // with no error and leaves the current preview as it is, with nothing logged.
    QFile f(File);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    // At most kMaxPreviewBytes are read, so a file that grew after ShowPreview's size check still
    // cannot make this read unbounded.
    const QByteArray data = f.read(kMaxPreviewBytes);
    f.close();
    // Cancellation and an oversized read both end quietly with an empty reason: only a real
    // refusal or decode failure reaches the log.
    if (Cancel.load() || data.size() >= kMaxPreviewBytes)
        return QString();
    // The loader's refusals in words for the log (it logs its own).
    QString refusal = PictureCanvasRefusal(data);
    if (refusal.isEmpty())
        refusal = WalkPngChunks(data).Fault;
    if (!refusal.isEmpty())
        return refusal;
    if (Cancel.load())
        return QString();
    // The loader reads the picture again by its name; the bytes read above serve only the two
    // checks.
    const std::unique_ptr<TBitmap> bmp = LoadPicture(File, TPictureRequest::Fit(Box)).Bitmap;
    if (!bmp || bmp->Empty())
        return QStringLiteral("the picture does not decode");
    Image = bmp->Image();
    // Scaling happens only when the decoded picture is still larger than the box, and the aspect
    // ratio is kept: 1000x300 into a 400x300 box takes the factor 0.4 and becomes 400x120, while
    // 300x200 stays as it is.
    if (Image.width() > Box.width() || Image.height() > Box.height())
        Image = Image.scaled(Box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // A null image after decoding and scaling is reported as lack of memory.
    return Image.isNull() ? QStringLiteral("out of memory") : QString();
}

// Put in the window title by CanClose when the engine has not yet stopped, so the user knows the
// close was refused.
const char* const kCaptionBusy = "Cannot exit right now. Please wait a few seconds and try again.";

// A check box with the given object name, caption and starting state.
QCheckBox* Check(const QString& Name, const QString& Caption, bool On, QWidget* Parent)
{
    auto* c = new QCheckBox(Caption, Parent);
    c->setObjectName(Name);
    c->setChecked(On);
    return c;
}

// A push button with the given object name and caption.
QPushButton* Button(const QString& Name, const QString& Caption, QWidget* Parent)
{
    auto* b = new QPushButton(Caption, Parent);
    b->setObjectName(Name);
    return b;
}

// A vertical layout with no margins, so a panel's content reaches its edges inside a splitter.
QVBoxLayout* PanelLayout(QWidget* Panel)
{
    auto* lay = new QVBoxLayout(Panel);
    lay->setContentsMargins(0, 0, 0, 0);
    return lay;
}

// Main fills the panel above a row of Buttons.
void AddAboveButtons(QVBoxLayout* Lay, QWidget* Main, std::initializer_list<QWidget*> Buttons)
{
    auto* row = new QHBoxLayout;
    for (QWidget* b : Buttons) row->addWidget(b);
    Lay->addWidget(Main, 1);
    Lay->addLayout(row);
}

// A list box named Name above Buttons, in a new panel of Split.
TBrixListBox* ListPanel(QSplitter* Split, const QString& Name, std::initializer_list<QWidget*> Buttons)
{
    auto* panel = new QWidget(Split);
    auto* list = new TBrixListBox(panel);
    list->setObjectName(Name);
    AddAboveButtons(PanelLayout(panel), list, Buttons);
    return list;
}

// A spin box with its object name, range, step and starting value, set in that order so the value
// is taken within the range.
QSpinBox* Spin(const QString& Name, int Min, int Max, int Step, int Value, QWidget* Parent)
{
    auto* s = new QSpinBox(Parent);
    s->setObjectName(Name);
    s->setRange(Min, Max);
    s->setSingleStep(Step);
    s->setValue(Value);
    return s;
}

// Writes Text whole (a temporary file renamed over the old one).
bool WriteWhole(const QString& FileName, const QString& Text, bool Bom)
{
    // QSaveFile writes into a temporary file and commit renames it over FileName, so a reader
    // never sees half a file; when open fails the old file stays and false is returned.
    QSaveFile f(FileName);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    // The UTF-8 byte order mark goes first when Bom is set; ExportLinks asks for it only for the
    // .csv file.
    if (Bom)
        f.write("\xEF\xBB\xBF");
    const QByteArray bytes = Text.toUtf8();
    // commit runs only when every byte was written; otherwise the QSaveFile is destroyed
    // uncommitted, its temporary file is discarded and the old file stays.
    return f.write(bytes) == bytes.size() && f.commit();
}

}  // namespace

// The order matters: BuildUi binds buttons to the actions BuildActions made, BuildMenus puts those
// actions in menus, ConnectControls needs every widget, and FLogBridge wraps the Log widget that
// BuildUi created.
TfrmDownloader::TfrmDownloader(QWidget* Parent) : QMainWindow(Parent)
{
    setObjectName(QStringLiteral("frmDownloader"));
    Brix::SetAppName(QStringLiteral("Sitesweep"));
    SetShownTitle(this, Brix::AppName() + QStringLiteral(" - ") + ProductUrl());
    setMinimumSize(760, 560);
    resize(980, 700);
    BuildActions();
    BuildUi();
    BuildMenus();
    ConnectControls();
    FLogBridge = std::make_unique<TRichSiteLog>(Log);
    // A pool with one thread makes the image-list rows one after another, so they reach the list
    // in the order the engine added the images.
    FRowMaker = new QThreadPool(this);
    FRowMaker->setMaxThreadCount(1);
    // Each reset of the image list's model bumps the generation, which marks every row still in
    // flight for the old content as stale.
    connect(lbxImages->model(), &QAbstractItemModel::modelReset, this, [this] { ++FRowGeneration; });
    // The deferred start, once the window's creation is over.
    QMetaObject::invokeMethod(this, [this] { DeferredStart(); }, Qt::QueuedConnection);
}

// The application-wide event filter goes first, so no event reaches a window being taken apart;
// then queued row jobs that have not started are dropped and the preview decode is flagged to
// stop.
TfrmDownloader::~TfrmDownloader()
{
    qApp->removeEventFilter(this);
    FRowMaker->clear();
    CancelPreview();
    // The site check thread is told to stop before the join, so the join waits only until
    // CheckSite notices; a std::thread still joinable when destroyed ends the program.
    if (FSiteCheckCancel)
        FSiteCheckCancel->store(true);
    if (FSiteCheck.joinable())
        FSiteCheck.join();
    StopInternetTest();
    // CanClose saves the project, the settings and the log when no close or session-end save has
    // happened yet.
    if (!FClosed)
        CanClose();
    // A crawl that would not stop in time goes with the engine.
    ImgStriper.reset();
}

QString TfrmDownloader::DefaultProject()
{
    // The default project lives in a Sitesweep folder under the user's pictures folder;
    // EnsureTrailingDelimiter makes the join a proper path.
    return EnsureTrailingDelimiter(GetMyPicturesFolder()) + QStringLiteral("Sitesweep/WebSite.SWP");
}

/* ------------------------------------------------------------------ UI */

void TfrmDownloader::BuildActions()
{
    // Each action is added to the window with a window-wide shortcut context, so its key works
    // whatever control has focus; Key defaults to no shortcut.
    auto make = [this](const QString& Name, const QString& Caption, const QKeySequence& Key = QKeySequence()) {
        auto* a = new QAction(Caption, this);
        a->setObjectName(Name);
        a->setShortcut(Key);
        a->setShortcutContext(Qt::WindowShortcut);
        addAction(a);
        return a;
    };
    // Ctrl+R here; the Project menu shows the same action under Ctrl+N through a proxy in
    // BuildMenus.
    actNew = make(QStringLiteral("actNew"), QStringLiteral("&New project"), QKeySequence(QStringLiteral("Ctrl+R")));
    actLoadProj = make(QStringLiteral("actLoadProj"), QStringLiteral("&Load project..."), QKeySequence(QStringLiteral("Ctrl+L")));
    actSaveProj = make(QStringLiteral("actSaveProj"), QStringLiteral("&Save project"), QKeySequence(QStringLiteral("Ctrl+S")));
    actProjAutoSave = make(QStringLiteral("actProjAutoSave"), QStringLiteral("&Autosave proj at shutdown"));
    actProjAutoSave->setCheckable(true);
    actProjAutoSave->setChecked(true);
    actStart = make(QStringLiteral("actStart"), QStringLiteral("Start"), QKeySequence(Qt::Key_F9));
    actResume = make(QStringLiteral("actResume"), QStringLiteral("Resume"), QKeySequence(Qt::Key_F10));
    actStop = make(QStringLiteral("actStop"), QStringLiteral("Stop all"), QKeySequence(Qt::Key_F11));
    actListImages = make(QStringLiteral("actListImages"), QStringLiteral("List all images"), QKeySequence(Qt::Key_F5));
    actExportLinks = make(QStringLiteral("actExportLinks"), QStringLiteral("&Save image links"), QKeySequence(Qt::Key_F6));
    actImgForceDown = make(QStringLiteral("actImgForceDown"), QStringLiteral("&Download images now"), QKeySequence(Qt::Key_F7));
    actImgResetDown = make(QStringLiteral("actImgResetDown"), QStringLiteral("&Reset downloaded"));
    actImgResetFailed = make(QStringLiteral("actImgResetFailed"), QStringLiteral("Redownload &failed"));
    actOpenDestFolder = make(QStringLiteral("actOpenDestFolder"), QStringLiteral("&View downloaded images"), QKeySequence(Qt::Key_F3));
    actCollectImgs = make(QStringLiteral("actCollectImgs"), QStringLiteral("&Collect images"), QKeySequence(QStringLiteral("Ctrl+I")));
    actCollectImgs->setCheckable(true);
    actCollectImgs->setChecked(true);
    actSaveWebpages = make(QStringLiteral("actSaveWebpages"), QStringLiteral("&Collect webpages"), QKeySequence(QStringLiteral("Ctrl+W")));
    actSaveWebpages->setCheckable(true);
    actSwitchLogErr = make(QStringLiteral("actSwitchLogErr"), QStringLiteral("&Switch to log on error"), QKeySequence(Qt::Key_F4));
    actSwitchLogErr->setCheckable(true);
    actSwitchLogErr->setChecked(true);
    actProjAdvOpt = make(QStringLiteral("actProjAdvOpt"), QStringLiteral("Advanced options..."), QKeySequence(Qt::Key_F12));
    actProjAdvOpt->setCheckable(true);
    actExportAsPlst = make(QStringLiteral("actExportAsPlst"), QStringLiteral("Use as wallpaper..."), QKeySequence(Qt::Key_F2));
    // The wallpaper export stays disabled until OpenProject, actStopExecute or EngineLoopExited
    // finds at least one image.
    actExportAsPlst->setEnabled(false);
    actExportPlaylist = make(QStringLiteral("actExportPlaylist"), QStringLiteral("Export images as Velora playlist"));
    actExportPlaylist->setEnabled(false);
    // Resume and Stop are off until a project or a run makes them meaningful; NewProject and
    // OpenProject set all three run actions again.
    actResume->setEnabled(false);
    actStop->setEnabled(false);
}

void TfrmDownloader::BuildUi()
{
    auto* central = new QWidget(this);
    auto* root = new QVBoxLayout(central);
    root->setContentsMargins(4, 4, 4, 4);
    PageControl = new QTabWidget(central);
    PageControl->setObjectName(QStringLiteral("PageControl"));
    root->addWidget(PageControl);
    setCentralWidget(central);

    /* Main */
    tabMain = new QWidget;
    // Stretch factors 3 and 2 give the settings column three fifths of the width and the
    // statistics and preview column two fifths.
    auto* main = new QHBoxLayout(tabMain);
    auto* left = new QVBoxLayout;
    main->addLayout(left, 3);
    auto* urlRow = new QHBoxLayout;
    mmoUrls = new TQuillMemo(tabMain);
    mmoUrls->setToolTip(QStringLiteral("Enter here the addresses of the websites you want to download, one per line.\n"
                                       "Each address must start with http://, https:// or www."));
    mmoUrls->setMaximumHeight(90);
    auto* urlButtons = new QVBoxLayout;
    btnPaste = Button(QStringLiteral("btnPaste"), QStringLiteral("<"), tabMain);
    btnPaste->setToolTip(QStringLiteral("Clear the list and paste the address in the clipboard"));
    btnView = Button(QStringLiteral("btnView"), QStringLiteral("View"), tabMain);
    btnView->setToolTip(QStringLiteral("Open the address in your browser"));
    urlButtons->addWidget(btnPaste);
    urlButtons->addWidget(btnView);
    urlRow->addWidget(mmoUrls, 1);
    urlRow->addLayout(urlButtons);
    left->addLayout(urlRow);

    auto* buttons = new QHBoxLayout;
    btnStart = Button(QStringLiteral("btnStart"), QStringLiteral("Start"), tabMain);
    btnStop = Button(QStringLiteral("btnStop"), QStringLiteral("Stop all"), tabMain);
    btnResume = Button(QStringLiteral("btnResume"), QStringLiteral("Resume"), tabMain);
    btnAdvanced = Button(QStringLiteral("btnAdvanced"), QStringLiteral("Advanced options..."), tabMain);
    btnWallpaper = Button(QStringLiteral("btnWallpaper"), QStringLiteral("Use as wallpaper..."), tabMain);
    for (QPushButton* b : {btnStart, btnStop, btnResume, btnAdvanced, btnWallpaper})
        buttons->addWidget(b);
    left->addLayout(buttons);
    // A button becomes a view of an action: a click triggers the action and the button's enabled
    // state follows the action's changed signal; the first sync is run by hand because changed
    // fires only on later changes.
    auto bind = [](QAction* a, QPushButton* b) {
        QObject::connect(b, &QPushButton::clicked, a, &QAction::trigger);
        auto sync = [a, b] { b->setEnabled(a->isEnabled()); };
        QObject::connect(a, &QAction::changed, b, sync);
        sync();
    };
    bind(actStart, btnStart);
    bind(actStop, btnStop);
    bind(actResume, btnResume);
    bind(actProjAdvOpt, btnAdvanced);
    bind(actExportAsPlst, btnWallpaper);

    // The three radio buttons share a parent, so Qt keeps exactly one of them checked; the
    // restriction handler in ConnectControls turns that choice into the engine's enum.
    auto* grpTarget = new QGroupBox(QStringLiteral("Target"), tabMain);
    auto* target = new QVBoxLayout(grpTarget);
    radEntireSite = new QRadioButton(QStringLiteral("Download entire website"), grpTarget);
    radEntireSite->setObjectName(QStringLiteral("radEntireSite"));
    radEntireSite->setChecked(true);
    radCurrentPage = new QRadioButton(QStringLiteral("Download only current page"), grpTarget);
    radCurrentPage->setObjectName(QStringLiteral("radCurrentPage"));
    radThisFolder = new QRadioButton(QStringLiteral("Download only this folder"), grpTarget);
    radThisFolder->setObjectName(QStringLiteral("radThisFolder"));
    edtFolder = new QLineEdit(grpTarget);
    edtFolder->setObjectName(QStringLiteral("edtFolder"));
    edtFolder->setPlaceholderText(QStringLiteral("http://www.example.com/folder/"));
    for (QWidget* w : std::initializer_list<QWidget*>{radEntireSite, radCurrentPage, radThisFolder, edtFolder})
        target->addWidget(w);
    left->addWidget(grpTarget);

    grpDownloadTo = new QGroupBox(QStringLiteral("Download to"), tabMain);
    auto* downTo = new QVBoxLayout(grpDownloadTo);
    lblOutput = new QLabel(grpDownloadTo);
    lblOutput->setCursor(Qt::PointingHandCursor);
    lblOutput->setToolTip(QStringLiteral("Click to open the folder"));
    // A release of the mouse on this label opens the output folder, handled in eventFilter.
    lblOutput->installEventFilter(this);
    downTo->addWidget(lblOutput);
    grpFileName = new QGroupBox(QStringLiteral("Filename"), grpDownloadTo);
    auto* fileName = new QGridLayout(grpFileName);
    chkSkipExisting = Check(QStringLiteral("chkSkipExisting"), QStringLiteral("Skip existing files"), true, grpFileName);
    chkAddTime = Check(QStringLiteral("chkAddTime"), QStringLiteral("Add time to file name"), false, grpFileName);
    chkSubFolders = Check(QStringLiteral("chkSubFolders"), QStringLiteral("Save in subfolders"), true, grpFileName);
    chkAddCounter = Check(QStringLiteral("chkAddCounter"), QStringLiteral("Add counter to file name"), false, grpFileName);
    fileName->addWidget(chkSkipExisting, 0, 0);
    fileName->addWidget(chkAddTime, 0, 1);
    fileName->addWidget(chkSubFolders, 1, 0);
    fileName->addWidget(chkAddCounter, 1, 1);
    downTo->addWidget(grpFileName);
    left->addWidget(grpDownloadTo);

    grpAdvanced = new QGroupBox(QStringLiteral("Advanced"), tabMain);
    auto* adv = new QHBoxLayout(grpAdvanced);
    auto* grpSettings = new QGroupBox(QStringLiteral("Download settings"), grpAdvanced);
    auto* settings = new QVBoxLayout(grpSettings);
    chkGetImages = Check(QStringLiteral("chkGetImages"), QStringLiteral("Get images from page"), true, grpSettings);
    chkLinkedImages = Check(QStringLiteral("chkLinkedImages"), QStringLiteral("Get linked images"), true, grpSettings);
    chkSubDomains = Check(QStringLiteral("chkSubDomains"), QStringLiteral("Allow subdomains"), true, grpSettings);
    chkExternal = Check(QStringLiteral("chkExternal"), QStringLiteral("Download external images"), true, grpSettings);
    chkImmediate = Check(QStringLiteral("chkImmediate"), QStringLiteral("Imediate download"), true, grpSettings);
    for (QCheckBox* c : {chkGetImages, chkLinkedImages, chkSubDomains, chkExternal, chkImmediate})
        settings->addWidget(c);
    adv->addWidget(grpSettings);
    auto* grpFilters = new QGroupBox(QStringLiteral("Filters:"), grpAdvanced);
    auto* filters = new QFormLayout(grpFilters);
    // A float spin edit for a resolution filter in megapixels, from Min up to 100, with three
    // decimals.
    auto megapixels = [grpFilters](const QString& Name, double Min, double Step, const QString& Hint) {
        auto* s = new TQuillFloatSpinEdit(grpFilters);
        s->setObjectName(Name);
        s->SetMinValue(Min);
        s->SetMaxValue(100);
        s->SetIncrement(Step);
        s->SetDecimals(3);
        s->setToolTip(Hint);
        return s;
    };
    spnMinRes = megapixels(QStringLiteral("spnMinRes"), 0.001, 0.1, QStringLiteral("Smallest picture accepted, in megapixels"));
    spnMaxRes = megapixels(QStringLiteral("spnMaxRes"), 0.01, 0.5, QStringLiteral("Largest picture accepted, in megapixels"));
    mmoExcluded = new TQuillMemo(grpFilters);
    mmoExcluded->setToolTip(QStringLiteral("Pages and pictures whose address holds one of these words are ignored"));
    mmoExcluded->setMaximumHeight(70);
    filters->addRow(QStringLiteral("Min resolution (MP)"), spnMinRes);
    filters->addRow(QStringLiteral("Max resolution (MP)"), spnMaxRes);
    filters->addRow(QStringLiteral("Excluded words"), mmoExcluded);
    adv->addWidget(grpFilters);
    left->addWidget(grpAdvanced);
    left->addStretch(1);

    auto* right = new QVBoxLayout;
    main->addLayout(right, 2);
    auto* grpStats = new QGroupBox(QStringLiteral("Image statistics"), tabMain);
    auto* stats = new QVBoxLayout(grpStats);
    lblTotal = new QLabel(grpStats);
    lblDownloaded = new QLabel(grpStats);
    lblFiltered = new QLabel(grpStats);
    lblFailed = new QLabel(grpStats);
    for (QLabel* l : {lblTotal, lblDownloaded, lblFiltered, lblFailed})
        stats->addWidget(l);
    right->addWidget(grpStats);
    imgPreview = new QLabel(tabMain);
    imgPreview->setAlignment(Qt::AlignCenter);
    imgPreview->setMinimumSize(240, 180);
    imgPreview->setFrameShape(QFrame::StyledPanel);
    // With the Ignored policy the pixmap cannot grow the label or the layout; StartPreviewDecode
    // decodes into whatever size the label has.
    imgPreview->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    right->addWidget(imgPreview, 1);
    lblResolution = new QLabel(tabMain);
    lblCurImage = new QLabel(tabMain);
    lblCurImage->setWordWrap(true);
    lblSetWallpaper = new QLabel(QStringLiteral("Set this image as desktop wallpaper"), tabMain);
    lblSetWallpaper->setVisible(false);
    chkPreview = Check(QStringLiteral("chkPreview"), QStringLiteral("Preview current image"), true, tabMain);
    for (QWidget* w : std::initializer_list<QWidget*>{lblResolution, lblCurImage, lblSetWallpaper, chkPreview})
        right->addWidget(w);
    PageControl->addTab(tabMain, QStringLiteral("Main"));

    /* Statistics */
    tabStatistics = new QWidget;
    auto* statsPage = new QHBoxLayout(tabStatistics);
    auto* split = new QSplitter(Qt::Horizontal, tabStatistics);
    auto* logPanel = new QWidget(split);
    auto* logLay = PanelLayout(logPanel);
    Log = new TRichLog(logPanel);
    Log->SetVerbosity(lvrHints);
    Log->clear();
    LogTrack = new TRichLogTrckbr(logPanel);
    LogTrack->SetLog(Log);
    LogTrack->SetVerbosity(lvrHints);
    auto* btnClearLog = Button(QStringLiteral("btnClearLog"), QStringLiteral("Clear"), logPanel);
    chkSwitchLog = new QCheckBox(QStringLiteral("&Switch to log on error"), logPanel);
    chkSwitchLog->setChecked(true);
    // The log fills its panel above a row with its track bar, a Clear button and the switch-to-log
    // box.
    AddAboveButtons(logLay, Log, {LogTrack, btnClearLog, chkSwitchLog});
    auto* listSplit = new QSplitter(Qt::Vertical, split);
    // These buttons have no parent yet; adding them to the panel's layout in ListPanel makes them
    // children of that panel.
    auto* btnListPages = Button(QStringLiteral("btnListPages"), QStringLiteral("List all webpages"), nullptr);
    auto* btnClearPages = Button(QStringLiteral("btnClearPages"), QStringLiteral("Clear"), nullptr);
    auto* btnResetPages = Button(QStringLiteral("btnResetPages"), QStringLiteral("Reset pages"), nullptr);
    lbxPages = ListPanel(listSplit, QStringLiteral("lbxPages"), {btnListPages, btnClearPages, btnResetPages});
    auto* btnDownNow = Button(QStringLiteral("btnDownNow"), QStringLiteral("&Download images now"), nullptr);
    auto* btnClearImages = Button(QStringLiteral("btnClearImages"), QStringLiteral("Clear"), nullptr);
    auto* btnListImages = Button(QStringLiteral("btnListImages"), QStringLiteral("List all images"), nullptr);
    auto* btnCopyAll = Button(QStringLiteral("btnCopyAll"), QStringLiteral("CopyAll"), nullptr);
    auto* btnFilterCmds = Button(QStringLiteral("btnFilterCmds"), QStringLiteral("Filter Server Commands"), nullptr);
    lbxImages = ListPanel(listSplit, QStringLiteral("lbxImages"),
                          {btnDownNow, btnClearImages, btnListImages, btnCopyAll, btnFilterCmds});
    statsPage->addWidget(split);
    split->setObjectName(QString());
    PageControl->addTab(tabStatistics, QStringLiteral("Statistics"));
    bind(actListImages, btnListImages);
    bind(actImgForceDown, btnDownNow);

    // Beta-tester buttons.
    const bool beta = Brix::BetaTesterMode();
    // Buttons that change the engine's lists directly are shown only in beta-tester mode.
    for (QPushButton* b : {btnResetPages, btnDownNow, btnCopyAll, btnFilterCmds})
        b->setVisible(beta);

    connect(btnClearLog, &QPushButton::clicked, Log, &TRichLog::Clear);
    // The check box and the action mirror each other; the pair does not loop, because setting the
    // state a control already has emits no toggled signal.
    connect(chkSwitchLog, &QCheckBox::toggled, actSwitchLogErr, &QAction::setChecked);
    connect(actSwitchLogErr, &QAction::toggled, chkSwitchLog, &QCheckBox::setChecked);
    // Replaces the page list's rows with every page the engine knows and scrolls to the last one.
    connect(btnListPages, &QPushButton::clicked, this, [this] {
        SetRows(lbxPages, ImgStriper->Pages.AsText());
        lbxPages->ScrollAtTheEnd();
    });
    connect(btnClearPages, &QPushButton::clicked, lbxPages, &TBrixListBox::Clear);
    connect(btnClearImages, &QPushButton::clicked, lbxImages, &TBrixListBox::Clear);
    connect(btnResetPages, &QPushButton::clicked, this, [this] { ImgStriper->Pages.ResetDownloaded(); });
    connect(btnCopyAll, &QPushButton::clicked, this, [this] { Brix::StringToClipboard(ImgStriper->ListAllURL(), 20); });
    // Strips the parameters from every image address in place, so the engine's list itself
    // changes, not only its display.
    connect(btnFilterCmds, &QPushButton::clicked, this, [this] {
        for (int i = 0; i < ImgStriper->Images.Count(); ++i)
            ImgStriper->Images[i].URL = Brix::RemoveUrlParams(ImgStriper->Images[i].URL);
    });
    // Clicking a row of either list copies that row's address to the clipboard.
    for (TBrixListBox* box : {lbxPages, lbxImages})
        connect(box, &QListWidget::itemClicked, this, [](QListWidgetItem* item) {
            if (item)
                Brix::StringToClipboard(ShownCopy(item), 20);
        });
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 2);

    /* Settings */
    tabSettings = new QWidget;
    auto* set = new QVBoxLayout(tabSettings);
    chkStartUp = Check(QStringLiteral("chkStartUp"), QStringLiteral("Start with Windows"), false, tabSettings);
    chkShortcut = Check(QStringLiteral("chkShortcut"), QStringLiteral("Create desktop shortcut"), false, tabSettings);
    chkTray = Check(QStringLiteral("chkTray"), QStringLiteral("Minimize to tray"), true, tabSettings);
    auto* opacityRow = new QFormLayout;
    // Opacity is edited as 30 to 255 and turned into a fraction by ApplyOpacity; the starting
    // value 199 gives about 0.78.
    spnOpacity = Spin(QStringLiteral("spnOpacity"), 30, 255, 3, 199, tabSettings);
    opacityRow->addRow(QStringLiteral("Window opacity"), spnOpacity);
    auto* grpHelp = new QGroupBox(QStringLiteral("Help"), tabSettings);
    auto* help = new QVBoxLayout(grpHelp);
    radHelpOff = new QRadioButton(QStringLiteral("Turn off the embeded help system"), grpHelp);
    radHelpOff->setObjectName(QStringLiteral("radHelpOff"));
    radHelpTips = new QRadioButton(QStringLiteral("Show help as tool-tips"), grpHelp);
    radHelpTips->setObjectName(QStringLiteral("radHelpTips"));
    radHelpStatus = new QRadioButton(QStringLiteral("Show help in status bar also"), grpHelp);
    radHelpStatus->setObjectName(QStringLiteral("radHelpStatus"));
    radHelpStatus->setChecked(true);
    spnHintTime = Spin(QStringLiteral("spnHintTime"), 800, 20000, 100, 4000, grpHelp);
    auto* hintRow = new QFormLayout;
    hintRow->addRow(QStringLiteral("Hide hints after (ms)"), spnHintTime);
    for (QWidget* w : std::initializer_list<QWidget*>{radHelpOff, radHelpTips, radHelpStatus})
        help->addWidget(w);
    help->addLayout(hintRow);
    // The range ends at 600000 ms, which is also the bound OptionsToGui clamps the engine's delay
    // to.
    spnServerDelay = Spin(QStringLiteral("spnServerDelay"), 0, 600000, 1, 5, tabSettings);
    spnServerDelay->setToolTip(QStringLiteral("Pause after each page and picture, so the server is not overloaded"));
    auto* delayRow = new QFormLayout;
    delayRow->addRow(QStringLiteral("Server delay (ms)"), spnServerDelay);
    auto* btnTestInternet = Button(QStringLiteral("btnTestInternet"), QStringLiteral("Test Internet connection"), tabSettings);
    for (QWidget* w : std::initializer_list<QWidget*>{chkStartUp, chkShortcut, chkTray})
        set->addWidget(w);
    set->addLayout(opacityRow);
    set->addWidget(grpHelp);
    set->addLayout(delayRow);
    set->addWidget(btnTestInternet, 0, Qt::AlignLeft);
    set->addStretch(1);
    PageControl->addTab(tabSettings, QStringLiteral("Settings"));
    // Kept so StopInternetTest can enable the button again once a test thread has been joined.
    FTestInternetButton = btnTestInternet;
    connect(btnTestInternet, &QPushButton::clicked, this, [this] { StartInternetTest(); });

    /* About */
    tabAbout = new QWidget;
    auto* about = new QVBoxLayout(tabAbout);
    auto* lblName = new QLabel(QStringLiteral("<b>Sitesweep</b>"), tabAbout);
    auto* lblVersion = new QLabel(QStringLiteral("Version") + Brix::GetVersionInfoV(), tabAbout);
    auto* lblHome = new TInternetLabel(tabAbout);
    lblHome->setText(ProductUrl());
    lblHome->SetLink(ProductUrl());
    auto* btnEmail = Button(QStringLiteral("btnEmail"), QStringLiteral("Email us"), tabAbout);
    for (QWidget* w : std::initializer_list<QWidget*>{lblName, lblVersion, lblHome, btnEmail})
        about->addWidget(w, 0, Qt::AlignLeft);
    about->addStretch(1);
    PageControl->addTab(tabAbout, QStringLiteral("About"));

    /* Overlays */
    grpSaveLinks = new QGroupBox(QStringLiteral("Save links for:"), central);
    grpSaveLinks->setAutoFillBackground(true);
    auto* links = new QVBoxLayout(grpSaveLinks);
    chkLinksDown = Check(QStringLiteral("chkLinksDown"), QStringLiteral("Downloaded images"), true, grpSaveLinks);
    chkLinksFiltered = Check(QStringLiteral("chkLinksFiltered"), QStringLiteral("Filtered images"), false, grpSaveLinks);
    chkLinksFailed = Check(QStringLiteral("chkLinksFailed"), QStringLiteral("Failed images"), false, grpSaveLinks);
    chkLinksToDo = Check(QStringLiteral("chkLinksToDo"), QStringLiteral("Not downloaded yet"), false, grpSaveLinks);
    chkLinksDetails = Check(QStringLiteral("chkLinksDetails"), QStringLiteral("Also add image details"), false, grpSaveLinks);
    auto* btnSaveNow = Button(QStringLiteral("btnSaveNow"), QStringLiteral("Save now"), grpSaveLinks);
    for (QWidget* w : std::initializer_list<QWidget*>{chkLinksDown, chkLinksFiltered, chkLinksFailed, chkLinksToDo,
                                                      chkLinksDetails, btnSaveNow})
        links->addWidget(w);
    grpSaveLinks->adjustSize();
    grpSaveLinks->hide();
    connect(btnSaveNow, &QPushButton::clicked, this, &TfrmDownloader::btnSaveLinksClick);

    grpContact = new QGroupBox(QStringLiteral("Contact us"), central);
    grpContact->setAutoFillBackground(true);
    auto* contact = new QVBoxLayout(grpContact);
    contact->addWidget(new QLabel(QStringLiteral("Questions, ideas, a website that does not download?\nWrite to us: ")
                                      + ContactAddress(),
                                  grpContact));
    auto* contactButtons = new QHBoxLayout;
    auto* btnCopyEmail = Button(QStringLiteral("btnCopyEmail"), QStringLiteral("Copy email address"), grpContact);
    auto* btnCloseContact = Button(QStringLiteral("btnCloseContact"), QStringLiteral("x"), grpContact);
    contactButtons->addWidget(btnCopyEmail);
    contactButtons->addWidget(btnCloseContact);
    contact->addLayout(contactButtons);
    grpContact->adjustSize();
    grpContact->hide();
    connect(btnEmail, &QPushButton::clicked, this, [this] {
        grpContact->show();
        grpContact->raise();
    });
    connect(btnCopyEmail, &QPushButton::clicked, this, [] {
        Brix::StringToClipboard(ContactAddress(), 20);
        Brix::BeepConfirm();
    });
    connect(btnCloseContact, &QPushButton::clicked, grpContact, &QWidget::hide);

    // A raised frame with one large centered label, hidden until SetBusyPanel shows it; Label,
    // when given, receives the label so its text can change later, as OpenProject and SaveProject
    // do with lblLoading.
    auto panel = [central](const QString& Text, QLabel** Label) {
        auto* p = new QFrame(central);
        p->setFrameShape(QFrame::Panel);
        p->setFrameShadow(QFrame::Raised);
        p->setAutoFillBackground(true);
        auto* l = new QVBoxLayout(p);
        auto* t = new QLabel(Text, p);
        t->setAlignment(Qt::AlignCenter);
        QFont f = t->font();
        f.setPointSize(f.pointSize() + 4);
        t->setFont(f);
        l->addWidget(t);
        p->resize(420, 80);
        p->hide();
        if (Label)
            *Label = t;
        return p;
    };
    pnlStopping = panel(QStringLiteral("Stopping downloads..."), nullptr);
    pnlLoading = panel(QStringLiteral("Loading project - This may take a while"), &lblLoading);

    /* Status bar: pages, images, speed, status */
    for (int i = 0; i < 4; ++i) {
        auto* l = new QLabel(this);
        l->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        FStatus[i] = l;
        l->setMinimumWidth(i == 3 ? 200 : 110);
        statusBar()->addWidget(l, i == 3 ? 1 : 0);
        l->installEventFilter(this);
    }
    SetStatus(2, QStringLiteral("-"));
}

void TfrmDownloader::BuildMenus()
{
    // Menu entries whose caption or key differs from their action's.
    auto proxy = [this](QAction* Target, const QString& Caption, const QKeySequence& Key = QKeySequence()) {
        auto* a = new QAction(Caption, this);
        a->setShortcut(Key);
        connect(a, &QAction::triggered, Target, &QAction::trigger);
        connect(Target, &QAction::changed, a, [a, Target] { a->setEnabled(Target->isEnabled()); });
        return a;
    };
    QMenu* project = menuBar()->addMenu(QStringLiteral("&Project"));
    project->addAction(proxy(actNew, actNew->text(), QKeySequence(QStringLiteral("Ctrl+N"))));
    project->addAction(actLoadProj);
    project->addAction(actSaveProj);
    project->addAction(actProjAutoSave);
    project->addSeparator();
    // Opens the wallpaper program's web address in the shell.
    project->addAction(QStringLiteral("&Download Velora Wallpaper"), this, [] { Brix::ExecuteShell(WallpaperUrl()); });
    QMenu* presets = project->addMenu(QStringLiteral("Presets"));
    for (const char* p : {"Download entire website (text and images)", "Download only images from a website",
                          "Download only images from a webpage", "Download only text (web) pages from a website"})
        presets->addAction(QString::fromLatin1(p));
    QMenu* download = menuBar()->addMenu(QStringLiteral("&Download"));
    download->addAction(actStart);
    download->addAction(actResume);
    download->addAction(actStop);
    QMenu* images = menuBar()->addMenu(QStringLiteral("&Images"));
    images->addAction(actCollectImgs);
    images->addAction(actExportAsPlst);
    images->addAction(actImgResetDown);
    images->addAction(actImgResetFailed);
    images->addAction(actImgForceDown);
    images->addAction(proxy(actOpenDestFolder, QStringLiteral("&View downloaded images...")));
    images->addAction(proxy(actExportLinks, QStringLiteral("&Export image links to file...")));
    menuBar()->addMenu(QStringLiteral("&Webpages"))->addAction(actSaveWebpages);
    menuBar()->addMenu(QStringLiteral("&Statistics"))->addAction(actSwitchLogErr);
}

/* ------------------------------------------------------------ controls */

void TfrmDownloader::ConnectControls()
{
    connect(actNew, &QAction::triggered, this, &TfrmDownloader::actNewExecute);
    connect(actLoadProj, &QAction::triggered, this, &TfrmDownloader::actLoadProjExecute);
    connect(actSaveProj, &QAction::triggered, this, [this] { SaveProject(); });
    connect(actStart, &QAction::triggered, this, &TfrmDownloader::actStartExecute);
    connect(actResume, &QAction::triggered, this, &TfrmDownloader::actResumeExecute);
    connect(actStop, &QAction::triggered, this, &TfrmDownloader::actStopExecute);
    connect(actListImages, &QAction::triggered, this, &TfrmDownloader::actListImagesExecute);
    // Only shows the link overlay centered over the window; the files are written when its Save
    // now button runs btnSaveLinksClick.
    connect(actExportLinks, &QAction::triggered, this, [this] {
        Brix::CenterChild(grpSaveLinks, centralWidget());
        grpSaveLinks->show();
        grpSaveLinks->raise();
    });
    connect(actImgForceDown, &QAction::triggered, this, &TfrmDownloader::actImgForceDownExecute);
    // The counts are shown again right after the reset, since no engine event reports it.
    connect(actImgResetDown, &QAction::triggered, this, [this] {
        ImgStriper->Images.ResetDownloaded();
        RefreshCounts();
    });
    // An images-only run, like actImgForceDownExecute: FImagesOnlyRun makes EngineLoopExited end
    // the run with "Done." instead of moving on to the next memo address, and FLoopExited false
    // makes Start, Resume and forced downloads refuse meanwhile.
    connect(actImgResetFailed, &QAction::triggered, this, [this] {
        if (ImgStriper->Busy())
            return;
        FImagesOnlyRun = true;
        FLoopExited = false;
        actStart->setEnabled(false);
        actResume->setEnabled(false);
        actStop->setEnabled(true);
        ImgStriper->RedownloadFailed();
    });
    connect(actOpenDestFolder, &QAction::triggered, this, [this] { Brix::ExecuteExplorer(ImgStriper->OutputFolder()); });
    // Turning collection on clears immediate download, but not while the window copies engine
    // values into controls.
    connect(actCollectImgs, &QAction::toggled, this, [this](bool On) {
        if (!ImgStriper)
            return;
        ImgStriper->SaveImages = On;
        if (On && !FSyncing)
            chkImmediate->setChecked(false);
    });
    // Saving webpages forces subfolders on and locks that box; the warning comes only from the
    // user's own toggle, not during start-up, project loading or in beta-tester mode.
    connect(actSaveWebpages, &QAction::toggled, this, [this](bool On) {
        if (!ImgStriper)
            return;
        ImgStriper->SaveWebpages = On;
        if (On)
            chkSubFolders->setChecked(true);
        chkSubFolders->setEnabled(!On);
        if (On && !FSyncing && !FInitializing && !Brix::BetaTesterMode())
            Brix::MessageWarning(QStringLiteral("\"Collect webpage\" module is experimental. CRLFThe pages will be saved to "
                                                "disk but some links and images on those pages will not work!"));
    });
    connect(actProjAdvOpt, &QAction::toggled, this, &TfrmDownloader::ShowAdvanced);

    // The clipboard's text replaces everything in the address memo.
    connect(btnPaste, &QPushButton::clicked, this, [this] {
        mmoUrls->clear();
        mmoUrls->SetText(QApplication::clipboard()->text());
    });
    // Opens the first memo line that starts with http in the browser; lines starting with www
    // alone are not opened.
    connect(btnView, &QPushButton::clicked, this, [this] {
        // Only web addresses go to the browser.
        for (const QString& line : mmoUrls->Lines())
            if (Brix::IsHttp(line.trimmed())) {
                Brix::ExecuteShell(line.trimmed());
                return;
            }
    });
    // Each edit of the memo becomes the engine's starting address, except while FSyncing marks a
    // copy from the engine into the memo.
    connect(mmoUrls, &QPlainTextEdit::textChanged, this, [this] {
        if (ImgStriper && !FSyncing)
            ImgStriper->StartingUrl = mmoUrls->Text();
    });
    // The excluded words are parsed again after every edit, so the engine's filters always follow
    // the memo.
    connect(mmoExcluded, &QPlainTextEdit::textChanged, this, [this] {
        if (!ImgStriper || FSyncing)
            return;
        ImgStriper->ExcludedWords.SetText(mmoExcluded->Text());
        ImgStriper->ProcessExcludedWords();
    });

    // Connects a check box to an engine field; Apply runs only once DeferredStart has made the
    // engine, and it runs during FSyncing too, where it writes back the value the engine already
    // holds.
    auto option = [this](QCheckBox* Box, auto Apply) {
        connect(Box, &QCheckBox::toggled, this, [this, Apply](bool On) {
            if (ImgStriper)
                Apply(On);
        });
    };
    option(chkAddTime, [this](bool On) { ImgStriper->AddTimeToFile = On; });
    option(chkAddCounter, [this](bool On) { ImgStriper->AddCountFile = On; });
    option(chkSubFolders, [this](bool On) { ImgStriper->SaveInSubFolder = On; });
    option(chkImmediate, [this](bool On) { ImgStriper->ImediateDownload = On; });
    option(chkGetImages, [this](bool On) { ImgStriper->Pages.GetImages = On; });
    option(chkLinkedImages, [this](bool On) { ImgStriper->Pages.GetLinkedImgs = On; });
    option(chkSubDomains, [this](bool On) { ImgStriper->FollowSubDom = On; });
    // External images need subdomains, so the subdomain box is checked and locked while external
    // images are on.
    option(chkExternal, [this](bool On) {
        ImgStriper->DownExternalImg = On;
        if (On && !FSyncing)
            chkSubDomains->setChecked(true);
        chkSubDomains->setEnabled(!On);
    });
    // With Skip existing on, Add time and Add counter are cleared, except during FSyncing, and
    // locked until Skip is turned off again.
    option(chkSkipExisting, [this](bool On) {
        ImgStriper->SkipExistent = On;
        if (On && !FSyncing) {
            chkAddTime->setChecked(false);
            chkAddCounter->setChecked(false);
        }
        chkAddTime->setEnabled(!On);
        chkAddCounter->setEnabled(!On);
    });
    // The radio buttons become the engine's restriction and the folder text goes with it; a switch
    // between two radios runs this twice, once for each toggled signal, and the second run sees
    // the final state.
    auto restriction = [this] {
        if (!ImgStriper)
            return;
        ImgStriper->Restriction = radCurrentPage->isChecked()  ? TRestriction::rePage
                                  : radThisFolder->isChecked() ? TRestriction::reFolder
                                                               : TRestriction::reNone;
        ImgStriper->RestrictTo = edtFolder->text();
    };
    for (QRadioButton* r : {radEntireSite, radCurrentPage, radThisFolder})
        connect(r, &QRadioButton::toggled, this, restriction);
    connect(edtFolder, &QLineEdit::textChanged, this, restriction);
    // Choosing the current page turns on page images and immediate download and turns off external
    // images; during FSyncing it returns, so a loaded project keeps its own options.
    connect(radCurrentPage, &QRadioButton::toggled, this, [this](bool On) {
        if (!On || FSyncing)
            return;
        chkGetImages->setChecked(true);
        chkImmediate->setChecked(true);
        chkExternal->setChecked(false);
    });
    // The float spin edits report through OnChange callbacks rather than signals; the value is
    // narrowed to the engine's float.
    spnMinRes->OnChange = [this](QObject*) {
        if (ImgStriper)
            ImgStriper->MinResolution = float(spnMinRes->Value());
    };
    spnMaxRes->OnChange = [this](QObject*) {
        if (ImgStriper)
            ImgStriper->MaxResolution = float(spnMaxRes->Value());
    };
    // Negative values are clamped to 0 before the cast to the engine's unsigned delay.
    connect(spnServerDelay, &QSpinBox::valueChanged, this, [this](int v) {
        if (ImgStriper)
            ImgStriper->ServerDelay = uint32_t(qMax(0, v));
    });
    // Turning the preview back on asks for the last picture; turning it off cancels any decode,
    // empties the preview box and forgets which picture it showed.
    connect(chkPreview, &QCheckBox::toggled, this, [this](bool On) {
        if (On) {
            ShowLastPreview();
        } else {
            CancelPreview();
            imgPreview->clear();
            FPreviewFile.clear();
            // Without a picture the caption names the last one at once.
            if (!FLastImage.File.isEmpty())
                ShowCaption({FLastImage.File, FLastImage.URL, LastImageSize()});
        }
    });
    // ShowProgress previews only while the Main tab is current, so coming back to a tab asks again
    // for the last picture.
    connect(PageControl, &QTabWidget::currentChanged, this, [this] { ShowLastPreview(); });
    connect(spnOpacity, &QSpinBox::valueChanged, this, &TfrmDownloader::ApplyOpacity);
    connect(chkStartUp, &QCheckBox::clicked, this, [](bool On) { Brix::RunSelfAtStartUp(On); });
    connect(chkShortcut, &QCheckBox::clicked, this, [](bool On) {
        if (On)
            Brix::CreateShortcutToSelf(Brix::AppName(), true);
    });
    // The hint time is applied to every widget that exists now; DeferredStart applies the stored
    // value once at start.
    connect(spnHintTime, &QSpinBox::valueChanged, this, [this](int Ms) {
        for (QWidget* w : findChildren<QWidget*>())
            w->setToolTipDuration(Ms);
    });
    // Any error or warning in the log brings the Statistics tab forward when the option is on, but
    // not during start-up.
    Log->OnError = Log->OnWarn = [this](QObject*) {
        if (actSwitchLogErr->isChecked() && !FInitializing)
            PageControl->setCurrentWidget(tabStatistics);
    };
    // An application-wide filter lets eventFilter see the tool tip events of every widget, so help
    // text can go to the status bar.
    qApp->installEventFilter(this);
}

void TfrmDownloader::OptionsToGui()
{
    TSiteStripper& e = *ImgStriper;
    // While FSyncing is set, the handlers above skip their cross-effects, such as clearing Add
    // time when Skip existing is set, so the controls take the engine's values exactly.
    FSyncing = true;
    chkSkipExisting->setChecked(e.SkipExistent);
    chkAddTime->setChecked(e.AddTimeToFile);
    chkAddCounter->setChecked(e.AddCountFile);
    chkSubFolders->setChecked(e.SaveInSubFolder);
    chkImmediate->setChecked(e.ImediateDownload);
    chkGetImages->setChecked(e.Pages.GetImages);
    chkLinkedImages->setChecked(e.Pages.GetLinkedImgs);
    chkSubDomains->setChecked(e.FollowSubDom);
    chkExternal->setChecked(e.DownExternalImg);
    radEntireSite->setChecked(e.Restriction == TRestriction::reNone);
    radCurrentPage->setChecked(e.Restriction == TRestriction::rePage);
    radThisFolder->setChecked(e.Restriction == TRestriction::reFolder);
    edtFolder->setText(e.RestrictTo);
    spnMinRes->SetValue(e.MinResolution);
    spnMaxRes->SetValue(e.MaxResolution);
    // The delay is clamped before the int cast, so a large unsigned value cannot wrap negative:
    // 4000000000 becomes 600000.
    spnServerDelay->setValue(int(qMin<uint32_t>(e.ServerDelay, 600000)));
    mmoExcluded->SetText(e.ExcludedWords.Text());
    actCollectImgs->setChecked(e.SaveImages);
    actSaveWebpages->setChecked(e.SaveWebpages);
    lblOutput->setText(e.OutputFolder());
    // The enabled states are set by hand because the handlers that lock these boxes do not fire
    // for a value that did not change.
    chkSubDomains->setEnabled(!e.DownExternalImg);
    chkAddTime->setEnabled(!e.SkipExistent);
    chkAddCounter->setEnabled(!e.SkipExistent);
    chkSubFolders->setEnabled(!e.SaveWebpages);
    FSyncing = false;
    // What the controls hold is what the engine runs with.
    e.SkipExistent = chkSkipExisting->isChecked();
    e.AddTimeToFile = chkAddTime->isChecked();
    e.AddCountFile = chkAddCounter->isChecked();
}

/* ------------------------------------------------------------ start-up */

void TfrmDownloader::DeferredStart()
{
    // Read before anything else, so the first-run branch below and CrawlRun's title notice know
    // whether this is the first start.
    FFirstRun = Brix::AppRunningFirstTime();
    // 1. The engine and its events.
    ImgStriper = std::make_unique<TSiteStripper>();
    ImgStriper->SetLog(FLogBridge.get());
    ImgStriper->OnDownloadImg = [this](TImgTag& Img, const QString& Speed) { ImageDownloaded(Img, Speed); };
    ImgStriper->OnLoopExited = [this] { EngineLoopExited(); };
    // Each row captures the generation, the address and the details at the moment the image is
    // added, so the worker never touches Img. When a model reset moves the generation from 7 to 8
    // meanwhile, a row carrying 7 is dropped on arrival.
    ImgStriper->Images.OnImageAdded = [this](TImgTag& Img, int) {
        ShowProgressSoon();
        // The row is made off the window thread (one worker: in order); a
        // row made for a list emptied meanwhile is dropped.
        QPointer<TfrmDownloader> self(this);
        FRowMaker->start([self, generation = FRowGeneration, url = Img.URL, details = Img.Details()] {
            const TShownText row = TShownText::Address(url, details);
            // AddBounded runs on the main thread, and the QPointer lets a row that arrives after
            // the window is gone be dropped.
            QueueOnMainThread([self, generation, row] {
                if (self && self->FRowGeneration == generation)
                    self->AddBounded(self->lbxImages, row);
            });
        });
    };
    ImgStriper->Pages.OnPageAdded = [this](const RPage& Page, int, const QString&) {
        AddBounded(lbxPages, TShownText::Address(Page.URL));
        ShowProgressSoon();
    };
    // The engine's index counts from zero: index 0 of 12 pages shows as "Webpage 1 of 12".
    ImgStriper->Pages.OnDownloadPage = [this](const RPage& Page, int Index, const QString& Speed) {
        SetStatus(3, QStringLiteral("Webpage ") + QString::number(Index + 1) + QStringLiteral(" of ")
                         + QString::number(ImgStriper->Pages.Count()) + QStringLiteral("      ") + ShownUrl(Page.URL));
        SetStatus(2, Speed);
    };
    // 2. Sites that cannot be crawled.
    ImgStriper->LoadUnsupported(Brix::AppSysDir() + QStringLiteral("UnsupportedWebsites.txt"));
    // 3. Settings.
    FSyncing = true;
    try {
        TIniFileVCL ini(objectName(), Brix::IniFilePath());
        ini.LoadForm(this, asFull);
    } catch (const Exception& e) {
        Brix::DebugOutput(QStringLiteral("Cannot load INI file: ") + e.Message());
    }
    FSyncing = false;
    // From here on DisplayLost may save; earlier, SaveSettings there would have written the
    // controls' defaults over the stored settings.
    FSettingsRead = true;
    // What an earlier run's downloads left when they were cut, in the
    // folders they made that no saved project names yet.
    ImgStriper->RemoveJournalPartFilesLater();
    // The stored log width is given to the first pane and the rest, at least 100, to the lists: a
    // width of 900 with 600 stored gives 600 and 300, with 850 stored it gives 850 and 100. A
    // stored 0 leaves the splitter's own sizes.
    if (auto* split = tabStatistics->findChild<QSplitter*>()) {
        const int logWidth = Brix::IniFile::ReadInteger(QStringLiteral("pnlLog"), 0);
        if (logWidth > 0)
            split->setSizes({logWidth, qMax(100, split->width() - logWidth)});
        if (auto* lists = split->findChild<QSplitter*>()) {
            const int pagesHeight = Brix::IniFile::ReadInteger(QStringLiteral("pnlPages"), 0);
            if (pagesHeight > 0)
                lists->setSizes({pagesHeight, qMax(100, lists->height() - pagesHeight)});
        }
    }
    LastProject = Brix::IniFile::ReadString(QStringLiteral("LastProject"));
    FeedbackShown = Brix::IniFile::ReadBool(QStringLiteral("FeedbackShown"), false);
    // Applies the advanced-options state as it stands after the settings were loaded.
    ShowAdvanced(actProjAdvOpt->isChecked());
    ApplyOpacity();
    // 4. The log of the last session.
    Log->LoadFromFile(Brix::AppDataFolder() + QStringLiteral("Download log.rtf"));
    for (QWidget* w : findChildren<QWidget*>())
        w->setToolTipDuration(spnHintTime->value());
    // The tray icon exists only where the system has a tray; activating it restores the window and
    // hides the icon again, and changeEvent shows it when the window is minimized.
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        FTray = new QSystemTrayIcon(windowIcon(), this);
        FTray->setToolTip(Brix::AppName());
        connect(FTray, &QSystemTrayIcon::activated, this, [this] {
            showNormal();
            activateWindow();
            FTray->hide();
        });
    }
    CaptionRefresh();
    // 6, 7. The first project.
    show();
    // On the first run a default project is made without asking; the notice about unrendered pages
    // is skipped when running from the development environment.
    if (FFirstRun) {
        PageControl->setCurrentWidget(tabMain);
        NewProject(DefaultProject());
        mmoUrls->SetText(ImgStriper->StartingUrl);
        if (!Brix::AppRunningFromIDE())
            Brix::MessageInfo(QStringLiteral(
                "Please note that this program does not render the webpages.\r\nThis makes the program WAY much faster than "
                "other similar programs but some websites (about 10%) cannot be automatically downloaded.\r\nThis happens "
                "because thoae websites require user interaction (to click a buttons, to login, to answer a security "
                "question, to scroll down, etc)."));
    } else if (QFileInfo(RecoveryProject()).isFile() && OfferRecoveredProject()) {
    } else if (!LastProject.isEmpty() && QFileInfo(LastProject).isFile()) {
        // A last project that fails to open falls back to the default project without a prompt.
        if (!OpenProject(LastProject))
            NewProject(DefaultProject());
    } else {
        // With no recovered project opened and no last project on disk, the user picks where the
        // new project goes.
        actNewExecute();
    }
    // Ends start-up: log errors may switch tabs now, the webpage warning may show and a click on a
    // status panel saves the settings.
    FInitializing = false;
}

/* ------------------------------------------------------------- projects */

void TfrmDownloader::actNewExecute()
{
    // The default folder is made first, so the dialog can open in it; cancelling the dialog uses
    // the default path.
    TryForceDirectories(QFileInfo(DefaultProject()).absolutePath());
    QString path = Brix::PromptToSaveFile(DefaultProject(), QStringLiteral("Sitesweep|*.SWP"), QStringLiteral("SWP"),
                                          QStringLiteral("Choose folder for your new project..."));
    if (path.isEmpty())
        path = DefaultProject();
    NewProject(path);
}

void TfrmDownloader::actLoadProjExecute()
{
    const QString path = Brix::PromptToLoadFile(LastProject, QStringLiteral("Sitesweep|*.SWP"), QStringLiteral("SWP"),
                                                QStringLiteral("Load a project..."));
    if (!path.isEmpty())
        OpenProject(path);
}

void TfrmDownloader::NewProject(const QString& Path)
{
    // Nothing changes while the engine is busy.
    if (ImgStriper->Busy())
        return;
    // The old project is saved first only when autosave is on and it found at least one page.
    if (actProjAutoSave->isChecked() && ImgStriper->Pages.Count() > 0)
        SaveProject();
    ImgStriper->Clear();
    // A new project: none of the last one's folders, its own journal key.
    ImgStriper->MadeFolders.Clear();
    ImgStriper->SecretsId.clear();
    ImgStriper->FileName = Path;
    Log->Clear();
    lbxPages->Clear();
    lbxImages->Clear();
    // The memo is emptied under FSyncing, so the empty text is not written into the engine's
    // starting address.
    FSyncing = true;
    mmoUrls->clear();
    FSyncing = false;
    CaptionRefresh();
    actStart->setEnabled(true);
    actResume->setEnabled(false);
    actStop->setEnabled(false);
    // OptionsToGui shows the engine's options after Clear, so the controls and the engine agree
    // for the new project.
    OptionsToGui();
    RefreshCounts();
}

bool TfrmDownloader::OpenProject(const QString& Path)
{
    // A busy engine or a missing file refuses the load; FileExistsMsg is the one that tells the
    // user about the file.
    if (ImgStriper->Busy())
        return false;
    if (!FileExistsMsg(Path))
        return false;
    lblLoading->setText(QStringLiteral("Loading project. This may take a while..."));
    SetBusyPanel(pnlLoading, true);
    // The current project stays as it is unless the whole file was read.
    bool ok = false;
    QString why;
    // A load that throws or returns false leaves ok false; the exception's text is kept for the
    // log.
    try {
        ok = ImgStriper->LoadFromFile(Path);
    } catch (const Exception& e) {
        why = e.Message();
    }
    SetBusyPanel(pnlLoading, false);
    // On failure the log keeps its old lines and gains the reason, and the user gets an error box.
    if (!ok) {
        if (!why.isEmpty())
            Log->AddError(why);
        Brix::MessageError(QStringLiteral("Cannot load project \r\n") + Path);
        return false;
    }
    Log->Clear();
    Log->AddInfo(QStringLiteral("PROJECT LOADED - ") + Path);
    // The engine's file name becomes the path opened, which may differ from the one stored in the
    // project, as when a recovered copy is opened.
    ImgStriper->FileName = Path;
    // What a cut run of this project left in the folders it writes into.
    ImgStriper->RemoveLeftPartFiles(true);
    RefreshCounts();
    SetStatus(3, QStringLiteral("Project loaded: ") + Path);
    SetStatus(2, QString());
    OptionsToGui();
    // The memo takes the project's starting address under FSyncing, so that text is not written
    // back into the engine.
    FSyncing = true;
    mmoUrls->SetText(ImgStriper->StartingUrl);
    FSyncing = false;
    lbxImages->Clear();
    lbxPages->Clear();
    // Lists are filled only for projects below MaxListed entries; larger ones stay empty until a
    // List button is pressed.
    if (ImgStriper->Images.Count() < MaxListed)
        SetRows(lbxImages, ImgStriper->Images.AsCSV());
    if (ImgStriper->Pages.Count() < MaxListed)
        SetRows(lbxPages, ImgStriper->Pages.AsText());
    // Resume needs pages to continue from, and it becomes the default button with focus, so Enter
    // resumes a loaded project.
    actResume->setEnabled(ImgStriper->Pages.Count() > 0);
    actStart->setEnabled(true);
    btnResume->setDefault(true);
    btnResume->setFocus();
    actExportAsPlst->setEnabled(ImgStriper->Images.Count() > 0);
    CaptionRefresh();
    return true;
}

bool TfrmDownloader::SaveProject()
{
    lblLoading->setText(QStringLiteral("Saving project. This may take a while..."));
    SetBusyPanel(pnlLoading, true);
    bool ok = false;
    try {
        // ok stays false unless the file name is set, the output folder exists or could be made,
        // and the engine's Save succeeded.
        Assert(!ImgStriper->FileName.isEmpty(), QStringLiteral("No project file name specified!"));
        const QString folder = ImgStriper->OutputFolder();
        if (!folder.isEmpty() && ForceDirectoriesMsg(folder)) {
            // An existing project file is backed up with a stamp first; a failed backup only
            // warns, and the save goes on.
            if (QFileInfo(ImgStriper->FileName).isFile() && !BackupFileStamped(ImgStriper->FileName, false, true))
                Log->AddWarn(QStringLiteral("Cannot make a backup of ") + ImgStriper->FileName);
            ok = ImgStriper->Save();
        }
    } catch (const Exception& e) {
        Brix::MessageError(QStringLiteral("Cannot save project ") + ImgStriper->FileName + QStringLiteral("\r\n") + e.Message());
    }
    SetBusyPanel(pnlLoading, false);
    return ok;
}

/* -------------------------------------------------------------- crawls */

void TfrmDownloader::actStartExecute()
{
    // Refused between the start and the end of a run, while the engine is busy and while a site
    // check is running.
    if (!FLoopExited || ImgStriper->Busy() || FSiteCheck.joinable())
        return;
    // The site being crawled is asked, not a fixed public address.
    QString site;
    for (const QString& raw : mmoUrls->Lines()) {
        const QString line = raw.trimmed();
        if (Brix::IsHttp(line) || Brix::IsWww(line)) {
            site = Brix::IsHttp(line) ? line : QStringLiteral("http://") + line;
            break;
        }
    }
    // With no such line the check is skipped, and CrawlRun then asks for an address.
    if (site.isEmpty()) {
        StartAfterCheck();
        return;
    }
    // Off the window thread, within its deadline; Stop and the end of the program end it.
    FLoopExited = false;
    actStart->setEnabled(false);
    actResume->setEnabled(false);
    mmoUrls->setEnabled(false);
    actStop->setEnabled(true);
    SetStatus(3, QStringLiteral("Checking the site..."));
    // The flag is shared by the window and the thread, so it lives as long as either side still
    // holds it.
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    FSiteCheckCancel = cancel;
    QPointer<TfrmDownloader> self(this);
    FSiteCheck = std::thread([site, cancel, self] {
        const QString error = Brix::CheckSite(site, [cancel] { return cancel->load(); });
        // The result reaches the window on the main thread and is dropped when the window is gone
        // or the check was cancelled.
        QueueOnMainThread([self, cancel, error] {
            if (self && !cancel->load())
                self->SiteChecked(error);
        });
    });
}

void TfrmDownloader::StopSiteCheck()
{
    // Does nothing when no check was started or it was already joined.
    if (!FSiteCheck.joinable())
        return;
    // The flag makes CheckSite's poll return, and the join waits for that, so no thread outlives
    // the check; when SiteChecked calls this the thread has already posted its result and is
    // ending.
    FSiteCheckCancel->store(true);
    FSiteCheck.join();
    // Restores the between-runs state that actStartExecute took away.
    FLoopExited = true;
    SetStatus(3, QStringLiteral("-"));
    mmoUrls->setEnabled(true);
    actResume->setEnabled(true);
    actStart->setEnabled(true);
    actStop->setEnabled(false);
}

void TfrmDownloader::StartInternetTest()
{
    // One test at a time; the button stays disabled until the test thread is joined.
    if (FInternetTest.joinable())
        return;
    FTestInternetButton->setEnabled(false);
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    FInternetTestCancel = cancel;
    QPointer<TfrmDownloader> self(this);
    FInternetTest = std::thread([cancel, self] {
        const int result = Brix::TestInternetAccess([cancel] { return cancel->load(); });
        // A result that comes after the test was cancelled, or after the window is gone, is
        // dropped; otherwise the finished thread is joined first and the result shown after.
        QueueOnMainThread([self, cancel, result] {
            if (!self || cancel->load())
                return;
            self->StopInternetTest();
            Brix::ShowInternetAccess(result, false);
        });
    });
}

void TfrmDownloader::StopInternetTest()
{
    if (!FInternetTest.joinable())
        return;
    // Set before the join, so TestInternetAccess can return early.
    FInternetTestCancel->store(true);
    FInternetTest.join();
    if (FTestInternetButton)
        FTestInternetButton->setEnabled(true);
}

void TfrmDownloader::SiteChecked(const QString& Error)
{
    // The check thread is joined and the controls restored before either outcome.
    StopSiteCheck();
    // A failed check shows its reason and starts nothing.
    if (!Error.isEmpty()) {
        Brix::MessageError(Error);
        return;
    }
    StartAfterCheck();
}

void TfrmDownloader::StartAfterCheck()
{
    // The preview keeps the size it is decoded to instead of being stretched to the label.
    imgPreview->setScaledContents(false);
    const QString folder = edtFolder->text();
    if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/'))) {
        Brix::MessageWarning(folder + QStringLiteral(" must end with /"));
        return;
    }
    // A project that already found pages or images is started over only after the user agrees.
    if (ImgStriper->Pages.Count() == 0 && ImgStriper->Images.Count() == 0)
        CrawlRun(false);
    else if (Brix::MesajYesNo(QStringLiteral("Are you sure you want to start over? CRLF All discovered pages/images will be deleted."),
                              QStringLiteral("Start over?")))
        CrawlRun(false);
}

void TfrmDownloader::actResumeExecute()
{
    if (!FLoopExited || ImgStriper->Busy())
        return;
    CrawlRun(true);
}

void TfrmDownloader::CrawlRun(bool ResumeMode)
{
    Log->Clear();
    // The preview and the last picture of the previous run are forgotten before the new run
    // reports.
    CancelPreview();
    imgPreview->clear();
    FPreviewFile.clear();
    FLastImage = {};
    RefreshCounts();
    SetStatus(3, QStringLiteral("Starting..."));
    // The memo, cleaned from the last line up.
    QStringList lines = mmoUrls->Lines();
    for (int i = int(lines.size()) - 1; i >= 0; --i) {
        const QString line = lines[i].trimmed();
        if (line.startsWith(QLatin1String("http://"), Qt::CaseInsensitive)
            || line.startsWith(QLatin1String("https://"), Qt::CaseInsensitive)) {
            lines[i] = line;
        } else if (Brix::IsWww(line)) {
            lines[i] = QStringLiteral("http://") + line;
        } else {
            if (!line.isEmpty())
                Log->AddWarn(QStringLiteral("URL deleted because does not start with http or www: ") + ShownUrl(line));
            lines.removeAt(i);
        }
    }
    lines.removeAll(QString());
    mmoUrls->SetLines(lines);
    // With no usable address left the run does not start and the memo gets the focus.
    if (lines.isEmpty()) {
        Brix::MessageInfo(QStringLiteral("Please enter the site you want to download."));
        mmoUrls->setFocus();
        return;
    }
    if (FFirstRun)
        SetShownTitle(this, QStringLiteral("Please note that it may take hours to download a large website!"));
    actStart->setEnabled(false);
    actResume->setEnabled(false);
    mmoUrls->setEnabled(false);
    actStop->setEnabled(true);
    // FLoopExited goes false together with the busy cursor; EngineLoopExited sets it back and
    // restores the cursor.
    FLoopExited = false;
    QApplication::setOverrideCursor(Qt::BusyCursor);
    FResumeMode = ResumeMode;
    FImagesOnlyRun = false;
    // Resume continues from the engine's own state, so no memo lines are kept; a new run walks the
    // cleaned lines from the first.
    if (ResumeMode) {
        FPendingLines.clear();
        ImgStriper->Resume();
    } else {
        FPendingLines = lines;
        FLineIndex = 0;
        StartNextLine();
    }
}

void TfrmDownloader::StartNextLine()
{
    // The memo line being crawled is selected, so the user sees which address runs.
    mmoUrls->SelectLine(FLineIndex);
    ImgStriper->Start(FPendingLines[FLineIndex]);
}

void TfrmDownloader::EngineLoopExited()
{
    // The next address of the memo, unless stopped.
    if (!FResumeMode && !FImagesOnlyRun && !ImgStriper->AbortAll && FLineIndex + 1 < FPendingLines.size()) {
        if (FPendingLines.size() > 1)
            Brix::BeepMelody();
        ++FLineIndex;
        // The next address starts through a queued call, after the engine's exit event has
        // returned, and only if the engine is still idle then.
        QMetaObject::invokeMethod(this, [this] {
            if (ImgStriper && !ImgStriper->Busy())
                StartNextLine();
        }, Qt::QueuedConnection);
        return;
    }
    // The melody marks the end of a run of several addresses too.
    if (!FResumeMode && !FImagesOnlyRun && FPendingLines.size() > 1)
        Brix::BeepMelody();
    ShowProgress();
    CaptionRefresh();
    if (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
    FLoopExited = true;
    SetBusyPanel(pnlStopping, false);
    SetStatus(2, QStringLiteral("-"));
    mmoUrls->setEnabled(true);
    actResume->setEnabled(true);
    actStart->setEnabled(true);
    actStop->setEnabled(false);
    // The pictures the run kept can go to the wallpaper changer.
    actExportAsPlst->setEnabled(ImgStriper->Images.Count() > 0);
    RefreshCounts();
    // The flag is captured before it is reset, because the queued call below runs after the reset.
    const bool imagesOnly = FImagesOnlyRun;
    FImagesOnlyRun = false;
    FPendingLines.clear();
    // The end of the run, after the engine's event.
    QMetaObject::invokeMethod(this, [this, imagesOnly] {
        if (imagesOnly)
            SetStatus(3, QStringLiteral("Done."));
        else
            CrawlEnded();
    }, Qt::QueuedConnection);
}

void TfrmDownloader::CrawlEnded()
{
    if (!ImgStriper)
        return;
    // An aborted run only says it is partial: no sound, no folder, no box.
    if (ImgStriper->AbortAll) {
        SetStatus(3, QStringLiteral("Partial download done"));
        return;
    }
    mmoUrls->RemoveSelection();
    Brix::BeepConfirm();
    // The window comes back from the tray or the minimized state for the final box; more than five
    // images also open the output folder, except in beta-tester mode.
    showNormal();
    if (ImgStriper->Images.Count() > 5 && !Brix::BetaTesterMode())
        Brix::ExecuteExplorer(ImgStriper->OutputFolder());
    CaptionRefresh(QStringLiteral("All done!"));
    SetStatus(3, QStringLiteral("All done!"));
    Brix::MessageInfo(QStringLiteral("All done!"));
}

void TfrmDownloader::actStopExecute()
{
    // While the site is being checked, Stop ends only the check, since no crawl has started.
    if (FSiteCheck.joinable()) {
        StopSiteCheck();
        return;
    }
    ImgStriper->Abort();
    actStop->setEnabled(false);
    // The stopping panel stays until EngineLoopExited hides it.
    if (!FLoopExited)
        SetBusyPanel(pnlStopping, true);
    actExportAsPlst->setEnabled(ImgStriper->Images.Count() > 0);
    // The contact overlay is offered once, on the first Stop outside the first run; SaveSettings
    // stores FeedbackShown so it is not offered again.
    if (!FFirstRun && !FeedbackShown) {
        FeedbackShown = true;
        Brix::CenterChild(grpContact, centralWidget());
        grpContact->show();
        grpContact->raise();
    }
}

void TfrmDownloader::actImgForceDownExecute()
{
    // Downloads the images already found, without crawling; FImagesOnlyRun makes the run end with
    // "Done." and not move on to memo addresses.
    if (!FLoopExited || ImgStriper->Busy())
        return;
    FImagesOnlyRun = true;
    FLoopExited = false;
    actStart->setEnabled(false);
    actResume->setEnabled(false);
    actStop->setEnabled(true);
    ImgStriper->DownloadImages(false);
}

void TfrmDownloader::actListImagesExecute()
{
    // Above 30000 images the user is warned that filling the list takes time.
    if (ImgStriper->Images.Count() > 30000)
        Brix::MessageInfo(QStringLiteral("This may take a while..."));
    SetRows(lbxImages, ImgStriper->Images.AsCSV());
    if (!FInitializing)
        PageControl->setCurrentWidget(tabStatistics);
    lbxImages->ScrollAtTheEnd();
}

/* ------------------------------------------------------------- progress */

void TfrmDownloader::RefreshCounts()
{
    // Does nothing until DeferredStart has made the engine.
    if (!ImgStriper)
        return;
    const TSiteStripper& e = *ImgStriper;
    SetStatus(0, QStringLiteral("Pages: ") + QString::number(e.Pages.Count()));
    SetStatus(1, QStringLiteral("Images: ") + QString::number(e.Images.Count()) + QStringLiteral(" (")
                     + QString::number(e.TotalDown) + QStringLiteral(" downloaded)"));
    lblTotal->setText(QStringLiteral("Total discovered: ") + QString::number(e.Images.Count()));
    lblDownloaded->setText(QStringLiteral("Downloaded: ") + QString::number(e.TotalDown));
    lblFiltered->setText(QStringLiteral("Filtered: ") + QString::number(e.FilteredImages));
    lblFailed->setText(QStringLiteral("Failed: ") + QString::number(e.FailedDown));
    lblOutput->setText(e.OutputFolder());
}

void TfrmDownloader::ImageDownloaded(TImgTag& Img, const QString& Speed)
{
    // The last picture is shown on the next progress tick.
    FLastImage = {Img.URL, Img.LocalFile, Img.Width, Img.Height, Speed, true};
    ShowProgressSoon();
}

void TfrmDownloader::ShowProgressSoon()
{
    // The first call arms a 150 ms timer and later calls do nothing until it fires, so 40 images
    // added within 150 ms give one refresh.
    if (FProgressPending)
        return;
    FProgressPending = true;
    QTimer::singleShot(kProgressMs, this, &TfrmDownloader::ShowProgress);
}

void TfrmDownloader::ShowProgress()
{
    FProgressPending = false;
    RefreshCounts();
    // The counts always change; the picture parts only when a new picture arrived since the last
    // tick.
    if (!FLastImage.Fresh)
        return;
    FLastImage.Fresh = false;
    const QString size = LastImageSize();
    SetStatus(3, TShownText::Address(FLastImage.URL, QStringLiteral("     ") + size));
    SetStatus(2, FLastImage.Speed);
    // A preview is decoded only while the Main tab is showing and the option is on; otherwise only
    // the caption changes.
    if (chkPreview->isChecked() && PageControl->currentWidget() == tabMain)
        ShowPreview(FLastImage.File, FLastImage.URL, size);
    else
        ShowCaption({FLastImage.File, FLastImage.URL, size});
}

QString TfrmDownloader::LastImageSize() const
{
    // Width and height joined with an x, as in 1920x1080.
    return QString::number(FLastImage.Width) + QLatin1Char('x') + QString::number(FLastImage.Height);
}

void TfrmDownloader::ShowCaption(const TPreviewRequest& Request)
{
    lblResolution->setText(Request.Size);
    SetShownText(lblCurImage, TShownText::Address(Request.URL));
    // The local path is the caption's tool tip, and the address is its text.
    lblCurImage->setToolTip(Request.File);
}

void TfrmDownloader::ShowPreview(const QString& File, const QString& URL, const QString& Size)
{
    const QFileInfo fi(File);
    // The caption goes with the picture: one that cannot be shown takes the
    // previous one down.
    const auto unshown = [&] {
        CancelPreview();
        imgPreview->clear();
        FPreviewFile.clear();
        ShowCaption({File, URL, Size});
    };
    // A missing file is logged; a file too large for a preview is only captioned.
    if (!fi.isFile()) {
        Log->AddError(QStringLiteral("Local file does not exist. File name: ") + File + QStringLiteral(".  URL: ") + ShownUrl(URL));
        unshown();
        return;
    }
    if (fi.size() >= kMaxPreviewBytes) {
        unshown();
        return;
    }
    // One decode at a time: a newer picture waits for it and replaces any
    // picture waiting before it; the one in flight is dropped when it ends.
    if (!FPreviewBusy.File.isEmpty()) {
        FPreviewCancel->store(true);
        FPreviewNext = {File, URL, Size};
        return;
    }
    // No decode is running, so this one starts at once.
    StartPreviewDecode({File, URL, Size});
}

void TfrmDownloader::StartPreviewDecode(const TPreviewRequest& Request)
{
    // FPreviewBusy makes later requests wait, and the new token replaces the old one, so only this
    // decode's result counts.
    FPreviewBusy = Request;
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    FPreviewCancel = cancel;
    const QString file = Request.File;
    // The box is the label's size at the time of the request; a later resize does not change this
    // decode.
    const QSize box = imgPreview->size();
    QPointer<TfrmDownloader> self(this);
    LongWorkPool().start([Request, file, box, cancel, self] {
        QImage image;
        const QString error = DecodePreview(file, box, *cancel, image);
        QueueOnMainThread([self, cancel, Request, image, error] {
            const auto arrive = [self, cancel, Request, image, error] {
                // A cancelled decode still arrives here with its current token, so the busy slot
                // is freed, but its picture and its error are dropped.
                if (self && self->FPreviewCancel == cancel)
                    self->PreviewDecoded(Request, cancel->load() ? QImage() : image, cancel->load() ? QString() : error);
            };
            // Inside a box's own loop the preview waits until its caller returned.
            AfterDialogBoxes(qApp, arrive);
        });
    });
}

void TfrmDownloader::PreviewDecoded(const TPreviewRequest& Request, const QImage& Image, const QString& Error)
{
    // The slot is freed first, so a request waiting in FPreviewNext can start now.
    FPreviewBusy = {};
    FPreviewCancel.reset();
    // A waiting request goes first and this result is dropped: it was cancelled when that request
    // came. With A decoding, B waiting and then C, C replaces B, and A's return starts C.
    if (!FPreviewNext.File.isEmpty()) {
        const TPreviewRequest next = FPreviewNext;
        FPreviewNext = {};
        StartPreviewDecode(next);
        return;
    }
    // A decode error is logged and takes the old picture down, so no caption names a picture that
    // is not shown.
    if (!Error.isEmpty()) {
        Log->AddError(QStringLiteral("Cannot show ") + Request.File + QStringLiteral(": ") + Error);
        imgPreview->clear();
        FPreviewFile.clear();
        ShowCaption(Request);
        return;
    }
    // A null image with no error comes from a cancellation or an unreadable file, and the display
    // stays as it was.
    if (Image.isNull())
        return;
    // The caption and the picture change together.
    imgPreview->setPixmap(QPixmap::fromImage(Image));
    FPreviewFile = Request.File;
    ShowCaption(Request);
    lblSetWallpaper->setVisible(true);
}

void TfrmDownloader::CancelPreview()
{
    // The running decode is only flagged; FPreviewBusy stays set until it returns through
    // PreviewDecoded, which then starts nothing, since the waiting request is dropped here.
    if (FPreviewCancel)
        FPreviewCancel->store(true);
    FPreviewNext = {};
}

void TfrmDownloader::ShowLastPreview()
{
    // Asks only for a picture not already shown, not waiting and not decoding, unless its decode
    // was cancelled; FPreviewCancel is set whenever FPreviewBusy names a file, and the load is
    // reached only then.
    if (chkPreview->isChecked() && PageControl->currentWidget() == tabMain && !FLastImage.File.isEmpty()
        && FLastImage.File != FPreviewFile && FLastImage.File != FPreviewNext.File
        && (FLastImage.File != FPreviewBusy.File || FPreviewCancel->load()))
        ShowPreview(FLastImage.File, FLastImage.URL, LastImageSize());
}

/* --------------------------------------------------------------- links */

void TfrmDownloader::ExportLinks(const QString& Base, const QString& Urls, const QString& Detailed)
{
    // The plain address list always goes to .txt; the detailed list goes to .csv with a byte order
    // mark only when details are asked for. Either failure is logged and the other file is still
    // written.
    if (!WriteWhole(Base + QStringLiteral(".txt"), Urls, false))
        Log->AddError(QStringLiteral("Cannot write ") + Base + QStringLiteral(".txt"));
    if (chkLinksDetails->isChecked() && !WriteWhole(Base + QStringLiteral(".csv"), Detailed, true))
        Log->AddError(QStringLiteral("Cannot write ") + Base + QStringLiteral(".csv"));
}

void TfrmDownloader::btnSaveLinksClick()
{
    const TImgList& img = ImgStriper->Images;
    const QString folder = ImgStriper->OutputFolder();
    // Nothing is written unless the output folder exists or could be made; ForceDirectoriesMsg
    // tells the user when it could not.
    if (folder.isEmpty() || !ForceDirectoriesMsg(folder))
        return;
    // Each checked kind writes its own pair, such as "LINKS - Downloaded images.txt" in the output
    // folder.
    if (chkLinksDown->isChecked())
        ExportLinks(folder + QStringLiteral("LINKS - Downloaded images"), img.GetDownloadedImages(false), img.GetDownloadedImages(true));
    if (chkLinksToDo->isChecked())
        ExportLinks(folder + QStringLiteral("LINKS - Images to download"), img.GetUndownloaded(false), img.GetUndownloaded(true));
    if (chkLinksFailed->isChecked())
        ExportLinks(folder + QStringLiteral("LINKS - Failed do download"), img.GetFailedImages(false), img.GetFailedImages(true));
    if (chkLinksFiltered->isChecked())
        ExportLinks(folder + QStringLiteral("LINKS - Filtered images"), img.GetFilteredImages(false), img.GetFilteredImages(true));
    grpSaveLinks->hide();
    Brix::BeepConfirm();
    SetStatus(3, QStringLiteral("Links saved to ") + folder);
}

/* ------------------------------------------------------------- helpers */

void TfrmDownloader::AddBounded(TBrixListBox* Box, const TShownText& Row)
{
    // A box on a hidden page has no size yet: it keeps the last lines.
    if (Box->isVisible())
        Box->DeleteFirst(Box->Count() - Box->VisibleItems());
    // A visible box is cut to its visible rows before the add, so it keeps about a screenful; a
    // hidden one keeps 200: the 201st row deletes the first.
    Box->addItem(ShownItem(Row));
    if (!Box->isVisible() && Box->Count() > kHiddenBoxLines)
        Box->DeleteFirst(Box->Count() - kHiddenBoxLines);
}

void TfrmDownloader::SetRows(TBrixListBox* Box, const QList<TShownText>& Rows)
{
    // The old rows go first, so the box shows exactly Rows.
    Box->Clear();
    for (const TShownText& row : Rows)
        Box->addItem(ShownItem(row));
}

QString TfrmDownloader::StatusText(int Panel) const
{
    // Any number outside 0 to 3 gives empty text.
    return Panel >= 0 && Panel < 4 ? FStatus[Panel]->text() : QString();
}

void TfrmDownloader::SetStatus(int Panel, const TShownText& Text)
{
    // Any number outside 0 to 3 is ignored.
    if (Panel >= 0 && Panel < 4)
        SetShownText(FStatus[Panel], Text);
}

void TfrmDownloader::CaptionRefresh(const QString& Text)
{
    // The application name and the trimmed version, with " - " and Text added when Text is not
    // empty.
    QString caption = Brix::AppName() + QLatin1Char(' ') + Brix::GetVersionInfoV().trimmed();
    if (!Text.isEmpty())
        caption += QStringLiteral(" - ") + Text;
    SetShownTitle(this, caption);
}

void TfrmDownloader::ShowAdvanced(bool On)
{
    // The file-name options are hidden together with the advanced group, and the group around them
    // is sized again.
    grpAdvanced->setVisible(On);
    grpFileName->setVisible(On);
    grpDownloadTo->adjustSize();
}

void TfrmDownloader::ApplyOpacity()
{
    const int v = spnOpacity->value();
    // 255 means fully opaque; 199 gives about 0.78 and the lowest value, 30, about 0.12.
    setWindowOpacity(v < 255 ? v / 255.0 : 1.0);
}

void TfrmDownloader::SetBusyPanel(QFrame* Panel, bool Show)
{
    if (Show) {
        Brix::CenterChild(Panel, centralWidget());
        Panel->show();
        Panel->raise();
        Panel->repaint();
    } else {
        Panel->hide();
    }
}

void TfrmDownloader::ShowHelp(const QString& Hint)
{
    // Tool tip text goes to the status bar only in the status-bar help mode.
    if (radHelpStatus->isChecked() && !Hint.isEmpty())
        SetStatus(3, Hint);
}

bool TfrmDownloader::eventFilter(QObject* Watched, QEvent* E)
{
    // With help off, returning true swallows every tool tip; otherwise the tip of a widget in this
    // window is also shown in the status bar, and the event goes on so the tip still appears.
    if (E->type() == QEvent::ToolTip) {
        if (radHelpOff->isChecked())
            return true;
        if (auto* w = qobject_cast<QWidget*>(Watched); w && w->window() == this)
            ShowHelp(w->toolTip());
    } else if (E->type() == QEvent::MouseButtonRelease) {
        // A release on the output label opens the folder; one on a status panel saves the settings
        // outside start-up.
        if (Watched == lblOutput && ImgStriper)
            Brix::ExecuteExplorer(ImgStriper->OutputFolder());
        else if (Watched->objectName().startsWith(QLatin1String("StatusPanel")) && !FInitializing)
            SaveSettings();
    }
    return QMainWindow::eventFilter(Watched, E);
}

void TfrmDownloader::changeEvent(QEvent* e)
{
    QMainWindow::changeEvent(e);
    // Minimizing with the tray option shows the tray icon and hides the window through a queued
    // call, after the state change has been handled.
    if (e->type() == QEvent::WindowStateChange && isMinimized() && FTray && chkTray->isChecked()) {
        FTray->show();
        QMetaObject::invokeMethod(this, &QWidget::hide, Qt::QueuedConnection);
    }
}

/* --------------------------------------------------------------- close */

void TfrmDownloader::SaveSettings()
{
    // The engine's file name is stored when the engine exists, otherwise the one read at start.
    Brix::IniFile::WriteString(QStringLiteral("LastProject"), ImgStriper ? ImgStriper->FileName : LastProject);
    Brix::IniFile::WriteBool(QStringLiteral("FeedbackShown"), FeedbackShown);
    if (auto* split = tabStatistics->findChild<QSplitter*>()) {
        // A page never shown has no sizes yet.
        if (split->sizes().value(0) > 0)
            Brix::IniFile::WriteInteger(QStringLiteral("pnlLog"), split->sizes().value(0));
        auto* lists = split->findChild<QSplitter*>();
        if (lists && lists->sizes().value(0) > 0)
            Brix::IniFile::WriteInteger(QStringLiteral("pnlPages"), lists->sizes().value(0));
    }
    // A form that cannot be saved is only written to debug output; the rest of the close goes on.
    try {
        TIniFileVCL ini(objectName(), Brix::IniFilePath());
        ini.SaveForm(this, asFull);
    } catch (const Exception& e) {
        Brix::DebugOutput(QStringLiteral("Cannot save INI file to disk: ") + Brix::IniFilePath() + QStringLiteral(" (")
                          + e.Message() + QLatin1Char(')'));
    }
}

bool TfrmDownloader::CanClose()
{
    // A close or a session-end save already done makes every later call succeed at once.
    if (FClosed)
        return true;
    // Background threads are joined first, since a joinable std::thread must not be destroyed.
    StopSiteCheck();
    StopInternetTest();
    if (!ImgStriper) {
        FClosed = true;
        return true;
    }
    // The abort is asked on every try; while the engine still runs, the title says so and the
    // close is refused, so the user tries again later.
    ImgStriper->Abort();
    if (ImgStriper->Busy() || !FLoopExited) {
        SetShownTitle(this, QString::fromLatin1(kCaptionBusy));
        return false;
    }
    // Autosave needs a project file name and an output folder.
    if (actProjAutoSave->isChecked() && !ImgStriper->FileName.isEmpty() && ImgStriper->OutputFolder() != QString())
        SaveProject();
    SaveSettings();
    try {
        Log->SaveAsRtf(Brix::AppDataFolder(true) + QStringLiteral("Download log.rtf"));
    } catch (const Exception& e) {
        Brix::DebugOutput(e.Message());
    }
    // The engine goes before FClosed is set, so the destructor has nothing left to stop.
    ImgStriper.reset();
    FClosed = true;
    return true;
}

// Offered once: the file is moved aside whether it is opened or not.
bool TfrmDownloader::OfferRecoveredProject()
{
    // QFile::rename does not overwrite, so the last kept copy is removed first; a failed rename
    // returns false and start-up goes on to the last project.
    const QString kept = Brix::AppDataFolder(true) + QStringLiteral("Recovered project (opened).SWP");
    const bool open = Brix::MesajYesNo(QStringLiteral("The last session ended before this project could be saved in its "
                                                      "folder. Open the recovered project?"),
                                       QStringLiteral("Recovered project"));
    QFile::remove(kept);
    if (!QFile::rename(RecoveryProject(), kept))
        return false;
    // When the user declines, or the load fails, false makes DeferredStart try the last project
    // instead.
    return open && OpenProject(kept);
}

QString TfrmDownloader::RecoveryProject()
{
    // The recovery copy lives in the application data folder, where SaveAtSessionEnd writes it and
    // DeferredStart looks for it.
    return Brix::AppDataFolder(true) + QStringLiteral("Recovered project.SWP");
}

void TfrmDownloader::SessionTerminate()
{
    // Saved already when the signal's handler ran the display-lost save.
    if (!FClosed)
        SaveAtSessionEnd();
    if (FTray)
        FTray->hide();
    // Ends nested loops too (a box that is open returns).
    QCoreApplication::quit();
}

void TfrmDownloader::DisplayLost()
{
    // Nothing is saved before the settings were read or after the window closed.
    if (FClosed || !FSettingsRead)
        return;
    SaveAtSessionEnd();
}

void TfrmDownloader::SaveAtSessionEnd()
{
    StopSiteCheck();
    StopInternetTest();
    CancelPreview();
    // FClosed is set before anything is saved, so CanClose and the destructor save nothing more.
    FClosed = true;
    if (ImgStriper) {
        // The engine is between steps here: what it holds is whole.
        ImgStriper->Abort();
        bool saved = false;
        // The project goes to its own file when its output folder exists or can be made;
        // otherwise, or when that save fails, it goes to the recovery file that the next start
        // offers.
        if (!ImgStriper->OutputFolder().isEmpty()) {
            try {
                saved = TryForceDirectories(ImgStriper->OutputFolder()) && ImgStriper->Save();
            } catch (const Exception& e) {
                Brix::DebugOutput(e.Message());
            }
        }
        if (!saved) {
            try {
                ImgStriper->SaveToFile(RecoveryProject());
            } catch (const Exception& e) {
                Brix::DebugOutput(QStringLiteral("Cannot save the recovery project: ") + e.Message());
            }
        }
    }
    // The settings and the log are saved whatever happened to the project.
    SaveSettings();
    try {
        Log->SaveAsRtf(Brix::AppDataFolder(true) + QStringLiteral("Download log.rtf"));
    } catch (const Exception& e) {
        Brix::DebugOutput(e.Message());
    }
}

void TfrmDownloader::closeEvent(QCloseEvent* e)
{
    // A refused close ignores the event, and the window stays open.
    if (CanClose()) {
        if (FTray)
            FTray->hide();
        e->accept();
    } else {
        e->ignore();
    }
}
