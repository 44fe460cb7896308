#pragma once
// The GLSL helpers the shader effects share, once as GLSL text and once as
// their C++ twins (the CPU path and the tests' oracle): small vectors with
// the GLSL operations the effects use, cosPalette, the hash, value noise and
// fbm of Fire and Aurora, a smoothstep defined for reversed edges and an
// atan2 defined at the origin. Single precision throughout, as on the GPU.
// Pure functions: any thread.

#include <QString>
#include <cmath>
#include <cstdint>
#if defined(__SSE2__)
#include <immintrin.h>
#endif
#include <type_traits>

// Packs are passed in 256-bit registers where AVX is on and in memory where
// it is not; the AVX2 rows (ShaderRows.h) inline every call, so no call
// passes a pack from one to the other.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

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
// The eight-lane functions are inline: the effects call them many times a
// pixel, and a call would pass each pack through memory.

namespace Detail {

inline TI8 Bits(TF8 v)
{
    TI8 b;
    __builtin_memcpy(&b, &v, sizeof b);
    return b;
}
inline TF8 Floats(TI8 b)
{
    TF8 v;
    __builtin_memcpy(&v, &b, sizeof v);
    return v;
}

// |x| reduced by whole multiples of pi/4 (an even count j) into
// [-pi/4, pi/4], with j and the sine and cosine polynomials of the rest.
struct TReduced {
    TI8 J;
    TF8 S, C;
};

inline TReduced Reduce(TF8 Ax)
{
    TI8 j = __builtin_convertvector(Ax * 1.27323954473516f, TI8);
    j = (j + 1) & ~1;
    const TF8 y = __builtin_convertvector(j, TF8);
    const TF8 r = ((Ax - y * 0.78515625f) - y * 2.4187564849853515625e-4f) - y * 3.77489497744594108e-8f;
    const TF8 z = r * r;
    TReduced out;
    out.J = j;
    out.S = ((-1.9515295891e-4f * z + 8.3321608736e-3f) * z - 1.6666654611e-1f) * z * r + r;
    out.C = ((2.443315711809948e-5f * z - 1.388731625493765e-3f) * z + 4.166664568298827e-2f) * z * z - 0.5f * z + 1.0f;
    return out;
}

}  // namespace Detail

// Sine and cosine: reduced to [-pi/4, pi/4] in three steps of pi/4 (exact
// to the float's precision up to |x| of about 10^5) and a polynomial of
// degree 7 (sine) or 8 (cosine): within 2 * 10^-7 of sinf and cosf.
inline TPack Sin(TPack x)
{
    const TI8 sign = Detail::Bits(x.V) & int(0x80000000u);
    const Detail::TReduced r = Detail::Reduce(Abs(x).V);
    const TF8 v = (r.J & 2) ? r.C : r.S;
    // Odd: the sign of x; sin(y + pi) = -sin(y).
    const TI8 flip = sign ^ ((r.J & 4) << 29);
    return TPack(Detail::Floats(Detail::Bits(v) ^ flip));
}

inline TPack Cos(TPack x)
{
    const Detail::TReduced r = Detail::Reduce(Abs(x).V);
    const TF8 v = (r.J & 2) ? r.S : r.C;
    const TI8 flip = ((r.J + 2) & 4) << 29;
    return TPack(Detail::Floats(Detail::Bits(v) ^ flip));
}

inline TPack Sqrt(TPack x)
{
    TPack r;
#if defined(__AVX__)
    __m256 v;
    __builtin_memcpy(&v, &x.V, sizeof v);
    v = _mm256_sqrt_ps(v);
    __builtin_memcpy(&r.V, &v, sizeof v);
#elif defined(__SSE2__)
    __m128 h[2];
    __builtin_memcpy(h, &x.V, sizeof h);
    h[0] = _mm_sqrt_ps(h[0]);
    h[1] = _mm_sqrt_ps(h[1]);
    __builtin_memcpy(&r.V, h, sizeof h);
#else
    for (int i = 0; i < 8; ++i) r.V[i] = std::sqrt(x.V[i]);
#endif
    return r;
}

// exp per lane: within 1.5 * 10^-7 of std::exp (relative) over the normal
// floats' range; 0 below -104, infinity above 88.72, NaN for NaN.
inline TPack Exp(TPack x)
{
    // exp(x) = 2^n * exp(r), n = round(x / ln 2), |r| <= ln 2 / 2 (ln 2 in
    // two parts, so r keeps its bits), exp(r) by a polynomial of degree 7.
    // 2^n in two factors: n reaches 128 below exp's overflow and -150 at the
    // end of the denormals, past what one float exponent holds.
    const TF8 v = Min(Max(x, TPack(-104.0f)), TPack(88.7228394f)).V;
    const TF8 n = Floor(TPack(v * 1.44269504088896341f + 0.5f)).V;
    const TF8 r = (v - n * 0.693359375f) - n * -2.12194440e-4f;
    const TF8 z = r * r;
    const TF8 p = ((((((1.9875691500e-4f * r + 1.3981999507e-3f) * r + 8.3334519073e-3f) * r + 4.1665795894e-2f) * r +
                     1.6666665459e-1f) * r + 5.0000001201e-1f) * z + r) + 1.0f;
    const TI8 ni = __builtin_convertvector(n, TI8);
    const TI8 n1 = ni >> 1, n2 = ni - n1;
    TF8 e = p * Detail::Floats((n1 + 127) << 23) * Detail::Floats((n2 + 127) << 23);
    e = x.V > 88.7228394f ? TF8{} + __builtin_inff() : e;
    e = x.V < -104.0f ? TF8{} : e;
    // NaN stays NaN.
    return TPack(x.V != x.V ? x.V : e);
}

// atan2 (0 at the origin, as Atan2 below): within 10^-5 radians.
inline TPack Atan2Pack(TPack y, TPack x)
{
    const TF8 ax = Abs(x).V, ay = Abs(y).V;
    const TF8 mx = ax > ay ? ax : ay, mn = ax > ay ? ay : ax;
    const TF8 zero{};
    TF8 a = mx > 0.0f ? mn / mx : zero;
    // atan(a) for a in [0, 1]: past tan(pi/8) through atan((a - 1) / (a + 1)) + pi/4.
    const TI8 high = a > 0.41421356f;
    a = high ? (a - 1.0f) / (a + 1.0f) : a;
    const TF8 z = a * a;
    TF8 r = (((8.05374449538e-2f * z - 1.38776856032e-1f) * z + 1.99777106478e-1f) * z - 3.33329491539e-1f) * z * a + a;
    r = high ? r + 0.78539816f : r;
    r = ay > ax ? 1.57079633f - r : r;
    r = Detail::Bits(x.V) < 0 ? 3.14159265f - r : r;
    r = Detail::Floats(Detail::Bits(r) ^ (Detail::Bits(y.V) & int(0x80000000u)));
    // 0 at the origin, as the scalar Atan2.
    return TPack((ax == 0.0f) & (ay == 0.0f) ? zero : r);
}


// Eight pixels' colours into N (at most 8) pixels of 4 bytes (blue, green,
// red, 255): clamp(c, 0, 1) * 255 rounded to nearest (halves to even, as
// lrintf).
inline void StorePixels8(TPack R, TPack G, TPack B, uint8_t* Px, int N)
{
    int v[3][8];
    const TPack in[3] = {R, G, B};
    for (int k = 0; k < 3; ++k) {
        TPack c = Min(Max(in[k], TPack(0.0f)), TPack(1.0f)) * 255.0f;
        c = (c + 12582912.0f) - 12582912.0f;
        const TI8 n = __builtin_convertvector(c.V, TI8);
        __builtin_memcpy(v[k], &n, sizeof n);
    }
    for (int i = 0; i < N; ++i) {
        Px[i * 4 + 0] = uint8_t(v[2][i]);
        Px[i * 4 + 1] = uint8_t(v[1][i]);
        Px[i * 4 + 2] = uint8_t(v[0][i]);
        Px[i * 4 + 3] = 255;
    }
}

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

#pragma GCC diagnostic pop
