#pragma once
// The Starfield shader wallpaper effect: a volumetric fractal star field, turned by up to 0.2 radians
// on each axis as the pointer crosses the monitor.
// TVmAnimStarfield holds its GLSL and the same maths in C++ (the CPU path);
// TPlgShaderStarfield is its plug-in (effect type efShaderStarfield). Main thread,
// except ShadeCpu, which the CPU path runs on several threads at once.

#include "PluginBaseShader.h"
#include "ShaderMath.h"

class TVmAnimStarfield : public TVmAnimShaded<TVmAnimStarfield> {
public:
    float Brightness = 0.0015f;
    float Zoom = 0.8f;
    float Saturation = 0.85f;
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
    // Of the current frame (SetUniforms): cosine and sine of the two turns,
    // and the turned start of the rays.
    float FCos1 = 1.0f, FSin1 = 0.0f, FCos2 = 1.0f, FSin2 = 0.0f;
    ShaderMath::TVec3 FFrom;
};

class TPlgShaderStarfield : public TPluginShaderOf<TPlgShaderStarfield, TVmAnimStarfield, true> {
public:
    static constexpr TEffectType kEffectType = efShaderStarfield;
    static QString ClassName() { return QStringLiteral("Starfield"); }
    // "Speed", "Render Scale", "Target FPS", then the effect's own.
    static std::vector<RShaderParamDef> ParamTable();
    // Values 3 on into the animator's fields, in table order.
    static void ApplyParams(const std::vector<float>& Values, TVmAnimStarfield& Anim);

    using TPluginShaderOf::TPluginShaderOf;
};
