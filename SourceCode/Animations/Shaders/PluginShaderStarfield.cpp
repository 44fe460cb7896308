/*
 * Ray-marches a folded fractal volume. Each pixel casts a ray from a start point that moves with
 * time, takes seven samples along it and sums their fractal energy into a dim, slightly tinted
 * colour. Two turns set by the pointer, one in the xz plane and one in xy, are applied to both the
 * ray direction and the start. SetUniforms computes the turns' cosines and sines and the turned
 * start once a frame for ShadeOf. The GLSL instead recomputes them per pixel from iMouse and
 * iTime, so the formulas in both must match.
 */
#include "PluginShaderStarfield.h"

#include "ShaderRows.h"

#include <algorithm>
#include <cmath>

using namespace ShaderMath;

std::vector<RShaderParamDef> TPlgShaderStarfield::ParamTable()
{
    auto defs = CommonParamDefs(0.01f, 0.5f, 0.03f, 0.01f, QStringLiteral("%.2f"), 0.3f);
    defs.push_back(OwnParamDef(QStringLiteral("Brightness"), QStringLiteral("uBrightness"), 0.0005f, 0.005f, 0.0015f, 0.0001f,
                               QStringLiteral("%.4f")));
    defs.push_back(OwnParamDef(QStringLiteral("Zoom"), QStringLiteral("uZoom"), 0.1f, 3.0f, 0.8f, 0.05f,
                               QStringLiteral("%.2f")));
    defs.push_back(OwnParamDef(QStringLiteral("Saturation"), QStringLiteral("uSaturation"), 0.0f, 1.0f, 0.85f, 0.05f,
                               QStringLiteral("%.2f")));
    return defs;
}

namespace {

// Turns V in the xz plane first and then in xy, the same order as the GLSL's rot2 calls; swapping
// the order gives a different direction.
template <class F> void Turn(TV3<F>& V, float C1, float S1, float C2, float S2)
{
    const TV2<F> xz = Rotate(TV2<F>{V.x, V.z}, C1, S1);
    V.x = xz.x;
    V.z = xz.y;
    const TV2<F> xy = Rotate(TV2<F>{V.x, V.y}, C2, S2);
    V.x = xy.x;
    V.y = xy.y;
}

}  // namespace

void TVmAnimStarfield::SetUniforms(float)
{
    SetPointer(MouseX, MouseY);
    // A pointer at the left or top edge gives 0.5 and 0.8 rad, and at the far edge 0.7 and 1.0, so
    // the view only tilts by 0.2 rad across the whole monitor.
    const float a1 = 0.5f + Mouse[0] / FResolution[0] * 0.2f;
    const float a2 = 0.8f + Mouse[1] / FResolution[1] * 0.2f;
    FCos1 = std::cos(a1);
    FSin1 = std::sin(a1);
    FCos2 = std::cos(a2);
    FSin2 = std::sin(a2);
    const float t = FTime;
    // The start moves 2 units in x and 1 in y per second of effect time; at t = 0 it is (1, 0.5,
    // -1.5) before the turns.
    FFrom = TVec3{1.0f, 0.5f, 0.5f} + TVec3{2.0f * t, t, -2.0f};
    Turn(FFrom, FCos1, FSin1, FCos2, FSin2);
    SetUniform("uBrightness", Brightness);
    SetUniform("uZoom", Zoom);
    SetUniform("uSaturation", Saturation);
}

QString TVmAnimStarfield::GetShaderSource() const
{
    QString s = QStringLiteral("uniform float uBrightness;\nuniform float uZoom;\nuniform float uSaturation;\n");
    s += HelpersGlsl();
    s += QStringLiteral(R"GLSL(vec2 rot2(vec2 v, float a) {
  float c = cos(a);
  float s = sin(a);
  return vec2(v.x * c - v.y * s, v.x * s + v.y * c);
}
vec3 shade(vec2 pos) {
  vec2 uv = pos / iResolution.xy;
  float t = iTime;
  vec2 p2 = uv - 0.5;
  p2.y = p2.y * iResolution.y / iResolution.x;
  vec3 dir = vec3(p2.x * uZoom, p2.y * uZoom, 1.0);
  float a1 = 0.5 + iMouse.x / iResolution.x * 0.2;
  float a2 = 0.8 + iMouse.y / iResolution.y * 0.2;
  dir.xz = rot2(dir.xz, a1);
  dir.xy = rot2(dir.xy, a2);
  vec3 from = vec3(1.0, 0.5, 0.5) + vec3(2.0 * t, t, -2.0);
  from.xz = rot2(from.xz, a1);
  from.xy = rot2(from.xy, a2);
  float s = 0.1;
  float fade = 1.0;
  vec3 v = vec3(0.0);
  for (int r = 0; r < 7; r++) {
    vec3 p = from + s * dir * 0.5;
    p = abs(vec3(0.85) - mod(p, vec3(1.7)));
    float pa = 0.0;
    float a = 0.0;
    for (int i = 0; i < 9; i++) {
      p = abs(p) / dot(p, p) - 0.53;
      float lp = length(p);
      a += abs(lp - pa);
      pa = lp;
    }
    a = a * a * a;
    v += fade;
    v += vec3(s, s * s, s * s * s * s) * a * uBrightness * fade;
    fade *= 0.68;
    s += 0.13;
  }
  float lv = length(v);
  v = mix(vec3(lv), v, uSaturation);
  return v * 0.01;
}
)GLSL");
    return s;
}

template <class F> TV3<F> TVmAnimStarfield::ShadeOf(F X, F Y) const
{
    const float rx = FResolution[0], ry = FResolution[1];
    const TV2<F> uv{X / rx, Y / ry};
    // Only y is scaled, by height/width, so x spans -0.5…0.5 at any aspect ratio.
    const TV2<F> p2{uv.x - 0.5f, (uv.y - 0.5f) * ry / rx};
    TV3<F> dir{p2.x * Zoom, p2.y * Zoom, F(1.0f)};
    Turn(dir, FCos1, FSin1, FCos2, FSin2);
    const TVec3 from = FFrom;
    float s = 0.1f, fade = 1.0f;
    TV3<F> v{};
    for (int r = 0; r < 7; ++r) {
        TV3<F> p{from.x + s * dir.x * 0.5f, from.y + s * dir.y * 0.5f, from.z + s * dir.z * 0.5f};
        // Folds space into cells 1.7 wide: each coordinate becomes |0.85 − mod(p, 1.7)|, within
        // 0…0.85, so the pattern repeats endlessly along the ray.
        p = TV3<F>{Abs(0.85f - Mod(p.x, 1.7f)), Abs(0.85f - Mod(p.y, 1.7f)), Abs(0.85f - Mod(p.z, 1.7f))};
        F pa = 0.0f, a = 0.0f;
        // Nine inversion-and-shift steps. a sums how much the point's length changes at each step,
        // and cubing it afterwards makes the bright spots stand out.
        for (int i = 0; i < 9; ++i) {
            const F d = Dot(p, p);
            p = TV3<F>{Abs(p.x) / d - 0.53f, Abs(p.y) / d - 0.53f, Abs(p.z) / d - 0.53f};
            const F lp = Length(p);
            a = a + Abs(lp - pa);
            pa = lp;
        }
        a = a * a * a;
        // Every sample first adds fade to all channels as a grey floor. Over seven samples this
        // sums to about 2.91, or 0.029 after the final ×0.01.
        v = v + fade;
        // Red, green and blue weigh the energy by s, s² and s⁴. Since s runs from 0.1 to 0.88, red
        // leads and far samples carry more colour, e.g. weights of (0.88, 0.77, 0.60) at the last
        // sample.
        v = v + TV3<F>{s * a * Brightness * fade, s * s * a * Brightness * fade, s * s * s * s * a * Brightness * fade};
        fade *= 0.68f;
        s += 0.13f;
    }
    const F lv = Length(v);
    // Saturation 0 gives grey at v's length on every channel; 1 keeps v as it is.
    v = Mix(TV3<F>{lv, lv, lv}, v, Saturation);
    return v * 0.01f;
}

template TVec3 TVmAnimStarfield::ShadeOf<float>(float, float) const;
template TV3<TPack> TVmAnimStarfield::ShadeOf<TPack>(TPack, TPack) const;

void TVmAnimStarfield::ShadeRowCpu(int Y, int W, uint8_t* Out) const { ShaderRows::Row(*this, Y, W, Out); }

void TPlgShaderStarfield::ApplyParams(const std::vector<float>& Values, TVmAnimStarfield& Anim)
{
    // With fewer than six values, all three fields keep their previous settings.
    if (Values.size() < 6) return;
    Anim.Brightness = Values[3];
    Anim.Zoom = Values[4];
    Anim.Saturation = Values[5];
}
