#pragma once
// Shared between the instruction-set builds of the fast JPEG decoder: the
// block of coefficients, the constant tables and the set of kernels.

#include <cstdint>

namespace FastJpeg {

// Each the nearest float of the quantity named.
constexpr float kTan1_16 = 0.19891236737965801f;  // tan(π/16)
constexpr float kTan2_16 = 0.41421356237309503f;  // tan(π/8)
constexpr float kTan3_16 = 0.66817863791929888f;  // tan(3π/16)
constexpr float kCos4_16 = 0.70710678118654757f;  // cos(π/4)
constexpr float kTan1_32 = 0.098491403357164248f; // tan(π/32)
constexpr float kTan3_32 = 0.3033466836073424f;   // tan(3π/32)
constexpr float kTan5_32 = 0.53451113595079158f;  // tan(5π/32)
constexpr float kTan7_32 = 0.82067879082866024f;  // tan(7π/32)
constexpr float kCos1_8 = 0.92387953251128674f;   // cos(π/8)
constexpr float kCos1_16 = 0.98078528040323043f;  // cos(π/16)
constexpr float kCos3_16 = 0.83146961230254524f;  // cos(3π/16)
constexpr float kCrToR = 1.402f, kCrToG = -0.71414f, kCbToB = 1.772f, kCbToG = -0.34414f;

// The coefficients of one block in natural order (v * 8 + u), the last
// zigzag position written (0: only the DC coefficient) and the last row that
// may hold one. dense[kBlockSink] takes the writes that fall past the block.
constexpr int kBlockSink = 64;
struct BlockCoefs {
    alignas(64) int32_t dense[64 + 1];
    int last;
    int maxRow;
};

// Row-pass basis tables: for column kind k (0: 8-point columns follow,
// 1: 16-point), vertical frequency v and horizontal frequency u, the values
// (√2/8)·C(u)·cos((2x+1)uπ/2N) at x < N/2, times the factor of row v that
// the column pass needs.
struct alignas(32) IdctTables {
    float row8[2][8][8][4];
    float row16[2][8][8][8];
};
const IdctTables& Tables();

// The inverse DCT leaves the rows it read zero, ready for the next block
// (rows past maxRow are zero already; the decoder writes dense[0] always).
using IdctFn = void (*)(BlockCoefs& b, const float* q, float* out, int stride);
// Two 8 x 8 blocks side by side: 16 samples a row.
using IdctPairFn = void (*)(BlockCoefs& a, BlockCoefs& b, const float* q, float* out, int stride);
using YCbCrFn = void (*)(const float* y, const float* cb, const float* cr, int w, int h, int ss, uint8_t* dst,
                         int dstStride);
using GreyFn = void (*)(const float* y, int w, int h, int ss, uint8_t* dst, int dstStride);

// What one MCU's blocks need: per component its blocks across and down,
// its upsampling ratios, dequantization and part of the sample area.
struct McuComponent {
    int H, V, rh, rv;
    const float* q;
    float* samples;
};
struct McuLayout {
    int ncomp;
    McuComponent comp[3];
    int sampleStride;  // floats a sample-area row
    int w, h;          // pixels of an MCU
    int dstStride;     // bytes a pixel row
};
// The blocks of one MCU, in decoding order, through the inverse DCT and
// colour conversion into dst.
using McuFn = void (*)(const McuLayout& l, BlockCoefs* blocks, uint8_t* dst);

struct TKernels {
    McuFn mcu;
    // Blocks without upsampling are stored transposed (dense[u * 8 + v]),
    // their dequantization too.
    bool transposed8;
};

const TKernels& Sse2Kernels();
const TKernels* Avx2Kernels();    // nil when the processor lacks AVX2
const TKernels* Avx512Kernels();  // nil when the processor lacks AVX-512 F, BW, DQ and VL

}  // namespace FastJpeg
