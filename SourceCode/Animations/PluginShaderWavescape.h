#pragma once
// The Wavescape shader wallpaper effect: interfering sine waves through a palette.
// TVmAnimWavescape holds its GLSL and the same maths in C++ (the CPU path);
// TPlgShaderWavescape is its plug-in (effect type efShaderWavescape). Main thread,
// except ShadeCpu, which the CPU path runs on several threads at once.

#include "PluginBaseShader.h"
#include "ShaderMath.h"

class TVmAnimWavescape : public TVmAnimShaderBase {
public:
    float WaveLayers = 7.0f;
    float PaletteOffset = 0.0f;
    float WaveScale = 2.0f;

    // The colour at render position (X, Y) of the current frame, unclamped.
    ShaderMath::TVec3 Shade(float X, float Y) const;

protected:
    void SetUniforms(float Time) override;
    QString GetShaderSource() const override;
    void ShadeCpu(float X, float Y, float Rgb[3]) const override;
};

class TPlgShaderWavescape : public TPluginBaseShader {
public:
    static constexpr TEffectType kEffectType = efShaderWavescape;
    static QString ClassName() { return QStringLiteral("Wavescape"); }
    // "Speed", "Render Scale", "Target FPS", then the effect's own.
    static std::vector<RShaderParamDef> ParamTable();
    // Values 3 on into the animator's fields, in table order.
    static void ApplyParams(const std::vector<float>& Values, TVmAnimWavescape& Anim);

    explicit TPlgShaderWavescape(TVmMonitor* aMonitor);
    QString Name() const override { return ClassName(); }

protected:
    std::unique_ptr<TVmAnimShaderBase> CreateAnimator() override;
    void SyncAnimatorParams() override;
    std::vector<RShaderParamDef> GetParamDefs() const override { return ParamTable(); }
};
