#pragma once
// The Fire shader wallpaper effect: noise flames rising from the bottom edge; Flame Height counts from
// the bottom (y is measured upward in this shader).
// TVmAnimFire holds its GLSL and the same maths in C++ (the CPU path);
// TPlgShaderFire is its plug-in (effect type efShaderFire). Main thread,
// except ShadeCpu, which the CPU path runs on several threads at once.

#include "PluginBaseShader.h"
#include "ShaderMath.h"

class TVmAnimFire : public TVmAnimShaded<TVmAnimFire> {
public:
    float FlameHeight = 0.5f;
    float Intensity = 1.5f;
    float ColorTemp = 0.5f;

    // The colour at render position (X, Y) of the current frame, unclamped.
    template <class F> ShaderMath::TV3<F> ShadeOf(F X, F Y) const;
    ShaderMath::TVec3 Shade(float X, float Y) const { return ShadeOf(X, Y); }

protected:
    void SetUniforms(float Time) override;
    void ShadeRowCpu(int Y, int W, uint8_t* Out) const override;
    QString GetShaderSource() const override;

private:
    // Of the current frame (SetUniforms): the noises' drift and the
    // strength's divisor.
    float FDrift1 = 0.0f, FDrift2 = 0.0f, FStrengthDiv = 1.0f;
};

class TPlgShaderFire : public TPluginShaderOf<TPlgShaderFire, TVmAnimFire> {
public:
    static constexpr TEffectType kEffectType = efShaderFire;
    static QString ClassName() { return QStringLiteral("Fire"); }
    // "Speed", "Render Scale", "Target FPS", then the effect's own.
    static std::vector<RShaderParamDef> ParamTable();
    // Values 3 on into the animator's fields, in table order.
    static void ApplyParams(const std::vector<float>& Values, TVmAnimFire& Anim);

    using TPluginShaderOf::TPluginShaderOf;
};
