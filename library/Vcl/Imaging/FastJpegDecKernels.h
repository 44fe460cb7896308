#pragma once
// Inverse DCT and MCU writers of the fast JPEG decoder, written once over a
// vector type and compiled once per instruction set (FastJpegDec.cpp for
// SSE2, FastJpegDecAvx2.cpp for AVX2, FastJpegDecAvx512.cpp for AVX-512).
// Every path does the same single-precision operations in the same order on
// each value, so all give the same pixels; nothing may be contracted into
// fused multiply-adds.
//
// Inverse DCT of one block, with its cosine factors folded into the row tables:
// - row pass, per vertical frequency v: the row times its basis table, the
//   even and odd halves giving outputs x and N-1-x from one sum and one
//   difference;
// - column pass: an 8-point butterfly with tan(π/16), tan(π/8), tan(3π/16)
//   and cos(π/4), or a 16-point one for upsampled columns that adds
//   tan(kπ/32) for k = 1, 3, 5, 7, cos(π/8), cos(π/16) and cos(3π/16).
// Terms are left out only where they are exact zeros.

#include "Vcl/Imaging/FastJpegDecTables.h"

#include <algorithm>
#include <cstdint>
#include <immintrin.h>

namespace {

using namespace FastJpeg;

// Four lanes of the row pass (both paths).
inline __m128 Bcast(__m128 f, int lane)
{
    switch (lane) {
    case 0: return _mm_shuffle_ps(f, f, 0x00);
    case 1: return _mm_shuffle_ps(f, f, 0x55);
    case 2: return _mm_shuffle_ps(f, f, 0xAA);
    default: return _mm_shuffle_ps(f, f, 0xFF);
    }
}

inline __m128 Reverse(__m128 v) { return _mm_shuffle_ps(v, v, _MM_SHUFFLE(0, 1, 2, 3)); }

// Row v of the block through its basis table; NX outputs (8 or 16). With
// Half, the row's frequencies 4..7 are zero and their terms are left out.
template <int NX, bool Half>
inline void RowPass(const __m128i i0, const __m128i i1, const float* q, const float* table, __m128* r)
{
    const __m128 f0 = _mm_mul_ps(_mm_cvtepi32_ps(i0), _mm_load_ps(q));
    const __m128 F0 = Bcast(f0, 0), F1 = Bcast(f0, 1), F2 = Bcast(f0, 2), F3 = Bcast(f0, 3);
    __m128 F4, F5, F6, F7;
    if constexpr (!Half) {
        const __m128 f1 = _mm_mul_ps(_mm_cvtepi32_ps(i1), _mm_load_ps(q + 4));
        F4 = Bcast(f1, 0), F5 = Bcast(f1, 1), F6 = Bcast(f1, 2), F7 = Bcast(f1, 3);
    }
    constexpr int H = NX / 2;  // outputs per half
    for (int j = 0; j < H / 4; ++j) {
        const float* t = table + 4 * j;  // table[u * H + x]
        __m128 e = _mm_add_ps(_mm_mul_ps(F0, _mm_load_ps(t)), _mm_mul_ps(F2, _mm_load_ps(t + 2 * H)));
        __m128 o = _mm_add_ps(_mm_mul_ps(F1, _mm_load_ps(t + H)), _mm_mul_ps(F3, _mm_load_ps(t + 3 * H)));
        if constexpr (!Half) {
            e = _mm_add_ps(e, _mm_mul_ps(F4, _mm_load_ps(t + 4 * H)));
            e = _mm_add_ps(e, _mm_mul_ps(F6, _mm_load_ps(t + 6 * H)));
            o = _mm_add_ps(o, _mm_mul_ps(F5, _mm_load_ps(t + 5 * H)));
            o = _mm_add_ps(o, _mm_mul_ps(F7, _mm_load_ps(t + 7 * H)));
        }
        r[j] = _mm_add_ps(e, o);
        r[NX / 4 - 1 - j] = Reverse(_mm_sub_ps(e, o));
    }
}

// 8-point column butterfly; NR = 4 when rows 4..7 are zero, 2 when rows 2..7 are.
template <class V, int NR>
inline void Column8(const typename V::T* x, typename V::T* y)
{
    using T = typename V::T;
    const T t1 = V::Set(kTan1_16), t2 = V::Set(kTan2_16), t3 = V::Set(kTan3_16), c4 = V::Set(kCos4_16);
    if constexpr (NR == 2) {
        const T v17 = V::Mul(t1, x[1]);
        const T b1 = V::Mul(c4, V::Add(x[1], v17)), b2 = V::Mul(c4, V::Sub(x[1], v17));
        y[0] = V::Add(x[0], x[1]), y[7] = V::Sub(x[0], x[1]);
        y[1] = V::Add(x[0], b1), y[6] = V::Sub(x[0], b1);
        y[2] = V::Add(x[0], b2), y[5] = V::Sub(x[0], b2);
        y[3] = V::Add(x[0], v17), y[4] = V::Sub(x[0], v17);
        return;
    }
    T a0, a1, a2, a3, u17, v17, u35, v35;
    if constexpr (NR == 8) {
        const T u04 = V::Add(x[0], x[4]), v04 = V::Sub(x[0], x[4]);
        const T u26 = V::Add(x[2], V::Mul(t2, x[6])), v26 = V::Sub(V::Mul(t2, x[2]), x[6]);
        a0 = V::Add(u04, u26), a3 = V::Sub(u04, u26), a1 = V::Add(v04, v26), a2 = V::Sub(v04, v26);
        u17 = V::Add(x[1], V::Mul(t1, x[7])), v17 = V::Sub(V::Mul(t1, x[1]), x[7]);
        u35 = V::Add(x[3], V::Mul(t3, x[5])), v35 = V::Sub(V::Mul(t3, x[3]), x[5]);
    } else {
        const T v26 = V::Mul(t2, x[2]);
        a0 = V::Add(x[0], x[2]), a3 = V::Sub(x[0], x[2]), a1 = V::Add(x[0], v26), a2 = V::Sub(x[0], v26);
        u17 = x[1], v17 = V::Mul(t1, x[1]);
        u35 = x[3], v35 = V::Mul(t3, x[3]);
    }
    const T b0 = V::Add(u17, u35), b3 = V::Sub(v17, v35);
    const T u12 = V::Sub(u17, u35), v12 = V::Add(v17, v35);
    const T b1 = V::Mul(c4, V::Add(u12, v12)), b2 = V::Mul(c4, V::Sub(u12, v12));
    y[0] = V::Add(a0, b0), y[7] = V::Sub(a0, b0);
    y[1] = V::Add(a1, b1), y[6] = V::Sub(a1, b1);
    y[2] = V::Add(a2, b2), y[5] = V::Sub(a2, b2);
    y[3] = V::Add(a3, b3), y[4] = V::Sub(a3, b3);
}

// 16-point column butterfly: the even rows through the 8-point one, the odd
// rows rotated by kπ/32 and combined. NR = 4 when rows 4..7 are zero, 2 when
// rows 2..7 are: the terms of those rows are left out (x + 0, x - 0 and
// 0 - x give x and -x exactly).
template <class V, int NR = 8>
inline void Column16(const typename V::T* x, typename V::T* y)
{
    using T = typename V::T;
    const T t1 = V::Set(kTan1_16), t2 = V::Set(kTan2_16), t3 = V::Set(kTan3_16), c4 = V::Set(kCos4_16);
    const T c1 = V::Set(kCos1_16), c3 = V::Set(kCos3_16), c8 = V::Set(kCos1_8);
    const T p1 = x[1];
    const T q1 = V::Mul(V::Set(kTan1_32), p1);
    T e[8], o[8];
    if constexpr (NR == 2) {
        for (int n = 0; n < 8; ++n) e[n] = x[0];
        o[0] = p1;
        o[4] = V::Mul(c4, V::Sub(p1, q1));
        o[2] = V::Mul(c8, V::Sub(p1, V::Mul(t2, q1)));
        o[6] = V::Mul(c8, V::Sub(V::Mul(t2, p1), q1));
        o[1] = V::Mul(c1, V::Sub(p1, V::Mul(t1, q1)));
        o[3] = V::Mul(c3, V::Sub(p1, V::Mul(t3, q1)));
        o[5] = V::Mul(c3, V::Sub(V::Mul(t3, p1), q1));
        const T x7 = V::Mul(c1, V::Sub(q1, V::Mul(t1, p1)));  // o[7] is its negative
        for (int n = 0; n < 7; ++n) {
            y[n] = V::Add(e[n], o[n]);
            y[15 - n] = V::Sub(e[n], o[n]);
        }
        y[7] = V::Sub(e[7], x7);
        y[8] = V::Add(e[7], x7);
        return;
    }
    const T p3 = x[3];
    const T q3 = V::Mul(V::Set(kTan3_32), p3);
    if constexpr (NR == 4) {
        const T ev[2] = {x[0], x[2]};
        Column8<V, 2>(ev, e);
        o[0] = V::Add(p1, p3);
        o[4] = V::Mul(c4, V::Sub(V::Sub(p1, p3), V::Add(q1, q3)));
        o[2] = V::Mul(c8, V::Sub(V::Add(p1, V::Mul(t2, p3)), V::Add(V::Mul(t2, q1), q3)));
        o[6] = V::Mul(c8, V::Sub(V::Sub(V::Mul(t2, p1), p3), V::Sub(q1, V::Mul(t2, q3))));
        o[1] = V::Add(V::Mul(c1, V::Sub(p1, V::Mul(t1, q1))), V::Mul(c3, V::Sub(p3, V::Mul(t3, q3))));
        o[3] = V::Sub(V::Mul(c3, V::Sub(p1, V::Mul(t3, q1))), V::Mul(c1, V::Add(q3, V::Mul(t1, p3))));
        o[5] = V::Sub(V::Mul(c3, V::Sub(V::Mul(t3, p1), q1)), V::Mul(c1, V::Add(p3, V::Mul(t1, q3))));
        o[7] = V::Sub(V::Mul(c3, V::Sub(q3, V::Mul(t3, p3))), V::Mul(c1, V::Sub(q1, V::Mul(t1, p1))));
    } else {
        const T ev[4] = {x[0], x[2], x[4], x[6]};
        Column8<V, 4>(ev, e);
        const T p5 = x[5], p7 = x[7];
        const T q5 = V::Mul(V::Set(kTan5_32), p5), q7 = V::Mul(V::Set(kTan7_32), p7);
        {
            const T a = V::Add(p1, p7), b = V::Add(p3, p5), d = V::Sub(p1, p7), ee = V::Sub(p3, p5);
            const T f = V::Add(q1, q7), g = V::Add(q3, q5), h = V::Sub(q1, q7), i = V::Sub(q3, q5);
            o[0] = V::Add(a, b);
            o[4] = V::Mul(c4, V::Sub(V::Sub(a, b), V::Add(h, i)));
            o[2] = V::Mul(c8, V::Sub(V::Add(d, V::Mul(t2, ee)), V::Add(V::Mul(t2, f), g)));
            o[6] = V::Mul(c8, V::Sub(V::Sub(V::Mul(t2, d), ee), V::Sub(f, V::Mul(t2, g))));
        }
        {
            const T A = V::Sub(p1, q7), B = V::Sub(p7, q1), C = V::Sub(p3, q5), D = V::Sub(p5, q3);
            const T A2 = V::Add(p1, q7), B2 = V::Add(p7, q1), C2 = V::Add(p3, q5), D2 = V::Add(p5, q3);
            o[1] = V::Add(V::Mul(c1, V::Add(A, V::Mul(t1, B))), V::Mul(c3, V::Add(C, V::Mul(t3, D))));
            o[3] = V::Sub(V::Mul(c3, V::Sub(A2, V::Mul(t3, B2))), V::Mul(c1, V::Add(D2, V::Mul(t1, C2))));
            o[5] = V::Sub(V::Mul(c3, V::Add(B, V::Mul(t3, A))), V::Mul(c1, V::Sub(C, V::Mul(t1, D))));
            o[7] = V::Sub(V::Mul(c3, V::Sub(D2, V::Mul(t3, C2))), V::Mul(c1, V::Sub(B2, V::Mul(t1, A2))));
        }
    }
    for (int n = 0; n < 8; ++n) {
        y[n] = V::Add(e[n], o[n]);
        y[15 - n] = V::Sub(e[n], o[n]);
    }
}

// One block: NX x NY samples (8 or 16 each way) into out, rows stride floats apart.
template <class V, int NX, int NY>
void IdctBlock(BlockCoefs& b, const float* q, float* out, int stride)
{
    using T = typename V::T;
    if (b.last == 0) {
        // Only a DC coefficient (or none): every sample is F(0, 0) / 8.
        const T dc = V::Set(float(b.dense[0]) * q[0] * 0.125f);
        for (int y = 0; y < NY; ++y)
            for (int j = 0; j < NX; j += V::L) V::Store(out + y * stride + j, dc);
        return;
    }
    const IdctTables& tab = Tables();
    constexpr int CK = NY == 16 ? 1 : 0;
    const float* tables = NX == 8 ? &tab.row8[CK][0][0][0] : &tab.row16[CK][0][0][0];
    constexpr int rowTable = NX == 8 ? 8 * 4 : 8 * 8;
    // Row results in quarters of four, so that no wide load reads two narrow stores.
    __m128 r[8][NX / 4];
    const int nr = b.maxRow + 1;
    const int rows = nr <= 2 ? 2 : nr <= 4 ? 4 : 8;
    const __m128i zero = _mm_setzero_si128();
    for (int v = 0; v < rows; ++v) {
        if (v < nr) {
            __m128i* c = reinterpret_cast<__m128i*>(b.dense + 8 * v);
            const __m128i i0 = _mm_load_si128(c), i1 = _mm_load_si128(c + 1);
            _mm_store_si128(c, zero);
            _mm_store_si128(c + 1, zero);
            if (_mm_movemask_epi8(_mm_cmpeq_epi32(i1, zero)) != 0xFFFF) {
                RowPass<NX, false>(i0, i1, q + 8 * v, tables + v * rowTable, r[v]);
                continue;
            }
            if (_mm_movemask_epi8(_mm_cmpeq_epi32(i0, zero)) != 0xFFFF) {
                RowPass<NX, true>(i0, i1, q + 8 * v, tables + v * rowTable, r[v]);
                continue;
            }
        }
        for (int x = 0; x < NX / 4; ++x) r[v][x] = _mm_setzero_ps();
    }
    for (int j = 0; j < NX; j += V::L) {
        T x[8], y[NY];
        for (int v = 0; v < rows; ++v) x[v] = V::Join(&r[v][j / 4]);
        if constexpr (NY == 8) {
            if (rows == 2) Column8<V, 2>(x, y);
            else if (rows == 4) Column8<V, 4>(x, y);
            else Column8<V, 8>(x, y);
        } else {
            if (rows == 2) Column16<V, 2>(x, y);
            else if (rows == 4) Column16<V, 4>(x, y);
            else Column16<V, 8>(x, y);
        }
        for (int k = 0; k < NY; ++k) V::Store(out + k * stride + j, y[k]);
    }
}

// Row-pass tables of 8-point rows before an 8-point column pass, N rows at
// a time (one per 128-bit lane): [row group][u][row in group * 4 + x].
template <int N>
struct alignas(64) RowTablesN {
    float t[8 / N][8][4 * N];
};

template <int N>
inline const RowTablesN<N>& TablesN()
{
    static const RowTablesN<N> r = [] {
        RowTablesN<N> o{};
        const IdctTables& t = Tables();
        for (int g = 0; g < 8 / N; ++g)
            for (int u = 0; u < 8; ++u)
                for (int i = 0; i < N; ++i)
                    for (int x = 0; x < 4; ++x) o.t[g][u][i * 4 + x] = t.row8[0][N * g + i][u][x];
        return o;
    }();
    return r;
}

#ifdef __AVX2__
// Eight lanes (the AVX2 and AVX-512 builds).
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
    // The packs saturate to 0..255.
    static I Cvt(T a) { return _mm256_cvtps_epi32(a); }
    static I Pack(I b, I g, I r, I l)
    {
        // Per 128-bit lane: B0..3 G0..3 R0..3 L0..3, then interleaved.
        const I bgrl = _mm256_packus_epi16(_mm256_packs_epi32(b, g), _mm256_packs_epi32(r, l));
        const I order = _mm256_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15,
                                         0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
        return _mm256_shuffle_epi8(bgrl, order);
    }
    static void Stream(uint8_t* p, I v) { _mm256_stream_si256(reinterpret_cast<__m256i*>(p), v); }
};

// 8 x 8 blocks on eight lanes: the row pass two rows at a time (one per
// 128-bit lane), each pair becoming two rows of the column pass.
// Rows 2pr and 2pr+1 through the 8-point row pass, as two 8-sample rows.
inline void RowPass2(BlockCoefs& b, const float* q, int pr, __m256* x)
{
    __m256i* row = reinterpret_cast<__m256i*>(b.dense + 16 * pr);
    const __m256i a = _mm256_load_si256(row), c = _mm256_load_si256(row + 1);
    _mm256_store_si256(row, _mm256_setzero_si256());
    _mm256_store_si256(row + 1, _mm256_setzero_si256());
    const __m256i ilo = _mm256_permute2x128_si256(a, c, 0x20), ihi = _mm256_permute2x128_si256(a, c, 0x31);
    const __m256 qa = _mm256_loadu_ps(q + 16 * pr), qc = _mm256_loadu_ps(q + 16 * pr + 8);
    const __m256 flo = _mm256_mul_ps(_mm256_cvtepi32_ps(ilo), _mm256_permute2f128_ps(qa, qc, 0x20));
    const float(*t)[8] = TablesN<2>().t[pr];
    const __m256 F0 = _mm256_permute_ps(flo, 0x00), F1 = _mm256_permute_ps(flo, 0x55);
    const __m256 F2 = _mm256_permute_ps(flo, 0xAA), F3 = _mm256_permute_ps(flo, 0xFF);
    __m256 e = _mm256_add_ps(_mm256_mul_ps(F0, _mm256_load_ps(t[0])), _mm256_mul_ps(F2, _mm256_load_ps(t[2])));
    __m256 o = _mm256_add_ps(_mm256_mul_ps(F1, _mm256_load_ps(t[1])), _mm256_mul_ps(F3, _mm256_load_ps(t[3])));
    // Frequencies 4..7 always: zeros there add zeros (the value stays, but
    // for the sign of a zero, which no pixel shows), cheaper than a branch
    // that the data decides.
    const __m256 fhi = _mm256_mul_ps(_mm256_cvtepi32_ps(ihi), _mm256_permute2f128_ps(qa, qc, 0x31));
    e = _mm256_add_ps(e, _mm256_mul_ps(_mm256_permute_ps(fhi, 0x00), _mm256_load_ps(t[4])));
    e = _mm256_add_ps(e, _mm256_mul_ps(_mm256_permute_ps(fhi, 0xAA), _mm256_load_ps(t[6])));
    o = _mm256_add_ps(o, _mm256_mul_ps(_mm256_permute_ps(fhi, 0x55), _mm256_load_ps(t[5])));
    o = _mm256_add_ps(o, _mm256_mul_ps(_mm256_permute_ps(fhi, 0xFF), _mm256_load_ps(t[7])));
    const __m256 lo = _mm256_add_ps(e, o);
    const __m256 hi = _mm256_permute_ps(_mm256_sub_ps(e, o), _MM_SHUFFLE(0, 1, 2, 3));
    x[0] = _mm256_permute2f128_ps(lo, hi, 0x20);
    x[1] = _mm256_permute2f128_ps(lo, hi, 0x31);
}

// Blocks 16 samples wide (chroma upsampled across) on eight lanes: the row
// pass of RowPass<16> with each half of a row in one register. Wide: all
// eight frequencies of a row that has any (see RowPass2); else the block
// has none of 4..7 (zigzag positions before 14), whose terms are left out.
template <bool Wide>
inline void RowPass16(const __m256i i, const float* q, const float* table, __m256* r)
{
    const __m256 f = _mm256_mul_ps(_mm256_cvtepi32_ps(i), _mm256_loadu_ps(q));
    auto bcast = [&](int u) { return _mm256_permutevar8x32_ps(f, _mm256_set1_epi32(u)); };
    const float(*t)[8] = reinterpret_cast<const float(*)[8]>(table);  // t[u][x]
    __m256 e = _mm256_add_ps(_mm256_mul_ps(bcast(0), _mm256_load_ps(t[0])), _mm256_mul_ps(bcast(2), _mm256_load_ps(t[2])));
    __m256 o = _mm256_add_ps(_mm256_mul_ps(bcast(1), _mm256_load_ps(t[1])), _mm256_mul_ps(bcast(3), _mm256_load_ps(t[3])));
    if constexpr (Wide) {
        e = _mm256_add_ps(e, _mm256_mul_ps(bcast(4), _mm256_load_ps(t[4])));
        e = _mm256_add_ps(e, _mm256_mul_ps(bcast(6), _mm256_load_ps(t[6])));
        o = _mm256_add_ps(o, _mm256_mul_ps(bcast(5), _mm256_load_ps(t[5])));
        o = _mm256_add_ps(o, _mm256_mul_ps(bcast(7), _mm256_load_ps(t[7])));
    }
    r[0] = _mm256_add_ps(e, o);
    r[1] = _mm256_permutevar8x32_ps(_mm256_sub_ps(e, o), _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0));
}

template <int NY>
void IdctBlock16Wide(BlockCoefs& b, const float* q, float* out, int stride)
{
    if (b.last == 0) {
        const __m256 dc = _mm256_set1_ps(float(b.dense[0]) * q[0] * 0.125f);
        for (int y = 0; y < NY; ++y) {
            _mm256_store_ps(out + y * stride, dc);
            _mm256_store_ps(out + y * stride + 8, dc);
        }
        return;
    }
    constexpr int CK = NY == 16 ? 1 : 0;
    const float* tables = &Tables().row16[CK][0][0][0];
    __m256 r[8][2];
    const int nr = b.maxRow + 1;
    const int rows = nr <= 2 ? 2 : nr <= 4 ? 4 : 8;
    const __m256i zero = _mm256_setzero_si256();
    const bool wide = b.last >= 14;
    for (int v = 0; v < rows; ++v) {
        if (v < nr) {
            __m256i* c = reinterpret_cast<__m256i*>(b.dense + 8 * v);
            const __m256i i = _mm256_load_si256(c);
            _mm256_store_si256(c, zero);
            if (wide) RowPass16<true>(i, q + 8 * v, tables + v * 64, r[v]);
            else RowPass16<false>(i, q + 8 * v, tables + v * 64, r[v]);
            continue;
        }
        r[v][0] = r[v][1] = _mm256_setzero_ps();
    }
    for (int j = 0; j < 2; ++j) {
        __m256 x[8], y[NY];
        for (int v = 0; v < rows; ++v) x[v] = r[v][j];
        if constexpr (NY == 8) {
            if (rows == 2) Column8<Avx, 2>(x, y);
            else if (rows == 4) Column8<Avx, 4>(x, y);
            else Column8<Avx, 8>(x, y);
        } else {
            if (rows == 2) Column16<Avx, 2>(x, y);
            else if (rows == 4) Column16<Avx, 4>(x, y);
            else Column16<Avx, 8>(x, y);
        }
        for (int k = 0; k < NY; ++k) _mm256_store_ps(out + k * stride + 8 * j, y[k]);
    }
}

// 8 x 8 blocks stored transposed, on eight lanes: the row pass of RowPass
// for all eight rows at once, one row per lane (the same products summed in
// the same order), so that no coefficient is broadcast; a transpose brings
// its outputs to the column pass. Row tables [x][u][v].
struct alignas(32) RowTablesT {
    float t[4][8][8];
};

inline const RowTablesT& TablesT()
{
    static const RowTablesT r = [] {
        RowTablesT o{};
        const IdctTables& t = Tables();
        for (int x = 0; x < 4; ++x)
            for (int u = 0; u < 8; ++u)
                for (int v = 0; v < 8; ++v) o.t[x][u][v] = t.row8[0][v][u][x];
        return o;
    }();
    return r;
}

inline void Transpose8(const __m256* r, __m256* x)
{
    __m256 t[8], s[8];
    for (int i = 0; i < 8; i += 2) {
        t[i] = _mm256_unpacklo_ps(r[i], r[i + 1]);
        t[i + 1] = _mm256_unpackhi_ps(r[i], r[i + 1]);
    }
    for (int i = 0; i < 8; i += 4) {
        s[i] = _mm256_shuffle_ps(t[i], t[i + 2], 0x44);
        s[i + 1] = _mm256_shuffle_ps(t[i], t[i + 2], 0xEE);
        s[i + 2] = _mm256_shuffle_ps(t[i + 1], t[i + 3], 0x44);
        s[i + 3] = _mm256_shuffle_ps(t[i + 1], t[i + 3], 0xEE);
    }
    for (int i = 0; i < 4; ++i) {
        x[i] = _mm256_permute2f128_ps(s[i], s[i + 4], 0x20);
        x[i + 4] = _mm256_permute2f128_ps(s[i], s[i + 4], 0x31);
    }
}

// qT: the dequantization transposed as well.
void IdctBlock8x8T(BlockCoefs& b, const float* qT, float* out, int stride)
{
    if (b.last == 0) {
        const __m256 dc = _mm256_set1_ps(float(b.dense[0]) * qT[0] * 0.125f);
        for (int y = 0; y < 8; ++y) _mm256_store_ps(out + y * stride, dc);
        return;
    }
    // Zigzag positions before 14 hold frequencies u < 4 only: the terms of
    // u = 4..7 are then exact zeros and left out.
    const bool wide = b.last >= 14;
    __m256 c[8];
    for (int u = 0; u < (wide ? 8 : 4); ++u) {
        __m256i* p = reinterpret_cast<__m256i*>(b.dense + 8 * u);
        c[u] = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_load_si256(p)), _mm256_loadu_ps(qT + 8 * u));
        _mm256_store_si256(p, _mm256_setzero_si256());
    }
    const RowTablesT& tt = TablesT();
    __m256 r[8];
    for (int x = 0; x < 4; ++x) {
        const float(*t)[8] = tt.t[x];
        __m256 e = _mm256_add_ps(_mm256_mul_ps(c[0], _mm256_load_ps(t[0])), _mm256_mul_ps(c[2], _mm256_load_ps(t[2])));
        __m256 o = _mm256_add_ps(_mm256_mul_ps(c[1], _mm256_load_ps(t[1])), _mm256_mul_ps(c[3], _mm256_load_ps(t[3])));
        if (wide) {
            e = _mm256_add_ps(e, _mm256_mul_ps(c[4], _mm256_load_ps(t[4])));
            e = _mm256_add_ps(e, _mm256_mul_ps(c[6], _mm256_load_ps(t[6])));
            o = _mm256_add_ps(o, _mm256_mul_ps(c[5], _mm256_load_ps(t[5])));
            o = _mm256_add_ps(o, _mm256_mul_ps(c[7], _mm256_load_ps(t[7])));
        }
        r[x] = _mm256_add_ps(e, o);
        r[7 - x] = _mm256_sub_ps(e, o);
    }
    __m256 x[8], y[8];
    Transpose8(r, x);
    const int nr = b.maxRow + 1;
    if (nr <= 2) Column8<Avx, 2>(x, y);
    else if (nr <= 4) Column8<Avx, 4>(x, y);
    else Column8<Avx, 8>(x, y);
    for (int k = 0; k < 8; ++k) _mm256_store_ps(out + k * stride, y[k]);
}

template <class V>
void IdctBlock8x8(BlockCoefs& b, const float* q, float* out, int stride)
{
    if (b.last == 0) {
        const __m256 dc = _mm256_set1_ps(float(b.dense[0]) * q[0] * 0.125f);
        for (int y = 0; y < 8; ++y) _mm256_store_ps(out + y * stride, dc);
        return;
    }
    const int nr = b.maxRow + 1;
    __m256 x[8], y[8];
    RowPass2(b, q, 0, x);
    if (nr <= 2) {
        Column8<V, 2>(x, y);
    } else {
        RowPass2(b, q, 1, x + 2);
        if (nr <= 4) {
            Column8<V, 4>(x, y);
        } else {
            RowPass2(b, q, 2, x + 4);
            RowPass2(b, q, 3, x + 6);
            Column8<V, 8>(x, y);
        }
    }
    for (int k = 0; k < 8; ++k) _mm256_store_ps(out + k * stride, y[k]);
}
#endif

// ----------------------------------------------------------------- MCU writers

// Rounded to the nearest integer (even on ties) and clamped to 0..255, V::L
// pixels at a time, packed as bytes B, G, R, L and written past the caches
// (the buffer is far larger). The clamp is V::Pack's, on the integers: a
// value beyond the 32-bit range (only from absurd coefficients) converts to
// the most negative integer and gives 0 on every path.
template <class V>
inline void StorePixels(uint8_t* out, typename V::T b, typename V::T g, typename V::T r, typename V::T l)
{
    V::Stream(out, V::Pack(V::Cvt(b), V::Cvt(g), V::Cvt(r), V::Cvt(l)));
}

// Y, Cb, Cr samples of one MCU (w x h, rows ss floats apart; w a multiple
// of V::L) to pixels.
template <class V>
inline void WriteYCbCr(const float* ys, const float* cbs, const float* crs, int w, int h, int ss, uint8_t* dst,
                       int dstStride)
{
    using T = typename V::T;
    const T shift = V::Set(128.0f);
    const T kCrR = V::Set(kCrToR), kCrG = V::Set(kCrToG), kCbB = V::Set(kCbToB), kCbG = V::Set(kCbToG);
    for (int r = 0; r < h; ++r) {
        const float* yr = ys + r * ss;
        const float* cbr = cbs + r * ss;
        const float* crr = crs + r * ss;
        uint8_t* out = dst + r * dstStride;
        for (int x = 0; x < w; x += V::L) {
            const T y = V::Add(V::Load(yr + x), shift);
            const T cb = V::Load(cbr + x), cr = V::Load(crr + x);
            const T b = V::Add(y, V::Mul(kCbB, cb));
            const T g = V::Add(V::Add(y, V::Mul(kCbG, cb)), V::Mul(kCrG, cr));
            const T rd = V::Add(y, V::Mul(kCrR, cr));
            StorePixels<V>(out + 4 * x, b, g, rd, y);
        }
    }
}

template <class V>
inline void WriteGrey(const float* ys, int w, int h, int ss, uint8_t* dst, int dstStride)
{
    using T = typename V::T;
    const T shift = V::Set(128.0f);
    for (int r = 0; r < h; ++r) {
        const float* yr = ys + r * ss;
        uint8_t* out = dst + r * dstStride;
        for (int x = 0; x < w; x += V::L) {
            const T y = V::Add(V::Load(yr + x), shift);
            StorePixels<V>(out + 4 * x, y, y, y, y);
        }
    }
}

// One MCU with the kernels as template arguments, so that every call is direct.
template <IdctFn I11, IdctFn I12, IdctFn I21, IdctFn I22, IdctPairFn Pair, YCbCrFn Colour, GreyFn Grey>
void McuKernel(const McuLayout& l, BlockCoefs* next, uint8_t* dst)
{
    const int ss = l.sampleStride;
    for (int ci = 0; ci < l.ncomp; ++ci) {
        const McuComponent& c = l.comp[ci];
        const int bw = 8 * c.rh, bh = 8 * c.rv;
        const int kind = 2 * (c.rh - 1) + (c.rv - 1);
        for (int by = 0; by < c.V; ++by) {
            float* rowOut = c.samples + by * bh * ss;
            if constexpr (Pair != nullptr) {
                // Full-resolution blocks side by side go through the inverse DCT two at a time.
                if (kind == 0 && c.H % 2 == 0) {
                    for (int bx = 0; bx < c.H; bx += 2, next += 2) Pair(next[0], next[1], c.q, rowOut + bx * 8, ss);
                    continue;
                }
            }
            for (int bx = 0; bx < c.H; ++bx, ++next) {
                float* out = rowOut + bx * bw;
                switch (kind) {
                case 0: I11(*next, c.q, out, ss); break;
                case 1: I12(*next, c.q, out, ss); break;
                case 2: I21(*next, c.q, out, ss); break;
                default: I22(*next, c.q, out, ss); break;
                }
            }
        }
    }
    if (l.ncomp == 3) Colour(l.comp[0].samples, l.comp[1].samples, l.comp[2].samples, l.w, l.h, ss, dst, l.dstStride);
    else Grey(l.comp[0].samples, l.w, l.h, ss, dst, l.dstStride);
}

// The inverse DCT on V, the MCU writers on W.
template <class V, class W = V>
constexpr TKernels MakeKernels()
{
    return TKernels{&McuKernel<&IdctBlock<V, 8, 8>, &IdctBlock<V, 8, 16>, &IdctBlock<V, 16, 8>, &IdctBlock<V, 16, 16>,
                               nullptr, &WriteYCbCr<W>, &WriteGrey<W>>,
                    false};
}

}  // namespace
