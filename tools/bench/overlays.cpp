// Overlays on a private Xvfb, 1920x1080 monitor: CPU of the Ken Burns motion
// at 30 fps with the calendar, the hardware column and the three texts on
// (drawn on every frame, and through the prepared layers), beside the same
// motion without them; then the CPU a still picture with
// the hardware column costs over an idle minute in this process (the whole
// program beside conky: bench_hardware_column_idle).
// "--seconds N" sets the Ken Burns runs (default 10), "--idle N" the idle
// runs (default 60).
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
#include <cstdio>
#include <cstdlib>
#include <cstring>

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
    int seconds = 10, idle = 60;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--seconds") == 0) seconds = std::max(3, std::atoi(argv[i + 1]));
        if (std::strcmp(argv[i], "--idle") == 0) idle = std::max(5, std::atoi(argv[i + 1]));
    }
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
        std::printf("Ken Burns %-16s %4d frames in %6.0f ms wall, %6.0f ms CPU: %5.2f ms a frame, %5.1f %% of "
                    "one core at 30 fps\n",
                    Mode == kWithout ? "without overlays" : Mode == kStraight ? "overlays drawn" : "overlays prepared",
                    frames, wall, cpu, cpu / frames,
                    3.0 * cpu / frames);
        return cpu / frames;
    };
    run(kWithout);  // warm-up: caches, thread pool
    const double without = run(kWithout);
    const double straight = run(kStraight);
    const double prepared = run(kPrepared);
    std::printf("overlays drawn on every frame add %.1f %% to a Ken Burns frame\n",
                100.0 * (straight - without) / without);
    std::printf("overlays as prepared layers add %.1f %% to a Ken Burns frame (goal under 10 %%), %d recordings\n",
                100.0 * (prepared - without) / without, overlays.LayerRecordings());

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
