#pragma once
// The Wavescape shader wallpaper effect: interfering sine waves through a palette.
// TVmAnimWavescape holds its GLSL and the same maths in C++ (the CPU path);
// TPlgShaderWavescape is its plug-in (effect type efShaderWavescape). Main thread,
// except ShadeCpu, which the CPU path runs on several threads at once.

#include "PluginBaseShader.h"
#include "ShaderMath.h"

class TVmAnimWavescape : public TVmAnimShaded<TVmAnimWavescape> {
public:
    float WaveLayers = 7.0f;
    float PaletteOffset = 0.0f;
    float WaveScale = 2.0f;

    // The colour at render position (X, Y) of the current frame, unclamped.
    template <class F> ShaderMath::TV3<F> ShadeOf(F X, F Y) const;
    ShaderMath::TVec3 Shade(float X, float Y) const { return ShadeOf(X, Y); }

protected:
    void SetUniforms(float Time) override;
    void ShadeRowCpu(int Y, int W, uint8_t* Out) const override;
    QString GetShaderSource() const override;

private:
    // Of the current frame (SetUniforms): the layers and each one's
    // frequency, amplitude and phase.
    int FLayers = 1;
    float FFreq[12] = {}, FAmp[12] = {}, FPhase[12] = {};
};

class TPlgShaderWavescape : public TPluginShaderOf<TPlgShaderWavescape, TVmAnimWavescape> {
public:
    static constexpr TEffectType kEffectType = efShaderWavescape;
    static QString ClassName() { return QStringLiteral("Wavescape"); }
    // "Speed", "Render Scale", "Target FPS", then the effect's own.
    static std::vector<RShaderParamDef> ParamTable();
    // Values 3 on into the animator's fields, in table order.
    static void ApplyParams(const std::vector<float>& Values, TVmAnimWavescape& Anim);

    using TPluginShaderOf::TPluginShaderOf;
};
