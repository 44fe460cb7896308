// Shader frames at 1920 x 1080: milliseconds per frame at render scales 1,
// 0.5 and 0.25 on the GPU path (OpenGL ES through EGL; Mesa's llvmpipe on a
// machine without a graphics card) beside the C++ path on all cores and on
// one core, then the process CPU of one monitor running at 30 fps (render
// plus the enlargement to the monitor, as the shader plug-in does per frame).
#include "BenchCompare.h"
#include "Platform/Bitmap.h"
#include "Platform/Resample.h"
#include "SourceCode/Animations/TestShaderEffect.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTimer>
#include <cstdio>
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
    else qunsetenv("VELORA_SHADER_CPU");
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

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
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
    return 0;
}
