/*
 * Sums circular waves from five centres that wander on looping paths and one from the pointer,
 * each fading with distance, and turns the summed height into a blue-toned colour. SetUniforms
 * places the centres and the pointer in the shader's units once a frame and uploads the centres as
 * two float arrays. WaveOf repeats the GLSL's wave sum on the CPU from the same fields and ShadeOf
 * colours it, so the GLSL and C++ must be kept in step. In these units, y runs 0…1 up the viewport
 * and x is scaled by the aspect ratio.
 */
#include "PluginShaderWaterRipples.h"

#include "ShaderRows.h"

#include <algorithm>
#include <cmath>

using namespace ShaderMath;

std::vector<RShaderParamDef> TPlgShaderWaterRipples::ParamTable()
{
    auto defs = CommonParamDefs(0.1f, 5.0f, 1.0f, 0.1f, QStringLiteral("%.1f"), 1.0f);
    defs.push_back(OwnParamDef(QStringLiteral("Wave Freq"), QStringLiteral("uWaveFreq"), 5.0f, 30.0f, 15.0f, 1.0f,
                               QStringLiteral("%.0f")));
    defs.push_back(OwnParamDef(QStringLiteral("Wave Amp"), QStringLiteral("uWaveAmp"), 0.01f, 0.2f, 0.05f, 0.01f,
                               QStringLiteral("%.2f")));
    defs.push_back(OwnParamDef(QStringLiteral("Damping"), QStringLiteral("uDamping"), 0.3f, 1.0f, 0.8f, 0.05f,
                               QStringLiteral("%.2f")));
    return defs;
}

void TVmAnimWaterRipples::SetUniforms(float)
{
    SetPointer(MouseX, MouseY);
    const float rx = FResolution[0], ry = FResolution[1];
    const float aspect = rx / ry;
    const float t = FTime;
    for (int i = 0; i < 5; ++i) {
        const float fi = float(i);
        // Each centre swings 0.3 around the middle, x at 0.5 rad/s and y at 0.7 rad/s. The five
        // are spread a fifth of a turn apart in x and a quarter of a turn in y. At t = 0 the first
        // sits at (0.8·aspect, 0.5).
        FCentre[i] = {(0.5f + 0.3f * std::cos(0.5f * t + 1.2566f * fi)) * aspect,
                      0.5f + 0.3f * std::sin(0.7f * t + 1.5708f * fi)};
        // The centres are split into X and Y arrays for the float-array uniforms; FCentre is what
        // the CPU path reads.
        FCentreX[i] = FCentre[i].x;
        FCentreY[i] = FCentre[i].y;
    }
    SetUniformArray("uCentreX", FCentreX, 5);
    SetUniformArray("uCentreY", FCentreY, 5);
    // This uses the same units as p in WaveOf; the GLSL recomputes it from iMouse.
    FPointer = {Mouse[0] / rx * aspect, Mouse[1] / ry};
    SetUniform("uWaveFreq", WaveFreq);
    SetUniform("uWaveAmp", WaveAmp);
    SetUniform("uDamping", Damping);
}

QString TVmAnimWaterRipples::GetShaderSource() const
{
    // The ring centres, once a frame.
    QString s = QStringLiteral("uniform float uWaveFreq;\nuniform float uWaveAmp;\nuniform float uDamping;\n"
                               "uniform float uCentreX[5];\nuniform float uCentreY[5];\n");
    s += HelpersGlsl();
    s += CosPaletteSkSL();
    s += QStringLiteral(R"GLSL(vec3 shade(vec2 pos) {
  vec2 uv = pos / iResolution.xy;
  float aspect = iResolution.x / iResolution.y;
  float t = iTime;
  vec2 p = vec2(uv.x * aspect, uv.y);
  float k = (1.0 - uDamping) * 5.0;
  float wave = 0.0;
  for (int i = 0; i < 5; i++) {
    float fi = float(i);
    vec2 c = vec2(uCentreX[i], uCentreY[i]);
    float d = length(p - c);
    wave += sin(d * uWaveFreq - 3.0 * t + fi) * uWaveAmp * exp(-d * k);
  }
  vec2 m = vec2(iMouse.x / iResolution.x * aspect, iMouse.y / iResolution.y);
  float dm = length(p - m);
  wave += sin(dm * uWaveFreq * 1.5 - 4.0 * t) * uWaveAmp * 1.5 * exp(-dm * k);
  vec3 col = cosPalette(3.0 * wave + 0.1 * t, vec3(0.05, 0.1, 0.15), vec3(0.3, 0.4, 0.5), vec3(1.0), vec3(0.0, 0.1, 0.2))
      + wave * vec3(0.8, 0.9, 1.0) * 2.0;
  return clamp(col, 0.0, 1.0);
}
)GLSL");
    return s;
}


template <class F> F TVmAnimWaterRipples::WaveOf(F X, F Y) const
{
    const float rx = FResolution[0], ry = FResolution[1];
    const TV2<F> uv{X / rx, Y / ry};
    const float aspect = rx / ry;
    const float t = FTime;
    const TV2<F> p{uv.x * aspect, uv.y};
    // This is the falloff rate. Damping 1 gives k = 0, so there is no fading; the default 0.8
    // gives k = 1, so a ring 1 unit away keeps exp(-1) ≈ 37% of its height.
    const float k = (1.0f - Damping) * 5.0f;
    F wave = 0.0f;
    for (int i = 0; i < 5; ++i) {
        const TVec2 c = FCentre[i];
        const F d = Length(TV2<F>{p.x - c.x, p.y - c.y});
        // Adding i to the phase keeps the five rings from cresting together.
        wave = wave + Sin(d * WaveFreq - 3.0f * t + float(i)) * WaveAmp * Exp(-d * k);
    }
    const TVec2 m = FPointer;
    const F dm = Length(TV2<F>{p.x - m.x, p.y - m.y});
    // The pointer's ring has 1.5 times the frequency and height of the others and moves at 4 rad/s
    // against their 3.
    wave = wave + Sin(dm * WaveFreq * 1.5f - 4.0f * t) * WaveAmp * 1.5f * Exp(-dm * k);
    return wave;
}

template <class F> TV3<F> TVmAnimWaterRipples::ShadeOf(F X, F Y) const
{
    const F wave = WaveOf(X, Y);
    // The palette follows three times the height and drifts with time. The added wave·(1.6, 1.8,
    // 2.0) brightens crests toward blue-white and darkens troughs. Unlike the GLSL, the result is
    // not clamped.
    const TV3<F> col = CosPalette(3.0f * wave + 0.1f * FTime, {0.05f, 0.1f, 0.15f}, {0.3f, 0.4f, 0.5f},
                                  {1.0f, 1.0f, 1.0f}, {0.0f, 0.1f, 0.2f}) +
                       TV3<F>{wave * 0.8f * 2.0f, wave * 0.9f * 2.0f, wave * 1.0f * 2.0f};
    return col;
}

template TVec3 TVmAnimWaterRipples::ShadeOf<float>(float, float) const;
template TV3<TPack> TVmAnimWaterRipples::ShadeOf<TPack>(TPack, TPack) const;

void TVmAnimWaterRipples::ShadeRowCpu(int Y, int W, uint8_t* Out) const { ShaderRows::Row(*this, Y, W, Out); }

void TPlgShaderWaterRipples::ApplyParams(const std::vector<float>& Values, TVmAnimWaterRipples& Anim)
{
    // With fewer than six values, all three fields keep their previous settings.
    if (Values.size() < 6) return;
    Anim.WaveFreq = Values[3];
    Anim.WaveAmp = Values[4];
    Anim.Damping = Values[5];
}
