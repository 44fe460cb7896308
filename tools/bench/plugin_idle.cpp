// Plug-ins on a private Xvfb: the CPU an idle still-picture plug-in costs
// (count-down running, its ring turning on a shown tile) beside the same
// process without it, and the frame rate test animations reach when they
// ask for 30 and 60 frames a second. "--idle <seconds>" sets the idle run
// (default 60).
#include "BenchXApp.h"
#include "IdleLoad.h"
#include "Platform/Dialogs.h"
#include "VmWallpaperList.h"
#include "QuillVcl/Common/PowerSettings.h"
#include "QuillVcl/Visual/CountDown.h"
#include "SourceCode/X11/TestMonitor.h"
#include "VmDrawingForm.h"
#include "support/TestXServer.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// A still-picture plug-in whose wallpaper apply does nothing and succeeds, so an idle run measures
// only the count-down and ring; Changes counts the successful item changes made during that run.
class IdleStill : public TPluginBaseStatic {
public:
    IdleStill(TVmMonitor* m, TPowerSettings* power) : TPluginBaseStatic(m, true, power, efSlideShow) {}
    QString Name() const override { return QStringLiteral("Idle still"); }
    bool NeedsPlaylist() const override { return true; }
    void ShowEditorModal() override {}
    bool ApplyWallpaper(TWallpaper*, bool, bool) override { return true; }
    bool ApplyNextItem() override
    {
        const bool ok = TPluginBaseStatic::ApplyNextItem();
        // A bool adds 1 only when the base call returned true, so failed changes are not counted.
        Changes += ok;
        return ok;
    }
    int Changes = 0;
};

// An animation plug-in that paints each frame a single colour derived from its frame count and
// presents it, so presented frames can be counted against the requested rate.
class Frames : public TPluginBaseAnim {
public:
    // Integer division: 30 gives a 33 ms interval (about 30.3 fps), and 60 gives 16 ms (62.5 fps).
    Frames(TVmMonitor* m, int fps) : TPluginBaseAnim(m, efGravity) { FrameTimer->setInterval(1000 / fps); }
    QString Name() const override { return QStringLiteral("Frames"); }
    bool NeedsPlaylist() const override { return false; }
    void ShowEditorModal() override {}
    void DrawNextFrame(QObject*) override
    {
        UpdateFps();
        ++FrameCount;
        // The multiply wraps in unsigned arithmetic and keeps the low 24 bits, giving each frame a
        // different colour; the top byte forces full alpha.
        ViewportBMP()->Image().fill(0xFF000000u | (FrameCount * 2654435761u & 0xFFFFFFu));
        PresentFrame();
    }
};

}  // namespace

int main(int argc, char** argv)
{
    int seconds = 60;
    // The last "--idle" wins; 0, negative or non-numeric values become 1 second.
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--idle") == 0)
            seconds = std::max(1, std::atoi(argv[i + 1]));
    TBenchXApp app(argc, argv);
    TWallpaperBase::DownloadFolder = QDir::tempPath() + QStringLiteral("/velora-bench/");
    TWallpaperList playlist;
    playlist.Add(TWallpaper::MakeWallpaper(QStringLiteral("/nonexistent/picture.jpg"), false));
    RefreshScreen();
    TDrawingForm form;
    QWidget panel;
    TestMonitor mon(&CurrentScreen().Monitors[0], &form, &panel);
    mon.List = &playlist;
    panel.show();
    mon.VisMonitor()->SetTileVisible(true);

    // The Ns values are the scheduler's ns-clock readings that IdleLoad returns through its out
    // parameter, beside the /proc/stat figures.
    double withNs = 0, withoutNs = 0;
    double with = 0, without = 0;
    {
        TPowerSettings power;
        IdleStill still(&mon, &power);
        QApplication::processEvents();
        with = IdleLoad(seconds, withNs);
        std::printf("count-down expiries that changed the item: %d\n", still.Changes);
    }
    {
        TPowerSettings power;
        QApplication::processEvents();
        without = IdleLoad(seconds, withoutNs);
    }
    std::printf("idle still plug-in over %d s, %% of one core: %.4f (stat) %.4f (ns clock); "
                "power gate alone %.4f / %.4f; difference %.4f / %.4f\n",
                seconds, with, withNs, without, withoutNs, with - without, withNs - withoutNs);

    for (int fps : {30, 60}) {
        Frames p(&mon, fps);
        p.Start();
        QElapsedTimer t;
        t.start();
        QEventLoop loop;
        QTimer::singleShot(5000, &loop, &QEventLoop::quit);
        loop.exec();
        // FrameCount * 1000 / ms gives presented fps; for example, 150 frames in 5000 ms is 30
        // fps.
        const double ms = double(t.elapsed());
        p.Stop();
        std::printf("asked %d fps: %.1f fps presented (%u frames of %dx%d in %.0f ms), FPS counter %.1f\n", fps,
                    p.FrameCount * 1000.0 / ms, p.FrameCount, mon.Width, mon.Height, ms, p.FpsValue);
    }
    return 0;
}
