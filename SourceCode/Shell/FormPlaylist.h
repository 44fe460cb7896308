#pragma once
// TfrmPlaylist: the window that holds the playlist grid (TPlayList) and the
// commands that edit it. Attached (the default), its Container panel lives
// in the main window under the monitors; floating, it is a window of its
// own under the main window. Keeps "Playlist extra settings" in the INI file.
//
// The main window creates it hidden in its post-initialization and calls
// Initialize; the start loads the last playlist (LoadLastPlaylist) or a
// given one (LoadPlaylist); the instance hand-over, drops and the recent
// playlists call LoadPlaylist, AddFiles and AddFolders. The playlist
// commands extend it (their actions join the action list, the tool bar and
// the grid's pop-up menu).
//
// Main thread only.

#include "QuillVcl/Visual/AppDataForm.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QToolBar;
class TInternetLabel;
class TPlayList;
class TPlaylistActions;
class TWallpaper;

class TfrmPlaylist : public TQuillForm {
    Q_OBJECT
public:
    explicit TfrmPlaylist(QWidget* Owner = nullptr);
    ~TfrmPlaylist() override;

    // One-time set-up after the hidden creation: reads the INI section,
    // applies the display actions and attaches or floats the playlist.
    void Initialize();
    // Opens LastPlaylist when that file exists; else offers the playlist
    // file found (FoundPlaylistFile), else builds the default playlist in a
    // new file (asking about the Pictures folder unless MyPicturesChoice
    // holds the first-run wizard's answer).
    void LoadLastPlaylist();
    std::optional<bool> MyPicturesChoice;
    // Opens a playlist file. A missing file (error box) or the playlist
    // already loaded does nothing. A file refused before anything changed
    // leaves the current playlist and restarts the plug-ins that ran.
    // True when Name is the loaded playlist afterwards.
    bool LoadPlaylist(const QString& Name);
    void AddFiles(const QStringList& ListOfFiles);
    // One path a line.
    void AddFiles(const QString& ListOfFiles);
    void AddFolders(const QString& Folder);
    void DetachPlaylist(bool Detach, bool PlstWasVisible);
    // True when the playlist is empty (see the add-files offer).
    bool PlaylistIsEmptyMsg(bool OpenAddFileDlg);
    // True (after the message) while the folder lock runs.
    static bool PlaylistIsLockedMsg();

    // Runs Work in a busy phase: hourglass, grid disabled, the wait panel
    // with Text; always ends, also when Work raises (which is rethrown).
    void BusyPhase(const QString& Text, const std::function<void()>& Work);

    // Display handlers (also called by the playlist settings page).
    void actShowDriveExecute();
    void actShowExtExecute();
    void actShowPathExecute();
    void actShowThumbsExecute();
    void actShowNumbersExecute();
    void actWallPropertiesExecute();

    // The commands: actions, tool strip, pop-up menu, busy and download panels.
    TPlaylistActions* Commands = nullptr;

    /* Controls */
    QWidget* Container = nullptr;
    TPlayList* PlayList = nullptr;
    QToolBar* ToolBar = nullptr;
    QLineEdit* SearchBox = nullptr;
    QMenu* PlaylistPopup = nullptr;
    QWidget* pnlWaitDownload = nullptr;
    TInternetLabel* lblDownloadWall2 = nullptr;
    QWidget* pnlWaitOpperation = nullptr;
    QLabel* lblSlowOp = nullptr;

    /* Actions (checkable ones keep their state with the window) */
    QAction* actShuffle = nullptr;
    QAction* actShowNumbers = nullptr;
    QAction* actShowDrive = nullptr;
    QAction* actShowPath = nullptr;
    QAction* actShowExt = nullptr;
    QAction* actShowName = nullptr;
    QAction* actShowResol = nullptr;
    QAction* actShowThumbs = nullptr;
    QAction* actAttach = nullptr;
    QAction* actAddFiles = nullptr;

    /* Fields (the add counter and the last source folder live in Commands) */
    QString LastPlaylist;
    // The folder the user had locked when the program last closed (empty: none).
    QString LockedFolder;

    // What the window and the playlist write when they go, written now (the
    // X server went away); both stay.
    void SaveAtDisplayLost();

protected:
    void FormDestroy() override;

private:
    void BuildControls();
    void ReadIni();
    void WriteIni();
    void WireGrid();
    void PlaylistLoaded(TPlayList* Sender);
    void BindCommands();
    void CurrentChanged();
    void ApplyCurrent();
    bool eventFilter(QObject* Watched, QEvent* Event) override;
};

extern TfrmPlaylist* frmPlaylist;
