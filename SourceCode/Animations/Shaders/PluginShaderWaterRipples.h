#pragma once
// The Water Ripples shader wallpaper effect: rings from five wandering centres and from the pointer,
// damped with distance.
// TVmAnimWaterRipples holds its GLSL and the same maths in C++ (the CPU path);
// TPlgShaderWaterRipples is its plug-in (effect type efShaderWaterRipples). Main thread,
// except ShadeCpu, which the CPU path runs on several threads at once.

#include "PluginBaseShader.h"
#include "ShaderMath.h"

class TVmAnimWaterRipples : public TVmAnimShaded<TVmAnimWaterRipples> {
public:
    float WaveFreq = 15.0f;
    float WaveAmp = 0.05f;
    float Damping = 0.8f;
    // Pointer relative to the viewport's top-left, desktop pixels.
    float MouseX = 0, MouseY = 0;

    // The summed ring height at render position (X, Y) of the current frame.
    template <class F> F WaveOf(F X, F Y) const;
    float Wave(float X, float Y) const { return WaveOf(X, Y); }

    // The colour at render position (X, Y) of the current frame, unclamped.
    template <class F> ShaderMath::TV3<F> ShadeOf(F X, F Y) const;
    ShaderMath::TVec3 Shade(float X, float Y) const { return ShadeOf(X, Y); }

protected:
    void SetUniforms(float Time) override;
    void ShadeRowCpu(int Y, int W, uint8_t* Out) const override;
    QString GetShaderSource() const override;

private:
    // Of the current frame (SetUniforms): the ring centres and the pointer in
    // the shader's units.
    ShaderMath::TVec2 FCentre[5];
    ShaderMath::TVec2 FPointer;
    float FCentreX[5] = {}, FCentreY[5] = {};
};

class TPlgShaderWaterRipples : public TPluginShaderOf<TPlgShaderWaterRipples, TVmAnimWaterRipples, true> {
public:
    static constexpr TEffectType kEffectType = efShaderWaterRipples;
    static QString ClassName() { return QStringLiteral("Water Ripples"); }
    // "Speed", "Render Scale", "Target FPS", then the effect's own.
    static std::vector<RShaderParamDef> ParamTable();
    // Values 3 on into the animator's fields, in table order.
    static void ApplyParams(const std::vector<float>& Values, TVmAnimWaterRipples& Anim);

    using TPluginShaderOf::TPluginShaderOf;
};
