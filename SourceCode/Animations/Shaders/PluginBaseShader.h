#pragma once
// Common base of the shader wallpaper effects: an animated plug-in that owns
// one shader animator (VmAnimShaderBase.h) and the values of its parameter
// table. It drives the frame timer from the target frame rate, hands speed
// and render scale to the animator, enlarges the reduced frame to the
// monitor's viewport on the desktop window, keeps the values in the
// monitor's INI section and opens the settings dialog (FormShaderEditor.h).
//
// The first three entries of every table are "Speed", "Render Scale" and
// "Target FPS" (CommonParamDefs); the effect's own follow. An effect class
// gives its name, table, animator and SyncAnimatorParams, and calls
// InitShaderPlugin() at the end of its constructor (the virtual functions
// are not reachable from this constructor); TPluginShaderOf does all of
// that for an effect that only copies its values. Main thread only.
//
// Automatic scale and rate: "Render Scale" and "Target FPS" are each either
// chosen by the user (drawn exactly as chosen) or automatic. On a hardware
// renderer automatic is the table's default. Where the frames cost processor
// time (the C++ path, or a GL renderer such as llvmpipe that draws on the
// processor) a CPU budget chooses them: it measures the processor time of the
// scene alone (its render and enlargement on this thread, the work pool's
// slices it hands out and the software renderer's threads; not the rest of
// the process), starts at the lowest scale it may draw and re-evaluates every
// few seconds, lowering or raising the scale and the rate so that a frame
// fits kCpuBudget of one core. It never draws below half the table's default
// scale nor below 15 fps; where even that costs more it keeps that floor and
// says so in the log once. It learns what the scales it has drawn cost: a
// new scale is predicted from the two nearest it has measured, and a scale
// it rose to and found above the band is not tried again while the scene
// costs what it did then. A drop from a choice that had kept within the
// band (a load came) is remembered: the choice rises no higher than the
// drop went until the choice left would cost below the band, so it does not
// climb back into the next peak of the same load. A cost just outside the
// band moves the choice only when two evaluations in a row find it there
// (the first, at the floor, moves it at once). The editor shows
// "Automatic (now 50%)" once the scene has drawn, "Automatic" before.
//
// INI: the value keys hold the chosen value, or the default when automatic;
// the key of the parameter's name + " Automatic" holds 1 or 0. A value equal
// to the default reads as automatic unless that key holds 0 (the default
// chosen); without the key (an older file) it is automatic. Another value
// is always the user's.

#include "FormShaderEditor.h"
#include "PluginBase.h"
#include "VmAnimShaderBase.h"
#include "Platform/WorkPool.h"

#include <QPointer>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class TIniFileEx;

// "Speed" (live, range and default of the effect), "Render Scale" (0.05..1,
// step 0.05, not live) and "Target FPS" (15..60, default 30, live).
std::vector<RShaderParamDef> CommonParamDefs(float SpeedMin, float SpeedMax, float SpeedDefault, float SpeedStep,
                                             const QString& SpeedFormat, float RenderScaleDefault);

// One of an effect's own parameters: live, no uniform for the three common.
RShaderParamDef OwnParamDef(const QString& Name, const QString& UniformName, float MinVal, float MaxVal,
                            float Default, float Step, const QString& FormatStr, TShaderParamKind Kind = spkFloat);

class TPluginBaseShader : public TPluginBaseAnim {
    Q_OBJECT
public:
    static bool ClassNeedsPlaylist() { return false; }

    // Share of one core one shader monitor may take where the budget chooses:
    // at most what decoding a 1080p30 H.264 video takes (ffmpeg: 15 to 25 %
    // of a core here, depending on the load).
    static constexpr double kCpuBudget = 0.12;
    // What reads the processor time charged to a scene so far, ns (read at a
    // frame's start, after its render and at its end); nil restores the
    // scene's own charge. Tests inject their own.
    static void SetCpuClock(std::function<int64_t()> Clock);
    // What tells whether an animator's frames cost processor time; nil
    // restores the animator's own RendersOnCpu. Tests inject their own.
    static void SetRendererProbe(std::function<bool(const TVmAnimShaderBase&)> Probe);

    TPluginBaseShader(TVmMonitor* aMonitor, TEffectType aEffectType);
    ~TPluginBaseShader() override;

    bool NeedsPlaylist() const override { return false; }
    // The modal settings dialog; returns at once (see FormShaderEditor.h).
    void ShowEditorModal() override;
    // Compiles the shader and runs the frame timer; False (logged as
    // "Shader compile error in ...") when it does not compile.
    bool Start() override;
    void Stop() override;
    void DrawNextFrame(QObject* Sender) override;

    void LoadParams(TIniFileEx& IniFile);
    void SaveParams(TIniFileEx& IniFile);
    void ResetParams();
    // Frame-timer interval := 1000 div TargetFPS.
    void ApplyLiveSettings();

    TVmAnimShaderBase* Animator() const { return FAnimator.get(); }
    float Speed() const;
    float RenderScale() const;
    int TargetFPS() const;
    // What the frames use: the user's scale and rate, or the automatic ones.
    float EffectiveRenderScale() const;
    int EffectiveFPS() const;
    // Render Scale (index 1) and Target FPS (index 2) are automatic; one
    // flag per parameter, the others always false. The editor edits them.
    std::vector<bool>& Automatic() { return FAutomatic; }
    bool ScaleIsAutomatic() const { return FAutomatic.size() > 1 && FAutomatic[1]; }
    bool FpsIsAutomatic() const { return FAutomatic.size() > 2 && FAutomatic[2]; }
    // The lowest scale the budget draws: half the table's default.
    float FloorRenderScale() const;
    // The budget chooses the scale or the rate (CPU frames, one automatic).
    bool BudgetActive() const { return FBudget.Active; }
    // The budget's last evaluation kept its choice.
    bool BudgetSettled() const { return FBudget.Settled; }
    // Evaluations the budget has made since the start.
    int BudgetEvaluations() const { return FBudget.Evaluations; }
    // Changes of the automatic choice since the start.
    int BudgetChanges() const { return FBudget.Changes; }
    // What Render Scale (index 1) or Target FPS (index 2) draws now; none
    // while it is not known (not running, or the budget has not measured).
    std::optional<float> DrawnNow(int Index) const;
    // Processor time charged to this scene so far, ns.
    int64_t SceneCpuNs() const;
    std::vector<float>& ParamValues() { return FParamValues; }
    // The full-viewport frame the reduced render is stretched into.
    const TBitmap& FrameBMP() const { return *FFrameBMP; }
    // The open settings dialog, nil when none.
    TfrmShaderEditor* Editor() const { return FEditor; }

protected:
    virtual std::unique_ptr<TVmAnimShaderBase> CreateAnimator() = 0;
    // Copies the effect's own values (index 3 on) into the animator.
    virtual void SyncAnimatorParams() = 0;
    virtual std::vector<RShaderParamDef> GetParamDefs() const = 0;

    // The pointer relative to the viewport's top-left, in desktop pixels
    // (it may lie outside the viewport); X and Y unchanged when unreadable.
    void ReadCursor(float& X, float& Y) const;

    // Values from the table (and the monitor's section when it exists),
    // animator and timer interval. The effect's constructor calls it last.
    void InitShaderPlugin();

private:
    QString Prefix() const;
    bool RendersOnCpu() const;
    void StartBudget();
    void MeasureFrame(double RenderMs, double RestMs);
    void EvaluateBudget();
    // "Shader ... renders on ..." once the animator's path is known.
    void LogRenderer();

    // A scale the budget rose to and found above the band: not tried again
    // while the scale it came from (From, hundredths) costs nearly FromMs.
    struct TTooDear {
        int From = 0;
        double FromMs = 0;
    };
    struct TBudget {
        bool Active = false;
        bool Settled = false;
        int Skip = 0;         // frames to leave out (first frames, new size)
        int Evaluations = 0;  // since the start
        int Changes = 0;      // of the choice, since the start
        float Scale = 1.0f;   // the automatic choice
        int Fps = 30;
        std::vector<double> RenderMs, RestMs;
        // The render's cost grows as the scale to this power (learnt).
        double Power = 2.0;
        // Scales (hundredths) found too dear after a rise.
        std::map<int, TTooDear> TooDear;
        // The last evaluation's scale (hundredths) and render cost, and
        // whether the change it made raised the scale.
        int LastKey = 0;
        double LastMs = 0;
        bool Rose = false;
        // The last evaluation found the cost above (1) or below (-1) the
        // band, not far: a second one in a row moves the choice.
        int Outside = 0;
        // Evaluations that found the current choice within the band.
        int InBand = 0;
        // A drop after a settled stretch: the choice left (Scale at Fps)
        // was too dear under the load of then. Until it would cost below
        // the band the choice rises no higher than the drop went (ToScale
        // at ToFps).
        struct {
            bool Active = false;
            float Scale = 0;
            int Fps = 0;
            float ToScale = 0;
            int ToFps = 0;
        } Held;
    };
    TBudget FBudget;
    WorkPool::TCpuCharge FCharge;
    bool FFloorLogged = false;
    bool FRendererLogged = false;

    std::unique_ptr<TVmAnimShaderBase> FAnimator;
    std::unique_ptr<TBitmap> FFrameBMP;
    int FFullW = 0, FFullH = 0;
    std::vector<float> FParamValues;
    std::vector<bool> FAutomatic;
    QPointer<TfrmShaderEditor> FEditor;
};

// The plug-in of one shader effect. TEffect (the class deriving from this)
// gives kEffectType, ClassName(), ParamTable() and ApplyParams(Values,
// TAnim&); TAnim is its animator. Every frame the values reach the
// animator, then, with FollowsPointer, the pointer reaches its MouseX and
// MouseY.
template <class TEffect, class TAnim, bool FollowsPointer = false>
class TPluginShaderOf : public TPluginBaseShader {
public:
    explicit TPluginShaderOf(TVmMonitor* aMonitor) : TPluginBaseShader(aMonitor, TEffect::kEffectType)
    {
        InitShaderPlugin();
    }
    QString Name() const override { return TEffect::ClassName(); }

protected:
    std::unique_ptr<TVmAnimShaderBase> CreateAnimator() override { return std::make_unique<TAnim>(); }
    void SyncAnimatorParams() override
    {
        auto& anim = static_cast<TAnim&>(*Animator());
        TEffect::ApplyParams(ParamValues(), anim);
        if constexpr (FollowsPointer)
            ReadCursor(anim.MouseX, anim.MouseY);
    }
    std::vector<RShaderParamDef> GetParamDefs() const override { return TEffect::ParamTable(); }
};
