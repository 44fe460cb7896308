/*
 * Renders the Aurora effect from one piece of maths in two forms. GetShaderSource builds the GLSL
 * for the GPU. ShadeOf repeats the same steps in C++ for the CPU path, which ShadeRowCpu runs one
 * row at a time through ShaderRows::Row. SetUniforms runs once a frame before either path: it
 * turns FTime into the drift terms that ShadeOf reads and sends the three own parameters to the
 * shader. ParamTable and ApplyParams keep the parameter list and the animator's fields in the same
 * order.
 */
#include "PluginShaderAurora.h"

#include "ShaderRows.h"

#include <algorithm>
#include <cmath>

using namespace ShaderMath;

std::vector<RShaderParamDef> TPlgShaderAurora::ParamTable()
{
    // The own entries' uniform names must match the uniform declarations in GetShaderSource and
    // the names passed to SetUniform.
    auto defs = CommonParamDefs(0.1f, 5.0f, 1.0f, 0.1f, QStringLiteral("%.1f"), 0.25f);
    defs.push_back(OwnParamDef(QStringLiteral("Curtain Width"), QStringLiteral("uCurtainWidth"), 0.1f, 2.0f, 0.8f, 0.05f,
                               QStringLiteral("%.2f")));
    defs.push_back(OwnParamDef(QStringLiteral("Intensity"), QStringLiteral("uIntensity"), 0.5f, 3.0f, 1.5f, 0.1f,
                               QStringLiteral("%.1f")));
    defs.push_back(OwnParamDef(QStringLiteral("Color Mix"), QStringLiteral("uColorMix"), 0.0f, 1.0f, 0.5f, 0.05f,
                               QStringLiteral("%.2f")));
    return defs;
}

void TVmAnimAurora::SetUniforms(float)
{
    const float t = FTime;
    // Each product must equal its counterpart in the GLSL (0.5 * iTime, 0.08 * t and the two vec2
    // drifts), or the CPU and GPU pictures diverge.
    FTwinkle = 0.5f * t;
    FWave = 0.08f * t;
    FDrift1 = {0.3f * t, 0.1f * t};
    FDrift2 = {-0.2f * t, 0.15f * t};
    SetUniform("uCurtainWidth", CurtainWidth);
    SetUniform("uIntensity", Intensity);
    SetUniform("uColorMix", ColorMix);
}

QString TVmAnimAurora::GetShaderSource() const
{
    QString s = QStringLiteral("uniform float uCurtainWidth;\nuniform float uIntensity;\nuniform float uColorMix;\n");
    s += HelpersGlsl();
    s += NoiseGlsl();
    s += QStringLiteral(R"GLSL(vec3 shade(vec2 pos) {
  vec2 uv = pos / iResolution.xy;
  float aspect = iResolution.x / iResolution.y;
  float t = iTime;
  vec3 sky = vec3(0.01, 0.01, 0.03);
  float h = hash(floor(pos * 0.5));
  float star = h >= 0.998 ? 1.0 : 0.0;
  float tw = abs(2.0 * fract(0.5 * iTime + 100.0 * h) - 1.0);
  sky += star * tw * 0.8;
  float cy = 1.0 - uv.y;
  float band = sstep(0.1, 0.4, cy) * sstep(0.9, 0.5, cy);
  vec2 q = vec2(2.0 * aspect * uv.x, 3.0 * cy);
  float w1 = fbm(q + vec2(0.3 * t, 0.1 * t));
  float w2 = noise(1.5 * q + vec2(-0.2 * t, 0.15 * t));
  float wave = abs(2.0 * fract(uv.x * aspect / uCurtainWidth + 0.6 * w1 + 0.08 * t) - 1.0);
  float aurora = clamp(wave * band * (w1 + w2) * uIntensity, 0.0, 1.0);
  vec3 tint = mix(vec3(0.1, 1.0, 0.3), vec3(0.6, 0.1, 0.9), uColorMix + 0.3 * w2);
  return sky + tint * aurora;
}
)GLSL");
    return s;
}

template <class F> TV3<F> TVmAnimAurora::ShadeOf(F X, F Y) const
{
    const float rx = FResolution[0], ry = FResolution[1];
    const TV2<F> uv{X / rx, Y / ry};
    const float aspect = rx / ry;
    TV3<F> sky{0.01f, 0.01f, 0.03f};
    // Hashing the halved, floored position gives all pixels of a 2 x 2 block the same h, so a star
    // fills the whole block; h also offsets that star's twinkle phase.
    const F h = Hash(TV2<F>{Floor(X * 0.5f), Floor(Y * 0.5f)});
    const F star = Select(GreaterEq(h, F(0.998f)), F(1.0f), F(0.0f));
    const F tw = Abs(2.0f * Fract(FTwinkle + 100.0f * h) - 1.0f);
    sky = sky + star * tw * 0.8f;
    const F cy = 1.0f - uv.y;
    // The band is nonzero only for cy between 0.1 and 0.9 and is 1 from 0.4 to 0.5; the second
    // factor has its edges reversed, so the band fades out again above 0.5. For example, cy 0.05
    // gives 0.
    const F band = Smoothstep(0.1f, 0.4f, cy) * Smoothstep(0.9f, 0.5f, cy);
    const TV2<F> q{2.0f * aspect * uv.x, 3.0f * cy};
    const F w1 = Fbm(TV2<F>{q.x + FDrift1.x, q.y + FDrift1.y});
    const F w2 = Noise(TV2<F>{1.5f * q.x + FDrift2.x, 1.5f * q.y + FDrift2.y});
    // This is a triangle wave between 0 and 1, and CurtainWidth stretches it. With aspect 16/9 and
    // width 0.8, one period spans 0.8 / 1.78 ≈ 0.45 of the screen width before w1 bends it.
    const F wave = Abs(2.0f * Fract(uv.x * aspect / CurtainWidth + 0.6f * w1 + FWave) - 1.0f);
    const F aurora = Clamp(wave * band * (w1 + w2) * Intensity, 0.0f, 1.0f);
    const TV3<F> tint = Mix(TV3<F>{0.1f, 1.0f, 0.3f}, TV3<F>{0.6f, 0.1f, 0.9f}, ColorMix + 0.3f * w2);
    return sky + tint * aurora;
}

template TVec3 TVmAnimAurora::ShadeOf<float>(float, float) const;
template TV3<TPack> TVmAnimAurora::ShadeOf<TPack>(TPack, TPack) const;

void TVmAnimAurora::ShadeRowCpu(int Y, int W, uint8_t* Out) const { ShaderRows::Row(*this, Y, W, Out); }

void TPlgShaderAurora::ApplyParams(const std::vector<float>& Values, TVmAnimAurora& Anim)
{
    // Fewer than six values leaves all three fields unchanged; entries 0 to 2 are the common ones,
    // which this function does not read.
    if (Values.size() < 6) return;
    Anim.CurtainWidth = Values[3];
    Anim.Intensity = Values[4];
    Anim.ColorMix = Values[5];
}
