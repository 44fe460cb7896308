/*
 * Returns GLSL text for the shared helpers and noise, written to compute what their C++ twins in
 * ShaderMath.h compute, so an edit here should be mirrored there.
 */
#include "ShaderMath.h"


namespace ShaderMath {

QString HelpersGlsl()
{
    // The equal-edge branch gives a step at e0 rather than dividing by zero, and atan2g returns 0
    // at the origin, where GLSL's atan(y, x) is undefined.
    return QStringLiteral(
        "float sstep(float e0, float e1, float x) {\n"
        "  if (e0 == e1) return x < e0 ? 0.0 : 1.0;\n"
        "  float u = clamp((x - e0) / (e1 - e0), 0.0, 1.0);\n"
        "  return u * u * (3.0 - 2.0 * u);\n"
        "}\n"
        "float atan2g(float y, float x) {\n"
        "  return (x == 0.0 && y == 0.0) ? 0.0 : atan(y, x);\n"
        "}\n");
}

QString NoiseGlsl()
{
    // Each noise value lies in [0, 1), and fbm weights its three octaves 0.5, 0.25 and 0.125, so
    // its result stays below 0.875; each octave doubles p and shifts it by 100.
    return QStringLiteral(
        "float hash(vec2 p) {\n"
        "  vec3 p3 = fract(vec3(p.x, p.y, p.x) * 0.1031);\n"
        "  p3 += dot(p3, p3.yzx + 33.33);\n"
        "  return fract((p3.x + p3.y) * p3.z);\n"
        "}\n"
        "float noise(vec2 p) {\n"
        "  vec2 i = floor(p);\n"
        "  vec2 f = fract(p);\n"
        "  f = f * f * (3.0 - 2.0 * f);\n"
        "  float a = hash(i);\n"
        "  float b = hash(i + vec2(1.0, 0.0));\n"
        "  float c = hash(i + vec2(0.0, 1.0));\n"
        "  float d = hash(i + vec2(1.0, 1.0));\n"
        "  return mix(mix(a, b, f.x), mix(c, d, f.x), f.y);\n"
        "}\n"
        "float fbm(vec2 p) {\n"
        "  float v = 0.0;\n"
        "  float a = 0.5;\n"
        "  for (int i = 0; i < 3; i++) {\n"
        "    v += a * noise(p);\n"
        "    p = 2.0 * p + vec2(100.0);\n"
        "    a *= 0.5;\n"
        "  }\n"
        "  return v;\n"
        "}\n");
}

}  // namespace ShaderMath
