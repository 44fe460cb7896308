#pragma once
// The GLSL helpers the shader effects share, once as GLSL text and once as
// their C++ twins (the CPU path and the tests' oracle): small vectors with
// the GLSL operations the effects use, cosPalette, the hash, value noise and
// fbm of Fire and Aurora, a smoothstep defined for reversed edges and an
// atan2 defined at the origin. Single precision throughout, as on the GPU.
// Pure functions: any thread.

#include <QString>
#include <cmath>

namespace ShaderMath {

struct TVec2 {
    float x = 0, y = 0;
};
struct TVec3 {
    float x = 0, y = 0, z = 0;
};

inline TVec2 operator+(TVec2 a, TVec2 b) { return {a.x + b.x, a.y + b.y}; }
inline TVec2 operator-(TVec2 a, TVec2 b) { return {a.x - b.x, a.y - b.y}; }
inline TVec2 operator*(TVec2 a, float k) { return {a.x * k, a.y * k}; }
inline TVec2 operator*(float k, TVec2 a) { return {k * a.x, k * a.y}; }
inline TVec3 operator+(TVec3 a, TVec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline TVec3 operator+(TVec3 a, float k) { return {a.x + k, a.y + k, a.z + k}; }
inline TVec3 operator-(TVec3 a, TVec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline TVec3 operator*(TVec3 a, TVec3 b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
inline TVec3 operator*(TVec3 a, float k) { return {a.x * k, a.y * k, a.z * k}; }
inline TVec3 operator*(float k, TVec3 a) { return {k * a.x, k * a.y, k * a.z}; }

inline float Fract(float x) { return x - std::floor(x); }
// GLSL mod: x - y * floor(x / y).
inline float Mod(float x, float y) { return x - y * std::floor(x / y); }
inline float Clamp(float x, float lo, float hi) { return std::fmin(std::fmax(x, lo), hi); }
inline float Mix(float a, float b, float k) { return a + (b - a) * k; }
inline TVec3 Mix(TVec3 a, TVec3 b, float k) { return {Mix(a.x, b.x, k), Mix(a.y, b.y, k), Mix(a.z, b.z, k)}; }
inline float Length(TVec2 a) { return std::sqrt(a.x * a.x + a.y * a.y); }
inline float Length(TVec3 a) { return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z); }
inline float Dot(TVec3 a, TVec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
// (u, v) turned by A: (u cos A - v sin A, u sin A + v cos A).
inline TVec2 Rotate(TVec2 p, float A)
{
    const float c = std::cos(A), s = std::sin(A);
    return {p.x * c - p.y * s, p.x * s + p.y * c};
}
// 3u^2 - 2u^3 with u = clamp((x - e0) / (e1 - e0), 0, 1); also for e0 > e1
// (GLSL's own smoothstep leaves that undefined). Equal edges: a step at e0.
inline float Smoothstep(float e0, float e1, float x)
{
    if (e0 == e1) return x < e0 ? 0.0f : 1.0f;
    const float u = Clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
    return u * u * (3.0f - 2.0f * u);
}
// atan2 with 0 at the origin (GLSL leaves atan(0, 0) undefined).
inline float Atan2(float y, float x) { return (x == 0.0f && y == 0.0f) ? 0.0f : std::atan2(y, x); }

// a + b * cos(6.28318 * (c * t + d)) per channel.
inline TVec3 CosPalette(float t, TVec3 a, TVec3 b, TVec3 c, TVec3 d)
{
    return {a.x + b.x * std::cos(6.28318f * (c.x * t + d.x)), a.y + b.y * std::cos(6.28318f * (c.y * t + d.y)),
            a.z + b.z * std::cos(6.28318f * (c.z * t + d.z))};
}

// Hash without sine of a 2-D point, 0..1.
inline float Hash(TVec2 p)
{
    TVec3 p3{Fract(p.x * 0.1031f), Fract(p.y * 0.1031f), Fract(p.x * 0.1031f)};
    const float d = Dot(p3, TVec3{p3.y + 33.33f, p3.z + 33.33f, p3.x + 33.33f});
    p3 = p3 + d;
    return Fract((p3.x + p3.y) * p3.z);
}

// Value noise: the four corner hashes mixed with smooth weights.
inline float Noise(TVec2 p)
{
    const TVec2 i{std::floor(p.x), std::floor(p.y)};
    TVec2 f{Fract(p.x), Fract(p.y)};
    f = {f.x * f.x * (3.0f - 2.0f * f.x), f.y * f.y * (3.0f - 2.0f * f.y)};
    const float a = Hash(i);
    const float b = Hash(i + TVec2{1.0f, 0.0f});
    const float c = Hash(i + TVec2{0.0f, 1.0f});
    const float d = Hash(i + TVec2{1.0f, 1.0f});
    return Mix(Mix(a, b, f.x), Mix(c, d, f.x), f.y);
}

// Three octaves of Noise.
inline float Fbm(TVec2 p)
{
    float v = 0.0f, a = 0.5f;
    for (int i = 0; i < 3; ++i) {
        v += a * Noise(p);
        p = 2.0f * p + TVec2{100.0f, 100.0f};
        a *= 0.5f;
    }
    return v;
}

// GLSL of Smoothstep ("sstep") and Atan2 ("atan2g").
QString HelpersGlsl();
// GLSL of Hash, Noise and Fbm ("hash", "noise", "fbm").
QString NoiseGlsl();

}  // namespace ShaderMath
