// Overlays on a private Xvfb, 1920x1080 monitor: CPU of the Ken Burns motion
// at 30 fps with the calendar, the hardware column and the three texts on
// (drawn on every frame, and through the prepared layers), beside the same
// motion without them; then the CPU a still picture with
// the hardware column costs over an idle minute in this process (the whole
// program beside conky: bench_hardware_column_idle).
// The process (and its Xvfb) is pinned to two processors; the three runs
// take turns over several short rounds (a round's runs are close in time,
// so a change of the machine's load touches them alike), and each figure
// is the median of the rounds with their least and greatest beside it.
// "--seconds N" sets each Ken Burns run (default 5), "--rounds N" the
// rounds (default 9), "--idle N" the idle run (default 60).
#include "BenchCompare.h"
#include "BenchSlideRun.h"
#include "BenchXApp.h"
#include "IdleLoad.h"
#include "QuillVcl/Common/PowerSettings.h"
#include "SourceCode/X11/TestMonitor.h"
#include "VmDrawingForm.h"
#include "Overlays/VmMonitorOverlays.h"
#include "VmWallpaper.h"
#include "VmWallpaperList.h"
#include "pluginSlideshow.h"
#include "support/TestPictures.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// The test monitor as the slideshow's host, drawing the overlays when on.
class OverlayMonitor : public TestMonitor, public ISlideshowMonitor {
public:
    using TestMonitor::TestMonitor;
    int PlaylistCursor() override { return 0; }
    void SetPlaylistCursor(int) override {}
    void WallpaperShown(TWallpaper* W) override { FFile = W ? W->FilePath() : QString(); }
    void PrintError(const QString& Msg) override { std::fprintf(stderr, "%s\n", qPrintable(Msg)); }
    void DrawOverlays() override
    {
        if (Overlays) Overlays->DrawOverlays(*ViewportBMP, FFile);
    }
    bool ParticlesConfigured() override { return false; }
    bool ParticlesActive() override { return false; }
    void StopParticles() override {}
    void StartParticles() override {}
    void StillShown() override {}
    TMonitorOverlays* Overlays = nullptr;

private:
    QString FFile;
};

}  // namespace

int main(int argc, char** argv)
{
    int seconds = 5, idle = 60, rounds = 9;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--seconds") == 0) seconds = std::max(3, std::atoi(argv[i + 1]));
        if (std::strcmp(argv[i], "--idle") == 0) idle = std::max(5, std::atoi(argv[i + 1]));
        if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::max(3, std::atoi(argv[i + 1]));
    }
    PinToCpus(2);
    TBenchXApp app(argc, argv);
    QTemporaryDir dir;
    TWallpaperBase::DownloadFolder = dir.path() + QStringLiteral("/dl/");
    const QString path = dir.filePath(QStringLiteral("summer.holiday.jpg"));
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(NoisePngBytes(2400, 1600, 7));
    f.close();
    TWallpaperList playlist;
    TWallpaper* item = playlist.Items(playlist.Add(TWallpaper::MakeWallpaper(path, false)));
    RefreshScreen();
    TDrawingForm form;
    QWidget panel;
    OverlayMonitor mon(&CurrentScreen().Monitors[0], &form, &panel);
    mon.List = &playlist;
    TMonitorOverlays overlays(mon.Width, mon.Height);
    overlays.OvCalendar.Show = true;
    overlays.OvHardwSpecs.Show = true;
    overlays.OvTextOverlay.ShowWallName = true;
    overlays.OvTextOverlay.ShowExifDate = true;
    overlays.OvTextOverlay.CustomText = QStringLiteral("Summer holiday");
    TPowerSettings power;
    TPlgSlideshow show(&mon, false, &power);
    bool final = false;
    show.OnPictureFinal = [&] { final = true; };
    std::printf("monitor %dx%d\n", mon.Width, mon.Height);

    show.KenBurns->Params.DurationMs = quint32(seconds * 1000);
    show.KenBurns->Params.FrameInterval = 33;
    enum TRun { kWithout, kStraight, kPrepared };
    auto run = [&](TRun Mode) {
        const bool withOverlays = Mode != kWithout;
        mon.Overlays = withOverlays ? &overlays : nullptr;
        overlays.PreparedLayers = Mode == kPrepared;
        show.Parameters.SlideDir = sdKenBurns;
        // The frames only: the picture's decode (on a worker) lands first.
        const auto [wall, cpu] = RunSlide(show, item, final);
        if (wall < 0) {
            std::printf("Ken Burns: the picture did not land or its frames did not end: no figures\n");
            std::exit(1);
        }
        const int frames = std::max(1, show.KenBurns->FrameCount);
        return cpu / frames;
    };
    // min / median / max of a row of figures.
    const auto spread = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return std::array<double, 3>{v.front(), Median(v), v.back()};
    };
    run(kWithout);  // warm-up: caches, thread pool
    std::vector<double> without, straight, prepared, straightAdds, preparedAdds;
    for (int r = 0; r < rounds; ++r) {
        // Each round in another order: no run always follows the same one.
        double figure[3] = {};
        for (int i = 0; i < 3; ++i) {
            const TRun mode = TRun((r + i) % 3);
            figure[mode] = run(mode);
        }
        without.push_back(figure[kWithout]);
        straight.push_back(figure[kStraight]);
        prepared.push_back(figure[kPrepared]);
        straightAdds.push_back(100.0 * (straight.back() - without.back()) / without.back());
        preparedAdds.push_back(100.0 * (prepared.back() - without.back()) / without.back());
    }
    std::printf("Ken Burns at 30 fps, %d s a run, %d rounds, process CPU a frame in ms (min / median / max):\n",
                seconds, rounds);
    for (const auto& [name, v] : {std::pair<const char*, const std::vector<double>*>{"without overlays", &without},
                                  {"overlays drawn", &straight},
                                  {"overlays prepared", &prepared}}) {
        const auto s = spread(*v);
        std::printf("  %-18s %5.2f / %5.2f / %5.2f ms, %5.1f %% of one core at 30 fps (median)\n", name, s[0], s[1],
                    s[2], 3.0 * s[1]);
    }
    const auto w = spread(without), a = spread(straightAdds), b = spread(preparedAdds);
    std::printf("runs without overlays differ by up to %.1f %% of their median\n", 100.0 * (w[2] - w[0]) / w[1]);
    std::printf("overlays drawn on every frame add %.1f %% to a Ken Burns frame (rounds: %.1f to %.1f %%)\n", a[1],
                a[0], a[2]);
    std::printf("overlays as prepared layers add %.1f %% to a Ken Burns frame (rounds: %.1f to %.1f %%; goal under "
                "10 %%), %d recordings\n",
                b[1], b[0], b[2], overlays.LayerRecordings());

    // A still picture with the hardware column: drawn once, then idle.
    mon.Overlays = &overlays;
    show.Parameters.SlideDir = sdNone;
    final = false;
    show.ApplyWallpaper(item, false, false);
    while (!final)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    double ns = 0;
    const double ours = IdleLoad(idle, ns);
    std::printf("still picture with the hardware column, %d s idle: %.4f %% of one core (%.4f by ns clock), %d "
                "gathers\n",
                idle, ours, ns, overlays.OvHardwSpecs.GatherCount());
    return 0;
}
