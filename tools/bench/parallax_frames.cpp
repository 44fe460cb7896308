// The parallax demo scene at 1920 x 1080: CPU per frame of the engine (two
// picture layers and a clock, the pointer moving) and the share of one core
// of one monitor at 30 fps, with the front layer blended by our scan-line
// routine and by Qt's raster painter (source-over on premultiplied pixels),
// beside ffmpeg decoding a 1080p30 H.264 clip made at bench time (a looped
// video wallpaper) when ffmpeg is installed.
#include "Animations/Parallax/ParallaxEngine.h"
#include "Animations/Parallax/ParallaxScene.h"
#include "BenchCompare.h"
#include "Platform/Bitmap.h"

#include <QPainter>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cstdio>
#include <ctime>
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

QTemporaryDir& Scene()
{
    static QTemporaryDir dir;
    static bool made = false;
    if (!made) {
        GenerateDemoScene(dir.path(), kW, kH);
        made = true;
    }
    return dir;
}

void BM_DemoFrame(benchmark::State& State)
{
    TParallaxEngine e;
    e.LoadFromFolder(Scene().path());
    e.SetViewportSize(kW, kH);
    TBitmap dest(kW, kH, pf24bit);
    int i = 0;
    for (auto _ : State) {
        e.UpdateMouse((i * 37) % kW, (i * 23) % kH, 0, 0);
        e.Render(dest);
        ++i;
    }
}
BENCHMARK(BM_DemoFrame)->Unit(benchmark::kMillisecond);

// The hills layer over the sky: ours, then Qt's painter.
void BM_BlendOurs(benchmark::State& State)
{
    QImage hills = TParallaxEngine::PngToLayerBitmap([] {
        QFile f(Scene().filePath(QStringLiteral("layer3.png")));
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }());
    QImage dst(kW, kH, QImage::Format_RGB32);
    dst.fill(0xFF204060u);
    for (auto _ : State)
        BlendPremultiplied(dst, 0, 0, hills, 48, 27, kW, kH);
}
BENCHMARK(BM_BlendOurs)->Unit(benchmark::kMillisecond);

void BM_BlendQt(benchmark::State& State)
{
    QImage hills = TParallaxEngine::PngToLayerBitmap([] {
        QFile f(Scene().filePath(QStringLiteral("layer3.png")));
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }());
    QImage dst(kW, kH, QImage::Format_RGB32);
    dst.fill(0xFF204060u);
    for (auto _ : State) {
        QPainter p(&dst);
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        p.drawImage(QPoint(0, 0), hills, QRect(48, 27, kW, kH));
    }
}
BENCHMARK(BM_BlendQt)->Unit(benchmark::kMillisecond);

void Compare()
{
    TParallaxEngine e;
    e.LoadFromFolder(Scene().path());
    e.SetViewportSize(kW, kH);
    TBitmap dest(kW, kH, pf24bit);
    const int frames = 300;
    const double c0 = ProcessCpuMs();
    for (int i = 0; i < frames; ++i) {
        e.UpdateMouse((i * 37) % kW, (i * 23) % kH, 0, 0);
        e.Render(dest);
    }
    const double perFrame = (ProcessCpuMs() - c0) / frames;
    const double ours = perFrame * 30 / 10.0;  // percent of one core at 30 fps
    std::printf("parallax demo scene 1920x1080: %.2f ms CPU a frame = %.1f %% of one core at 30 fps\n", perFrame,
                ours);
    const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    if (ffmpeg.isEmpty()) {
        std::printf("ffmpeg: not installed, no video comparison\n");
        return;
    }
    const QString clip = Scene().filePath(QStringLiteral("clip.mp4"));
    if (TimeCommand(ffmpeg, {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"), QStringLiteral("lavfi"),
                             QStringLiteral("-i"), QStringLiteral("testsrc2=size=1920x1080:rate=30:duration=10"),
                             QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"),
                             QStringLiteral("veryfast"), clip},
                    1)
        < 0) {
        std::printf("ffmpeg: could not make the H.264 clip\n");
        return;
    }
    const double k0 = ChildrenCpuMs();
    TimeCommand(ffmpeg, {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), clip, QStringLiteral("-f"),
                         QStringLiteral("null"), QStringLiteral("-")},
                1);
    const double video = (ChildrenCpuMs() - k0) / 100.0;  // percent of one core in real time
    std::printf("ffmpeg decoding 10 s of 1080p30 H.264: %.1f %% of one core; parallax / ffmpeg = %.2f\n", video,
                ours / video);
}

}  // namespace

int main(int argc, char** argv)
{
    return RunBenchmarks(argc, argv, Compare);
}
