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

#include "FormShaderEditor.h"
#include "PluginBase.h"
#include "VmAnimShaderBase.h"

#include <QPointer>
#include <memory>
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

    std::unique_ptr<TVmAnimShaderBase> FAnimator;
    std::unique_ptr<TBitmap> FFrameBMP;
    int FFullW = 0, FFullH = 0;
    std::vector<float> FParamValues;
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
