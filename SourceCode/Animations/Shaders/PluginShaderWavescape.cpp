/*
 * Paints a field of overlapping sine waves. Up to 12 layers, each with its own frequency,
 * amplitude and drifting phase, are summed over a scaled position, averaged and run through a
 * cosine palette with a faint fine ripple on top. SetUniforms works out each layer's frequency,
 * amplitude and phase once a frame for ShadeOf. The GLSL recomputes them from its uniforms and
 * iTime, so the two sets of formulas must stay alike.
 */
#include "PluginShaderWavescape.h"

#include "ShaderRows.h"

#include <algorithm>
#include <cmath>

using namespace ShaderMath;

std::vector<RShaderParamDef> TPlgShaderWavescape::ParamTable()
{
    auto defs = CommonParamDefs(0.1f, 5.0f, 1.0f, 0.1f, QStringLiteral("%.1f"), 0.75f);
    defs.push_back(OwnParamDef(QStringLiteral("Wave Layers"), QStringLiteral("uWaveLayers"), 3.0f, 12.0f, 7.0f, 1.0f,
                               QStringLiteral("%.0f")));
    defs.push_back(OwnParamDef(QStringLiteral("Palette Offset"), QStringLiteral("uPaletteOffset"), 0.0f, 6.28f, 0.0f, 0.1f,
                               QStringLiteral("%.2f")));
    defs.push_back(OwnParamDef(QStringLiteral("Wave Scale"), QStringLiteral("uWaveScale"), 0.5f, 5.0f, 2.0f, 0.1f,
                               QStringLiteral("%.1f")));
    return defs;
}

void TVmAnimWavescape::SetUniforms(float)
{
    // WaveLayers is truncated and kept at least 1: 7.9 gives 7 and 0.5 gives 1.
    FLayers = int(std::max(1.0f, WaveLayers));
    for (int i = 0; i < std::min(FLayers, 12); ++i) {
        const float fi = float(i);
        // Layer 0 gets frequency 1.5 and amplitude 1, and layer 2 gets 3.1 and 0.5. Higher layers
        // are finer and fainter, and their phases drift faster, at 0.3 + 0.1i rad/s.
        FFreq[i] = 1.5f + 0.8f * fi;
        FAmp[i] = 1.0f / (1.0f + 0.5f * fi);
        FPhase[i] = 0.7f * fi + FTime * (0.3f + 0.1f * fi);
    }
    SetUniform("uWaveLayers", std::max(1.0f, WaveLayers));
    SetUniform("uPaletteOffset", PaletteOffset);
    SetUniform("uWaveScale", WaveScale);
}

QString TVmAnimWavescape::GetShaderSource() const
{
    QString s = QStringLiteral("uniform float uWaveLayers;\nuniform float uPaletteOffset;\nuniform float uWaveScale;\n");
    s += HelpersGlsl();
    s += CosPaletteSkSL();
    s += QStringLiteral(R"GLSL(vec3 shade(vec2 pos) {
  vec2 uv = pos / iResolution.xy;
  float aspect = iResolution.x / iResolution.y;
  float t = iTime;
  vec2 p = vec2(uv.x * aspect, uv.y) * uWaveScale;
  int n = int(uWaveLayers);
  float v = 0.0;
  for (int i = 0; i < 12; i++) {
    if (i >= n) break;
    float fi = float(i);
    float freq = 1.5 + 0.8 * fi;
    float amp = 1.0 / (1.0 + 0.5 * fi);
    float phase = 0.7 * fi + t * (0.3 + 0.1 * fi);
    v += amp * sin(p.x * freq + phase) + 0.5 * amp * sin(0.7 * p.y * freq + 1.3 * phase)
        + 0.3 * amp * sin(0.5 * (p.x + p.y) * freq + 0.8 * phase);
  }
  v = v / float(n);
  vec3 col = cosPalette(v + uPaletteOffset + 0.05 * t, vec3(0.5), vec3(0.5), vec3(1.0), vec3(0.0, 0.33, 0.67))
      + 0.03 * sin(20.0 * v + t);
  return clamp(col, 0.0, 1.0);
}
)GLSL");
    return s;
}

template <class F> TV3<F> TVmAnimWavescape::ShadeOf(F X, F Y) const
{
    const float rx = FResolution[0], ry = FResolution[1];
    const TV2<F> uv{X / rx, Y / ry};
    const float aspect = rx / ry;
    const float t = FTime;
    // WaveScale zooms the pattern. x is widened by the aspect ratio so the waves keep their shape
    // on wide screens.
    const TV2<F> p{uv.x * aspect * WaveScale, uv.y * WaveScale};
    const int n = FLayers;
    F v = 0.0f;
    for (int i = 0; i < std::min(n, 12); ++i) {
        const float freq = FFreq[i], amp = FAmp[i], phase = FPhase[i];
        // Each layer adds three sines: one along x; one along y at 0.7 of the frequency and half
        // the height; and one along the diagonal at half the frequency and 0.3 of the height.
        v = v + (amp * Sin(p.x * freq + phase) + 0.5f * amp * Sin(0.7f * p.y * freq + 1.3f * phase) +
                 0.3f * amp * Sin(0.5f * (p.x + p.y) * freq + 0.8f * phase));
    }
    // The average divides by FLayers, matching the GLSL's float(n).
    v = v / float(n);
    // The last term adds up to ±0.03 to every channel. Unlike the GLSL, the result is not clamped.
    return CosPalette(v + PaletteOffset + 0.05f * t, {0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f}, {1.0f, 1.0f, 1.0f},
                      {0.0f, 0.33f, 0.67f}) +
           0.03f * Sin(20.0f * v + t);
}

template TVec3 TVmAnimWavescape::ShadeOf<float>(float, float) const;
template TV3<TPack> TVmAnimWavescape::ShadeOf<TPack>(TPack, TPack) const;

void TVmAnimWavescape::ShadeRowCpu(int Y, int W, uint8_t* Out) const { ShaderRows::Row(*this, Y, W, Out); }

void TPlgShaderWavescape::ApplyParams(const std::vector<float>& Values, TVmAnimWavescape& Anim)
{
    // With fewer than six values, all three fields keep their previous settings.
    if (Values.size() < 6) return;
    Anim.WaveLayers = Values[3];
    Anim.PaletteOffset = Values[4];
    Anim.WaveScale = Values[5];
}
