// The slideshow on a private Xvfb, 1920x1080 monitor: CPU (percent of one
// core) while the Ken Burns motion runs at 30 fps and while each transition
// plays, beside ffmpeg decoding a 1080p30 H.264 clip (the other road to a
// moving wallpaper) when ffmpeg is installed; one Sample of the process
// monitor beside "ps -eo pid,comm,rss,times". "--seconds N" sets the Ken
// Burns run (default 10).
#include "BenchCompare.h"
#include "BenchSlideRun.h"
#include "BenchXApp.h"
#include "IdleLoad.h"
#include "Platform/Dialogs.h"
#include "QuillCore/AppData.h"
#include "QuillVcl/Common/PowerSettings.h"
#include "QuillVcl/Common/ProcessList.h"
#include "SourceCode/X11/TestMonitor.h"
#include "VmDrawingForm.h"
#include "VmWallpaper.h"
#include "VmWallpaperList.h"
#include "Platform/Resample.h"
#include "pluginSlideshow.h"
#include "support/TestPictures.h"
#include "support/TestXServer.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cstdio>
#include <cstring>
#include <sys/resource.h>

namespace {

const char* const kNames[] = {"none", "slide right-left", "rows top down", "interlaced", "wipe left-right",
                              "venetian", "fade through black", "cross-fade", "Ken Burns"};

double ChildrenCpuMs()
{
    rusage r{};
    getrusage(RUSAGE_CHILDREN, &r);
    return (r.ru_utime.tv_sec + r.ru_stime.tv_sec) * 1000.0 + (r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1000.0;
}

}  // namespace

int main(int argc, char** argv)
{
    int seconds = 10;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--seconds") == 0)
            seconds = std::max(3, std::atoi(argv[i + 1]));
    TBenchXApp app(argc, argv);
    QTemporaryDir dir;
    TWallpaperBase::DownloadFolder = dir.path() + QStringLiteral("/dl/");
    TWallpaperList playlist;
    QList<TWallpaper*> items;
    for (int i = 0; i < 10; ++i) {
        const QString path = dir.filePath(QStringLiteral("p%1.png").arg(i));
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(NoisePngBytes(2400, 1600, 100 + i));
        f.close();
        items.append(playlist.Items(playlist.Add(TWallpaper::MakeWallpaper(path, false))));
    }
    RefreshScreen();
    TDrawingForm form;
    QWidget panel;
    TestMonitor mon(&CurrentScreen().Monitors[0], &form, &panel);
    mon.List = &playlist;
    TPowerSettings power;
    TPlgSlideshow show(&mon, false, &power);
    bool final = false;
    show.OnPictureFinal = [&] { final = true; };
    std::printf("monitor %dx%d\n", mon.Width, mon.Height);

    // The frames only: the picture's decode (on a worker) lands first.
    auto run = [&](TSlideDirection dir, int item) {
        show.Parameters.SlideDir = dir;
        return RunSlide(show, items[item % items.size()], final);
    };
    // Per frame CPU, and what it makes at the frame rate asked (60 a second):
    // on a loaded machine the frames come slower than asked. A transition
    // of few frames (the venetian's bands) plays again, each time to a new
    // picture, until it has drawn enough frames for a figure; with fewer
    // than kFewFrames a play its set-up outweighs its frames, so its figure
    // is per play and no frame rate describes it.
    constexpr int kMinFrames = 200, kMaxPlays = 200, kFewFrames = 10;
    run(sdNone, 0);
    for (int d = sdRightLeft; d <= sdCrossfade; ++d) {
        double wall = 0, cpu = 0;
        int frames = 0, plays = 0;
        bool ended = true;
        while (ended && frames < kMinFrames && plays < kMaxPlays) {
            const auto r = run(TSlideDirection(d), d + plays);
            ended = r.first >= 0;
            wall += r.first;
            cpu += r.second;
            frames += show.TransitionFrames;
            ++plays;
        }
        if (!ended || frames < 1) {
            std::printf("%-20s no figure: the picture did not land or its frames did not end\n", kNames[d]);
            continue;
        }
        if (frames < kFewFrames * plays) {
            std::printf("%-20s %4d frames in %3d plays %7.0f ms wall %6.0f ms CPU: %5.2f ms CPU, %5.2f ms wall a play "
                        "of %.1f frames, its set-up included\n",
                        kNames[d], frames, plays, wall, cpu, cpu / plays, wall / plays, double(frames) / plays);
            continue;
        }
        std::printf("%-20s %4d frames in %3d plays %7.0f ms wall %6.0f ms CPU: %5.2f ms a frame, %5.1f %% of one "
                    "core as run, %5.1f %% at 60 fps\n",
                    kNames[d], frames, plays, wall, cpu, cpu / frames, 100.0 * cpu / wall, 6.0 * cpu / frames);
    }
    show.KenBurns->Params.DurationMs = quint32(seconds * 1000);
    show.KenBurns->Params.FrameInterval = 33;
    const auto kb = run(sdKenBurns, 9);
    const int kbFrames = std::max(1, show.KenBurns->FrameCount);
    const double kbAt30 = 3.0 * kb.second / kbFrames;
    if (kb.first < 0)
        std::printf("%-20s no figure: the picture did not land or its frames did not end\n", kNames[sdKenBurns]);
    else
    std::printf("%-20s %4d frames %7.0f ms wall %6.0f ms CPU: %5.2f ms a frame, %5.1f %% of one core as run, "
                "%5.1f %% at 30 fps (%d unchanged)\n",
                kNames[sdKenBurns], kbFrames, kb.first, kb.second, kb.second / kbFrames, 100.0 * kb.second / kb.first,
                kbAt30, show.KenBurns->SkippedCount);

    // The sampler alone, 1920x1080 frames on a slow zoom from a picture of
    // the monitor's size and from one twice as large: CPU and wall time a
    // frame, on one thread and on the threads it takes.
    for (int scale : {1, 2})
        for (int threads : {1, 0}) {
            TBitmap src(QImage(mon.Width * scale, mon.Height * scale, QImage::Format_RGB32));
            src.Image().fill(0xFF336699u);
            TBitmap out(mon.Width, mon.Height);
            Resample::SetResampleThreads(threads);
            const int n = 60;
            const qint64 ns0 = ProcessNs();
            QElapsedTimer t;
            t.start();
            for (int i = 0; i < n; ++i) {
                const float f = 0.75f + 0.2f * float(i) / n;
                DrawSourceRect(src.Image(), out.Image(), 50.3f + i * 0.7f, 30.1f + i * 0.4f, src.Width() * f,
                               src.Height() * f);
            }
            Resample::SetResampleThreads(0);
            std::printf("Ken Burns sampler alone from %dx%d, %s: %.2f ms CPU, %.2f ms wall a frame\n", src.Width(),
                        src.Height(), threads == 1 ? "one thread" : "threaded", double(ProcessNs() - ns0) / 1e6 / n,
                        double(t.nsecsElapsed()) / 1e6 / n);
        }

    const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    if (ffmpeg.isEmpty() || kb.first < 0) {
        std::printf("ffmpeg: %s, no video comparison\n", kb.first < 0 ? "no Ken Burns figure" : "not installed");
    } else {
        const QString clip = dir.filePath(QStringLiteral("clip.mp4"));
        const double made = TimeCommand(ffmpeg, {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"),
                                                 QStringLiteral("lavfi"), QStringLiteral("-i"),
                                                 QStringLiteral("testsrc2=size=1920x1080:rate=30:duration=10"),
                                                 QStringLiteral("-c:v"), QStringLiteral("libx264"),
                                                 QStringLiteral("-preset"), QStringLiteral("veryfast"), clip},
                                        1);
        if (made < 0) {
            std::printf("ffmpeg: could not make the H.264 clip\n");
        } else {
            const double c0 = ChildrenCpuMs();
            const double wall = TimeCommand(ffmpeg, {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"),
                                                     clip, QStringLiteral("-f"), QStringLiteral("null"), QStringLiteral("-")},
                                            1);
            const double cpu = ChildrenCpuMs() - c0;
            std::printf("ffmpeg decoding 10 s of 1080p30 H.264: %.0f ms CPU = %.1f %% of one core in real time "
                        "(%.0f ms wall flat out); Ken Burns at 30 fps / ffmpeg = %.2f\n",
                        cpu, cpu / 100.0, wall, kbAt30 / (cpu / 100.0));
        }
    }

    TProcessListMonitor procs;
    procs.Sample();
    const double ours = TimeOurs([&] {
        procs.Sample();
        return true;
    }, 5);
    const double ps = TimeCommand(QStringLiteral("ps"), {QStringLiteral("-eo"), QStringLiteral("pid,comm,rss,times")}, 5);
    std::printf("process monitor Sample: %.2f ms; ps -eo pid,comm,rss,times: %.2f ms; ratio %.2f\n", ours, ps,
                ps > 0 ? ours / ps : 0.0);
    return 0;
}
