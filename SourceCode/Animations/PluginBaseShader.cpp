#include "PluginBaseShader.h"

#include "Platform/Errors.h"
#include "Platform/Pointer.h"
#include "Platform/Resample.h"
#include "QuillCore/AppData.h"
#include "QuillCore/INIFile.h"
#include "VmDrawingForm.h"
#include "VmMonitor.h"

#include <QTimer>
#include <algorithm>
#include <cmath>

namespace {

constexpr float kMinRenderScale = 0.05f;
constexpr float kMaxRenderScale = 1.0f;
constexpr int kMinFps = 15;
constexpr int kMaxFps = 60;

}  // namespace

std::vector<RShaderParamDef> CommonParamDefs(float SpeedMin, float SpeedMax, float SpeedDefault, float SpeedStep,
                                             const QString& SpeedFormat, float RenderScaleDefault)
{
    return {
        {QStringLiteral("Speed"), QString(), spkFloat, SpeedMin, SpeedMax, SpeedDefault, SpeedStep, SpeedFormat, true},
        {QStringLiteral("Render Scale"), QString(), spkFloat, kMinRenderScale, kMaxRenderScale, RenderScaleDefault,
         0.05f, QStringLiteral("%.0f%%"), false},
        {QStringLiteral("Target FPS"), QString(), spkInteger, float(kMinFps), float(kMaxFps), 30.0f, 1.0f,
         QStringLiteral("%d fps"), true},
    };
}

RShaderParamDef OwnParamDef(const QString& Name, const QString& UniformName, float MinVal, float MaxVal,
                            float Default, float Step, const QString& FormatStr, TShaderParamKind Kind)
{
    return {Name, UniformName, Kind, MinVal, MaxVal, Default, Step, FormatStr, true};
}

void TPluginBaseShader::ReadCursor(float& X, float& Y) const
{
    QPoint at;
    if (!Pointer().CursorPos(at))
        return;
    X = float(at.x() - ViewPortRect().left());
    Y = float(at.y() - ViewPortRect().top());
}

TPluginBaseShader::TPluginBaseShader(TVmMonitor* aMonitor, TEffectType aEffectType)
    : TPluginBaseAnim(aMonitor, aEffectType), FFrameBMP(std::make_unique<TBitmap>(0, 0, pf32bit))
{
}

TPluginBaseShader::~TPluginBaseShader()
{
    // The dialog edits FParamValues in place: it goes first.
    delete FEditor.data();
    if (FrameTimer)
        Stop();
}

void TPluginBaseShader::InitShaderPlugin()
{
    ResetParams();
    if (IMonitorState* state = MonitorState(); state && state->MonitorIsKnown())
        LoadParams(*state->OpenIni());
    FAnimator = CreateAnimator();
    Assert(FAnimator != nullptr, QStringLiteral("CreateAnimator returned nil in ") + Name());
    FrameTimer->setInterval(1000 / TargetFPS());
}

float TPluginBaseShader::Speed() const
{
    return FParamValues.empty() ? 1.0f : FParamValues[0];
}

float TPluginBaseShader::RenderScale() const
{
    return FParamValues.size() < 2 ? kMaxRenderScale : std::clamp(FParamValues[1], kMinRenderScale, kMaxRenderScale);
}

int TPluginBaseShader::TargetFPS() const
{
    if (FParamValues.size() < 3 || !std::isfinite(FParamValues[2]))
        return 30;
    return std::clamp(int(std::nearbyint(double(FParamValues[2]))), kMinFps, kMaxFps);
}

QString TPluginBaseShader::Prefix() const
{
    return ShaderIniKey(Name(), QString());
}

void TPluginBaseShader::ResetParams()
{
    const auto defs = GetParamDefs();
    if (FParamValues.size() != defs.size())
        FParamValues.resize(defs.size());
    for (size_t i = 0; i < defs.size(); ++i)
        FParamValues[i] = defs[i].Default;
}

void TPluginBaseShader::LoadParams(TIniFileEx& IniFile)
{
    const auto defs = GetParamDefs();
    Assert(!defs.empty(), QStringLiteral("GetParamDefs returned empty array in ") + Name());
    const QString prefix = Prefix();
    if (!IniFile.ValueExists(prefix + defs[0].Name)) {
        ResetParams();
        return;
    }
    FParamValues.resize(defs.size());
    for (size_t i = 0; i < defs.size(); ++i) {
        const RShaderParamDef& d = defs[i];
        const double stored = IniFile.Read(prefix + d.Name, double(ShaderValueToIni(d.Default)));
        // A damaged value ("nan", "inf") falls back to the default.
        const float v = std::isfinite(stored) ? float(stored / 1000.0) : d.Default;
        FParamValues[i] = std::clamp(v, d.MinVal, std::max(d.MinVal, d.MaxVal));
    }
}

void TPluginBaseShader::SaveParams(TIniFileEx& IniFile)
{
    const auto defs = GetParamDefs();
    const QString prefix = Prefix();
    for (size_t i = 0; i < defs.size() && i < FParamValues.size(); ++i)
        IniFile.Write(prefix + defs[i].Name, double(ShaderValueToIni(FParamValues[i])));
}

void TPluginBaseShader::ApplyLiveSettings()
{
    FrameTimer->setInterval(1000 / TargetFPS());
}

bool TPluginBaseShader::Start()
{
    Assert(ViewportBMP() != nullptr, QStringLiteral("No destination image!"));
    Assert(FAnimator != nullptr, QStringLiteral("InitShaderPlugin was not called in ") + Name());
    Stop();
    FFullW = ViewPortRect().width();
    FFullH = ViewPortRect().height();
    FAnimator->Speed = Speed();
    FAnimator->RenderScale = RenderScale();
    QString err;
    if (!FAnimator->CompileShader(err)) {
        if (AppData)
            AppData->LogError(QStringLiteral("Shader compile error in ") + Name() + QStringLiteral(": ") + err);
        return false;
    }
    FAnimator->Resize(FFullW, FFullH);
    if (AppData) AppData->LogInfo(QStringLiteral("Shader ") + Name() + QStringLiteral(" renders on ") + FAnimator->RendererName());
    FAnimator->ResetTime();
    FFrameBMP->SetSize(FFullW, FFullH);
    FFrameBMP->Image().fill(Qt::black);
    FrameTimer->setInterval(1000 / TargetFPS());
    DrawNextFrame(this);
    if (MonitorState())
        MonitorState()->UpdatePreviewViewport();
    return TPluginBaseAnim::Start();
}

void TPluginBaseShader::Stop()
{
    TPluginBaseAnim::Stop();
}

void TPluginBaseShader::DrawNextFrame(QObject*)
{
    TDrawingForm* form = DrawingForm();
    if (!form || !form->HandleAllocated() || !FAnimator)
        return;
    UpdateFps();
    FAnimator->Speed = Speed();
    FAnimator->RenderScale = RenderScale();
    SyncAnimatorParams();
    TBitmap* frame = FAnimator->RenderFrame();
    if (!frame)
        return;
    ++FrameCount;
    const QPoint at = ViewPortRect().topLeft();
    if (FAnimator->RenderW() < FFullW || FAnimator->RenderH() < FFullH) {
        // The reduced frame is enlarged by averaging, not by repeating pixels,
        // into the frame bitmap sized at Start (no allocation per frame).
        if (FFrameBMP->Width() != FFullW || FFrameBMP->Height() != FFullH)
            FFrameBMP->SetSize(FFullW, FFullH);
        Resample::ResampleInto(frame->Image(), FFrameBMP->Image());
        DrawFps(FFrameBMP->Canvas());
        form->Draw(at.x(), at.y(), *FFrameBMP);
    } else {
        DrawFps(frame->Canvas());
        form->Draw(at.x(), at.y(), *frame);
    }
}

void TPluginBaseShader::ShowEditorModal()
{
    if (FEditor) {
        FEditor->raise();
        FEditor->activateWindow();
        return;
    }
    FEditor = TfrmShaderEditor::ShowEditorModal(
        GetParamDefs(), FParamValues, Name() + tr(" Settings"),
        [this] {
            // Also for a monitor without a section yet: writing creates it.
            if (IMonitorState* state = MonitorState())
                SaveParams(*state->OpenIni());
        },
        [this] {
            if (FStatus == asRunning) {
                Stop();
                Start();
            }
        },
        [this] { ResetParams(); },
        [this] {
            if (FStatus == asRunning)
                ApplyLiveSettings();
        });
}
