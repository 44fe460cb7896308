#pragma once
// TfrmVelora (frmVelora): the main window of VeloraWallpaper. Holds the
// monitors panel over the attached playlist, the status bar and the
// commands; runs the deferred start-up (uInitialization.h) and the one
// ordered shut-down (CleanUp) on close, log-out or SIGTERM. It answers the
// second-instance hand-over, the display changes (monitors rebuilt) and the
// resume from sleep (wallpapers reapplied).
//
// The commands, hot keys and tray extend it (ToggleMenus, PutIconsInTray,
// PutIconsInTaskBar, UpdateTrayCountdown); the settings window is reached
// through ShellSettings.h and the secondary windows through ShellWindows.h.
//
// Main thread only.

#include "QuillVcl/Visual/AppDataForm.h"
#include "Vcl/Menus.h"

#include <QString>
#include <functional>
#include <memory>
#include <utility>

class QAction;
class QDragEnterEvent;
class QDropEvent;
class QLabel;
class QMenu;
class QMenuBar;
class QMimeData;
class QPushButton;
class QSplitter;
class QTimer;
class QVBoxLayout;
class TDisplayWatcher;
class TInternetLabel;
class TMonitorsEx;
class TMostRecentFiles;
class TMonitorsPnl;
class TPlayList;
class TPowerSettings;
class TResumeWatcher;
class TStayOnTop;
class TTrayIcons;
class TVmMonitorEx;
class TWallpaper;
class TWindowHotKeys;

enum TGUIType { gtSimple, gtAdvanced };

// Set by the exit command and the end of the session: a close then skips
// the close-to-tray setting.
extern bool ForceClose;
// Flags kept in "SpecialSettings".
extern bool SocialShown;
extern bool EasterEggShown;
extern bool SendFeedbackShown;

class TfrmVelora : public TQuillForm {
    Q_OBJECT
public:
    explicit TfrmVelora(QWidget* Owner = nullptr);
    ~TfrmVelora() override;

    void FormPostInitialize() override;

    // "Velora Wallpaper  v1.2.3" ("Welcome to Velora  v1.2.3" on the first
    // run) [+ " - " + sCaption].
    void SetCaption(const QString& sCaption, bool ForceRefresh = false);
    void LoadINIFile();
    void SaveINIFile();
    // The shut-down work; runs once (later calls only set the caption).
    void CleanUp();
    bool Cleaned() const { return FCleaned; }
    void RestoreVelora();

    /* Commands */
    void UpdateMonitors(bool AutoRunLastPlugin);
    void actApplyCurWalExecute();
    void ToggleMenus(TWallpaper* Wallpaper);
    void ShowSelected(TWallpaper* Wallpaper);
    void PutIconsInTray();
    void PutIconsInTaskBar();
    void UpdateTrayCountdown(unsigned TimeLeftMS);
    void SwitchGUI(TGUIType GUIType);
    // A drop of files, folders, a playlist, links or a browser's picture (MainDrop.cpp).
    void DropCmbTargetDrop(const QMimeData* Data, Qt::KeyboardModifiers Modifiers);
    // Hand-over of a second instance's file (playlist or picture).
    void HandOver(const QString& FileName);
    // Reapplies the wallpapers after a resume and restarts running count-downs.
    void ResumedFromSleep();
    // The greeting button's click.
    void GreetingClicked();
    // The greeting picture's item reached List (which had Before items).
    void GreetingAdded(TPlayList* List, int Before);

    /* Wallpaper commands, hot keys and tray (MainFormCommands.cpp) */
    void ApplyNextItem();
    void actPrevWallpExecute();
    // Applies the current item to the monitor of the clicked entry's tag.
    void SendToMonitorClick(QObject* Sender);
    // The panic picture on every monitor, the window and the program's
    // other windows away (hidden into the tray where minimizing goes there,
    // else minimized), a tip shown before taken down; while the panic
    // picture is up, the wallpapers come back instead.
    void actPanicExecute();
    // Every monitor gets back what it ran before the panic picture.
    void LeavePanic();
    void actStartSlideshowExecute();
    void actStopSlideshowExecute();
    void BuildSendToMonitorMenus();
    void AskForSocialShare();
    // The monitor whose tile popped the monitor menu up; when the command
    // came another way (a keyboard shortcut): the error box and nullptr.
    TVmMonitorEx* MonitorFromAction(QObject* Sender);
    // A global hot key was pressed: the first of next wallpaper, desktop
    // icons, taskbar and panic whose key it is acts; restore is tested apart.
    void HotKeyPressed(unsigned Modifiers, int VKey);
    void OnReminderTimeUp();
    void OnAdvance(int TimeLeft);
    TTrayIcons* Tray() const { return FTray; }
    TWindowHotKeys* HotKeys() const { return FHotKeys.get(); }
    // The updater's news check (Part of the updater's own unit); false when
    // the updater failed. None registered: the check is skipped.
    static inline std::function<bool()> CheckForNews;
    // The support window of the share prompt, shown modally; none: skipped.
    static inline std::function<void()> ShowSupportWindow;
    // The minimalist window's toggle; none: skipped.
    static inline std::function<void()> ToggleMinimalist;
    // The share page and the feedback page (empty: the support page).
    static inline QString SharePageUrl = QStringLiteral("https://www.facebook.com/sharer/sharer.php?u=https%3A%2F%2Fvelora.example%2F");
    // The greeting button's picture, an online image appended to the playlist.
    static inline QString GreetingPictureUrl = QStringLiteral("https://velora-wallpaper.org/greetings/HappyNewYear.jpg");

    TMonitorsEx* Monitors() const;
    TPlayList* CurrentPlayList() const;
    TPowerSettings* PowerSettings() const { return FPowerSettings.get(); }
    // Fired when the post-initialization has returned (before its queued steps).
    static inline std::function<void()> OnPostInitialized;

    /* Controls */
    QMenuBar* MainMenu = nullptr;
    QMenu* mnuMonitor = nullptr;
    QAction* mnuIdentify = nullptr;
    QAction* mnuBetaTest = nullptr;
    QAction* mnuGUISimple = nullptr;
    QAction* mnuGUIFull = nullptr;
    QAction* actStayOnTop = nullptr;
    QAction* actApplyCurWal = nullptr;
    QAction* actNexWallp = nullptr;
    QAction* actExit = nullptr;
    QAction* actPrevWallp = nullptr;
    QAction* actPanic = nullptr;
    QAction* actStartSlideshow = nullptr;
    QAction* actStopSlideshow = nullptr;
    QAction* actHideDeskIcons = nullptr;
    QAction* actHideTaskbar = nullptr;
    QAction* actBlankDesktop = nullptr;
    QAction* actMinimizeAll = nullptr;
    QAction* actMonitorOff = nullptr;
    QAction* actScreenSaver = nullptr;
    QAction* actScreenRes = nullptr;
    QAction* actMultiMonitor = nullptr;
    QMenu* mnuApplyToMonitor = nullptr;  // main menu: send to monitor
    QMenu* PopupTray = nullptr;
    QAction* mnuTrayRestore = nullptr;
    QAction* mnuTrayClose = nullptr;
    QAction* mnuTrayWallProps = nullptr;
    QMenu* PopupMonitor = nullptr;
    QAction* mnuWallType = nullptr;
    QAction* mnuCalendar = nullptr;
    QAction* mnuFileName = nullptr;
    QAction* mnuHardware = nullptr;
    QAction* mnuParticles = nullptr;
    QAction* mnuDelFromPlaylist = nullptr;
    QAction* mnuDelFromDisk = nullptr;
    QAction* mnuCalendarMain = nullptr;  // the main menu's monitor menu
    QAction* mnuFileNameMain = nullptr;
    QAction* mnuHardwareMain = nullptr;
    QAction* mnuParticlesMain = nullptr;
    TInternetLabel* lblCommunity = nullptr;
    QWidget* pnlTop = nullptr;
    TMonitorsPnl* MonitorOverview = nullptr;
    QWidget* pnlButtons = nullptr;
    QPushButton* btnPanic = nullptr;
    QPushButton* btnMonitorSettings = nullptr;  // shown with more than one physical monitor
    QPushButton* btnApplyCur = nullptr;
    QPushButton* btnNext = nullptr;
    QPushButton* btnFeedback = nullptr;
    QSplitter* SplitterPlst = nullptr;
    QWidget* StatusBar = nullptr;
    QLabel* StatusPanel0 = nullptr;  // the status text
    QLabel* StatusPanel1 = nullptr;  // the item count
    // The recent playlists (12 at most) under "Re&cent playlists...", kept
    // in section "MRU List" of the program's INI file.
    QMenu* mnuRecentPlaylists = nullptr;
    TMostRecentFiles* MruPlaylists = nullptr;
    // Puts a playlist file at the top of the recent playlists.
    void AddRecentPlaylist(const QString& FileName);
    // A recent playlist was chosen: loads it when it is a playlist file.
    void MruPlaylistsMenuClick(const QString& Filename);
    QPushButton* btnGreeting = nullptr;

    /* Menus, sibling tools and information commands (MainMenus.cpp) */
    QMenu* mnuPlaylist = nullptr;
    QMenu* mnuAddWallpapers = nullptr;
    QMenu* mnuMoveToFolder = nullptr;
    QMenu* mnuTools = nullptr;
    QMenu* mnuInterface = nullptr;
    QMenu* mnuSettings = nullptr;
    QMenu* mnuInfo = nullptr;
    QAction* mnuCategorize = nullptr;  // the Tools menu's entry of actCategorize
    QAction *actCategorize = nullptr, *actScalora = nullptr, *actSWP = nullptr, *actFlickr = nullptr;
    QAction *actRainDrop = nullptr, *actReminder = nullptr, *actRemote = nullptr, *actShowSettings = nullptr;
    QAction *actSkins = nullptr, *actLanguages = nullptr, *actTabAbout = nullptr, *actTabUpdates = nullptr;
    QAction *actTabSupport = nullptr, *actSystem = nullptr, *actMemDetails = nullptr, *actLog = nullptr;
    QAction* actResourceHog = nullptr;
    QPushButton* btnMinimizeAll = nullptr;
    // The about window on a page ("tabAbout", "tabSysInfo", "tabMemInfo");
    // none registered: its commands stay hidden.
    static inline std::function<void(const QString& TabName)> ShowAboutTab;
    // Puts the playlist window's commands into the menus (after its creation).
    void BindPlaylistMenus();
    // Shows the commands whose window or tool is there now.
    void UpdateToolCommands();
    void BuildCategoriesMenu();
    void ClearCategoriesMenu();
    // Moves or copies the current picture into the entry's category folder.
    void MoveImgToCategory(QObject* Sender);
    void ResourceHogExecute();
    void ShowSettingsExecute();
    TGUIType GUIType() const { return FGUIType; }

    // Where the playlist window puts its Container while attached.
    void AttachPlaylistContainer(QWidget* Container);
    int PlaylistHeightHint() const;

protected:
    bool CloseQuery() override;
    void DoClose(TCloseAction& Action) override;
    void FormDestroy() override;
    // The X server went away: the settings the ordered clean-up writes,
    // without its X work (the application object's handler adds the rest).
    void SaveAtDisplayLost();
    // Nothing is written when the window closed before the start-up ran.
    void SaveForm() override;
    void dragEnterEvent(QDragEnterEvent* Event) override;
    void dropEvent(QDropEvent* Event) override;
    void showEvent(QShowEvent* Event) override;
    void changeEvent(QEvent* Event) override;

private:
    void BuildControls();
    void WireEvents();
    void DisplaysChanged();
    // The commands, the tray, the monitor menu and the hot keys (MainFormCommands.cpp).
    void BuildCommands();
    void BuildMenus();
    void OnBackupChanged();
    void MonitorMenuPopup(TVmMonitorEx* Monitor, const QPoint& Global);
    void PrepareMonitorMenu(TVmMonitorEx* Monitor);
    void OverlayCommand(void (TVmMonitorEx::*Editor)(), QObject* Sender, bool FromMainMenu);
    void FeedbackClicked();
    // Minimized by hand or by the program: into the tray with a tip, or the
    // minimalist window, as the settings choose.
    void Minimized();
    // Minimizing takes the window into the tray: the settings ask for it,
    // the taskbar entry is on (the tray is in reach) and a tray exists.
    bool TrayTakesWindow() const;
    // The settings window registered the hot keys: their keys show on the
    // main window's commands, now and when they change.
    void SettingsWindowCreated();
    void ShowHotKeyOnCommand(int Id, TShortCut ShortCut);
    double DaysSinceInstall();

    // The monitors pane's share of the splitter (per mille; 0: none saved),
    // applied when the window has its size.
    void ApplyPaneShare();
    int FPaneShare = 0;
    std::pair<int, int> FPaneStored{240, 0};  // pnlTop.Height and pnlTop.Share as read
    TGUIType FGUIType = gtAdvanced;

    bool FCleaned = false;
    bool FDisplaysChangeWaiting = false;  // a rebuild waits for the open boxes
    bool FClosedInitializing = false;
    std::unique_ptr<TPowerSettings> FPowerSettings;
    TDisplayWatcher* FDisplayWatcher = nullptr;
    TResumeWatcher* FResumeWatcher = nullptr;
    TTrayIcons* FTray = nullptr;
    TStayOnTop* FStayOnTop = nullptr;
    std::unique_ptr<TWindowHotKeys> FHotKeys;
    TVmMonitorEx* FPopupMonitor = nullptr;  // while the monitor menu is open
};

extern TfrmVelora* frmVelora;

// Empties the monitor list's recent-wallpapers stack.
void ClearRecentStack(TMonitorsEx* List);
// The monitor list's change counter; 0 without monitors.
int TotalWallpapersChanged();
