#pragma once
// The Neon Flower shader wallpaper effect: three glowing rose curves, turned by the pointer.
// TVmAnimNeonFlower holds its GLSL and the same maths in C++ (the CPU path);
// TPlgShaderNeonFlower is its plug-in (effect type efShaderNeonFlower). Main thread,
// except ShadeCpu, which the CPU path runs on several threads at once.

#include "PluginBaseShader.h"
#include "ShaderMath.h"

class TVmAnimNeonFlower : public TVmAnimShaded<TVmAnimNeonFlower> {
public:
    float PetalCount = 5.0f;
    float GlowWidth = 0.015f;
    float ColorShift = 0.0f;
    // Pointer relative to the viewport's top-left, desktop pixels.
    float MouseX = 0, MouseY = 0;

    // The colour at render position (X, Y) of the current frame, unclamped.
    template <class F> ShaderMath::TV3<F> ShadeOf(F X, F Y) const;
    ShaderMath::TVec3 Shade(float X, float Y) const { return ShadeOf(X, Y); }

protected:
    void SetUniforms(float Time) override;
    void ShadeRowCpu(int Y, int W, uint8_t* Out) const override;
    QString GetShaderSource() const override;

private:
    // Of the current frame (SetUniforms): cosine and sine of the turn, and
    // each curve's frequency, phase, amplitude and colour.
    float FCosRot = 1.0f, FSinRot = 0.0f;
    float FK[3] = {}, FPhase[3] = {}, FAmp[3] = {};
    ShaderMath::TVec3 FNeon[3];
    float FNeonR[3] = {}, FNeonG[3] = {}, FNeonB[3] = {};
};

class TPlgShaderNeonFlower : public TPluginShaderOf<TPlgShaderNeonFlower, TVmAnimNeonFlower, true> {
public:
    static constexpr TEffectType kEffectType = efShaderNeonFlower;
    static QString ClassName() { return QStringLiteral("Neon Flower"); }
    // "Speed", "Render Scale", "Target FPS", then the effect's own.
    static std::vector<RShaderParamDef> ParamTable();
    // Values 3 on into the animator's fields, in table order.
    static void ApplyParams(const std::vector<float>& Values, TVmAnimNeonFlower& Anim);

    using TPluginShaderOf::TPluginShaderOf;
};
