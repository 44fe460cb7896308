#pragma once
// The Tunnel shader wallpaper effect: a ride through a banded tube whose centre moves against the
// pointer by 0.3 of its offset from the viewport centre.
// TVmAnimTunnel holds its GLSL and the same maths in C++ (the CPU path);
// TPlgShaderTunnel is its plug-in (effect type efShaderTunnel). Main thread,
// except ShadeCpu, which the CPU path runs on several threads at once.

#include "PluginBaseShader.h"
#include "ShaderMath.h"

class TVmAnimTunnel : public TVmAnimShaded<TVmAnimTunnel> {
public:
    float TunnelSpeed = 1.5f;
    float BandCount = 8.0f;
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
    // Of the current frame (SetUniforms): the centre's shift (pointer and
    // bend) and the scaled time.
    ShaderMath::TVec2 FPointerShift, FBend;
    float FT = 0.0f;
};

class TPlgShaderTunnel : public TPluginShaderOf<TPlgShaderTunnel, TVmAnimTunnel, true> {
public:
    static constexpr TEffectType kEffectType = efShaderTunnel;
    static QString ClassName() { return QStringLiteral("Tunnel"); }
    // "Speed", "Render Scale", "Target FPS", then the effect's own.
    static std::vector<RShaderParamDef> ParamTable();
    // Values 3 on into the animator's fields, in table order.
    static void ApplyParams(const std::vector<float>& Values, TVmAnimTunnel& Anim);

    using TPluginShaderOf::TPluginShaderOf;
};
