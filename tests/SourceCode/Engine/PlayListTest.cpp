/*
 * Drives a shown TPlayList grid through its public calls and checks the outcome in painted pixels,
 * files on disk, the RAM log and the recorded message boxes. The areas covered are cell geometry,
 * cursor keys, mouse and wheel, selection, captions, reordering, loading and saving, thumbnails,
 * renaming, moving files and auto-save. The fixture builds a fresh 500×400 grid for every test,
 * with its download and thumbnail folders inside a QTemporaryDir, and tears it down in the reverse
 * order. Test pictures are noisy single-tint JPEGs, so a colour check on a painted cell can tell
 * which picture it shows. Work that finishes later (thumbnail tasks, downloads, auto-save) is
 * polled with WaitFor and Pump rather than waited for with fixed sleeps.
 */
#include <gtest/gtest.h>

#include "QuillCore/StreamBuff.h"
#include "QuillVcl/Common/Dialogs.h"
#include "VmPlayList.h"
#include "VmThumbnails.h"
#include "support/LocalHttpServer.h"
#include "support/RecordingDialogs.h"
#include "support/TestAppData.h"
#include "support/FullFolder.h"
#include "support/WaitFor.h"
#include "support/DecodeHold.h"
#include "support/DecodeReserves.h"
#include "support/TempUserDirs.h"
#include "Platform/LongWorkPool.h"
#include "Platform/SingleInstance.h"
#include "Vcl/Imaging/DecodeBudget.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>
#include <QThread>
#include <QThreadPool>

#include <atomic>
#include <optional>
#include <thread>

#include <functional>
#include <sys/stat.h>

namespace {

// A picture of one colour with light noise (so it is not a tiny file).
QImage Tinted(int w, int h, QRgb tint, uint32_t seed)
{
    // Format_RGB32 stores one 32-bit QRgb per pixel, so each scan line can be written directly as
    // a QRgb array.
    QImage img(w, h, QImage::Format_RGB32);
    uint32_t v = seed;
    for (int y = 0; y < h; ++y) {
        auto* p = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < w; ++x) {
            // A linear congruential step seeded per picture, so two pictures with different seeds
            // get different bytes even when they share a tint.
            v = v * 1103515245u + 12345u;
            // The top 4 bits give n in 0..15, so n - 8 shifts each channel by -8..7. With a red
            // channel of 40, the red values stay in 32..47.
            const int n = int(v >> 28);
            p[x] = qRgb(qBound(0, qRed(tint) + n - 8, 255), qBound(0, qGreen(tint) + n - 8, 255),
                        qBound(0, qBlue(tint) + n - 8, 255));
        }
    }
    return img;
}

// Compares red, green and blue separately and ignores alpha. Each channel may differ by at most
// tol, which defaults to 30.
bool Near(QRgb a, QRgb b, int tol = 30)
{
    return qAbs(qRed(a) - qRed(b)) <= tol && qAbs(qGreen(a) - qGreen(b)) <= tol && qAbs(qBlue(a) - qBlue(b)) <= tol;
}

QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    // Returns an empty array when the file cannot be opened, which looks the same as reading an
    // empty file.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

dev_t DeviceOf(const QString& path)
{
    struct stat st {};
    // The st_dev of two paths is compared to learn whether they lie on the same file system. A
    // failed stat gives dev_t(-1).
    return stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_dev : dev_t(-1);
}

class PlayList : public ::testing::Test {
protected:
    // The log and the dialog recorder are cleared first, so each test's checks see only the
    // entries it made itself.
    void SetUp() override
    {
        TestAppData()->RamLog->Clear();
        RecordingDialogs::Instance().Clear();
        ASSERT_TRUE(Dir.isValid());
        // The folders are set before the grid is created, so the grid and its thumbnail tasks
        // write only inside the temporary folder.
        TWallpaperBase::DownloadFolder = PathOf(QStringLiteral("dl/"));
        QDir().mkpath(TWallpaperBase::DownloadFolder);
        SetThumbFolder(PathOf(QStringLiteral("Thumbs/")));
        Grid = std::make_unique<TPlayList>();
        Grid->setFrameShape(QFrame::NoFrame);
        // With no frame and no scroll bar, the viewport is exactly 500 pixels wide, and the column
        // count checked in the geometry test depends on that width.
        Grid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        Grid->resize(500, 400);
        Grid->show();
        // Paints, grabs and mouse clicks only reach the viewport once the window has been exposed.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Grid.get(), kEventLimitMs));
    }
    void TearDown() override
    {
        // The grid goes first, and the event loop then runs briefly before the thumbnail folder,
        // the cache and the download folder are reset, so late work from the grid still finds them
        // set.
        Grid.reset();
        Pump(50);
        SetThumbFolder(QString());
        ThumbCache().Clear();
        TWallpaperBase::DownloadFolder.clear();
        // Removes the clipboard hook that the rename test installs.
        SetClipboardWriter(nullptr);
    }
    QString PathOf(const QString& name) const { return Dir.path() + QLatin1Char('/') + name; }
    QString Picture(const QString& name, QRgb tint = qRgb(40, 90, 160), uint32_t seed = 7) const
    {
        const QString p = PathOf(name);
        QDir().mkpath(QFileInfo(p).path());
        // Writes 320×200 JPEGs at quality 95 and creates any missing parent folder first.
        EXPECT_TRUE(Tinted(320, 200, tint, seed).save(p, "JPG", 95));
        return p;
    }
    // n pictures in the temporary folder, appended to the grid.
    QStringList AddPictures(int n, const QString& sub = QStringLiteral("pics"))
    {
        // File names are zero-padded to three digits (p000.jpg, p001.jpg, …), so name order
        // matches index order. Seed i + 1 makes every file's bytes different.
        QStringList files;
        for (int i = 0; i < n; ++i)
            files << Picture(sub + QStringLiteral("/p%1.jpg").arg(i, 3, 10, QLatin1Char('0')), qRgb(40, 90, 160),
                             uint32_t(i + 1));
        // A copy is handed to AppendFiles, so the returned list is always the one built here.
        QStringList copy = files;
        Grid->AppendFiles(copy, false);
        EXPECT_EQ(Grid->Count(), n);
        return files;
    }
    QPoint CellCentre(int index) const
    {
        const QPoint c = Grid->IndexToCell(index);
        return Grid->CellRect(c.x(), c.y()).center();
    }
    void Click(int col, int row, Qt::KeyboardModifiers mods = {})
    {
        QTest::mouseClick(Grid->viewport(), Qt::LeftButton, mods, Grid->CellRect(col, row).center());
    }
    void Wheel(int notches)
    {
        const QPointF pos = CellCentre(0);
        // One notch is an angle delta of 120. A positive delta is a wheel turned up, which moves
        // the cursor one row up.
        QWheelEvent e(pos, Grid->viewport()->mapToGlobal(pos), QPoint(), QPoint(0, 120 * notches), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(Grid->viewport(), &e);
    }
    int ThumbFiles() const
    {
        int n = 0;
        // Counts thumbnail JPEGs recursively under the Thumbs folder, as a measure of how many
        // decodes actually ran.
        QDirIterator it(PathOf(QStringLiteral("Thumbs")), {QStringLiteral("*.jpg")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            ++n;
        }
        return n;
    }

    QTemporaryDir Dir;
    std::unique_ptr<TPlayList> Grid;
};

TEST_F(PlayList, GeometryCursorAndEmptyCells)
{
    EXPECT_EQ(Grid->viewport()->width(), 500);
    // 500 / 192 rounds up to 3 columns, so 7 items fill rows 0 and 1 and leave only column 0 of
    // row 2.
    AddPictures(7);
    // 500 / 192 = 2.6 rounds up.
    EXPECT_EQ(Grid->ColCount(), 3);
    // Three rows: ceil(7 / 3) = 3.
    EXPECT_EQ(Grid->RowCount(), 3);
    EXPECT_EQ(Grid->IndexToCell(6), QPoint(0, 2));
    EXPECT_EQ(Grid->CursorPosition(), 6);  // appending selects the last item

    Click(1, 0);
    EXPECT_EQ(Grid->CursorPosition(), 1);
    // Empty cells after the last item do nothing.
    Click(1, 2);
    Click(2, 2);
    EXPECT_EQ(Grid->CursorPosition(), 1);
    EXPECT_EQ(Grid->Col(), 1);
    EXPECT_EQ(Grid->Row(), 0);

    // Traced from cursor 1: End → 6, Home → 0, Right → 1, Down → 4 (row 1, column 1). The next
    // Down lands on the empty cell at row 2, column 1, so the cursor is clamped to the last item,
    // 6.
    const struct {
        int key;
        int cursor;
    } keys[] = {{Qt::Key_End, 6}, {Qt::Key_Home, 0}, {Qt::Key_Right, 1}, {Qt::Key_Down, 4}, {Qt::Key_Down, 6}};
    for (const auto& k : keys) {
        QTest::keyClick(Grid.get(), Qt::Key(k.key));
        EXPECT_EQ(Grid->CursorPosition(), k.cursor) << k.key;
    }
    // One wheel notch is one row, never past the first or last row.
    Click(1, 1);
    // The cursor starts on 4, at row 1, column 1. Wheel down gives row 2, column 1, which is
    // empty, so the cursor goes to 6. Wheel up gives row 1, column 0 = 3, then 0, and the third
    // notch stays on row 0.
    Wheel(-1);
    EXPECT_EQ(Grid->CursorPosition(), 6);  // row 2 holds only column 0
    Wheel(1);
    EXPECT_EQ(Grid->CursorPosition(), 3);
    Wheel(1);
    Wheel(1);
    EXPECT_EQ(Grid->CursorPosition(), 0);

    // An empty file name starts an unnamed empty playlist. With no items there is no cursor to
    // report.
    Grid->NewPlaylist(QString());
    EXPECT_TRUE(Grid->IsEmpty());
    EXPECT_EQ(Grid->RowCount(), 0);
    // CursorPosition throws on an empty list rather than returning a sentinel, so the message text
    // is checked here.
    try {
        (void)Grid->CursorPosition();
        ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("getCursorPos: Playlist is empty!"));
    }
}

TEST_F(PlayList, RangeSelectionDeleteAndSelectAll)
{
    AddPictures(7);
    Click(2, 0);
    // Item 2 is at (2,0) and item 4 at (1,1). The range spans columns 1–2 and rows 0–1, which is 4
    // cells.
    Click(1, 1, Qt::ShiftModifier);
    EXPECT_EQ(Grid->SelCount(), 4);  // columns 1-2 of rows 0-1
    Grid->SelectAll();
    // Nine is the whole 3×3 grid, including the two empty cells, so SelCount counts cells and not
    // items.
    EXPECT_EQ(Grid->SelCount(), 9);
    EXPECT_TRUE(RecordingDialogs::Instance().Boxes.isEmpty());

    // Deleting the last items puts the cursor on the new last item.
    Click(0, 2);
    // Item 6 alone is deleted from the list. Six items now fit in 2 rows, and the cursor moves to
    // the new last index, 5.
    QTest::keyClick(Grid.get(), Qt::Key_Delete);
    EXPECT_EQ(Grid->Count(), 6);
    EXPECT_EQ(Grid->CursorPosition(), 5);
    EXPECT_EQ(Grid->RowCount(), 2);
    EXPECT_TRUE(QFileInfo::exists(PathOf(QStringLiteral("pics/p006.jpg"))));  // not deleted from disk

    // Drag-and-drop mode: SelectAll explains and changes nothing.
    Grid->SetRangeSelect(false);
    Click(1, 0);
    // Remembered so the test can show that SelectAll in drag-and-drop mode leaves the selection as
    // it was.
    const TGridRect before = Grid->Selection();
    Grid->SelectAll();
    ASSERT_EQ(RecordingDialogs::Instance().Boxes.size(), 1);
    EXPECT_TRUE(RecordingDialogs::Instance().Last().Text.startsWith(
        QStringLiteral("You cannot select multiple items because you are in the \"Drag and drop\" mode.")));
    EXPECT_EQ(Grid->Selection().Left, before.Left);
    EXPECT_EQ(Grid->Selection().Right, before.Right);
    EXPECT_EQ(Grid->SelCount(), 1);
    // Shift does not extend either.
    Click(2, 1, Qt::ShiftModifier);
    EXPECT_EQ(Grid->SelCount(), 1);
}

TEST_F(PlayList, CaptionsAndReordering)
{
    const QStringList files = AddPictures(5);
    // With numbers on, the caption starts with the zero-padded index, a dot and a blank, followed
    // by the file name.
    Grid->SetShowNumbers(true);
    EXPECT_TRUE(Grid->CellCaption(3).startsWith(QStringLiteral("03. "))) << Grid->CellCaption(3).toStdString();
    EXPECT_EQ(Grid->CellCaption(3), QStringLiteral("03. p003.jpg"));
    Grid->SetShowExtension(false);
    EXPECT_EQ(Grid->CellCaption(0), QStringLiteral("00. p000"));
    Grid->SetShowNumbers(false);
    // With the path shown and the extension hidden, the caption is the full path without ".jpg".
    Grid->SetShowPath(true);
    EXPECT_EQ(Grid->CellCaption(1), PathOf(QStringLiteral("pics/p001")));

    Grid->SetCursorPosition(2);
    // The selected item swaps with its neighbour and the cursor follows it: the file from index 2
    // goes to 1, and two moves down bring it to 3.
    Grid->MoveSelectedUp();
    EXPECT_EQ(Grid->CursorPosition(), 1);
    EXPECT_EQ(Grid->Wallpapers()->Items(1)->FilePath(), files[2]);
    Grid->MoveSelectedDown();
    Grid->MoveSelectedDown();
    EXPECT_EQ(Grid->CursorPosition(), 3);
    EXPECT_EQ(Grid->Wallpapers()->Items(3)->FilePath(), files[2]);
    // Sorting keeps the cursor on its item.
    Grid->SortByFilename();
    // Names sort in index order, so p002 returns to index 2 and the cursor moves with it.
    EXPECT_EQ(Grid->Wallpapers()->Items(Grid->CursorPosition())->FilePath(), files[2]);
    EXPECT_EQ(Grid->CursorPosition(), 2);
    // Reverse and random orders move the item around, but each time the cursor ends on the same
    // file.
    Grid->ReverseOrder();
    EXPECT_EQ(Grid->Wallpapers()->Items(Grid->CursorPosition())->FilePath(), files[2]);
    Grid->Randomize();
    EXPECT_EQ(Grid->Wallpapers()->Items(Grid->CursorPosition())->FilePath(), files[2]);
}

TEST_F(PlayList, LoadKeepsTheCursorWhenTheStoredOneIsPastTheEnd)
{
    AddPictures(5);
    const QString file = PathOf(QStringLiteral("five.Velora"));
    // Cursor 5 equals the item count, so it names no item. On load the grid keeps its own cursor,
    // 2.
    ASSERT_FALSE(Grid->Wallpapers()->SavePlaylist(file, 5, -1).isEmpty());
    Grid->SetCursorPosition(2);
    ASSERT_TRUE(Grid->Load(file));
    EXPECT_EQ(Grid->Count(), 5);
    EXPECT_EQ(Grid->CursorPosition(), 2);
    EXPECT_EQ(Grid->FileName(), file);

    // A stored cursor that names an item is taken; SaveAs stores the grid's.
    Grid->SetCursorPosition(3);
    // SaveAs stores the grid's current cursor, 3, which then overrides the cursor 0 that is set
    // before the reload.
    Grid->SaveAs(file);
    Grid->SetCursorPosition(0);
    ASSERT_TRUE(Grid->Load(file));
    EXPECT_EQ(Grid->CursorPosition(), 3);
}

TEST_F(PlayList, ThumbnailsReplaceLoadingOnceThePoolFinishes)
{
    const QRgb tints[] = {qRgb(200, 30, 30), qRgb(30, 180, 40), qRgb(30, 40, 200)};
    QStringList files;
    for (int i = 0; i < 3; ++i)
        files << Picture(QStringLiteral("t%1.jpg").arg(i), tints[i]);
    // Hiding names keeps captions out of the cells, so only the loading text and the thumbnails
    // decide the pixels checked below.
    Grid->SetShowName(false);
    QStringList copy = files;
    Grid->AppendFiles(copy, false);
    ASSERT_EQ(Grid->Count(), 3);

    // First paint: "Loading..." on the base colour, tasks started.
    QImage first = Grid->viewport()->grab().toImage();
    const QRgb base = Grid->palette().color(QPalette::Base).rgb();
    const QRect cell0 = Grid->CellRect(0, 0);
    // A corner inside cell 0 must be within 4 of the palette's base colour.
    EXPECT_TRUE(Near(first.pixel(cell0.left() + 10, cell0.top() + 10), base, 4));
    bool text = false;  // some pixel of the text differs from the base
    // Some pixel along the cell's middle row must differ from the base by more than 40, which
    // shows that text was painted.
    for (int x = cell0.left(); x < cell0.right() && !text; ++x)
        text = !Near(first.pixel(x, cell0.center().y()), base, 40);
    EXPECT_TRUE(text);

    // Waits until no task is pending and all three thumbnails are in the cache.
    ASSERT_TRUE(WaitFor([&] {
        return Grid->PendingThumbs() == 0 && Grid->ThumbCached(0) && Grid->ThumbCached(1) && Grid->ThumbCached(2);
    }));
    // Gives the grid time to repaint with the cached thumbnails before the second grab.
    Pump(30);
    const QImage done = Grid->viewport()->grab().toImage();
    for (int i = 0; i < 3; ++i) {
        // Cell 2 (the current one) is painted selected: its centre still shows the picture.
        const QPoint c = CellCentre(i);
        // The default tolerance of 30 allows for the ±8 noise plus the JPEG error. The selected
        // cell is checked too, because its centre is still the picture.
        EXPECT_TRUE(Near(done.pixel(c), tints[i])) << i << " " << std::hex << done.pixel(c);
        // The margin stays in the cell's colour.
        const QRect rc = Grid->CellRect(Grid->IndexToCell(i).x(), 0);
        // A pixel on the cell's left edge must not be within 20 of the tint, so the thumbnail is
        // inset and does not fill the cell.
        EXPECT_FALSE(Near(done.pixel(rc.left(), rc.top() + 20), tints[i], 20));
    }
    // The tasks told the items what they learned.
    EXPECT_EQ(Grid->Wallpapers()->Items(0)->ResolutionX, 320);
    EXPECT_EQ(ThumbFiles(), 3);
    // When this environment variable holds a file path, the finished grab is saved there for
    // inspection.
    if (qEnvironmentVariableIsSet("VELORA_SHOT"))
        done.save(qEnvironmentVariable("VELORA_SHOT"));
}

TEST_F(PlayList, ThumbnailsAreMadeForCellsInViewOnly)
{
    // A height of 300 shows two rows of three cells. 240 items make 80 rows, so the loop below
    // paints 40 screens.
    Grid->resize(500, 300);  // two rows of three cells
    Grid->SetShowName(false);
    AddPictures(240);
    Grid->SetCursorPosition(0);
    Grid->SetTopRow(0);
    // Scroll through the whole list quickly, painting each screen once.
    for (int top = 0; top < Grid->RowCount(); top += 2) {
        // Each screen is painted synchronously, which starts thumbnail tasks for its cells before
        // the next screen replaces it.
        Grid->SetTopRow(top);
        Grid->viewport()->repaint();
    }
    // End jumps to item 239. The last screen shows rows 78–79, which include 239 and 236.
    QTest::keyClick(Grid.get(), Qt::Key_End);
    // Every visible cell shows its thumbnail; cells scrolled past were mostly dropped.
    const int last = Grid->Count() - 1;
    ASSERT_TRUE(WaitFor([&] {
        // Index last - 3 is one row above the last item, so both of them are on the final screen.
        return Grid->PendingThumbs() == 0 && Grid->ThumbCached(last) && Grid->ThumbCached(last - 3);
    }, kEventLimitMs));
    // With 240 items, fewer than 200 thumbnail files shows that many queued tasks for
    // scrolled-past cells were dropped before decoding.
    EXPECT_LT(ThumbFiles(), 200) << "tasks of cells scrolled away ran anyway";
    // Scrolling back asks again for the dropped cells.
    Grid->SetTopRow(0);
    // Cells 0 and 5 lost their thumbnails or never got them, so painting them again must request
    // them anew.
    ASSERT_TRUE(WaitFor([&] { return Grid->ThumbCached(0) && Grid->ThumbCached(5); }, kEventLimitMs));
}

// A large add stays quick: the append decodes no picture, the cells painted afterwards get theirs.
TEST_F(PlayList, AppendingDecodesNothingUntilTheCellsArePainted)
{
    Grid->SetShowThumbs(true);
    Grid->SetShowName(false);
    AddPictures(60);
    // No thumbnail file exists right after the append.
    EXPECT_EQ(ThumbFiles(), 0) << "thumbnails made while appending";
    // ResolutionX stays 0 until a decode fills it in, so a zero on every item proves the append
    // decoded nothing.
    for (int i = 0; i < Grid->Count(); ++i)
        ASSERT_EQ(Grid->Wallpapers()->Items(i)->ResolutionX, 0) << "item " << i << " was decoded while appending";
    Grid->SetTopRow(0);
    Grid->viewport()->repaint();
    ASSERT_TRUE(WaitFor([&] { return Grid->PendingThumbs() == 0 && Grid->ThumbCached(0) && Grid->ThumbCached(5); }, kEventLimitMs));
    EXPECT_EQ(Grid->Wallpapers()->Items(0)->ResolutionX, 320);
    // The 500×400 viewport shows only a part of the 60 items, so fewer than 60 files shows that
    // off-screen cells were not decoded.
    EXPECT_LT(ThumbFiles(), 60) << "cells out of view were decoded";
}

TEST_F(PlayList, DestroyingWithThumbnailTasksRunningNeitherWaitsNorCrashes)
{
    AddPictures(60);
    Grid->SetCursorPosition(0);
    Grid->SetTopRow(0);
    for (int round = 0; round < 3; ++round) {
        Grid->viewport()->repaint();
        // The repaint must leave tasks in flight, or else the destruction below would not be
        // tested with work running.
        ASSERT_GT(Grid->PendingThumbs(), 0);
        QElapsedTimer t;
        t.start();
        // Destroying the grid must not wait for the running decodes, so 500 ms is the upper limit.
        Grid.reset();
        EXPECT_LT(t.elapsed(), 500);
        // Lets late task completions arrive after the grid is gone. A crash here would fail the
        // test.
        Pump(100);
        // A second grid in the same process works.
        Grid = std::make_unique<TPlayList>();
        Grid->setFrameShape(QFrame::NoFrame);
        Grid->resize(500, 400);
        Grid->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Grid.get(), kEventLimitMs));
        QStringList files;
        // The new grid reuses the pictures that AddPictures wrote before, so the same decodes
        // start again.
        for (int i = 0; i < 60; ++i)
            files << PathOf(QStringLiteral("pics/p%1.jpg").arg(i, 3, 10, QLatin1Char('0')));
        Grid->AppendFiles(files, false);
        Grid->SetCursorPosition(0);
        Grid->SetTopRow(0);
    }
    Grid->viewport()->repaint();
    // After three destroyed grids, the last one must still get its thumbnails.
    ASSERT_TRUE(WaitFor([&] { return Grid->PendingThumbs() == 0 && Grid->ThumbCached(0); }, kEventLimitMs));
}

TEST_F(PlayList, DestroyingDuringAStalledDownloadReturnsAtOnceAndSaves)
{
    LocalHttpServer srv;
    // The server delays /stall.jpg by 60000 ms, which is far longer than the 20 s limit on
    // destruction below.
    srv.SetSlow(QStringLiteral("/stall.jpg"), 60000, QByteArray(20000, 'x'));
    const QString file = PathOf(QStringLiteral("online.Velora"));
    // Naming the playlist first gives the grid a file to save to when it is destroyed.
    Grid->NewPlaylist(file);
    AddPictures(2);
    // The online item becomes index 2, after the two local pictures.
    Grid->Wallpapers()->Add(TWallpaper::MakeWallpaper(srv.Url(QStringLiteral("/stall.jpg")), false));
    Grid->ListChanged();
    int callbacks = 0;
    // Counts callbacks, so the test can show that none arrives once the grid has been destroyed.
    Grid->Wallpapers()->OnAfterDownload = [&](void*, TWallpaper*) { ++callbacks; };
    Grid->DownloadAllAsync();
    // The single hit and the Downloading flag confirm that the transfer is in flight at
    // destruction.
    ASSERT_TRUE(WaitFor([&] { return srv.Hits(QStringLiteral("/stall.jpg")) == 1; }));
    ASSERT_TRUE(Grid->Wallpapers()->Items(2)->Downloading);

    QElapsedTimer t;
    t.start();
    // The destructor aborts the stalled transfer and saves the playlist.
    Grid.reset();
    // The server stalls for a minute; the save's fsync may take a moment on a busy disk.
    EXPECT_LT(t.elapsed(), 20000);
    EXPECT_TRUE(QFileInfo(file).isFile());
    // The transfer aborts and leaves nothing behind.
    EXPECT_TRUE(WaitFor([] { return QDir(TWallpaperBase::DownloadFolder).entryList(QDir::Files | QDir::Hidden).isEmpty(); }))
        << QDir(TWallpaperBase::DownloadFolder).entryList(QDir::Files | QDir::Hidden).join(' ').toStdString();
    // Time for any late callback to arrive before the count is checked.
    Pump(300);
    EXPECT_EQ(callbacks, 0) << "no call back into the grid that is gone";

    // The saved playlist reads back in a new grid.
    Grid = std::make_unique<TPlayList>();
    ASSERT_TRUE(Grid->Load(file));
    // All three items were saved, the online one included.
    EXPECT_EQ(Grid->Count(), 3);
}

TEST_F(PlayList, RenamingAnOnlineItemCopiesItsUrl)
{
    QString clip;
    // The hook captures clipboard text, so the test touches no real clipboard.
    SetClipboardWriter([&](const QString& t) { clip = t; });
    // The item is only renamed, never downloaded; the address is only compared as text.
    const QString url = QStringLiteral("http://127.0.0.1:9/some/pic.jpg");
    Grid->Wallpapers()->Add(TWallpaper::MakeWallpaper(url, false));
    Grid->ListChanged();
    Grid->SetCursorPosition(0);
    Grid->Rename();
    EXPECT_EQ(clip, url);
    ASSERT_EQ(RecordingDialogs::Instance().Boxes.size(), 1);
    EXPECT_TRUE(RecordingDialogs::Instance().Last().Text.startsWith(
        QStringLiteral("This is an online image. You cannot rename it.")));
    // For an online item, the grid shows a message instead of the inline rename box.
    EXPECT_FALSE(Grid->RenameBox()->isVisible());
}

TEST_F(PlayList, RenameNeverReplacesAFileAndRefusesBadNames)
{
    const QStringList files = AddPictures(2);
    const QByteArray other = ReadAll(files[1]);
    Grid->SetCursorPosition(0);
    // Each name is refused: the dot names, a name containing a slash, an empty name, and the name
    // of the other existing file p001.jpg.
    const QString bad[] = {QStringLiteral("."), QStringLiteral(".."), QStringLiteral("a/b.jpg"), QString(),
                           QStringLiteral("p001.jpg")};
    for (const QString& name : bad) {
        RecordingDialogs::Instance().Clear();
        // Every refusal shows exactly one box with the same text and leaves the item's path as it
        // was.
        EXPECT_FALSE(Grid->RenameCurrentTo(name)) << name.toStdString();
        ASSERT_EQ(RecordingDialogs::Instance().Boxes.size(), 1);
        EXPECT_EQ(RecordingDialogs::Instance().Last().Text, QStringLiteral("Cannot rename file."));
        EXPECT_EQ(Grid->Wallpapers()->Items(0)->FilePath(), files[0]);
    }
    EXPECT_TRUE(QFileInfo(files[0]).isFile());
    // The other file's bytes are unchanged, so the refused name did not overwrite it.
    EXPECT_EQ(ReadAll(files[1]), other);

    // Through the box: any name Linux allows.
    Grid->Rename();
    ASSERT_TRUE(Grid->RenameBox()->isVisible());
    // The box opens with the current file name, extension included.
    EXPECT_EQ(Grid->RenameBox()->text(), QStringLiteral("p000.jpg"));
    // On Linux only '/' and NUL are forbidden in file names, so backslash, '?', '*', ':' and
    // non-ASCII letters are all accepted.
    Grid->RenameBox()->setText(QStringLiteral("Ünïcode: a\\b?*.jpg"));
    QTest::keyClick(Grid->RenameBox(), Qt::Key_Return);
    EXPECT_FALSE(Grid->RenameBox()->isVisible());
    const QString renamed = PathOf(QStringLiteral("pics/Ünïcode: a\\b?*.jpg"));
    EXPECT_EQ(Grid->Wallpapers()->Items(0)->FilePath(), renamed);
    EXPECT_TRUE(QFileInfo(renamed).isFile());
    EXPECT_FALSE(QFileInfo::exists(files[0]));
    // Esc leaves everything as it was.
    Grid->Rename();
    Grid->RenameBox()->setText(QStringLiteral("x.jpg"));
    // Escape closes the box and renames nothing.
    QTest::keyClick(Grid->RenameBox(), Qt::Key_Escape);
    EXPECT_FALSE(Grid->RenameBox()->isVisible());
    EXPECT_EQ(Grid->Wallpapers()->Items(0)->FilePath(), renamed);
}

TEST_F(PlayList, MoveToFolderNeverOverwritesAndKeepsWhatItDidNotMove)
{
    const QStringList files = AddPictures(3);
    const QString dst = PathOf(QStringLiteral("dst/"));
    QDir().mkpath(dst);
    // A file already at the destination, under the second item's name.
    QFile guard(dst + QStringLiteral("p001.jpg"));
    ASSERT_TRUE(guard.open(QIODevice::WriteOnly));
    guard.write("keep me");
    guard.close();
    const QByteArray p0 = ReadAll(files[0]);

    Grid->SelectAll();
    // The second argument keeps items in the list and the third moves rather than copies: the
    // later calls (true,false) and (true,true) are a kept copy and a kept move.
    Grid->MoveToFolder(dst, false, true);
    EXPECT_EQ(ReadAll(dst + QStringLiteral("p001.jpg")), QByteArray("keep me"));
    EXPECT_TRUE(QFileInfo(files[1]).isFile());
    EXPECT_EQ(ReadAll(dst + QStringLiteral("p000.jpg")), p0);
    EXPECT_FALSE(QFileInfo::exists(files[0]));
    EXPECT_FALSE(QFileInfo::exists(files[2]));
    // Only the item that was not moved stays.
    ASSERT_EQ(Grid->Count(), 1);
    EXPECT_EQ(Grid->Wallpapers()->Items(0)->FilePath(), files[1]);
    // The skipped file is reported in the log together with its full destination path.
    EXPECT_TRUE(AppData->RamLog->GetAsText().contains(QStringLiteral("File already exists: ") + dst +
                                                      QStringLiteral("p001.jpg")));

    // Copy, keeping the items: sources untouched, paths unchanged.
    Grid->SelectAll();
    // A kept copy: the file is copied, the item stays, and its path still points at the source.
    Grid->MoveToFolder(PathOf(QStringLiteral("copies")), true, false);
    EXPECT_EQ(ReadAll(PathOf(QStringLiteral("copies/p001.jpg"))), ReadAll(files[1]));
    EXPECT_EQ(Grid->Wallpapers()->Items(0)->FilePath(), files[1]);
    // Move, keeping the item: it follows its file.
    Grid->MoveToFolder(PathOf(QStringLiteral("moved")), true, true);
    // A kept move: the item's path now points into the destination folder.
    EXPECT_EQ(Grid->Wallpapers()->Items(0)->FilePath(), PathOf(QStringLiteral("moved/p001.jpg")));
    EXPECT_FALSE(QFileInfo::exists(files[1]));
}

TEST_F(PlayList, MoveAcrossFileSystemsCopiesBeforeItDeletes)
{
    const QString shm = QStringLiteral("/dev/shm");
    // /dev/shm is normally a separate memory-backed file system. When it is missing or on the same
    // device, the cross-device path cannot be tested.
    if (!QFileInfo(shm).isDir() || DeviceOf(shm) == DeviceOf(Dir.path()))
        GTEST_SKIP() << "no second file system here";
    QTemporaryDir other(shm + QStringLiteral("/velora-grid-XXXXXX"));
    ASSERT_TRUE(other.isValid());
    const QStringList files = AddPictures(2);
    const QByteArray p0 = ReadAll(files[0]);
    // A target that exists on the other side survives; its source stays.
    QFile guard(other.path() + QStringLiteral("/p001.jpg"));
    // An existing target on the other file system must survive, and its source must stay in place.
    ASSERT_TRUE(guard.open(QIODevice::WriteOnly));
    guard.write("other");
    guard.close();

    Grid->SelectAll();
    // Across devices a rename cannot work, so the file is copied and then the source is deleted.
    Grid->MoveToFolder(other.path(), true, true);
    EXPECT_EQ(ReadAll(other.path() + QStringLiteral("/p000.jpg")), p0);
    EXPECT_FALSE(QFileInfo::exists(files[0]));
    EXPECT_EQ(Grid->Wallpapers()->Items(0)->FilePath(), other.path() + QStringLiteral("/p000.jpg"));
    EXPECT_EQ(ReadAll(other.path() + QStringLiteral("/p001.jpg")), QByteArray("other"));
    EXPECT_TRUE(QFileInfo(files[1]).isFile());
    EXPECT_EQ(Grid->Wallpapers()->Items(1)->FilePath(), files[1]);
    // No temporary copy is left.
    EXPECT_EQ(QDir(other.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);

    // A source that cannot be read is not deleted, and its item stays.
    const QString locked = Picture(QStringLiteral("locked.jpg"));
    QStringList add{locked};
    Grid->AppendFiles(add, false);
    // Write-only permission makes the file unreadable for its owner.
    QFile::setPermissions(locked, QFileDevice::WriteOwner);
    // A user who can read it anyway, such as root, makes this case impossible to test.
    if (QFile(locked).open(QIODevice::ReadOnly))
        GTEST_SKIP() << "running as a user who reads anything";
    Grid->SetCursorPosition(Grid->Count() - 1);
    // The copy fails on reading, so neither the source nor its item is removed, and no partial
    // file appears at the target.
    Grid->MoveToFolder(other.path(), false, true);
    EXPECT_TRUE(QFileInfo::exists(locked));
    EXPECT_FALSE(QFileInfo::exists(other.path() + QStringLiteral("/locked.jpg")));
    EXPECT_EQ(Grid->Count(), 3);
}

}  // namespace

namespace {

// The number of items in a saved playlist file (-1: unreadable), read
// beside the grid's list as the thumbnail cleaner reads playlists.
int SavedCount(const QString& file)
{
    // Any exception, such as a file that is missing or half-written, counts as -1, so polling can
    // keep going while a save is in progress.
    try {
        TQuillStream stream(file, TQuillStream::fmOpenRead, 32768);
        // The header must match the list's signature and current version, or else the count would
        // be read from a foreign layout.
        if (stream.ReadHeader(QByteArray(TWallpaperListIO::Signature)) != TWallpaperListIO::Version)
            return -1;
        // The cursor and last-used integers come before the body header and are read only to skip
        // them.
        stream.ReadInteger();  // cursor
        stream.ReadInteger();  // last used
        // The eight-byte body header has to match before the next integer can be taken as the item
        // count.
        if (stream.TryReadStringA(8) != TWallpaperListIO::BodyHeader)
            return -1;
        return stream.ReadInteger();
    } catch (const std::exception&) {
        return -1;
    }
}

}  // namespace

TEST_F(PlayList, AutoSaveWritesChangesSoonAfterTheLastOne)
{
    const QString file = PathOf(QStringLiteral("auto.Velora"));
    Grid->NewPlaylist(file);
    // A delay of 300 ms keeps the wait short. The Pump(400) below outlasts it, so a save that is
    // still due would happen before the check.
    Grid->AutoSaveDelayMs = 300;
    struct Case {
        const char* what;
        bool autoSave;
        int add;
        int expected;  // items in the file once the delay has passed
    };
    // The cases build on each other: the file grows from 2 to 5 items, and with AutoSave off the
    // grid reaches 6 while the file stays at 5.
    const Case cases[] = {
        // the first pictures reach the file without an exit
        {"two added", true, 2, 2},
        // a burst of changes ends in one file with all of them
        {"three more", true, 3, 5},
        // without AutoSave the file stays as it was
        {"AutoSave off", false, 1, 5},
    };
    int n = 0;
    for (const Case& c : cases) {
        Grid->AutoSave = c.autoSave;
        for (int i = 0; i < c.add; ++i) {
            QStringList one{Picture(QStringLiteral("auto/p%1.jpg").arg(n++))};
            Grid->AppendFiles(one, false);
        }
        // Taken right after the appends: a save must already be scheduled exactly when AutoSave is
        // on.
        const bool pending = Grid->AutoSavePending();
        // The result is not asserted, so for the AutoSave-off case this simply waits out the limit
        // before the check below.
        WaitFor([&] { return SavedCount(file) == c.expected && !Grid->AutoSavePending(); });
        // Longer than the delay, so a save arriving late, or arriving when it should not, shows up
        // in the check.
        Pump(400);
        EXPECT_TRUE(pending == c.autoSave && SavedCount(file) == c.expected)
            << c.what << " pending=" << pending << " saved=" << SavedCount(file);
    }
    // Restored, so the grid's destruction in TearDown runs with the usual setting.
    Grid->AutoSave = true;
}

TEST_F(PlayList, AFullDiskKeepsTheOldPlaylistAndReportsTheReason)
{
    // Provides a folder whose file system can be filled up and freed again on demand.
    TFullFolder full;
    const QString file = full.Path() + QStringLiteral("/full.Velora");
    AddPictures(3);
    // The baseline file holds three items; every failed save below must leave it that way.
    Grid->SaveAs(file);
    ASSERT_EQ(SavedCount(file), 3);
    QStringList more{Picture(QStringLiteral("more/a.jpg")), Picture(QStringLiteral("more/b.jpg"))};
    Grid->AppendFiles(more, false);
    ASSERT_EQ(Grid->Count(), 5);
    // Filled after the list grows to five items, so each save below would write a larger file.
    full.Fill();
    struct Case {
        const char* what;
        std::function<void()> save;
    };
    const Case cases[] = {
        // the Save button
        {"Save", [&] { Grid->Save(); }},
        // Save as onto the same name
        {"SaveAs", [&] { Grid->SaveAs(file); }},
        // the list's own save
        {"SavePlaylist", [&] { Grid->Wallpapers()->SavePlaylist(file, 0, -1); }},
    };
    for (const Case& c : cases) {
        QString error;
        try {
            // Each way of saving must throw, and the message is kept for the check.
            c.save();
        } catch (const std::exception& e) {
            error = QString::fromUtf8(e.what());
        }
        // The file is read while the folder is not full, then the folder is filled again for the
        // next case.
        full.Unfill();
        const int saved = SavedCount(file);
        full.Fill();
        // The error text must end with the file system's reason, and the file must still hold the
        // old three items.
        EXPECT_TRUE(error.endsWith(QStringLiteral(": ") + full.Reason()) && saved == 3)
            << c.what << " error=" << error.toStdString() << " saved=" << saved;
    }
    full.Unfill();
    Grid->AutoSave = false;  // the end's save would go to a folder about to vanish
}

// The grid's thumbnails decode on the long work's pool, never on Qt's
// global pool.
TEST_F(PlayList, ThumbnailsNeverDecodeOnQtsGlobalPool)
{
    Grid->SetShowName(false);
    // Counts decodes by the pool they run on for as long as this object exists.
    DecodeReserves decodes;
    AddPictures(6);
    Grid->SetTopRow(0);
    Grid->viewport()->repaint();
    ASSERT_TRUE(WaitFor([&] { return Grid->PendingThumbs() == 0 && Grid->ThumbCached(0) && Grid->ThumbCached(5); }, kEventLimitMs));
    // A count above zero shows that decodes were seen at all, so the zero on the global pool means
    // something.
    EXPECT_GT(DecodeReserves::Elsewhere().load(), 0) << "no decode was seen";
    EXPECT_EQ(DecodeReserves::OnGlobalPool().load(), 0);
}

// A start handed over while every thread of the decode pool holds a
// thumbnail's decode is answered at once and its picture appended: neither
// the answer nor the append waits for a decode.
TEST_F(PlayList, AHandOverIsAnsweredWhileEveryDecodeIsHeld)
{
    TempUserDirs dirs;  // the single-instance socket's folder
    const QString name = QStringLiteral("VeloraGridHandOver");
    Grid->resize(1000, 900);
    Grid->SetShowName(false);
    AddPictures(60);
    const QString handed = Picture(QStringLiteral("handed/new.jpg"));
    TSingleInstanceServer server(name);
    ASSERT_TRUE(server.Listen());
    // Answers each incoming message with a fixed result that the client checks, and decodes the
    // file name from the message data.
    server.OnMessage = [&](THandOffMessage& m) {
        m.Result = 2006;
        const QString file = DecodeHandOffText(m.Data);
        // As the program takes a start: from the event loop, after the answer.
        m.Taken = [this, file] {
            // The append is queued to the event loop, so it runs only after the answer has been
            // sent.
            QMetaObject::invokeMethod(qApp, [this, file] { Grid->Wallpapers()->AppendFile(file); }, Qt::QueuedConnection);
        };
    };
    // Once all of these threads are held in thumbnail decodes, the pool cannot run any more work.
    const int threads = LongWorkPool().maxThreadCount();
    // Blocks every decode that starts until Release is called, up to the event limit.
    DecodeHold hold(kEventLimitMs);
    Grid->SetTopRow(0);
    Grid->viewport()->repaint();
    // The repaint must start enough decodes to fill every thread of the pool.
    ASSERT_TRUE(hold.WaitInside(threads)) << "held " << hold.Inside() << " of " << threads;
    std::optional<int> answer;
    std::atomic<int> heldAtAnswer{-1};
    std::atomic<bool> done{false};
    // The sender runs on its own thread while the main thread keeps the event loop going to
    // receive the message.
    std::thread client([&] {
        answer = SendHandOff(name, QStringLiteral("QuillstoneCopyDataID"), handed, kEventLimitMs);
        // The decodes go on once the sender heard (or gave up).
        heldAtAnswer = hold.Inside();
        // The decodes are released only after the answer came back, so the hold covers the whole
        // exchange.
        hold.Release();
        done = true;
    });
    // The window paints meanwhile (Qt's raster fills wait for Qt's global pool).
    const bool appended = WaitFor([&] {
        // Repainting while decodes are held shows that painting is not blocked by them.
        Grid->viewport()->repaint();
        return done.load() && Grid->Wallpapers()->FindFile(handed) >= 0;
    }, kEventLimitMs);
    client.join();
    EXPECT_EQ(answer, 2006);
    // If fewer decodes were held when the answer arrived, the answer might have waited for a
    // decode to finish.
    EXPECT_EQ(heldAtAnswer.load(), threads) << "a decode was let go before the hand-over was answered";
    EXPECT_TRUE(appended);
    ASSERT_TRUE(WaitFor([&] { return Grid->PendingThumbs() == 0 && Grid->ThumbCached(0); }, kEventLimitMs));
}
