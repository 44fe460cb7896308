// Shader frames at 1920 x 1080: milliseconds per frame at render scales 1,
// 0.5 and 0.25 on the GPU path (OpenGL ES through EGL; Mesa's llvmpipe on a
// machine without a graphics card) beside the C++ path on all cores and on
// one core, then the process CPU of one monitor running at 30 fps (render
// plus the enlargement to the monitor, as the shader plug-in does per frame).
// Then the same for each of the ten effects at its default render scale and
// at 1.0, the share of one core of one monitor at 30 fps at the defaults,
// and the largest render scale at which the C++ path holds 30 fps on one core.
// "--first-start" prints only the resident memory the first start of a scene
// adds (the renderer chosen as a user's start chooses it), beside making an
// OpenGL context in the process to learn the renderer, as a start did
// before; each in a fresh child process.
#include "Animations/Shaders/PluginShaderAurora.h"
#include "Animations/Shaders/PluginShaderFire.h"
#include "Animations/Shaders/PluginShaderKaleidoscope.h"
#include "Animations/Shaders/PluginShaderMetaballs.h"
#include "Animations/Shaders/PluginShaderNeonFlower.h"
#include "Animations/Shaders/PluginShaderPlasma.h"
#include "Animations/Shaders/PluginShaderStarfield.h"
#include "Animations/Shaders/PluginShaderTunnel.h"
#include "Animations/Shaders/PluginShaderWaterRipples.h"
#include "Animations/Shaders/PluginShaderWavescape.h"
#include "BenchCompare.h"
#include "Platform/Bitmap.h"
#include "Platform/Resample.h"
#include "SourceCode/Animations/Shaders/TestShaderEffect.h"

#include "Platform/GlesShader.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QGuiApplication>
#include <QTimer>
#include <cmath>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>
#include <functional>
#include <memory>
#include <ctime>

namespace {

constexpr int kW = 1920, kH = 1080;

double ProcessCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// The test effect compiled for the CPU or the GPU path at Scale, kW x kH.
bool Prepare(TTestShaderEffect& Fx, bool Cpu, float Scale)
{
    if (Cpu) qputenv("VELORA_SHADER_CPU", "1");
    else qputenv("VELORA_SHADER_CPU", "0");  // OpenGL, a software renderer too
    QString err;
    if (!Fx.CompileShader(err)) return false;
    Fx.RenderScale = Scale;
    Fx.Resize(kW, kH);
    return true;
}

// Median ms of one RenderFrame over Frames frames (after one warm-up).
double MsPerFrame(bool Cpu, float Scale, int Frames, bool& GpuUsed)
{
    TTestShaderEffect fx;
    if (!Prepare(fx, Cpu, Scale) || !fx.RenderFrame()) return -1;
    GpuUsed = fx.GpuAvailable();
    std::vector<double> ms;
    for (int i = 0; i < Frames; ++i) {
        QElapsedTimer t;
        t.start();
        if (!fx.RenderFrame()) return -1;
        ms.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    return Median(ms);
}

// Share of one core the process used over Seconds of a 30 fps monitor.
double MonitorCpuAt30(bool Cpu, float Scale, double Seconds)
{
    TTestShaderEffect fx;
    if (!Prepare(fx, Cpu, Scale)) return -1;
    TBitmap full(kW, kH, pf32bit);
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(1000 / 30);
    int frames = 0;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        TBitmap* f = fx.RenderFrame();
        if (!f) return;
        if (f->Width() < kW || f->Height() < kH) full.Image() = Resample::ResampleImage(f->Image(), kW, kH);
        ++frames;
    });
    const double cpu0 = ProcessCpuMs();
    QElapsedTimer wall;
    wall.start();
    timer.start();
    while (wall.elapsed() < qint64(Seconds * 1000)) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    timer.stop();
    const double cpu = ProcessCpuMs() - cpu0;
    std::printf("    (%d frames in %.1f s)\n", frames, double(wall.elapsed()) / 1000.0);
    return cpu / double(wall.elapsed()) * 100.0;
}

// One effect with its plug-in's default values, on the chosen path.
struct TEffect {
    const char* Name;
    float DefaultScale;
    std::function<std::unique_ptr<TVmAnimShaderBase>()> Make;
};

template <class TPlg, class TAnim> TEffect Effect(const char* Name)
{
    TEffect e;
    e.Name = Name;
    e.DefaultScale = TPlg::ParamTable()[1].Default;
    e.Make = [] {
        std::vector<float> v;
        for (const auto& d : TPlg::ParamTable()) v.push_back(d.Default);
        auto a = std::make_unique<TAnim>();
        TPlg::ApplyParams(v, *a);
        a->Speed = v[0];
        return std::unique_ptr<TVmAnimShaderBase>(std::move(a));
    };
    return e;
}

std::vector<TEffect> Effects()
{
    return {Effect<TPlgShaderStarfield, TVmAnimStarfield>("Starfield"),
            Effect<TPlgShaderPlasma, TVmAnimPlasma>("Plasma"),
            Effect<TPlgShaderFire, TVmAnimFire>("Fire"),
            Effect<TPlgShaderAurora, TVmAnimAurora>("Aurora"),
            Effect<TPlgShaderWaterRipples, TVmAnimWaterRipples>("Water Ripples"),
            Effect<TPlgShaderMetaballs, TVmAnimMetaballs>("Metaballs"),
            Effect<TPlgShaderWavescape, TVmAnimWavescape>("Wavescape"),
            Effect<TPlgShaderTunnel, TVmAnimTunnel>("Tunnel"),
            Effect<TPlgShaderKaleidoscope, TVmAnimKaleidoscope>("Kaleidoscope"),
            Effect<TPlgShaderNeonFlower, TVmAnimNeonFlower>("Neon Flower")};
}

std::unique_ptr<TVmAnimShaderBase> PrepareEffect(const TEffect& E, bool Cpu, float Scale)
{
    if (Cpu) qputenv("VELORA_SHADER_CPU", "1");
    else qputenv("VELORA_SHADER_CPU", "0");  // OpenGL, a software renderer too
    auto a = E.Make();
    QString err;
    if (!a->CompileShader(err)) return nullptr;
    a->RenderScale = Scale;
    a->Resize(kW, kH);
    return a;
}

// Median ms of one frame of E over Frames frames after one warm-up.
double EffectMs(const TEffect& E, bool Cpu, float Scale, int Frames)
{
    auto a = PrepareEffect(E, Cpu, Scale);
    if (!a || !a->RenderFrame()) return -1;
    std::vector<double> ms;
    for (int i = 0; i < Frames; ++i) {
        QElapsedTimer t;
        t.start();
        if (!a->RenderFrame()) return -1;
        ms.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    return Median(ms);
}

// Process CPU in % of one core of E on one monitor at 30 fps (render plus
// enlargement), over Seconds.
double EffectCpuAt30(const TEffect& E, bool Cpu, double Seconds)
{
    auto a = PrepareEffect(E, Cpu, E.DefaultScale);
    if (!a) return -1;
    TBitmap full(kW, kH, pf32bit);
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(1000 / 30);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        TBitmap* f = a->RenderFrame();
        if (f && (f->Width() < kW || f->Height() < kH)) Resample::ResampleInto(f->Image(), full.Image());
    });
    const double cpu0 = ProcessCpuMs();
    QElapsedTimer wall;
    wall.start();
    timer.start();
    while (wall.elapsed() < qint64(Seconds * 1000)) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    timer.stop();
    return (ProcessCpuMs() - cpu0) / double(wall.elapsed()) * 100.0;
}

void BenchEffects(bool Gpu)
{
    const QByteArray lp = qgetenv("LP_NUM_THREADS");
    std::printf("\nTen effects at %dx%d, median ms per frame; GPU path: %s (llvmpipe threads: %s)\n", kW, kH,
                Gpu ? "OpenGL ES 3.0 context" : "none, column -1", lp.isEmpty() ? "one per core" : lp.constData());
    std::printf("%-14s %6s %9s %9s %9s %9s %9s %9s %10s\n", "effect", "scale", "GPU", "C++ all", "C++ one", "GPU@1",
                "C++all@1", "C++one@1", "30fps@1core");
    for (const TEffect& e : Effects()) {
        const double g = Gpu ? EffectMs(e, false, e.DefaultScale, 5) : -1;
        Resample::SetResampleThreads(0);
        const double all = EffectMs(e, true, e.DefaultScale, 3);
        Resample::SetResampleThreads(1);
        const double one = EffectMs(e, true, e.DefaultScale, 2);
        Resample::SetResampleThreads(0);
        const double g1 = Gpu ? EffectMs(e, false, 1.0f, 3) : -1;
        const double all1 = EffectMs(e, true, 1.0f, 2);
        // One core at full size: one frame is enough to see the scale.
        Resample::SetResampleThreads(1);
        const double one1 = EffectMs(e, true, 1.0f, 1);
        Resample::SetResampleThreads(0);
        // The work grows with the pixel count: the scale at 33 ms a frame on one core.
        const double fit = one1 > 0 ? std::min(1.0, std::sqrt(33.3 / one1)) : -1;
        std::printf("%-14s %6.2f %9.2f %9.2f %9.2f %9.2f %9.2f %9.2f %10.2f\n", e.Name, double(e.DefaultScale), g, all,
                    one, g1, all1, one1, fit);
    }
    std::printf("\nOne monitor at 30 fps at the defaults, render plus enlargement: process CPU in %% of one core\n");
    for (const TEffect& e : Effects()) {
        const double g = Gpu ? EffectCpuAt30(e, false, 3.0) : -1;
        const double c = EffectCpuAt30(e, true, 3.0);
        std::printf("  %-14s GPU path %6.1f %%   C++ path %6.1f %%\n", e.Name, g, c);
    }
}

// Child: resident kB before and after the first start, "ours" or "context".
int FirstStartChild(const char* How)
{
    qunsetenv("VELORA_SHADER_CPU");
    const long before = SelfStatusKb("VmRSS:");
    QString renderer;
    if (std::strcmp(How, "context") == 0) {
        GlesShader::TGlesShader gl;
        if (gl.Init()) renderer = gl.Renderer();
    } else {
        TTestShaderEffect fx;
        QString err;
        if (!fx.CompileShader(err)) return 1;
        fx.Resize(kW, kH);
        fx.RenderScale = 0.3f;
        fx.RenderFrame();
        renderer = fx.RendererName();
    }
    std::printf("%ld %ld %s\n", before, SelfStatusKb("VmRSS:"), qPrintable(renderer));
    return 0;
}

void FirstStart(const char* Self)
{
    std::printf("Resident memory added by the first shader start (fresh process each, median of 5, MB)\n");
    for (const char* how : {"ours", "context"}) {
        std::vector<double> added;
        QString renderer;
        for (int i = 0; i < 5; ++i) {
            QProcess child;
            child.start(QString::fromLocal8Bit(Self), {QStringLiteral("--first-start-child"), QString::fromLatin1(how)});
            child.waitForFinished(60000);
            const QStringList parts = QString::fromUtf8(child.readAllStandardOutput()).trimmed().split(QLatin1Char(' '));
            if (parts.size() < 2) continue;
            added.push_back((parts[1].toDouble() - parts[0].toDouble()) / 1024.0);
            renderer = parts.mid(2).join(QLatin1Char(' '));
        }
        std::sort(added.begin(), added.end());
        std::printf("  %-34s %7.1f MB  (%s)\n",
                    std::strcmp(how, "ours") == 0 ? "first start (renderer asked aside)" : "a context in the process",
                    added.empty() ? -1.0 : added[added.size() / 2], qPrintable(renderer));
    }
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc >= 3 && std::strcmp(argv[1], "--first-start-child") == 0) return FirstStartChild(argv[2]);
    if (argc >= 2 && std::strcmp(argv[1], "--first-start") == 0) {
        FirstStart(argv[0]);
        return 0;
    }
    const bool gpu = [] {
        qunsetenv("VELORA_SHADER_CPU");
        return VmSkiaInit();
    }();
    std::printf("Shader frame at %dx%d, median ms per frame (GPU: %s)\n", kW, kH,
                gpu ? "OpenGL ES 3.0 context" : "none, GPU column is -1");
    std::printf("%-6s %10s %14s %14s %10s\n", "scale", "GPU", "CPU all cores", "CPU one core", "CPU1/GPU");
    for (float scale : {1.0f, 0.5f, 0.25f}) {
        bool used = false;
        const int frames = scale >= 1.0f ? 10 : 20;
        const double g = gpu ? MsPerFrame(false, scale, frames, used) : -1;
        Resample::SetResampleThreads(0);
        const double all = MsPerFrame(true, scale, frames, used);
        Resample::SetResampleThreads(1);
        const double one = MsPerFrame(true, scale, std::max(5, frames / 2), used);
        Resample::SetResampleThreads(0);
        std::printf("%-6.2f %10.2f %14.2f %14.2f %10.2f\n", double(scale), g, all, one, g > 0 ? one / g : -1.0);
    }
    std::printf("\nOne monitor at 30 fps, 1920x1080, render plus enlargement: process CPU in %% of one core\n");
    for (float scale : {1.0f, 0.5f, 0.3f}) {
        if (gpu) std::printf("  GPU path, scale %.2f: %.1f %%\n", double(scale), MonitorCpuAt30(false, scale, 4.0));
        std::printf("  CPU path, scale %.2f: %.1f %%\n", double(scale), MonitorCpuAt30(true, scale, 4.0));
    }
    BenchEffects(gpu);
    return 0;
}
