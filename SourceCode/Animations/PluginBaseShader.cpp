/*
 * Runs a shader animation on a monitor's viewport and keeps its parameter values: the first three
 * are Speed, Render Scale and Target FPS as CommonParamDefs orders them, and the plug-in's own
 * follow. InitShaderPlugin must run before Start, which asserts it: it loads the values from the
 * monitor's INI section and creates the animator. Start compiles the shader, draws one frame and
 * then starts the processor-time budget. Each later DrawNextFrame measures the frame before it and
 * passes that cost to MeasureFrame. MeasureFrame may lower the render scale and frame rate, but
 * only for parameters the user left at their table default.
 */
#include "PluginBaseShader.h"

#include "Platform/Errors.h"
#include "Platform/Pointer.h"
#include "Platform/Resample.h"
#include "Platform/SystemInfo.h"
#include "QuillCore/AppData.h"
#include "QuillCore/INIFile.h"
#include "VmDrawingForm.h"
#include "VmMonitor.h"

#include <QTimer>
#include <algorithm>
#include <cmath>

namespace {

// Bounds for the Render Scale and Target FPS values; RenderScale and TargetFPS clamp to them
// whatever the INI holds.
constexpr float kMinRenderScale = 0.05f;
constexpr float kMaxRenderScale = 1.0f;
constexpr int kMinFps = 15;
constexpr int kMaxFps = 60;
// Frame rates the budget tries, from the default down.
constexpr int kBudgetFps[] = {30, 24, 20, 15};
// Frames measured for one choice, and the frames left out before them.
constexpr int kBudgetSamples = 5;
// After every change of scale or rate, this many frames pass unmeasured before sampling starts
// again.
constexpr int kBudgetSkip = 2;
// After this many adjusting rounds the budget settles and stops measuring.
constexpr int kBudgetRounds = 3;

// A function-local static, so SetCpuClock can replace the clock (for tests) and every instance
// reads the same one.
std::function<int64_t()>& CpuClock()
{
    static std::function<int64_t()> clock = ProcessCpuNs;
    return clock;
}

// Takes a copy and sorts it; for an even count it returns the upper middle, e.g. {3,1,2,4} sorts
// to 1,2,3,4 and gives V[2] = 3. An empty list gives 0.
double Median(std::vector<double> V)
{
    std::sort(V.begin(), V.end());
    return V.empty() ? 0.0 : V[V.size() / 2];
}

}  // namespace

// An empty function puts ProcessCpuNs back.
void TPluginBaseShader::SetCpuClock(std::function<int64_t()> Clock)
{
    CpuClock() = Clock ? std::move(Clock) : std::function<int64_t()>(ProcessCpuNs);
}

// Speed, Render Scale and Target FPS are read by position (0, 1, 2) by Speed, RenderScale and
// TargetFPS, so this order must hold in every plug-in's table.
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

// When the pointer position cannot be read, X and Y keep what the caller put there.
void TPluginBaseShader::ReadCursor(float& X, float& Y) const
{
    QPoint at;
    if (!Pointer().CursorPosNoWait(at))
        return;
    X = float(at.x() - ViewPortRect().left());
    Y = float(at.y() - ViewPortRect().top());
}

TPluginBaseShader::TPluginBaseShader(TVmMonitor* aMonitor, TEffectType aEffectType)
    : TPluginBaseAnim(aMonitor, aEffectType), FFrameBMP(std::make_unique<TBitmap>(0, 0, pf32bit))
{
}

// Stop runs only when a frame timer exists.
TPluginBaseShader::~TPluginBaseShader()
{
    // The dialog edits FParamValues in place: it goes first.
    delete FEditor.data();
    if (FrameTimer)
        Stop();
}

// Table defaults are set first, so a monitor without a known state still runs on them.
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
    // Rounds to the nearest whole rate and clamps, e.g. 29.6 gives 30 and 100 gives 60; NaN or
    // infinity falls back to 30.
    return std::clamp(int(std::nearbyint(double(FParamValues[2]))), kMinFps, kMaxFps);
}

bool TPluginBaseShader::ScaleIsDefault() const
{
    // Compares with a tolerance because the value came from the INI through a float division.
    return FParamValues.size() >= 2 && std::fabs(FParamValues[1] - FBudget.DefaultScale) < 1e-4f;
}

bool TPluginBaseShader::FpsIsDefault() const
{
    return FParamValues.size() >= 3 && std::fabs(FParamValues[2] - float(FBudget.DefaultFps)) < 1e-4f;
}

// The budget's scale replaces the parameter only while the parameter still equals its table
// default.
float TPluginBaseShader::EffectiveRenderScale() const
{
    return FBudget.Active && ScaleIsDefault() ? FBudget.Scale : RenderScale();
}

int TPluginBaseShader::EffectiveFPS() const
{
    return FBudget.Active && FpsIsDefault() ? FBudget.Fps : TargetFPS();
}

void TPluginBaseShader::StartBudget()
{
    FBudget = TBudget();
    // From the table's defaults: a value the user chose is not the budget's.
    const auto defs = GetParamDefs();
    // -1 can never match a real value, so a table without the entry is never treated as at its
    // default.
    FBudget.DefaultScale = defs.size() >= 2 ? defs[1].Default : -1.0f;
    FBudget.DefaultFps = defs.size() >= 3 ? int(std::nearbyint(defs[2].Default)) : -1;
    FBudget.Scale = defs.size() >= 2 ? defs[1].Default : RenderScale();
    FBudget.Fps = defs.size() >= 3 ? std::clamp(FBudget.DefaultFps, kMinFps, kMaxFps) : TargetFPS();
    // Known once the animator has drawn (its path is fixed by then).
    FBudget.Active = (ScaleIsDefault() || FpsIsDefault()) && FAnimator->RendersOnCpu();
    FBudget.Skip = kBudgetSkip;
}

void TPluginBaseShader::MeasureFrame(double RenderMs, double RestMs)
{
    // Nothing is measured once settled or while the budget is off; skipped frames only count down.
    if (!FBudget.Active || FBudget.Settled) return;
    if (FBudget.Skip > 0) {
        --FBudget.Skip;
        return;
    }
    FBudget.RenderMs.push_back(RenderMs);
    FBudget.RestMs.push_back(RestMs);
    // Only a full set of five samples is judged, from its medians, which ignore single slow
    // frames.
    if (int(FBudget.RenderMs.size()) < kBudgetSamples) return;
    const double render = Median(FBudget.RenderMs), rest = Median(FBudget.RestMs);
    FBudget.RenderMs.clear();
    FBudget.RestMs.clear();
    ++FBudget.Rounds;
    const bool autoScale = ScaleIsDefault(), autoFps = FpsIsDefault();
    const float top = RenderScale();  // the table default caps the scale
    const float scale = EffectiveRenderScale();
    // The processor milliseconds one frame may take at the current rate.
    const double fit = kCpuBudget * 1000.0 / EffectiveFPS();
    const double cost = render + rest;
    // Close enough below the budget, or already at the default and below it.
    if (cost <= fit * 1.05 && (cost >= fit * 0.7 || !autoScale || scale >= top)) {
        FBudget.Settled = true;
        return;
    }
    // Render time grows with the pixel count: per unit of scale squared.
    const double perUnit = render / std::max(1e-6, double(scale) * double(scale));
    float pickScale = scale;
    int pickFps = EffectiveFPS();
    std::vector<int> rates;
    if (autoFps) rates.assign(std::begin(kBudgetFps), std::end(kBudgetFps));
    else rates.push_back(TargetFPS());
    for (size_t i = 0; i < rates.size(); ++i) {
        const double avail = kCpuBudget * 1000.0 / rates[i] - rest;
        const bool last = i + 1 == rates.size();
        if (autoScale) {
            // The scale whose render fits the time left; e.g. 16 ms left and 32 ms per unit give
            // sqrt(0.5) = 0.707, floored to 0.70 below.
            const float s = avail > 0 ? float(std::sqrt(avail / std::max(1e-9, perUnit))) : 0.0f;
            pickScale = std::clamp(std::floor(std::min(s, top) * 100.0f) / 100.0f, std::min(top, kMinBudgetScale), top);
            pickFps = rates[i];
            // The first rate, from 30 down, that allows a good enough scale wins; the last rate is
            // taken anyway.
            if (s >= std::min(top, kGoodBudgetScale) || last) break;
        } else {
            pickFps = rates[i];
            // With a fixed scale the first rate at which the whole frame cost fits is taken, else
            // the lowest.
            if (render + rest <= kCpuBudget * 1000.0 / rates[i]) break;
        }
    }
    FBudget.Scale = pickScale;
    FBudget.Fps = std::clamp(pickFps, kMinFps, kMaxFps);
    FrameTimer->setInterval(1000 / EffectiveFPS());
    FBudget.Skip = kBudgetSkip;
    // The frame that spans the change would mix two settings, so it is not measured.
    FBudget.LastStart = -1;
    if (FBudget.Rounds >= kBudgetRounds) FBudget.Settled = true;
}

QString TPluginBaseShader::Prefix() const
{
    return ShaderIniKey(Name(), QString());
}

void TPluginBaseShader::ResetParams()
{
    const auto defs = GetParamDefs();
    // Resizing only on a size change keeps existing values in place before they are overwritten.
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
    // When the first parameter is missing the section counts as unwritten and every value gets its
    // default.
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
        // max keeps the clamp valid if a table has MaxVal below MinVal.
        FParamValues[i] = std::clamp(v, d.MinVal, std::max(d.MinVal, d.MaxVal));
    }
}

void TPluginBaseShader::SaveParams(TIniFileEx& IniFile)
{
    const auto defs = GetParamDefs();
    const QString prefix = Prefix();
    // Stops at the shorter of the table and the values, so a short value list is not read past its
    // end.
    for (size_t i = 0; i < defs.size() && i < FParamValues.size(); ++i)
        IniFile.Write(prefix + defs[i].Name, double(ShaderValueToIni(FParamValues[i])));
}

void TPluginBaseShader::ApplyLiveSettings()
{
    FrameTimer->setInterval(1000 / EffectiveFPS());
}

bool TPluginBaseShader::Start()
{
    Assert(ViewportBMP() != nullptr, QStringLiteral("No destination image!"));
    Assert(FAnimator != nullptr, QStringLiteral("InitShaderPlugin was not called in ") + Name());
    Stop();
    FFullW = ViewPortRect().width();
    FFullH = ViewPortRect().height();
    FAnimator->Speed = Speed();
    // With the budget cleared the first frame renders at the user's scale and rate.
    FBudget = TBudget();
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
    // The first frame is drawn at once, before the timer starts, so the animator's render path is
    // fixed before StartBudget asks for it.
    DrawNextFrame(this);
    // The first frame fixed the animator's path: the budget knows what it is for.
    StartBudget();
    FrameTimer->setInterval(1000 / EffectiveFPS());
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
    FAnimator->RenderScale = EffectiveRenderScale();
    SyncAnimatorParams();
    // The process's processor time from one frame's start to the next is
    // what a frame costs (drawing, events and all); the render's share of it
    // grows with the render size.
    const int64_t t0 = CpuClock()();
    // A frame's rest is the processor time from the previous frame's start to this one's minus its
    // render time, e.g. start at 0 ms, render 8 ms, now at 30 ms gives rest 22 ms.
    if (FBudget.LastStart >= 0) MeasureFrame(FBudget.LastRenderMs, double(t0 - FBudget.LastStart) / 1e6 - FBudget.LastRenderMs);
    // Cleared before rendering, so a frame that fails to render leaves no start to measure from.
    FBudget.LastStart = -1;
    TBitmap* frame = FAnimator->RenderFrame();
    if (!frame)
        return;
    const int64_t t1 = CpuClock()();
    FBudget.LastStart = t0;
    FBudget.LastRenderMs = double(t1 - t0) / 1e6;
    ++FrameCount;
    const QPoint at = ViewPortRect().topLeft();
    // The animator drew at a reduced size, so the frame is enlarged to the full viewport before
    // drawing.
    if (FAnimator->RenderW() < FFullW || FAnimator->RenderH() < FFullH) {
        // The reduced frame is enlarged by averaging neighbours (bilinear, as
        // the fire's), not by repeating pixels, into the frame bitmap sized
        // at Start (no allocation per frame).
        if (FFrameBMP->Width() != FFullW || FFrameBMP->Height() != FFullH)
            FFrameBMP->SetSize(FFullW, FFullH);
        Resample::EnlargeLinearInto(frame->Image(), FFrameBMP->Image());
        DrawFps(FFrameBMP->Canvas());
        form->Draw(at.x(), at.y(), *FFrameBMP);
    } else {
        DrawFps(frame->Canvas());
        form->Draw(at.x(), at.y(), *frame);
    }
}

void TPluginBaseShader::ShowEditorModal()
{
    // A second call only brings the open dialog forward.
    if (FEditor) {
        FEditor->raise();
        FEditor->activateWindow();
        return;
    }
    // The callbacks save the values to the monitor's INI, restart a running animation, reset the
    // values to defaults, and apply the frame rate live.
    FEditor = TfrmShaderEditor::ShowEditorModal(
        GetParamDefs(), FParamValues, Name() + tr(" Settings"),
        [this] {
            // Also for a monitor without a section yet: writing creates it.
            if (IMonitorState* state = MonitorState())
                SaveParams(*state->OpenIni());
        },
        [this] {
            // Restarting makes Start take the new values from the top, recompiling the shader and
            // starting the budget again.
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
