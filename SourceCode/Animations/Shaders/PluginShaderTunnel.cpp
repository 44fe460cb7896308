/*
 * Renders a flight down a banded tube. Each pixel's angle around the centre and its inverse
 * distance from it become texture coordinates, time scrolls along the depth, a cosine palette
 * colours the bands and a fog term darkens the middle. The centre is pushed by the pointer and by
 * a slow bend. SetUniforms works out both shifts and the scaled time once a frame, and ShadeOf
 * uses those fields. The GLSL gets only the bend as uniforms and recomputes the pointer shift and
 * scaled time itself, so the two must be kept in step.
 */
#include "PluginShaderTunnel.h"

#include "ShaderRows.h"

#include <algorithm>
#include <cmath>

using namespace ShaderMath;

std::vector<RShaderParamDef> TPlgShaderTunnel::ParamTable()
{
    auto defs = CommonParamDefs(0.1f, 5.0f, 1.0f, 0.1f, QStringLiteral("%.1f"), 1.0f);
    defs.push_back(OwnParamDef(QStringLiteral("Tunnel Speed"), QStringLiteral("uTunnelSpeed"), 0.5f, 5.0f, 1.5f, 0.1f,
                               QStringLiteral("%.1f")));
    defs.push_back(OwnParamDef(QStringLiteral("Band Count"), QStringLiteral("uBandCount"), 2.0f, 20.0f, 8.0f, 1.0f,
                               QStringLiteral("%.0f")));
    defs.push_back(OwnParamDef(QStringLiteral("Color Shift"), QStringLiteral("uColorShift"), 0.0f, 6.28f, 0.0f, 0.1f,
                               QStringLiteral("%.2f")));
    return defs;
}

void TVmAnimTunnel::SetUniforms(float)
{
    SetPointer(MouseX, MouseY);
    const float rx = FResolution[0], ry = FResolution[1];
    TVec2 m{Mouse[0] / rx - 0.5f, Mouse[1] / ry - 0.5f};
    // Only x is widened by the aspect ratio, as with the shader's q, so the shift is in the same
    // units as q.
    m.x *= rx / ry;
    // A pointer at the viewport centre gives no shift. At the right edge of a 16:9 view, m.x is
    // 0.5·1.778 ≈ 0.89, so q moves by about 0.27.
    FPointerShift = {0.3f * m.x, 0.3f * m.y};
    FT = FTime * TunnelSpeed;
    // The centre drifts up to 0.1 across and 0.08 up and down, on slow cycles of about 21 and 31
    // seconds of scaled time.
    FBend = {0.1f * std::sin(0.3f * FT), 0.08f * std::cos(0.2f * FT)};
    SetUniform("uBendX", FBend.x);
    SetUniform("uBendY", FBend.y);
    SetUniform("uTunnelSpeed", TunnelSpeed);
    SetUniform("uBandCount", BandCount);
    SetUniform("uColorShift", ColorShift);
}

QString TVmAnimTunnel::GetShaderSource() const
{
    // The centre's bend, once a frame.
    QString s = QStringLiteral("uniform float uTunnelSpeed;\nuniform float uBandCount;\nuniform float uColorShift;\n"
                               "uniform float uBendX;\nuniform float uBendY;\n");
    s += HelpersGlsl();
    s += CosPaletteSkSL();
    s += QStringLiteral(R"GLSL(vec3 shade(vec2 pos) {
  vec2 uv = pos / iResolution.xy;
  float aspect = iResolution.x / iResolution.y;
  vec2 q = uv - 0.5;
  q.x *= aspect;
  vec2 m = vec2(iMouse.x / iResolution.x - 0.5, iMouse.y / iResolution.y - 0.5);
  m.x *= aspect;
  q = q + 0.3 * m;
  float T = iTime * uTunnelSpeed;
  q = q + vec2(uBendX, uBendY);
  float angle = atan2g(q.y, q.x) / 6.28318;
  float radius = length(q);
  float depth = 1.0 / (radius + 0.001);
  float tx = angle;
  float ty = 0.5 * depth + T;
  float twist = 3.0 * sin(6.28318 * tx) / 6.28318;
  float pattern = 0.5 * sin(tx * uBandCount * 6.28318 + 4.0 * ty) + 0.5 + 0.3 * sin(2.0 * ty + twist);
  vec3 c = cosPalette(pattern + uColorShift + 0.05 * T, vec3(0.5), vec3(0.5), vec3(1.0, 1.0, 0.5), vec3(0.8, 0.9, 0.3));
  float fog = 1.0 - exp(-3.0 * radius);
  return clamp(c * fog + vec3(0.1, 0.05, 0.15) * (1.0 - fog), 0.0, 1.0);
}
)GLSL");
    return s;
}

template <class F> TV3<F> TVmAnimTunnel::ShadeOf(F X, F Y) const
{
    const float rx = FResolution[0], ry = FResolution[1];
    const TV2<F> uv{X / rx, Y / ry};
    const float aspect = rx / ry;
    TV2<F> q{(uv.x - 0.5f) * aspect, uv.y - 0.5f};
    q = TV2<F>{q.x + FPointerShift.x, q.y + FPointerShift.y};
    const float T = FT;
    q = TV2<F>{q.x + FBend.x, q.y + FBend.y};
    // The angle is in turns, within -0.5…0.5.
    const F angle = Atan2(q.y, q.x) / 6.28318f;
    const F radius = Length(q);
    // Depth grows toward the centre: r = 0.5 gives about 2 and r = 0 gives 1000. The 0.001 keeps
    // the centre from dividing by zero.
    const F depth = 1.0f / (radius + 0.001f);
    const F tx = angle;
    // Adding the scaled time to ty scrolls the bands along the tube's depth, which gives the sense
    // of travel.
    const F ty = 0.5f * depth + T;
    // The angle jumps by a whole turn left of the centre: every term of it
    // goes round a whole number of times there, or the picture has a seam.
    const F twist = 3.0f * Sin(6.28318f * tx) / 6.28318f;
    const F pattern = 0.5f * Sin(tx * BandCount * 6.28318f + 4.0f * ty) + 0.5f + 0.3f * Sin(2.0f * ty + twist);
    const TV3<F> c = CosPalette(pattern + ColorShift + 0.05f * T, {0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f},
                                {1.0f, 1.0f, 0.5f}, {0.8f, 0.9f, 0.3f});
    // Fog is 0 at the centre, leaving only the dark (0.1, 0.05, 0.15), and about 0.78 at r = 0.5.
    // Unlike the GLSL, the result is not clamped.
    const F fog = 1.0f - Exp(-3.0f * radius);
    return c * fog + TV3<F>{0.1f, 0.05f, 0.15f} * (1.0f - fog);
}

template TVec3 TVmAnimTunnel::ShadeOf<float>(float, float) const;
template TV3<TPack> TVmAnimTunnel::ShadeOf<TPack>(TPack, TPack) const;

void TVmAnimTunnel::ShadeRowCpu(int Y, int W, uint8_t* Out) const { ShaderRows::Row(*this, Y, W, Out); }

void TPlgShaderTunnel::ApplyParams(const std::vector<float>& Values, TVmAnimTunnel& Anim)
{
    // With fewer than six values, all three fields keep their previous settings.
    if (Values.size() < 6) return;
    Anim.TunnelSpeed = Values[3];
    // E.g. a slider value of 7.6 becomes 8 bands.
    Anim.BandCount = std::round(Values[4]);  // whole bands: no seam
    Anim.ColorShift = Values[5];
}
