#pragma once
// Shader animator base: one effect, rendered at a reduced size either on the
// GPU (GLSL ES 3.00 through GlesShader) or on the CPU by the effect's own C++
// copy of the same maths. Main thread only; each animator owns its context.
// The path is chosen by the renderer probe (GlesShader::RendererProbeNow),
// which nothing waits for: the C++ path draws until it has answered.

#include "ShaderMath.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class TBitmap;
class QPainter;
class QRectF;
namespace GlesShader { class TGlesShader; }

enum TShaderParamKind { spkFloat = 0, spkInteger = 1 };

struct RShaderParamDef {
    QString Name;         // editor label; last part of the INI key
    QString UniformName;  // empty for Speed, Render Scale and Target FPS
    TShaderParamKind Kind = spkFloat;
    float MinVal = 0;
    float MaxVal = 1;
    float Default = 0;
    float Step = 0.01f;
    QString FormatStr;
    bool LiveUpdate = false;
};

// INI key of one parameter of a shader plug-in.
QString ShaderIniKey(const QString& PluginName, const QString& ParamName);
// Values are stored as Round(value x 1000), halves to even.
int ShaderValueToIni(float Value);
float ShaderValueFromIni(int Stored);

// Startup check of the shader runtime; true when an OpenGL ES 3.0 context can
// be made (false also when VELORA_SHADER_CPU forces the CPU path).
bool VmSkiaInit();

class TVmAnimShaderBase {
public:
    TVmAnimShaderBase();
    virtual ~TVmAnimShaderBase();
    TVmAnimShaderBase(const TVmAnimShaderBase&) = delete;
    TVmAnimShaderBase& operator=(const TVmAnimShaderBase&) = delete;

    float Speed = 1.0f;
    float RenderScale = 1.0f;
    std::vector<float> ParamValues;
    // Mouse uniform (pixels of the render size, as the GLSL iMouse); sent
    // after SetUniforms, which may set it.
    float Mouse[4] = {0, 0, 0, 0};

    int RenderW() const { return FRenderW; }
    int RenderH() const { return FRenderH; }
    bool GpuAvailable() const { return FGpuAvailable; }
    // What draws the frames: "the GPU: " + the GL renderer, or "the CPU"
    // (with the software renderer passed over, when one was).
    QString RendererName() const;
    // The frames cost processor time: the C++ path, or a GL renderer that
    // draws on the processor (llvmpipe). Known after the first frame.
    bool RendersOnCpu() const;
    // The path the frames take is the lasting one: the renderer probe has
    // answered, or was not asked (until then the C++ path draws).
    bool RendererKnown() const { return FCompiled && !FProbePending; }
    // Processor time so far of the GL driver's own threads (a software
    // renderer's), ns; 0 on the C++ path, whose work runs on the process's
    // work pool.
    int64_t DriverCpuNs() const;

    // Milliseconds of a monotonic clock; tests inject their own.
    void SetClock(std::function<uint64_t()> Clock);

    // Compiles GetShaderSource (GPU path); false with the driver's log.
    bool CompileShader(QString& Error);
    void Resize(int DisplayW, int DisplayH);
    void ResetTime();
    // Renders one frame; the bitmap (32 bits, blue-green-red) stays owned by
    // the animator. Nullptr when nothing was rendered.
    TBitmap* RenderFrame();
    // Renders one frame and draws it scaled into Dest.
    void RenderTo(QPainter& Canvas, const QRectF& Dest);
    // Draws the shader straight over Dest at Dest's size (render scale 1
    // for this call), leaving the animator's frame and RenderScale as they
    // were.
    void RenderDirect(QPainter& Canvas, const QRectF& Dest);

    // Time the shader sees now: seconds since the last ResetTime times
    // Speed, wrapped to kShaderTimePeriod.
    float ShaderTime() const;
    static constexpr double kShaderTimePeriod = 4.0 * 3600.0;

    static QString CosPaletteSkSL();
    virtual std::vector<RShaderParamDef> GetParamDefs() const { return {}; }
    void InitParams();
    void ResetParams();
    virtual void SyncFromParams();

    // Whole GLSL program handed to the driver (header + effect + main).
    QByteArray FullShaderSource() const;

protected:
    // Effects keep their own uniform values for the CPU copy and pass them to
    // the GPU through SetUniform.
    virtual void SetUniforms(float Time) = 0;
    // GLSL ES 3.00 text defining "vec3 shade(vec2 pos)", pos in render
    // pixels with the origin at the top-left; own uniforms declared here.
    virtual QString GetShaderSource() const = 0;
    // C++ copy of shade(); called from several threads at once.
    virtual void ShadeCpu(float X, float Y, float Rgb[3]) const = 0;
    // The same for eight pixels of one row at X[0..7], Y (several threads at
    // once); the base calls ShadeCpu for each.
    virtual void ShadeCpu8(const float* X, float Y, float* R, float* G, float* B) const;
    // One row of the C++ path: W pixels of render row Y into Out (4 bytes a
    // pixel, blue-green-red-255), several threads at once; the base shades
    // eight pixels at a time through ShadeCpu8.
    virtual void ShadeRowCpu(int Y, int W, uint8_t* Out) const;

    void SetUniform(const char* Name, float V);
    // A float array uniform: Count elements from the first.
    void SetUniformArray(const char* Name, const float* V, int Count);
    // Mouse from a pointer at (X, Y) desktop pixels from the viewport's
    // top-left, scaled to the render size.
    void SetPointer(float X, float Y)
    {
        Mouse[0] = X * RenderScale;
        Mouse[1] = Y * RenderScale;
        Mouse[2] = Mouse[3] = 0.0f;
    }

    // Standard uniforms of the current frame.
    float FResolution[3] = {0, 0, 1};
    float FTime = 0;

private:
    bool EnsureSurface();
    void InitGpu();
    // Once the renderer probe has answered, the path it chooses.
    void TakeProbeAnswer();
    void DrawUniforms(int W, int H);
    void RenderCpu(uint8_t* Bits, qsizetype Stride, int W, int H);

    std::unique_ptr<TBitmap> FRenderBMP;
    std::unique_ptr<GlesShader::TGlesShader> FGpu;
    std::function<uint64_t()> FClock;
    uint64_t FStartTime = 0;
    int FRenderW = 0, FRenderH = 0;
    int FDisplayW = 0, FDisplayH = 0;
    bool FGpuAvailable = false;
    QString FSoftwareRenderer;  // set: a software OpenGL renderer was passed over
    bool FGpuInitDone = false;
    bool FProbePending = false;   // the C++ path draws until the probe answers
    QString FProbeFault;          // how the probe's child ended, when it faulted
    bool FCompiled = false;
    bool FHasSurface = false;
};

// An effect's animator whose CPU copy of shade() is its own template
// "TV3<F> ShadeOf(F X, F Y) const" (unclamped), for one pixel with float and
// for eight with ShaderMath::TPack.
template <class TSelf>
class TVmAnimShaded : public TVmAnimShaderBase {
protected:
    void ShadeCpu(float X, float Y, float Rgb[3]) const override
    {
        const auto c = static_cast<const TSelf*>(this)->template ShadeOf<float>(X, Y);
        Rgb[0] = c.x;
        Rgb[1] = c.y;
        Rgb[2] = c.z;
    }
    void ShadeCpu8(const float* X, float Y, float* R, float* G, float* B) const override
    {
        using ShaderMath::TPack;
        const auto c = static_cast<const TSelf*>(this)->template ShadeOf<TPack>(TPack::Load(X), TPack(Y));
        c.x.Store(R);
        c.y.Store(G);
        c.z.Store(B);
    }
};
