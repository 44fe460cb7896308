// The photo pile on a private Xvfb, 1920x1080 monitor: the time from the
// change to the finished 30-photo pile (PhotoWidth 295, spacing 6, the
// default frame and rotation, a blurred background) and the longest stall
// of the main thread meanwhile (the largest gap between the ticks of a
// 1 ms timer; on a loaded machine that includes time the main thread
// waited for a processor, so the largest main-thread CPU time between two
// ticks is printed too), beside ImageMagick's montage making a 6x5 sheet of the same
// files at 295 px. The files: the program's own wallpapers and the
// benchmarks' photos (2 to 12 megapixel JPEGs, 1080p PNG screenshots).
// "--runs N" sets the number of piles (default 5).
#include "BenchCompare.h"
#include "BenchPictures.h"
#include "BenchXApp.h"
#include "QuillVcl/Common/PowerSettings.h"
#include "SourceCode/X11/TestMonitor.h"
#include "VmDrawingForm.h"
#include "VmWallpaper.h"
#include "VmWallpaperList.h"
#include "pluginPhotoPile.h"
#include "support/WaitUntil.h"

#include <QDir>
#include <QElapsedTimer>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

// CPU time of the calling thread in ns.
qint64 ThreadCpuNs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

}  // namespace

int main(int argc, char** argv)
{
    int runs = 5;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--runs") == 0)
            runs = std::max(1, std::atoi(argv[i + 1]));
    TBenchXApp app(argc, argv);
    QTemporaryDir dir;
    TWallpaperBase::DownloadFolder = dir.path() + QStringLiteral("/dl/");
    QStringList files;
    for (const QFileInfo& f : QDir(QStringLiteral(VELORA_SYSTEM_DIR "/Wallpapers"))
                                  .entryInfoList({QStringLiteral("*.jpg")}, QDir::Files, QDir::Name))
        files << f.absoluteFilePath();
    const QStringList photos = MakeFiftyPictures(dir.filePath(QStringLiteral("photos")));
    for (int i = 0; files.size() < 30; ++i)
        files << photos[i];
    TWallpaperList playlist;
    for (const QString& f : files)
        playlist.Add(TWallpaper::MakeWallpaper(f, false));

    RefreshScreen();
    TDrawingForm form;
    QWidget panel;
    TestMonitor mon(&CurrentScreen().Monitors[0], &form, &panel);
    mon.List = &playlist;
    TPowerSettings power;
    TPlgPhotoPile pile(&mon, false, &power);
    pile.Parameters.Reset();
    pile.Parameters.BackgroundType = btExternal;
    pile.Parameters.ExternalBkgFile = files[0];
    bool complete = false;
    pile.OnPileComplete = [&] { complete = true; };
    std::printf("monitor %dx%d, %lld files\n", mon.Width, mon.Height, qlonglong(files.size()));

    // The main thread's stalls: gaps between the ticks of a 1 ms timer.
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(1);
    QElapsedTimer clock;
    qint64 last = 0, worst = 0, lastCpu = 0, worstCpu = 0;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed(), cpu = ThreadCpuNs();
        worst = std::max(worst, now - last);
        worstCpu = std::max(worstCpu, cpu - lastCpu);
        last = now;
        lastCpu = cpu;
    });
    clock.start();
    ticker.start();
    Pump(200);

    std::vector<double> times, stalls, cpuStalls, calls;
    for (int r = 0; r < runs + 1; ++r) {
        complete = false;
        worst = worstCpu = 0;
        QElapsedTimer t;
        t.start();
        last = clock.nsecsElapsed();
        lastCpu = ThreadCpuNs();
        if (!pile.ApplyWallpaper(nullptr, false, false))
            return 1;
        const double call = t.nsecsElapsed() / 1e6;
        worst = std::max(worst, clock.nsecsElapsed() - last);
        worstCpu = std::max(worstCpu, ThreadCpuNs() - lastCpu);
        if (!WaitUntil([&] { return complete; }, 120000))
            return 1;
        const double total = t.nsecsElapsed() / 1e6;
        Pump(50);
        if (r == 0)
            continue;  // the first pile warms the caches and the thread pool
        times.push_back(total);
        stalls.push_back(worst / 1e6);
        cpuStalls.push_back(worstCpu / 1e6);
        calls.push_back(call);
        std::printf("pile %d: %d photos, %.1f ms to the finished pile, change returned after %.1f ms, longest "
                    "stall %.1f ms (%.1f ms of main-thread CPU)\n",
                    r, pile.Count, total, call, worst / 1e6, worstCpu / 1e6);
    }
    ticker.stop();
    const double ours = *std::min_element(times.begin(), times.end());
    const double stall = *std::max_element(stalls.begin(), stalls.end());
    const double cpuStall = *std::max_element(cpuStalls.begin(), cpuStalls.end());

    QStringList args = files;
    args << QStringLiteral("-tile") << QStringLiteral("6x5") << QStringLiteral("-geometry")
         << QStringLiteral("295x+3+3") << dir.filePath(QStringLiteral("sheet.jpg"));
    const QString montage = QStandardPaths::findExecutable(QStringLiteral("montage"));
    const double peer = montage.isEmpty() ? -1 : TimeCommand(montage, args, 3);

    std::printf("\n%-44s %10s %10s\n", "", "ours", "montage");
    if (peer > 0)
        std::printf("%-44s %8.0f ms %8.0f ms   (%.1fx)\n", "30 photos to the finished pile / sheet", ours, peer,
                    peer / ours);
    else
        std::printf("%-44s %8.0f ms %10s\n", "30 photos to the finished pile / sheet", ours, "n/a");
    std::printf("%-44s %8.1f ms   (goal: at most 20 ms)\n", "longest main-thread stall, wall clock", stall);
    std::printf("%-44s %8.1f ms\n", "longest main-thread stall, its CPU time", cpuStall);
    std::printf("%-44s %8.1f ms\n", "change returned after (median)", Median(calls));
    return 0;
}
