#include "VmAnimShaderBase.h"

#include "Platform/Bitmap.h"
#include "Platform/GlesShader.h"
#include "Platform/Resample.h"

#include <QPainter>
#include <QRectF>
#include <algorithm>
#include <cassert>
#include <chrono>
#include <cmath>

QString ShaderIniKey(const QString& PluginName, const QString& ParamName)
{
    return QStringLiteral("ShaderPlugin.") + PluginName + QLatin1Char('.') + ParamName;
}

int ShaderValueToIni(float Value) { return int(std::nearbyint(double(Value) * 1000.0)); }

float ShaderValueFromIni(int Stored) { return float(Stored / 1000.0); }

bool VmSkiaInit()
{
    GlesShader::TGlesShader probe;
    return probe.Init();
}

namespace {

uint64_t SteadyMs()
{
    using namespace std::chrono;
    return uint64_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

}  // namespace

TVmAnimShaderBase::TVmAnimShaderBase()
    : FRenderBMP(std::make_unique<TBitmap>(0, 0, pf32bit)), FClock(SteadyMs)
{
    FStartTime = FClock();
}

TVmAnimShaderBase::~TVmAnimShaderBase() = default;

void TVmAnimShaderBase::SetClock(std::function<uint64_t()> Clock)
{
    FClock = Clock ? std::move(Clock) : std::function<uint64_t()>(SteadyMs);
    FStartTime = FClock();
}

void TVmAnimShaderBase::InitGpu()
{
    FGpuInitDone = true;
    FProbePending = false;
    FGpuAvailable = false;
    if (GlesShader::CpuForced()) return;
    // A software renderer draws on the processor as our own vector code
    // does, at a higher cost for most scenes: the C++ path draws instead.
    // Its name is learnt without a context here, which would keep the
    // driver and its compiler resident. Until the probe has answered the
    // C++ path draws (nothing here waits for it, however long it takes); a
    // driver whose probe died by a signal or exited otherwise is not loaded
    // here.
    if (!GlesShader::GlForced()) {
        const GlesShader::RRendererProbe probe = GlesShader::RendererProbeNow();
        switch (probe.Kind) {
        case GlesShader::RRendererProbe::Pending: FProbePending = true; return;
        case GlesShader::RRendererProbe::NoContext: return;  // silent CPU path
        case GlesShader::RRendererProbe::Faulted:
            FProbeFault = GlesShader::ProbeEnding(probe);
            if (!probe.Said.isEmpty())
                FProbeFault += QStringLiteral("; it wrote \"") + probe.Said + QLatin1Char('"');
            return;
        case GlesShader::RRendererProbe::Renderer:
            if (GlesShader::IsSoftwareRenderer(probe.Name)) {
                FSoftwareRenderer = probe.Name;
                return;
            }
            break;
        case GlesShader::RRendererProbe::NotRun: break;
        }
    }
    auto gpu = std::make_unique<GlesShader::TGlesShader>();
    if (!gpu->Init()) return;  // silent CPU path
    if (!GlesShader::GlForced() && GlesShader::IsSoftwareRenderer(gpu->Renderer())) {
        FSoftwareRenderer = gpu->Renderer();
        return;
    }
    FGpu = std::move(gpu);
    FGpuAvailable = true;
}

QString TVmAnimShaderBase::RendererName() const
{
    if (!FProbeFault.isEmpty())
        return QStringLiteral("the CPU (the OpenGL test process ") + FProbeFault + QLatin1Char(')');
    if (!FSoftwareRenderer.isEmpty())
        return QStringLiteral("the CPU (the OpenGL renderer ") + FSoftwareRenderer +
               QStringLiteral(" draws on the processor too)");
    if (!FGpuAvailable || !FGpu) return QStringLiteral("the CPU");
    const QString name = FGpu->Renderer();
    return QStringLiteral("the GPU: ") + (name.isEmpty() ? QStringLiteral("unknown renderer") : name);
}

bool TVmAnimShaderBase::RendersOnCpu() const
{
    return !FGpuAvailable || !FGpu || GlesShader::IsSoftwareRenderer(FGpu->Renderer());
}

int64_t TVmAnimShaderBase::DriverCpuNs() const
{
    return FGpuAvailable && FGpu ? GlesShader::DriverThreadsCpuNs() : 0;
}

QByteArray TVmAnimShaderBase::FullShaderSource() const
{
    QString s = QStringLiteral(
        "#version 300 es\n"
        "precision highp float;\n"
        "uniform vec3 iResolution;\n"
        "uniform float iTime;\n"
        "uniform vec4 iMouse;\n"
        "out vec4 veloraColor;\n");
    s += GetShaderSource();
    s += QStringLiteral(
        "\nvoid main() {\n"
        "  vec3 c = clamp(shade(vec2(gl_FragCoord.x, iResolution.y - gl_FragCoord.y)), 0.0, 1.0);\n"
        "  veloraColor = vec4(c.b, c.g, c.r, 1.0);\n"
        "}\n");
    return s.toUtf8();
}

bool TVmAnimShaderBase::CompileShader(QString& Error)
{
    Error.clear();
    FCompiled = false;
    if (!FGpuInitDone) InitGpu();
    if (FGpuAvailable && !FGpu->Compile(FullShaderSource(), Error)) return false;
    // The CPU path runs the effect's C++ copy, which needs no compiling.
    FCompiled = true;
    return true;
}

void TVmAnimShaderBase::Resize(int DisplayW, int DisplayH)
{
    FDisplayW = DisplayW;
    FDisplayH = DisplayH;
}

void TVmAnimShaderBase::ResetTime() { FStartTime = FClock(); }

float TVmAnimShaderBase::ShaderTime() const
{
    // Elapsed x Speed in double, wrapped before it becomes a float: a float
    // that counts seconds for a week advances in 1/16 s steps and the
    // animation stutters; wrapped it keeps millisecond steps, and jumps once
    // per period.
    const uint64_t elapsed = FClock() - FStartTime;
    return float(std::fmod(double(elapsed) / 1000.0 * double(Speed), kShaderTimePeriod));
}

bool TVmAnimShaderBase::EnsureSurface()
{
    const int w = std::max(1, int(std::nearbyint(double(FDisplayW) * double(RenderScale))));
    const int h = std::max(1, int(std::nearbyint(double(FDisplayH) * double(RenderScale))));
    if (w == FRenderW && h == FRenderH && FHasSurface) return true;
    FRenderW = w;
    FRenderH = h;
    if (!FGpuInitDone) InitGpu();
    if (FGpuAvailable && !FGpu->EnsureTarget(w, h)) FGpuAvailable = false;
    FRenderBMP->SetSize(w, h);
    FHasSurface = FRenderBMP->Width() == w && FRenderBMP->Height() == h;
    return FHasSurface;
}

void TVmAnimShaderBase::SetUniform(const char* Name, float V)
{
    if (FGpuAvailable) FGpu->SetFloat(Name, V);
}

void TVmAnimShaderBase::SetUniformArray(const char* Name, const float* V, int Count)
{
    if (FGpuAvailable) FGpu->SetFloats(Name, V, Count);
}

void TVmAnimShaderBase::DrawUniforms(int W, int H)
{
    FTime = ShaderTime();
    FResolution[0] = float(W);
    FResolution[1] = float(H);
    FResolution[2] = 1.0f;
    if (FGpuAvailable) {
        FGpu->SetFloat3("iResolution", FResolution[0], FResolution[1], 1.0f);
        FGpu->SetFloat("iTime", FTime);
    }
    // The effect may set Mouse in SetUniforms.
    SetUniforms(FTime);
    if (FGpuAvailable) FGpu->SetFloat4("iMouse", Mouse[0], Mouse[1], Mouse[2], Mouse[3]);
}

void TVmAnimShaderBase::ShadeCpu8(const float* X, float Y, float* R, float* G, float* B) const
{
    for (int i = 0; i < 8; ++i) {
        float rgb[3];
        ShadeCpu(X[i], Y, rgb);
        R[i] = rgb[0];
        G[i] = rgb[1];
        B[i] = rgb[2];
    }
}

void TVmAnimShaderBase::ShadeRowCpu(int Y, int W, uint8_t* Out) const
{
    using ShaderMath::TPack;
    alignas(32) float xs[8], rgb[3][8];
    // Eight pixels at a time; the last group's extra pixels are dropped.
    for (int x0 = 0; x0 < W; x0 += 8) {
        for (int i = 0; i < 8; ++i) xs[i] = float(x0 + i) + 0.5f;
        ShadeCpu8(xs, float(Y) + 0.5f, rgb[0], rgb[1], rgb[2]);
        ShaderMath::StorePixels8(TPack::Load(rgb[0]), TPack::Load(rgb[1]), TPack::Load(rgb[2]), Out + x0 * 4,
                                 std::min(8, W - x0));
    }
}

void TVmAnimShaderBase::RenderCpu(uint8_t* Bits, qsizetype Stride, int W, int H)
{
    Resample::ParallelRanges(H, 4, [&](int Begin, int End) {
        for (int y = Begin; y < End; ++y) ShadeRowCpu(y, W, Bits + Stride * y);
    });
}

TBitmap* TVmAnimShaderBase::RenderFrame()
{
    if (!FCompiled) return nullptr;
    if (FProbePending) TakeProbeAnswer();
    if (!EnsureSurface()) return nullptr;
    if (FGpuAvailable && !FGpu->MakeCurrent()) FGpuAvailable = false;
    DrawUniforms(FRenderW, FRenderH);
    if (FGpuAvailable) {
        if (FGpu->Render(FRenderBMP->ScanLine(0), FRenderBMP->BytesPerLine())) return FRenderBMP.get();
        // Left for good; the next frame runs on the CPU.
        FGpuAvailable = false;
        return nullptr;
    }
    RenderCpu(FRenderBMP->ScanLine(0), FRenderBMP->BytesPerLine(), FRenderW, FRenderH);
    return FRenderBMP.get();
}

void TVmAnimShaderBase::TakeProbeAnswer()
{
    if (GlesShader::RendererProbeNow().Kind == GlesShader::RRendererProbe::Pending) return;
    InitGpu();
    if (!FGpuAvailable) return;
    // A hardware renderer: the frames move to it from the next one.
    QString error;
    if (!FGpu->Compile(FullShaderSource(), error)) {
        FGpuAvailable = false;
        FGpu.reset();
        return;
    }
    FHasSurface = false;
}

void TVmAnimShaderBase::RenderTo(QPainter& Canvas, const QRectF& Dest)
{
    TBitmap* frame = RenderFrame();
    if (!frame) return;
    Canvas.drawImage(Dest, frame->Image());
}

void TVmAnimShaderBase::RenderDirect(QPainter& Canvas, const QRectF& Dest)
{
    if (!FCompiled) return;
    const int w = std::max(1, int(std::lround(Dest.width())));
    const int h = std::max(1, int(std::lround(Dest.height())));
    // The effects' uniforms (iMouse) read RenderScale: 1 for this call.
    struct TKeepScale {
        float& Scale;
        float Saved;
        ~TKeepScale() { Scale = Saved; }
    } keep{RenderScale, RenderScale};
    RenderScale = 1.0f;
    QImage img(w, h, QImage::Format_RGB32);
    bool drawn = false;
    if (FGpuAvailable && FGpu->MakeCurrent() && FGpu->EnsureTarget(w, h)) {
        // The target has Dest's size now: the next frame sizes it again.
        FHasSurface = false;
        DrawUniforms(w, h);
        drawn = FGpu->Render(img.bits(), img.bytesPerLine());
    }
    if (!drawn) {
        const bool gpu = FGpuAvailable;
        FGpuAvailable = false;  // uniforms for the C++ copy only
        DrawUniforms(w, h);
        FGpuAvailable = gpu;
        RenderCpu(img.bits(), img.bytesPerLine(), w, h);
    }
    Canvas.drawImage(Dest, img);
}

QString TVmAnimShaderBase::CosPaletteSkSL()
{
    return QStringLiteral(
        "vec3 cosPalette(float t, vec3 a, vec3 b, vec3 c, vec3 d) {\n"
        "  return a + b * cos(6.28318 * (c * t + d));\n"
        "}\n");
}

void TVmAnimShaderBase::InitParams()
{
    const auto defs = GetParamDefs();
    ParamValues.clear();
    for (const auto& d : defs) ParamValues.push_back(d.Default);
}

void TVmAnimShaderBase::ResetParams()
{
    const auto defs = GetParamDefs();
    assert(ParamValues.size() == defs.size());
    for (size_t i = 0; i < defs.size() && i < ParamValues.size(); ++i) ParamValues[i] = defs[i].Default;
}

void TVmAnimShaderBase::SyncFromParams()
{
    if (ParamValues.size() >= 1) Speed = ParamValues[0];
    if (ParamValues.size() >= 2) RenderScale = std::clamp(ParamValues[1], 0.05f, 1.0f);
}
