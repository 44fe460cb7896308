#pragma once
// The ordered, owning list of wallpaper items behind a playlist: the default
// wallpaper that items inherit from, the choice of the next item (in order,
// shuffled with or without play-once, by the time in the file name, by day
// and night), downloads of online items, adding files and folders through
// filters, deleting, sorting, and telling reference holders when an item
// goes away.
//
// All operations are main-thread operations. Only one list may exist at a
// time: inheriting items share the class-wide default wallpaper.
//
// Thumbnails are reached through the item's thumbnail service
// (IThumbnailService, VmWallpaperThumb.h); files go to the Trash through the
// platform shell service (Platform/Shell.h).

#include "Platform/DateTime.h"
#include "VmWallpaper.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

class TWallpaperList;

// Sender is the object that fires the event (the list, or the grid that owns it).
using TWallpaperNotify = std::function<void(void* Sender, TWallpaper* Wallpaper)>;
using TMsgNotify = std::function<void(void* Sender, const QString& s)>;
using TListNotifyEvent = std::function<void(void* Sender)>;
// Index of the item whose background download finished.
using TDownloadIndexEvent = std::function<void(int Index)>;

// A rectangle of grid cells, all four bounds inclusive.
struct TGridRect {
    int Left = 0;
    int Top = 0;
    int Right = -1;
    int Bottom = -1;
};

class TWallpaperList {
public:
    TWallpaperList();
    virtual ~TWallpaperList();
    TWallpaperList(const TWallpaperList&) = delete;
    TWallpaperList& operator=(const TWallpaperList&) = delete;

    // ---- life and notification
    // Holder identifies the subscription: one callback per holder.
    void SubscribeRefHolder(const void* Holder, TWallpaperNotify Method);
    void UnsubscribeRefHolder(const void* Holder);
    void NotifyChanged();
    void Clear();
    bool IsEmpty() const { return FItems.empty(); }
    int Count() const { return int(FItems.size()); }

    // ---- the collection (no download, no notification)
    TWallpaper* Items(int Index) const;
    TWallpaper* operator[](int Index) const { return Items(Index); }
    // Takes ownership; returns the new index.
    int Add(std::unique_ptr<TWallpaper> Wallpaper);
    // Removes and frees the item at Index; ref holders are told first.
    void Delete(int Index);

    TWallpaper* DefaultWallpaper() const { return FDefaultWallpaper.get(); }

    // ---- properties
    bool Shuffle() const { return FShuffle; }
    void SetShuffle(bool Value) { FShuffle = Value; }
    bool AcquireImageRes() const { return FacquireImageRes; }
    void SetAcquireImageRes(bool Value) { FacquireImageRes = Value; }
    bool AcquireFileSize() const { return FacquireFileSize; }
    void SetAcquireFileSize(bool Value) { FacquireFileSize = Value; }
    bool RejectInvalidFiles() const { return FRejInvalidFiles; }
    void SetRejectInvalidFiles(bool Value) { FRejInvalidFiles = Value; }
    bool IgnoreDuplicates() const { return FIgnoreDuplicates; }
    void SetIgnoreDuplicates(bool Value) { FIgnoreDuplicates = Value; }
    bool DeleteInvalidFiles() const { return FDelInvalidFiles; }
    void SetDeleteInvalidFiles(bool Value) { FDelInvalidFiles = Value; }
    bool PlayJustOnce() const { return FPlayJustOnce; }
    void SetPlayJustOnce(bool Value) { FPlayJustOnce = Value; }
    bool IsDownloading() const { return FDownloadInProgress; }
    // The play-once pass: items played at most this often are still due.
    int32_t MinPlayed() const { return FMinPlayed; }
    void SetMinPlayed(int32_t Value) { FMinPlayed = Value; }

    // ---- access and selection (0-based indexes)
    // The item, downloaded first when it is an online item due for it. The
    // download runs the queued main-thread calls, which may free the item or
    // the list: the result is then nil. A caller that uses the list after a
    // pick that may download holds its LifeToken.
    TWallpaper* GetWallpaper(int Index);
    // Expires when the list is freed.
    std::weak_ptr<const int> LifeToken() const { return FAlive; }
    int RandomPos();
    int NextPos(int Index);
    // The next index whose file exists (downloading it first when Download),
    // or -1 after Count tries. Folders do not count.
    int NextPosTry(int Index, bool Download);
    TWallpaper* NextWallpaperTry(int Index, bool Download);
    TWallpaper* NextStaticWallpaperTry(int Index, bool Download);
    // Times of day (only the fraction of the day counts). Moves no cursor.
    TWallpaper* DayNightWallpaper(int Index, TDateTime SunriseTime, TDateTime SunsetTime);
    TWallpaper* NextTimedWallpaper(int& NewCursorPos);
    TWallpaper* NextGifWallpaper(int& CursorPos);
    TWallpaper* NextAviWallpaper(int& CursorPos);
    TWallpaper* NextWebpWallpaper(int& CursorPos);
    // The play-once aware shuffle pick behind NextPos.
    int ShufflePos();
    // The picks for one kind of item (stills, day or night pictures): the
    // play-once pass ends when nothing of that kind is due.
    using TItemFilter = std::function<bool(TWallpaper*)>;
    int NextPosFor(int Index, const TItemFilter& Usable);
    int ShufflePosFor(const TItemFilter& Usable);
    int NextPosTryFor(int Index, bool Download, const TItemFilter& Usable);

    int FindItem(const QString& PartialLocalFilename) const;
    // Paths compare case-sensitively: IMG.jpg and img.jpg are two files.
    int FindFile(const QString& aFileName) const;
    int FindItemExact(const QString& ItemAddress) const;
    int FindWallpaper(const TWallpaper* Wallpaper) const;

    // ---- downloads
    bool DownloadWall(TWallpaper* Wallpaper);
    void DownloadWallAsync(TWallpaper* Wallpaper, std::function<void()> OnComplete);
    void DownloadAllAsync(TDownloadIndexEvent OnEachComplete, std::function<void()> OnAllComplete);
    void CancelDownloadAll();
    void WaitForAllDownloads();
    // Stops the chain and aborts every running download (within a second,
    // leaving no file); the list's destruction then waits for none and late
    // completions do nothing.
    void AbandonDownloads();
    int OnlineWallpaperCount() const;
    void ResetDownloadInfo();
    void AcquireAllResolutions();

    // ---- adding
    // Filters Files in place; returns how many are left (and were added).
    // NamedByPublic: addresses a page of a public address named (their
    // items may lead to no local address). With RejectInvalidFiles, files
    // are decoded on workers (a few at a time) to check them, and what
    // passes is added later from the event loop (after any open box
    // closed), in order: Files then holds what waits for the check and the
    // result is 0. Appends asked for while others wait are added after them.
    int AppendFiles(QStringList& Files, bool IsDynamic, const QSet<QString>& NamedByPublic = {});
    int AppendFile(const QString& NewFile);
    void AppendFolder(const QString& Folder, bool AppendSubfolders);
    // Runs Fn once every append asked for so far has been added: at once
    // when none waits. Clear drops the appends waiting and their Fn.
    void AfterAppends(std::function<void()> Fn);
    bool AppendsWaiting() const { return !FAppendsWaiting.empty(); }
    // Checks for invalid images whose result is not yet queued, process-wide (tests).
    static int ChecksRunning();

    // The filters of AppendFiles, in their order (the check for invalid
    // images runs on workers).
    void RemoveUnsupported(QStringList& Files);
    void IgnoredFiles(QStringList& Files);
    void RemoveSmallWallpapers(QStringList& Files);
    void RemoveDuplicates(QStringList& Files);

    // ---- deleting
    void DeleteItem(int Index);
    void DeleteItem(TWallpaper* Wallpaper, bool Physically);
    void DeleteByFileName(const QString& aFileName);
    void DeleteDuplicates();
    void DeleteDeadFiles();
    void DeleteRange(const TGridRect& Selection, int ColCount, bool Physically);
    void ResetPlayed();
    void RemovePlayed();

    // ---- order
    void SortBySize();
    void SortByFilename();
    void SortByPath();
    void SortByRating();
    void SortByWidth();
    void SortByHeight();
    void SwapRows(int Index1, int Index2);
    int ReverseOrder(int CursorPos);
    int Randomize(int CursorPos);

    // ---- events and settings
    TListNotifyEvent OnChanged;
    TMsgNotify OnDeletingItem;
    TWallpaperNotify OnAfterDownload;
    TWallpaperNotify OnBeforeDownload;
    bool ToRecycle = true;
    bool DeleteConfirmation = false;
    uint32_t FileThreshSmall = 5120;
    uint32_t FileThreshBig = 51200000;
    QStringList IgnoreList;
    bool IgnoreFolders = false;
    bool IgnoreFiles = false;
    bool IgnoreMinute = true;

    // The clock of the timed and day/night picks (Now by default).
    std::function<TDateTime()> Clock;
    // Reseeds the process-wide generator behind RandomPos.
    static void SeedRandom(uint32_t Seed);

protected:
    int32_t FMinPlayed = 0;
    bool FShuffle = false;

private:
    // GetWallpaper of a found index; CursorPos moves to it. Nil when none
    // was found or it went away while downloading.
    TWallpaper* FetchFound(int Index, int& CursorPos);
    void downloadNextAsync(int StartIndex, TDownloadIndexEvent OnEachComplete, std::function<void()> OnAllComplete);
    void NotifyRemoving(TWallpaper* Wallpaper);
    template <class Less> void SortItems(Less less);
    void RecycleFiles(const QStringList& Files);
    TDateTime CurrentTime() const;

    // What the check for invalid images found of a file.
    enum TImageCheck : uint8_t { icValid, icInvalid, icNoKnownFormat };
    // Any thread: reads the file.
    static TImageCheck CheckImage(const QString& File);
    // An append waiting for its check or for the appends before it, or a
    // call of AfterAppends (Then set).
    struct RAppendBatch {
        QStringList Files;
        bool IsDynamic = false;
        QSet<QString> NamedByPublic;
        bool IgnoreDuplicates = true;
        std::vector<TImageCheck> Checks;  // one per file, written by the workers
        bool Checked = false;
        std::function<void()> Then;
    };
    std::deque<std::shared_ptr<RAppendBatch>> FAppendsWaiting;
    void CheckValidImagesLater(const std::shared_ptr<RAppendBatch>& Batch);
    // Removes the files the check found invalid (trashing those of no known
    // format with DeleteInvalidFiles).
    void DropInvalidImages(QStringList& Files, const std::vector<TImageCheck>& Checks);
    // Adds the appends at the front whose checks are done.
    void RunWaitingAppends();
    // The rest of AppendFiles once the filters ran.
    int AddFiltered(QStringList& Files, bool IsDynamic, const QSet<QString>& NamedByPublic);

    struct RRefHolder {
        const void* Holder;
        TWallpaperNotify Method;
    };
    std::vector<RRefHolder> FRefHolders;
    bool FDestroying = false;
    std::unique_ptr<TWallpaper> FDefaultWallpaper;
    bool FacquireImageRes = true;
    bool FacquireFileSize = true;
    bool FRejInvalidFiles = false;
    bool FIgnoreDuplicates = true;
    bool FDelInvalidFiles = false;
    bool FPlayJustOnce = false;
    bool FDownloadCanceled = false;
    bool FDownloadInProgress = false;
    bool FDownloadsAbandoned = false;
    std::vector<std::unique_ptr<TWallpaper>> FItems;
    // Lives while the list lives; queued download completions hold it weakly.
    std::shared_ptr<int> FAlive = std::make_shared<int>(0);
};

// The last path component (trailing delimiter removed) starts with
// "VMAnimate_", any case. Does not look at the disk.
bool IsAnimFramesFolderName(const QString& Path);

// The file masks of the folder scan ("*.jpg;*.jpeg;...", matched without
// regard to case).
QString FolderScanMasks();
