// The fast JPEG decoder's kernels on eight lanes (built with -mavx2).
#include "FastJpegDecKernels.h"

namespace {

struct Avx {
    using T = __m256;
    static constexpr int L = 8;
    static T Set(float v) { return _mm256_set1_ps(v); }
    static T Join(const __m128* h) { return _mm256_set_m128(h[1], h[0]); }
    static void Store(float* p, T v) { _mm256_store_ps(p, v); }
    static T Add(T a, T b) { return _mm256_add_ps(a, b); }
    static T Sub(T a, T b) { return _mm256_sub_ps(a, b); }
    static T Mul(T a, T b) { return _mm256_mul_ps(a, b); }
};

}  // namespace

namespace FastJpeg {

const TKernels* Avx2Kernels()
{
    static const TKernels k = MakeKernels<Avx>();
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return has ? &k : nullptr;
}

}  // namespace FastJpeg
