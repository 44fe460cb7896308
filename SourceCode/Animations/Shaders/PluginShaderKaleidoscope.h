#pragma once
// The Kaleidoscope shader wallpaper effect: a mirrored sine pattern in Segments wedges, turned by the
// pointer.
// TVmAnimKaleidoscope holds its GLSL and the same maths in C++ (the CPU path);
// TPlgShaderKaleidoscope is its plug-in (effect type efShaderKaleidoscope). Main thread,
// except ShadeCpu, which the CPU path runs on several threads at once.

#include "PluginBaseShader.h"
#include "ShaderMath.h"

class TVmAnimKaleidoscope : public TVmAnimShaded<TVmAnimKaleidoscope> {
public:
    float Segments = 8.0f;
    float InnerScale = 2.0f;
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
    // Of the current frame (SetUniforms): cosine and sine of the turn.
    float FCosRot = 1.0f, FSinRot = 0.0f;
};

class TPlgShaderKaleidoscope : public TPluginShaderOf<TPlgShaderKaleidoscope, TVmAnimKaleidoscope, true> {
public:
    static constexpr TEffectType kEffectType = efShaderKaleidoscope;
    static QString ClassName() { return QStringLiteral("Kaleidoscope"); }
    // "Speed", "Render Scale", "Target FPS", then the effect's own.
    static std::vector<RShaderParamDef> ParamTable();
    // Values 3 on into the animator's fields, in table order.
    static void ApplyParams(const std::vector<float>& Values, TVmAnimKaleidoscope& Anim);

    using TPluginShaderOf::TPluginShaderOf;
};
