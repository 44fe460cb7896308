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

#include <QString>
#include <functional>
#include <memory>

class QAction;
class QLabel;
class QMenu;
class QMenuBar;
class QPushButton;
class QSplitter;
class QTimer;
class QVBoxLayout;
class TDisplayWatcher;
class TInternetLabel;
class TMonitorsEx;
class TMonitorsPnl;
class TPlayList;
class TPowerSettings;
class TResumeWatcher;
class TWallpaper;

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
    // Hand-over of a second instance's file (playlist or picture).
    void HandOver(const QString& FileName);
    // Reapplies the wallpapers after a resume and restarts running count-downs.
    void ResumedFromSleep();
    // The greeting button's click.
    void GreetingClicked();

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
    TInternetLabel* lblCommunity = nullptr;
    QWidget* pnlTop = nullptr;
    TMonitorsPnl* MonitorOverview = nullptr;
    QWidget* pnlButtons = nullptr;
    QPushButton* btnApplyCur = nullptr;
    QPushButton* btnNext = nullptr;
    QPushButton* btnFeedback = nullptr;
    QSplitter* SplitterPlst = nullptr;
    QWidget* StatusBar = nullptr;
    QLabel* StatusPanel0 = nullptr;  // the status text
    QLabel* StatusPanel1 = nullptr;  // the item count
    QPushButton* btnGreeting = nullptr;

    // Where the playlist window puts its Container while attached.
    void AttachPlaylistContainer(QWidget* Container);
    int PlaylistHeightHint() const;

protected:
    bool CloseQuery() override;
    void DoClose(TCloseAction& Action) override;
    void FormDestroy() override;
    void FilesDropped(const QStringList& Files) override;
    void showEvent(QShowEvent* Event) override;

private:
    void BuildControls();
    void WireEvents();
    void DisplaysChanged();

    bool FCleaned = false;
    std::unique_ptr<TPowerSettings> FPowerSettings;
    TDisplayWatcher* FDisplayWatcher = nullptr;
    TResumeWatcher* FResumeWatcher = nullptr;
};

extern TfrmVelora* frmVelora;

// Empties the monitor list's recent-wallpapers stack.
void ClearRecentStack(TMonitorsEx* List);
// The monitor list's change counter; 0 without monitors.
int TotalWallpapersChanged();
