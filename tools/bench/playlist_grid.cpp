// The playlist grid with 10,000 real pictures (200 photo-like JPEGs of
// 1600x1000, each under 50 names) on the offscreen platform, 1280x800:
//   load to first painted screen, one screen of cached cells repainted,
//   memory with all items, End on a cold cache until every visible
//   thumbnail shows, and thumbnails per second while scrolling beside
//   xargs -P8 vipsthumbnail on the same files.
//   bench_playlist_grid --shot OUT.png FOLDER   a 1000x700 grid of FOLDER's
//   pictures once every visible thumbnail shows, saved as a picture.
#include "BenchCompare.h"
#include "BenchPictures.h"
#include "VmPlayList.h"
#include "VmThumbnails.h"
#include "Platform/LongWorkPool.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>

#include <cstdio>
#include <malloc.h>
#include <unistd.h>

namespace {

constexpr int kItems = 10000;
constexpr int kDistinct = 200;

double Ms(const QElapsedTimer& t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

// Runs the event loop until every cell in view shows its thumbnail.
bool WaitVisible(TPlayList& Grid, int TimeoutMs = 120000)
{
    QElapsedTimer t;
    t.start();
    for (;;) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        bool all = true;
        const int rows = Grid.viewport()->height() / (Grid.DefaultRowHeight() + 1) + 1;
        for (int r = Grid.TopRow(); r < std::min(Grid.RowCount(), Grid.TopRow() + rows) && all; ++r)
            for (int c = 0; c < Grid.ColCount() && all; ++c)
                if (Grid.HasWallpaper(c, r))
                    all = Grid.ThumbCached(Grid.CellToIndex(c, r));
        if (all)
            return true;
        if (t.elapsed() > TimeoutMs)
            return false;
        QThread::usleep(200);
    }
}

int CountFiles(const QString& Folder)
{
    int n = 0;
    QDirIterator it(Folder, {QStringLiteral("*.jpg")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        ++n;
    }
    return n;
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    if (argc == 4 && qstrcmp(argv[1], "--shot") == 0) {
        SetThumbFolder(dir.filePath(QStringLiteral("Thumbs/")));
        TWallpaperBase::DownloadFolder = dir.filePath(QStringLiteral("dl/"));
        TPlayList grid;
        grid.AutoSave = false;
        grid.resize(1000, 700);
        grid.show();
        grid.AppendFolder(QString::fromLocal8Bit(argv[3]));
        grid.SetShowNumbers(true);
        grid.SetCursorPosition(std::min(4, std::max(0, grid.Count() - 1)));
        grid.viewport()->repaint();
        WaitVisible(grid);
        QCoreApplication::processEvents();
        return grid.grab().save(QString::fromLocal8Bit(argv[2])) ? 0 : 1;
    }
    const QString pics = dir.filePath(QStringLiteral("pics/"));
    const QString thumbs = dir.filePath(QStringLiteral("Thumbs/"));
    QDir().mkpath(pics);
    TWallpaperBase::DownloadFolder = dir.filePath(QStringLiteral("dl/"));
    SetThumbFolder(thumbs);

    std::printf("making %d pictures under %d names...\n", kDistinct, kItems);
    QStringList files;
    for (int i = 0; i < kDistinct; ++i)
        SaveJpeg(MakePicture(1600, 1000, i + 1), pics + QStringLiteral("src%1.jpg").arg(i));
    for (int i = 0; i < kItems; ++i) {
        const QString name = pics + QStringLiteral("p%1.jpg").arg(i, 5, 10, QLatin1Char('0'));
        link(QFile::encodeName(pics + QStringLiteral("src%1.jpg").arg(i % kDistinct)).constData(),
             QFile::encodeName(name).constData());
        files << name;
    }
    const QString playlist = dir.filePath(QStringLiteral("big.Velora"));
    {
        TPlayList maker;
        maker.SetShowThumbs(false);
        QStringList copy = files;
        maker.AppendFiles(copy, false);
        maker.SaveAs(playlist);
        std::printf("playlist of %d items written\n", maker.Count());
        maker.AutoSave = false;
    }
    QDir(thumbs).removeRecursively();
    ThumbCache().Clear();

    // ---- load to first painted screen (cold thumbnails: "Loading..." cells)
    const size_t heapBefore = mallinfo2().uordblks;
    QElapsedTimer t;
    t.start();
    auto grid = std::make_unique<TPlayList>();
    grid->AutoSave = false;
    grid->resize(1280, 800);
    grid->show();
    grid->Load(playlist);
    grid->SetCursorPosition(0);
    grid->viewport()->repaint();
    const double loadMs = Ms(t);
    const long heapItems = long((mallinfo2().uordblks - heapBefore) / 1024);
    const int perScreen = grid->ColCount() * (grid->viewport()->height() / (grid->DefaultRowHeight() + 1) + 1);

    // ---- one screen of cached cells repainted
    WaitVisible(*grid);
    grid->viewport()->repaint();
    constexpr int kRepaints = 100;
    t.restart();
    for (int i = 0; i < kRepaints; ++i)
        grid->viewport()->repaint();
    const double repaintMs = Ms(t) / kRepaints;

    // ---- End on a cold cache
    LongWorkPool().waitForDone();
    QCoreApplication::processEvents();
    QDir(thumbs).removeRecursively();
    ThumbCache().Clear();
    grid->ClearThumbCache();
    t.restart();
    grid->SelectLastItem();
    grid->viewport()->repaint();
    const bool endOk = WaitVisible(*grid);
    const double endMs = Ms(t);

    // ---- thumbnails per second while scrolling: a screen every 16 ms,
    // starting cold, through kScrollScreens screens, then until the last
    // screen is complete.
    LongWorkPool().waitForDone();
    QCoreApplication::processEvents();
    QDir(thumbs).removeRecursively();
    ThumbCache().Clear();
    grid->ClearThumbCache();
    grid->SetCursorPosition(0);
    grid->SetTopRow(0);
    constexpr int kScrollScreens = 40;
    const int visRows = grid->VisibleRowCount();
    t.restart();
    int made = 0;
    for (int s = 0; s < kScrollScreens; ++s) {
        grid->SetTopRow(s * visRows);
        grid->viewport()->repaint();
        // The user keeps scrolling only once the screen is complete: every
        // thumbnail that shows has been made.
        WaitVisible(*grid);
    }
    const double scrollMs = Ms(t);
    LongWorkPool().waitForDone();
    QCoreApplication::processEvents();
    made = CountFiles(thumbs);
    const double oursRate = made / (scrollMs / 1000.0);

    // vipsthumbnail on the same files, as many as we made.
    const QString vips = QStandardPaths::findExecutable(QStringLiteral("vipsthumbnail"));
    double vipsMs = -1;
    QStringList same;
    for (int i = 0; i < made && i < files.size(); ++i)
        same << files[i];
    if (!vips.isEmpty() && !same.isEmpty()) {
        const QString out = dir.filePath(QStringLiteral("vips/"));
        QDir().mkpath(out);
        const QString cmd = QStringLiteral("printf '%s\\n' \"$@\" | xargs -P8 -n25 ") + vips +
                            QStringLiteral(" --size 192 -o '%1%s.jpg[Q=70]'").arg(out);
        vipsMs = TimeCommand(QStringLiteral("sh"), QStringList{QStringLiteral("-c"), cmd, QStringLiteral("sh")} + same, 1);
    }
    const double vipsRate = vipsMs > 0 ? same.size() / (vipsMs / 1000.0) : -1;

    std::printf("\nplaylist grid, %d items, 1280x800, %d cells per screen, pool of %d threads\n", kItems, perScreen,
                LongWorkPool().maxThreadCount());
    std::printf("%-48s %10.1f ms\n", "load to first painted screen", loadMs);
    std::printf("%-48s %10.2f ms\n", "one screen of cached cells repainted", repaintMs);
    std::printf("%-48s %10ld kB (%.0f bytes an item)\n", "memory with all items (heap in use)", heapItems,
                heapItems * 1024.0 / kItems);
    std::printf("%-48s %10.1f ms%s\n", "End, cold cache, until every visible thumbnail", endMs, endOk ? "" : " (timed out)");
    std::printf("%-48s %10.1f /s (%d in %.0f ms)\n", "thumbnails while scrolling", oursRate, made, scrollMs);
    std::printf("%-48s %10.1f /s (%d in %.0f ms)\n", "xargs -P8 vipsthumbnail, same files", vipsRate,
                int(same.size()), vipsMs);
    std::printf("%-48s %10.2f\n", "time ratio (ours / vipsthumbnail)", vipsRate > 0 ? vipsRate / oursRate : -1.0);
    grid.reset();
    LongWorkPool().waitForDone();
    return 0;
}
