#pragma once
// The GLSL helpers the shader effects share, once as GLSL text and once as
// their C++ twins (the CPU path and the tests' oracle): small vectors with
// the GLSL operations the effects use, cosPalette, the hash, value noise and
// fbm of Fire and Aurora, a smoothstep defined for reversed edges and an
// atan2 defined at the origin. Single precision throughout, as on the GPU.
// Pure functions: any thread.

#include <QString>
#include <cmath>
#include <type_traits>

namespace ShaderMath {

// Eight pixels' values at once (a GCC vector: two SSE registers on the
// baseline x86-64, one AVX register where the unit is built for it). The C++
// path shades a row eight pixels at a time through the same templates that
// shade one pixel with float.
typedef float TF8 __attribute__((vector_size(32)));
typedef int TI8 __attribute__((vector_size(32)));

struct TPack {
    TF8 V;
    TPack() : V{} {}
    TPack(float K) : V{K, K, K, K, K, K, K, K} {}
    explicit TPack(TF8 v) : V(v) {}
    static TPack Load(const float* P)
    {
        TPack r;
        __builtin_memcpy(&r.V, P, sizeof(TF8));
        return r;
    }
    void Store(float* P) const { __builtin_memcpy(P, &V, sizeof(TF8)); }
};
// Lanes of a comparison: all bits set where it holds.
struct TMask {
    TI8 M;
};

inline TPack operator+(TPack a, TPack b) { return TPack(a.V + b.V); }
inline TPack operator-(TPack a, TPack b) { return TPack(a.V - b.V); }
inline TPack operator*(TPack a, TPack b) { return TPack(a.V * b.V); }
inline TPack operator/(TPack a, TPack b) { return TPack(a.V / b.V); }
inline TPack operator-(TPack a) { return TPack(-a.V); }
inline TPack operator+(TPack a, float k) { return TPack(a.V + k); }
inline TPack operator-(TPack a, float k) { return TPack(a.V - k); }
inline TPack operator*(TPack a, float k) { return TPack(a.V * k); }
inline TPack operator/(TPack a, float k) { return TPack(a.V / k); }
inline TPack operator+(float k, TPack a) { return TPack(k + a.V); }
inline TPack operator-(float k, TPack a) { return TPack(k - a.V); }
inline TPack operator*(float k, TPack a) { return TPack(k * a.V); }
inline TPack operator/(float k, TPack a) { return TPack(k / a.V); }
inline TPack& operator+=(TPack& a, TPack b) { a.V += b.V; return a; }
inline TPack& operator*=(TPack& a, TPack b) { a.V *= b.V; return a; }

// Comparisons and selection, for one value (bool) and for eight (TMask).
inline bool Less(float a, float b) { return a < b; }
inline bool GreaterEq(float a, float b) { return a >= b; }
inline bool Equal(float a, float b) { return a == b; }
inline bool And(bool a, bool b) { return a && b; }
inline float Select(bool m, float a, float b) { return m ? a : b; }
inline TMask Less(TPack a, TPack b) { return {a.V < b.V}; }
inline TMask GreaterEq(TPack a, TPack b) { return {a.V >= b.V}; }
inline TMask Equal(TPack a, TPack b) { return {a.V == b.V}; }
inline TMask And(TMask a, TMask b) { return {a.M & b.M}; }
inline TPack Select(TMask m, TPack a, TPack b) { return TPack(m.M ? a.V : b.V); }

inline float Abs(float x) { return std::fabs(x); }
inline float Floor(float x) { return std::floor(x); }
inline float Sqrt(float x) { return std::sqrt(x); }
inline float Sin(float x) { return std::sin(x); }
inline float Cos(float x) { return std::cos(x); }
inline float Exp(float x) { return std::exp(x); }
inline float Min(float a, float b) { return std::fmin(a, b); }
inline float Max(float a, float b) { return std::fmax(a, b); }

inline TPack Abs(TPack x)
{
    TI8 bits;
    __builtin_memcpy(&bits, &x.V, sizeof bits);
    bits &= 0x7FFFFFFF;
    TPack r;
    __builtin_memcpy(&r.V, &bits, sizeof bits);
    return r;
}
inline TPack Min(TPack a, TPack b) { return TPack(a.V < b.V ? a.V : b.V); }
inline TPack Max(TPack a, TPack b) { return TPack(a.V > b.V ? a.V : b.V); }
inline TPack Floor(TPack x)
{
    // Through whole numbers; values of 2^23 and more are whole already.
    const TI8 i = __builtin_convertvector(x.V, TI8);
    TF8 f = __builtin_convertvector(i, TF8);
    f = f > x.V ? f - 1.0f : f;
    const TF8 big = Abs(x).V;
    return TPack(big < 8388608.0f ? f : x.V);
}
TPack Sqrt(TPack x);
// Sine and cosine: reduced to [-pi/4, pi/4] in three steps of pi/4 (exact
// to the float's precision up to |x| of about 10^5) and a polynomial of
// degree 7 (sine) or 8 (cosine): within 2 * 10^-7 of sinf and cosf.
TPack Sin(TPack x);
TPack Cos(TPack x);
// exp per lane: within 1.5 * 10^-7 of std::exp (relative) over the normal
// floats' range; 0 below -104, infinity above 88.72, NaN for NaN.
TPack Exp(TPack x);
// atan2 (0 at the origin, as Atan2 below): within 10^-5 radians.
TPack Atan2Pack(TPack y, TPack x);

template <class F> struct TV2 {
    F x = 0, y = 0;
};
template <class F> struct TV3 {
    F x = 0, y = 0, z = 0;
};
using TVec2 = TV2<float>;
using TVec3 = TV3<float>;

template <class T> using TSame = std::type_identity_t<T>;

template <class F> TV2<F> operator+(TV2<F> a, TV2<F> b) { return {a.x + b.x, a.y + b.y}; }
template <class F> TV2<F> operator-(TV2<F> a, TV2<F> b) { return {a.x - b.x, a.y - b.y}; }
template <class F> TV2<F> operator*(TV2<F> a, TSame<F> k) { return {a.x * k, a.y * k}; }
template <class F> TV2<F> operator*(TSame<F> k, TV2<F> a) { return {k * a.x, k * a.y}; }
template <class F> TV3<F> operator+(TV3<F> a, TV3<F> b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
template <class F> TV3<F> operator+(TV3<F> a, TSame<F> k) { return {a.x + k, a.y + k, a.z + k}; }
template <class F> TV3<F> operator-(TV3<F> a, TV3<F> b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
template <class F> TV3<F> operator*(TV3<F> a, TV3<F> b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
template <class F> TV3<F> operator*(TV3<F> a, TSame<F> k) { return {a.x * k, a.y * k, a.z * k}; }
template <class F> TV3<F> operator*(TSame<F> k, TV3<F> a) { return {k * a.x, k * a.y, k * a.z}; }

template <class F> F Fract(F x) { return x - Floor(x); }
// GLSL mod: x - y * floor(x / y).
template <class F> F Mod(F x, float y) { return x - y * Floor(x / y); }
template <class F> F Clamp(F x, float lo, float hi) { return Min(Max(x, F(lo)), F(hi)); }
template <class F> F Mix(F a, TSame<F> b, TSame<F> k) { return a + (b - a) * k; }
template <class F> TV3<F> Mix(TV3<F> a, TV3<F> b, TSame<F> k)
{
    return {Mix(a.x, b.x, k), Mix(a.y, b.y, k), Mix(a.z, b.z, k)};
}
template <class F> F Length(TV2<F> a) { return Sqrt(a.x * a.x + a.y * a.y); }
template <class F> F Length(TV3<F> a) { return Sqrt(a.x * a.x + a.y * a.y + a.z * a.z); }
template <class F> F Dot(TV3<F> a, TV3<F> b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
// (u, v) turned by A: (u cos A - v sin A, u sin A + v cos A).
template <class F> TV2<F> Rotate(TV2<F> p, float A)
{
    const float c = std::cos(A), s = std::sin(A);
    return {p.x * c - p.y * s, p.x * s + p.y * c};
}
// The same with C = cos A and S = sin A known.
template <class F> TV2<F> Rotate(TV2<F> p, float C, float S) { return {p.x * C - p.y * S, p.x * S + p.y * C}; }
// 3u^2 - 2u^3 with u = clamp((x - e0) / (e1 - e0), 0, 1); also for e0 > e1
// (GLSL's own smoothstep leaves that undefined). Equal edges: a step at e0.
template <class F> F Smoothstep(float e0, float e1, F x)
{
    if (e0 == e1) return Select(Less(x, F(e0)), F(0.0f), F(1.0f));
    const F u = Clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
    return u * u * (3.0f - 2.0f * u);
}
// atan2 with 0 at the origin (GLSL leaves atan(0, 0) undefined).
inline float Atan2(float y, float x) { return (x == 0.0f && y == 0.0f) ? 0.0f : std::atan2(y, x); }
inline TPack Atan2(TPack y, TPack x) { return Atan2Pack(y, x); }

// a + b * cos(6.28318 * (c * t + d)) per channel.
template <class F> TV3<F> CosPalette(F t, TVec3 a, TVec3 b, TVec3 c, TVec3 d)
{
    return {a.x + b.x * Cos(6.28318f * (c.x * t + d.x)), a.y + b.y * Cos(6.28318f * (c.y * t + d.y)),
            a.z + b.z * Cos(6.28318f * (c.z * t + d.z))};
}

// Hash without sine of a 2-D point, 0..1.
template <class F> F Hash(TV2<F> p)
{
    TV3<F> p3{Fract(p.x * 0.1031f), Fract(p.y * 0.1031f), Fract(p.x * 0.1031f)};
    const F d = Dot(p3, TV3<F>{p3.y + 33.33f, p3.z + 33.33f, p3.x + 33.33f});
    p3 = p3 + d;
    return Fract((p3.x + p3.y) * p3.z);
}

// Value noise: the four corner hashes mixed with smooth weights.
template <class F> F Noise(TV2<F> p)
{
    const TV2<F> i{Floor(p.x), Floor(p.y)};
    TV2<F> f{Fract(p.x), Fract(p.y)};
    f = {f.x * f.x * (3.0f - 2.0f * f.x), f.y * f.y * (3.0f - 2.0f * f.y)};
    const F a = Hash(i);
    const F b = Hash(TV2<F>{i.x + 1.0f, i.y});
    const F c = Hash(TV2<F>{i.x, i.y + 1.0f});
    const F d = Hash(TV2<F>{i.x + 1.0f, i.y + 1.0f});
    return Mix(Mix(a, b, f.x), Mix(c, d, f.x), f.y);
}

// Three octaves of Noise.
template <class F> F Fbm(TV2<F> p)
{
    F v = 0.0f;
    float a = 0.5f;
    for (int i = 0; i < 3; ++i) {
        v = v + a * Noise(p);
        p = TV2<F>{2.0f * p.x + 100.0f, 2.0f * p.y + 100.0f};
        a *= 0.5f;
    }
    return v;
}

// One point given as {x, y}.
inline float Hash(TVec2 p) { return Hash<float>(p); }
inline float Noise(TVec2 p) { return Noise<float>(p); }
inline float Fbm(TVec2 p) { return Fbm<float>(p); }

// GLSL of Smoothstep ("sstep") and Atan2 ("atan2g").
QString HelpersGlsl();
// GLSL of Hash, Noise and Fbm ("hash", "noise", "fbm").
QString NoiseGlsl();

}  // namespace ShaderMath
