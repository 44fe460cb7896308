/*
 * A scrolling thumbnail grid over a TWallpaperListIO: item n sits at column n mod FColCount and
 * row n div FColCount, each cell FColWidth x FRowHeight followed by a one-pixel grid line. The
 * grid keeps the cursor and a rectangular selection and does drawing, mouse, keys, dragging and
 * in-place renaming, while ordering, searching, loading and saving are the list's work; the grid
 * moves its cursor to whatever index or item the list hands back. Thumbnails are made on the
 * long-work pool from a snapshot of the item and cached by thumb ID, and each paint pass drops
 * queued tasks whose cells are out of view. FAlive is a token reset first in the destructor: weak
 * copies of it are checked after list calls such as GetWallpaper and in every async completion, so
 * nothing touches a destroyed grid. Each list change restarts a single-shot autosave timer when a
 * file name is set.
 */
#include "VmPlayList.h"

#include "Platform/FileMoves.h"
#include "Platform/MainThread.h"
#include "QuillCore/AppData.h"
#include "QuillCore/IO.h"
#include "QuillCore/Math.h"
#include "QuillVcl/Common/CursorGuard.h"
#include "QuillVcl/Common/Dialogs.h"
#include "QuillVcl/Common/IO.h"
#include "QuillVcl/Graph/Resize.h"
#include "VmThumbnails.h"
#include "Platform/LongWorkPool.h"

#include <QApplication>
#include <QDir>
#include <QDrag>
#include <QFileInfo>
#include <QScopeGuard>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPointer>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>
#include <QWheelEvent>

#include <cerrno>
#include <utility>

namespace {

// Text colour of items marked invalid, used in place of the normal or highlighted colour.
const QColor kInvalidText(128, 128, 128);

const QString kSelectAllText = QStringLiteral(
    "You cannot select multiple items because you are in the \"Drag and drop\" mode. \r\n"
    "This allows you to drag and drop images from the playlist to the mini-monitors but it is not compatible with "
    "\"multi-select\". You can toggle this in \"Playlist Settings\".\r\n\r\n"
    "Hint: You might want to use the \"Clear playlist\" or \"New playlist\" if you want a new/clear playlist.");

// Calls a TAppDataCore logging method through a member pointer and does nothing while AppData is
// null.
void Log(void (TAppDataCore::*Method)(const QString&), const QString& Msg)
{
    if (AppData)
        (AppData->*Method)(Msg);
}

// A name the user may give a file in its folder: not "." or "..", no "/"
// and no NUL (every other character is allowed on Linux).
bool ValidFileName(const QString& Name)
{
    // Empty names are refused as well.
    return !Name.isEmpty() && Name != QLatin1String(".") && Name != QLatin1String("..") &&
           !Name.contains(QLatin1Char('/')) && !Name.contains(QChar(0));
}

}  // namespace

// ------------------------------------------------------------------ life

TPlayList::TPlayList(QWidget* AOwner) : QAbstractScrollArea(AOwner)
{
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setAutoFillBackground(false);
    // Thumbnails go to a folder under the application data folder unless one is already set.
    if (ThumbFolder().isEmpty())
        SetThumbFolder(TAppDataCore::AppDataFolder() + QStringLiteral("Thumbs/"));
    // The thumbnail width always follows the column width.
    SetThumbWidth(FColWidth);
    FWallpapers = std::make_unique<TWallpaperListIO>();
    FWallpapers->SetAcquireFileSize(FAcquireFileSize);
    // Every change the list reports goes through ListChanged: grid size, cursor clamp, repaint,
    // autosave and the count event.
    FWallpapers->OnChanged = [this](void*) { ListChanged(); };
    FAutoSaveTimer = new QTimer(this);
    // Single-shot and restarted by each ListChanged, so a burst of changes leads to one save
    // AutoSaveDelayMs after the last.
    FAutoSaveTimer->setSingleShot(true);
    connect(FAutoSaveTimer, &QTimer::timeout, this, [this] { AutoSaveNow(); });
    edtRename = new QLineEdit(viewport());
    edtRename->setObjectName(QStringLiteral("edtRename"));
    edtRename->hide();
    QPalette pal = edtRename->palette();
    pal.setColor(QPalette::Base, QColor(250, 192, 192));
    edtRename->setPalette(pal);
    edtRename->setToolTip(QStringLiteral("Rename this file"));
    // The rename edit is parked out of sight until Rename places it over the cursor cell.
    edtRename->move(-100, 0);
    // Return, Enter and Escape in the edit are handled by eventFilter.
    edtRename->installEventFilter(this);
    FLockObj = std::make_unique<TLockOnFolder>(FWallpapers.get());
}

TPlayList::~TPlayList()
{
    // Tasks and completions see the grid gone from here on.
    FAlive.reset();
    // Tasks still queued see their flag false and return without working.
    for (const auto& wanted : FPendingThumbs)
        wanted->store(false);
    // A change whose autosave timer has not fired yet is saved here; an error is logged, never
    // thrown out of the destructor.
    if (AutoSave && !FFileName.isEmpty() && !IsEmpty()) {
        try {
            Save();
        } catch (const std::exception& e) {
            Log(&TAppDataCore::LogError, QStringLiteral("Cannot save the playlist: ") + QString::fromUtf8(e.what()));
        }
    }
    // Running transfers abort within a second and leave no file; nothing waits.
    FWallpapers->AbandonDownloads();
    // The folder lock goes before the list it was built on.
    FLockObj.reset();
    FWallpapers.reset();
}

void TPlayList::NewPlaylist(const QString& sFileName)
{
    // Downloads are cancelled before the items they belong to are cleared.
    FWallpapers->CancelDownloadAll();
    FWallpapers->Clear();
    // Cached thumbnails and the last-used index belonged to the old items.
    ClearThumbCache();
    FLastUsedWall = -1;
    FFileName = sFileName;
    ListChanged();
}

// -------------------------------------------------------------- geometry

int TPlayList::ColumnsThatFit() const
{
    // Rounded, not floored: a 260-pixel viewport with 100-pixel columns gives 3 columns, the last
    // partly cut off; never fewer than 1.
    return std::max(1, RoundEx((long double)viewport()->width() / FColWidth));
}

void TPlayList::UpdateGridSize()
{
    const int n = Count();
    // An empty list only zeroes the rows; FColCount keeps its last value, so IndexToCell's
    // assertion still holds.
    if (n == 0) {
        FRowCount = 0;
    } else {
        FColCount = ColumnsThatFit();
        // Rows round up: 10 items in 3 columns make 4 rows, the last holding one item.
        FRowCount = (n + FColCount - 1) / FColCount;
    }
    UpdateScrollBar();
}

int TPlayList::VisibleRowCount() const
{
    // Full rows that fit, each row counting its grid line: a 300-pixel viewport with 99-pixel rows
    // shows 300 / 100 = 3; never fewer than 1.
    return std::max(1, viewport()->height() / (FRowHeight + 1));
}

void TPlayList::UpdateScrollBar()
{
    // While the range and value are set, scrollContentsBy must not copy the scroll bar back into
    // FTopRow.
    FUpdatingScroll = true;
    // The top row can go no further than leaves the last rows filling the view: 20 rows with 5
    // visible allow tops 0..15.
    const int maxTop = std::max(0, FRowCount - VisibleRowCount());
    verticalScrollBar()->setRange(0, maxTop);
    verticalScrollBar()->setPageStep(VisibleRowCount());
    verticalScrollBar()->setSingleStep(1);
    // A shrunk list may leave FTopRow past the new maximum, so it is clamped before the scroll bar
    // gets it.
    FTopRow = std::clamp(FTopRow, 0, maxTop);
    verticalScrollBar()->setValue(FTopRow);
    FUpdatingScroll = false;
    viewport()->update();
}

void TPlayList::SetTopRow(int Row)
{
    const int maxTop = std::max(0, FRowCount - VisibleRowCount());
    // Same clamp as UpdateScrollBar; an unchanged row costs nothing.
    Row = std::clamp(Row, 0, maxTop);
    if (Row == FTopRow)
        return;
    FTopRow = Row;
    FUpdatingScroll = true;
    verticalScrollBar()->setValue(Row);
    FUpdatingScroll = false;
    viewport()->update();
}

void TPlayList::scrollContentsBy(int, int)
{
    // Scrolling is by whole rows: the scroll bar's value is the top row, and the pixel deltas are
    // ignored.
    if (FUpdatingScroll)
        return;
    FTopRow = verticalScrollBar()->value();
    viewport()->update();
}

void TPlayList::SetDefaultColWidth(int Value)
{
    FColWidth = std::max(1, Value);
    // The width is remembered as the multi-column width only while one-thumb-per-row is off.
    if (!FOneThumbPerRow)
        FOldColumnWidth = FColWidth;
    SetThumbWidth(FColWidth);
    // The grid size is recomputed only once the list exists.
    if (FWallpapers)
        UpdateGridSize();
}

void TPlayList::SetDefaultRowHeight(int Value)
{
    FRowHeight = std::max(1, Value);
    UpdateGridSize();
}

void TPlayList::resizeEvent(QResizeEvent* e)
{
    QAbstractScrollArea::resizeEvent(e);
    // In one-thumb-per-row mode the single column follows the viewport's width.
    if (FOneThumbPerRow)
        FColWidth = std::max(1, viewport()->width());
    UpdateGridSize();
}

QRect TPlayList::CellRect(int ACol, int ARow) const
{
    // Viewport coordinates counted from the top row: column 2, row 5, top row 3, 100x80 cells give
    // the rectangle at (202, 162).
    return QRect(ACol * (FColWidth + 1), (ARow - FTopRow) * (FRowHeight + 1), FColWidth, FRowHeight);
}

bool TPlayList::MouseToCell(const QPoint& P, int& ACol, int& ARow) const
{
    if (P.x() < 0 || P.y() < 0)
        return false;
    // Both divisions include the grid line; a point in the last row beyond the last item still
    // gives a cell, so callers test HasWallpaper.
    ACol = P.x() / (FColWidth + 1);
    ARow = FTopRow + P.y() / (FRowHeight + 1);
    return ACol < FColCount && ARow < FRowCount;
}

void TPlayList::ScrollToRow(int ARow)
{
    // top starts as the last possible top row, one less when blank space is left below the rows.
    int top = FRowCount - VisibleRowCount();
    if (BlankBelowRows() > 0)
        --top;
    top = std::max(top, 0);
    // A row before that is put at the top instead; a row after it is already in view with the
    // list's end: 20 rows, 5 visible, row 3 gives top 3, row 18 gives top 15.
    if (top >= ARow)
        top = std::max(ARow, 0);
    SetTopRow(top);
}

bool TPlayList::IsRowVisible(int ARow) const
{
    // The bound is inclusive, so the partly shown row below the full ones counts as visible.
    return ARow >= FTopRow && ARow <= FTopRow + VisibleRowCount();
}

int TPlayList::BlankBelowRows() const
{
    // The grid lines are not subtracted: a 300-pixel viewport with 99-pixel rows gives 300 - 3 *
    // 99 = 3.
    return viewport()->height() - VisibleRowCount() * FRowHeight;
}

// ------------------------------------------------------------ list and cursor

void TPlayList::ListChanged()
{
    if (AutoSave && !FFileName.isEmpty())
        FAutoSaveTimer->start(std::max(0, AutoSaveDelayMs));
    UpdateGridSize();
    // After a deletion the cursor may point past the end; it moves to the last item.
    if (!IsEmpty() && CellToIndex() >= Count())
        SelectLastItem();
    InvalidateGrid();
    if (OnCountChanged)
        OnCountChanged(this);
}

int TPlayList::CursorPosition() const
{
    // Callers test IsEmpty first; only an empty list throws.
    if (IsEmpty())
        throw Exception(QStringLiteral("getCursorPos: Playlist is empty!"));
    return CellToIndex();
}

void TPlayList::SetCursorPosition(int Value)
{
    Assert(Value >= 0, QStringLiteral("setCursorPos. Index < 0"));
    const QPoint c = IndexToCell(Value);
    // The anchor is not kept, so the selection shrinks to this one cell.
    SelectCell(c.x(), c.y(), false);
    ScrollToRow(FRow);
    InvalidateGrid();
    if (OnCurPosChangedSoft)
        OnCurPosChangedSoft(this);
}

QPoint TPlayList::IndexToCell(int Index) const
{
    // FColCount must be set before the first call; UpdateGridSize does that for a non-empty list.
    Assert(FColCount > 0, QStringLiteral("IndexToCell1"));
    Assert(Index >= 0, QStringLiteral("IndexToCell2"));
    // An empty list maps any index to (0, 0).
    if (IsEmpty())
        return QPoint(0, 0);
    Assert(Index < Count(), QStringLiteral("IndexToCell3"));
    // With 3 columns, index 7 is column 1, row 2.
    return QPoint(Index % FColCount, Index / FColCount);
}

void TPlayList::SelectCell(int ACol, int ARow, bool KeepAnchor)
{
    // Cells past the last item, in the last row, cannot be selected.
    if (!HasWallpaper(ACol, ARow))
        return;
    FCol = ACol;
    FRow = ARow;
    // The anchor stays only when extending in range-select mode; otherwise this cell becomes the
    // anchor.
    if (!KeepAnchor || !FRangeSelect) {
        FAnchorCol = ACol;
        FAnchorRow = ARow;
    }
    // A rectangle between anchor and cursor, not a run in reading order: anchor (2,1) and cursor
    // (0,3) select columns 0..2 of rows 1..3.
    FSelection = TGridRect{std::min(FAnchorCol, FCol), std::min(FAnchorRow, FRow), std::max(FAnchorCol, FCol),
                           std::max(FAnchorRow, FRow)};
    viewport()->update();
}

TWallpaper* TPlayList::CurrentWallpaper() const
{
    if (IsEmpty() || CellToIndex() >= Count())
        return nullptr;
    return FWallpapers->Items(CellToIndex());
}

TWallpaper* TPlayList::CurrentWallpaperGet()
{
    if (IsEmpty() || CellToIndex() >= Count())
        return nullptr;
    return FWallpapers->GetWallpaper(CellToIndex());
}

TWallpaper* TPlayList::CurrentWallpaperOrTryNext()
{
    if (IsEmpty())
        return nullptr;
    // A cursor past the end goes back to the first item.
    if (CellToIndex() >= Count())
        SetCursorPosition(0);
    const std::weak_ptr<int> alive = FAlive;
    TWallpaper* w = CurrentWallpaperGet();
    // Fetching the item may outlast the grid; then nothing is returned and no member is touched.
    if (alive.expired())
        return nullptr;
    // The cursor's item is used only when valid and present on disk; otherwise the search moves on
    // and takes the cursor with it.
    if (w && !w->IsInvalid() && QFileInfo::exists(w->FilePath()))
        return w;
    return NextWallpaperTry(true);
}

TWallpaper* TPlayList::GetWallpaper(int Index)
{
    const std::weak_ptr<int> alive = FAlive;
    TWallpaper* w = FWallpapers->GetWallpaper(Index);
    // The cell is repainted so it shows whatever the fetch changed in the item.
    if (!alive.expired())
        InvalidateCellIndex(Index);
    return w;
}

TWallpaper* TPlayList::LastUsedWall()
{
    // The last-used item is kept as an index, so a list shortened since may leave it out of range;
    // that gives nil.
    if (FLastUsedWall < 0 || IsEmpty() || FLastUsedWall >= Count())
        return nullptr;
    return FWallpapers->GetWallpaper(FLastUsedWall);
}

void TPlayList::SetLastUsedWall(TWallpaper* Value)
{
    // A nil item stores -1.
    FLastUsedWall = Value ? FWallpapers->FindWallpaper(Value) : -1;
}

TWallpaper* TPlayList::NextWallpaperTry(bool MoveCursor)
{
    if (IsEmpty())
        return nullptr;
    const std::weak_ptr<int> alive = FAlive;
    // The search starts from the cursor's index.
    TWallpaper* w = FWallpapers->NextWallpaperTry(CursorPosition(), true);
    if (alive.expired())
        return nullptr;
    // The cursor follows the found item only when MoveCursor is true.
    if (w && MoveCursor)
        MoveCursorTo(w);
    return w;
}

TWallpaper* TPlayList::NextStaticWallpaperTry(bool MoveCursor)
{
    if (IsEmpty())
        return nullptr;
    const std::weak_ptr<int> alive = FAlive;
    TWallpaper* w = FWallpapers->NextStaticWallpaperTry(CursorPosition(), true);
    if (alive.expired())
        return nullptr;
    if (w && MoveCursor)
        MoveCursorTo(w);
    return w;
}

void TPlayList::MoveCursorTo(TWallpaper* Wallpaper)
{
    const int i = FWallpapers->FindWallpaper(Wallpaper);
    if (i >= 0)
        SetCursorPosition(i);
}

TWallpaper* TPlayList::NextTimedWallpaper()
{
    if (IsEmpty())
        return nullptr;
    int pos = CursorPosition();
    // pos goes in as the cursor and is used afterwards as the new one, so the list reports the
    // found index through it.
    TWallpaper* w = FWallpapers->NextTimedWallpaper(pos);
    if (w)
        SetCursorPosition(pos);
    else
        Log(&TAppDataCore::LogWarn, QStringLiteral("Time could not be extracted from wallpaper's name."));
    return w;
}

TWallpaper* TPlayList::DayNightWallpaper(TDateTime SunriseTime, TDateTime SunsetTime)
{
    if (IsEmpty())
        return nullptr;
    // Only reports the item; the cursor stays where it is.
    return FWallpapers->DayNightWallpaper(CursorPosition(), SunriseTime, SunsetTime);
}

// Each generated search starts at the cursor, gives up if the grid died during the call, and moves
// the cursor to the index the list reports through pos.
#define VELORA_SEARCH(Name)                                  \
    TWallpaper* TPlayList::Name()                            \
    {                                                        \
        if (IsEmpty())                                       \
            return nullptr;                                  \
        int pos = CursorPosition();                          \
        const std::weak_ptr<int> alive = FAlive;             \
        TWallpaper* w = FWallpapers->Name(pos);              \
        if (alive.expired())                                 \
            return nullptr;                                  \
        if (w)                                               \
            SetCursorPosition(pos);                          \
        return w;                                            \
    }
VELORA_SEARCH(NextGifWallpaper)
VELORA_SEARCH(NextAviWallpaper)
VELORA_SEARCH(NextWebpWallpaper)
#undef VELORA_SEARCH

void TPlayList::JumpTo(const QString& PartialLocalFilename)
{
    // A partial name may match; no match leaves the cursor in place.
    const int i = FWallpapers->FindItem(PartialLocalFilename);
    if (i >= 0)
        SetCursorPosition(i);
}

void TPlayList::SelectLastItem()
{
    if (!IsEmpty())
        SetCursorPosition(Count() - 1);
}

void TPlayList::SelectAll()
{
    // Without range selection (drag-and-drop mode) the command explains itself instead of
    // selecting.
    if (!FRangeSelect) {
        MessageInfo(kSelectAllText);
        return;
    }
    if (IsEmpty())
        return;
    // All columns of all rows, including the empty cells after the last item.
    FSelection = TGridRect{0, 0, FColCount - 1, FRowCount - 1};
    viewport()->update();
}

int TPlayList::SelCount() const
{
    if (IsEmpty())
        return 0;
    // The selection's area, not an item count: all of 10 items in 3 columns gives 4 * 3 = 12.
    return (FSelection.Bottom - FSelection.Top + 1) * (FSelection.Right - FSelection.Left + 1);
}

void TPlayList::MoveSelectedUp()
{
    if (IsEmpty())
        return;
    const int i = CursorPosition();
    // The first item cannot move up.
    if (i <= 0 || i >= Count())
        return;
    // The item is swapped with its neighbour and the cursor goes with it.
    FWallpapers->SwapRows(i, i - 1);
    SetCursorPosition(i - 1);
}

void TPlayList::MoveSelectedDown()
{
    if (IsEmpty())
        return;
    const int i = CursorPosition();
    if (i >= Count() - 1)
        return;
    FWallpapers->SwapRows(i, i + 1);
    SetCursorPosition(i + 1);
}

void TPlayList::Randomize()
{
    if (IsEmpty())
        return;
    // The cursor moves to the index the list returns from the shuffle.
    SetCursorPosition(FWallpapers->Randomize(CursorPosition()));
}

void TPlayList::ReverseOrder()
{
    if (IsEmpty())
        return;
    SetCursorPosition(FWallpapers->ReverseOrder(CursorPosition()));
}

void TPlayList::RememberCursorFile()
{
    TWallpaper* w = CurrentWallpaper();
    Assert(w != nullptr, QStringLiteral("RememberCursorFile"));
    // The item's name, not its index, lets the cursor find the same item after it moves.
    oldFileUnderCursor = w->ItemName();
}

void TPlayList::RestoreCursorFile()
{
    // Only an exact name; an item removed by the operation leaves the cursor where it was.
    const int i = FWallpapers->FindItemExact(oldFileUnderCursor);
    if (i >= 0)
        SetCursorPosition(i);
}

// Busy cursor for the whole operation; the cursor's item is looked up by name before and after,
// then the grid is repainted.
template <class F> void TPlayList::SortFrame(F Op)
{
    if (IsEmpty())
        return;
    auto busy = TCursorGuard::CursorBusy();
    RememberCursorFile();
    Op();
    RestoreCursorFile();
    InvalidateGrid();
}

// These three assert a non-empty list; the others simply return when it is empty.
void TPlayList::SortBySize() { Assert(!IsEmpty(), QStringLiteral("SortBySize")); SortFrame([this] { FWallpapers->SortBySize(); }); }
void TPlayList::SortByFilename() { Assert(!IsEmpty(), QStringLiteral("SortByFilename")); SortFrame([this] { FWallpapers->SortByFilename(); }); }
void TPlayList::SortByPath() { Assert(!IsEmpty(), QStringLiteral("SortByPath")); SortFrame([this] { FWallpapers->SortByPath(); }); }
void TPlayList::SortByRating() { SortFrame([this] { FWallpapers->SortByRating(); }); }
void TPlayList::SortByWidth() { SortFrame([this] { FWallpapers->SortByWidth(); }); }
void TPlayList::SortByHeight() { SortFrame([this] { FWallpapers->SortByHeight(); }); }
// Deleting dead files and duplicates uses the same frame, so the cursor stays on its item if the
// item survives.
void TPlayList::DeleteDeadFiles() { SortFrame([this] { FWallpapers->DeleteDeadFiles(); }); }
void TPlayList::DeleteDuplicates() { SortFrame([this] { FWallpapers->DeleteDuplicates(); }); }

void TPlayList::DeleteRange(bool Physically)
{
    // The selection rectangle is turned into indices with FColCount.
    FWallpapers->DeleteRange(FSelection, FColCount, Physically);
    // When the shortened list leaves more than 80% of a row blank below its end (85 pixels for
    // 100-pixel rows), the view moves so the last row sits at the bottom.
    if (IsRowVisible(FRowCount - 1) && BlankBelowRows() > 0.8 * FRowHeight)
        ScrollToRow(FRowCount - 1);
}

void TPlayList::AppendFiles(QStringList& Files, bool IsDynamic, const QSet<QString>& NamedByPublic)
{
    // Appends may finish later; AfterAppends selects the last item once they are done.
    FWallpapers->AppendFiles(Files, IsDynamic, NamedByPublic);
    // The list lives no longer than the grid.
    FWallpapers->AfterAppends([this] {
        if (!IsEmpty())
            SelectLastItem();
    });
}

void TPlayList::AppendFolder(const QString& Folder)
{
    FWallpapers->AppendFolder(Folder, true);
    FWallpapers->AfterAppends([this] {
        if (!IsEmpty())
            SelectLastItem();
    });
}

void TPlayList::InvalidateGrid()
{
    viewport()->update();
}

void TPlayList::InvalidateCellIndex(int Index)
{
    // Only the cell of an existing item in a visible row is repainted.
    if (!HasWallpaper(Index))
        return;
    const QPoint c = IndexToCell(Index);
    if (IsRowVisible(c.y()))
        viewport()->update(CellRect(c.x(), c.y()));
}

// ------------------------------------------------------------ settings

void TPlayList::SetFlag(bool& Flag, bool Value)
{
    // Repaints only when the flag really changes.
    if (Flag == Value)
        return;
    Flag = Value;
    InvalidateGrid();
}

void TPlayList::SetShowThumbs(bool Value)
{
    FShowThumbs = Value;
}

void TPlayList::SetThumbMargins(int Value)
{
    FThumbMargins = std::max(0, Value);
    // Margins change the thumbnails' size, so cached ones are dropped.
    ClearThumbCache();
    InvalidateGrid();
}

void TPlayList::SetAcquireImgRes(bool Value)
{
    if (FAcquireImgRes == Value)
        return;
    FAcquireImgRes = Value;
    FWallpapers->SetAcquireImageRes(Value);
    InvalidateGrid();
}

void TPlayList::SetOneThumbPerRow(bool Value)
{
    if (FOneThumbPerRow == Value)
        return;
    if (Value) {
        // The narrow width is saved before the flag turns on, because SetDefaultColWidth leaves
        // FOldColumnWidth alone only while the flag is on.
        FOldColumnWidth = FColWidth;
        FOneThumbPerRow = true;
        SetDefaultColWidth(viewport()->width());
    } else {
        // The narrow width comes back: the wide one was never remembered.
        FOneThumbPerRow = false;
        SetDefaultColWidth(FOldColumnWidth);
    }
}

QString TPlayList::CellCaption(int Index) const
{
    TWallpaper* w = FWallpapers->Items(Index);
    QString s;
    // Online items show their shown or short name; local files show the base name, with the folder
    // and the extension when asked.
    if (w->IsOnline()) {
        s = FShowDrive ? w->ShownName() : w->ItemNameShort();
    } else {
        const QFileInfo fi(w->FilePath());
        s = fi.completeBaseName();
        if (FShowPath)
            s = fi.path() + QLatin1Char('/') + s;
        if (FShowExtension && !fi.suffix().isEmpty())
            s += QLatin1Char('.') + fi.suffix();
    }
    if (FShowNumbers)
        s = (Index < 10 ? QStringLiteral("0") : QString()) + QString::number(Index) + QStringLiteral(". ") + s;
    return s;
}

// ------------------------------------------------------------ thumbnails

struct TPlayList::RThumbTask {
    // A copy of the item, the task's wanted flag and the cell size the picture is cut to.
    std::shared_ptr<TWallpaper> Snapshot;
    std::shared_ptr<std::atomic<bool>> Wanted;
    QSize Cell;
};

void TPlayList::ClearThumbCache()
{
    FThumbCache.Clear();
    // Zero sizes make the next DrawCell record the current cell size afresh.
    FCachedCellWidth = 0;
    FCachedCellHeight = 0;
}

bool TPlayList::ThumbCached(int Index)
{
    TWallpaper* w = FWallpapers->Items(Index);
    // Cached only when the item has an ID and the cache holds a picture under it.
    return !w->ThumbID().isEmpty() && FThumbCache.TryGet(QString::fromLatin1(w->ThumbID())) != nullptr;
}

void TPlayList::RequestThumb(TWallpaper* W)
{
    // FAlive is null once the destructor has begun; no new task starts then.
    if (!FAlive)
        return;
    // The ID is made on first need; it keys both the cache and the pending tasks.
    if (W->ThumbID().isEmpty())
        W->GenerateThumbID();
    const QByteArray id = W->ThumbID();
    // During a paint the ID is marked seen, so DropUnseenThumbTasks keeps its task.
    if (FPainting)
        FSeenThumbs.insert(id);
    // One task per ID at a time; repeated paints of a waiting cell queue nothing more.
    if (FPendingThumbs.contains(id))
        return;
    // The task works on a copy: the item may be freed while it runs.
    auto snap = std::make_shared<TWallpaper>(false);
    snap->CopyThumbState(*W);
    snap->SetThumbID(id);
    // Shared with the task; turning it false drops the task before it starts.
    auto wanted = std::make_shared<std::atomic<bool>>(true);
    FPendingThumbs.insert(id, wanted);
    // Cell minus a margin on each side: 160x120 cells with 4-pixel margins give 152x112 pictures.
    const QSize cell(FColWidth - 2 * FThumbMargins, FRowHeight - 2 * FThumbMargins);
    const std::weak_ptr<int> alive = FAlive;
    // The item's own token tells the completion whether W may still be written to.
    const std::weak_ptr<const int> itemAlive = W->LifeToken();
    const QPointer<TPlayList> self(this);
    LongWorkPool().start([snap, wanted, cell, alive, itemAlive, W, id, self]() {
        // Dropped before it starts: its cell left the view, or the grid went away.
        if (!wanted->load() || alive.expired())
            return;
        QImage pic;
        try {
            // The copy gets its thumbnail made, then the bitmap is loaded, turned into RGB32 and
            // cut to the cell.
            snap->GenerateThumbnail(false);
            if (std::unique_ptr<TBitmap> bmp = Thumbnails().ThumbLoad(*snap)) {
                pic = bmp->Image().convertToFormat(QImage::Format_RGB32);
                if (cell.width() > 0 && cell.height() > 0)
                    SmartStretchCrop(&pic, cell.width(), cell.height());
            }
        } catch (const std::exception& e) {
            // The picture stays null, but the completion below still runs, so the pending entry is
            // removed and the item's state copied.
            Log(&TAppDataCore::LogWarn, QStringLiteral("Async thumb generation failed: ") + QString::fromUtf8(e.what()));
        }
        // Everything that touches the grid or the item happens back on the main thread.
        QueueOnMainThread([snap, wanted, alive, itemAlive, W, id, self, pic = std::move(pic), cell]() {
            // The token dies first in the grid's destructor.
            if (alive.expired() || !self)
                return;
            // Only while the item lives does it take what the task learned.
            if (!itemAlive.expired()) {
                // Logged only when the item turns unreadable, not every time an unreadable one is
                // redone.
                if (snap->IsInvalid() && !W->IsInvalid())
                    Log(&TAppDataCore::LogVerb, QStringLiteral("No thumbnail could be made of ") + W->FilePath() +
                                                    QStringLiteral("; the item is marked unreadable."));
                W->ResolutionX = snap->ResolutionX;
                W->ResolutionY = snap->ResolutionY;
                W->FrameCount = snap->FrameCount;
                W->SetFileSize(snap->FileSize());
                W->SetIsInvalid(snap->IsInvalid());
            }
            // The entry is removed only if it still holds this task's flag; a newer task for the
            // same ID keeps its own.
            if (auto it = self->FPendingThumbs.find(id); it != self->FPendingThumbs.end() && it.value() == wanted)
                self->FPendingThumbs.erase(it);
            // A picture made for another cell size is dropped; the next paint asks again.
            if (!pic.isNull() && cell == QSize(self->FColWidth - 2 * self->FThumbMargins,
                                               self->FRowHeight - 2 * self->FThumbMargins))
                self->FThumbCache.Add(QString::fromLatin1(id), std::make_unique<TBitmap>(pic));
            // Repaints so the picture replaces the "Loading..." text.
            self->viewport()->update();
        });
    });
}

void TPlayList::DropUnseenThumbTasks()
{
    // Tasks of ids no cell in view asked for are dropped before they start.
    // A wanted flag only ever turns false here, so a task never sees a cell
    // still in view as dropped.
    for (auto it = FPendingThumbs.begin(); it != FPendingThumbs.end();) {
        if (!FSeenThumbs.contains(it.key())) {
            // The queued task sees false and returns without working.
            it.value()->store(false);
            it = FPendingThumbs.erase(it);
        } else {
            ++it;
        }
    }
    // Cleared so the next paint starts counting afresh.
    FSeenThumbs.clear();
}

// ------------------------------------------------------------ painting

void TPlayList::paintEvent(QPaintEvent* e)
{
    QPainter p(viewport());
    const QPalette& pal = palette();
    p.fillRect(e->rect(), pal.color(QPalette::Base));
    // An empty grid paints only its background; waiting tasks are neither marked nor dropped.
    if (FRowCount == 0)
        return;
    // Every pending task is unwanted unless a cell in view asks for it again.
    FSeenThumbs.clear();
    FPainting = true;
    // One more than the full rows, so the partly shown row is painted too.
    const int rows = viewport()->height() / (FRowHeight + 1) + 1;
    p.setPen(pal.color(QPalette::Mid));
    for (int r = FTopRow; r < std::min(FRowCount, FTopRow + rows); ++r)
        for (int c = 0; c < FColCount; ++c) {
            const QRect rc = CellRect(c, r);
            // A partial repaint skips cells outside its rectangle; they are still in view, so
            // their tasks are marked seen instead of dropped.
            if (!rc.intersects(e->rect()) && !FPendingThumbs.isEmpty()) {
                // Not repainted now, but still in view: keep its task.
                const int i = CellToIndex(c, r);
                if (HasWallpaper(i)) {
                    const QByteArray& id = FWallpapers->Items(i)->ThumbID();
                    if (FPendingThumbs.contains(id))
                        FSeenThumbs.insert(id);
                }
                continue;
            }
            if (!rc.intersects(e->rect()))
                continue;
            DrawCell(p, c, r, rc);
        }
    FPainting = false;
    // Tasks for cells no longer in view are dropped here.
    DropUnseenThumbTasks();
    // Grid lines.
    p.setPen(pal.color(QPalette::Mid));
    for (int c = 1; c <= FColCount; ++c) {
        // Lines fall in the one-pixel gap after each cell: 100-pixel columns put them at x = 100,
        // 201, 302.
        const int x = c * (FColWidth + 1) - 1;
        p.drawLine(x, 0, x, viewport()->height());
    }
    for (int r = 1; r <= rows; ++r) {
        const int y = r * (FRowHeight + 1) - 1;
        p.drawLine(0, y, FColCount * (FColWidth + 1), y);
    }
}

void TPlayList::DrawCell(QPainter& P, int ACol, int ARow, const QRect& Rect)
{
    const QPalette& pal = palette();
    const int index = CellToIndex(ACol, ARow);
    // Cells past the last item get only the background.
    if (ACol >= FColCount || !HasWallpaper(index)) {
        P.fillRect(Rect, pal.color(QPalette::Base));
        return;
    }
    Assert(index >= 0, QStringLiteral("CellIndex is negative!"));
    TWallpaper* w = FWallpapers->Items(index);
    const bool selected = ACol >= FSelection.Left && ACol <= FSelection.Right && ARow >= FSelection.Top &&
                          ARow <= FSelection.Bottom;
    P.fillRect(Rect, selected ? pal.color(QPalette::Highlight) : pal.color(QPalette::Base));
    QColor text = selected ? pal.color(QPalette::HighlightedText) : pal.color(QPalette::Text);
    if (w->IsInvalid())
        text = kInvalidText;
    P.setPen(text);
    if (FShowThumbs) {
        // Thumbnails are cut to the cell size, so a changed size empties the cache once.
        if (FColWidth != FCachedCellWidth || FRowHeight != FCachedCellHeight) {
            FThumbCache.Clear();
            FCachedCellWidth = FColWidth;
            FCachedCellHeight = FRowHeight;
        }
        TBitmap* bmp = w->ThumbID().isEmpty() ? nullptr : FThumbCache.TryGet(QString::fromLatin1(w->ThumbID()));
        if (bmp) {
            P.drawImage(Rect.topLeft() + QPoint(FThumbMargins, FThumbMargins), bmp->Image());
        } else {
            // A placeholder, "Download failed!" for an online item whose download failed, while
            // the thumbnail is requested.
            const QString t = w->IsOnline() && w->FailedDownload ? QStringLiteral("Download failed!")
                                                                 : QStringLiteral("Loading...");
            P.drawText(Rect, Qt::AlignCenter, t);
            RequestThumb(w);
        }
    }
    QString caption;
    if (FShowName)
        caption = CellCaption(index);
    if (FShowResol) {
        // Resolution may be read from the file here, during painting, when enabled.
        if (FAcquireImgRes)
            w->AcquireImageResolution();
        // An unknown resolution shows as "?".
        const QString res = w->ResolutionX == 0 || w->ResolutionY == 0
                                ? QStringLiteral("?")
                                : QString::number(w->ResolutionX) + QLatin1Char('x') + QString::number(w->ResolutionY);
        caption = caption.isEmpty() ? res : caption + QStringLiteral(" - ") + res;
    }
    if (caption.isEmpty())
        return;
    const QFontMetrics fm = P.fontMetrics();
    // Text width plus 3 pixels (none in one-per-row mode), at most the column width less 10;
    // longer captions are elided in the middle.
    const int width = std::min(fm.horizontalAdvance(caption) + (FOneThumbPerRow ? 0 : 3), FColWidth - 10);
    // The caption sits on the cell's bottom edge.
    const int top = Rect.top() + FRowHeight - fm.height() - 1;
    const QString shown = fm.elidedText(caption, Qt::ElideMiddle, width);
    if (FOneThumbPerRow) {
        P.drawText(QRect(Rect.left() + 4, top, width, fm.height()), Qt::AlignLeft, shown);
        return;
    }
    const QRect tr(Rect.left() + (FColWidth - width) / 2, top, width, fm.height());
    // A grey copy one pixel down and right, then white on top, keeps the caption readable over any
    // thumbnail.
    P.setPen(QColor(128, 128, 128));
    P.drawText(tr.translated(1, 1), Qt::AlignCenter, shown);
    P.setPen(Qt::white);
    P.drawText(tr, Qt::AlignCenter, shown);
}

// ------------------------------------------------------------ mouse and keys

void TPlayList::mousePressEvent(QMouseEvent* e)
{
    setFocus();
    int c = 0, r = 0;
    // Clicks on an empty grid, outside the cells or on a cell without an item only take focus.
    if (IsEmpty() || !MouseToCell(e->position().toPoint(), c, r) || !HasWallpaper(c, r))
        return;
    // Receives the item under the cursor before it changes.
    if (OnCurPosChanging)
        OnCurPosChanging(this, CurrentWallpaper());
    // Shift extends the selection only in range-select mode.
    const bool extend = FRangeSelect && (e->modifiers() & Qt::ShiftModifier);
    SelectCell(c, r, extend);
    // A left press in range-select mode lets mouseMoveEvent go on extending the selection.
    FSelecting = FRangeSelect && e->button() == Qt::LeftButton;
    if (OnCurPosChangedSoft)
        OnCurPosChangedSoft(this);
    const int i = CellToIndex();
    const std::weak_ptr<int> alive = FAlive;
    TWallpaper* w = FWallpapers->GetWallpaper(i);
    // The fetch may outlast the grid; nothing below may run then.
    if (alive.expired())
        return;
    // A listed, valid file no longer on disk gets GenerateThumbnail(true) called on it.
    if (w && !w->IsInvalid() && !w->FilePath().isEmpty() && !QFileInfo::exists(w->FilePath()))
        w->GenerateThumbnail(true);
    // Dragging works only without range select, from a left press; the start point and the item's
    // index are kept.
    if (e->button() == Qt::LeftButton && !FRangeSelect) {
        MouseReadyToDrag = true;
        MouseDragStart = e->globalPosition().toPoint();
        FDragIndex = i;
    }
}

void TPlayList::mouseMoveEvent(QMouseEvent* e)
{
    int c = 0, r = 0;
    if (FSelecting && (e->buttons() & Qt::LeftButton) && MouseToCell(e->position().toPoint(), c, r))
        SelectCell(c, r, true);
    // The drag starts once the mouse has moved the platform's drag distance; the flag turns off so
    // one press makes one drag.
    if (MouseReadyToDrag && (e->globalPosition().toPoint() - MouseDragStart).manhattanLength() >=
                                QApplication::startDragDistance()) {
        MouseReadyToDrag = false;
        if (HasWallpaper(FDragIndex)) {
            auto* mime = new QMimeData;
            // The playlist index travels under the playlist's own MIME type, with a file URL for
            // targets outside the application.
            mime->setData(QLatin1String(PlaylistItemMime), QByteArray::number(FDragIndex));
            TWallpaper* w = FWallpapers->Items(FDragIndex);
            if (!w->FilePath().isEmpty())
                mime->setUrls({QUrl::fromLocalFile(w->FilePath())});
            auto* drag = new QDrag(this);
            drag->setMimeData(mime);
            // Runs until the drop ends, offering a copy only.
            drag->exec(Qt::CopyAction);
        }
    }
}

void TPlayList::mouseReleaseEvent(QMouseEvent*)
{
    MouseReadyToDrag = false;
    FSelecting = false;
}

void TPlayList::mouseDoubleClickEvent(QMouseEvent* e)
{
    int c = 0, r = 0;
    // Only double-clicks on an item reach the base handler.
    if (MouseToCell(e->position().toPoint(), c, r) && HasWallpaper(c, r))
        QAbstractScrollArea::mouseDoubleClickEvent(e);
}

void TPlayList::keyPressEvent(QKeyEvent* e)
{
    // An empty grid leaves every key to the base class.
    if (IsEmpty()) {
        QAbstractScrollArea::keyPressEvent(e);
        return;
    }
    int c = FCol, r = FRow;
    switch (e->key()) {
    case Qt::Key_Left: --c; break;
    case Qt::Key_Right: ++c; break;
    case Qt::Key_Up: --r; break;
    case Qt::Key_Down: ++r; break;
    case Qt::Key_PageUp: r -= VisibleRowCount(); break;
    case Qt::Key_PageDown: r += VisibleRowCount(); break;
    case Qt::Key_Home:
    case Qt::Key_End: return;  // on release
    case Qt::Key_Delete:
        // Deleted on the release of a press the grid got without modifiers:
        // Alt+Del and Shift+Del are the commands' (their press never comes here).
        if (!e->isAutoRepeat())
            FDeleteKeyDown = (e->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
        return;
    default: QAbstractScrollArea::keyPressEvent(e); return;
    }
    // Clamps keep the cell in the grid; the index is then held to the last item: 10 items in 3
    // columns with the cursor on (2,2), index 8, Down gives index 11, held to 9, cell (0,3).
    r = std::clamp(r, 0, FRowCount - 1);
    c = std::clamp(c, 0, FColCount - 1);
    const int i = std::min(CellToIndex(c, r), Count() - 1);
    const QPoint cell = IndexToCell(i);
    SelectCell(cell.x(), cell.y(), FRangeSelect && (e->modifiers() & Qt::ShiftModifier));
    // A cursor above the top becomes the top row; one at or beyond the last full row becomes the
    // bottom row.
    if (!IsRowVisible(FRow) || FRow >= FTopRow + VisibleRowCount())
        SetTopRow(FRow < FTopRow ? FRow : FRow - VisibleRowCount() + 1);
    if (OnCurPosChangedSoft)
        OnCurPosChangedSoft(this);
}

void TPlayList::keyReleaseEvent(QKeyEvent* e)
{
    QAbstractScrollArea::keyReleaseEvent(e);
    // Auto-repeated releases do nothing, so a held Home, End or Delete acts once.
    if (IsEmpty() || e->isAutoRepeat())
        return;
    switch (e->key()) {
    case Qt::Key_End: SelectLastItem(); break;
    case Qt::Key_Home: SetCursorPosition(0); break;
    case Qt::Key_Delete:
        // Deletes only after a press of Delete without modifiers.
        if (FDeleteKeyDown)
            DeleteRange(false);
        FDeleteKeyDown = false;
        break;
    default: break;
    }
}

void TPlayList::wheelEvent(QWheelEvent* e)
{
    e->accept();
    if (IsEmpty())
        return;
    // 120 units per notch; smaller high-resolution deltas give 0 and are ignored. Wheeling up
    // moves the cursor up that many rows, in its column.
    const int notches = e->angleDelta().y() / 120;
    if (notches == 0)
        return;
    const int r = std::clamp(FRow - notches, 0, FRowCount - 1);
    const int i = std::min(CellToIndex(FCol, r), Count() - 1);
    SetCursorPosition(i);
}

// ------------------------------------------------------------ files

void TPlayList::AfterLoad()
{
    ClearThumbCache();
    ListChanged();
    if (OnPlaylistLoaded)
        OnPlaylistLoaded(this);
}

bool TPlayList::Load(const QString& sFileName)
{
    RPlaylistPosition pos;
    // LoadPlaylist is handed the steps that cancel the old list's downloads and forget its
    // last-used index.
    const bool ok = FWallpapers->LoadPlaylist(sFileName, pos, [this] {
        FWallpapers->CancelDownloadAll();
        FLastUsedWall = -1;
    });
    // A failed load leaves the file name unchanged.
    if (!ok)
        return false;
    FFileName = sFileName;
    FLastUsedWall = pos.LastUsed;
    // The grid size comes first: SetCursorPosition goes through IndexToCell, which needs
    // FColCount.
    UpdateGridSize();
    if (pos.MoveCursor)
        SetCursorPosition(pos.Cursor);
    AfterLoad();
    // AfterLoad started the autosave timer through ListChanged; a playlist just read has nothing
    // to save.
    FAutoSaveTimer->stop();  // just read: nothing to save
    return true;
}

bool TPlayList::AutoSavePending() const
{
    return FAutoSaveTimer->isActive();
}

void TPlayList::AutoSaveNow()
{
    // An empty playlist is never written by autosave, so it cannot overwrite a saved file with
    // nothing.
    if (!AutoSave || FFileName.isEmpty() || IsEmpty())
        return;
    try {
        Save();
    } catch (const std::exception& e) {
        Log(&TAppDataCore::LogError, QStringLiteral("Cannot save the playlist: ") + QString::fromUtf8(e.what()));
    }
}

void TPlayList::SaveAs(const QString& sFileName)
{
    // Saving now makes a waiting autosave needless.
    FAutoSaveTimer->stop();
    // An empty playlist saves cursor -1; the file name becomes whatever name the list reports, and
    // an empty report leaves it as it was.
    const QString saved = FWallpapers->SavePlaylist(sFileName, IsEmpty() ? -1 : CursorPosition(), FLastUsedWall);
    if (!saved.isEmpty())
        FFileName = saved;
}

void TPlayList::Save()
{
    if (!FFileName.isEmpty())
        SaveAs(FFileName);
}

bool TPlayList::LoadFromMyPictures()
{
    // The default file name is taken even if the folder fails to load.
    FFileName = DefaultPlaylistFile();
    FWallpapers->CancelDownloadAll();
    const bool ok = FWallpapers->LoadFolder(GetMyPicturesFolder());
    if (ok) {
        FLastUsedWall = -1;
        AfterLoad();
    }
    return ok;
}

void TPlayList::LoadDefaultPlaylist(bool LoadMyPictures)
{
    const QString target = FreePlaylistFile(DefaultPlaylistFile());
    // Whatever fills it, the new playlist is announced under the name it is
    // saved as, not the shipped file's or the default one's.
    bool loaded = false;
    {
        // The loaded event is parked for the loads below, and the scope guard puts it back even
        // when a load throws.
        auto announce = std::exchange(OnPlaylistLoaded, nullptr);
        const auto restore = qScopeGuard([&] { OnPlaylistLoaded = std::move(announce); });
        if (QFileInfo::exists(ShippedPlaylistFile()))
            loaded = Load(ShippedPlaylistFile());
        else if (LoadMyPictures)
            loaded = LoadFromMyPictures();
        else
            loaded = FWallpapers->LoadFolder(TAppDataCore::AppSysDir() + QStringLiteral("Wallpapers"));
    }
    // The one announcement, through AfterLoad, with the target name already set.
    if (loaded) {
        FFileName = target;
        AfterLoad();
    }
    // Saved under the target name even when nothing loaded.
    SaveAs(target);
}

bool TPlayList::CreateDefaultPlaylistFromCommandLine(const QString& aFileName, std::function<void()> AddedLater)
{
    NewPlaylist(CommandLinePlaylistFile());
    FWallpapers->AppendFile(aFileName);
    // The file may be added later; then false comes back now and AddedLater runs once the appends
    // are done and an item exists.
    if (FWallpapers->AppendsWaiting()) {
        // The list lives no longer than the grid.
        FWallpapers->AfterAppends([this, AddedLater] {
            if (!CurrentWallpaper())
                return;
            FLockObj->StopLockOnFolder();
            if (AddedLater)
                AddedLater();
        });
        return false;
    }
    const bool any = CurrentWallpaper() != nullptr;
    // The folder lock stops only when the command line's file really entered the list.
    if (any)
        FLockObj->StopLockOnFolder();
    return any;
}

void TPlayList::LockOnFolder(const QString& Folder)
{
    FWallpapers->CancelDownloadAll();
    FWallpapers->Clear();
    FLastUsedWall = -1;
    FWallpapers->AppendFolder(Folder, true);
    FFileName = LockOnFolderPlaylistFile();
    // The lock watches the folder the list was just filled from.
    FLockObj->SetMonitoredFolder(Folder);
    FLockObj->StartLockOnFolder();
    AfterLoad();
}

bool TPlayList::ResumeLockOnFolder(const QString& LockedFolder)
{
    // Only a folder the user locked: the lock's own default folder is no lock.
    if (LockedFolder.trimmed().isEmpty() || !QFileInfo(LockedFolder).isDir())
        return false;
    FLockObj->SetMonitoredFolder(LockedFolder);
    // The list is filled from the folder as the lock reports it after setting.
    const QString folder = FLockObj->MonitoredFolder();
    FWallpapers->Clear();
    FLastUsedWall = -1;
    FWallpapers->AppendFolder(folder, true);
    FFileName = LockOnFolderPlaylistFile();
    const bool runs = FLockObj->StartLockOnFolder();
    // Announced only when the lock runs; otherwise the items stay in the list unannounced and
    // false comes back.
    if (runs)
        AfterLoad();
    return runs;
}

void TPlayList::PreDownloadNext()
{
    // In shuffle mode nothing is fetched ahead.
    if (IsEmpty() || FWallpapers->Shuffle())
        return;
    TWallpaper* w = FWallpapers->Items(NextPos());
    // Only an online item not on disk, allowed to retry and not already downloading, starts a
    // download.
    if (w->IsOnline() && !QFileInfo::exists(w->FilePath()) && w->CanRetryFailedDown() && !w->Downloading)
        w->DoDownloadAsync(nullptr);
}

void TPlayList::DownloadAllAsync()
{
    // One bulk download at a time.
    if (FWallpapers->IsDownloading())
        return;
    const std::weak_ptr<int> alive = FAlive;
    FWallpapers->DownloadAllAsync(
        [this, alive](int Index) {
            // Each finished item's cell repaints, if the grid still exists.
            if (!alive.expired())
                InvalidateCellIndex(Index);
        },
        nullptr);
}

void TPlayList::MoveToFolder(const QString& DestinationFolder, bool KeepFileInPlaylist, bool Move)
{
    Assert(!IsEmpty(), QStringLiteral("MoveToFolder"));
    ForceDirectories(DestinationFolder);
    // The folder is created first; when it still does not exist the check shows a message and
    // nothing moves.
    if (!DirectoryExistMsg(DestinationFolder))
        return;
    const QString folder = QDir(DestinationFolder).absolutePath() + QLatin1Char('/');
    std::vector<TWallpaper*> done;
    // The selection is walked from its bottom-right corner to its top-left.
    for (int r = FSelection.Bottom; r >= FSelection.Top; --r)
        for (int c = FSelection.Right; c >= FSelection.Left; --c) {
            const int i = CellToIndex(c, r);
            if (!HasWallpaper(c, r))
                continue;
            TWallpaper* w = FWallpapers->Items(i);
            const QString source = w->FilePath();
            // Online items without a local file and paths that are not files are skipped.
            if (source.isEmpty() || !QFileInfo(source).isFile())
                continue;
            const QString target = folder + QFileInfo(source).fileName();
            bool sourceKept = false;
            // Neither moving nor copying overwrites; sourceKept reports a move whose copy
            // succeeded but whose source could not be deleted.
            const TMoveResult res = Move ? MoveFileNoReplace(source, target, &sourceKept)
                                         : CopyFileNoReplace(source, target);
            if (res == TMoveResult::TargetExists) {
                Log(&TAppDataCore::LogWarn, QStringLiteral("File already exists: ") + target);
                continue;
            }
            if (res == TMoveResult::Failed) {
                Log(&TAppDataCore::LogError, QStringLiteral("Cannot copy file to: ") + target);
                continue;
            }
            Log(&TAppDataCore::LogVerb, QStringLiteral("File copied to: ") + target);
            if (sourceKept)
                Log(&TAppDataCore::LogWarn, QStringLiteral("Cannot delete: ") + source);
            // A moved local item that stays in the playlist follows its file to the new path.
            if (KeepFileInPlaylist && Move && w->Location == flLocal)
                w->ChangeName(target);
            done.push_back(w);
        }
    // Removal is by item, after the loop, since each deletion shifts the indexes of the rest.
    if (!KeepFileInPlaylist)
        // Only what was copied or moved leaves the playlist.
        for (TWallpaper* w : done) {
            const int i = FWallpapers->FindWallpaper(w);
            if (i >= 0)
                FWallpapers->DeleteItem(i);
        }
    ListChanged();
}

void TPlayList::Rename()
{
    TWallpaper* w = CurrentWallpaper();
    if (!w)
        return;
    if (w->IsOnline()) {
        StringToClipboard(w->ItemName(), 20);
        MessageInfo(QStringLiteral("This is an online image. You cannot rename it.\r\nURL copied to clipboard."));
        return;
    }
    const QRect rc = CellRect(FCol, FRow);
    // The edit lies along the bottom of the cursor cell, at its preferred height and the cell's
    // width.
    edtRename->setGeometry(rc.left(), rc.bottom() + 1 - edtRename->sizeHint().height(), rc.width(),
                           edtRename->sizeHint().height());
    edtRename->setText(QFileInfo(w->FilePath()).fileName());
    edtRename->show();
    SetFocusSafe(edtRename);
}

bool TPlayList::RenameCurrentTo(const QString& NewName)
{
    TWallpaper* w = CurrentWallpaper();
    if (!w || w->Location != flLocal)
        return false;
    // Renamed within the file's own folder.
    const QString target = QFileInfo(w->FilePath()).path() + QLatin1Char('/') + NewName;
    // An invalid name or an existing target is refused with a message; the edit stays open for
    // another try.
    if (!ValidFileName(NewName) || RenameNoReplace(w->FilePath(), target) != TMoveResult::Done) {
        MessageInfo(QStringLiteral("Cannot rename file."));
        return false;
    }
    w->ChangeName(target);
    // Only the cursor's cell repaints with the new caption.
    InvalidateCellIndex(CursorPosition());
    // What shows the current item (the status bar) shows the new name.
    if (OnCurPosChangedSoft)
        OnCurPosChangedSoft(this);
    return true;
}

bool TPlayList::eventFilter(QObject* Watched, QEvent* Event)
{
    if (Watched == edtRename && Event->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(Event);
        if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
            if (RenameCurrentTo(edtRename->text()))
                edtRename->hide();
            // Return and Enter are consumed whether or not the rename succeeded, and so is Escape,
            // which only closes the edit.
            return true;
        }
        if (k->key() == Qt::Key_Escape) {
            edtRename->hide();
            return true;
        }
    }
    return QAbstractScrollArea::eventFilter(Watched, Event);
}
