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
#include <cstdlib>

namespace {

constexpr float kMinRenderScale = 0.05f;
constexpr float kMaxRenderScale = 1.0f;
constexpr int kMinFps = 15;
constexpr int kMaxFps = 60;
// Frame rates the budget tries, from the default down.
constexpr int kBudgetFps[] = {30, 24, 20, 15};
// Frames left out after a new choice (a new surface, caches), frames of the
// first evaluation, and the seconds of frames each later one takes.
constexpr int kBudgetSkip = 2;
constexpr int kFirstSamples = 5;
constexpr int kEvalSeconds = 3;
constexpr int kMinSamples = 10;
// A frame above kOver of the budget makes the choice come down, one below
// kUnder lets it go up; a new choice aims at kAim. The band between keeps a
// choice from flickering.
constexpr double kOver = 1.15;
constexpr double kUnder = 0.7;
constexpr double kAim = 0.85;
// Beyond these a cost outside the band moves the choice at its first sight.
constexpr double kFarOver = 1.5;
constexpr double kFarUnder = 0.5;
// The budget lowers the scale down to this share of the default before it
// lowers the frame rate.
constexpr float kGoodScaleShare = 0.75f;
// How a render's cost grows with the scale, until two measurements tell:
// as the pixel count, within these bounds once learnt.
constexpr double kDefaultPower = 2.0;
constexpr double kMinPower = 1.5;
constexpr double kMaxPower = 6.0;
// A scale found too dear is tried again once the one it was left for costs
// less than this share of what it did then.
constexpr double kLighter = 0.75;

int ScaleKey(float Scale) { return int(std::lround(double(Scale) * 100.0)); }

std::function<int64_t()>& CpuClock()
{
    static std::function<int64_t()> clock;
    return clock;
}

std::function<bool(const TVmAnimShaderBase&)>& RendererProbe()
{
    static std::function<bool(const TVmAnimShaderBase&)> probe;
    return probe;
}

double Median(std::vector<double> V)
{
    std::sort(V.begin(), V.end());
    return V.empty() ? 0.0 : V[V.size() / 2];
}

const QString kAutomaticSuffix = QStringLiteral(" Automatic");

}  // namespace

void TPluginBaseShader::SetCpuClock(std::function<int64_t()> Clock) { CpuClock() = std::move(Clock); }

void TPluginBaseShader::SetRendererProbe(std::function<bool(const TVmAnimShaderBase&)> Probe)
{
    RendererProbe() = std::move(Probe);
}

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
    if (!Pointer().CursorPosNoWait(at))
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

float TPluginBaseShader::FloorRenderScale() const
{
    const auto defs = GetParamDefs();
    const float def = defs.size() >= 2 ? defs[1].Default : kMaxRenderScale;
    return std::clamp(def * 0.5f, kMinRenderScale, kMaxRenderScale);
}

float TPluginBaseShader::EffectiveRenderScale() const
{
    return FBudget.Active && ScaleIsAutomatic() ? FBudget.Scale : RenderScale();
}

int TPluginBaseShader::EffectiveFPS() const
{
    return FBudget.Active && FpsIsAutomatic() ? FBudget.Fps : TargetFPS();
}

int64_t TPluginBaseShader::SceneCpuNs() const
{
    if (CpuClock()) return CpuClock()();
    return FCharge.Ns() + (FAnimator ? FAnimator->DriverCpuNs() : 0);
}

bool TPluginBaseShader::RendersOnCpu() const
{
    if (!FAnimator) return false;
    return RendererProbe() ? RendererProbe()(*FAnimator) : FAnimator->RendersOnCpu();
}

void TPluginBaseShader::StartBudget()
{
    FBudget = TBudget();
    FBudget.Active = (ScaleIsAutomatic() || FpsIsAutomatic()) && RendersOnCpu();
    // The first measurement at the lowest scale: a heavy scene costs little
    // until the budget knows what it costs.
    FBudget.Scale = FloorRenderScale();
    FBudget.Power = kDefaultPower;
    const auto defs = GetParamDefs();
    const float defFps = defs.size() >= 3 ? defs[2].Default : 30.0f;
    FBudget.Fps = std::clamp(int(std::nearbyint(defFps)), kMinFps, kMaxFps);
    FBudget.Skip = kBudgetSkip;
}

void TPluginBaseShader::MeasureFrame(double RenderMs, double RestMs)
{
    if (!FBudget.Active) {
        // The GPU path was left for the C++ one: the budget starts now.
        if ((ScaleIsAutomatic() || FpsIsAutomatic()) && RendersOnCpu()) {
            StartBudget();
            FrameTimer->setInterval(1000 / EffectiveFPS());
        }
        return;
    }
    if (FBudget.Skip > 0) {
        --FBudget.Skip;
        return;
    }
    FBudget.RenderMs.push_back(std::max(0.0, RenderMs));
    FBudget.RestMs.push_back(std::max(0.0, RestMs));
    const int want =
        FBudget.Evaluations == 0 ? kFirstSamples : std::max(kMinSamples, EffectiveFPS() * kEvalSeconds);
    if (int(FBudget.RenderMs.size()) >= want) EvaluateBudget();
}

std::optional<float> TPluginBaseShader::DrawnNow(int Index) const
{
    // Before the first frame, and while the budget has not measured, the
    // value drawn is not yet the one that will stay.
    if (FStatus != asRunning || FrameCount == 0 || (FBudget.Active && FBudget.Evaluations == 0))
        return std::nullopt;
    return Index == 1 ? EffectiveRenderScale() : float(EffectiveFPS());
}

void TPluginBaseShader::EvaluateBudget()
{
    const double render = Median(FBudget.RenderMs), rest = Median(FBudget.RestMs);
    FBudget.RenderMs.clear();
    FBudget.RestMs.clear();
    ++FBudget.Evaluations;
    const bool autoScale = ScaleIsAutomatic(), autoFps = FpsIsAutomatic();
    const float scale = EffectiveRenderScale(), floor = FloorRenderScale();
    const float top = std::max(floor, RenderScale());  // the default when automatic
    const int fps = EffectiveFPS(), topFps = TargetFPS();
    const auto budgetMs = [](int Rate) { return kCpuBudget * 1000.0 / Rate; };
    const double cost = render + rest;
    const double ratio = cost / budgetMs(fps);
    const int key = ScaleKey(scale);
    // What the last change taught: how the render's cost grows with the
    // scale (two measurements a few seconds apart, under the same load),
    // and a rise that came out above the band.
    if (FBudget.LastKey > 0 && FBudget.LastKey != key && FBudget.LastMs > 0 && render > 0 &&
        std::abs(FBudget.LastKey - key) * 20 >= std::min(FBudget.LastKey, key)) {
        const double power = std::log(render / FBudget.LastMs) / std::log(double(key) / FBudget.LastKey);
        if (std::isfinite(power)) FBudget.Power = std::clamp(power, kMinPower, kMaxPower);
    }
    if (FBudget.Rose && ratio > kOver) FBudget.TooDear[key] = {FBudget.LastKey, FBudget.LastMs};
    FBudget.Rose = false;
    // A scale found too dear may be tried again once the scale it was
    // left for costs clearly less than it did then.
    for (auto it = FBudget.TooDear.begin(); it != FBudget.TooDear.end();)
        it = it->second.From == key && render < kLighter * it->second.FromMs ? FBudget.TooDear.erase(it) : std::next(it);
    FBudget.LastKey = key;
    FBudget.LastMs = render;
    // A drop after a settled stretch is held until the choice it left would
    // cost below the band (room for the load that made it too dear).
    if (FBudget.Held.Active) {
        const double leftRender =
            render > 0 ? render * std::pow(double(FBudget.Held.Scale) / double(scale), FBudget.Power) : 0.0;
        if ((leftRender + rest) / budgetMs(FBudget.Held.Fps) <= kUnder) FBudget.Held.Active = false;
    }
    const bool atFloor = (!autoScale || scale <= floor + 1e-4f) && (!autoFps || fps <= kMinFps);
    const bool atTop = (!autoScale || scale >= top - 1e-4f) && (!autoFps || fps >= topFps);
    if (ratio > kOver && atFloor) {
        FBudget.Settled = true;
        if (!FFloorLogged && AppData) {
            FFloorLogged = true;
            AppData->LogInfo(QStringLiteral("Shader %1 draws at its floor, %2% and %3 fps: a frame costs %4 ms of "
                                            "processor time, %5% of a core, above the budget of %6%")
                                 .arg(Name())
                                 .arg(qRound(scale * 100.0f))
                                 .arg(fps)
                                 .arg(cost, 0, 'f', 1)
                                 .arg(cost * fps / 10.0, 0, 'f', 0)
                                 .arg(kCpuBudget * 100.0, 0, 'f', 0));
        }
        return;
    }
    if (ratio <= kOver && (ratio >= kUnder || atTop)) {
        FBudget.Settled = true;
        FBudget.Outside = 0;
        ++FBudget.InBand;
        return;
    }
    // A cost just outside the band must be seen twice in a row before the
    // choice moves (one busy moment of the machine is not the scene's cost);
    // one far outside moves it at once, and so does the first measurement
    // (at the floor, where every start begins).
    const int side = ratio > kOver ? 1 : -1;
    const bool far = ratio > kFarOver || ratio < kFarUnder || FBudget.Evaluations == 1;
    if (!far && FBudget.Outside != side) {
        FBudget.Outside = side;
        FBudget.Settled = false;
        return;
    }
    // Stays when the choice does: the cost is known to lie there.
    FBudget.Outside = side;
    // A new choice aiming at kAim of the budget, below the lowest scale
    // above this one that was found too dear.
    float ceiling = top;
    for (const auto& [dear, from] : FBudget.TooDear)
        if (dear > key) ceiling = std::min(ceiling, float(dear - 1) / 100.0f);
    // Held: no higher than the drop went.
    int ceilingFps = topFps;
    if (FBudget.Held.Active) {
        ceiling = std::min(ceiling, std::max(FBudget.Held.ToScale, scale));
        ceilingFps = std::min(ceilingFps, std::max(FBudget.Held.ToFps, fps));
    }
    ceiling = std::max(ceiling, floor);
    float pickScale = scale;
    int pickFps = fps;
    std::vector<int> rates;
    if (autoFps) {
        for (int r : kBudgetFps)
            if (r <= ceilingFps) rates.push_back(r);
        if (rates.empty()) rates.push_back(kMinFps);
    } else {
        rates.push_back(fps);
    }
    // The highest rate at which the scale stays near the default; else the
    // highest at which it stays above the floor; else the floor at the
    // lowest rate.
    const auto scaleAt = [&](int Rate) {
        const double avail = kAim * budgetMs(Rate) - rest;
        if (avail <= 0) return 0.0;
        if (render <= 0) return double(top);
        return double(scale) * std::pow(avail / render, 1.0 / FBudget.Power);
    };
    if (autoScale) {
        size_t at = rates.size() - 1;
        bool found = false;
        for (const double want : {double(std::min(kGoodScaleShare * top, ceiling)), double(floor)}) {
            for (size_t i = 0; i < rates.size() && !found; ++i)
                if (scaleAt(rates[i]) >= want - 1e-6) {
                    at = i;
                    found = true;
                }
        }
        pickFps = rates[at];
        pickScale = std::clamp(std::floor(float(std::min(scaleAt(pickFps), double(ceiling))) * 100.0f) / 100.0f,
                               floor, ceiling);
    } else {
        for (size_t i = 0; i < rates.size(); ++i) {
            pickFps = rates[i];
            if (cost <= kAim * budgetMs(rates[i])) break;
        }
    }
    if (std::fabs(pickScale - scale) < 1e-4f && pickFps == fps) {
        FBudget.Settled = true;
        return;
    }
    // A drop from a choice that had kept within the band: the choice it
    // left was found too dear under the load of now.
    if (side > 0 && FBudget.InBand > 0 && !FBudget.Held.Active)
        FBudget.Held = {true, scale, fps, autoScale ? pickScale : scale, autoFps ? pickFps : fps};
    FBudget.Settled = false;
    FBudget.Outside = 0;
    FBudget.InBand = 0;
    ++FBudget.Changes;
    FBudget.Rose = autoScale && pickScale > scale + 1e-4f;
    FBudget.Scale = autoScale ? pickScale : FBudget.Scale;
    FBudget.Fps = autoFps ? std::clamp(pickFps, kMinFps, kMaxFps) : FBudget.Fps;
    FrameTimer->setInterval(1000 / EffectiveFPS());
    FBudget.Skip = kBudgetSkip;
    if (AppData)
        AppData->LogInfo(QStringLiteral("Shader %1 draws at %2% and %3 fps (automatic): a frame cost %4 ms of "
                                        "processor time at %5% and %6 fps")
                             .arg(Name())
                             .arg(qRound(EffectiveRenderScale() * 100.0f))
                             .arg(EffectiveFPS())
                             .arg(cost, 0, 'f', 1)
                             .arg(qRound(scale * 100.0f))
                             .arg(fps));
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
    FAutomatic.assign(defs.size(), false);
    for (size_t i = 1; i < defs.size() && i < 3; ++i)
        FAutomatic[i] = true;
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
    FAutomatic.assign(defs.size(), false);
    for (size_t i = 0; i < defs.size(); ++i) {
        const RShaderParamDef& d = defs[i];
        const double stored = IniFile.Read(prefix + d.Name, double(ShaderValueToIni(d.Default)));
        // A damaged value ("nan", "inf") falls back to the default.
        const float v = std::isfinite(stored) ? float(stored / 1000.0) : d.Default;
        FParamValues[i] = std::clamp(v, d.MinVal, std::max(d.MinVal, d.MaxVal));
        if (i == 1 || i == 2) {
            // The default is automatic unless the flag says it was chosen
            // (an older file has no flag; an older program that stored
            // another value left the flag as it was).
            const QString flag = prefix + d.Name + kAutomaticSuffix;
            const bool isDefault = ShaderValueToIni(FParamValues[i]) == ShaderValueToIni(d.Default);
            FAutomatic[i] = isDefault && (!IniFile.ValueExists(flag) || IniFile.Read(flag, 1) != 0);
        }
    }
}

void TPluginBaseShader::SaveParams(TIniFileEx& IniFile)
{
    const auto defs = GetParamDefs();
    const QString prefix = Prefix();
    for (size_t i = 0; i < defs.size() && i < FParamValues.size(); ++i) {
        const bool automatic = i < FAutomatic.size() && FAutomatic[i];
        // Automatic keeps the default under the value's key, as older files have it.
        IniFile.Write(prefix + defs[i].Name, double(ShaderValueToIni(automatic ? defs[i].Default : FParamValues[i])));
        if (i == 1 || i == 2) IniFile.Write(prefix + defs[i].Name + kAutomaticSuffix, automatic ? 1 : 0);
    }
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
    FBudget = TBudget();
    FAnimator->RenderScale = RenderScale();
    QString err;
    if (!FAnimator->CompileShader(err)) {
        if (AppData)
            AppData->LogError(QStringLiteral("Shader compile error in ") + Name() + QStringLiteral(": ") + err);
        return false;
    }
    FAnimator->Resize(FFullW, FFullH);
    FRendererLogged = false;
    LogRenderer();
    FAnimator->ResetTime();
    FFrameBMP->SetSize(FFullW, FFullH);
    FFrameBMP->Image().fill(Qt::black);
    // The compile chose the animator's path: the budget knows what it is for.
    StartBudget();
    FrameTimer->setInterval(1000 / EffectiveFPS());
    DrawNextFrame(this);
    if (MonitorState())
        MonitorState()->UpdatePreviewViewport();
    return TPluginBaseAnim::Start();
}

void TPluginBaseShader::LogRenderer()
{
    // Once the path is the lasting one (the renderer probe may answer a few
    // frames after the start).
    if (FRendererLogged || !FAnimator->RendererKnown())
        return;
    FRendererLogged = true;
    if (AppData)
        AppData->LogInfo(QStringLiteral("Shader ") + Name() + QStringLiteral(" renders on ") + FAnimator->RendererName());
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
    // What the scene's own work costs: its render and enlargement on this
    // thread, the pool's slices they hand out and the renderer's threads.
    const int64_t t0 = SceneCpuNs();
    TBitmap* frame = nullptr;
    {
        WorkPool::TChargeScope charge(FCharge);
        frame = FAnimator->RenderFrame();
    }
    if (!frame)
        return;
    LogRenderer();
    const int64_t t1 = SceneCpuNs();
    ++FrameCount;
    {
        WorkPool::TChargeScope charge(FCharge);
        const QPoint at = ViewPortRect().topLeft();
        if (FAnimator->RenderW() < FFullW || FAnimator->RenderH() < FFullH) {
            // The reduced frame is enlarged by averaging neighbours (bilinear,
            // as the fire's), not by repeating pixels, into the frame bitmap
            // sized at Start (no allocation per frame).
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
    const int64_t t2 = SceneCpuNs();
    MeasureFrame(double(t1 - t0) / 1e6, double(t2 - t1) / 1e6);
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
        },
        TfrmShaderEditor::TAutomatic{std::vector<bool>{false, true, true}, &FAutomatic,
                                     [this](int Index) { return DrawnNow(Index); }});
}
