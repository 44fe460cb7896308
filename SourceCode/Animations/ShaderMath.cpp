#include "ShaderMath.h"

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace ShaderMath {

namespace {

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

TReduced Reduce(TF8 Ax)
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

}  // namespace

TPack Sin(TPack x)
{
    const TI8 sign = Bits(x.V) & int(0x80000000u);
    const TReduced r = Reduce(Abs(x).V);
    const TF8 v = (r.J & 2) ? r.C : r.S;
    // Odd: the sign of x; sin(y + pi) = -sin(y).
    const TI8 flip = sign ^ ((r.J & 4) << 29);
    return TPack(Floats(Bits(v) ^ flip));
}

TPack Cos(TPack x)
{
    const TReduced r = Reduce(Abs(x).V);
    const TF8 v = (r.J & 2) ? r.S : r.C;
    const TI8 flip = ((r.J + 2) & 4) << 29;
    return TPack(Floats(Bits(v) ^ flip));
}

TPack Sqrt(TPack x)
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

TPack Exp(TPack x)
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
    TF8 e = p * Floats((n1 + 127) << 23) * Floats((n2 + 127) << 23);
    e = x.V > 88.7228394f ? TF8{} + __builtin_inff() : e;
    e = x.V < -104.0f ? TF8{} : e;
    // NaN stays NaN.
    return TPack(x.V != x.V ? x.V : e);
}

TPack Atan2Pack(TPack y, TPack x)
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
    r = Bits(x.V) < 0 ? 3.14159265f - r : r;
    r = Floats(Bits(r) ^ (Bits(y.V) & int(0x80000000u)));
    // 0 at the origin, as the scalar Atan2.
    return TPack((ax == 0.0f) & (ay == 0.0f) ? zero : r);
}

QString HelpersGlsl()
{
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
