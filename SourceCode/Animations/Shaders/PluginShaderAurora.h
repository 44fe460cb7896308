#pragma once
// The Aurora shader wallpaper effect: glowing curtains over a night sky whose 2 x 2 pixel blocks are
// stars one time in five hundred.
// TVmAnimAurora holds its GLSL and the same maths in C++ (the CPU path);
// TPlgShaderAurora is its plug-in (effect type efShaderAurora). Main thread,
// except ShadeCpu, which the CPU path runs on several threads at once.

#include "PluginBaseShader.h"
#include "ShaderMath.h"

class TVmAnimAurora : public TVmAnimShaded<TVmAnimAurora> {
public:
    float CurtainWidth = 0.8f;
    float Intensity = 1.5f;
    float ColorMix = 0.5f;

    // The colour at render position (X, Y) of the current frame, unclamped.
    template <class F> ShaderMath::TV3<F> ShadeOf(F X, F Y) const;
    ShaderMath::TVec3 Shade(float X, float Y) const { return ShadeOf(X, Y); }

protected:
    void SetUniforms(float Time) override;
    void ShadeRowCpu(int Y, int W, uint8_t* Out) const override;
    QString GetShaderSource() const override;

private:
    // Of the current frame (SetUniforms): the twinkle's and the noises'
    // time terms.
    float FTwinkle = 0.0f, FWave = 0.0f;
    ShaderMath::TVec2 FDrift1, FDrift2;
};

class TPlgShaderAurora : public TPluginShaderOf<TPlgShaderAurora, TVmAnimAurora> {
public:
    static constexpr TEffectType kEffectType = efShaderAurora;
    static QString ClassName() { return QStringLiteral("Aurora"); }
    // "Speed", "Render Scale", "Target FPS", then the effect's own.
    static std::vector<RShaderParamDef> ParamTable();
    // Values 3 on into the animator's fields, in table order.
    static void ApplyParams(const std::vector<float>& Values, TVmAnimAurora& Anim);

    using TPluginShaderOf::TPluginShaderOf;
};
