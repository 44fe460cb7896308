#pragma once
// TfrmSettings: the program's settings window. Tray and start-up behaviour,
// the five system-wide hot keys, opacity, hints and font, the change sound,
// the external editor, launchers and the playlist file type, thumbnails,
// process priority, the internal folder, the picture categories and the
// screen saver. It also hosts the pages other units register per tab
// (power, playlist, AI); a tab without a registered page stays hidden.
//
// The main window creates it hidden with asFull (every control keeps its
// value in the INI section "frmSettings" under its name), calls Initialize
// once, shows it on demand and frees it at its clean-up: the entry that
// RegisterSettingsWindow puts into the secondary-window table
// (ShellWindows.h). While it lives it is the program's IShellSettings
// (ShellSettings.h); the main window and the playlist also read the
// accessors below and follow the signals. Before Initialize the change handlers only change controls:
// values restored from the INI file reach the program through Initialize.
//
// Hot keys go through the installed IHotKeyRegistrar (HotKeyRegistrar.h);
// without one nothing is registered. Main thread only.

#include "HotKeyRegistrar.h"
#include "QuillVcl/Visual/AppDataForm.h"
#include "ShellSettings.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>

class QCheckBox;
class QKeySequenceEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSlider;
class QTabWidget;
class TBrixLabelEdit;
class TBrixSpinEditSplit;
class TFontDialog;
class TQuillMemo;
class TWallpaperList;
class TquillPathEdit;

// A page another unit puts on one of the dialog's tabs ("tabPower",
// "tabPlaylist", "tabAI"). Create runs on the tab's first activation (or
// when a Show...Tab operation opens it) and returns the page, a child of
// Tab. Activated (optional) tells the page when it becomes active (its tab
// is the current one and the dialog shows) and when it stops being it.
struct TSettingsPage {
    std::function<QWidget*(QWidget* Tab)> Create;
    std::function<void(QWidget* Page, bool Active)> Activated;
};
// Registers (or replaces) the page of TabName; a live dialog shows the tab
// (and makes it the current one when the dialog was left on it).
void RegisterSettingsPage(const QString& TabName, TSettingsPage Page);

class TfrmSettings : public TQuillForm, public IShellSettings {
    Q_OBJECT
public:
    explicit TfrmSettings(QWidget* Owner = nullptr);
    ~TfrmSettings() override;

    // Once, after the hidden creation: start-up minimized flag, hints,
    // opacity, tray choices, internal folder, priority, hot keys, category
    // folder and list, font, page change.
    void Initialize();
    bool Initialized() const { return FInitialized; }

    // The internal folder with a trailing "/": the "Folder" editor's path
    // when it is an absolute path of valid characters, else the
    // application-data folder (then written into the editor).
    QString InternalPath() const override;
    // Creates the internal folder and points the download folder
    // ("Downloaded wallpapers/") and the thumbnail folder ("Thumbs/") there.
    void SetInternalPath();

    void ShowStartUpTab();
    void ShowScreenSaverTab();
    void ShowGeneralTab();
    void ShowPlstSettingsTab();
    void ShowAITab();

    void FormPreRelease() override;
    void FormDestroy() override;

    // The late step of the start: the categories file, then CategoriesChanged.
    void LateInitialize();

    /* What the rest of the program reads */
    TStartUpChoice StartUpChoice() const override;
    TTrayIconKind TrayIcon() const override;
    bool StartMinimized() const override;
    // The close button minimizes instead of closing.
    bool CloseToTray() const override;
    bool TrayMinimize() const override;
    // The countdown tray icon (else the animated one) minimizes to the tray.
    bool TextTrayIconMinimizes() const;
    bool AnimTrayIconMinimizes() const;
    // The start-up restores the last plug-ins.
    bool AutoRunLast() const;
    bool MakeSound() const override;
    QString SoundFile() const override;
    QString ExternalEditor() const override;
    bool ShowHintsInStatusBar() const;
    // With a trailing "/".
    QString CategoryFolder() const;
    bool KeepInPlaylist() const;
    bool MoveFiles() const;
    QStringList Categories() const;
    // Loads "Categories.txt" of the internal folder into the list when it exists.
    void LoadCategoriesFile();

    // The playlist whose thumbnails "Clean orphan thumbs" keeps (may be nil).
    std::function<const TWallpaperList*()> CurrentList;

    /* Handlers (also what the buttons run) */
    void TrayChoicesChanged();
    void ApplyHints();
    void ApplyOpacity();
    void ApplyFont();
    void ApplyPriority();
    void HotKeyClicked(int Id);
    void CategoriesApply();
    void AutoStart(bool Enable);
    void ResetThumbCache();
    void CleanOrphanThumbs();
    void BrowseSound();
    void BrowseEditor();
    void ScreenSaverMoreSettings();
    void ScreenSaverPreview();
    void ScreenSaverSetDefault();
    void ScreenSaverIntervalChanged();
    void UsePasswordClicked();
    void ResetWallCoordinates();
    void FontClick();
    void PageChanged();

    // The screen-saver program beside ours.
    static QString ScreenSaverProgram();
    // The editor shipped with most desktops: the first of gimp, krita and
    // pinta on PATH; empty when none.
    static QString DefaultImageEditor();
    // The freedesktop theme's "complete" sound; empty when not installed.
    static QString DefaultSoundFile();

    /* Controls (their names are the INI keys) */
    QTabWidget* PageControl;
    QWidget* tabTrayIcon;
    QWidget* tabStartUp;
    QWidget* tabShortcuts;
    QWidget* tabGUI;
    QWidget* tabGeneral;
    QWidget* tabThumbs;
    QWidget* tabSystem;
    QWidget* tabPower;
    QWidget* tabRelocate;
    QWidget* tabScreenSaver;
    QWidget* tabPlaylist;
    QWidget* tabAI;

    QCheckBox* chkCloseToTray;
    QCheckBox* chkTrayMinimize;
    QRadioButton* chkAnimTrayIcon;
    QRadioButton* chkTextTrayIcon;

    QRadioButton* radAutoRunLast;
    QRadioButton* radDontChange;
    QPushButton* btnStartUpEnable;
    QPushButton* btnStartUpDisable;
    QCheckBox* chkStartMinim;

    QCheckBox* chkHotHideIco;
    QCheckBox* chkHotNextW;
    QCheckBox* chkHotTskBr;
    QCheckBox* chkHotPanic;
    QCheckBox* chkHotRestore;
    QKeySequenceEdit* hotHideIcons;
    QKeySequenceEdit* hotNextWall;
    QKeySequenceEdit* hotTaskBar;
    QKeySequenceEdit* hotPanic;
    QKeySequenceEdit* hotRestore;
    QPushButton* btnHotApply;

    QPushButton* btnSkins;
    QPushButton* btnFont;
    TFontDialog* FontDialog;
    TBrixSpinEditSplit* spnOpacity;
    QCheckBox* chkShowTips;
    QCheckBox* chkShowTipsBar;
    TBrixSpinEditSplit* pnlPreviewDelay;
    TBrixSpinEditSplit* spnHintHideAfter;

    QCheckBox* chkMakeSound;
    QLineEdit* edtSndFile;
    QPushButton* btnSndBrowse;
    TBrixLabelEdit* edtExtEditor;
    QPushButton* btnEditorBrowse;
    QPushButton* btnStartMenuShortcut;
    QPushButton* btnDesktopShortcut;
    QPushButton* btnAssociate;
    QPushButton* btnResetWallCoord;

    QPushButton* btnResetCache;
    QCheckBox* chkUseCache;
    QPushButton* btnCleanOrphans;
    QPushButton* btnShowDownloaded;

    QSlider* trkPriority;
    TquillPathEdit* edtTempFolder;
    QPushButton* btnSysDetails;

    TquillPathEdit* edtCategFolder;
    QCheckBox* chkKeepInPlaylist;
    QCheckBox* chkMoveFile;
    TQuillMemo* mmoCategories;
    QLabel* lblCategInfo;
    QPushButton* btnCategApply;

    QCheckBox* chkUsePassword;
    QPushButton* btnSSMore;
    QPushButton* btnSSResolution;
    QPushButton* btnSSPreview;
    TBrixSpinEditSplit* spn_SSInterval;
    QPushButton* btnSSDefault;

signals:
    // The tray check boxes or radio buttons changed.
    void TrayChanged();
    // The category list was saved: rebuild the categories menu.
    void CategoriesChanged();
    // A checked hot key's key for the main window's command of the same
    // id (next wallpaper, hide icons, taskbar).
    void HotKeyShortcutChanged(int Id, TShortCut ShortCut);
    // The hint settings changed (the status bar's hints among them).
    void HintsChanged();
    // The font was applied to the windows.
    void FontApplied();

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;
    void showEvent(QShowEvent* Event) override;
    void hideEvent(QHideEvent* Event) override;

private:
    struct THotKeyRow {
        THotKeyId Id;
        QCheckBox* Check;
        QKeySequenceEdit* Edit;
        const char* Name;
        bool MainCommand;
    };
    void BuildTrayPage();
    void BuildStartUpPage();
    void BuildShortcutsPage();
    void BuildGuiPage();
    void BuildGeneralPage();
    void BuildThumbsPage();
    void BuildSystemPage();
    void BuildRelocatePage();
    void BuildScreenSaverPage();
    QWidget* AddTab(const char* Name, const QString& Caption);
    const THotKeyRow* HotKeyRow(int Id) const;
    void HotKeyHandler(const THotKeyRow& Row);
    void HotKeyEditorEntered(const THotKeyRow& Row);
    void UpdatePageTabs();
    // A hosted page is active while its tab is the current one and the
    // dialog shows (Shown).
    void UpdateActivePage(bool Shown);
    void ShowTab(QWidget* Tab);
    void CopyStartMinim();

    QList<THotKeyRow> FHotKeys;
    QWidget* FActivePage = nullptr;
    QPointer<QWidget> FCurrentPage;  // the page of the current tab, active or not
    // The tab the dialog was left on, until it can be shown: a hosted tab
    // stays hidden until its page is registered.
    QPointer<QWidget> FWantedTab;
    bool FInitialized = false;
};

// The one settings window (nullptr before its creation and after its end).
extern TfrmSettings* frmSettings;

// Puts the settings window's entry (create hidden with asFull and
// Initialize; the categories as its late step; save; free) into the
// secondary-window table. The program's start calls it once.
void RegisterSettingsWindow();
