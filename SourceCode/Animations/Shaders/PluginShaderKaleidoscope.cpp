/*
 * Renders the Kaleidoscope effect from the same maths in GLSL (GetShaderSource) and in C++
 * (ShadeOf, run per row by ShadeRowCpu through ShaderRows::Row). SetUniforms runs first each
 * frame: it passes the pointer on, then works out the turn's cosine and sine once and hands them
 * to both paths, so no pixel recomputes them. Each pixel is rotated, folded into one mirrored
 * wedge and coloured by a sum of sines through a cosine palette.
 */
#include "PluginShaderKaleidoscope.h"

#include "ShaderRows.h"

#include <algorithm>
#include <cmath>

using namespace ShaderMath;

std::vector<RShaderParamDef> TPlgShaderKaleidoscope::ParamTable()
{
    auto defs = CommonParamDefs(0.1f, 5.0f, 1.0f, 0.1f, QStringLiteral("%.1f"), 1.0f);
    defs.push_back(OwnParamDef(QStringLiteral("Segments"), QStringLiteral("uSegments"), 3.0f, 16.0f, 8.0f, 1.0f,
                               QStringLiteral("%d"), spkInteger));
    defs.push_back(OwnParamDef(QStringLiteral("Inner Scale"), QStringLiteral("uInnerScale"), 0.5f, 5.0f, 2.0f, 0.1f,
                               QStringLiteral("%.1f")));
    defs.push_back(OwnParamDef(QStringLiteral("Color Shift"), QStringLiteral("uColorShift"), 0.0f, 6.28f, 0.0f, 0.1f,
                               QStringLiteral("%.1f")));
    return defs;
}

void TVmAnimKaleidoscope::SetUniforms(float)
{
    SetPointer(MouseX, MouseY);
    // Mouse[0] at half of FResolution[0] adds no turn, while 0 and FResolution[0] add -pi/2 and
    // +pi/2. On top of that the turn grows by 0.1 radian per time unit, so at FTime 0 with the
    // centred value, cos is 1 and sin is 0.
    const float rot = (Mouse[0] / FResolution[0] - 0.5f) * 3.14159f + 0.1f * FTime;
    FCosRot = std::cos(rot);
    FSinRot = std::sin(rot);
    SetUniform("uCosRot", FCosRot);
    SetUniform("uSinRot", FSinRot);
    SetUniform("uSegments", Segments);
    SetUniform("uInnerScale", InnerScale);
    SetUniform("uColorShift", ColorShift);
}

QString TVmAnimKaleidoscope::GetShaderSource() const
{
    // Cosine and sine of the turn, once a frame.
    QString s = QStringLiteral("uniform float uSegments;\nuniform float uInnerScale;\nuniform float uColorShift;\n"
                               "uniform float uCosRot;\nuniform float uSinRot;\n");
    s += HelpersGlsl();
    s += CosPaletteSkSL();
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
  float seg = 6.28318 / uSegments;
  th = mod(th, seg);
  th = abs(th - 0.5 * seg);
  vec2 p = vec2(r * cos(th), r * sin(th)) * uInnerScale;
  float v = 0.5 * sin(3.0 * p.x + 0.7 * t) + 0.4 * sin(4.0 * p.y - 0.5 * t) + 0.3 * sin(2.5 * (p.x + p.y) + 0.9 * t)
      + 0.3 * sin(5.0 * r - 1.2 * t);
  vec3 col = cosPalette(v + uColorShift + 0.03 * t, vec3(0.5), vec3(0.5), vec3(1.0, 0.7, 0.4), vec3(0.0, 0.15, 0.2))
      * (1.0 - 0.5 * r);
  return clamp(col, 0.0, 1.0);
}
)GLSL");
    return s;
}

template <class F> TV3<F> TVmAnimKaleidoscope::ShadeOf(F X, F Y) const
{
    const float rx = FResolution[0], ry = FResolution[1];
    const TV2<F> uv{X / rx, Y / ry};
    const float aspect = rx / ry;
    const float t = FTime;
    TV2<F> q{(uv.x - 0.5f) * aspect, uv.y - 0.5f};
    const float cr = FCosRot, sr = FSinRot;
    // This rotates q by the frame's turn; the rotation leaves r unchanged, so only the wedge
    // pattern turns.
    q = TV2<F>{q.x * cr - q.y * sr, q.x * sr + q.y * cr};
    const F r = Length(q);
    F th = Atan2(q.y, q.x);
    const float seg = 6.28318f / Segments;
    // Mod folds the angle into one wedge of width seg, and Abs mirrors it about the wedge's
    // middle, so neighbouring wedges are reflections. With 8 segments seg ≈ 0.785, and angles 0.1
    // and 0.685 both end at ≈ 0.293.
    th = Mod(th, seg);
    th = Abs(th - 0.5f * seg);
    const TV2<F> p{r * Cos(th) * InnerScale, r * Sin(th) * InnerScale};
    const F v = 0.5f * Sin(3.0f * p.x + 0.7f * t) + 0.4f * Sin(4.0f * p.y - 0.5f * t) +
                0.3f * Sin(2.5f * (p.x + p.y) + 0.9f * t) + 0.3f * Sin(5.0f * r - 1.2f * t);
    // The palette phase drifts with time and ColorShift, and the last factor darkens towards the
    // edges. For example, a 16:9 corner lies at r ≈ 1.02 and keeps about half its brightness.
    return CosPalette(v + ColorShift + 0.03f * t, {0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f}, {1.0f, 0.7f, 0.4f},
                      {0.0f, 0.15f, 0.2f}) *
           (1.0f - 0.5f * r);
}

template TVec3 TVmAnimKaleidoscope::ShadeOf<float>(float, float) const;
template TV3<TPack> TVmAnimKaleidoscope::ShadeOf<TPack>(TPack, TPack) const;

void TVmAnimKaleidoscope::ShadeRowCpu(int Y, int W, uint8_t* Out) const { ShaderRows::Row(*this, Y, W, Out); }

void TPlgShaderKaleidoscope::ApplyParams(const std::vector<float>& Values, TVmAnimKaleidoscope& Anim)
{
    // Fewer than six values leaves all three fields unchanged; Segments takes the float as it is.
    if (Values.size() < 6) return;
    Anim.Segments = Values[3];
    Anim.InnerScale = Values[4];
    Anim.ColorShift = Values[5];
}
