/*
 * Renders the Fire effect from the same maths in two forms: the GLSL from GetShaderSource, and
 * ShadeOf in C++, which ShadeRowCpu runs row by row through ShaderRows::Row. Once a frame,
 * SetUniforms works out the time drifts and the strength divisor that ShadeOf reads, and sends the
 * own parameters to the shader.
 */
#include "PluginShaderFire.h"

#include "ShaderRows.h"

#include <algorithm>
#include <cmath>

using namespace ShaderMath;

std::vector<RShaderParamDef> TPlgShaderFire::ParamTable()
{
    auto defs = CommonParamDefs(0.1f, 5.0f, 1.0f, 0.1f, QStringLiteral("%.1f"), 0.5f);
    defs.push_back(OwnParamDef(QStringLiteral("Flame Height"), QStringLiteral("uFlameHeight"), 0.1f, 1.0f, 0.5f, 0.05f,
                               QStringLiteral("%.2f")));
    defs.push_back(OwnParamDef(QStringLiteral("Intensity"), QStringLiteral("uIntensity"), 0.5f, 3.0f, 1.5f, 0.1f,
                               QStringLiteral("%.1f")));
    defs.push_back(OwnParamDef(QStringLiteral("Color Temp"), QStringLiteral("uColorTemp"), 0.0f, 1.0f, 0.5f, 0.05f,
                               QStringLiteral("%.2f")));
    return defs;
}

void TVmAnimFire::SetUniforms(float)
{
    FDrift1 = -2.0f * FTime;
    FDrift2 = -3.5f * FTime;
    // This matches the GLSL's (1.0 - uFlameHeight + 0.01); the 0.01 keeps the divisor at 0.01
    // rather than 0 when Flame Height is at its maximum of 1.
    FStrengthDiv = 1.0f - FlameHeight + 0.01f;
    SetUniform("uFlameHeight", FlameHeight);
    SetUniform("uIntensity", Intensity);
    SetUniform("uColorTemp", ColorTemp);
}

QString TVmAnimFire::GetShaderSource() const
{
    QString s = QStringLiteral("uniform float uFlameHeight;\nuniform float uIntensity;\nuniform float uColorTemp;\n");
    s += HelpersGlsl();
    s += NoiseGlsl();
    s += QStringLiteral(R"GLSL(vec3 shade(vec2 pos) {
  vec2 uv = pos / iResolution.xy;
  uv.y = 1.0 - uv.y;
  float aspect = iResolution.x / iResolution.y;
  float t = iTime;
  vec2 q = vec2(uv.x * aspect, uv.y);
  float strength = clamp((1.0 - uv.y) / (1.0 - uFlameHeight + 0.01), 0.0, 1.0);
  float w1 = fbm(3.0 * q + vec2(0.0, -2.0 * t));
  float w2 = noise(6.0 * q + vec2(0.0, -3.5 * t));
  float f = clamp((0.6 * w1 + 0.4 * w2) * strength * uIntensity, 0.0, 1.0);
  vec3 warm = vec3(1.5 * f, 0.7 * f * f, 0.3 * f * f * f);
  vec3 cool = vec3(0.3 * f * f, 0.5 * f, 1.5 * f);
  return mix(cool, warm, uColorTemp);
}
)GLSL");
    return s;
}

template <class F> TV3<F> TVmAnimFire::ShadeOf(F X, F Y) const
{
    const float rx = FResolution[0], ry = FResolution[1];
    // This flips y as the GLSL's uv.y = 1.0 - uv.y does, so y counts up from the bottom edge.
    const TV2<F> uv{X / rx, 1.0f - Y / ry};
    const float aspect = rx / ry;
    const TV2<F> q{uv.x * aspect, uv.y};
    // Strength is full up to uv.y = FlameHeight - 0.01, then fades linearly to 0 at the top. With
    // FlameHeight 0.5 the divisor is 0.51, so uv.y 0.75 gives 0.25 / 0.51 ≈ 0.49.
    const F strength = Clamp((1.0f - uv.y) / FStrengthDiv, 0.0f, 1.0f);
    // The noise is sampled at a y that falls as time grows, so the pattern moves upward; the zero
    // x terms mirror the GLSL's vec2(0.0, ...).
    const F w1 = Fbm(TV2<F>{3.0f * q.x + 0.0f, 3.0f * q.y + FDrift1});
    const F w2 = Noise(TV2<F>{6.0f * q.x + 0.0f, 6.0f * q.y + FDrift2});
    const F f = Clamp((0.6f * w1 + 0.4f * w2) * strength * Intensity, 0.0f, 1.0f);
    // The higher powers make green and blue fall off faster than red as f drops: f = 0.5 gives
    // warm (0.75, 0.175, 0.0375). Red can reach 1.5.
    const TV3<F> warm{1.5f * f, 0.7f * f * f, 0.3f * f * f * f};
    const TV3<F> cool{0.3f * f * f, 0.5f * f, 1.5f * f};
    return Mix(cool, warm, TSame<F>(ColorTemp));
}

template TVec3 TVmAnimFire::ShadeOf<float>(float, float) const;
template TV3<TPack> TVmAnimFire::ShadeOf<TPack>(TPack, TPack) const;

void TVmAnimFire::ShadeRowCpu(int Y, int W, uint8_t* Out) const { ShaderRows::Row(*this, Y, W, Out); }

void TPlgShaderFire::ApplyParams(const std::vector<float>& Values, TVmAnimFire& Anim)
{
    // Fewer than six values leaves all three fields unchanged.
    if (Values.size() < 6) return;
    Anim.FlameHeight = Values[3];
    Anim.Intensity = Values[4];
    Anim.ColorTemp = Values[5];
}
