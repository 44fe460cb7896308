#pragma once
// The Metaballs shader wallpaper effect: glowing blobs that merge where their fields add up.
// TVmAnimMetaballs holds its GLSL and the same maths in C++ (the CPU path);
// TPlgShaderMetaballs is its plug-in (effect type efShaderMetaballs). Main thread,
// except ShadeCpu, which the CPU path runs on several threads at once.

#include "PluginBaseShader.h"
#include "ShaderMath.h"

// The plug-in's table: the three common entries, then the four own.
std::vector<RShaderParamDef> MetaballsParamDefs();

class TVmAnimMetaballs : public TVmAnimShaded<TVmAnimMetaballs> {
public:
    // Starts from its own table's defaults (Speed 1, Render Scale 1).
    TVmAnimMetaballs();

    float BlobCount = 6.0f;
    float BlobSize = 0.05f;
    float Sharpness = 1.0f;
    float ColorShift = 0.0f;

    std::vector<RShaderParamDef> GetParamDefs() const override { return MetaballsParamDefs(); }
    // Speed and Render Scale, then entries 3 to 6 into the four fields.
    void SyncFromParams() override;

    // The colour at render position (X, Y) of the current frame, unclamped.
    template <class F> ShaderMath::TV3<F> ShadeOf(F X, F Y) const;
    ShaderMath::TVec3 Shade(float X, float Y) const { return ShadeOf(X, Y); }

protected:
    void SetUniforms(float Time) override;
    void ShadeRowCpu(int Y, int W, uint8_t* Out) const override;
    QString GetShaderSource() const override;

private:
    // Of the current frame (SetUniforms): the blobs drawn and their centres.
    int FBlobs = 0;
    ShaderMath::TVec2 FBlob[10];
    float FBlobX[10] = {}, FBlobY[10] = {};
};

class TPlgShaderMetaballs : public TPluginShaderOf<TPlgShaderMetaballs, TVmAnimMetaballs> {
public:
    static constexpr TEffectType kEffectType = efShaderMetaballs;
    static QString ClassName() { return QStringLiteral("Metaballs"); }
    // "Speed", "Render Scale", "Target FPS", then the effect's own.
    static std::vector<RShaderParamDef> ParamTable();
    // Values 3 on into the animator's fields, in table order.
    static void ApplyParams(const std::vector<float>& Values, TVmAnimMetaballs& Anim);

    using TPluginShaderOf::TPluginShaderOf;
};
