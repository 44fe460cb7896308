/*
 * Runs the settings dialog. It is a tab widget of fixed pages built in the constructor, plus three
 * host tabs (Power, Playlist, AI) filled from pages registered by name in a static table. The
 * dialog is also the shell settings provider, and its reader methods return the user's choices.
 * Initialize, called once after creation, sets FInitialized, so that from then on the change
 * handlers apply choices to the running program: hints, opacity, tray, folders, priority, hot keys
 * and font. PageChanged hides host tabs that have no registered page and makes a hosted page on
 * its first activation. UpdateActivePage then keeps exactly one made page active, and only while
 * the dialog is shown.
 */
#include "FormSettings.h"

#include "Platform/AppFolders.h"
#include "Platform/ProcessPriority.h"
#include "Platform/ScreenSaver.h"
#include "Platform/ScreenSaverThemes.h"
#include "Platform/Shell.h"
#include "QuillCore.h"
#include "QuillCore/INIFile.h"
#include "QuillCore/IO.h"
#include "QuillVcl/Common/CursorGuard.h"
#include "QuillVcl/Common/Dialogs.h"
#include "QuillVcl/Common/ExecuteShell.h"
#include "QuillVcl/Common/IO.h"
#include "QuillVcl/Common/Registry.h"
#include "QuillVcl/Common/Shell.h"
#include "QuillVcl/Visual/AppData.h"
#include "QuillVcl/Visual/CheckBox.h"
#include "QuillVcl/Visual/GroupBox.h"
#include "QuillVcl/Visual/HintDelays.h"
#include "QuillVcl/Visual/LabelEdit.h"
#include "QuillVcl/Visual/Memo.h"
#include "QuillVcl/Visual/PathEdit.h"
#include "QuillVcl/Visual/RadioButton.h"
#include "QuillVcl/Visual/SpinEdit.h"
#include "Vcl/Dialogs.h"
#include "VmThumbCleaner.h"
#include "VmThumbnails.h"
#include "FormPlaylist.h"
#include "ShellWindows.h"
#include "VmPlayList.h"
#include "VmWallpaperBase.h"
#include "uCategories.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QPushButton>
#include <QSlider>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

// Set by the constructor, and cleared by the destructor and by the shell entry's Free.
TfrmSettings* frmSettings = nullptr;

namespace {

// Desktop settings key used by the wallpaper-origin and screen-saver-password writes.
const char* const kDesktopKey = "Control Panel\\Desktop";

// A registered page description and the widget it made, if any. The QPointer clears Made when that
// widget is deleted elsewhere.
struct TPageSlot {
    TSettingsPage Page;
    QPointer<QWidget> Made;
};

// A function-local static, so the table exists on the first registration whatever the start-up
// order, and it outlives every dialog instance.
QMap<QString, TPageSlot>& Pages()
{
    static QMap<QString, TPageSlot> pages;
    return pages;
}

// Nice values of the track bar's Low, Normal and High.
int NiceOfPriority(int Position) { return Position <= 1 ? 19 : Position == 2 ? 0 : -5; }

// The inverse of NiceOfPriority, by band. Nice 10 and above maps to Low (1), negative values to
// High (3), and 0..9 to Normal (2). For example 19 → 1, 0 → 2, -5 → 3, so each value
// NiceOfPriority gives maps back to its slider position.
int PriorityOfNice(int Nice) { return Nice >= 10 ? 1 : Nice < 0 ? 3 : 2; }

// These helpers build Quill controls with an object name, a caption and an initial state or value,
// so each Build*Page stays a list of declarations.
QCheckBox* NewCheck(QWidget* Parent, const char* Name, const QString& Caption, bool Checked)
{
    auto* c = new TQuillCheckBox(Parent);
    c->setObjectName(QString::fromLatin1(Name));
    c->setText(Caption);
    c->setChecked(Checked);
    return c;
}

QRadioButton* NewRadio(QWidget* Parent, const char* Name, const QString& Caption, bool Checked)
{
    auto* r = new TQuillRadioButton(Parent);
    r->setObjectName(QString::fromLatin1(Name));
    r->setText(Caption);
    r->setChecked(Checked);
    return r;
}

QPushButton* NewButton(QWidget* Parent, const char* Name, const QString& Caption)
{
    auto* b = new QPushButton(Caption, Parent);
    b->setObjectName(QString::fromLatin1(Name));
    b->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    return b;
}

// The limits go both to the spin's own Min/Max and to Qt's range, and the value is set last, after
// both.
TBrixSpinEditSplit* NewSpin(QWidget* Parent, const char* Name, const QString& Front, const QString& End, int Value,
                            int Min, int Max, int Step = 1)
{
    auto* s = new TBrixSpinEditSplit(Parent);
    s->setObjectName(QString::fromLatin1(Name));
    s->SetCaption1(Front);
    s->SetCaption2(End);
    s->Spin()->SetMinValue(Min);
    s->Spin()->SetMaxValue(Max);
    s->Spin()->setRange(Min, Max);
    s->Spin()->SetIncrement(Step);
    s->SetValue(Value);
    return s;
}

TBrixGroupBox* NewGroup(QWidget* Parent, const QString& Caption)
{
    auto* g = new TBrixGroupBox(Parent);
    g->setTitle(Caption);
    return g;
}

QVBoxLayout* Column(QWidget* W)
{
    auto* l = new QVBoxLayout(W);
    l->setAlignment(Qt::AlignTop);
    return l;
}

QHBoxLayout* Row(QBoxLayout* Into)
{
    auto* l = new QHBoxLayout;
    Into->addLayout(l);
    return l;
}

// Logs only while AppData exists. Level picks the severity member, for example
// &TAppDataCore::LogWarn.
void Log(void (TAppDataCore::*Level)(const QString&), const QString& Msg)
{
    if (AppData) (AppData->*Level)(Msg);
}

}  // namespace

// Registering again under the same name replaces the description but keeps any widget already made
// for it. When the dialog is up and initialized, PageChanged is queued to the event loop, and the
// lambda re-checks frmSettings because the dialog may be gone by the time it runs.
void RegisterSettingsPage(const QString& TabName, TSettingsPage Page)
{
    Pages()[TabName].Page = std::move(Page);
    if (frmSettings && frmSettings->Initialized()) QMetaObject::invokeMethod(frmSettings, [] {
            if (frmSettings) frmSettings->PageChanged();
        }, Qt::QueuedConnection);
}

/* ------------------------------------------------------------- creation */

TfrmSettings::TfrmSettings(QWidget* Owner) : TQuillForm(Owner)
{
    // Becomes the global dialog and the shell settings provider before any page is built.
    setObjectName(QStringLiteral("frmSettings"));
    setWindowTitle(tr("Settings"));
    resize(800, 500);
    frmSettings = this;
    SetShellSettings(this);

    auto* main = new QVBoxLayout(this);
    PageControl = new QTabWidget(this);
    PageControl->setObjectName(QStringLiteral("PageControl"));
    main->addWidget(PageControl);

    BuildTrayPage();
    BuildStartUpPage();
    BuildShortcutsPage();
    BuildGuiPage();
    BuildGeneralPage();
    BuildThumbsPage();
    BuildSystemPage();
    // Host tabs stay empty until a registered page is made in them. The margin-free layouts added
    // below let that page fill its tab.
    tabPower = AddTab("tabPower", tr("Power"));
    BuildRelocatePage();
    BuildScreenSaverPage();
    tabPlaylist = AddTab("tabPlaylist", tr("Playlist"));
    tabAI = AddTab("tabAI", tr("AI"));
    for (QWidget* t : {tabPower, tabPlaylist, tabAI}) {
        auto* l = new QVBoxLayout(t);
        l->setContentsMargins(0, 0, 0, 0);
    }
    PageControl->setCurrentIndex(0);
    // Host tabs without a page are hidden from the start. currentChanged is connected last, so
    // building the tabs does not run PageChanged.
    UpdatePageTabs();
    connect(PageControl, &QTabWidget::currentChanged, this, [this] { PageChanged(); });
}

// Withdraws itself as the shell settings provider only if it is still the current one.
TfrmSettings::~TfrmSettings()
{
    DoDestroy();
    if (frmSettings == this) frmSettings = nullptr;
    if (&ShellSettings() == static_cast<IShellSettings*>(this)) SetShellSettings(nullptr);
}

// Create makes the dialog hidden with full state saving, gives it a lookup of the playlist's
// wallpapers, then runs Initialize. Free clears the globals before freeing, as the destructor
// does.
void RegisterSettingsWindow()
{
    RShellWindow e;
    e.Create = [] {
        TfrmSettings* f = nullptr;
        TAppData::Instance()->CreateFormHidden(f, asFull, nullptr);
        // Evaluated at each use, so it follows the playlist window and its list as they come and
        // go.
        f->CurrentList = []() -> const TWallpaperList* {
            return frmPlaylist && frmPlaylist->PlayList ? frmPlaylist->PlayList->Wallpapers() : nullptr;
        };
        f->Initialize();
    };
    e.Late = [] {
        if (frmSettings) frmSettings->LateInitialize();
    };
    e.Save = [] {
        if (frmSettings) frmSettings->SaveFormState();
    };
    e.Free = [] {
        TfrmSettings* f = frmSettings;
        frmSettings = nullptr;
        if (f && &ShellSettings() == static_cast<IShellSettings*>(f)) SetShellSettings(nullptr);
        TQuillForm::Free(f);
    };
    RegisterShellWindow(swSettings, std::move(e));
}

// Each tab is a plain widget named after its field; that object name is the key for hosted pages
// in Pages().
QWidget* TfrmSettings::AddTab(const char* Name, const QString& Caption)
{
    auto* tab = new QWidget(PageControl);
    tab->setObjectName(QString::fromLatin1(Name));
    PageControl->addTab(tab, Caption);
    return tab;
}

void TfrmSettings::BuildTrayPage()
{
    tabTrayIcon = AddTab("tabTrayIcon", tr("TrayIcon"));
    QVBoxLayout* col = Column(tabTrayIcon);
    chkTrayMinimize = NewCheck(tabTrayIcon, "chkTrayMinimize", tr("Minimize to system &tray"), true);
    chkCloseToTray = NewCheck(tabTrayIcon, "chkCloseToTray", tr("&Close to system tray"), false);
    col->addWidget(chkTrayMinimize);
    col->addWidget(chkCloseToTray);
    TBrixGroupBox* icon = NewGroup(tabTrayIcon, tr("Tray icon"));
    QVBoxLayout* g = Column(icon);
    chkAnimTrayIcon = NewRadio(icon, "chkAnimTrayIcon", tr("Use animated tray icon"), true);
    chkTextTrayIcon = NewRadio(icon, "chkTextTrayIcon", tr("Show countdown in system tray"), false);
    g->addWidget(chkAnimTrayIcon);
    g->addWidget(chkTextTrayIcon);
    col->addWidget(icon);
    // Any toggle rechecks which tray options are enabled and, once initialized, emits TrayChanged.
    for (QAbstractButton* b : std::initializer_list<QAbstractButton*>{chkTrayMinimize, chkCloseToTray,
                                                                      chkAnimTrayIcon, chkTextTrayIcon})
        connect(b, &QAbstractButton::toggled, this, [this] { TrayChoicesChanged(); });
}

void TfrmSettings::BuildStartUpPage()
{
    tabStartUp = AddTab("tabStartUp", tr("StartUp"));
    QVBoxLayout* col = Column(tabStartUp);
    TBrixGroupBox* start = NewGroup(tabStartUp, tr("When Velora starts, it will: "));
    QVBoxLayout* g = Column(start);
    radAutoRunLast = NewRadio(start, "radAutoRunLast", tr("apply the last effect"), true);
    radDontChange = NewRadio(start, "radDontChange", tr("not change the wallpaper"), false);
    g->addWidget(radAutoRunLast);
    g->addWidget(radDontChange);
    col->addWidget(start);

    TBrixGroupBox* login = NewGroup(tabStartUp, tr("Start Velora at system start-up"));
    QHBoxLayout* r = new QHBoxLayout(login);
    r->setAlignment(Qt::AlignLeft);
    btnStartUpEnable = NewButton(login, "btnStartUpEnable", tr("Enable"));
    btnStartUpDisable = NewButton(login, "btnStartUpDisable", tr("Disable"));
    r->addWidget(btnStartUpEnable);
    r->addWidget(btnStartUpDisable);
    col->addWidget(login);
    connect(btnStartUpEnable, &QPushButton::clicked, this, [this] { AutoStart(true); });
    connect(btnStartUpDisable, &QPushButton::clicked, this, [this] { AutoStart(false); });

    chkStartMinim = NewCheck(tabStartUp, "chkStartMinim", tr("Start minimized"), false);
    col->addWidget(chkStartMinim);
    // Connected to clicked, not toggled, so only the user's clicks copy the value at once.
    // Initialize and FormPreRelease copy it too.
    connect(chkStartMinim, &QCheckBox::clicked, this, [this] { CopyStartMinim(); });
}

void TfrmSettings::BuildShortcutsPage()
{
    tabShortcuts = AddTab("tabShortcuts", tr("Shortcuts"));
    QVBoxLayout* col = Column(tabShortcuts);
    TBrixGroupBox* keys = NewGroup(tabShortcuts, tr("System-wide shortcuts"));
    auto* grid = new QGridLayout(keys);
    // One row per hot key: its id, the widget names, the default key, the name used in log
    // messages, and whether a ticked row emits HotKeyShortcutChanged.
    struct TDef {
        THotKeyId Id;
        const char* Check;
        QString Caption;
        const char* Edit;
        const char* Key;
        const char* Name;
        bool MainCommand;
    };
    const TDef defs[] = {
        {hkNextWallpaper, "chkHotNextW", tr("Next wallpaper"), "hotNextWall", "Ctrl+Alt+N", "Next wallpaper", true},
        {hkHideIcons, "chkHotHideIco", tr("Show/hide desktop icons"), "hotHideIcons", "Ctrl+Alt+I", "HideIcons", true},
        {hkTaskBar, "chkHotTskBr", tr("Show/hide taskbar"), "hotTaskBar", "Ctrl+Alt+T", "TaskBar", true},
        {hkPanic, "chkHotPanic", tr("Panic (hide the wallpaper)"), "hotPanic", "Ctrl+Alt+P", "Panic", false},
        {hkRestore, "chkHotRestore", tr("Restore Velora's window"), "hotRestore", "Ctrl+Alt+R", "Restore", false},
    };
    int line = 0;
    for (const TDef& d : defs) {
        QCheckBox* check = NewCheck(keys, d.Check, d.Caption, true);
        auto* edit = new QKeySequenceEdit(QKeySequence(QString::fromLatin1(d.Key)), keys);
        edit->setObjectName(QString::fromLatin1(d.Edit));
        grid->addWidget(check, line, 0);
        grid->addWidget(edit, line, 1);
        ++line;
        FHotKeys.append({d.Id, check, edit, d.Name, d.MainCommand});
        // The filter on the editor and on its inner line edits catches focus-in. Through
        // eventFilter, that unticks and unregisters a key while it is being edited.
        edit->installEventFilter(this);
        for (QObject* inner : edit->findChildren<QLineEdit*>()) inner->installEventFilter(this);
        const int id = d.Id;
        connect(check, &QCheckBox::clicked, this, [this, id] { HotKeyClicked(id); });
        // One key combination per hot key.
        connect(edit, &QKeySequenceEdit::keySequenceChanged, this, [edit](const QKeySequence& Seq) {
            // Keeps only the first combination: a sequence Ctrl+A then B becomes Ctrl+A.
            if (Seq.count() > 1) edit->setKeySequence(QKeySequence(Seq[0]));
        });
    }
    // These indexes follow the order of defs; reordering defs changes which field gets which row.
    chkHotNextW = FHotKeys[0].Check;
    chkHotHideIco = FHotKeys[1].Check;
    chkHotTskBr = FHotKeys[2].Check;
    chkHotPanic = FHotKeys[3].Check;
    chkHotRestore = FHotKeys[4].Check;
    hotNextWall = FHotKeys[0].Edit;
    hotHideIcons = FHotKeys[1].Edit;
    hotTaskBar = FHotKeys[2].Edit;
    hotPanic = FHotKeys[3].Edit;
    hotRestore = FHotKeys[4].Edit;
    col->addWidget(keys);
    auto* info = new QLabel(tr("Click a key box and press the new keys, then check its box to register it. "
                               "A restart may be needed after changing the system-wide shortcuts."),
                            tabShortcuts);
    info->setObjectName(QStringLiteral("lblHotInfo"));
    info->setWordWrap(true);
    col->addWidget(info);
    btnHotApply = NewButton(tabShortcuts, "btnHotApply", tr("Apply"));
    col->addWidget(btnHotApply);
}

void TfrmSettings::BuildGuiPage()
{
    tabGUI = AddTab("tabGUI", tr("GUI"));
    QVBoxLayout* col = Column(tabGUI);
    QHBoxLayout* r = Row(col);
    btnSkins = NewButton(tabGUI, "btnSkins", tr("Skins..."));
    // Created but hidden, so it takes no room in the row.
    btnSkins->setVisible(false);
    btnFont = NewButton(tabGUI, "btnFont", tr("Font..."));
    r->addWidget(btnSkins);
    r->addWidget(btnFont);
    r->addStretch();
    FontDialog = new TFontDialog(this);
    FontDialog->setObjectName(QStringLiteral("FontDialog"));
    FontDialog->SetFont(QApplication::font());
    // The font dialog's apply button applies the font at once, the same as accepting the dialog.
    FontDialog->OnApply = [this] { ApplyFont(); };
    connect(btnFont, &QPushButton::clicked, this, [this] { FontClick(); });

    // Opacity runs from 90 to 255, default 250; in ApplyOpacity, 255 means fully opaque.
    spnOpacity = NewSpin(tabGUI, "spnOpacity", tr("Window opacity"), QString(), 250, 90, 255);
    col->addWidget(spnOpacity);
    spnOpacity->Spin()->OnChange = [this](QObject*) { ApplyOpacity(); };

    TBrixGroupBox* hints = NewGroup(tabGUI, tr("Hints"));
    QVBoxLayout* g = Column(hints);
    chkShowTips = NewCheck(hints, "chkShowTips", tr("Show hints as tooltips"), true);
    chkShowTipsBar = NewCheck(hints, "chkShowTipsBar", tr("Show hints in status bar"), false);
    // The pop-up delay is in ms with a step of 10. The hide time is in seconds, which ApplyHints
    // turns into ms.
    pnlPreviewDelay = NewSpin(hints, "pnlPreviewDelay", tr("Delay for pop-up hints"), tr("ms"), 500, 10, 100000, 10);
    spnHintHideAfter = NewSpin(hints, "spnHintHideAfter", tr("Hide the hint window after"), tr("s"), 8, 1, 9000);
    for (QWidget* w : std::initializer_list<QWidget*>{chkShowTips, chkShowTipsBar, pnlPreviewDelay, spnHintHideAfter})
        g->addWidget(w);
    col->addWidget(hints);
    connect(chkShowTips, &QCheckBox::toggled, this, [this] { ApplyHints(); });
    connect(chkShowTipsBar, &QCheckBox::toggled, this, [this] { ApplyHints(); });
    pnlPreviewDelay->Spin()->OnChange = [this](QObject*) { ApplyHints(); };
    spnHintHideAfter->Spin()->OnChange = [this](QObject*) { ApplyHints(); };
}

void TfrmSettings::BuildGeneralPage()
{
    tabGeneral = AddTab("tabGeneral", tr("General"));
    QVBoxLayout* col = Column(tabGeneral);
    TBrixGroupBox* sound = NewGroup(tabGeneral, tr("Sound"));
    QVBoxLayout* s = Column(sound);
    chkMakeSound = NewCheck(sound, "chkMakeSound", tr("Make &sound"), false);
    s->addWidget(chkMakeSound);
    QHBoxLayout* sr = Row(s);
    edtSndFile = new QLineEdit(DefaultSoundFile(), sound);
    edtSndFile->setObjectName(QStringLiteral("edtSndFile"));
    btnSndBrowse = NewButton(sound, "btnSndBrowse", tr("Browse"));
    sr->addWidget(edtSndFile);
    sr->addWidget(btnSndBrowse);
    col->addWidget(sound);
    // Clearing the sound file also unticks "Make sound", and MakeSound() also requires a non-empty
    // file.
    connect(edtSndFile, &QLineEdit::textChanged, this, [this](const QString& Text) {
        if (Text.isEmpty()) chkMakeSound->setChecked(false);
    });
    connect(btnSndBrowse, &QPushButton::clicked, this, [this] { BrowseSound(); });

    TBrixGroupBox* editor = NewGroup(tabGeneral, tr("External image editor"));
    QHBoxLayout* er = new QHBoxLayout(editor);
    edtExtEditor = new TBrixLabelEdit(editor);
    edtExtEditor->setObjectName(QStringLiteral("edtExtEditor"));
    edtExtEditor->setText(DefaultImageEditor());
    edtExtEditor->EditLabel()->setVisible(false);
    btnEditorBrowse = NewButton(editor, "btnEditorBrowse", tr("Browse"));
    er->addWidget(edtExtEditor);
    er->addWidget(btnEditorBrowse);
    col->addWidget(editor);
    connect(btnEditorBrowse, &QPushButton::clicked, this, [this] { BrowseEditor(); });

    TBrixGroupBox* access = NewGroup(tabGeneral, tr("Access"));
    QHBoxLayout* ar = new QHBoxLayout(access);
    ar->setAlignment(Qt::AlignLeft);
    btnStartMenuShortcut = NewButton(access, "btnStartMenuShortcut", tr("Create start menu shortcut"));
    btnDesktopShortcut = NewButton(access, "btnDesktopShortcut", tr("Create desktop shortcut"));
    btnAssociate = NewButton(access, "btnAssociate", tr("Associate with playlist files"));
    ar->addWidget(btnStartMenuShortcut);
    ar->addWidget(btnDesktopShortcut);
    ar->addWidget(btnAssociate);
    col->addWidget(access);
    connect(btnStartMenuShortcut, &QPushButton::clicked, this, [] { CreateShortcutToSelf(GetAppName(), false); });
    connect(btnDesktopShortcut, &QPushButton::clicked, this, [] { CreateShortcutToSelf(GetAppName(), true); });
    connect(btnAssociate, &QPushButton::clicked, this,
            [] { AssociateWith(QStringLiteral(".Velora"), QStringLiteral("Velora Wallpaper Playlist"), false, true, true); });

    TBrixGroupBox* utils = NewGroup(tabGeneral, tr("Utils"));
    QHBoxLayout* ur = new QHBoxLayout(utils);
    ur->setAlignment(Qt::AlignLeft);
    btnResetWallCoord = NewButton(utils, "btnResetWallCoord", tr("Reset wall coordinates"));
    ur->addWidget(btnResetWallCoord);
    col->addWidget(utils);
    connect(btnResetWallCoord, &QPushButton::clicked, this, [this] { ResetWallCoordinates(); });
}

void TfrmSettings::BuildThumbsPage()
{
    tabThumbs = AddTab("tabThumbs", tr("Thumbs"));
    QVBoxLayout* col = Column(tabThumbs);
    chkUseCache = NewCheck(tabThumbs, "chkUseCache", tr("Cache thumbnails (recomended)"), true);
    // Shown ticked and disabled, so caching cannot be turned off here.
    chkUseCache->setEnabled(false);
    col->addWidget(chkUseCache);
    QHBoxLayout* r = Row(col);
    r->setAlignment(Qt::AlignLeft);
    btnResetCache = NewButton(tabThumbs, "btnResetCache", tr("&Reset cache"));
    btnCleanOrphans = NewButton(tabThumbs, "btnCleanOrphans", tr("Clean orphan thumbs"));
    btnShowDownloaded = NewButton(tabThumbs, "btnShowDownloaded", tr("Show downloaded images"));
    r->addWidget(btnResetCache);
    r->addWidget(btnCleanOrphans);
    r->addWidget(btnShowDownloaded);
    connect(btnResetCache, &QPushButton::clicked, this, [this] { ResetThumbCache(); });
    connect(btnCleanOrphans, &QPushButton::clicked, this, [this] { CleanOrphanThumbs(); });
    connect(btnShowDownloaded, &QPushButton::clicked, this,
            [] { ExecuteExplorer(TWallpaperBase::DownloadFolder); });
}

void TfrmSettings::BuildSystemPage()
{
    tabSystem = AddTab("tabSystem", tr("System"));
    QVBoxLayout* col = Column(tabSystem);
    TBrixGroupBox* prio = NewGroup(tabSystem, tr("Priority"));
    auto* pg = new QGridLayout(prio);
    trkPriority = new QSlider(Qt::Horizontal, prio);
    trkPriority->setObjectName(QStringLiteral("trkPriority"));
    // Positions 1..3 are Low, Normal and High, default Normal; NiceOfPriority maps them to nice
    // values.
    trkPriority->setRange(1, 3);
    trkPriority->setPageStep(1);
    trkPriority->setTickPosition(QSlider::TicksBelow);
    trkPriority->setValue(2);
    pg->addWidget(trkPriority, 0, 0, 1, 3);
    pg->addWidget(new QLabel(tr("Low"), prio), 1, 0, Qt::AlignLeft);
    pg->addWidget(new QLabel(tr("Normal"), prio), 1, 1, Qt::AlignHCenter);
    pg->addWidget(new QLabel(tr("High"), prio), 1, 2, Qt::AlignRight);
    col->addWidget(prio);
    connect(trkPriority, &QSlider::valueChanged, this, [this] { ApplyPriority(); });

    edtTempFolder = new TquillPathEdit(tabSystem);
    edtTempFolder->setObjectName(QStringLiteral("edtTempFolder"));
    edtTempFolder->setTitle(tr("Folder"));
    edtTempFolder->SetInputType(itFolder);
    edtTempFolder->SetShowApplyBtn(true);
    // With an empty path, InternalPath falls back to the app data folder on its first call.
    edtTempFolder->SetPath(QString());
    // The apply button creates and applies the folder through SetInternalPath.
    edtTempFolder->OnApplyButton = [this](QObject*) { SetInternalPath(); };
    col->addWidget(edtTempFolder);

    btnSysDetails = NewButton(tabSystem, "btnSysDetails", tr("System details..."));
    btnSysDetails->setVisible(false);
    col->addWidget(btnSysDetails);
}

void TfrmSettings::BuildRelocatePage()
{
    tabRelocate = AddTab("tabRelocate", tr("Relocate"));
    QVBoxLayout* col = Column(tabRelocate);
    edtCategFolder = new TquillPathEdit(tabRelocate);
    edtCategFolder->setObjectName(QStringLiteral("edtCategFolder"));
    edtCategFolder->setTitle(tr("Folder"));
    edtCategFolder->SetInputType(itFolder);
    edtCategFolder->SetPath(QString());
    col->addWidget(edtCategFolder);
    chkKeepInPlaylist = NewCheck(tabRelocate, "chkKeepInPlaylist", tr("Keep images in playlist after relocating them"), true);
    chkMoveFile = NewCheck(tabRelocate, "chkMoveFile", tr("Move file"), true);
    col->addWidget(chkKeepInPlaylist);
    col->addWidget(chkMoveFile);
    TBrixGroupBox* cats = NewGroup(tabRelocate, tr("Categories"));
    QVBoxLayout* g = Column(cats);
    mmoCategories = new TQuillMemo(cats);
    mmoCategories->setObjectName(QStringLiteral("mmoCategories"));
    mmoCategories->SetLines({QStringLiteral("Personal pictures"), QStringLiteral("Favourite images"),
                             QStringLiteral("High resolution wallpapers"), QStringLiteral("Landscapes"),
                             QStringLiteral("Cars"), QStringLiteral("Fantasy"), QStringLiteral("Manga"),
                             QStringLiteral("Ugly")});
    g->addWidget(mmoCategories);
    lblCategInfo = new QLabel(tr("Each line is a folder under the category folder. Press Apply, then use the "
                                 "categories menu to move or copy the current wallpaper there."),
                              cats);
    lblCategInfo->setObjectName(QStringLiteral("lblCategInfo"));
    lblCategInfo->setWordWrap(true);
    // The hint appears only after the user edits the list. Loading and Apply clear FInitialized
    // around SetLines, so they do not show it.
    lblCategInfo->setVisible(false);
    g->addWidget(lblCategInfo);
    btnCategApply = NewButton(cats, "btnCategApply", tr("Apply"));
    g->addWidget(btnCategApply);
    col->addWidget(cats, 1);
    connect(mmoCategories, &QPlainTextEdit::textChanged, this, [this] {
        if (FInitialized) lblCategInfo->setVisible(true);
    });
    connect(btnCategApply, &QPushButton::clicked, this, [this] { CategoriesApply(); });
}

void TfrmSettings::BuildScreenSaverPage()
{
    tabScreenSaver = AddTab("tabScreenSaver", tr("ScreenSaver"));
    QVBoxLayout* col = Column(tabScreenSaver);
    // 1 to 900 minutes, default 3; ScreenSaverIntervalChanged sends the value as seconds.
    spn_SSInterval = NewSpin(tabScreenSaver, "spn_SSInterval", tr("Activate screensaver after"), tr("minutes"), 3, 1, 900);
    col->addWidget(spn_SSInterval);
    spn_SSInterval->Spin()->OnChange = [this](QObject*) { ScreenSaverIntervalChanged(); };
    chkUsePassword = NewCheck(tabScreenSaver, "chkUsePassword", tr("Use password"), false);
    col->addWidget(chkUsePassword);
    connect(chkUsePassword, &QCheckBox::clicked, this, [this] { UsePasswordClicked(); });
    QHBoxLayout* r = Row(col);
    r->setAlignment(Qt::AlignLeft);
    btnSSDefault = NewButton(tabScreenSaver, "btnSSDefault", tr("Set as default screen saver"));
    btnSSMore = NewButton(tabScreenSaver, "btnSSMore", tr("More settings..."));
    btnSSPreview = NewButton(tabScreenSaver, "btnSSPreview", tr("Preview screensaver"));
    btnSSResolution = NewButton(tabScreenSaver, "btnSSResolution", tr("Screen resolution..."));
    for (QPushButton* b : {btnSSDefault, btnSSMore, btnSSPreview, btnSSResolution}) r->addWidget(b);
    connect(btnSSDefault, &QPushButton::clicked, this, [this] { ScreenSaverSetDefault(); });
    connect(btnSSMore, &QPushButton::clicked, this, [this] { ScreenSaverMoreSettings(); });
    connect(btnSSPreview, &QPushButton::clicked, this, [this] { ScreenSaverPreview(); });
    connect(btnSSResolution, &QPushButton::clicked, this, [] { OpenDisplaySettings(); });
}

/* ------------------------------------------------------------ life cycle */

void TfrmSettings::Initialize()
{
    // CopyStartMinim runs before FInitialized is set. The calls after it then take effect, because
    // the handlers that test FInitialized return early while it is false.
    CopyStartMinim();
    FInitialized = true;
    ApplyHints();
    ApplyOpacity();
    TrayChoicesChanged();
    SetInternalPath();
    ApplyPriority();
    // Runs every hot key row: rows with an empty key are unticked, and ticked rows register their
    // keys.
    for (int id : {hkNextWallpaper, hkHideIcons, hkTaskBar, hkPanic, hkRestore}) HotKeyClicked(id);
    // When no category folder is set, it defaults to a folder under the user's pictures folder.
    if (edtCategFolder->Path().isEmpty())
        edtCategFolder->SetPath(GetMyPicturesFolder() + QStringLiteral("Velora categories/"));
    LoadCategoriesFile();
    ApplyFont();
    // The stored tab may be a hosted one whose page comes later: it becomes
    // the current tab once it shows (PageChanged).
    if (AutoState() == asFull && QFileInfo::exists(TAppDataCore::IniFile())) {
        // Reads the saved tab index from the form's own ini section. A missing entry (-1) or an
        // index past the last tab is ignored.
        TIniFileEx ini(objectName(), TAppDataCore::IniFile());
        const int saved = ini.Read(PageControl->objectName(), -1);
        if (saved >= 0 && saved < PageControl->count()) FWantedTab = PageControl->widget(saved);
    }
    // Applies the wanted tab if its page is already visible, and makes the current hosted page if
    // needed.
    PageChanged();
}

// Reads the categories file again and tells listeners the list may have changed.
void TfrmSettings::LateInitialize()
{
    LoadCategoriesFile();
    emit CategoriesChanged();
}

// Copies the start-minimized choice once more before the form is released.
void TfrmSettings::FormPreRelease()
{
    TQuillForm::FormPreRelease();
    CopyStartMinim();
}

// Unregisters every hot key row. Then each made page is deactivated and deleted. The table is
// static, so the descriptions stay for a later dialog, while each Made pointer reads null.
void TfrmSettings::FormDestroy()
{
    if (IHotKeyRegistrar* reg = HotKeyRegistrar())
        for (const THotKeyRow& row : FHotKeys) reg->UnregisterHotKey(row.Id);
    for (TPageSlot& slot : Pages()) {
        if (slot.Made && slot.Page.Activated) slot.Page.Activated(slot.Made, false);
        delete slot.Made.data();
    }
}

void TfrmSettings::CopyStartMinim()
{
    if (AppData) AppData->StartMinim = chkStartMinim->isChecked();
}

/* ------------------------------------------------------------- readers */

TStartUpChoice TfrmSettings::StartUpChoice() const
{
    return radAutoRunLast->isChecked() ? TStartUpChoice::AutoRunLast : TStartUpChoice::DontChange;
}

TTrayIconKind TfrmSettings::TrayIcon() const
{
    return chkTextTrayIcon->isChecked() ? TTrayIconKind::Text : TTrayIconKind::Animated;
}

bool TfrmSettings::StartMinimized() const { return chkStartMinim->isChecked(); }

// Close-to-tray counts only while minimize-to-tray is on too.
bool TfrmSettings::CloseToTray() const { return chkTrayMinimize->isChecked() && chkCloseToTray->isChecked(); }
bool TfrmSettings::TrayMinimize() const { return chkTrayMinimize->isChecked(); }
bool TfrmSettings::TextTrayIconMinimizes() const { return chkTextTrayIcon->isChecked() && chkTrayMinimize->isChecked(); }
bool TfrmSettings::AnimTrayIconMinimizes() const { return chkAnimTrayIcon->isChecked() && chkTrayMinimize->isChecked(); }
bool TfrmSettings::AutoRunLast() const { return radAutoRunLast->isChecked(); }
bool TfrmSettings::MakeSound() const { return chkMakeSound->isChecked() && !edtSndFile->text().isEmpty(); }
QString TfrmSettings::SoundFile() const { return edtSndFile->text(); }
QString TfrmSettings::ExternalEditor() const { return edtExtEditor->text(); }
bool TfrmSettings::ShowHintsInStatusBar() const { return chkShowTipsBar->isChecked(); }
QString TfrmSettings::CategoryFolder() const { return edtCategFolder->Path(); }
bool TfrmSettings::KeepInPlaylist() const { return chkKeepInPlaylist->isChecked(); }
bool TfrmSettings::MoveFiles() const { return chkMoveFile->isChecked(); }

// Drops only empty lines; lines of spaces are kept as typed.
QStringList TfrmSettings::Categories() const
{
    QStringList lines = mmoCategories->toPlainText().split(QLatin1Char('\n'));
    lines.removeAll(QString());
    return lines;
}

// With no file, the memo keeps its current lines.
void TfrmSettings::LoadCategoriesFile()
{
    const QString file = InternalPath() + QString::fromLatin1(CategoriesFileName);
    if (!QFileInfo(file).isFile()) return;
    const bool wasInit = FInitialized;
    FInitialized = false;  // loading is no edit
    mmoCategories->SetLines(LoadCategories(file));
    FInitialized = wasInit;
}

// The screen saver program sits in the application folder.
QString TfrmSettings::ScreenSaverProgram() { return TAppDataCore::AppFolder() + QStringLiteral("velorass"); }

// Returns the first of gimp, krita and pinta found on the search path, or an empty string when
// none is.
QString TfrmSettings::DefaultImageEditor()
{
    for (const char* name : {"gimp", "krita", "pinta"}) {
        const QString path = QStandardPaths::findExecutable(QString::fromLatin1(name));
        if (!path.isEmpty()) return path;
    }
    return QString();
}

QString TfrmSettings::DefaultSoundFile()
{
    // Returns an empty string when the sound theme file is not found.
    return QStandardPaths::locate(QStandardPaths::GenericDataLocation,
                                  QStringLiteral("sounds/freedesktop/stereo/complete.oga"));
}

/* ------------------------------------------------------- internal folder */

QString TfrmSettings::InternalPath() const
{
    const QString path = edtTempFolder->Path();
    if (HasValidPathChars(path) && QDir::isAbsolutePath(path)) return EnsureTrailingDelimiter(path);
    const QString fallback = EnsureTrailingDelimiter(TAppDataCore::AppDataFolder());
    edtTempFolder->BeginLoading();
    edtTempFolder->SetPath(fallback);
    edtTempFolder->EndLoading();
    return fallback;
}

void TfrmSettings::SetInternalPath()
{
    const QString folder = InternalPath();
    // A failed create is only logged; the folders are applied anyway.
    if (ForceDirectories(folder) < 0) Log(&TAppDataCore::LogWarn, QStringLiteral("Cannot create folder: ") + folder);
    ApplyInternalFolders(folder);
}

/* --------------------------------------------------------------- tray */

void TfrmSettings::TrayChoicesChanged()
{
    // Close-to-tray can be chosen only while minimize-to-tray is on.
    chkCloseToTray->setEnabled(chkTrayMinimize->isChecked());
    if (FInitialized) emit TrayChanged();
}

/* ----------------------------------------------------------- appearance */

void TfrmSettings::ApplyHints()
{
    // The hide time is seconds on the spinner and ms in the calls: 8 → 8000.
    if (!FInitialized) return;
    if (AppData) {
        AppData->SetHintType(chkShowTips->isChecked() ? htTooltips : htOff);
        AppData->SetHideHint(spnHintHideAfter->Value() * 1000);
    }
    SetHintDelays(pnlPreviewDelay->Value(), spnHintHideAfter->Value() * 1000);
    emit HintsChanged();
}

void TfrmSettings::ApplyOpacity()
{
    if (!FInitialized) return;
    const int value = std::clamp(spnOpacity->Value(), 0, 255);
    if (AppData) AppData->Opacity = value;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        // Skips the splash screen and any window type other than plain windows and dialogs, so
        // tool windows and pop-ups keep their opacity.
        if (!w->isWindow() || w->objectName() == QLatin1String("frmSplash") || w->inherits("TfrmSplash")) continue;
        const Qt::WindowType type = w->windowType();
        if (type != Qt::Window && type != Qt::Dialog) continue;
        if (auto* form = qobject_cast<TQuillForm*>(w)) {
            form->SetAlphaBlendValue(value);
            // At 255, alpha blending is turned off rather than blending at full value.
            form->SetAlphaBlend(value < 255);
        } else {
            // Plain widgets take opacity as 0..1: 250 → 250/255, about 0.98.
            w->setWindowOpacity(value / 255.0);
        }
    }
}

void TfrmSettings::FontClick()
{
    // The dialog starts from the main form's font, or this dialog's when there is no main form.
    QWidget* main = ApplicationMainForm();
    FontDialog->SetFont(main ? main->font() : font());
    if (FontDialog->Execute()) ApplyFont();
}

void TfrmSettings::ApplyFont()
{
    const QFont f = FontDialog->Font();
    if (auto* app = TAppData::Instance()) app->SetFont(f);
    for (QWidget* w : QApplication::topLevelWidgets()) {
        // Drawing forms keep their own font.
        if (!w->isWindow() || w->inherits("TDrawingForm") || w->objectName() == QLatin1String("TDrawingForm")) continue;
        const Qt::WindowType type = w->windowType();
        if (type != Qt::Window && type != Qt::Dialog) continue;
        w->setFont(f);
    }
    if (QWidget* main = ApplicationMainForm())
        if (auto* bar = main->findChild<QStatusBar*>())
            bar->setFixedHeight(QFontMetrics(font()).boundingRect(QStringLiteral("pT|")).height() + 5);
    emit FontApplied();
}

/* ------------------------------------------------------------- priority */

void TfrmSettings::ApplyPriority()
{
    if (!FInitialized) return;
    // The user's choice stays on the track bar (and is saved) even when the
    // system refuses it now: a normal user may lower the priority but not
    // raise it again; the next start applies it.
    const int wanted = trkPriority->value();
    // A failed change is only logged, and the slider keeps the user's choice.
    if (!SetProcessNice(NiceOfPriority(wanted)))
        Log(&TAppDataCore::LogWarn,
            QStringLiteral("Cannot change the process priority to %1 (nice %2) now: not allowed. The choice is kept and "
                           "applies at the next start.")
                .arg(wanted == 1 ? "Low" : wanted == 2 ? "Normal" : "High")
                .arg(NiceOfPriority(wanted)));
}

/* ------------------------------------------------------------- hot keys */

const TfrmSettings::THotKeyRow* TfrmSettings::HotKeyRow(int Id) const
{
    // Returns null for an unknown id.
    for (const THotKeyRow& row : FHotKeys)
        if (row.Id == Id) return &row;
    return nullptr;
}

void TfrmSettings::HotKeyClicked(int Id)
{
    if (const THotKeyRow* row = HotKeyRow(Id)) HotKeyHandler(*row);
}

// An empty key unticks its row even before initialization. After initialization, a ticked
// main-command row emits its key, and then the row is registered or unregistered, but only when a
// registrar exists. A failed registration is logged and leaves the box ticked.
void TfrmSettings::HotKeyHandler(const THotKeyRow& Row)
{
    const TShortCut key = ShortCutFromKeySequence(Row.Edit->keySequence());
    if (key == 0) Row.Check->setChecked(false);
    if (!FInitialized) return;
    const bool on = Row.Check->isChecked();
    if (on && Row.MainCommand) emit HotKeyShortcutChanged(Row.Id, key);
    IHotKeyRegistrar* reg = HotKeyRegistrar();
    if (!reg) return;
    if (!on) {
        reg->UnregisterHotKey(Row.Id);
        return;
    }
    if (!reg->RegisterHotKey(Row.Id, key))
        Log(&TAppDataCore::LogWarn, QStringLiteral("Cannot register global shortcut for \"%1\"")
                                        .arg(QString::fromLatin1(Row.Name)));
}

// Entering an editor unticks an active row and unregisters its key, so the key being typed is not
// live. The user ticks the box again to register the new key.
void TfrmSettings::HotKeyEditorEntered(const THotKeyRow& Row)
{
    if (!Row.Check->isChecked()) return;
    Row.Check->setChecked(false);
    HotKeyHandler(Row);
}

bool TfrmSettings::eventFilter(QObject* Watched, QEvent* Event)
{
    // Matching on the parent covers the inner line edits that the filter was also installed on.
    if (Event->type() == QEvent::FocusIn)
        for (const THotKeyRow& row : FHotKeys)
            if (Watched == row.Edit || Watched->parent() == row.Edit) {
                HotKeyEditorEntered(row);
                break;
            }
    return TQuillForm::eventFilter(Watched, Event);
}

/* ----------------------------------------------------------- categories */

void TfrmSettings::CategoriesApply()
{
    // The category folders go there: a usable path that is missing is made.
    if (edtCategFolder->PathHasValidChars().isEmpty()) ForceDirectories(edtCategFolder->Path());
    // PathIsValidMsg tells the user what is wrong itself, and Apply stops there.
    if (!edtCategFolder->PathIsValidMsg()) return;
    const QStringList lines = mmoCategories->toPlainText().split(QLatin1Char('\n'));
    const QString bad = FirstInvalidCategory(lines);
    // A null result means every line passed.
    if (!bad.isNull()) {
        MessageError(InvalidCategoryMessage(bad));
        return;
    }
    // The cleaned list is both saved and put back in the memo, so both show the same list.
    const QStringList clean = CleanCategories(lines);
    try {
        SaveCategories(InternalPath() + QString::fromLatin1(CategoriesFileName), clean);
    } catch (const std::exception& e) {
        MessageError(QStringLiteral("Cannot save categories file:\r\n") + QString::fromUtf8(e.what()));
        return;
    }
    const bool wasInit = FInitialized;
    FInitialized = false;
    mmoCategories->SetLines(clean);
    FInitialized = wasInit;
    lblCategInfo->setVisible(false);
    emit CategoriesChanged();
}

/* -------------------------------------------------------------- general */

void TfrmSettings::AutoStart(bool Enable)
{
    TAppData* app = TAppData::Instance();
    // Uses the application object when there is one, else registers the executable path directly.
    const bool ok = app ? app->RunSelfAtStartUp(Enable) : TAppData::RunFileAtStartUp(ExecutablePath(), Enable);
    if (ok) MessageInfo(QStringLiteral("Done!"));
    else if (Enable) MessageWarning(QStringLiteral("Cannot add Velora to 'StartUp' folder!"));
    else MessageWarning(QStringLiteral("Cannot remove Velora from 'StartUp' folder!"));
}

void TfrmSettings::BrowseSound()
{
    QString file = edtSndFile->text();
    // With an empty box, browsing starts in the default sound's folder.
    if (file.isEmpty()) file = QFileInfo(DefaultSoundFile()).absolutePath() + QLatin1Char('/');
    if (!PromptToLoadFile(file, QStringLiteral("Audio files|*.wav;*.mp3;*.oga;*.ogg"),
                          QStringLiteral("Select a sound file...")))
        return;
    edtSndFile->setText(file);
}

void TfrmSettings::BrowseEditor()
{
    QString file = edtExtEditor->text();
    if (file.isEmpty()) file = QStringLiteral("/usr/bin/");
    if (!PromptToLoadFile(file, QStringLiteral("Applications|*"), QStringLiteral("Select an application...")))
        return;
    const QFileInfo fi(file);
    // Only an existing executable file is accepted; anything else leaves the box unchanged.
    if (!fi.isFile() || !fi.isExecutable()) {
        MessageError(QStringLiteral("This file is not a program that can be started:\r\n") + file);
        return;
    }
    edtExtEditor->setText(file);
}

void TfrmSettings::ResetWallCoordinates()
{
    // Both origins are written as 0.
    RegWriteInteger(HKEY_CURRENT_USER, QString::fromLatin1(kDesktopKey), QStringLiteral("WallpaperOriginX"), 0);
    RegWriteInteger(HKEY_CURRENT_USER, QString::fromLatin1(kDesktopKey), QStringLiteral("WallpaperOriginY"), 0);
}

/* --------------------------------------------------------------- thumbs */

void TfrmSettings::ResetThumbCache()
{
    // Only what the thumbnail cache wrote: the internal folder is the
    // user's choice and may hold anything else.
    const QString folder = ThumbFolder();
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) return;
    // Thumb files end in .jpg. A .tmp file counts only when ".jpg." appears in its name, as in
    // a.jpg.123.tmp.
    auto isThumbFile = [](const QString& name) {
        return name.endsWith(QLatin1String(".jpg"))
               || (name.endsWith(QLatin1String(".tmp")) && name.contains(QLatin1String(".jpg.")));
    };
    auto clearFiles = [&](QDir dir) {
        for (const QString& f : dir.entryList(QDir::Files | QDir::Hidden))
            if (isThumbFile(f)) dir.remove(f);
    };
    QDir root(folder);
    clearFiles(root);
    for (const QString& sub : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden)) {
        // Only two-character subfolders are treated as cache shards. Symlinked shards are skipped,
        // so the sweep stays inside the thumb folder.
        if (sub.size() != 2) continue;
        QDir shard(root.filePath(sub));
        if (QFileInfo(shard.path()).isSymLink()) continue;
        clearFiles(shard);
        root.rmdir(sub);  // only when empty
    }
    // The in-memory cache is cleared after the files.
    ThumbCache().Clear();
}

void TfrmSettings::CleanOrphanThumbs()
{
    if (!MesajYesNo(QStringLiteral("This will scan all playlists and delete unreferenced thumbnails. Continue?")))
        return;
    RThumbCleanStats stats;
    {
        // The busy cursor is held only for the scan and restored before the result box appears.
        auto busy = TCursorGuard::CursorBusy();
        ::CleanOrphanThumbs(ThumbFolder(), TAppDataCore::AppDataFolder(), CurrentList ? CurrentList() : nullptr, stats);
    }
    MessageInfo(QStringLiteral("Scanned %1 playlists, found %2 referenced thumbs.\r\nDeleted %3 orphan files, reclaimed %4.")
                    .arg(stats.PlaylistsScanned)
                    .arg(stats.ThumbsReferenced)
                    .arg(stats.OrphansDeleted)
                    .arg(FormatBytes(stats.BytesFreed, 1)));
}

/* --------------------------------------------------------- screen saver */

void TfrmSettings::ScreenSaverMoreSettings()
{
    // FileExistsMsg tells the user when the program is missing, and nothing is started.
    if (!FileExistsMsg(ScreenSaverProgram())) return;
    const ShellResult r = Shell().StartProgram(ScreenSaverProgram(), {QStringLiteral("-c")}, TAppDataCore::AppFolder());
    if (!r.Ok()) MessageError(ShellErrorText(r.Code, ScreenSaverProgram()));
}

void TfrmSettings::ScreenSaverPreview()
{
    if (!FileExistsMsg(ScreenSaverProgram())) return;
    const ShellResult r = Shell().StartProgram(ScreenSaverProgram(), {QStringLiteral("-s")}, TAppDataCore::AppFolder());
    if (!r.Ok()) MessageError(ShellErrorText(r.Code, ScreenSaverProgram()));
}

void TfrmSettings::ScreenSaverSetDefault()
{
    const QString program = ScreenSaverProgram();
    if (!FileExistsMsg(program)) return;
    // The theme is installed first. The X screen saver entry is added only if that worked and the
    // X screen saver is running.
    bool ok = InstallScreenSaverTheme(QStringLiteral("velorass"), QStringLiteral("Velora Screen Saver"), program,
                                      {QStringLiteral("--root")});
    if (ok && XScreenSaverRunning()) {
        // Each single quote becomes '\'' so the shell reads the path as one word: /a/b'c becomes
        // '/a/b'\''c' --root.
        QString quoted = program;
        quoted.replace(QLatin1Char('\''), QLatin1String("'\\''"));
        ok = AddXScreenSaverProgram(QStringLiteral("Velora Screen Saver"),
                                    QLatin1Char('\'') + quoted + QStringLiteral("' --root"));
    }
    if (ok) MessageInfo(QStringLiteral("Done!"));
    else MessageError(QStringLiteral("Cannot install the screen saver!"));
}

void TfrmSettings::ScreenSaverIntervalChanged()
{
    if (!FInitialized) return;
    // Minutes to seconds, for example 3 → 180. Both targets get the same value.
    const int seconds = spn_SSInterval->Value() * 60;
    if (!SetScreenSaverTimeout(seconds)) Log(&TAppDataCore::LogWarn, QStringLiteral("Cannot set the screen saver time-out."));
    if (XScreenSaverRunning() && !SetXScreenSaverTimeout(seconds))
        Log(&TAppDataCore::LogWarn, QStringLiteral("Cannot write ") + XScreenSaverConfigFile());
}

void TfrmSettings::UsePasswordClicked()
{
    // "1" when ticked, else "0".
    RegWriteString(HKEY_CURRENT_USER, QString::fromLatin1(kDesktopKey), QStringLiteral("ScreenSaverIsSecure"),
                   chkUsePassword->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
}

/* ---------------------------------------------------------------- pages */

void TfrmSettings::UpdatePageTabs()
{
    // A host tab is visible only while a page with a Create function is registered under its
    // object name.
    for (QWidget* tab : {tabPower, tabPlaylist, tabAI}) {
        const int i = PageControl->indexOf(tab);
        const bool has = Pages().contains(tab->objectName()) && Pages()[tab->objectName()].Page.Create;
        PageControl->setTabVisible(i, has);
    }
}

void TfrmSettings::PageChanged()
{
    UpdatePageTabs();
    // A saved tab waiting for its page becomes current once its tab is visible. The signal blocker
    // keeps currentChanged from running PageChanged again.
    if (FWantedTab) {
        const int wanted = PageControl->indexOf(FWantedTab);
        if (PageControl->isTabVisible(wanted)) {
            FWantedTab = nullptr;
            const QSignalBlocker block(PageControl);
            PageControl->setCurrentIndex(wanted);
        }
    }
    QWidget* current = PageControl->currentWidget();
    const QColor emphasis = palette().color(QPalette::Highlight);
    // The current tab's text gets the highlight colour; an invalid QColor puts the others back to
    // the default.
    for (int i = 0; i < PageControl->count(); ++i)
        PageControl->tabBar()->setTabTextColor(i, PageControl->widget(i) == current ? emphasis : QColor());
    // The hosted page of the active tab, made on its first activation.
    QWidget* activePage = nullptr;
    auto it = Pages().find(current ? current->objectName() : QString());
    if (it != Pages().end() && it->Page.Create && PageControl->isTabVisible(PageControl->currentIndex())) {
        if (!it->Made) {
            // Create may return null, for example when there are no settings. The tab then stays
            // empty, and a later activation tries again.
            it->Made = it->Page.Create(current);
            if (it->Made) {
                if (current->layout()) current->layout()->addWidget(it->Made);
                it->Made->show();
            }
        }
        activePage = it->Made;
    }
    FCurrentPage = activePage;
    // The page counts as active only while the dialog is visible.
    UpdateActivePage(isVisible());
}

// Deactivates the previous page and then activates the new one, and does nothing when they are the
// same. Example: switching from Power to General while shown sends Activated(false) to the power
// page and Activated(true) to none.
void TfrmSettings::UpdateActivePage(bool Shown)
{
    QWidget* activePage = Shown ? FCurrentPage.data() : nullptr;
    if (activePage == FActivePage) return;
    for (TPageSlot& slot : Pages())
        if (slot.Made && slot.Made == FActivePage && slot.Page.Activated) slot.Page.Activated(slot.Made, false);
    FActivePage = activePage;
    for (TPageSlot& slot : Pages())
        if (slot.Made && slot.Made == activePage && slot.Page.Activated) slot.Page.Activated(slot.Made, true);
}

void TfrmSettings::showEvent(QShowEvent* Event)
{
    TQuillForm::showEvent(Event);
    FWantedTab = nullptr;  // the user sees the dialog: its tab is the user's
    // Showing the dialog activates the current hosted page.
    UpdateActivePage(true);
}

void TfrmSettings::hideEvent(QHideEvent* Event)
{
    TQuillForm::hideEvent(Event);
    // Hiding the dialog deactivates the active page, which stops, for example, the power page's
    // timer.
    UpdateActivePage(false);
}

// A hidden tab, such as a host tab without a page, is not selected, and the current tab stays.
void TfrmSettings::ShowTab(QWidget* Tab)
{
    show();
    raise();
    activateWindow();
    const int i = PageControl->indexOf(Tab);
    if (PageControl->isTabVisible(i)) {
        const QSignalBlocker block(PageControl);
        PageControl->setCurrentIndex(i);
    }
    PageChanged();
}

void TfrmSettings::ShowStartUpTab() { ShowTab(tabStartUp); }
void TfrmSettings::ShowScreenSaverTab() { ShowTab(tabScreenSaver); }
void TfrmSettings::ShowGeneralTab() { ShowTab(tabGeneral); }
void TfrmSettings::ShowPlstSettingsTab() { ShowTab(tabPlaylist); }
void TfrmSettings::ShowAITab() { ShowTab(tabAI); }
