/*
 * Builds a layered sine plasma. Up to 12 layers each add three sines of a point that is scaled and
 * pushed after every layer, and the average is turned into colour by three sines a third of a turn
 * apart. SetUniforms picks the layer count and each layer's sine and cosine of time once a frame.
 * The GLSL reads these as uniform arrays and ShadeOf reads the same fields on the CPU path, so
 * both must be kept in step. Unlike the other effects here, it does not read the pointer.
 */
#include "PluginShaderPlasma.h"

#include "ShaderRows.h"

#include <algorithm>
#include <cmath>

using namespace ShaderMath;

std::vector<RShaderParamDef> TPlgShaderPlasma::ParamTable()
{
    auto defs = CommonParamDefs(0.1f, 5.0f, 1.0f, 0.1f, QStringLiteral("%.1f"), 1.0f);
    defs.push_back(OwnParamDef(QStringLiteral("Complexity"), QStringLiteral("uComplexity"), 3.0f, 12.0f, 7.0f, 1.0f,
                               QStringLiteral("%.0f")));
    defs.push_back(OwnParamDef(QStringLiteral("Color Shift"), QStringLiteral("uColorShift"), 0.0f, 6.28f, 0.0f, 0.1f,
                               QStringLiteral("%.2f")));
    return defs;
}

void TVmAnimPlasma::SetUniforms(float)
{
    const float t = FTime;
    // Complexity is truncated and kept within 1…12: 7.6 gives 7, 0.4 gives 1 and 20 gives 12, so
    // FSin and FCos are never indexed past 12.
    FLayers = std::clamp(int(std::max(1.0f, Complexity)), 0, 12);
    for (int i = 0; i < FLayers; ++i) {
        const float fi = float(i);
        FSin[i] = std::sin(t + 0.5f * fi);
        FCos[i] = std::cos(0.7f * t + 0.3f * fi);
    }
    // All 12 slots are uploaded. Slots at or past FLayers keep earlier values, but the GLSL loop
    // stops at int(uComplexity) before reading them.
    SetUniformArray("uLayerSin", FSin, 12);
    SetUniformArray("uLayerCos", FCos, 12);
    // The max(1) keeps the GLSL's divisor, 3·uComplexity, at least 3.
    SetUniform("uComplexity", std::max(1.0f, Complexity));
    SetUniform("uColorShift", ColorShift);
}

QString TVmAnimPlasma::GetShaderSource() const
{
    // Each layer's sine and cosine of time, once a frame.
    QString s = QStringLiteral("uniform float uComplexity;\nuniform float uColorShift;\n"
                               "uniform float uLayerSin[12];\nuniform float uLayerCos[12];\n");
    s += HelpersGlsl();
    s += QStringLiteral(R"GLSL(vec3 shade(vec2 pos) {
  vec2 uv = pos / iResolution.xy;
  float t = iTime;
  vec2 c = uv * 5.0 - 2.5;
  float v = 0.0;
  int n = int(uComplexity);
  for (int i = 0; i < 12; i++) {
    if (i >= n) break;
    float fi = float(i);
    float s = uLayerSin[i];
    float co = uLayerCos[i];
    v += sin(c.x * (1.0 + s) + t) + cos(c.y * (1.0 + co) + 0.8 * t) + sin(c.x * c.y + 0.5 * t);
    c = 1.1 * c + vec2(0.3 * s, 0.3 * co);
  }
  v = v / (3.0 * uComplexity);
  float a = 3.14159 * v + uColorShift;
  return vec3(sin(a), sin(a + 2.094), sin(a + 4.189)) * 0.5 + 0.5;
}
)GLSL");
    return s;
}

template <class F> TV3<F> TVmAnimPlasma::ShadeOf(F X, F Y) const
{
    const TV2<F> uv{X / FResolution[0], Y / FResolution[1]};
    const float t = FTime;
    const float complexity = std::max(1.0f, Complexity);
    TV2<F> c{uv.x * 5.0f - 2.5f, uv.y * 5.0f - 2.5f};
    F v = 0.0f;
    for (int i = 0; i < FLayers; ++i) {
        const float s = FSin[i], co = FCos[i];
        v = v + (Sin(c.x * (1.0f + s) + t) + Cos(c.y * (1.0f + co) + 0.8f * t) + Sin(c.x * c.y + 0.5f * t));
        // Each layer zooms the point by 1.1 and shifts it by 0.3 of that layer's sine and cosine,
        // so later layers sample finer detail.
        c = TV2<F>{1.1f * c.x + 0.3f * s, 1.1f * c.y + 0.3f * co};
    }
    // The divisor uses the untruncated Complexity while the loop ran int(Complexity) layers:
    // Complexity 7.5 runs 7 layers over 22.5. With a whole number, each layer adds at most 3, so v
    // stays within -1…1.
    v = v / (3.0f * complexity);
    const F a = 3.14159f * v + ColorShift;
    // The channels are sin(a) at offsets of a third of a turn, mapped to 0…1. E.g. v = 0 with
    // ColorShift 0 gives (0.5, 0.93, 0.07).
    return TV3<F>{Sin(a), Sin(a + 2.094f), Sin(a + 4.189f)} * 0.5f + 0.5f;
}

template TVec3 TVmAnimPlasma::ShadeOf<float>(float, float) const;
template TV3<TPack> TVmAnimPlasma::ShadeOf<TPack>(TPack, TPack) const;

void TVmAnimPlasma::ShadeRowCpu(int Y, int W, uint8_t* Out) const { ShaderRows::Row(*this, Y, W, Out); }

void TPlgShaderPlasma::ApplyParams(const std::vector<float>& Values, TVmAnimPlasma& Anim)
{
    // With fewer than five values, both fields keep their previous settings.
    if (Values.size() < 5) return;
    Anim.Complexity = Values[3];
    Anim.ColorShift = Values[4];
}
