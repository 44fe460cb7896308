// Overlays on a private Xvfb, 1920x1080 monitor: CPU of the Ken Burns motion
// at 30 fps with the calendar, the hardware column and the three texts on
// (drawn on every frame, and through the prepared layers), beside the same
// motion without them; then the CPU a still picture with
// the hardware column costs over an idle minute, beside conky showing the
// same lines on the same X server (when conky is installed: conky-std;
// its recommended fonts change what "Arial" falls back to, so remove them
// before running the tests).
// "--seconds N" sets the Ken Burns runs (default 10), "--idle N" the idle
// runs (default 60).
#include "BenchXApp.h"
#include "IdleLoad.h"
#include "QuillVcl/Common/PowerSettings.h"
#include "SourceCode/X11/TestMonitor.h"
#include "VmDrawingForm.h"
#include "VmMonitorOverlays.h"
#include "VmWallpaper.h"
#include "VmWallpaperList.h"
#include "pluginSlideshow.h"
#include "support/TestPictures.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cstdio>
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

// CPU time of process Pid in ms (clock ticks of /proc).
double ProcessCpuMs(qint64 Pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(Pid));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    const QByteArray s = f.readAll();
    const QList<QByteArray> fields = s.mid(s.lastIndexOf(')') + 2).split(' ');
    return double(fields.value(11).toLongLong() + fields.value(12).toLongLong()) * 1000.0 / sysconf(_SC_CLK_TCK);
}

// Runs the event loop for Ms.
void Wait(int Ms)
{
    QEventLoop loop;
    QTimer::singleShot(Ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// conky's text of the hardware column's standard lines, drawn on the root
// window every second.
const char kConkyConfig[] = R"(conky.config = {
    out_to_x = true, own_window = false, background = false, double_buffer = true,
    update_interval = 1, alignment = 'top_right', gap_x = 350, gap_y = 40,
    use_xft = true, font = 'DejaVu Sans:bold:size=8', default_color = 'white',
    draw_shades = true, total_run_times = 0,
}
conky.text = [[
Free space C: ${fs_free /}
Up time: ${uptime}
OS: ${sysname} ${kernel}
CPU: ${cpu}%
Memory: ${memmax}
User: ${exec whoami}
Computer name: ${nodename}
]]
)";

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
        final = false;
        show.ApplyWallpaper(item, false, false);
        const qint64 ns0 = ProcessNs();
        QElapsedTimer t;
        t.start();
        while (!final)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        const double wall = double(t.nsecsElapsed()) / 1e6, cpu = double(ProcessNs() - ns0) / 1e6;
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

    const QString conky = QStandardPaths::findExecutable(QStringLiteral("conky"));
    if (conky.isEmpty()) {
        std::printf("conky not installed: no comparison\n");
        return 0;
    }
    const QString cfg = dir.filePath(QStringLiteral("conky.conf"));
    QFile c(cfg);
    c.open(QIODevice::WriteOnly);
    c.write(kConkyConfig);
    c.close();
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.setStandardOutputFile(QProcess::nullDevice());
    p.start(conky, {QStringLiteral("-c"), cfg});
    if (!p.waitForStarted(5000)) {
        std::printf("conky did not start\n");
        return 0;
    }
    Wait(3000);  // its start-up is not counted
    const double before = ProcessCpuMs(p.processId());
    QElapsedTimer t;
    t.start();
    Wait(idle * 1000);
    const double theirs = (ProcessCpuMs(p.processId()) - before) / double(t.elapsed()) * 100.0;
    p.terminate();
    p.waitForFinished(5000);
    std::printf("conky with the same lines, %d s: %.4f %% of one core; ours / conky = %.3f\n", idle, theirs,
                theirs > 0 ? ours / theirs : 0.0);
    return 0;
}
