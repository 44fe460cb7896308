// The fast JPEG decoder's kernels on sixteen lanes (built with -mavx512f,
// -mavx512bw, -mavx512dq, -mavx512vl). Blocks whose rows are 16 samples wide
// (upsampled chroma, two full-resolution blocks side by side) take the
// 16-lane column pass; the row pass of a pair runs four rows at a time, one
// row per 128-bit lane. Same operations in the same order as the other paths.
#include "Vcl/Imaging/FastJpegDecKernels.h"

namespace {

struct Avx16 {
    using T = __m512;
    using I = __m512i;
    static constexpr int L = 16;
    static T Set(float v) { return _mm512_set1_ps(v); }
    static T Join(const __m128* h)
    {
        const __m256 lo = _mm256_set_m128(h[1], h[0]), hi = _mm256_set_m128(h[3], h[2]);
        return _mm512_insertf32x8(_mm512_castps256_ps512(lo), hi, 1);
    }
    static T Load(const float* p) { return _mm512_load_ps(p); }
    static void Store(float* p, T v) { _mm512_store_ps(p, v); }
    static T Add(T a, T b) { return _mm512_add_ps(a, b); }
    static T Sub(T a, T b) { return _mm512_sub_ps(a, b); }
    static T Mul(T a, T b) { return _mm512_mul_ps(a, b); }
    // Clamped to 0..255 as integers, as the other paths' saturating packs do.
    static I Cvt(T a)
    {
        return _mm512_max_epi32(_mm512_min_epi32(_mm512_cvtps_epi32(a), _mm512_set1_epi32(255)), _mm512_setzero_si512());
    }
    static I Pack(I b, I g, I r, I l)
    {
        const I gl = _mm512_or_si512(_mm512_slli_epi32(g, 8), _mm512_slli_epi32(l, 24));
        return _mm512_ternarylogic_epi32(b, gl, _mm512_slli_epi32(r, 16), 0xFE);
    }
    static void Stream(uint8_t* p, I v) { _mm512_stream_si512(reinterpret_cast<__m512i*>(p), v); }
};

// Rows 4g..4g+3 of a block through the 8-point row pass: outputs x 0..3 in
// lo and 4..7 in hi, row 4g+i in 128-bit lane i.
inline void RowPass4(BlockCoefs& b, const float* q, int g, __m512& lo, __m512& hi)
{
    const __m512i a = _mm512_load_si512(b.dense + 32 * g), c = _mm512_load_si512(b.dense + 32 * g + 16);
    _mm512_store_si512(b.dense + 32 * g, _mm512_setzero_si512());
    _mm512_store_si512(b.dense + 32 * g + 16, _mm512_setzero_si512());
    const __m512i ilo = _mm512_shuffle_i32x4(a, c, _MM_SHUFFLE(2, 0, 2, 0));
    const __m512i ihi = _mm512_shuffle_i32x4(a, c, _MM_SHUFFLE(3, 1, 3, 1));
    const __m512 qa = _mm512_loadu_ps(q + 32 * g), qc = _mm512_loadu_ps(q + 32 * g + 16);
    const __m512 flo = _mm512_mul_ps(_mm512_cvtepi32_ps(ilo), _mm512_shuffle_f32x4(qa, qc, _MM_SHUFFLE(2, 0, 2, 0)));
    const float(*t)[16] = TablesN<4>().t[g];
    const __m512 F0 = _mm512_permute_ps(flo, 0x00), F1 = _mm512_permute_ps(flo, 0x55);
    const __m512 F2 = _mm512_permute_ps(flo, 0xAA), F3 = _mm512_permute_ps(flo, 0xFF);
    __m512 e = _mm512_add_ps(_mm512_mul_ps(F0, _mm512_load_ps(t[0])), _mm512_mul_ps(F2, _mm512_load_ps(t[2])));
    __m512 o = _mm512_add_ps(_mm512_mul_ps(F1, _mm512_load_ps(t[1])), _mm512_mul_ps(F3, _mm512_load_ps(t[3])));
    if (_mm512_test_epi32_mask(ihi, ihi)) {
        const __m512 fhi =
            _mm512_mul_ps(_mm512_cvtepi32_ps(ihi), _mm512_shuffle_f32x4(qa, qc, _MM_SHUFFLE(3, 1, 3, 1)));
        e = _mm512_add_ps(e, _mm512_mul_ps(_mm512_permute_ps(fhi, 0x00), _mm512_load_ps(t[4])));
        e = _mm512_add_ps(e, _mm512_mul_ps(_mm512_permute_ps(fhi, 0xAA), _mm512_load_ps(t[6])));
        o = _mm512_add_ps(o, _mm512_mul_ps(_mm512_permute_ps(fhi, 0x55), _mm512_load_ps(t[5])));
        o = _mm512_add_ps(o, _mm512_mul_ps(_mm512_permute_ps(fhi, 0xFF), _mm512_load_ps(t[7])));
    }
    lo = _mm512_add_ps(e, o);
    hi = _mm512_permute_ps(_mm512_sub_ps(e, o), _MM_SHUFFLE(0, 1, 2, 3));
}

// Rows of the pair for the column pass: row 4g+i of a then of b, 16 samples.
inline void Transpose(__m512 loA, __m512 hiA, __m512 loB, __m512 hiB, __m512* x)
{
    const __m512 t0 = _mm512_shuffle_f32x4(loA, hiA, _MM_SHUFFLE(1, 0, 1, 0));
    const __m512 t1 = _mm512_shuffle_f32x4(loA, hiA, _MM_SHUFFLE(3, 2, 3, 2));
    const __m512 t2 = _mm512_shuffle_f32x4(loB, hiB, _MM_SHUFFLE(1, 0, 1, 0));
    const __m512 t3 = _mm512_shuffle_f32x4(loB, hiB, _MM_SHUFFLE(3, 2, 3, 2));
    x[0] = _mm512_shuffle_f32x4(t0, t2, _MM_SHUFFLE(2, 0, 2, 0));
    x[1] = _mm512_shuffle_f32x4(t0, t2, _MM_SHUFFLE(3, 1, 3, 1));
    x[2] = _mm512_shuffle_f32x4(t1, t3, _MM_SHUFFLE(2, 0, 2, 0));
    x[3] = _mm512_shuffle_f32x4(t1, t3, _MM_SHUFFLE(3, 1, 3, 1));
}

void IdctPair(BlockCoefs& a, BlockCoefs& b, const float* q, float* out, int stride)
{
    if (a.last == 0 && b.last == 0) {
        const __m256 da = _mm256_set1_ps(float(a.dense[0]) * q[0] * 0.125f);
        const __m256 db = _mm256_set1_ps(float(b.dense[0]) * q[0] * 0.125f);
        const __m512 v = _mm512_insertf32x8(_mm512_castps256_ps512(da), db, 1);
        for (int y = 0; y < 8; ++y) _mm512_storeu_ps(out + y * stride, v);
        return;
    }
    const int nr = std::max(a.maxRow, b.maxRow) + 1;
    __m512 x[8], y[8], loA, hiA, loB, hiB;
    RowPass4(a, q, 0, loA, hiA);
    RowPass4(b, q, 0, loB, hiB);
    Transpose(loA, hiA, loB, hiB, x);
    if (nr > 4) {
        RowPass4(a, q, 1, loA, hiA);
        RowPass4(b, q, 1, loB, hiB);
        Transpose(loA, hiA, loB, hiB, x + 4);
        Column8<Avx16, 8>(x, y);
    } else if (nr > 2) {
        Column8<Avx16, 4>(x, y);
    } else {
        Column8<Avx16, 2>(x, y);
    }
    for (int k = 0; k < 8; ++k) _mm512_storeu_ps(out + k * stride, y[k]);
}

// Rows of 16 samples a pixel row at a time, narrower MCUs eight at a time.
void WriteYCbCr16(const float* y, const float* cb, const float* cr, int w, int h, int ss, uint8_t* dst, int dstStride)
{
    if (w % 16 == 0) WriteYCbCr<Avx16>(y, cb, cr, w, h, ss, dst, dstStride);
    else WriteYCbCr<Avx>(y, cb, cr, w, h, ss, dst, dstStride);
}

void WriteGrey16(const float* y, int w, int h, int ss, uint8_t* dst, int dstStride)
{
    if (w % 16 == 0) WriteGrey<Avx16>(y, w, h, ss, dst, dstStride);
    else WriteGrey<Avx>(y, w, h, ss, dst, dstStride);
}

}  // namespace

namespace FastJpeg {

const TKernels* Avx512Kernels()
{
    static const TKernels k{&McuKernel<&IdctBlock8x8<Avx>, &IdctBlock<Avx, 8, 16>, &IdctBlock<Avx16, 16, 8>,
                                       &IdctBlock<Avx16, 16, 16>, &IdctPair, &WriteYCbCr16, &WriteGrey16>,
                            false};
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw")
            && __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl");
    }();
    return has ? &k : nullptr;
}

}  // namespace FastJpeg
