// The five CPU effects (matrix, clock, rain drops, fire, gravity) on one
// 1920 x 1080 monitor of a private Xvfb at their default settings: each is
// made from the registry, started and left to run on its own timers for
// "--seconds N" (default 10); then the process CPU as a share of one core,
// CPU per frame and the frame rate reached, beside ffmpeg -f null decoding
// a 1080p30 H.264 clip made here (a looped video wallpaper), as a ratio.
// Ours and ffmpeg (one decoding thread) run on the same single core.
// "--only <effect>" runs that effect alone, without ffmpeg (for a profiler).
#include "Animations/EffectClasses.h"
#include "Animations/pluginMatrix.h"
#include "BenchCompare.h"
#include "BenchXApp.h"
#include "IdleLoad.h"
#include "PluginRegistry.h"
#include "SourceCode/X11/TestMonitor.h"
#include "VmDrawingForm.h"
#include "VmWallpaper.h"

#include <QDir>
#include <QEventLoop>
#include <QImage>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sys/resource.h>

namespace {

double ChildrenCpuMs()
{
    rusage r{};
    getrusage(RUSAGE_CHILDREN, &r);
    return (r.ru_utime.tv_sec + r.ru_stime.tv_sec) * 1000.0 + (r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1000.0;
}

// Share of one core ffmpeg takes to decode 10 s of 1080p30 H.264 on one
// thread; -1 when ffmpeg is missing or fails.
double VideoShare(const QString& Dir)
{
    const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    if (ffmpeg.isEmpty()) {
        std::printf("ffmpeg: not installed, no video comparison\n");
        return -1;
    }
    const QString clip = Dir + QStringLiteral("/clip.mp4");
    if (TimeCommand(ffmpeg,
                    {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"), QStringLiteral("lavfi"),
                     QStringLiteral("-i"), QStringLiteral("testsrc2=size=1920x1080:rate=30:duration=10"),
                     QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"),
                     QStringLiteral("veryfast"), clip},
                    1)
        < 0) {
        std::printf("ffmpeg: could not make the H.264 clip\n");
        return -1;
    }
    const double c0 = ChildrenCpuMs();
    if (TimeCommand(ffmpeg,
                    {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-threads"), QStringLiteral("1"),
                     QStringLiteral("-i"), clip, QStringLiteral("-f"), QStringLiteral("null"), QStringLiteral("-")},
                    1)
        < 0)
        return -1;
    const double cpu = ChildrenCpuMs() - c0;
    std::printf("ffmpeg -f null, 10 s of 1080p30 H.264, one thread: %.0f ms CPU = %.1f %% of one core\n", cpu,
                cpu / 100.0);
    return cpu / 100.0;  // ms over 10 s -> percent
}

// A 1920 x 1080 photo-like JPEG (smooth gradients and detail) for the rain.
QString MakePicture(const QString& Dir)
{
    QImage img(1920, 1080, QImage::Format_RGB32);
    for (int y = 0; y < img.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x)
            line[x] = qRgb((x * 255 / 1920 + ((x * y) >> 9)) & 255, y * 255 / 1080, ((x ^ y) >> 2) & 255);
    }
    const QString path = Dir + QStringLiteral("/picture.jpg");
    img.save(path, "JPG", 90);
    return path;
}

struct TRun {
    double Share = -1;   // percent of one core
    double MsFrame = 0;  // CPU per frame
    double Fps = 0;
};

TRun RunEffect(TestMonitor& Mon, TEffectType Type, TWallpaper* Item, int Seconds)
{
    std::unique_ptr<TPluginBase> plug(PluginTypeToClass(Type)->Create(&Mon));
    auto* anim = dynamic_cast<TPluginBaseAnim*>(plug.get());
    if (!anim) return {};
    if (auto* m = dynamic_cast<TPlgMatrix*>(anim)) m->SheetFolder = QStringLiteral(VELORA_SYSTEM_DIR);
    anim->Wallpaper = Item;
    if (!anim->Start()) return {};
    // Past the start's own frame and first timer round.
    {
        QEventLoop loop;
        QTimer::singleShot(1500, &loop, &QEventLoop::quit);
        loop.exec();
    }
    const quint32 f0 = anim->FrameCount;
    const qint64 c0 = ProcessNs();
    QElapsedTimer t;
    t.start();
    QEventLoop loop;
    QTimer::singleShot(Seconds * 1000, &loop, &QEventLoop::quit);
    loop.exec();
    const double cpuMs = double(ProcessNs() - c0) / 1e6;
    const double wallMs = double(t.elapsed());
    const quint32 frames = anim->FrameCount - f0;
    anim->Stop();
    TRun r;
    r.Share = cpuMs / wallMs * 100.0;
    r.MsFrame = frames ? cpuMs / frames : 0;
    r.Fps = frames * 1000.0 / wallMs;
    return r;
}

}  // namespace

int main(int argc, char** argv)
{
    int seconds = 10;
    const char* only = nullptr;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--seconds") == 0) seconds = std::max(1, std::atoi(argv[i + 1]));
        if (std::strcmp(argv[i], "--only") == 0) only = argv[i + 1];
    }
    TBenchXApp app(argc, argv);
    PinToCpus(1);
    QTemporaryDir dir;
    TWallpaperBase::DownloadFolder = dir.path() + QStringLiteral("/dl/");
    auto defaults = TWallpaper::CreateDefaultWallpaper();
    const QString picture = MakePicture(dir.path());
    std::unique_ptr<TWallpaper> item = TWallpaper::MakeWallpaper(picture, false);
    RegisterEffectClasses();
    RefreshScreen();
    TDrawingForm form;
    QWidget panel;
    TestMonitor mon(&CurrentScreen().Monitors[0], &form, &panel);
    mon.ForgetSection();  // every effect at its defaults

    const double video = only ? -1 : VideoShare(dir.path());
    std::printf("\nOne %dx%d monitor, defaults, %d s each, one core: process CPU beside the video\n", mon.Width,
                mon.Height, seconds);
    std::printf("%-12s %8s %10s %8s %8s\n", "effect", "fps", "ms/frame", "% core", "/video");
    const struct {
        const char* Name;
        TEffectType Type;
    } effects[] = {{"matrix", efMatrix}, {"clock", efClockOnD}, {"rain", efRainDrop},
                   {"fire", efFireDoom}, {"gravity", efGravity}};
    for (const auto& e : effects) {
        if (only && std::strcmp(only, e.Name) != 0) continue;
        const TRun r = RunEffect(mon, e.Type, item.get(), seconds);
        if (r.Share < 0) {
            std::printf("%-12s did not start\n", e.Name);
            continue;
        }
        std::printf("%-12s %8.1f %10.2f %8.1f %8.2f\n", e.Name, r.Fps, r.MsFrame, r.Share,
                    video > 0 ? r.Share / video : -1.0);
    }
    // The same loop with no effect: what the process costs by itself.
    double idleNs = 0;
    IdleLoad(seconds, idleNs);
    std::printf("%-12s %8s %10s %8.1f\n", "(none)", "-", "-", idleNs);
    return 0;
}
