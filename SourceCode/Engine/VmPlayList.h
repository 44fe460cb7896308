#pragma once
// The playlist grid: a grid of thumbnail cells over the wallpaper list it
// owns, left to right and top to bottom, whose current cell is the
// playlist cursor. Paints only the cells in view; thumbnails are made on
// the default thread pool, cells in view first, and reach the grid through
// queued completions that do nothing once the grid or the item is gone.
//
// Main thread. Several grids may live in one process; each has its own
// lifetime token (there is no process-wide closing flag).

#include "VmLockOnFolder.h"
#include "VmThumbCache.h"
#include "VmWallpaperListIO.h"

#include <QAbstractScrollArea>
#include <QImage>
#include <QSet>
#include <QPoint>
#include <QSet>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>

class QLineEdit;
class QTimer;

// MIME type of a dragged playlist item: its index as decimal text.
inline const char* const PlaylistItemMime = "application/x-velora-playlist-item";

class TPlayList : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit TPlayList(QWidget* AOwner = nullptr);
    // Saves (AutoSave), aborts downloads and returns without waiting; late
    // thumbnail and download completions do nothing.
    ~TPlayList() override;

    TWallpaperListIO* Wallpapers() const { return FWallpapers.get(); }
    TLockOnFolder* LockObj() const { return FLockObj.get(); }
    void NewPlaylist(const QString& sFileName);
    QString FileName() const { return FFileName; }

    // ---- grid geometry
    int ColCount() const { return FColCount; }
    int RowCount() const { return FRowCount; }
    int TopRow() const { return FTopRow; }
    void SetTopRow(int Row);
    int VisibleRowCount() const;
    int DefaultColWidth() const { return FColWidth; }
    void SetDefaultColWidth(int Value);
    int DefaultRowHeight() const { return FRowHeight; }
    void SetDefaultRowHeight(int Value);
    bool RangeSelect() const { return FRangeSelect; }
    void SetRangeSelect(bool Value) { FRangeSelect = Value; }
    // The Delete key went down on the grid: its release deletes the selection.
    bool DeleteKeyDown() const { return FDeleteKeyDown; }
    void ForgetDeleteKey() { FDeleteKeyDown = false; }
    TGridRect Selection() const { return FSelection; }
    int Col() const { return FCol; }
    int Row() const { return FRow; }
    // Screen rectangle of a cell in the viewport.
    QRect CellRect(int ACol, int ARow) const;
    // The cell under a viewport point; false outside every cell.
    bool MouseToCell(const QPoint& P, int& ACol, int& ARow) const;
    int ColumnsThatFit() const;
    void UpdateGridSize();
    void ScrollToRow(int ARow);
    bool IsRowVisible(int ARow) const;
    int BlankBelowRows() const;

    // ---- list and cursor
    bool IsEmpty() const { return FWallpapers->IsEmpty(); }
    int Count() const { return FWallpapers->Count(); }
    int CursorPosition() const;
    void SetCursorPosition(int Value);
    QPoint IndexToCell(int Index) const;  // x = column, y = row
    int CellToIndex(int ACol, int ARow) const { return ARow * FColCount + ACol; }
    int CellToIndex() const { return CellToIndex(FCol, FRow); }
    bool HasWallpaper(int Index) const { return Index >= 0 && Index < Count(); }
    bool HasWallpaper(int ACol, int ARow) const { return ACol < FColCount && HasWallpaper(CellToIndex(ACol, ARow)); }
    TWallpaper* CurrentWallpaper() const;
    TWallpaper* CurrentWallpaperGet();
    TWallpaper* CurrentWallpaperOrTryNext();
    TWallpaper* GetWallpaper(int Index);
    TWallpaper* LastUsedWall();
    void SetLastUsedWall(TWallpaper* Value);
    int LastUsedIndex() const { return FLastUsedWall; }
    TWallpaper* NextWallpaperTry(bool MoveCursor);
    TWallpaper* NextStaticWallpaperTry(bool MoveCursor);
    int NextPos() { return FWallpapers->NextPos(FCursorIndex()); }
    int NextPos(int Index) { return FWallpapers->NextPos(Index); }
    void MoveCursorTo(TWallpaper* Wallpaper);
    TWallpaper* NextTimedWallpaper();
    TWallpaper* DayNightWallpaper(TDateTime SunriseTime, TDateTime SunsetTime);
    TWallpaper* NextGifWallpaper();
    TWallpaper* NextAviWallpaper();
    TWallpaper* NextWebpWallpaper();
    void JumpTo(const QString& PartialLocalFilename);
    void SelectLastItem();
    void SelectAll();
    int SelCount() const;
    virtual void MoveSelectedUp();
    virtual void MoveSelectedDown();
    void Randomize();
    void ReverseOrder();
    void SortBySize();
    void SortByFilename();
    void SortByPath();
    void SortByRating();
    void SortByWidth();
    void SortByHeight();
    void DeleteDeadFiles();
    void DeleteDuplicates();
    void DeleteRange(bool Physically);
    // NamedByPublic: addresses a page of a public address named (their
    // items may lead to no local address).
    void AppendFiles(QStringList& Files, bool IsDynamic, const QSet<QString>& NamedByPublic = {});
    void AppendFolder(const QString& Folder);
    void InvalidateGrid();
    void InvalidateCellIndex(int Index);
    void ListChanged();
    // True while a coalesced save is waiting.
    bool AutoSavePending() const;

    // ---- thumbnails
    void ClearThumbCache();
    void SetThumbCacheSize(int Value) { FThumbCache.SetMaxCount(Value); }
    int GetThumbCacheSize() const { return FThumbCache.MaxCount(); }
    // Thumbnail tasks started and not yet completed.
    int PendingThumbs() const { return int(FPendingThumbs.size()); }
    // The cell-sized picture of the item is in the grid's cache.
    bool ThumbCached(int Index);

    // ---- show settings
    bool ShowNumbers() const { return FShowNumbers; }
    void SetShowNumbers(bool v) { SetFlag(FShowNumbers, v); }
    bool ShowExtension() const { return FShowExtension; }
    void SetShowExtension(bool v) { SetFlag(FShowExtension, v); }
    bool ShowResol() const { return FShowResol; }
    void SetShowResol(bool v) { SetFlag(FShowResol, v); }
    bool ShowDrive() const { return FShowDrive; }
    void SetShowDrive(bool v) { SetFlag(FShowDrive, v); }
    bool ShowPath() const { return FShowPath; }
    void SetShowPath(bool v) { SetFlag(FShowPath, v); }
    bool ShowName() const { return FShowName; }
    void SetShowName(bool v) { SetFlag(FShowName, v); }
    bool ShowThumbs() const { return FShowThumbs; }
    void SetShowThumbs(bool Value);
    int ThumbMargins() const { return FThumbMargins; }
    void SetThumbMargins(int Value);
    bool AcquireImgRes() const { return FAcquireImgRes; }
    void SetAcquireImgRes(bool Value);
    bool AcquireFileSize() const { return FAcquireFileSize; }
    bool OneThumbPerRow() const { return FOneThumbPerRow; }
    void SetOneThumbPerRow(bool Value);
    QString CellCaption(int Index) const;

    // ---- files
    bool Load(const QString& sFileName);
    void SaveAs(const QString& sFileName);
    void Save();
    bool LoadFromMyPictures();
    void LoadDefaultPlaylist(bool LoadMyPictures);
    // A new playlist of the command line's file; true when its item is
    // there to apply now. A file the check for invalid images decodes
    // first gives false, and AddedLater runs once its item was added.
    bool CreateDefaultPlaylistFromCommandLine(const QString& aFileName, std::function<void()> AddedLater = {});
    void LockOnFolder(const QString& Folder);
    // Locks again on LockedFolder, the folder the user had locked (none:
    // empty); false when there is none or it is gone.
    bool ResumeLockOnFolder(const QString& LockedFolder);
    void PreDownloadNext();
    void DownloadAllAsync();
    void CancelDownloadAll() { FWallpapers->CancelDownloadAll(); }
    // Copies or moves the selected items' files into DestinationFolder. An
    // existing target is never replaced (logged, item skipped); a source is
    // removed only after its copy is on disk; items not moved stay.
    void MoveToFolder(const QString& DestinationFolder, bool KeepFileInPlaylist, bool Move);
    void Rename();
    // Renames the current item's file to NewName in its folder; never
    // replaces a file. False (with "Cannot rename file.") otherwise.
    bool RenameCurrentTo(const QString& NewName);
    QLineEdit* RenameBox() const { return edtRename; }

    bool AutoSave = true;
    // With AutoSave, a changed playlist is saved this long after the last
    // change (changes in between move the save on), as well as at the end.
    int AutoSaveDelayMs = 3000;

    // ---- events
    std::function<void(TPlayList*)> OnCountChanged;
    std::function<void(TPlayList*)> OnCurPosChangedSoft;
    TWallpaperNotify OnCurPosChanging;
    std::function<void(TPlayList*)> OnPlaylistLoaded;

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    struct RThumbTask;

    void AutoSaveNow();
    QTimer* FAutoSaveTimer = nullptr;

    int FCursorIndex() const { return FWallpapers->IsEmpty() ? 0 : CursorPosition(); }
    void SetFlag(bool& Flag, bool Value);
    void DrawCell(QPainter& P, int ACol, int ARow, const QRect& Rect);
    void RequestThumb(TWallpaper* W);
    void DropUnseenThumbTasks();
    void SelectCell(int ACol, int ARow, bool KeepAnchor);
    void UpdateScrollBar();
    void RememberCursorFile();
    void RestoreCursorFile();
    template <class F> void SortFrame(F Op);
    void AfterLoad();

    std::unique_ptr<TWallpaperListIO> FWallpapers;
    std::unique_ptr<TLockOnFolder> FLockObj;
    QString FFileName;
    int FLastUsedWall = -1;
    QLineEdit* edtRename = nullptr;
    bool FAcquireFileSize = true;
    bool FAcquireImgRes = true;
    int FOldColumnWidth = 192;
    bool FDeleteKeyDown = false; // the grid got the Delete key's press, without modifiers
    bool FShowDrive = false;
    bool FShowExtension = true;
    bool FShowName = true;
    bool FShowNumbers = false;
    bool FShowPath = false;
    bool FShowResol = false;
    bool FShowThumbs = true;
    int FThumbMargins = 2;
    bool FOneThumbPerRow = false;
    // Thumbnail ids whose task runs, with the task's "still wanted" flag.
    QHash<QByteArray, std::shared_ptr<std::atomic<bool>>> FPendingThumbs;
    QSet<QByteArray> FSeenThumbs;  // ids asked for by cells in view, this paint
    bool FPainting = false;
    TThumbCache FThumbCache{200};
    int FCachedCellWidth = 0;
    int FCachedCellHeight = 0;
    QString oldFileUnderCursor;
    bool MouseReadyToDrag = false;
    QPoint MouseDragStart;
    int FDragIndex = -1;

    int FColCount = 1;
    int FRowCount = 0;
    int FTopRow = 0;
    int FColWidth = 192;
    int FRowHeight = 128;
    int FCol = 0;
    int FRow = 0;
    int FAnchorCol = 0;
    int FAnchorRow = 0;
    bool FRangeSelect = true;
    bool FSelecting = false;
    TGridRect FSelection{0, 0, 0, 0};
    bool FUpdatingScroll = false;

    // Lives while the grid lives; tasks and completions hold it weakly.
    std::shared_ptr<int> FAlive = std::make_shared<int>(0);
};
