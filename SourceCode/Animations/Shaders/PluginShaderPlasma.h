#pragma once
// The Plasma shader wallpaper effect: layered sine plasma: Complexity layers summed and spread over
// three phase-shifted sines.
// TVmAnimPlasma holds its GLSL and the same maths in C++ (the CPU path);
// TPlgShaderPlasma is its plug-in (effect type efShaderPlasma). Main thread,
// except ShadeCpu, which the CPU path runs on several threads at once.

#include "PluginBaseShader.h"
#include "ShaderMath.h"

class TVmAnimPlasma : public TVmAnimShaded<TVmAnimPlasma> {
public:
    float Complexity = 7.0f;
    float ColorShift = 0.0f;

    // The colour at render position (X, Y) of the current frame, unclamped.
    template <class F> ShaderMath::TV3<F> ShadeOf(F X, F Y) const;
    ShaderMath::TVec3 Shade(float X, float Y) const { return ShadeOf(X, Y); }

protected:
    void SetUniforms(float Time) override;
    void ShadeRowCpu(int Y, int W, uint8_t* Out) const override;
    QString GetShaderSource() const override;

private:
    // Of the current frame (SetUniforms): the layers and each one's sine and
    // cosine of time.
    int FLayers = 0;
    float FSin[12] = {}, FCos[12] = {};
};

class TPlgShaderPlasma : public TPluginShaderOf<TPlgShaderPlasma, TVmAnimPlasma> {
public:
    static constexpr TEffectType kEffectType = efShaderPlasma;
    static QString ClassName() { return QStringLiteral("Plasma"); }
    // "Speed", "Render Scale", "Target FPS", then the effect's own.
    static std::vector<RShaderParamDef> ParamTable();
    // Values 3 on into the animator's fields, in table order.
    static void ApplyParams(const std::vector<float>& Values, TVmAnimPlasma& Anim);

    using TPluginShaderOf::TPluginShaderOf;
};
