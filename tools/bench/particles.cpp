// Particles over a 1920 x 1080 still: process CPU of one monitor at 30 fps
// for snow, rain and leaves at 500 and 2000 particles (a frame is the copy
// of the base, one simulation step and the draw of the particles, as the
// overlay's timer runs it), beside ffmpeg decoding a 1080p30 H.264 clip
// made here (the looped video a user would take instead), as a ratio.
#include "BenchCompare.h"
#include "Platform/Bitmap.h"
#include "Animations/Overlays/VmParticleOverlay.h"

#include <QGuiApplication>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cstdio>
#include <ctime>
#include <random>
#include <sys/resource.h>

namespace {

constexpr int kW = 1920, kH = 1080;

double ProcessCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

double ChildrenCpuMs()
{
    rusage r{};
    getrusage(RUSAGE_CHILDREN, &r);
    return (r.ru_utime.tv_sec + r.ru_stime.tv_sec) * 1000.0 + (r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1000.0;
}

// CPU ms of one frame at steady state (the pool filled first).
double MsPerFrame(TParticleOverlayKind Kind, int Count, const TBitmap& Base, int& Active)
{
    TVmParticleOverlay ov(kW, kH);
    auto rng = std::make_shared<std::mt19937>(42);
    ov.Particles().Random = [rng] { return std::uniform_real_distribution<double>(0.0, 1.0)(*rng); };
    ov.Settings().Kind = Kind;
    ov.Settings().MaxParticles = Count;
    ov.CaptureBase(Base);
    ov.Start();
    for (int i = 0; i < 900; ++i) ov.Particles().Update();
    const int frames = 300;
    const double c0 = ProcessCpuMs();
    for (int i = 0; i < frames; ++i) ov.FrameStep();
    const double ms = (ProcessCpuMs() - c0) / frames;
    Active = ov.Particles().ActiveCount();
    ov.Stop();
    return ms;
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    PinToCpus(1);
    TBitmap base(kW, kH, pf24bit);
    {
        QImage& img = base.Image();
        for (int y = 0; y < kH; ++y) {
            auto* row = reinterpret_cast<QRgb*>(img.scanLine(y));
            for (int x = 0; x < kW; ++x) row[x] = qRgb(x * 255 / kW, y * 255 / kH, 96);
        }
    }

    double videoPct = -1;
    QTemporaryDir dir;
    const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    if (ffmpeg.isEmpty()) {
        std::printf("ffmpeg: not installed, no video comparison\n");
    } else {
        const QString clip = dir.filePath(QStringLiteral("clip.mp4"));
        const double made = TimeCommand(ffmpeg,
                                        {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"),
                                         QStringLiteral("lavfi"), QStringLiteral("-i"),
                                         QStringLiteral("testsrc2=size=1920x1080:rate=30:duration=10"),
                                         QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"),
                                         QStringLiteral("veryfast"), clip},
                                        1);
        if (made < 0) {
            std::printf("ffmpeg: could not make the H.264 clip\n");
        } else {
            // One decoding thread, on the same pinned core.
            const double c0 = ChildrenCpuMs();
            TimeCommand(ffmpeg, {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-threads"),
                                 QStringLiteral("1"), QStringLiteral("-i"), clip, QStringLiteral("-f"),
                                 QStringLiteral("null"), QStringLiteral("-")},
                        1);
            const double cpu = ChildrenCpuMs() - c0;
            videoPct = cpu / 100.0;  // 10 s of video
            std::printf("ffmpeg -f null, 10 s of 1080p30 H.264: %.0f ms CPU = %.1f %% of one core in real time\n", cpu,
                        videoPct);
        }
    }

    std::printf("\nOne %dx%d monitor at 30 fps: CPU ms a frame, %% of one core, ratio to the video\n", kW, kH);
    std::printf("%-8s %6s %7s %9s %8s %8s\n", "kind", "count", "active", "ms/frame", "% core", "/video");
    const struct {
        const char* Name;
        TParticleOverlayKind Kind;
    } kinds[] = {{"snow", pokSnow}, {"rain", pokRain}, {"leaves", pokLeaf}};
    for (const auto& k : kinds)
        for (int count : {500, 2000}) {
            int active = 0;
            const double ms = MsPerFrame(k.Kind, count, base, active);
            const double pct = ms * 30 / 10.0;
            std::printf("%-8s %6d %7d %9.2f %8.1f %8.2f\n", k.Name, count, active, ms, pct,
                        videoPct > 0 ? pct / videoPct : -1.0);
        }
    return 0;
}
