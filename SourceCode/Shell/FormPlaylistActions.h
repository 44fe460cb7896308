#pragma once
// The commands of the playlist window: its action list (new, open, save,
// add, delete, sort, shuffle, display options, downloads, thumbnails,
// external editor, lock on folder...), the tool strip with the search box,
// the grid's popup menu, the busy and download panels, and the lock and
// empty guards that every editing command asks first.
//
// The playlist window owns one, bound to its grid and its container; the
// main window's menus show the same actions. What the commands need of the
// windows around them comes through Host; the dialogs of other windows are
// registered in PlaylistDialogs(), and an action stays hidden until its
// dialog is there. Main thread.

#include <QObject>
#include "PlaylistDialogs.h"
#include "VmPlayList.h"
#include "QuillCore/ShownText.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class QAction;
class QActionGroup;
class QLabel;
class QLineEdit;
class QMenu;
class QToolBar;
class QToolButton;
class QWidget;
class TInternetLabel;
class TToggleSwitch;
class TWallpaper;


// What the commands need of the windows around them. Unset members do nothing.
struct RPlaylistHost {
    std::function<void(const QString& Text)> ShowStatus;
    std::function<void()> ClearRecentStack;
    std::function<void(const QString& FileName)> AddRecentPlaylist;
    std::function<void()> ApplyCurrentWallpaper;
    std::function<void()> RestoreMainWindow;
    // The external editor chosen in the settings; empty when none.
    std::function<QString()> ExternalEditor;
    // The window's own playlist load (stops the monitors, saves with
    // AutoSave, loads, updates caption and recent list).
    std::function<void(const QString& FileName)> LoadPlaylist;
};

class TPlaylistActions : public QObject {
    Q_OBJECT
public:
    // Grid is not owned; Owner frees this object and its actions. KeyHost
    // (Owner when nil) receives the actions: their shortcuts work while the
    // window that holds KeyHost is active, also after it moved to another.
    TPlaylistActions(TPlayList* Grid, QWidget* Owner, QWidget* KeyHost = nullptr);
    ~TPlaylistActions() override;

    TPlayList* Grid() const { return FGrid; }
    RPlaylistHost Host;

    // ---- guards
    // True (after the lock message) when the grid's folder lock runs.
    static bool PlaylistIsLockedMsg(TPlayList* Grid);
    bool PlaylistIsLockedMsg() const { return PlaylistIsLockedMsg(FGrid); }
    // True when the playlist is empty: with OpenAddFileDlg the add-image
    // command runs first; otherwise a hint, unless the lock runs or the
    // program still starts.
    bool PlaylistIsEmptyMsg(bool OpenAddFileDlg);

    // ---- adding (locked guard, busy panel)
    void AddFiles(const QStringList& ListOfFiles);
    void AddFiles(const QString& ListOfFiles);  // one path a line
    void AddFolders(const QString& Folder);
    int AddFilesHint = 0;       // dialog adds so far; the hint shows below 2
    QString LastSourceDir;      // folder of the last add (trailing "/")

    // ---- busy and download panels
    // A busy phase: hourglass, grid disabled, the wait panel with Text.
    // Ends when the guard goes, also through an exception.
    class TBusyPhase {
    public:
        TBusyPhase(TPlaylistActions& Owner, const QString& Text);
        ~TBusyPhase();
        TBusyPhase(const TBusyPhase&) = delete;
        TBusyPhase& operator=(const TBusyPhase&) = delete;
    private:
        QPointer<TPlaylistActions> FOwner;
    };
    bool Busy() const { return FBusyDepth > 0; }
    void BeforeDownload(TWallpaper* Wallpaper);
    void AfterDownload(TWallpaper* Wallpaper);

    // ---- handlers other windows call
    void actShowDriveExecute();
    void actShowExtExecute();
    void actShowPathExecute();
    void actShowThumbsExecute();
    void actShowNumbersExecute();
    void actShowNameExecute();
    void actShowResolExecute();
    void actWallPropertiesExecute();
    // Applies every display option and the shuffle flag to the grid.
    void ApplyDisplayOptions();

    // ---- widgets (built by the constructor, placed by the window)
    QWidget* ToolStrip = nullptr;        // shuffle switch, tool bar, "@", search box
    QToolBar* ToolBar = nullptr;
    TToggleSwitch* ToggleSwitch1 = nullptr;
    QToolButton* btnPreselected = nullptr;
    QLineEdit* SearchBox = nullptr;
    QMenu* PlaylistPopup = nullptr;
    QMenu* mnuApplyToMonitor = nullptr;  // filled by the main window
    QWidget* pnlWaitOpperation = nullptr;
    QLabel* lblSlowOp = nullptr;
    QWidget* pnlWaitDownload = nullptr;
    TInternetLabel* lblDownloadWall2 = nullptr;
    // Moves the two panels over Parent (the grid's container).
    void SetPanelParent(QWidget* Parent);

    // ---- the action list
    QList<QAction*> Actions() const { return FActions; }
    QAction* FindAction(const QString& Name) const;

    QAction *actNewPlaylist, *actOpenPlaylist, *actSavePlaylist, *actSaveAs;
    QAction *actClear, *actDeleteFromPlaylist, *actDeleteFromDisk, *actDeleteDeadFiles, *actDeleteDuplicates;
    QAction *actDeletePlayed, *actSelectAll, *actMoveUp, *actMoveDown;
    QAction *actAddFile, *actAddFolder, *actAddFrames, *actAddUrls, *actAddCatalogue, *actAddPreselected;
    QAction *actGlobalProperties, *actWallProperties, *actFileDetails, *actOpenInExplorer, *actExternalEditor;
    QAction *actLocatePlaylist, *actRename, *actResetPlayed, *actGenerateThumbs, *actRedownload, *actDownloadAll;
    QAction *actResetDownloadInfo, *actLockOnFolder, *actSendToFriend, *actPlaylistSettings, *actAttach;
    QAction *actShuffle, *actShowNumbers, *actShowDrive, *actShowPath, *actShowExt, *actShowName, *actShowResol;
    QAction *actShowThumbs;
    QAction *actSortByPath, *actSortByName, *actSortByWidth, *actSortByHeight, *actSortByRating, *actSortBySize;
    QAction *actRandomize, *actReverse;
    // The popup's "&Apply/refresh wallpaper": Ctrl+U while the grid has the focus.
    QAction* actApplyWallpaper;

    // Fired by "Attach the playlist to main window" with Detach.
    std::function<void(bool Detach)> OnAttachToggled;

    // The picture dialog's filter.
    static QString PictureFilter();
    // Shows the actions whose dialog is registered.
    void UpdateDialogActions();

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    QAction* Make(const char* Name, const QString& Caption, const QKeySequence& Key, std::function<void()> Run);
    QAction* MakeCheck(const char* Name, const QString& Caption, const QKeySequence& Key, bool Checked,
                       std::function<void()> Run);
    void BuildActions();
    void BuildToolStrip();
    void BuildPopup();
    void BuildPanels();
    void BeginBusy(const QString& Text);
    void EndBusy();
    void Status(const TShownText& Text);   // the status line, through the door of QuillCore/ShownText.h
    void DragDropHint();
    bool PickFolder(QString& Folder, const QString& Title);
    void SortCmd(const QString& Text, void (TPlayList::*Sort)());
    void DeleteCmd(const std::function<void()>& Op);

    // Command bodies.
    void NewPlaylist();
    void OpenPlaylist();
    void SavePlaylist();
    void SaveAs();
    void Clear();
    void AddSingleImage();
    void AddFolder();
    void AddFrames();
    void GlobalProperties();
    void FileDetails();
    void OpenInExplorer();
    void OpenInEditor();
    void LocatePlaylist();
    void GenerateThumbs();
    void Redownload();
    void DownloadAll();
    void ResetDownloadInfo();
    void LockOnFolder();
    void SendToFriend();
    void Search();

    QPointer<TPlayList> FGrid;
    QPointer<QWidget> FWindow;
    QList<QAction*> FActions;
    QString FPictureDir;
    int FBusyDepth = 0;
    bool FDownloadShown = false;
};
