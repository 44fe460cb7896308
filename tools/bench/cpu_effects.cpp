// The five CPU effects (matrix, clock, rain drops, fire, gravity) on one
// 1920 x 1080 monitor of a private Xvfb at their default settings: each is
// made from the registry, started and left to run on its own timers for
// "--seconds N" (default 10); then the process CPU as a share of one core,
// CPU per frame, the frame rate reached and the threads the process made a
// second, beside `ffmpeg -re -i clip.mp4 -f null -` playing a 1080p30 H.264
// clip made here in real time (what a video wallpaper costs), as a ratio.
// Then Ken Burns frames (1920 x 1080 picture to the monitor) at 30 a second,
// and the ten shader scenes at their defaults on the GPU path (OpenGL ES;
// Mesa's llvmpipe where there is no graphics card) and on the C++ path, each
// measured once its CPU budget has settled, with the scale and rate it chose.
// Ours and ffmpeg run on the same "--cores N" CPUs (default 4); ffmpeg runs
// before and after the effects and the mean is the peer figure.
// "--only <effect>" runs that effect alone, without ffmpeg (for a profiler).
#include "Animations/EffectClasses.h"
#include "Animations/PluginBaseShader.h"
#include "Animations/pluginMatrix.h"
#include "BenchCompare.h"
#include "BenchPictures.h"
#include "BenchXApp.h"
#include "IdleLoad.h"
#include "Platform/Bitmap.h"
#include "PluginRegistry.h"
#include "SourceCode/X11/TestMonitor.h"
#include "VmDrawingForm.h"
#include "VmKenBurns.h"
#include "VmWallpaper.h"
#include "support/ThreadCount.h"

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
#include <utility>
#include <vector>

namespace {

double ChildrenCpuMs()
{
    rusage r{};
    getrusage(RUSAGE_CHILDREN, &r);
    return (r.ru_utime.tv_sec + r.ru_stime.tv_sec) * 1000.0 + (r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1000.0;
}

// Makes the 10 s 1080p30 H.264 clip; empty when ffmpeg is missing or fails.
QString MakeClip(const QString& Dir)
{
    const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    if (ffmpeg.isEmpty()) {
        std::printf("ffmpeg: not installed, no video comparison\n");
        return {};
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
        return {};
    }
    return clip;
}

// Share of one core `ffmpeg -re -i clip -f null -` takes while it plays the
// clip in real time; -1 when it fails.
double VideoShare(const QString& Clip)
{
    if (Clip.isEmpty()) return -1;
    const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    const double c0 = ChildrenCpuMs();
    const double wall = TimeCommand(ffmpeg,
                                    {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-re"),
                                     QStringLiteral("-i"), Clip, QStringLiteral("-f"), QStringLiteral("null"),
                                     QStringLiteral("-")},
                                    1);
    if (wall <= 0) return -1;
    const double cpu = ChildrenCpuMs() - c0;
    std::printf("ffmpeg -re -f null, 10 s of 1080p30 H.264: %.0f ms CPU in %.0f ms = %.1f %% of one core\n", cpu,
                wall, cpu / wall * 100.0);
    return cpu / wall * 100.0;
}

// A 1920 x 1080 JPEG photograph for the rain.
QString MakePicture(const QString& Dir)
{
    SayBenchPhoto(QStringLiteral("picture.jpg ") + BenchPhotoText(0, QSize(1920, 1080), TBenchFormat::Jpeg));
    return BenchPhoto(Dir + QStringLiteral("/picture.jpg"), 0, QSize(1920, 1080));
}

struct TRun {
    double Share = -1;   // percent of one core
    double MsFrame = 0;  // CPU per frame
    double Fps = 0;
    double Threads = 0;  // threads made a second
    float Scale = 0;     // shaders: the render scale and frame rate in use
    int TargetFps = 0;
};

void RunEvents(int Ms)
{
    QEventLoop loop;
    QTimer::singleShot(Ms, &loop, &QEventLoop::quit);
    loop.exec();
}

TRun RunEffect(TestMonitor& Mon, TEffectType Type, TWallpaper* Item, int Seconds)
{
    std::unique_ptr<TPluginBase> plug(PluginTypeToClass(Type)->Create(&Mon));
    auto* anim = dynamic_cast<TPluginBaseAnim*>(plug.get());
    if (!anim) return {};
    if (auto* m = dynamic_cast<TPlgMatrix*>(anim)) m->SheetFolder = QStringLiteral(VELORA_SYSTEM_DIR);
    anim->Wallpaper = Item;
    if (!anim->Start()) return {};
    // Past the start's own frame and first timer round; a shader until its
    // budget has made its choice.
    RunEvents(1500);
    auto* shader = dynamic_cast<TPluginBaseShader*>(anim);
    for (int i = 0; shader && shader->BudgetActive() && !shader->BudgetSettled() && i < 40; ++i) RunEvents(250);
    if (shader) RunEvents(500);
    const quint32 f0 = anim->FrameCount;
    const uint64_t t0 = ThreadsCreated();
    const qint64 c0 = ProcessNs();
    QElapsedTimer t;
    t.start();
    QEventLoop loop;
    QTimer::singleShot(Seconds * 1000, &loop, &QEventLoop::quit);
    loop.exec();
    const double cpuMs = double(ProcessNs() - c0) / 1e6;
    const double wallMs = double(t.elapsed());
    const quint32 frames = anim->FrameCount - f0;
    const uint64_t threads = ThreadsCreated() - t0;
    anim->Stop();
    TRun r;
    r.Threads = double(threads) * 1000.0 / wallMs;
    if (shader) {
        r.Scale = shader->EffectiveRenderScale();
        r.TargetFps = shader->EffectiveFPS();
    }
    r.Share = cpuMs / wallMs * 100.0;
    r.MsFrame = frames ? cpuMs / frames : 0;
    r.Fps = frames * 1000.0 / wallMs;
    return r;
}

// Ken Burns frames of a 1920 x 1080 picture onto the monitor at 30 a second
// on a timer, the path moving so that every frame is drawn.
TRun RunKenBurns(int W, int H, int Seconds)
{
    TBitmap src(1920, 1080, pf32bit), out(W, H, pf32bit);
    for (int y = 0; y < 1080; ++y) {
        auto* line = reinterpret_cast<QRgb*>(src.ScanLine(y));
        for (int x = 0; x < 1920; ++x) line[x] = qRgb(x & 255, y & 255, (x ^ y) & 255);
    }
    const RKenBurnsPath path{{0, 0, 0.8f, 0.8f}, {0.2f, 0.2f, 1, 1}};
    RKenBurnsState st;
    int frames = 0;
    const int total = Seconds * 30;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        KenBurnsFrame(&src, &out, path, st, etLinear, float(frames % total) / float(total));
        ++frames;
    });
    timer.start(1000 / 30);
    {
        QEventLoop loop;
        QTimer::singleShot(500, &loop, &QEventLoop::quit);
        loop.exec();
    }
    const int f0 = frames;
    const uint64_t t0 = ThreadsCreated();
    const qint64 c0 = ProcessNs();
    QElapsedTimer t;
    t.start();
    QEventLoop loop;
    QTimer::singleShot(Seconds * 1000, &loop, &QEventLoop::quit);
    loop.exec();
    timer.stop();
    const double cpuMs = double(ProcessNs() - c0) / 1e6, wallMs = double(t.elapsed());
    TRun r;
    r.Share = cpuMs / wallMs * 100.0;
    r.MsFrame = frames > f0 ? cpuMs / (frames - f0) : 0;
    r.Fps = (frames - f0) * 1000.0 / wallMs;
    r.Threads = double(ThreadsCreated() - t0) * 1000.0 / wallMs;
    return r;
}

}  // namespace

int main(int argc, char** argv)
{
    int seconds = 10, cores = 4;
    const char* only = nullptr;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--seconds") == 0) seconds = std::max(1, std::atoi(argv[i + 1]));
        if (std::strcmp(argv[i], "--cores") == 0) cores = std::max(1, std::atoi(argv[i + 1]));
        if (std::strcmp(argv[i], "--only") == 0) only = argv[i + 1];
    }
    TBenchXApp app(argc, argv);
    PinToCpus(cores);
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

    const QString clip = only ? QString() : MakeClip(dir.path());
    const double videoBefore = VideoShare(clip);
    std::printf("\nOne %dx%d monitor, defaults, %d s each, %d cores: process CPU beside the video\n", mon.Width,
                mon.Height, seconds, cores);
    const struct {
        const char* Name;
        TEffectType Type;
    } effects[] = {{"matrix", efMatrix}, {"clock", efClockOnD}, {"rain", efRainDrop},
                   {"fire", efFireDoom}, {"gravity", efGravity}};
    std::vector<std::pair<const char*, TRun>> runs;
    for (const auto& e : effects) {
        if (only && std::strcmp(only, e.Name) != 0) continue;
        runs.push_back({e.Name, RunEffect(mon, e.Type, item.get(), seconds)});
    }
    if (!only || std::strcmp(only, "kenburns") == 0) runs.push_back({"kenburns", RunKenBurns(mon.Width, mon.Height, seconds)});
    const struct {
        const char* Name;
        TEffectType Type;
    } shaders[] = {{"Starfield", efShaderStarfield}, {"Plasma", efShaderPlasma}, {"Fire", efShaderFire},
                   {"Aurora", efShaderAurora}, {"WaterRipples", efShaderWaterRipples}, {"Metaballs", efShaderMetaballs},
                   {"Wavescape", efShaderWavescape}, {"Tunnel", efShaderTunnel}, {"Kaleidoscope", efShaderKaleidoscope},
                   {"NeonFlower", efShaderNeonFlower}};
    static std::vector<QByteArray> names;
    for (const bool cpu : {false, true})
        for (const auto& s : shaders) {
            if (only && std::strcmp(only, s.Name) != 0) continue;
            if (cpu) qputenv("VELORA_SHADER_CPU", "1");
            else qunsetenv("VELORA_SHADER_CPU");
            names.push_back(QByteArray(s.Name) + (cpu ? " C++" : " GPU"));
            runs.push_back({names.back().constData(), RunEffect(mon, s.Type, item.get(), seconds)});
        }
    qunsetenv("VELORA_SHADER_CPU");
    const double videoAfter = VideoShare(clip);
    const double video = videoBefore > 0 && videoAfter > 0 ? (videoBefore + videoAfter) / 2 : std::max(videoBefore, videoAfter);
    std::printf("%-18s %8s %10s %8s %8s %10s %12s\n", "effect", "fps", "ms/frame", "% core", "/video", "threads/s",
                "scale@rate");
    for (const auto& [name, r] : runs) {
        if (r.Share < 0) {
            std::printf("%-18s did not start\n", name);
            continue;
        }
        std::printf("%-18s %8.1f %10.2f %8.1f %8.2f %10.1f", name, r.Fps, r.MsFrame, r.Share,
                    video > 0 ? r.Share / video : -1.0, r.Threads);
        if (r.TargetFps > 0) std::printf(" %7.2f@%d", double(r.Scale), r.TargetFps);
        std::printf("\n");
    }
    // The same loop with no effect: what the process costs by itself.
    double idleNs = 0;
    IdleLoad(seconds, idleNs);
    std::printf("%-12s %8s %10s %8.1f\n", "(none)", "-", "-", idleNs);
    return 0;
}
