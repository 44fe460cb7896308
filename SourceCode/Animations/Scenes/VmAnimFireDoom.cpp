#include "VmAnimFireDoom.h"

#include "Platform/Errors.h"
#include "Platform/Resample.h"
#include "QuillCore/INIFile.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__GNUC__) && defined(__x86_64__)
#define VELORA_FIRE_AVX2 1
#include <immintrin.h>
#endif

namespace {

const QString kSpeed = QStringLiteral("RFireDoomParams.Speed");
const QString kCooling = QStringLiteral("RFireDoomParams.Cooling");
const QString kSpread = QStringLiteral("RFireDoomParams.Spread");
const QString kRenderScale = QStringLiteral("RFireDoomParams.RenderScale");
const QString kColorTemp = QStringLiteral("RFireDoomParams.ColorTemp");
const QString kTargetFPS = QStringLiteral("RFireDoomParams.TargetFPS");

// Rows per thread below which a grid stays on one thread.
constexpr int kMinRowsPerSlice = 48;

// The step seeds' generator: xorshift32.
struct TXorShift {
    uint32_t S;
    uint32_t Next()
    {
        S ^= S << 13;
        S ^= S >> 17;
        S ^= S << 5;
        return S;
    }
};

#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
#define VELORA_ROW_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define VELORA_ROW_CLONES
#endif

// One blurred heat: (left + right + up + down + 2 centre) div 6.
inline uint8_t BlurCell(int L, int R, int U, int D, int C)
{
    return uint8_t((L + R + U + D + 2 * C) / 6);
}

// Cells 1 .. W - 2 of a row; Above and Below are the row itself at the edges.
VELORA_ROW_CLONES void BlurRow(const uint8_t* __restrict Row, const uint8_t* __restrict Above,
                               const uint8_t* __restrict Below, uint8_t* __restrict Out, int W)
{
    for (int x = 1; x < W - 1; ++x)
        Out[x] = BlurCell(Row[x - 1], Row[x + 1], Above[x], Below[x], Row[x]);
}

// A cell's two draws: a well-mixed hash of the row's seed and its column.
inline uint32_t CellHash(uint32_t V)
{
    V ^= V >> 16;
    V *= 0x7FEB352Du;
    V ^= V >> 15;
    V *= 0x846CA68Bu;
    V ^= V >> 16;
    return V;
}

// Cells First .. Last - 1 of one row of a step: each takes the heat of the cell below drifted by
// -Spread .. Spread, less 0 .. Cooling (the low and high halves of its hash).
VELORA_ROW_CLONES void PropagateCells(const uint8_t* __restrict Below, uint8_t* __restrict Row, int W, int First,
                                      int Last, uint32_t Seed, int Spread, int Cooling)
{
    const uint64_t drifts = uint64_t(2 * int64_t(Spread) + 1), losses = uint64_t(Cooling) + 1;
    for (int x = First; x < Last; ++x) {
        const uint32_t r = CellHash(Seed + uint32_t(x));
        const int drift = int(((r & 0xFFFFu) * drifts) >> 16) - Spread;
        const int loss = int(((r >> 16) * losses) >> 16);
        const int sx = std::clamp(x + drift, 0, W - 1);
        Row[x] = uint8_t(std::max(0, int(Below[sx]) - loss));
    }
}

#if defined(VELORA_FIRE_AVX2)

#define VELORA_AVX2 __attribute__((target("avx2")))

// Both draws of cells X .. X + 7 (low 16 bits: drift + Spread; high: loss).
VELORA_AVX2 inline __m256i Draws8(uint32_t Seed, uint32_t X, __m256i Counts)
{
    __m256i v = _mm256_add_epi32(_mm256_set1_epi32(int(Seed + X)), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    v = _mm256_xor_si256(v, _mm256_srli_epi32(v, 16));
    v = _mm256_mullo_epi32(v, _mm256_set1_epi32(int(0x7FEB352Du)));
    v = _mm256_xor_si256(v, _mm256_srli_epi32(v, 15));
    v = _mm256_mullo_epi32(v, _mm256_set1_epi32(int(0x846CA68Bu)));
    v = _mm256_xor_si256(v, _mm256_srli_epi32(v, 16));
    return _mm256_mulhi_epu16(v, Counts);
}

// Byte Shift / 8 of each lane of D0 .. D3 as 32 bytes in cell order.
VELORA_AVX2 inline __m256i DrawBytes(__m256i D0, __m256i D1, __m256i D2, __m256i D3, int Shift)
{
    const __m256i lowByte = _mm256_set1_epi32(0xFF);
    const __m128i by = _mm_cvtsi32_si128(Shift);
    const __m256i a = _mm256_packus_epi32(_mm256_and_si256(_mm256_srl_epi32(D0, by), lowByte),
                                          _mm256_and_si256(_mm256_srl_epi32(D1, by), lowByte));
    const __m256i b = _mm256_packus_epi32(_mm256_and_si256(_mm256_srl_epi32(D2, by), lowByte),
                                          _mm256_and_si256(_mm256_srl_epi32(D3, by), lowByte));
    // The packs work within 128-bit halves: put the 4-cell groups back in order.
    return _mm256_permutevar8x32_epi32(_mm256_packus_epi16(a, b), _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
}

// PropagateCells over First .. Last - 1, 32 cells at a time, with the same
// draws: the hash in 32-bit lanes, both draws from one unsigned 16-bit high
// multiply (low half by the drift count, high half by the loss count), and
// the drifted heat picked with byte shuffles from the 16 bytes on either
// side. Needs Spread <= 7, Cooling <= 255, First >= 8 and Last + 8 <= W.
VELORA_AVX2 void PropagateRowAvx2(const uint8_t* __restrict Below, uint8_t* __restrict Row, int First, int Last,
                                  uint32_t Seed, int Spread, int Cooling)
{
    const __m256i counts = _mm256_set1_epi32(int(uint32_t(Cooling + 1) << 16 | uint32_t(2 * Spread + 1)));
    // Position within each 16-cell half, less Spread, plus the window's 8.
    const __m256i base = _mm256_add_epi8(_mm256_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0, 1,
                                                          2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15),
                                         _mm256_set1_epi8(char(8 - Spread)));
    const __m256i fifteen = _mm256_set1_epi8(15), sixteen = _mm256_set1_epi8(16);
    for (int x = First; x + 32 <= Last; x += 32) {
        const __m256i d0 = Draws8(Seed, uint32_t(x), counts), d1 = Draws8(Seed, uint32_t(x + 8), counts),
                      d2 = Draws8(Seed, uint32_t(x + 16), counts), d3 = Draws8(Seed, uint32_t(x + 24), counts);
        const __m256i drift = DrawBytes(d0, d1, d2, d3, 0), loss = DrawBytes(d0, d1, d2, d3, 16);
        // Half h of the vector covers cells x + 16h ..; its windows start 8 before and 8 after.
        const __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Below + x - 8));
        const __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Below + x + 8));
        const __m256i rel = _mm256_add_epi8(base, drift);
        const __m256i fromLo = _mm256_shuffle_epi8(lo, rel);
        const __m256i fromHi = _mm256_shuffle_epi8(hi, _mm256_sub_epi8(rel, sixteen));
        const __m256i heat = _mm256_blendv_epi8(fromLo, fromHi, _mm256_cmpgt_epi8(rel, fifteen));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(Row + x), _mm256_subs_epu8(heat, loss));
    }
}
#endif

// One row of a step (see PropagateCells), the middle by whole vectors where
// the processor and the settings allow.
void PropagateRow(const uint8_t* Below, uint8_t* Row, int W, uint32_t Seed, int Spread, int Cooling)
{
#if defined(VELORA_FIRE_AVX2)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    const int last = 8 + (W - 16) / 32 * 32;
    if (avx2 && Spread <= 7 && Cooling <= 255 && W >= 48) {
        PropagateCells(Below, Row, W, 0, 8, Seed, Spread, Cooling);
        PropagateRowAvx2(Below, Row, 8, last, Seed, Spread, Cooling);
        PropagateCells(Below, Row, W, last, W, Seed, Spread, Cooling);
        return;
    }
#endif
    PropagateCells(Below, Row, W, 0, W, Seed, Spread, Cooling);
}

// The first of rows From .. To - 1 of a W-wide grid holding any heat; To
// when all are cold.
int FirstHotRow(const uint8_t* Grid, int W, int From, int To)
{
    for (int y = From; y < To; ++y) {
        const uint8_t* row = Grid + size_t(y) * size_t(W);
        uint64_t any = 0;
        int x = 0;
        for (; x + 8 <= W; x += 8) {
            uint64_t v;
            std::memcpy(&v, row + x, 8);
            any |= v;
        }
        for (; x < W; ++x) any |= row[x];
        if (any)
            return y;
    }
    return To;
}

// Makes rows 0 .. To - 1 of Grid cold, touching only the rows that are not.
void CoolRowsAbove(uint8_t* Grid, int W, int To)
{
    const int from = FirstHotRow(Grid, W, 0, To);
    if (from < To)
        std::memset(Grid + size_t(from) * size_t(W), 0, size_t(To - from) * size_t(W));
}

uint8_t Channel(double V)
{
    return uint8_t(std::nearbyint(std::clamp(V, 0.0, 255.0)));
}

}  // namespace

/* ---- RFireDoomParams */

void RFireDoomParams::Reset()
{
    *this = RFireDoomParams();
}

void RFireDoomParams::Load(TIniFileEx* IniFile)
{
    Assert(IniFile != nullptr, QStringLiteral("RFireDoomParams.Load: IniFile cannot be nil"));
    if (!IniFile->ValueExists(kSpeed)) {
        Reset();
        return;
    }
    Speed = std::clamp(IniFile->Read(kSpeed, 2), 1, 5);
    Cooling = std::clamp(IniFile->Read(kCooling, 3), 1, 10);
    Spread = std::clamp(IniFile->Read(kSpread, 3), 0, 6);
    RenderScale = std::clamp(float(IniFile->Read(kRenderScale, 50)) / 100.0f, 0.1f, 1.0f);
    ColorTemp = std::clamp(float(IniFile->Read(kColorTemp, 85)) / 100.0f, 0.0f, 1.0f);
    TargetFPS = std::clamp(IniFile->Read(kTargetFPS, 30), 15, 60);
}

void RFireDoomParams::Save(TIniFileEx* IniFile) const
{
    Assert(IniFile != nullptr, QStringLiteral("RFireDoomParams.Save: IniFile cannot be nil"));
    IniFile->Write(kSpeed, Speed);
    IniFile->Write(kCooling, Cooling);
    IniFile->Write(kSpread, Spread);
    IniFile->Write(kRenderScale, double(std::lround(double(RenderScale) * 100)));
    IniFile->Write(kColorTemp, double(std::lround(double(ColorTemp) * 100)));
    IniFile->Write(kTargetFPS, TargetFPS);
}

void RFireDoomParams::ApplyTo(TVmAnimFireDoom* Animator) const
{
    Assert(Animator != nullptr, QStringLiteral("RFireDoomParams.ApplyTo: Animator cannot be nil"));
    Animator->Speed = Speed;
    Animator->Cooling = Cooling;
    Animator->Spread = Spread;
    Animator->RenderScale = RenderScale;
    Animator->SetColorTemp(ColorTemp);
}

/* ---- TVmAnimFireDoom */

TVmAnimFireDoom::TVmAnimFireDoom() : FBitmap(std::make_unique<TBitmap>(0, 0, pf32bit))
{
    BuildPalette();
}

TVmAnimFireDoom::~TVmAnimFireDoom() = default;

void TVmAnimFireDoom::SetColorTemp(float Value)
{
    if (Value == FColorTemp)
        return;
    FColorTemp = Value;
    BuildPalette();
}

void TVmAnimFireDoom::BuildPalette()
{
    const double c = FColorTemp;
    for (int i = 0; i < 256; ++i) {
        const float a = float(i) / 255.0f;
        double f, m, w;
        if (a < 0.33f) {
            f = a / 0.33f;
            m = 0;
            w = 0;
        } else if (a < 0.67f) {
            f = 1;
            m = (a - 0.33f) / 0.34f;
            w = 0;
        } else {
            f = 1;
            m = 1;
            w = (a - 0.67f) / 0.33f;
        }
        double r, g, b;
        if (c < 0.5) {
            r = (2 * c * f + (1 - 2 * c) * w) * 255;
            g = 0.6 * m * 255;
            b = (2 * c * w + (1 - 2 * c) * f) * 255;
        } else {
            r = f * 255;
            g = (0.6 * c + 0.4) * m * 255;
            b = c * w * 255;
        }
        FPalette[size_t(i)] = RGBToColor(Channel(r), Channel(g), Channel(b));
        FPixels[size_t(i)] = ColorToPixel(FPalette[size_t(i)]);
    }
}

void TVmAnimFireDoom::Resize(int aDisplayW, int aDisplayH)
{
    FDisplayW = aDisplayW;
    FDisplayH = aDisplayH;
}

void TVmAnimFireDoom::EnsureBuffers()
{
    const int w = std::max(1, int(std::nearbyint(double(FDisplayW) * double(RenderScale))));
    const int h = std::max(1, int(std::nearbyint(double(FDisplayH) * double(RenderScale))));
    if (w == FFireW && h == FFireH)
        return;
    // Allocated before anything changes: a refused size leaves the old grid.
    FBitmap->SetSize(w, h);
    FFireW = w;
    FFireH = h;
    FFireBuf.assign(size_t(w) * size_t(h), 0);
    FBlurBuf.assign(size_t(w) * size_t(h), 0);
    FPaintedTop = 0;
    FChangedTop = 0;
}

uint32_t TVmAnimFireDoom::NextSeed()
{
    TXorShift x{FSeed};
    FSeed = x.Next();
    return FSeed;
}

void TVmAnimFireDoom::PropagateHeat()
{
    const int w = FFireW, h = FFireH;
    if (w < 1 || h < 1)
        return;
    uint8_t* src = FFireBuf.data();
    uint8_t* dst = FBlurBuf.data();
    std::fill_n(src + size_t(h - 1) * w, w, uint8_t(255));
    std::fill_n(dst + size_t(h - 1) * w, w, uint8_t(255));
    const int spread = std::max(0, Spread), cooling = std::max(0, Cooling);
    const uint32_t seed = NextSeed();
    // A row whose row below is cold comes out cold: only the rows from one
    // above the highest heat are worked out, the cold ones above are cleared.
    const int first = std::max(0, FirstHotRow(src, w, 0, h) - 1);
    CoolRowsAbove(dst, w, first);
    // Every row takes the row below as it was before this step; each cell's
    // draws come from its own position, so no thread waits for another's.
    Resample::ParallelRanges(h - 1 - first, kMinRowsPerSlice, [&](int From, int To) {
        for (int y = first + From; y < first + To; ++y)
            PropagateRow(src + size_t(y + 1) * w, dst + size_t(y) * w, w, seed + uint32_t(y) * 0x9E3779B1u, spread,
                         cooling);
    });
    FFireBuf.swap(FBlurBuf);
}

void TVmAnimFireDoom::BlurHeat()
{
    const int w = FFireW, h = FFireH;
    if (w < 1 || h < 1)
        return;
    const uint8_t* src = FFireBuf.data();
    uint8_t* dst = FBlurBuf.data();
    // Cold rows whose neighbours are cold stay cold.
    const int first = std::max(0, FirstHotRow(src, w, 0, h) - 1);
    CoolRowsAbove(dst, w, first);
    Resample::ParallelRanges(h - first, kMinRowsPerSlice, [&](int From, int To) {
        for (int y = first + From; y < first + To; ++y) {
            const uint8_t* row = src + size_t(y) * w;
            const uint8_t* above = y > 0 ? row - w : row;
            const uint8_t* below = y < h - 1 ? row + w : row;
            uint8_t* out = dst + size_t(y) * w;
            // The outer cells stand in for missing neighbours.
            out[0] = BlurCell(row[0], row[std::min(1, w - 1)], above[0], below[0], row[0]);
            if (w > 1) {
                BlurRow(row, above, below, out, w);
                out[w - 1] = BlurCell(row[w - 2], row[w - 1], above[w - 1], below[w - 1], row[w - 1]);
            }
        }
    });
    FFireBuf.swap(FBlurBuf);
}

void TVmAnimFireDoom::PaintFrame()
{
    const int w = FFireW, h = FFireH;
    if (w < 1 || h < 1 || FBitmap->Width() != w || FBitmap->Height() != h)
        return;
    // Detached once here: the threads only write through the pointer.
    uchar* bits = FBitmap->Image().bits();
    const qsizetype stride = FBitmap->Image().bytesPerLine();
    const uint8_t* heat = FFireBuf.data();
    // Heat 0 is black at every temperature: the rows above the highest heat
    // that were black already are not painted again.
    const int hot = FirstHotRow(heat, w, 0, h);
    const int first = std::min(hot, FPaintedTop);
    FChangedTop = first;
    FPaintedTop = hot;
    Resample::ParallelRanges(h - first, kMinRowsPerSlice, [&](int From, int To) {
        for (int y = first + From; y < first + To; ++y) {
            auto* px = reinterpret_cast<uint32_t*>(bits + stride * y);
            const uint8_t* row = heat + size_t(y) * w;
            for (int x = 0; x < w; ++x)
                px[x] = FPixels[row[x]];
        }
    });
}

TBitmap* TVmAnimFireDoom::RenderFrame()
{
    EnsureBuffers();
    if (FFireW < 1 || FFireH < 1)
        return nullptr;
    for (int i = 0; i < Speed; ++i)
        PropagateHeat();
    BlurHeat();
    PaintFrame();
    return FBitmap.get();
}
