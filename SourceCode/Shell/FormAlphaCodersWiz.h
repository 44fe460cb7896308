#pragma once
// "Add wallpapers from AlphaCoders": browses the online catalogue page by
// page (newest or random), shows the thumbnails as they arrive and adds the
// picked wallpapers to the playlist grid: they are downloaded in full
// resolution into the wallpaper download folder and appended as local
// files. The playlist window's action opens it through ShowEditor; it frees
// itself when it closes.
//
// Main thread. Page fetches, thumbnails (one at a time) and full-resolution
// downloads run on the thread pool; they share with the window only a
// cancel flag and the catalogue client, and every result comes back as a
// queued call that does nothing once the window is gone. Closing cancels
// running transfers at once.
//
// The token edit is not part of the window's saved state: a token the user
// types is kept in the secret store, else the preset key (a setting) shows.

#include "QuillVcl/Visual/AppDataForm.h"

#include "VmPlayList.h"

#include <QImage>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QSet>
#include <QStringList>

#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTimer;
class TWallpapers;
class TWallpapersAPI;

class TfrmAlphaCodersWiz : public TQuillForm {
    Q_OBJECT
public:
    explicit TfrmAlphaCodersWiz(QWidget* Owner = nullptr);
    ~TfrmAlphaCodersWiz() override;

    // Refuses while the application initializes. Shows the window (modal,
    // returns at once) bound to the grid its downloads join.
    static TfrmAlphaCodersWiz* ShowEditor(TPlayList* Playlist);

    // The buttons' work.
    void btnFetchClick();
    void btnLoadMoreClick();
    void btnSelectAllClick();
    void btnAddSelectedClick();
    void btnAddAllClick();

    // State, for the window's callers and tests.
    bool Busy() const { return FBusy; }
    int Offset() const { return FOffset; }
    int PendingThumbs() const { return int(FThumbQueue.size()); }
    bool ThumbRunning() const { return FThumbsRunning > 0; }
    // The grid the downloads join (nil: none).
    void SetPlaylist(TPlayList* Playlist) { FPlaylist = Playlist; }
    TWallpapersAPI& API() { return *FAPI; }

    QLabel* lblIntro = nullptr;
    QLineEdit* edtToken = nullptr;
    QComboBox* cmbMethod = nullptr;
    QPushButton* btnFetch = nullptr;
    QListWidget* lvResults = nullptr;
    QLabel* lblStatus = nullptr;
    QPushButton* btnLoadMore = nullptr;
    QPushButton* btnSelectAll = nullptr;
    QPushButton* btnAddSelected = nullptr;
    QPushButton* btnAddAll = nullptr;
    QPushButton* btnClose = nullptr;
    QTimer* tmrThumbKick = nullptr;

    // The side of a thumbnail and the page size.
    static constexpr int kThumbWidth = 240;
    static constexpr int kThumbHeight = 135;
    static constexpr int kPageSize = 30;

    // The local name's extension of a full-resolution address: its own
    // when it names a picture, else ".jpg".
    static QString DownloadExt(const QString& Url);

    struct RShared;

protected:
    void SaveForm() override;
    void FormDestroy() override;

private:
    void SetBusy(bool Value);
    void Status(const QString& Text);
    void StartFetch(bool Reset);
    void FetchDone(bool Ok, const std::shared_ptr<TWallpapers>& Items, bool Failed, const QString& Error);
    void ShowPage(const TWallpapers& Items);
    void DownloadNextThumb();
    void DownloadThumb();
    void ThumbDone(int Generation, int ItemIdx, const QImage& Thumb);
    void DownloadFullResAndAppend(const QStringList& URLs);
    void FullResDone(const QStringList& Saved, int Failed);
    void StartTask(std::function<void()> Work);
    // Keeps the user's own token in the secret store (or removes it when
    // the preset key is back); runs in the fetch task.
    std::function<void()> TokenKeeper(const QString& Token);

    std::shared_ptr<RShared> FShared;
    std::shared_ptr<TWallpapersAPI> FAPI;
    QPointer<TPlayList> FPlaylist;
    QString FPresetKey;
    QString FBaseUrl;            // the catalogue's address its token is kept for
    QString FStoredToken;        // the token the secret store holds ("" when none)
    int FOffset = 0;
    bool FBusy = false;
    int FThumbsRunning = 0;
    int FGeneration = 0;         // grows with every reset of the list
    QList<QPair<QString, int>> FThumbQueue;  // thumbnail URL, list item index
    QStringList FURLMap;         // full-image URL of every list item
    QSet<QString> FNamedByPublic; // thumbnail and full-image URLs that a public address's answer named
    QSet<QString> FAdded;        // full-image URLs handed to a download (lower case)
};

// Puts the wizard into the playlist window's dialogs.
void RegisterAlphaCodersWizard();
