// The main window's wallpaper commands, desktop commands, monitor menu,
// tray icons and global hot keys.
#include "MainForm.h"
#include "LateIcons.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindowStateChangeEvent>

#include "FormMinimalist.h"
#include "FormPlaylist.h"
#include "FormSettings.h"
#include "HotKeyRegistrar.h"
#include "MainTray.h"
#include "PluginBase.h"
#include "ShellSettings.h"
#include "VmDesktop.h"
#include "VmMonitors.h"
#include "VmMonitorsPnl.h"
#include "VmPlayList.h"
#include "VmRecentStack.h"
#include "WallpaperCommands.h"
#include "uInitialization.h"
#include "Platform/DateTime.h"
#include "Platform/Dialogs.h"
#include "Platform/GlobalHotKeys.h"
#include "Platform/WindowStack.h"
#include "QuillVcl/Common/IniFile.h"
#include "QuillVcl/Common/CursorGuard.h"
#include "QuillVcl/Common/Dialogs.h"
#include "QuillVcl/Common/ExecuteShell.h"
#include "QuillVcl/Common/IO.h"
#include "QuillVcl/Common/Power.h"
#include "QuillVcl/Common/Shell.h"
#include "QuillVcl/Visual/AppData.h"
#include "QuillVcl/Visual/CountDown.h"
#include "QuillVcl/Visual/WindowsOfMain.h"
#include "Vcl/Forms.h"
#include "VmLockOnFolder.h"
#include "Platform/Color.h"

namespace {

// Controls that need a current wallpaper, looked up by name: those of the
// playlist window, then those of this window (some come with the menus).
const char* const kPlaylistSelected[] = {
    "actDeleteDeadFiles", "actDeleteDuplicates", "actDeletePlayed", "actDeleteFromDisk", "actDeleteFromPlaylist",
    "actDownloadAll",     "actExternalEditor",   "actGenerateThumbs", "actRename",       "actShuffle",
    "actOpenInExplorer",  "actSortByName",       "actSortByHeight",  "actSortByPath",     "actSortByRating",
    "actSortBySize",      "actSortByWidth",
};
// Names looked up on this window by EnableNamed in ToggleMenus, right after the playlist window's
// list: each is enabled only when the playlist has items and a wallpaper is selected. A name that
// matches no action and no menu here is passed over without error.
const char* const kMainSelected[] = {
    "mnuWallpaper", "mnuSelection", "mnuApplyToMonitor", "mnuCategorize", "mnuMoveToFolder",
    "mnuResetDownloadInfo", "mnuSort", "mnuShow", "mnuDelFromPlaylist", "mnuDelFromDisk",
};

// Shown by ApplyNextItem when a next-wallpaper command (the button, the menu or the hot key)
// arrives while Initializing is still set; the command then does nothing.
const QString kNotInitialized =
    QStringLiteral("Application not properly initialized.\n\nPLEASE RESTART THE APPLICATION!");

// A named command of Owner: an action, or the entry of a named menu.
QAction* NamedCommand(QObject* Owner, const char* Name)
{
    // A null Owner returns nullptr, so EnableNamed and the tray's properties entry do nothing
    // before the playlist window exists.
    if (!Owner) return nullptr;
    const QString name = QString::fromLatin1(Name);
    // Actions are searched before menus, and findChild searches all descendants, so the first
    // match by object name wins. A menu answers through its menuAction, so one setEnabled call
    // works for both kinds.
    if (auto* a = Owner->findChild<QAction*>(name)) return a;
    if (auto* m = Owner->findChild<QMenu*>(name)) return m->menuAction();
    return nullptr;
}

// Sets the enabled state of Owner's command named Name; when no such command exists, nothing
// happens.
void EnableNamed(QObject* Owner, const char* Name, bool Enabled)
{
    if (QAction* a = NamedCommand(Owner, Name)) a->setEnabled(Enabled);
}

// The playlist window's twin of the send-to-monitor submenu.
QMenu* PlaylistSendToMenu()
{
    // Returns nullptr while the playlist window does not exist; each caller then handles only the
    // main menu's submenu.
    if (!frmPlaylist) return nullptr;
    if (auto* m = frmPlaylist->findChild<QMenu*>(QStringLiteral("mnuApplyToMonitor"))) return m;
    // When no menu has that object name, the fallback is the menu whose title matches the one
    // BuildCommands gives mnuApplyToMonitor. The first match is taken.
    for (QMenu* m : frmPlaylist->findChildren<QMenu*>())
        if (m->title() == QStringLiteral("Apply wallpaper to monitor")) return m;
    return nullptr;
}

// The action is parented to Owner, so it is deleted with Owner. The object name is what
// NamedCommand and EnableNamed search by. An empty Hint leaves the tooltip unset, and columnButton
// then falls back on the caption.
QAction* AddAction(QWidget* Owner, const char* Name, const QString& Caption, const QString& Hint = QString())
{
    auto* a = new QAction(Caption, Owner);
    a->setObjectName(QLatin1String(Name));
    if (!Hint.isEmpty()) a->setToolTip(Hint);
    return a;
}

}  // namespace

/* ------------------------------------------------------------------ set-up */

void TfrmVelora::BuildCommands()
{
    // When the window has no "mnuWallpaper" menu, the four actions below are still created but are
    // placed only in the tray menu and the buttons. mnuApplyToMonitor then stays nullptr, which
    // BuildSendToMonitorMenus skips.
    QMenu* wall = findChild<QMenu*>(QStringLiteral("mnuWallpaper"));

    actPrevWallp = AddAction(this, "actPrevWallp", QStringLiteral("&Previous wallpaper"));
    // Stays disabled until OnBackupChanged sees entries in the recent stack.
    actPrevWallp->setEnabled(false);
    actPanic = AddAction(this, "actPanic", QStringLiteral("&Panic!"), QStringLiteral("Show the panic wallpaper and minimize"));
    actStartSlideshow = AddAction(this, "actStartSlideshow", QStringLiteral("&Start slideshow"));
    actStopSlideshow = AddAction(this, "actStopSlideshow", QStringLiteral("S&top slideshow"));
    if (wall) {
        // Previous is placed above next in the menu; Qt appends the action when actNexWallp is not
        // in that menu.
        wall->insertAction(actNexWallp, actPrevWallp);
        wall->addSeparator();
        wall->addAction(actStartSlideshow);
        wall->addAction(actStopSlideshow);
        wall->addSeparator();
        wall->addAction(actPanic);
        mnuApplyToMonitor = wall->addMenu(QStringLiteral("Apply wallpaper to monitor"));
        mnuApplyToMonitor->setObjectName(QStringLiteral("mnuApplyToMonitor"));
    }

    // Desktop commands.
    QMenu* desk = new QMenu(QStringLiteral("&Desktop"), this);
    desk->setObjectName(QStringLiteral("mnuDesktop"));
    // MainMenu and mnuMonitor must already exist here: the Desktop menu is placed just before the
    // Monitor menu.
    MainMenu->insertMenu(mnuMonitor->menuAction(), desk);
    // The captions read "Show": checked means shown. Both start checked, and their triggered
    // handlers pass the new check state, so unchecking one hides the icons or the taskbar.
    actHideDeskIcons = AddAction(this, "actHideDeskIcons", QStringLiteral("Show desktop &icons"));
    actHideTaskbar = AddAction(this, "actHideTaskbar", QStringLiteral("Show &taskbar"));
    for (QAction* a : {actHideDeskIcons, actHideTaskbar}) {
        a->setCheckable(true);
        a->setChecked(true);
    }
    actBlankDesktop = AddAction(this, "actBlankDesktop", QStringLiteral("&Blank desktop"));
    actMinimizeAll = AddAction(this, "actMinimizeAll", QStringLiteral("&Minimize all windows"));
    actMonitorOff = AddAction(this, "actMonitorOff", QStringLiteral("Turn &off monitor"));
    actScreenSaver = AddAction(this, "actScreenSaver", QStringLiteral("Run default &screen saver"));
    actScreenRes = AddAction(this, "actScreenRes", QStringLiteral("Open 'Screen &resolution'"));
    for (QAction* a : {actHideDeskIcons, actHideTaskbar, actBlankDesktop, actMinimizeAll})
        desk->addAction(a);
    desk->addSeparator();
    for (QAction* a : {actMonitorOff, actScreenSaver, actScreenRes})
        desk->addAction(a);

    // The main menu's monitor menu.
    actMultiMonitor = AddAction(this, "actMultiMonitor", QStringLiteral("&Multimonitor config..."));
    // Its visibility, and that of btnMonitorSettings, follows the physical monitor count in
    // UpdateMonitors.
    mnuMonitor->insertAction(mnuIdentify, actMultiMonitor);
    mnuMonitor->addSeparator();
    // These main-menu entries are not checkable, unlike the tile menu's: they have no single
    // monitor whose overlay state they could show. OverlayCommand handles them with FromMainMenu
    // set.
    mnuCalendarMain = mnuMonitor->addAction(QStringLiteral("Calendar overlay..."));
    mnuCalendarMain->setObjectName(QStringLiteral("mnuCalendarMain"));
    mnuFileNameMain = mnuMonitor->addAction(QStringLiteral("File name overlay..."));
    mnuFileNameMain->setObjectName(QStringLiteral("mnuFileNameMain"));
    mnuHardwareMain = mnuMonitor->addAction(QStringLiteral("Hardware information overlay..."));
    mnuHardwareMain->setObjectName(QStringLiteral("mnuHardwareMain"));
    mnuParticlesMain = mnuMonitor->addAction(QStringLiteral("Particle overlay..."));
    mnuParticlesMain->setObjectName(QStringLiteral("mnuParticlesMain"));

    // The monitor menu of the tiles.
    PopupMonitor = new QMenu(this);
    PopupMonitor->setObjectName(QStringLiteral("PopupMonitor"));
    mnuWallType = PopupMonitor->addAction(QStringLiteral("Wallpaper type..."));
    mnuWallType->setObjectName(QStringLiteral("mnuWallType"));
    PopupMonitor->addSeparator();
    mnuCalendar = PopupMonitor->addAction(QStringLiteral("Calendar overlay..."));
    mnuCalendar->setObjectName(QStringLiteral("mnuCalendar"));
    mnuFileName = PopupMonitor->addAction(QStringLiteral("File name overlay..."));
    mnuFileName->setObjectName(QStringLiteral("mnuFileName"));
    mnuHardware = PopupMonitor->addAction(QStringLiteral("Hardware information overlay..."));
    mnuHardware->setObjectName(QStringLiteral("mnuHardware"));
    mnuParticles = PopupMonitor->addAction(QStringLiteral("Particle overlay..."));
    mnuParticles->setObjectName(QStringLiteral("mnuParticles"));
    // Checkable so that PrepareMonitorMenu can show which overlays the right-clicked tile's
    // monitor has on.
    for (QAction* a : {mnuCalendar, mnuFileName, mnuHardware, mnuParticles})
        a->setCheckable(true);
    PopupMonitor->addSeparator();
    mnuDelFromPlaylist = PopupMonitor->addAction(QStringLiteral("Delete wallpaper from playlist"));
    mnuDelFromPlaylist->setObjectName(QStringLiteral("mnuDelFromPlaylist"));
    mnuDelFromDisk = PopupMonitor->addAction(QStringLiteral("Delete wallpaper from computer"));
    mnuDelFromDisk->setObjectName(QStringLiteral("mnuDelFromDisk"));
    // The tile stays known until the command that the menu ran is over.
    connect(PopupMonitor, &QMenu::aboutToHide, this, [this] {
        QTimer::singleShot(0, this, [this] {
            // When the menu has been popped up again in the meantime, the monitor it was opened
            // for is kept.
            if (!PopupMonitor->isVisible()) FPopupMonitor = nullptr;
        });
    });

    // The tray menu and icons.
    PopupTray = new QMenu(this);
    PopupTray->setObjectName(QStringLiteral("PopupTray"));
    PopupTray->addAction(actNexWallp);
    PopupTray->addAction(actPrevWallp);
    PopupTray->addAction(actApplyCurWal);
    mnuTrayWallProps = PopupTray->addAction(QStringLiteral("Wallpaper properties..."));
    mnuTrayWallProps->setObjectName(QStringLiteral("mnuTrayWallProps"));
    PopupTray->addSeparator();
    PopupTray->addAction(actPanic);
    PopupTray->addSeparator();
    mnuTrayRestore = PopupTray->addAction(QStringLiteral("&Restore Velora"));
    mnuTrayRestore->setObjectName(QStringLiteral("mnuTrayRestore"));
    mnuTrayClose = PopupTray->addAction(QStringLiteral("Close Velora"));
    mnuTrayClose->setObjectName(QStringLiteral("mnuTrayClose"));
    // QIcon is null when the file is missing or unreadable; the style's desktop icon then stands
    // in.
    QIcon icon(TAppDataCore::AppSysDir() + QStringLiteral("Velora.png"));
    if (icon.isNull()) icon = style()->standardIcon(QStyle::SP_DesktopIcon);
    FTray = new TTrayIcons(icon, PopupTray, this);
    // A click on the tray icon brings the window back through the same path as the tray menu's
    // Restore entry.
    FTray->OnClick = [this] { RestoreVelora(); };

    // Panic and monitor settings head the button column (minimize all follows panic).
    auto columnButton = [this](const char* Name, QStyle::StandardPixmap Icon, QAction* Act, int Index) {
        auto* b = new QPushButton(pnlButtons);
        SetStandardIconLater(b, Icon);
        b->setObjectName(QLatin1String(Name));
        b->setToolTip(Act->toolTip().isEmpty() ? Act->text().remove(u'&') : Act->toolTip());
        b->setFixedSize(36, 32);
        connect(b, &QPushButton::clicked, Act, &QAction::trigger);
        if (auto* col = qobject_cast<QVBoxLayout*>(pnlButtons->layout())) col->insertWidget(Index, b);
        return b;
    };
    // Index 0 and then 1 put panic at the head of the column, with monitor settings second.
    btnPanic = columnButton("btnPanic", QStyle::SP_MessageBoxCritical, actPanic, 0);
    btnMonitorSettings = columnButton("btnMonitorSettings", QStyle::SP_ComputerIcon, actMultiMonitor, 1);
    // Hidden until UpdateMonitors counts more than one physical monitor.
    btnMonitorSettings->setVisible(false);

    FStayOnTop = new TStayOnTop(this);
    // FHotKeys keeps ownership; the registrar gets a plain pointer to the same object, which lives
    // as long as this window.
    FHotKeys = std::make_unique<TWindowHotKeys>(this);
    SetHotKeyRegistrar(FHotKeys.get());

    // Wiring.
    connect(actPrevWallp, &QAction::triggered, this, [this] { actPrevWallpExecute(); });
    connect(actPanic, &QAction::triggered, this, [this] { actPanicExecute(); });
    connect(actStartSlideshow, &QAction::triggered, this, [this] { actStartSlideshowExecute(); });
    connect(actStopSlideshow, &QAction::triggered, this, [this] { actStopSlideshowExecute(); });
    connect(actHideDeskIcons, &QAction::triggered, this, [this] { ShowDesktopIcons(actHideDeskIcons->isChecked()); });
    connect(actHideTaskbar, &QAction::triggered, this, [this] { ShowTaskBar(actHideTaskbar->isChecked()); });
    connect(actBlankDesktop, &QAction::triggered, this, [this] {
        // Blanks the desktop black with one label, then asks the monitor list to blank its
        // desktops under a second label.
        BlankDesktop(QStringLiteral("<Velora>"), clBlack);
        if (Monitors()) Monitors()->BlankDesktops(QStringLiteral("<Velora Wallpaper>"));
    });
    connect(actMinimizeAll, &QAction::triggered, this, [this] { MinimizeAllExcept(this); });
    connect(actMonitorOff, &QAction::triggered, this, [] { TurnMonitorOff(); });
    connect(actScreenSaver, &QAction::triggered, this, [this] {
        // The screen saver starts 1500 ms after the command, from the event loop, and not inside
        // the menu's handler.
        QTimer::singleShot(1500, this, [] { StartScreenSaver(); });
    });
    connect(actScreenRes, &QAction::triggered, this, [] {
        if (TAppDataCore::RunningHome())
            MessageWarning(QStringLiteral("AppData.RunningHome:= true! If I run this from IDE it will crash the IDE. So, I "
                                          "better don't run it from IDE"));
        else
            OpenDisplaySettings();
    });
    connect(actMultiMonitor, &QAction::triggered, this, [this] {
        if (Monitors()) Monitors()->ShowMultiMonitorConfig();
    });
    connect(actStayOnTop, &QAction::toggled, this, [this](bool on) {
        // While Initializing is set, the toggle (as the saved state is restored) does not switch
        // FStayOnTop.
        if (!Initializing) FStayOnTop->SetActive(on);
    });
    connect(mnuWallType, &QAction::triggered, this, [this] {
        if (TVmMonitorEx* m = MonitorFromAction(mnuWallType)) m->ShowPluginTypeForm();
    });
    // Tile entries pass themselves as Sender so that MonitorFromAction can check they came from
    // PopupMonitor. The main-menu entries below pass nullptr with FromMainMenu set.
    connect(mnuCalendar, &QAction::triggered, this, [this] { OverlayCommand(&TVmMonitorEx::ShowCalendarSettings, mnuCalendar, false); });
    connect(mnuFileName, &QAction::triggered, this, [this] { OverlayCommand(&TVmMonitorEx::ShowOverlayTextSettings, mnuFileName, false); });
    connect(mnuHardware, &QAction::triggered, this, [this] { OverlayCommand(&TVmMonitorEx::ShowHardwareSettings, mnuHardware, false); });
    connect(mnuParticles, &QAction::triggered, this, [this] { OverlayCommand(&TVmMonitorEx::ShowParticleSettings, mnuParticles, false); });
    connect(mnuCalendarMain, &QAction::triggered, this, [this] { OverlayCommand(&TVmMonitorEx::ShowCalendarSettings, nullptr, true); });
    connect(mnuFileNameMain, &QAction::triggered, this, [this] { OverlayCommand(&TVmMonitorEx::ShowOverlayTextSettings, nullptr, true); });
    connect(mnuHardwareMain, &QAction::triggered, this, [this] { OverlayCommand(&TVmMonitorEx::ShowHardwareSettings, nullptr, true); });
    connect(mnuParticlesMain, &QAction::triggered, this, [this] { OverlayCommand(&TVmMonitorEx::ShowParticleSettings, nullptr, true); });
    connect(mnuDelFromPlaylist, &QAction::triggered, this, [this] {
        if (TVmMonitorEx* m = MonitorFromAction(mnuDelFromPlaylist)) m->DeleteWallpaper(false);
    });
    connect(mnuDelFromDisk, &QAction::triggered, this, [this] {
        if (TVmMonitorEx* m = MonitorFromAction(mnuDelFromDisk)) m->DeleteWallpaper(true);
    });
    connect(mnuTrayRestore, &QAction::triggered, this, [this] { RestoreVelora(); });
    connect(mnuTrayClose, &QAction::triggered, this, [this] {
        // Set before close() so that the close skips the close-to-tray setting.
        ForceClose = true;
        close();
    });
    connect(mnuTrayWallProps, &QAction::triggered, this, [] {
        // Triggers the playlist window's properties command; when that window or command is
        // missing, nothing happens.
        if (QAction* a = NamedCommand(frmPlaylist, "actWallProperties")) a->trigger();
    });
    connect(btnFeedback, &QPushButton::clicked, this, [this] { FeedbackClicked(); });
    // The global hot-key signal carries the owner of the registration, and only keys registered by
    // this window are handled here.
    connect(&TGlobalHotKeys::Instance(), &TGlobalHotKeys::HotKeyPressed, this,
            [this](QObject* Owner, int, unsigned Modifiers, int VKey) {
                if (Owner == this) HotKeyPressed(Modifiers, VKey);
            });
    // Installed only when the monitor list already exists at this point; otherwise actPrevWallp is
    // enabled and disabled only by ToggleMenus.
    if (TRecentStack* stack = Monitors() ? Monitors()->RecentStack() : nullptr)
        stack->OnChange = [this](void*) { OnBackupChanged(); };
    // The panic command greyed the wallpaper commands.
    if (Monitors())
        Monitors()->OnPanicLeft = [this] {
            // Re-enables the commands that the panic greyed, according to the current playlist's
            // wallpaper. Nothing happens once CleanUp has run.
            if (!FCleaned) ToggleMenus(CurrentPlayList() ? CurrentPlayList()->CurrentWallpaper() : nullptr);
        };
}

/* ------------------------------------------------------ wallpaper commands */

void TfrmVelora::ApplyNextItem()
{
    // Guards every path into the next wallpaper (the button, the menu and the hot key) during
    // start-up.
    if (Initializing) {
        MessageError(kNotInitialized);
        return;
    }
    {
        // The busy cursor lasts to the end of the block. repaint() draws the window before the
        // change begins.
        auto busy = TCursorGuard::CursorBusy();
        repaint();
        // Locals are destroyed in reverse order, so ResetCursorAndStatus runs when the block ends
        // (also on an early exit or an exception), before the busy cursor is released.
        struct TReset {
            ~TReset() { ResetCursorAndStatus(); }
        } reset;
        if (Monitors()) Monitors()->ApplyNextItem();
        PlayChangeSound();
        AskForSocialShare();
    }
    // Runs after the cursor is reset. FeedbackDue decides from the change count, the days since
    // the first recorded run and the shown flag; the button is only ever shown here.
    if (FeedbackDue(TotalWallpapersChanged(), DaysSinceInstall(), SendFeedbackShown)) btnFeedback->setVisible(true);
    // When no news check is registered, this step is skipped; a check that returns false brings up
    // the info box.
    if (CheckForNews && !CheckForNews()) MessageInfo(QStringLiteral("The updater is not ready! Unknown reason!"));
}

void TfrmVelora::actPrevWallpExecute()
{
    TMonitorsEx* list = Monitors();
    TRecentStack* stack = list ? list->RecentStack() : nullptr;
    if (!stack || stack->Count() == 0) {
        ShowStatus(QStringLiteral("No previous wallpaper."));
        return;
    }
    // The top is the picture on screen (one entry however many monitors
    // show it): it is passed over; the picture before it goes to every
    // monitor that shows the primary monitor's picture.
    TVmMonitorEx* primary = list->GetPrimary();
    TWallpaper* shown = primary ? primary->Wallpaper() : nullptr;
    while (shown && stack->Count() > 0 && stack->Items(stack->Count() - 1) == shown) stack->ExtractPrevWall();
    QList<TVmMonitorEx*> targets;
    // Targets are always the primary monitor, plus each visible monitor that shows the same
    // picture as the primary.
    for (int i = 0; i < list->Count(); ++i) {
        TVmMonitorEx* m = list->Items(i);
        if (m == primary || (shown && m->Visible() && m->Wallpaper() == shown)) targets.append(m);
    }
    // The callback reports whether at least one target took W. A null result from StepBack is
    // reported as no previous wallpaper.
    TWallpaper* w = StepBack(*stack, [list, targets](TWallpaper* W) {
        bool any = false;
        for (TVmMonitorEx* m : targets) any = list->ApplyWallpaperToMonitor(W, m) || any;
        return any;
    });
    if (!w) {
        ShowStatus(QStringLiteral("No previous wallpaper."));
        return;
    }
    // The playlist cursor moves to the picture now shown, so the selection matches the screen.
    if (w && CurrentPlayList()) CurrentPlayList()->MoveCursorTo(w);
}

void TfrmVelora::OnBackupChanged()
{
    TRecentStack* stack = Monitors() ? Monitors()->RecentStack() : nullptr;
    // Enabled exactly when the monitor list has a recent stack that is not empty.
    actPrevWallp->setEnabled(stack && stack->Count() > 0);
}

void TfrmVelora::SendToMonitorClick(QObject* Sender)
{
    auto busy = TCursorGuard::CursorBusy();
    struct TReset {
        ~TReset() { ResetCursorAndStatus(); }
    } reset;
    // The playlist window and the monitor list are checked before CurrentPlayList is used.
    // PlaylistIsEmptyMsg(true) ends the command when the playlist is empty.
    if (!frmPlaylist || !Monitors() || frmPlaylist->PlaylistIsEmptyMsg(true)) return;
    TWallpaper* w = CurrentPlayList()->CurrentWallpaper();
    if (!w) return;
    // Folders pass without the file check; a picture whose file is missing stops here through
    // FileExistsMsg.
    if (!QFileInfo(w->FilePath()).isDir() && !FileExistsMsg(w->FilePath())) return;
    // The tag is the monitor's index in the whole list, hidden monitors included, while the
    // caption counts only visible ones. With the list visible, hidden, visible, the entries "1"
    // and "2" carry the tags 0 and 2.
    Monitors()->ApplyWallpaperToMonitor(w, ComponentTag(Sender));
}

void TfrmVelora::actPanicExecute()
{
    // Panic again: the wallpapers come back.
    if (Monitors() && Monitors()->InPanic()) {
        LeavePanic();
        return;
    }
    // The wallpaper commands are greyed; OnPanicLeft enables them again when the panic ends.
    ToggleMenus(nullptr);
    // A tip shown before (a minimize by hand) goes too.
    if (FTray) FTray->TakeDownTip();
    if (Monitors()) Monitors()->ApplyPanicWallpaper();
    TAppData* app = TAppData::Instance();
    // With tray minimizing in effect, the window and its sibling windows are hidden straight away.
    // Otherwise the application object minimizes, or the window alone when there is no application
    // object.
    if (TrayTakesWindow()) {
        // Straight into the tray with the other windows: no iconified window
        // in between for the window manager to report on, and no tip.
        HideWindowsOfMain(this);
        if (app) app->StartMinim = true;
        PutIconsInTray();
    } else if (app) {
        app->Minimize();
    } else {
        showMinimized();
    }
}

void TfrmVelora::LeavePanic()
{
    // The menus follow through OnPanicLeft.
    if (Monitors()) Monitors()->LeavePanic();
}

void TfrmVelora::actStartSlideshowExecute()
{
    TMonitorsEx* list = Monitors();
    if (!list) return;
    // Starting the slideshow first takes down a panic picture. Only visible monitors that run a
    // TPluginBaseStatic start a countdown.
    list->LeavePanic();
    for (int i = 0; i < list->Count(); ++i)
        if (list->Items(i)->Visible())
            if (auto* stat = dynamic_cast<TPluginBaseStatic*>(list->Items(i)->PluginObj())) stat->StarTQuillCountDown();
    // Refreshes the tray text with the new countdowns; the argument is not used.
    UpdateTrayCountdown(0);
}

void TfrmVelora::actStopSlideshowExecute()
{
    TMonitorsEx* list = Monitors();
    if (!list) return;
    for (int i = 0; i < list->Count(); ++i)
        if (list->Items(i)->Visible())
            if (auto* stat = dynamic_cast<TPluginBaseStatic*>(list->Items(i)->PluginObj()); stat && stat->CntDown)
                stat->CntDown->Stop();
    UpdateTrayCountdown(0);
}

void TfrmVelora::AskForSocialShare()
{
    // ShareQuestionDue decides from the change count and the flag whether to ask now.
    if (!ShareQuestionDue(TotalWallpapersChanged(), SocialShown)) return;
    if (!MesajYesNo(QStringLiteral("Would you spread the word about Velora on Facebook/Twitter/Instagram/Tumblr? This will "
                                   "make Velora even more popular, which will encourage further development."),
                    QStringLiteral("Do you like Velora?")))
        return;
    // Set only after a yes. A no leaves SocialShown unset, and whether the question comes back is
    // up to ShareQuestionDue.
    SocialShown = true;
    // The window comes out of the tray before the modal support window and the share page open.
    PutIconsInTaskBar();
    if (ShowSupportWindow) ShowSupportWindow();
    ExecuteURL(SharePageUrl);
}

void TfrmVelora::FeedbackClicked()
{
    // Without AppData no page opens, but the button is still hidden and the flag still set.
    if (AppData) ExecuteURL(AppData->ProductSupport);
    btnFeedback->hide();
    SendFeedbackShown = true;
}

double TfrmVelora::DaysSinceInstall()
{
    // Kept beside the other flags; the first run that asks writes it.
    TIniFileApp ini(QStringLiteral("SpecialSettings"));
    // A stored date of 0 or less counts as none: the current time is stored, and this call returns
    // about 0. A date stored 10.5 days ago gives 10.5, since TDateTime counts in days.
    TDateTime installed = ini.ReadDate(QStringLiteral("InstallDate"), 0);
    if (installed <= 0) {
        installed = Now();
        ini.WriteDate(QStringLiteral("InstallDate"), installed);
    }
    return Now() - installed;
}

/* ------------------------------------------------------------- enabling */

void TfrmVelora::ToggleMenus(TWallpaper* Wallpaper)
{
    TPlayList* list = CurrentPlayList();
    const bool hasItems = list && !list->IsEmpty();
    // With no playlist or an empty one, the playlist plugins are freed (not during start-up) and
    // the recent stack is emptied.
    if (!hasItems) {
        if (!Initializing && Monitors()) Monitors()->FreeAllPlaylistPlugins();
        ClearRecentStack(Monitors());
    }
    ShowItemCount();
    ShowSelected(Wallpaper);

    // Selected needs both a non-empty playlist and a wallpaper. This is what keeps the later
    // Wallpaper->IsOnline() call from being reached with nullptr.
    const bool selected = hasItems && Wallpaper != nullptr;
    actApplyCurWal->setEnabled(hasItems);
    actNexWallp->setEnabled(hasItems);
    // Here the previous command can only stay enabled or be turned off; only OnBackupChanged turns
    // it on.
    actPrevWallp->setEnabled(actPrevWallp->isEnabled() && hasItems);
    if (list) list->setEnabled(hasItems);

    for (const char* name : kPlaylistSelected)
        EnableNamed(frmPlaylist, name, selected);
    if (QMenu* twin = PlaylistSendToMenu()) twin->menuAction()->setEnabled(selected);
    // A locked playlist keeps the properties command disabled, even with a selection.
    const bool locked = list && list->LockObj() && list->LockObj()->Active();
    EnableNamed(frmPlaylist, "actWallProperties", selected && !locked);
    EnableNamed(frmPlaylist, "actRedownload", selected && Wallpaper->IsOnline());
    for (const char* name : kMainSelected)
        EnableNamed(this, name, selected);
}

/* ------------------------------------------------------------- monitors */

void TfrmVelora::UpdateMonitors(bool AutoRunLastPlugin)
{
    // Does nothing until the overview panel has a playlist attached.
    if (!MonitorOverview->Playlist()) return;
    MonitorOverview->UpdateMonitors(AutoRunLastPlugin);
    BuildSendToMonitorMenus();
    const int real = Monitors()->RealMonCount();
    // The multimonitor commands show only with more than one physical monitor. The menu title is
    // singular for exactly one monitor and plural otherwise, 0 included.
    actMultiMonitor->setVisible(real > 1);
    btnMonitorSettings->setVisible(real > 1);
    mnuMonitor->setTitle(real == 1 ? QStringLiteral("Monitor") : QStringLiteral("Monitors"));
}

void TfrmVelora::BuildSendToMonitorMenus()
{
    TMonitorsEx* list = Monitors();
    // Physical monitors are counted here, not the entries of the list.
    const int physical = list ? list->RealMonCount() : 0;
    QMenu* twin = PlaylistSendToMenu();
    QList<QMenu*> menus{mnuApplyToMonitor};
    if (twin) menus.append(twin);
    for (QMenu* m : menus) {
        if (!m) continue;
        // Each menu is cleared on every rebuild, so entries from an earlier monitor layout never
        // pile up. Each menu is shown only when there is more than one physical monitor.
        m->menuAction()->setVisible(physical > 1);
        RemoveSubmenus(m);
    }
    // The tray's properties entry shows only with exactly one physical monitor.
    mnuTrayWallProps->setVisible(physical == 1);
    if (physical > 1)
        for (int i = 0, pos = 0; i < list->Count(); ++i) {
            if (!list->Items(i)->Visible()) continue;
            ++pos;
            for (QMenu* m : menus) {
                if (!m) continue;
                QAction* item = AddSubMenu(m, QString::number(pos), [this](QObject* Sender) { SendToMonitorClick(Sender); });
                SetComponentTag(item, i);
            }
        }
    // Every tile gets the monitor menu.
    for (int i = 0; list && i < list->Count(); ++i) {
        TVmMonitorEx* mon = list->Items(i);
        auto* tile = mon->VisMonitor() ? dynamic_cast<QWidget*>(mon->VisMonitor()) : nullptr;
        // The "MonitorMenu" property marks tiles that are already connected, so rebuilding adds no
        // second handler to a tile.
        if (!tile || tile->property("MonitorMenu").toBool()) continue;
        tile->setProperty("MonitorMenu", true);
        tile->setContextMenuPolicy(Qt::CustomContextMenu);
        // The QPointer turns a click on a deleted tile into nothing. The monitor is looked up at
        // click time, because the list may have been rebuilt since the connection was made.
        QPointer<QWidget> guard(tile);
        connect(tile, &QWidget::customContextMenuRequested, this, [this, guard](const QPoint& p) {
            if (!guard || !Monitors()) return;
            for (int k = 0; k < Monitors()->Count(); ++k)
                if (dynamic_cast<QWidget*>(Monitors()->Items(k)->VisMonitor()) == guard.data())
                    MonitorMenuPopup(Monitors()->Items(k), guard->mapToGlobal(p));
        });
    }
}

void TfrmVelora::PrepareMonitorMenu(TVmMonitorEx* Monitor)
{
    // Set even when Monitor is null, so that MonitorFromAction then refuses the commands.
    FPopupMonitor = Monitor;
    if (!Monitor) return;
    IMonitorOverlays* ov = Monitor->Overlays();
    mnuCalendar->setChecked(ov && ov->CalendarShown());
    mnuHardware->setChecked(ov && ov->HardwareShown());
    mnuFileName->setChecked(ov && ov->WallNameShown());
    // An overlay counts as shown only when the monitor has an overlay object; a particle kind
    // other than pokNone counts as on.
    mnuParticles->setChecked(ov && ov->ParticleKind() != pokNone);
}

void TfrmVelora::MonitorMenuPopup(TVmMonitorEx* Monitor, const QPoint& Global)
{
    PrepareMonitorMenu(Monitor);
    // popup() returns at once. FPopupMonitor is cleared only after the menu hides.
    PopupMonitor->popup(Global);
}

TVmMonitorEx* TfrmVelora::MonitorFromAction(QObject* Sender)
{
    auto* a = qobject_cast<QAction*>(Sender);
    // Refuses a Sender that is not one of PopupMonitor's actions, and any call made while no
    // tile's menu is current.
    if (!a || !FPopupMonitor || !PopupMonitor->actions().contains(a)) {
        MessageError(QStringLiteral("This action should not be called by keyboard shortcuts!"));
        return nullptr;
    }
    return FPopupMonitor;
}

void TfrmVelora::OverlayCommand(void (TVmMonitorEx::*Editor)(), QObject* Sender, bool FromMainMenu)
{
    if (FromMainMenu) {
        TMonitorsEx* list = Monitors();
        // With exactly one physical monitor, the first list entry is edited directly. With any
        // other count, the user is sent to a tile's menu instead.
        if (list && list->RealMonCount() == 1) {
            (list->Items(0)->*Editor)();
            return;
        }
        MessageInfo(QStringLiteral("This function is per-monitor specific.\nIn Velora, please right-click one of your "
                                   "monitors to pop-up the context menu."));
        return;
    }
    // The tile entries edit the monitor whose tile opened the menu; a refused call has already
    // shown its error box.
    if (TVmMonitorEx* m = MonitorFromAction(Sender)) (m->*Editor)();
}

/* ---------------------------------------------------------------- hot keys */

void TfrmVelora::HotKeyPressed(unsigned Modifiers, int VKey)
{
    // Hot keys reach the program under an open box too: their commands wait.
    if (DialogBoxOpen()) {
        // The same keys are handled again once the open boxes have closed.
        AfterDialogBoxes(this, [this, Modifiers, VKey] { HotKeyPressed(Modifiers, VKey); });
        return;
    }
    const THotKeySet& keys = FHotKeys->Keys();
    // MatchHotKey yields one command per press, so at most one of these four acts.
    switch (MatchHotKey(keys, Modifiers, VKey)) {
    case hkaNextWall:
        ApplyNextItem();
        break;
    case hkaHideIcons:
        // setChecked does not emit triggered, so the desktop is changed directly here after the
        // check state is flipped.
        actHideDeskIcons->setChecked(!actHideDeskIcons->isChecked());
        ShowDesktopIcons(actHideDeskIcons->isChecked());
        break;
    case hkaTaskBar:
        actHideTaskbar->setChecked(!actHideTaskbar->isChecked());
        ShowTaskBar(actHideTaskbar->isChecked());
        break;
    case hkaPanic:
        actPanicExecute();
        break;
    case hkaNone:
        break;
    }
    // Tested even after a match above, so a restore key equal to one of the other keys does both.
    if (IsHotKey(keys.Restore, Modifiers, VKey)) RestoreVelora();
}

void TfrmVelora::SettingsWindowCreated()
{
    const THotKeySet& keys = FHotKeys->Keys();
    // Puts the current next-wallpaper, icons and taskbar keys on the matching commands; later
    // changes arrive through HotKeyShortcutChanged.
    ShowHotKeyOnCommand(hkNextWallpaper, keys.NextWall);
    ShowHotKeyOnCommand(hkHideIcons, keys.HideIcons);
    ShowHotKeyOnCommand(hkTaskBar, keys.TaskBar);
    if (frmSettings)
        connect(frmSettings, &TfrmSettings::HotKeyShortcutChanged, this,
                [this](int Id, TShortCut ShortCut) { ShowHotKeyOnCommand(Id, ShortCut); });
}

void TfrmVelora::ShowHotKeyOnCommand(int Id, TShortCut ShortCut)
{
    // Only these three ids have a command. A shortcut of 0 leaves the command's earlier shortcut
    // in place.
    QAction* a = Id == hkNextWallpaper ? actNexWallp : Id == hkHideIcons ? actHideDeskIcons : Id == hkTaskBar ? actHideTaskbar : nullptr;
    if (a && ShortCut != 0) a->setShortcut(KeySequenceFromShortCut(ShortCut));
}

/* -------------------------------------------------------------------- tray */

void TfrmVelora::PutIconsInTray()
{
    // Text or picture mode for the tray icon is read fresh from the settings each time.
    FTray->SetUseText(ShellSettings().TrayIcon() == TTrayIconKind::Text);
    FTray->ShowInTray();
    // Without a notification area the icon cannot bring the window back:
    // it stays in the taskbar, minimized.
    if (TTrayIcons::Available()) hide();
    else if (!isMinimized()) showMinimized();
}

void TfrmVelora::PutIconsInTaskBar()
{
    FTray->HideFromTray();
    // The application object restores when this is its main form; otherwise the window alone is
    // shown normal and raised.
    if (TAppData* app = TAppData::Instance(); app && ApplicationMainForm() == this) {
        app->Restore();
    } else {
        showNormal();
        raise();
    }
}

bool TfrmVelora::TrayTakesWindow() const
{
    // All four conditions must hold; after CleanUp minimizing never goes into the tray.
    return ShellSettings().TrayMinimize() && !FCleaned && actHideTaskbar->isChecked() && TTrayIcons::Available();
}

void TfrmVelora::Minimized()
{
    // This is the only path that shows the tip.
    if (TrayTakesWindow()) {
        PutIconsInTray();
        // A panic hides the window without minimizing it: it never comes here.
        FTray->ShowTip(QStringLiteral("Tip: Your Velora icon is here."),
                       QStringLiteral("Some panels hide the program's icon in their notification area."));
        return;
    }
    // With tray minimizing off in the settings, or after CleanUp, the window simply stays
    // minimized.
    if (!ShellSettings().TrayMinimize() || FCleaned) return;
    if (!actHideTaskbar->isChecked()) {
        // The taskbar is hidden: the tray is out of reach.
        if (ToggleMinimalist) ToggleMinimalist();
        return;
    }
    // No notification area: the window stays minimized in the taskbar.
    PutIconsInTray();
}

void TfrmVelora::changeEvent(QEvent* Event)
{
    // The base class handles the event first; this handling is added on top.
    TQuillForm::changeEvent(Event);
    // Brought back from the taskbar: the panic picture goes. A window hidden
    // into the tray is off screen: what Qt reports of its state meanwhile
    // (as the window manager withdraws it) is no restore by the user.
    if (Event->type() == QEvent::WindowStateChange && !isMinimized() && !Initializing && isVisible() &&
        (static_cast<QWindowStateChangeEvent*>(Event)->oldState() & Qt::WindowMinimized)) {
        // A restore from the taskbar also brings back the program's other windows when this is the
        // application's main form.
        if (ApplicationMainForm() == this) ShowWindowsOfMain();
        LeavePanic();
        return;
    }
    // From here on, only a minimize that happens outside start-up is handled.
    if (Event->type() != QEvent::WindowStateChange || !isMinimized() || Initializing) return;
    // After the state change is over: hiding inside it confuses some window
    // managers. A minimize the manager reported counts only while the manager
    // still holds the window iconic: a report that comes late, after a
    // restore (the panic's) mapped the window again, hides nothing.
    const bool reported = Event->spontaneous();
    QPointer<TfrmVelora> self(this);
    QTimer::singleShot(0, this, [self, reported] {
        // When iconic state cannot be read, the window counts as iconic. A window no longer
        // minimized or visible by the time the deferred call runs is left as it is.
        if (self && self->isMinimized() && self->isVisible() && (!reported || WindowIconic(self).value_or(true)))
            self->Minimized();
    });
}

void TfrmVelora::UpdateTrayCountdown(unsigned /*TimeLeftMS*/)
{
    // Nothing is shown before the tray exists.
    if (!FTray) return;
    FTray->SetUseText(ShellSettings().TrayIcon() == TTrayIconKind::Text);
    // A countdown is written only in text mode.
    if (!FTray->UseText()) return;
    QList<quint32> left;
    if (TMonitorsEx* list = Monitors())
        for (int i = 0; i < list->Count(); ++i) {
            TVmMonitorEx* m = list->Items(i);
            if (!m->Visible()) continue;
            auto* stat = dynamic_cast<TPluginBaseStatic*>(m->PluginObj());
            // Only enabled countdowns on visible monitors count.
            if (stat && stat->CntDown && stat->CntDown->Enabled()) left.append(stat->CntDown->TimeLeft());
        }
    // The smallest remaining time is shown: 90000 ms and 30000 ms left give the text for 30000.
    FTray->SetText(TrayCountdownText(SmallestTimeLeft(left)));
}

/* ---------------------------------------------------------------- reminder */

void TfrmVelora::OnReminderTimeUp()
{
    // The window comes back with a caption that marks the reminder.
    SetCaption(QStringLiteral("Reminder"));
    RestoreVelora();
}

void TfrmVelora::OnAdvance(int TimeLeft)
{
    SetCaption(QStringLiteral("Reminder"));
    // The caption is set on every step, but the window is restored only when TimeLeft is exactly
    // 10.
    if (TimeLeft == 10) RestoreVelora();
}
