#pragma once
// The row kernel of the constant-alpha blends of PixelOps.h, written once
// over a lane type: SSE2 in PixelOps.cpp, AVX2 in PixelOpsAvx2.cpp (built
// with -mavx2, called only when the processor has it). Every form gives the
// bytes of the scalar formula. The helpers are static: each unit keeps the
// copy built with its own instruction set.

#include <cstdint>

namespace PixelBlend {

// One row: d = Div255(o * a + u * (255 - a)) | keep per byte. U may be D
// (blend onto what is there); with U null every under pixel is Color.
struct TBlendRow {
    uint32_t* D;
    const uint32_t* O;
    const uint32_t* U;
    uint32_t Color;
    int N;
    uint32_t A, Keep;
};

static inline uint32_t Div255(uint32_t x)  // round(x / 255) for x <= 255 * 255
{
    x += 128;
    return (x + (x >> 8)) >> 8;
}

static inline uint32_t BlendPixel(uint32_t s, uint32_t t, uint32_t a, uint32_t na)
{
    const uint32_t b = Div255((s & 0xFF) * a + (t & 0xFF) * na);
    const uint32_t g = Div255(((s >> 8) & 0xFF) * a + ((t >> 8) & 0xFF) * na);
    const uint32_t r = Div255(((s >> 16) & 0xFF) * a + ((t >> 16) & 0xFF) * na);
    const uint32_t x = Div255((s >> 24) * a + (t >> 24) * na);
    return (x << 24) | (r << 16) | (g << 8) | b;
}

// Pixels From .. N - 1 by the formula.
static inline void BlendTail(const TBlendRow& r, int From)
{
    const uint32_t na = 255u - r.A;
    for (int i = From; i < r.N; ++i)
        r.D[i] = BlendPixel(r.O[i], r.U ? r.U[i] : r.Color, r.A, na) | r.Keep;
}

// V::L pixels at a time, the rest by the formula. 16-bit lanes hold
// o * a + 128 + u * (255 - a) <= 65153, so Div255 works on them as it is;
// unpacking and packing stay inside each 128-bit half, so the order holds.
template <class V> void BlendRowVec(const TBlendRow& r)
{
    using T = typename V::T;
    const T z = V::Zero(), a = V::Set16(short(r.A)), na = V::Set16(short(255 - r.A));
    const T keep = V::Set32(int(r.Keep)), half = V::Set16(128);
    // Under as a colour: its term is the same for every pixel.
    const T cterm = V::Add16(V::Mul16(V::Lo(V::Set32(int(r.Color)), z), na), half);
    auto div255 = [](T x) { return V::Srl8(V::Add16(x, V::Srl8(x))); };
    int i = 0;
    for (; i + V::L <= r.N; i += V::L) {
        const T s = V::Load(r.O + i);
        T lo = V::Mul16(V::Lo(s, z), a);
        T hi = V::Mul16(V::Hi(s, z), a);
        if (r.U) {
            const T t = V::Load(r.U + i);
            lo = V::Add16(lo, V::Add16(V::Mul16(V::Lo(t, z), na), half));
            hi = V::Add16(hi, V::Add16(V::Mul16(V::Hi(t, z), na), half));
        } else {
            lo = V::Add16(lo, cterm);
            hi = V::Add16(hi, cterm);
        }
        V::Store(r.D + i, V::Or(V::PackUs(div255(lo), div255(hi)), keep));
    }
    BlendTail(r, i);
}

#if defined(__x86_64__) || defined(__i386__)
// Defined in PixelOpsAvx2.cpp.
void BlendRowAvx2(const TBlendRow& r);
#endif

}  // namespace PixelBlend
