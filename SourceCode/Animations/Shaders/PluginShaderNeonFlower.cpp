/*
 * Draws three glowing rose curves, r = |amp·cos(k·θ + phase)|, around the viewport centre, turned
 * by the pointer's horizontal position and by time. SetUniforms runs once a frame: it takes the
 * pointer, works out the turn and each curve's frequency, phase, amplitude and colour, and uploads
 * what the GLSL needs. The GLSL from GetShaderSource and the C++ ShadeOf do the same per-pixel
 * maths, so the two must be changed together. ShadeOf only reads the fields SetUniforms wrote, so
 * SetUniforms must finish before any row is shaded. ApplyParams copies the effect's own three
 * settings from slots 3 to 5.
 */
#include "PluginShaderNeonFlower.h"

#include "ShaderRows.h"

#include <algorithm>
#include <cmath>

using namespace ShaderMath;

std::vector<RShaderParamDef> TPlgShaderNeonFlower::ParamTable()
{
    // The shared entries come first, so the three pushed here land at indices 3, 4 and 5, the
    // slots ApplyParams reads; reordering them would feed one setting into another's field.
    auto defs = CommonParamDefs(0.1f, 5.0f, 1.0f, 0.1f, QStringLiteral("%.1f"), 1.0f);
    defs.push_back(OwnParamDef(QStringLiteral("Petal Count"), QStringLiteral("uPetalCount"), 2.0f, 12.0f, 5.0f, 1.0f,
                               QStringLiteral("%.0f")));
    defs.push_back(OwnParamDef(QStringLiteral("Glow Width"), QStringLiteral("uGlowWidth"), 0.005f, 0.05f, 0.015f, 0.001f,
                               QStringLiteral("%.3f")));
    defs.push_back(OwnParamDef(QStringLiteral("Color Shift"), QStringLiteral("uColorShift"), 0.0f, 6.28f, 0.0f, 0.1f,
                               QStringLiteral("%.1f")));
    return defs;
}

void TVmAnimNeonFlower::SetUniforms(float)
{
    SetPointer(MouseX, MouseY);
    const float t = FTime;
    // Turn in radians: the pointer's X across the viewport maps to -π/2 … +π/2 (centre gives 0,
    // right edge about 1.571), plus a slow drift of 0.2 rad/s. E.g. pointer three quarters across
    // at t = 5: 0.25·3.14159 + 1 ≈ 1.785.
    const float rot = (Mouse[0] / FResolution[0] - 0.5f) * 3.14159f + 0.2f * t;
    FCosRot = std::cos(rot);
    FSinRot = std::sin(rot);
    for (int i = 0; i < 3; ++i) {
        const float fi = float(i);
        // With the default PetalCount of 5 the curves get k = 5, 7 and 9; their phases start a
        // third of a turn apart and drift at 0.3, 0.45 and 0.6 rad/s.
        FK[i] = PetalCount + 2.0f * fi;
        FPhase[i] = t * (0.3f + 0.15f * fi) + 2.094f * fi;
        FAmp[i] = 0.25f + 0.05f * fi;
        // Each channel is 0.5 + 0.5·cos of the hue, offset by a third of a turn, so every channel
        // stays within 0…1; the three curves' hues are also a third of a turn apart and all drift
        // at 0.1 rad/s. E.g. curve 0 at t = 0 with ColorShift 0 gets (1, 0.25, 0.25).
        const float hue = 2.094f * fi + ColorShift + 0.1f * t;
        FNeon[i] = {0.5f + 0.5f * std::cos(hue), 0.5f + 0.5f * std::cos(hue + 2.094f),
                    0.5f + 0.5f * std::cos(hue + 4.189f)};
        // The colours are also split into per-channel float arrays because they go up as three
        // float-array uniforms; the GLSL rebuilds each vec3 from uNeonR/G/B[i].
        FNeonR[i] = FNeon[i].x;
        FNeonG[i] = FNeon[i].y;
        FNeonB[i] = FNeon[i].z;
    }
    SetUniform("uCosRot", FCosRot);
    SetUniform("uSinRot", FSinRot);
    SetUniformArray("uNeonR", FNeonR, 3);
    SetUniformArray("uNeonG", FNeonG, 3);
    SetUniformArray("uNeonB", FNeonB, 3);
    SetUniform("uPetalCount", PetalCount);
    SetUniform("uGlowWidth", GlowWidth);
    SetUniform("uColorShift", ColorShift);
}

QString TVmAnimNeonFlower::GetShaderSource() const
{
    // Cosine and sine of the turn and the curves' colours, once a frame.
    QString s = QStringLiteral("uniform float uPetalCount;\nuniform float uGlowWidth;\nuniform float uColorShift;\n"
                               "uniform float uCosRot;\nuniform float uSinRot;\n"
                               "uniform float uNeonR[3];\nuniform float uNeonG[3];\nuniform float uNeonB[3];\n");
    s += HelpersGlsl();
    // The GLSL recomputes k, phase and amp from uPetalCount and iTime rather than taking them as
    // uniforms, so its formulas must match the ones in SetUniforms. HelpersGlsl is appended first
    // so that shade can call atan2g.
    s += QStringLiteral(R"GLSL(vec3 shade(vec2 pos) {
  vec2 uv = pos / iResolution.xy;
  float aspect = iResolution.x / iResolution.y;
  float t = iTime;
  vec2 q = uv - 0.5;
  q.x *= aspect;
  float cr = uCosRot;
  float sr = uSinRot;
  q = vec2(q.x * cr - q.y * sr, q.x * sr + q.y * cr);
  float r = length(q);
  float th = atan2g(q.y, q.x);
  vec3 col = vec3(0.01, 0.005, 0.02);
  for (int i = 0; i < 3; i++) {
    float fi = float(i);
    float k = uPetalCount + 2.0 * fi;
    float phase = t * (0.3 + 0.15 * fi) + 2.094 * fi;
    float amp = 0.25 + 0.05 * fi;
    float rose = amp * cos(k * th + phase);
    float d = abs(r - abs(rose));
    float glow = clamp(uGlowWidth / (d + 0.001), 0.0, 3.0);
    vec3 neon = vec3(uNeonR[i], uNeonG[i], uNeonB[i]);
    col += neon * glow;
  }
  return clamp(col, 0.0, 1.0);
}
)GLSL");
    return s;
}

template <class F> TV3<F> TVmAnimNeonFlower::ShadeOf(F X, F Y) const
{
    const float rx = FResolution[0], ry = FResolution[1];
    const TV2<F> uv{X / rx, Y / ry};
    const float aspect = rx / ry;
    TV2<F> q{(uv.x - 0.5f) * aspect, uv.y - 0.5f};
    const float cr = FCosRot, sr = FSinRot;
    q = TV2<F>{q.x * cr - q.y * sr, q.x * sr + q.y * cr};
    const F r = Length(q);
    const F th = Atan2(q.y, q.x);
    TV3<F> col{0.01f, 0.005f, 0.02f};
    for (int i = 0; i < 3; ++i) {
        // d is the radial gap to the curve, and the glow falls off as GlowWidth/d, capped at 3.
        // With the default of 0.015: on the curve 0.015/0.001 = 15, capped to 3; at d = 0.015
        // about 0.94; at d = 0.15 about 0.1.
        const F rose = FAmp[i] * Cos(FK[i] * th + FPhase[i]);
        const F d = Abs(r - Abs(rose));
        const F glow = Clamp(GlowWidth / (d + 0.001f), 0.0f, 3.0f);
        const TVec3 neon = FNeon[i];
        col = col + TV3<F>{neon.x * glow, neon.y * glow, neon.z * glow};
    }
    // Unlike the GLSL, this applies no final clamp, so overlapping glows can push a channel above
    // 1.
    return col;
}

// ShadeOf's body is only in this file, so these two instantiations, for float and TPack, are the
// only ones other files can link to.
template TVec3 TVmAnimNeonFlower::ShadeOf<float>(float, float) const;
template TV3<TPack> TVmAnimNeonFlower::ShadeOf<TPack>(TPack, TPack) const;

void TVmAnimNeonFlower::ShadeRowCpu(int Y, int W, uint8_t* Out) const { ShaderRows::Row(*this, Y, W, Out); }

void TPlgShaderNeonFlower::ApplyParams(const std::vector<float>& Values, TVmAnimNeonFlower& Anim)
{
    // With fewer than six values, all three fields keep their previous settings.
    if (Values.size() < 6) return;
    Anim.PetalCount = Values[3];
    Anim.GlowWidth = Values[4];
    Anim.ColorShift = Values[5];
}
