// The blend row kernel on eight pixels at a time (built with -mavx2).
#include "Platform/PixelOpsBlend.h"

#include <immintrin.h>

namespace {

// Lane type for BlendRowVec: eight 32-bit pixels per 256-bit register. Lo and Hi widen bytes to
// 16-bit lanes by interleaving with zero inside each 128-bit half, and PackUs narrows them back in
// that same in-half order.
struct Avx2 {
    using T = __m256i;
    // BlendRowVec steps by L, so a row of N = 21 takes two vector steps and leaves 5 pixels to
    // BlendTail.
    static constexpr int L = 8;
    static T Zero() { return _mm256_setzero_si256(); }
    static T Set16(short v) { return _mm256_set1_epi16(v); }
    static T Set32(int v) { return _mm256_set1_epi32(v); }
    static T Load(const uint32_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
    static void Store(uint32_t* p, T v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
    static T Lo(T v, T z) { return _mm256_unpacklo_epi8(v, z); }
    static T Hi(T v, T z) { return _mm256_unpackhi_epi8(v, z); }
    static T Mul16(T a, T b) { return _mm256_mullo_epi16(a, b); }
    static T Add16(T a, T b) { return _mm256_add_epi16(a, b); }
    // Logical shift of each 16-bit lane; div255 uses it twice.
    static T Srl8(T v) { return _mm256_srli_epi16(v, 8); }
    static T Or(T a, T b) { return _mm256_or_si256(a, b); }
    static T PackUs(T a, T b) { return _mm256_packus_epi16(a, b); }
};

}  // namespace

namespace PixelBlend {

void BlendRowAvx2(const TBlendRow& r)
{
    BlendRowVec<Avx2>(r);
}

}  // namespace PixelBlend
