/*
 * The main window of a wallpaper program: it builds its menus, monitor overview, buttons and
 * status bar, and later, in the post-initialization, hooks session end, display loss and
 * single-instance requests, creates the settings, playlist and reminder windows and reads the INI
 * file. Its commands apply the playlist's current item to the monitors, downloading an online item
 * first when it has no file. Closing runs one clean-up, guarded by FCleaned, whose steps go in a
 * fixed order and are each wrapped by Step, so one failing step does not stop the rest. Outside
 * events such as a handed-over file, a display change or a resume from sleep wait until open
 * dialog boxes have closed.
 */
#include "MainForm.h"
#include "LateIcons.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QDate>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSplitter>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>
#include <cstdio>
#include <typeinfo>

#include "FormMinimalist.h"
#include "FormPlaylist.h"
#include "FormPlaylistActions.h"
#include "FormSettings.h"
#include "InternetLabel.h"
#include "PluginBase.h"
#include "ShellSettings.h"
#include "FormReminder.h"
#include "MainDrop.h"
#include "ShellWindows.h"
#include "VmDesktop.h"
#include "VmMonitors.h"
#include "VmMonitorsPnl.h"
#include "VmPlayList.h"
#include "VmRecentStack.h"
#include "VmWallpaperBase.h"
#include "QuillVcl/Common/Mru.h"
#include "WallpaperCommands.h"
#include "uInitialization.h"
#include "Platform/DebugOutput.h"
#include "Platform/Dialogs.h"
#include "Platform/ResumeWatch.h"
#include "Platform/PartFiles.h"
#include "Platform/SessionEnd.h"
#include "Platform/SingleInstance.h"
#include "QuillCore/Debugger.h"
#include "QuillCore/IO.h"
#include "QuillVcl/Common/CursorGuard.h"
#include "QuillVcl/Common/Dialogs.h"
#include "QuillVcl/Common/IniFile.h"
#include "QuillVcl/Common/PowerSettings.h"
#include "QuillVcl/Common/Shell.h"
#include "QuillVcl/Visual/AppData.h"
#include "QuillVcl/Visual/CountDown.h"
#include "QuillVcl/Common/ShownWidgets.h"

// The running main window; the destructor clears it only when it still points at that window, so
// callbacks test it before use.
TfrmVelora* frmVelora = nullptr;
// Set by the Exit action and by session end, so that CloseQuery closes the program instead of
// hiding it in the tray.
bool ForceClose = false;
// The three one-time flags below are read in LoadINIFile and written back in SaveINIFile;
// GreetingClicked sets EasterEggShown.
bool SocialShown = false;
bool EasterEggShown = false;
bool SendFeedbackShown = false;

namespace {
// The tag of the restore request on the single-instance socket.
const QString kRestoreTag = QStringLiteral("restore");

// A shut-down step that fails is reported on stderr and in the log (never
// in a box: a log-out must not wait for one) and the next one runs.
template <class F>
void Step(const char* What, F&& Work)
{
    // The message is built inside the handlers and reported after them; a Work that returns
    // normally leaves before any report.
    QString msg;
    try {
        Work();
        return;
    } catch (const std::exception& e) {
        msg = QStringLiteral("Velora shutdown: %1 failed - %2").arg(QString::fromUtf8(What), QString::fromUtf8(e.what()));
    } catch (...) {
        msg = QStringLiteral("Velora shutdown: %1 failed").arg(QString::fromUtf8(What));
    }
    std::fprintf(stderr, "%s\n", qPrintable(msg));
    // Without an application object only stderr receives the message.
    if (AppData)
        AppData->LogError(msg);
}

}  // namespace

// Empties the list's recent stack by deleting its first item until Count reaches zero; a null
// list, or a list without a stack, is left as it is.
void ClearRecentStack(TMonitorsEx* List)
{
    if (!List || !List->RecentStack()) return;
    TRecentStack* stack = List->RecentStack();
    while (stack->Count() > 0) stack->DeleteItem(stack->Items(0));
}

// Reads the monitors' change counter; it is 0 when there is no main window or it has no monitors.
int TotalWallpapersChanged()
{
    TMonitorsEx* m = frmVelora ? frmVelora->Monitors() : nullptr;
    return m ? m->TotalWallChanged : 0;
}

/* ------------------------------------------------------------- creation */

TfrmVelora::TfrmVelora(QWidget* Owner) : TQuillForm(Owner, asPosOnly)
{
    setObjectName(QStringLiteral("frmVelora"));
    // Set before anything else, because FormPostInitialize and CleanUp both test it.
    FCleaned = false;
    setMinimumSize(380, 280);
    resize(900, 720);
    // The controls come first, because WireEvents connects to the actions and widgets created
    // here.
    BuildControls();
    WireEvents();
    BuildCommands();
    BuildMenus();
}

TfrmVelora::~TfrmVelora()
{
    // The hot-key registrar is cleared only when it is this window's own, so a registrar set by
    // other code stays in place.
    if (HotKeyRegistrar() == FHotKeys.get()) SetHotKeyRegistrar(nullptr);
    DoDestroy();
    if (frmVelora == this) frmVelora = nullptr;
}

void TfrmVelora::BuildControls()
{
    // Zero margins and spacing let the menu, the label, the splitter and the status bar sit edge
    // to edge.
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    MainMenu = new QMenuBar(this);
    MainMenu->setObjectName(QStringLiteral("MainMenu"));
    root->setMenuBar(MainMenu);
    QMenu* file = MainMenu->addMenu(QStringLiteral("&File"));
    file->setObjectName(QStringLiteral("mnuFile"));
    mnuRecentPlaylists = file->addMenu(QStringLiteral("Re&cent playlists..."));
    mnuRecentPlaylists->setObjectName(QStringLiteral("mnuRecentPlaylists"));
    // Holds at most 12 recent playlists, listed under the submenu; a click goes to
    // MruPlaylistsMenuClick.
    MruPlaylists = new TMostRecentFiles(this);
    MruPlaylists->setObjectName(QStringLiteral("MruPlaylists"));
    MruPlaylists->SetMaxFiles(12);
    MruPlaylists->SetOwnerMenuItem(mnuRecentPlaylists);
    MruPlaylists->OnMenuClick = [this](QObject*, const QString& f) { MruPlaylistsMenuClick(f); };
    actExit = new QAction(QStringLiteral("E&xit"), this);
    actExit->setObjectName(QStringLiteral("actExit"));
    file->addSeparator();
    file->addAction(actExit);
    QMenu* wall = MainMenu->addMenu(QStringLiteral("&Wallpaper"));
    wall->setObjectName(QStringLiteral("mnuWallpaper"));
    actApplyCurWal = new QAction(QStringLiteral("&Apply current wallpaper"), this);
    actApplyCurWal->setObjectName(QStringLiteral("actApplyCurWal"));
    actNexWallp = new QAction(QStringLiteral("&Next wallpaper"), this);
    actNexWallp->setObjectName(QStringLiteral("actNexWallp"));
    actNexWallp->setShortcut(QKeySequence(QStringLiteral("Ctrl+Alt+N")));
    wall->addAction(actApplyCurWal);
    wall->addAction(actNexWallp);
    mnuMonitor = MainMenu->addMenu(QStringLiteral("Monitors"));
    mnuMonitor->setObjectName(QStringLiteral("mnuMonitor"));
    mnuIdentify = mnuMonitor->addAction(QStringLiteral("Identify"));
    mnuIdentify->setObjectName(QStringLiteral("mnuIdentify"));
    QMenu* view = MainMenu->addMenu(QStringLiteral("&View"));
    view->setObjectName(QStringLiteral("mnuView"));
    actStayOnTop = new QAction(QStringLiteral("Stay on &top"), this);
    actStayOnTop->setObjectName(QStringLiteral("actStayOnTop"));
    actStayOnTop->setCheckable(true);
    view->addAction(actStayOnTop);
    // The group makes the simple and complete interface actions exclusive, so checking one
    // unchecks the other.
    auto* gui = new QActionGroup(this);
    mnuGUISimple = new QAction(QStringLiteral("Simple interface"), gui);
    mnuGUISimple->setObjectName(QStringLiteral("mnuGUISimple"));
    mnuGUIFull = new QAction(QStringLiteral("Complete interface"), gui);
    mnuGUIFull->setObjectName(QStringLiteral("mnuGUIFull"));
    for (QAction* a : {mnuGUISimple, mnuGUIFull}) {
        a->setCheckable(true);
        view->addAction(a);
    }
    // A hidden beta-test entry; nothing here shows it.
    mnuBetaTest = view->addAction(QStringLiteral("[BT] Add some online walls for testing"));
    mnuBetaTest->setObjectName(QStringLiteral("mnuBetaTest"));
    mnuBetaTest->setVisible(false);

    lblCommunity = new TInternetLabel(this);
    lblCommunity->setObjectName(QStringLiteral("lblCommunity"));
    lblCommunity->setText(QStringLiteral("Join the community!"));
    lblCommunity->setAlignment(Qt::AlignCenter);
    root->addWidget(lblCommunity);

    // The splitter's first pane is pnlTop; AttachPlaylistContainer adds the playlist as the second
    // pane, and neither pane can collapse.
    SplitterPlst = new QSplitter(Qt::Vertical, this);
    SplitterPlst->setObjectName(QStringLiteral("SplitterPlst"));
    SplitterPlst->setHandleWidth(3);
    SplitterPlst->setChildrenCollapsible(false);
    root->addWidget(SplitterPlst, 1);

    pnlTop = new QWidget(SplitterPlst);
    pnlTop->setObjectName(QStringLiteral("pnlTop"));
    auto* top = new QHBoxLayout(pnlTop);
    top->setContentsMargins(4, 4, 4, 4);
    MonitorOverview = new TMonitorsPnl(pnlTop);
    MonitorOverview->setFrameShape(QFrame::StyledPanel);
    top->addWidget(MonitorOverview, 1);
    pnlButtons = new QWidget(pnlTop);
    pnlButtons->setObjectName(QStringLiteral("pnlButtons"));
    auto* col = new QVBoxLayout(pnlButtons);
    col->setContentsMargins(0, 0, 0, 0);
    // Makes a 36x32 icon button for the column whose click triggers the given action, so the
    // button and the menu entry run the same handler.
    auto makeButton = [this, col](const char* name, QStyle::StandardPixmap icon, const QString& hint, QAction* act) {
        auto* b = new QPushButton(pnlButtons);
        SetStandardIconLater(b, icon);
        b->setObjectName(QLatin1String(name));
        b->setToolTip(hint);
        b->setFixedSize(36, 32);
        if (act) connect(b, &QPushButton::clicked, act, &QAction::trigger);
        col->addWidget(b);
        return b;
    };
    btnApplyCur = makeButton("btnApplyCur", QStyle::SP_DialogApplyButton, QStringLiteral("Apply current wallpaper"),
                             actApplyCurWal);
    btnNext = makeButton("btnNext", QStyle::SP_MediaSkipForward, QStringLiteral("Next wallpaper"), actNexWallp);
    btnFeedback = new QPushButton(QStringLiteral("Send feedback"), pnlButtons);
    btnFeedback->setObjectName(QStringLiteral("btnFeedback"));
    btnFeedback->setVisible(false);
    col->addWidget(btnFeedback);
    col->addStretch(1);
    top->addWidget(pnlButtons);
    pnlTop->setMinimumHeight(140);
    SplitterPlst->addWidget(pnlTop);

    // StatusPanel0 takes the stretch with an Ignored horizontal policy, so a long path shown there
    // does not widen the window; StatusPanel1 keeps a fixed 120 pixels.
    StatusBar = new QWidget(this);
    StatusBar->setObjectName(QStringLiteral("StatusBar"));
    auto* status = new QHBoxLayout(StatusBar);
    status->setContentsMargins(6, 2, 6, 2);
    StatusPanel0 = new QLabel(QStringLiteral("No playlist loaded"), StatusBar);
    StatusPanel0->setObjectName(QStringLiteral("StatusPanel0"));
    StatusPanel0->setMinimumWidth(100);
    StatusPanel0->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    StatusPanel1 = new QLabel(QStringLiteral("Total files"), StatusBar);
    StatusPanel1->setObjectName(QStringLiteral("StatusPanel1"));
    StatusPanel1->setFixedWidth(120);
    StatusPanel1->setAlignment(Qt::AlignCenter);
    btnGreeting = new QPushButton(QStringLiteral("Happy new year"), StatusBar);
    btnGreeting->setObjectName(QStringLiteral("btnGreeting"));
    btnGreeting->setToolTip(QStringLiteral("Click me"));
    btnGreeting->setVisible(false);
    status->addWidget(StatusPanel0, 1);
    status->addWidget(btnGreeting);
    status->addWidget(StatusPanel1);
    root->addWidget(StatusBar);
}

void TfrmVelora::WireEvents()
{
    // ForceClose makes the close real, even when closing to the tray is on.
    connect(actExit, &QAction::triggered, this, [this] {
        ForceClose = true;
        close();
    });
    connect(actApplyCurWal, &QAction::triggered, this, [this] { actApplyCurWalExecute(); });
    connect(actNexWallp, &QAction::triggered, this, [this] { ApplyNextItem(); });
    connect(mnuIdentify, &QAction::triggered, this, [this] {
        if (Monitors()) Monitors()->IdentifyMonitors();
    });
    connect(mnuGUISimple, &QAction::triggered, this, [this] { SwitchGUI(gtSimple); });
    connect(mnuGUIFull, &QAction::triggered, this, [this] { SwitchGUI(gtAdvanced); });
    // Activating the community link also hides the label.
    connect(lblCommunity, &QLabel::linkActivated, lblCommunity, &QWidget::hide);
    connect(btnGreeting, &QPushButton::clicked, this, [this] { GreetingClicked(); });
    // A second start hands its text over through the application object; HandOver decides what to
    // do with it.
    if (TAppData* app = TAppData::Instance())
        connect(app, &TAppData::InstanceData, this, [this](const QString& text) { HandOver(text); });
    FResumeWatcher = new TResumeWatcher(this);
    connect(FResumeWatcher, &TResumeWatcher::Resumed, this, [this] { ResumedFromSleep(); });
    // MonitorOverview must already exist here, which BuildControls ensures.
    connect(MonitorOverview->Monitors(), &TMonitors::DisplaysChanged, this, [this] { DisplaysChanged(); });
}

// Both accessors return null while the overview or the playlist window is missing.
TMonitorsEx* TfrmVelora::Monitors() const { return MonitorOverview ? MonitorOverview->Monitors() : nullptr; }

TPlayList* TfrmVelora::CurrentPlayList() const { return frmPlaylist ? frmPlaylist->PlayList : nullptr; }

/* --------------------------------------------------- post-initialization */

void TfrmVelora::FormPostInitialize()
{
    TQuillForm::FormPostInitialize();
    if (FCleaned) return;  // closed before the start-up began
    TAppData* app = TAppData::Instance();
    Assert(app != nullptr, QStringLiteral("The main window needs the application object"));

    // Log-out and SIGTERM close the program in order; a "restore" request restores it.
    SetSessionEndHandler([](TSessionEnd) {
        ForceClose = true;
        // Written before anything of the close touches the display.
        SaveBeforeClosing();
        if (frmVelora) frmVelora->close();
        // A start-up window that refuses to close (the first-run wizard
        // without its agreement box) must not keep the program alive:
        // exit() does not ask the windows, as quit() does.
        QCoreApplication::exit(0);
    });
    // The handler that was installed before is captured at this point and runs after this window's
    // save, while the batch object is still alive.
    SetDisplayLostHandler([this, base = DisplayLostHandler()] {
        const TIniBatch batch;
        SaveAtDisplayLost();
        if (base) base();
    });
    // Only the restore tag is answered here (Result 1); every other message goes to the handler
    // that was there before.
    if (TSingleInstanceServer* server = app->InstanceServer()) {
        auto previous = server->OnMessage;
        server->OnMessage = [previous](THandOffMessage& Msg) {
            if (Msg.Tag == kRestoreTag) {
                Msg.Result = 1;
                // Only when the second start heard the answer.
                Msg.Taken = [] {
                    if (frmVelora) frmVelora->RestoreVelora();
                };
                return;
            }
            if (previous) previous(Msg);
        };
    }

    // The community label links to the support address set just above.
    app->ProductHome = ProductHomeUrl();
    app->ProductSupport = ProductSupportUrl();
    app->ProductUninstal = ProductUninstallUrl();
    app->ProductWelcome = ProductWelcomeUrl();
    lblCommunity->SetLink(app->ProductSupport);

    // Owned here and lent to the monitors further below; CleanUp frees it only after the monitors
    // are released.
    FPowerSettings = std::make_unique<TPowerSettings>();
    CorrectFormPositionDesktop(this);
    // No splash on the first run or in beta-tester mode.
    if (!app->RunningFirstTime() && !app->BetaTesterMode()) ShowSplashScreen(ShippedSplashSize());

    SetCaption(QStringLiteral("Initializing forms..."));
    // The settings window is created before the playlist, and its existence decides whether the
    // settings-page callback is installed.
    CreateShellWindow(swSettings);
    SettingsWindowCreated();
    if (!ShellSettingsInstalled()) ApplyInternalFolders(ShellSettings().InternalPath());
    // What an earlier run's downloads left when they were cut (the folder is
    // known from here on).
    RemoveLeftPartFilesLater(TWallpaperBase::DownloadFolder, true);
    RemoveLeftPartFilesLater(DraggedImagesFolder(), true);
    if (frmSettings) {
        PlaylistDialogs().SettingsPage = [](const QString& Page) {
            if (!frmSettings) return;
            if (Page == QStringLiteral("General")) frmSettings->ShowGeneralTab();
            else frmSettings->ShowPlstSettingsTab();
        };
        PlaylistDialogsChanged();
        // The categories menu is rebuilt from scratch each time the settings window reports new
        // categories.
        connect(frmSettings, &TfrmSettings::CategoriesChanged, this, [this] {
            ClearCategoriesMenu();
            BuildCategoriesMenu();
        });
    }
    // The playlist window must exist and be initialized before its menus are bound and the tool
    // commands updated.
    app->CreateFormHidden(frmPlaylist, asFull, nullptr);
    frmPlaylist->Initialize();
    BindPlaylistMenus();
    UpdateToolCommands();
    CreateShellWindow(swPlaylistSettings);
    CreateShellWindow(swReminder);

    // The INI file is read only once the splitter, the playlist and the monitors exist, because it
    // restores all of them.
    LoadINIFile();
    SetCaption(QStringLiteral("Monitor overview..."));
    // The monitors use the power settings created above.
    Monitors()->PowerSettings = FPowerSettings.get();
    MonitorOverview->SetPlaylist(frmPlaylist->PlayList);
    MonitorOverview->LandscapeRes = TAppDataCore::AppSysDir() + QStringLiteral("MonitLandscape.png");
    MonitorOverview->PortraitRes = TAppDataCore::AppSysDir() + QStringLiteral("MonitPortrait.png");
    // Countdown ticks reach the tray only while a main window exists.
    TPluginBaseStatic::OnCountDownTick = [](quint32 left) {
        if (frmVelora) frmVelora->UpdateTrayCountdown(left);
    };
    // The two buttons show only their icons.
    btnApplyCur->setText(QString());
    btnNext->setText(QString());
    // The Identify entry is visible only under a debugger.
    mnuIdentify->setVisible(IsRunningUnderDebugger());

    LateInitialization();
    if (OnPostInitialized) OnPostInitialized();
}

/* ---------------------------------------------------------------- caption */

void TfrmVelora::SetCaption(const QString& sCaption, bool ForceRefresh)
{
    // The title is a welcome or product prefix, then the version, then " - " and the caption when
    // one is given, e.g. "Velora Wallpaper <version> - Saving INI file...".
    const bool first = AppData && AppData->RunningFirstTime();
    QString text = (first ? QStringLiteral("Welcome to Velora ") : QStringLiteral("Velora Wallpaper "))
                   + TAppData::GetVersionInfoV();
    if (!sCaption.isEmpty()) text += QStringLiteral(" - ") + sCaption;
    SetShownTitle(this, text);
    // Repaints at once, so the new title shows even while the event loop is busy.
    if (ForceRefresh) repaint();
}

/* --------------------------------------------------------------------- INI */

void TfrmVelora::AddRecentPlaylist(const QString& FileName)
{
    // Empty names are not added.
    if (MruPlaylists && !FileName.isEmpty()) MruPlaylists->AddItem(FileName);
}

void TfrmVelora::MruPlaylistsMenuClick(const QString& Filename)
{
    // Only names that IsPlaylistFile accepts are loaded.
    if (frmPlaylist && IsPlaylistFile(Filename)) frmPlaylist->LoadPlaylist(Filename);
}

void TfrmVelora::LoadINIFile()
{
    // The recent playlists live in the program's INI file; setting it loads them.
    MruPlaylists->SetIniFile(TAppDataCore::IniFile());
    {
        TIniFileApp ini(QStringLiteral("SpecialSettings"));
        // The proportions come back, not the pixels of another window size;
        // the playlist pane keeps at least a row of thumbnails (its minimum).
        const int height = ini.Read(QStringLiteral("pnlTop.Height"), 240);
        // The share is stored in thousandths and clamped to 0..1000; 0 means no share is stored,
        // and then the pixel height is used.
        FPaneShare = std::clamp(ini.Read(QStringLiteral("pnlTop.Share"), 0), 0, 1000);
        // Kept so that a save made before the panes are laid out writes back what was read.
        FPaneStored = {height, FPaneShare};
        if (FPaneShare == 0) {
            // With no share, e.g. a 300-pixel splitter and a stored height of 240: total =
            // max(300, 440) = 440, so the sizes become {240, 200}.
            const int total = std::max(SplitterPlst->height(), height + 200);
            SplitterPlst->setSizes({height, std::max(total - height, 100)});
        }
        ApplyPaneShare();
        SocialShown = ini.Read(QStringLiteral("SocialShown"), false);
        EasterEggShown = ini.Read(QStringLiteral("EasterEggShown"), false);
        SendFeedbackShown = ini.Read(QStringLiteral("SendFeedbackShown"), false);
        QFont f = font();
        if (ini.Read(QStringLiteral("MainFormFont"), &f)) setFont(f);
        // The AI engine reads its settings from the same section.
        if (Monitors()) Monitors()->AIEngine()->LoadSettings(&ini);
    }
    // The per-window section is named after the object name, "frmVelora".
    TIniFileApp form(objectName());
    mnuGUISimple->setChecked(form.Read(QStringLiteral("mnuGUISimple"), false));
    mnuGUIFull->setChecked(form.Read(QStringLiteral("mnuGUIFull"), false));
    // Only a checked simple entry selects the simple interface; when neither entry is checked, the
    // complete one is used.
    SwitchGUI(mnuGUISimple->isChecked() ? gtSimple : gtAdvanced);
    // Signals are blocked, so restoring the checkmark fires no handler.
    actStayOnTop->blockSignals(true);
    actStayOnTop->setChecked(form.Read(QStringLiteral("actStayOnTop"), false));
    actStayOnTop->blockSignals(false);
    const QString last = form.Read(QStringLiteral("LastUsedFolder"), QString());
    // An empty stored folder leaves the application's last folder as it is.
    if (!last.isEmpty() && AppData) AppData->SetLastUsedFolder(last);
}

void TfrmVelora::SaveINIFile()
{
    // Nothing is written while Initializing; the stored values stay as they are.
    if (Initializing) return;
    // Each object's writes reach the file in one save (a large file is written twice, not a dozen times).
    {
        TIniFileApp ini(QStringLiteral("SpecialSettings"));
        ini.BeginUpdate();
        // The date and version of this run are stored with the flags.
        ini.WriteDate(QStringLiteral("Last_Run"), Date());
        ini.Write(QStringLiteral("Version"), TAppData::GetVersionInfo(false));
        ini.Write(QStringLiteral("SocialShown"), SocialShown);
        ini.Write(QStringLiteral("EasterEggShown"), EasterEggShown);
        ini.Write(QStringLiteral("SendFeedbackShown"), SendFeedbackShown);
        // Panes not laid out yet (an end during the start) keep the stored proportions.
        if (SplitterPlst->count() > 1 && SplitterPlst->isVisible() && SplitterPlst->height() >= pnlTop->height()) {
            ini.Write(QStringLiteral("pnlTop.Height"), pnlTop->height());
            if (SplitterPlst->height() > 0)
                ini.Write(QStringLiteral("pnlTop.Share"), pnlTop->height() * 1000 / SplitterPlst->height());
        } else {
            ini.Write(QStringLiteral("pnlTop.Height"), FPaneStored.first);
            // A stored share of 0 is not written, so the pixel height alone stays in use.
            if (FPaneStored.second > 0) ini.Write(QStringLiteral("pnlTop.Share"), FPaneStored.second);
        }
        { const QFont f = font(); ini.Write(QStringLiteral("MainFormFont"), &f); }
        if (Monitors()) Monitors()->AIEngine()->SaveSettings(&ini);
        ini.EndUpdate();
    }
    TIniFileApp form(objectName());
    form.BeginUpdate();
    // Only the window's position and size are saved with its own settings.
    form.SaveForm(this, asPosOnly);
    form.Write(QStringLiteral("actStayOnTop"), actStayOnTop->isChecked());
    form.Write(QStringLiteral("mnuGUISimple"), mnuGUISimple->isChecked());
    form.Write(QStringLiteral("mnuGUIFull"), mnuGUIFull->isChecked());
    if (AppData) form.Write(QStringLiteral("LastUsedFolder"), AppData->LastUsedFolder());
    form.EndUpdate();
}

/* ----------------------------------------------------------------- closing */

bool TfrmVelora::CloseQuery()
{
    // With tray minimizing and close-to-tray both on, a close that is not forced only moves the
    // icons to the tray and is refused.
    if (ShellSettingsInstalled() && ShellSettings().TrayMinimize() && ShellSettings().CloseToTray() && !ForceClose) {
        PutIconsInTray();
        return false;
    }
    // When the base refuses the close, nothing is cleaned up.
    if (!TQuillForm::CloseQuery()) return false;
    CleanUp();
    return true;
}

void TfrmVelora::DoClose(TCloseAction& Action)
{
    // DoClose, FormDestroy and the destructor all lead to CleanUp; FCleaned makes it run only
    // once.
    TQuillForm::DoClose(Action);
    CleanUp();
}

void TfrmVelora::FormDestroy() { CleanUp(); }

void TfrmVelora::SaveForm()
{
    // A window closed during its start does not save its form state over the stored one.
    if (!FClosedInitializing) TQuillForm::SaveForm();
}

void TfrmVelora::CleanUp()
{
    if (FCleaned) return;
    // Recorded before the clean-up for SaveForm, which runs later.
    FClosedInitializing = Initializing;
    // The settings reach the disk before the clean-up's first call to the X
    // server; should the display go from here on, the end writes only what
    // the clean-up holds, not from what it has torn down.
    SaveBeforeClosing();
    // Set before the steps, so that re-entry through DoClose or FormDestroy, and any queued
    // handover, display or resume callback, stops at its own check.
    FCleaned = true;
    setWindowTitle(QStringLiteral("Shutting down..."));
    // Set to null once the monitors are released, so no later step reaches them.
    TMonitorsEx* list = Monitors();

    // Before the monitors were built there is no picture to hand over.
    Step("persisting the wallpaper", [&] {
        if (list && list->Count() > 0 && !Initializing) list->PersistToDesktop();
    });
    // The settings written from here on reach the INI file in one save each.
    TIniFile::BeginBatch();
    Step("stopping the plug-ins", [&] {
        if (list) list->StopAll();
    });
    Step("cancelling the downloads", [&] {
        if (frmPlaylist && frmPlaylist->PlayList) frmPlaylist->PlayList->CancelDownloadAll();
    });
    // Only beta testers get the box about closing during initialization.
    if (Initializing && AppData && AppData->BetaTesterMode())
        Step("reporting", [] {
            MessageError(QStringLiteral("Trying to shutdown the program while it is still initializing. Please report this error."));
        });
    Step("disabling the window", [&] { EnableDisable(this, false); });
    // The desktop icons and the task bar are shown again.
    Step("showing the desktop icons", [] {
        ShowDesktopIcons(true);
        ShowTaskBar(true);
    });
    Step("freeing the updater", [] { FreeShellWindow(swUpdater); });
    Step("freeing the reminder", [] { FreeShellWindow(swReminder); });
    Step("freeing the playlist settings", [] { FreeShellWindow(swPlaylistSettings); });
    // The settings window's pages hand their last values to the engine,
    // which lives with the monitors.
    Step("freeing the settings", [] { FreeShellWindow(swSettings); });
    // Playlists whose files are gone are dropped before the list is stored.
    Step("forgetting the recent playlists that are gone", [&] {
        MruPlaylists->ClearDeadPath();
        MruPlaylists->StoreList();
    });
    // Before the monitors go: the AI engine writes its settings and its key.
    Step("saving the INI file", [&] {
        SetCaption(QStringLiteral("Saving INI file..."));
        SaveINIFile();
    });
    // The monitors write their sections while their items exist, then go.
    Step("releasing the monitors", [&] {
        if (MonitorOverview) MonitorOverview->ReleaseMonitors();
        list = nullptr;
    });
    // The global is cleared before the window is freed, so code reached during the free sees no
    // playlist.
    Step("freeing the playlist", [] {
        TfrmPlaylist* plst = frmPlaylist;
        frmPlaylist = nullptr;
        TQuillForm::Free(plst);
    });
    // Ends the batch begun above, after the monitors and the playlist have written their sections.
    Step("writing the settings", [] { TIniFile::EndBatch(); });
    // Freed after the monitors, which hold a pointer to these settings.
    Step("freeing the power settings", [&] { FPowerSettings.reset(); });
    // The in-memory log goes to Velora.log.txt in the application-data folder; a failure is
    // reported with the exception's type and text on debug output and stderr, and shutdown goes
    // on.
    if (AppData && AppData->RamLog) {
        try {
            AppData->RamLog->SaveAsText(TAppDataCore::AppDataFolder() + QStringLiteral("Velora.log.txt"));
        } catch (const std::exception& e) {
            const QString msg = QStringLiteral("Velora shutdown: log save failed - ") + QString::fromLatin1(typeid(e).name())
                                + QStringLiteral(": ") + QString::fromUtf8(e.what());
            OutputDebugText(msg);
            std::fprintf(stderr, "%s\n", qPrintable(msg));
        }
    }
}

void TfrmVelora::SaveAtDisplayLost()
{
    // The clean-up wrote them already, or the start-up has not read them yet.
    if (FCleaned || Initializing) return;
    // Saves the same data as the clean-up without freeing anything, since the program may go on or
    // be killed.
    Step("saving the playlist", [] {
        if (frmPlaylist) frmPlaylist->SaveAtDisplayLost();
    });
    Step("forgetting the recent playlists that are gone", [&] {
        MruPlaylists->ClearDeadPath();
        MruPlaylists->StoreList();
    });
    Step("saving the INI file", [&] { SaveINIFile(); });
    Step("saving the monitors", [&] {
        // The monitors save directly, as they are not released here.
        if (TMonitorsEx* list = Monitors()) list->SaveSettings();
    });
    // The windows the clean-up frees that the application object does not own.
    Step("saving the updater", [] { SaveShellWindow(swUpdater); });
    Step("saving the reminder", [] {
        if (frmReminder) frmReminder->SaveFormState();
    });
}

void TfrmVelora::RestoreVelora()
{
    // Runs when a second start's restore request has been answered.
    FreeRemote();
    PutIconsInTaskBar();
    LeavePanic();
}

/* ------------------------------------------------------- platform events */

void TfrmVelora::HandOver(const QString& FileName)
{
    // An empty name, or no playlist window, is ignored.
    if (FileName.isEmpty() || !frmPlaylist) return;
    // A playlist loaded or an item applied under an open box would free what
    // the box's caller holds.
    if (DialogBoxOpen()) {
        // Retried with the same name once the last box closes.
        AfterDialogBoxes(this, [this, FileName] { HandOver(FileName); });
        return;
    }
    // E.g. "Home.VELORA" loads as a playlist; an image or video is appended; any other file is
    // ignored.
    if (FileName.endsWith(QStringLiteral(".Velora"), Qt::CaseInsensitive)) {
        frmPlaylist->LoadPlaylist(FileName);
    } else if (IsImage(FileName) || IsVideo(FileName)) {
        TPlayList* list = frmPlaylist->PlayList;
        list->Wallpapers()->AppendFile(FileName);
        // Once it was added (a check for invalid images decodes it first).
        QPointer<TfrmVelora> self(this);
        list->Wallpapers()->AfterAppends([self, list, FileName] {
            // The QPointer is null once the window is gone, and Cleaned() is true once the
            // clean-up has begun; either stops the handling.
            if (!self || self->Cleaned()) return;
            list->ListChanged();
            // The picture or video handed over, also when the playlist had it already
            // (the append left it where it was); a refused file shows nothing.
            const int at = list->Wallpapers()->FindFile(FileName);
            if (at < 0) return;
            list->SetCursorPosition(at);
            self->actApplyCurWalExecute();
        });
    }
}

void TfrmVelora::DisplaysChanged()
{
    if (Initializing || FCleaned) return;
    if (DialogBoxOpen()) {
        // Rebuilding frees every monitor and plug-in: once the boxes closed.
        if (!FDisplaysChangeWaiting) {
            FDisplaysChangeWaiting = true;
            AfterDialogBoxes(this, [this] {
                FDisplaysChangeWaiting = false;
                DisplaysChanged();
            });
        }
        return;
    }
    if (AppData) AppData->LogInfo(QStringLiteral("The displays changed. Rebuilding the monitors..."));
    // Rebuilds every monitor with its plug-in.
    UpdateMonitors(true);
}

void TfrmVelora::ResumedFromSleep()
{
    if (Initializing || FCleaned || !Monitors()) return;
    if (DialogBoxOpen()) {
        // Each resume signal that arrives while a box is open queues its own retry.
        AfterDialogBoxes(this, [this] { ResumedFromSleep(); });
        return;
    }
    if (AppData) AppData->LogInfo(QStringLiteral("System resumed from sleep. Reapplying wallpapers..."));
    TMonitorsEx* list = Monitors();
    for (int i = 0; i < list->Count(); ++i) {
        TVmMonitorEx* m = list->Items(i);
        // Hidden monitors and monitors without a wallpaper are skipped; only a wallpaper whose
        // file is on disk is applied again.
        if (!m->Visible() || !m->Wallpaper()) continue;
        if (TMonitorsEx::ItemOnDisk(m->Wallpaper())) m->ApplyWallpaper(m->Wallpaper(), false);
        // An enabled countdown of a static plug-in restarts, whether or not the picture was
        // applied again.
        if (auto* stat = dynamic_cast<TPluginBaseStatic*>(m->PluginObj()); stat && stat->CntDown && stat->CntDown->Enabled())
            stat->CntDown->Reset();
    }
}

void TfrmVelora::ApplyPaneShare()
{
    // Does nothing when no share is pending or the playlist pane is not attached yet; called from
    // LoadINIFile, showEvent and AttachPlaylistContainer.
    if (FPaneShare <= 0 || SplitterPlst->count() < 2) return;
    const int total = std::max(SplitterPlst->height(), 1);
    // E.g. height 600 and share 400 give top = 240 and bottom = 360, each at least 1.
    const int top = total * FPaneShare / 1000;
    SplitterPlst->setSizes({top, std::max(total - top, 1)});
    if (isVisible()) FPaneShare = 0;  // shown at its size: the user's drags rule from now on
}

void TfrmVelora::showEvent(QShowEvent* Event)
{
    TQuillForm::showEvent(Event);
    ApplyPaneShare();
    if (MonitorOverview) MonitorOverview->ArrangeTiles();
}

/* ---------------------------------------------------------------- commands */

void TfrmVelora::actApplyCurWalExecute()
{
    // Needs both the playlist window and the monitors.
    if (!frmPlaylist || !Monitors()) return;
    TPlayList* list = frmPlaylist->PlayList;
    // An empty playlist shows its message and stops here.
    if (frmPlaylist->PlaylistIsEmptyMsg(true)) return;
    TWallpaper* w = list->CurrentWallpaper();
    if (!w) return;
    // An online item with no file that may retry and is not already downloading is fetched in the
    // background; the callback applies it only if it is still in the playlist and its file exists,
    // otherwise it reports the failure.
    if (w->IsOnline() && !QFileInfo(w->FilePath()).isFile() && w->CanRetryFailedDown() && !w->Downloading) {
        QPointer<TfrmVelora> self(this);
        list->Wallpapers()->DownloadWallAsync(w, [self, w] {
            if (!self || !frmPlaylist) return;
            TPlayList* l = frmPlaylist->PlayList;
            if (l->Wallpapers()->FindWallpaper(w) >= 0 && QFileInfo(w->FilePath()).isFile()) {
                self->Monitors()->ApplyCurWallpaper(w);
                self->AskForSocialShare();
            } else if (l->Wallpapers()->FindWallpaper(w) >= 0)
                ShowStatus(QStringLiteral("Cannot download: ") + w->ShownName());
        });
        return;
    }
    // The busy cursor lasts until the method returns.
    auto busy = TCursorGuard::CursorBusy();
    update();
    // The current item is fetched again after the repaint.
    w = list->CurrentWallpaperGet();
    Assert(w != nullptr, QStringLiteral("actApplyCurWalExecute: no current wallpaper"));
    // An invalid local file stops with a status message; an invalid online item is downloaded
    // synchronously.
    if (w->IsInvalid()) {
        if (!w->IsOnline()) {
            ShowStatus(QStringLiteral("Invalid file! ") + w->ShownName());
            return;
        }
        list->Wallpapers()->DownloadWall(w);
    }
    if (w->IsOnline() && !QFileInfo(w->FilePath()).isFile()) {
        ShowStatus(QStringLiteral("Cannot download: ") + w->ShownName());
        return;
    }
    // An item that is not on disk is not applied, and no message is shown.
    if (TMonitorsEx::ItemOnDisk(w)) {
        repaint();
        Monitors()->ApplyCurWallpaper(w);
        ResetCursorAndStatus();
        AskForSocialShare();
    }
}

void TfrmVelora::ShowSelected(TWallpaper* Wallpaper)
{
    // A null item blanks the status with a single space.
    if (!Wallpaper) {
        ShowStatus(QStringLiteral(" "));
        return;
    }
    const QString res = Wallpaper->ResolutionAsText();
    // E.g. "1920x1080 - beach.jpg"; a "0x0" resolution leaves the prefix out.
    const QString prefix = res == QStringLiteral("0x0") ? QString() : res + QStringLiteral(" - ");
    ShowStatusPath(prefix + Wallpaper->ShownName());
}

void TfrmVelora::GreetingClicked()
{
    // Hidden and flagged before the checks, so the greeting is used once even when nothing can be
    // added.
    btnGreeting->hide();
    EasterEggShown = true;
    TPlayList* list = CurrentPlayList();
    if (!list || !Monitors()) return;
    // The count before the append shows later whether the playlist took the picture.
    const int before = list->Count();
    list->Wallpapers()->AppendFile(GreetingPictureUrl);
    // Added after the appends that wait for a check for invalid images.
    QPointer<TfrmVelora> self(this);
    list->Wallpapers()->AfterAppends([self, list, before] {
        if (self && !self->Cleaned()) self->GreetingAdded(list, before);
    });
}

void TfrmVelora::GreetingAdded(TPlayList* list, int before)
{
    list->ListChanged();
    if (list->Count() <= before) return;  // refused by the playlist's filters (logged)
    // The new picture is the last item.
    TWallpaper* w = list->Wallpapers()->Items(list->Count() - 1);
    list->MoveCursorTo(w);
    ToggleMenus(w);
    // The picture is fetched in the background; it goes to every monitor once here.
    QPointer<TfrmVelora> self(this);
    auto apply = [self, w] {
        if (!self || !frmPlaylist || frmPlaylist->PlayList->Wallpapers()->FindWallpaper(w) < 0) return;
        if (TMonitorsEx::ItemOnDisk(w)) self->Monitors()->ApplyWallpaperToAllMonitors(w);
        else ShowStatus(QStringLiteral("Cannot download: ") + w->ShownName());
    };
    // An item that is on disk, or is already downloading, goes to apply at once; otherwise apply
    // runs when the download finishes.
    if (TMonitorsEx::ItemOnDisk(w) || w->Downloading) apply();
    else list->Wallpapers()->DownloadWallAsync(w, apply);
}

void TfrmVelora::AttachPlaylistContainer(QWidget* Container)
{
    // The container becomes the second pane; the pending share is applied now that two panes
    // exist, and the stretch factors give any resizing to the playlist pane.
    SplitterPlst->addWidget(Container);
    ApplyPaneShare();
    SplitterPlst->setStretchFactor(0, 0);
    SplitterPlst->setStretchFactor(1, 1);
}

// E.g. a 600-pixel splitter with a 240-pixel top pane gives 360; a 300-pixel splitter gives 60,
// raised to 150.
int TfrmVelora::PlaylistHeightHint() const { return std::max(SplitterPlst->height() - pnlTop->height(), 150); }
