// The fast JPEG decoder's kernels on eight lanes (built with -mavx2).
#include "FastJpegDecKernels.h"

namespace {

struct Avx {
    using T = __m256;
    using I = __m256i;
    static constexpr int L = 8;
    static T Set(float v) { return _mm256_set1_ps(v); }
    static T Join(const __m128* h) { return _mm256_set_m128(h[1], h[0]); }
    static T Load(const float* p) { return _mm256_load_ps(p); }
    static void Store(float* p, T v) { _mm256_store_ps(p, v); }
    static T Add(T a, T b) { return _mm256_add_ps(a, b); }
    static T Sub(T a, T b) { return _mm256_sub_ps(a, b); }
    static T Mul(T a, T b) { return _mm256_mul_ps(a, b); }
    static T Min(T a, T b) { return _mm256_min_ps(a, b); }
    static T Max(T a, T b) { return _mm256_max_ps(a, b); }
    static I Cvt(T a) { return _mm256_cvtps_epi32(a); }
    static I Pack(I b, I g, I r, I l)
    {
        return _mm256_or_si256(_mm256_or_si256(b, _mm256_slli_epi32(g, 8)),
                               _mm256_or_si256(_mm256_slli_epi32(r, 16), _mm256_slli_epi32(l, 24)));
    }
    static void Stream(uint8_t* p, I v) { _mm256_stream_si256(reinterpret_cast<__m256i*>(p), v); }
};

}  // namespace

namespace FastJpeg {

const TKernels* Avx2Kernels()
{
    static const TKernels k = [] {
        TKernels t = MakeKernels<Avx>();
        t.idct[0][0] = &IdctBlock8x8<Avx>;
        return t;
    }();
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return has ? &k : nullptr;
}

}  // namespace FastJpeg
