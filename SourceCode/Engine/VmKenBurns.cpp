/*
 * Produces the Ken Burns pan-and-zoom. MakeKenBurnsPath picks random start and end rectangles in
 * unit coordinates. TVmKenBurns::Start makes a four-byte, possibly supersampled, copy of the input
 * and starts a timer. Each Tick turns elapsed time into progress and calls KenBurnsFrameOf. That
 * function eases the progress, interpolates the rectangle in source pixels, skips moves under
 * kMoveThreshold, and hands the rectangle to DrawSourceRect. DrawSourceRect is a bilinear sampler
 * in 8-bit fixed point with scalar, SSE2 and AVX2 paths and rows spread over a few threads.
 * Settings are saved to INI keys and loaded with fallback to older key names.
 */
#include "VmKenBurns.h"

#include "Platform/Errors.h"
#include "Platform/Resample.h"
#include "QuillCore/INIFile.h"

#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <random>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__GNUC__) && defined(__x86_64__)
// AVX2 code is compiled only for GCC-compatible x86-64; the target attribute lets just those
// functions use AVX2, and HasAvx2 picks them at run time.
#define VELORA_KB_AVX2 1
#define VELORA_AVX2 __attribute__((target("avx2")))
#include <immintrin.h>
#endif

namespace {

// A frame whose position and size each moved less than this since the last drawn frame is not
// redrawn.
constexpr float kMoveThreshold = 0.3f;  // source pixels
// Largest side, in pixels, that supersampling may produce.
constexpr int kMaxSupersampledSide = 4096;

// The key, else the older key, else Default.
int ReadWithOlder(TIniFileEx& Ini, const QString& Key, const QString& Older, int Default)
{
    // Reads Key when it exists or when no older key is given; otherwise reads Older, and if that
    // is also absent Read returns Default.
    if (Ini.ValueExists(Key) || Older.isEmpty())
        return Ini.Read(Key, Default);
    return Ini.Read(Older, Default);
}

// Shifts the rectangle back inside 0..1, keeping its size where it fits, then clips what still
// sticks out. For example, Left -0.1 and Right 0.7 become 0 and 0.8; Left -0.2 and Right 1.1 end
// as 0 and 1.
void ClampIntoUnit(RKenBurnsRect& R)
{
    if (R.Left < 0) {
        R.Right += -R.Left;
        R.Left = 0;
    }
    if (R.Top < 0) {
        R.Bottom += -R.Top;
        R.Top = 0;
    }
    if (R.Right > 1) {
        R.Left -= R.Right - 1;
        R.Right = 1;
    }
    if (R.Bottom > 1) {
        R.Top -= R.Bottom - 1;
        R.Bottom = 1;
    }
    R.Left = std::max(R.Left, 0.0f);
    R.Top = std::max(R.Top, 0.0f);
    R.Right = std::min(R.Right, 1.0f);
    R.Bottom = std::min(R.Bottom, 1.0f);
}

double DefaultRandom()
{
    // One generator, seeded once from random_device on first use, serves every call.
    static std::mt19937 rng{std::random_device{}()};
    return std::uniform_real_distribution<double>(0.0, 1.0)(rng);
}

}  // namespace

// X is clamped to 0..1, and each curve maps 0 to 0 and 1 to 1. At 0.25, smooth step gives 0.15625,
// ease-in-out 0.125, ease-in 0.0625 and ease-out 0.4375. Any other kind is linear.
float Easing(TEasingType Kind, float X)
{
    const float x = std::clamp(X, 0.0f, 1.0f);
    switch (Kind) {
    case etSmoothStep: return x * x * (3.0f - 2.0f * x);
    case etEaseInOut: return x < 0.5f ? 2.0f * x * x : 1.0f - (2.0f - 2.0f * x) * (2.0f - 2.0f * x) / 2.0f;
    case etEaseIn: return x * x;
    case etEaseOut: return 1.0f - (1.0f - x) * (1.0f - x);
    default: return x;
    }
}

// Display names; a value outside the enumeration gives Unknown.
QString EasingToStr(TEasingType Kind)
{
    switch (Kind) {
    case etLinear: return QStringLiteral("Linear");
    case etSmoothStep: return QStringLiteral("Smooth");
    case etEaseInOut: return QStringLiteral("Ease In/Out");
    case etEaseIn: return QStringLiteral("Ease In");
    case etEaseOut: return QStringLiteral("Ease Out");
    }
    return QStringLiteral("Unknown");
}

// Out-of-range values become etSmoothStep instead of an invalid enumeration value.
TEasingType IntToEasing(int Value)
{
    return Value >= etLinear && Value <= etEaseOut ? TEasingType(Value) : etSmoothStep;
}

void RKenBurnsParams::Save(TIniFileEx& Ini) const
{
    // Only the new KenBurns keys are written; the older RSlideParams keys are read only when a new
    // key is absent.
    Ini.Write(QStringLiteral("KenBurns.ZoomPercent"), ZoomPercent);
    Ini.Write(QStringLiteral("KenBurns.PanPercent"), PanPercent);
    Ini.Write(QStringLiteral("KenBurns.FrameInterval"), FrameInterval);
    Ini.Write(QStringLiteral("KenBurns.Easing"), int(Easing));
    Ini.Write(QStringLiteral("KenBurns.DurationMs"), int(DurationMs));
}

void RKenBurnsParams::Load(TIniFileEx& Ini)
{
    // A default-constructed instance supplies every fallback value.
    const RKenBurnsParams d;
    ZoomPercent = ReadWithOlder(Ini, QStringLiteral("KenBurns.ZoomPercent"), QStringLiteral("RSlideParams.KBZoomPercent"),
                                d.ZoomPercent);
    PanPercent = ReadWithOlder(Ini, QStringLiteral("KenBurns.PanPercent"), QStringLiteral("RSlideParams.KBPanPercent"),
                               d.PanPercent);
    FrameInterval = ReadWithOlder(Ini, QStringLiteral("KenBurns.FrameInterval"),
                                  QStringLiteral("RSlideParams.KBFrameInterval"), d.FrameInterval);
    // A zero or negative interval falls back to the default.
    if (FrameInterval <= 0)
        FrameInterval = d.FrameInterval;
    Easing = IntToEasing(
        ReadWithOlder(Ini, QStringLiteral("KenBurns.Easing"), QStringLiteral("RSlideParams.KBEasing"), int(d.Easing)));
    // Unsigned: a stored negative number is a huge duration, so the cap.
    const quint32 ms = quint32(Ini.Read(QStringLiteral("KenBurns.DurationMs"), int(d.DurationMs)));
    // For example, a stored -1 reads as 4294967295 and becomes 60000, while 1000 becomes 3000.
    DurationMs = std::clamp<quint32>(ms, 3000, 60000);
}

// Z and P are zoom and pan as fractions, with signs ignored. Side a stays near 1 (at most 0.2·z
// smaller), while side b shrinks by 0.6z to z. When r3 > 0.5 they swap, so the motion zooms out
// instead of in. For example, z = 0.5, r1 = r2 = 0.5 and r3 = 0.3 give a = 0.95 and b = 0.6.
RKenBurnsPath MakeKenBurnsPath(double Z, double P, const TRandomSource& Random)
{
    // Seven values are drawn from Random for every path, whatever the parameters.
    const double r1 = Random(), r2 = Random(), r3 = Random(), r4 = Random(), r5 = Random(), r6 = Random(),
                 r7 = Random();
    const double z = std::fabs(Z), p = std::fabs(P);
    double a = 1 - r1 * 0.2 * z;
    double b = 1 - z * (0.6 + 0.4 * r2);
    if (r3 > 0.5)
        std::swap(a, b);
    a = std::clamp(a, 0.4, 1.0);
    b = std::clamp(b, 0.4, 1.0);
    // The start centre lies within ±p/2 of the picture centre, and the end centre within a further
    // ±0.75p of the start.
    const double cx = 0.5 + (r4 - 0.5) * p, cy = 0.5 + (r5 - 0.5) * p;
    const double ex = cx + (r6 - 0.5) * p * 1.5, ey = cy + (r7 - 0.5) * p * 1.5;
    RKenBurnsPath path;
    // Each rectangle is square in unit coordinates, so in pixels it has the picture's aspect
    // ratio.
    path.StartRect = {float(cx - a / 2), float(cy - a / 2), float(cx + a / 2), float(cy + a / 2)};
    path.EndRect = {float(ex - b / 2), float(ey - b / 2), float(ex + b / 2), float(ey + b / 2)};
    ClampIntoUnit(path.StartRect);
    ClampIntoUnit(path.EndRect);
    return path;
}

// Starts at 2 and is lowered so neither side exceeds kMaxSupersampledSide, but never below 1. For
// example, 3000×2000 gives 4096/3000 ≈ 1.365, and 2000 × 1.365 fits; a 5000-wide input would give
// 0.82, raised to 1.
double KenBurnsSupersampling(int W, int H)
{
    double f = 2;
    if (W * f > kMaxSupersampledSide)
        f = double(kMaxSupersampledSide) / W;
    if (H * f > kMaxSupersampledSide)
        f = std::min(double(kMaxSupersampledSide) / H, f);
    return std::max(f, 1.0);
}

// True when the larger rectangle spans more input pixels than the output has on either axis,
// meaning some frame shrinks the picture; the 0.5 absorbs rounding. For example, a full-width
// rectangle of a 1920-wide input drawn into 1280 gives 1920 > 1280.5.
bool KenBurnsNeedsSupersampling(const QSize& Input, const QSize& Output, const RKenBurnsPath& Path)
{
    const double side = std::max(Path.StartRect.Right - Path.StartRect.Left, Path.EndRect.Right - Path.EndRect.Left);
    const double sideH = std::max(Path.StartRect.Bottom - Path.StartRect.Top, Path.EndRect.Bottom - Path.EndRect.Top);
    return side * Input.width() > Output.width() + 0.5 || sideH * Input.height() > Output.height() + 0.5;
}

namespace {

// Columns, weights and row buffers of the sampler, kept from frame to frame
// so that a frame allocates nothing once the sizes are known.
struct TSamplerScratch {
    std::vector<int> X0;           // left source column of each output column
    std::vector<uint32_t> WPair;   // (right weight << 16) | left weight, 8-bit fixed point
    std::vector<uint32_t> Rows;    // one vertically blended source row per slice
    // Number of row buffers in Rows, each as wide as the source.
    int RowSlots = 0;
    // Handed out by fetch_add so that each row range takes a different buffer.
    std::atomic<int> NextSlot{0};
};

// Blends red with blue, then the other two bytes, in 0xFF00FF lanes; 0x80 per channel rounds to
// nearest. For example, channels 100 and 200 at weights 128 and 128 give (12800 + 25600 + 128) >>
// 8 = 150.
inline uint32_t Lerp8(uint32_t pa, uint32_t pb, uint32_t w0, uint32_t w1)  // w0 + w1 = 256, rounded
{
    const uint32_t rb = (((pa & 0xFF00FF) * w0 + (pb & 0xFF00FF) * w1 + 0x800080) >> 8) & 0xFF00FF;
    const uint32_t ga = ((((pa >> 8) & 0xFF00FF) * w0 + ((pb >> 8) & 0xFF00FF) * w1 + 0x800080) >> 8) & 0xFF00FF;
    return rb | (ga << 8);
}

// Row = A * w0 + B * w1 over columns [From, To], per byte.
void BlendRowsVertical(const uint32_t* A, const uint32_t* B, uint32_t* Row, int From, int To, uint32_t W1)
{
    // W1 runs 0..256, and w0 is its complement to 256.
    const uint32_t w0 = 256 - W1;
    int x = From;
#if defined(__SSE2__)
    // Four pixels a step: bytes are widened to 16 bits, weighted, summed, rounded with 128,
    // shifted back, and packed again.
    const __m128i z = _mm_setzero_si128(), va = _mm_set1_epi16(short(w0)), vb = _mm_set1_epi16(short(W1));
    const __m128i half = _mm_set1_epi16(128);
    // Columns From..To are inclusive, so this test keeps each four-pixel load inside that range;
    // the scalar loop finishes the remainder.
    for (; x + 4 <= To + 1; x += 4) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(A + x));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(B + x));
        __m128i lo = _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(a, z), va),
                                   _mm_mullo_epi16(_mm_unpacklo_epi8(b, z), vb));
        __m128i hi = _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(a, z), va),
                                   _mm_mullo_epi16(_mm_unpackhi_epi8(b, z), vb));
        lo = _mm_srli_epi16(_mm_add_epi16(lo, half), 8);
        hi = _mm_srli_epi16(_mm_add_epi16(hi, half), 8);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(Row + x), _mm_packus_epi16(lo, hi));
    }
#endif
    for (; x <= To; ++x)
        Row[x] = Lerp8(A[x], B[x], w0, W1);
}

// Out[i] = Row[X0[i]] and Row[X0[i] + 1] weighted by WPair[i]; Row holds
// every column these name.
void BlendColumns(const uint32_t* Row, const int* X0, const uint32_t* WPair, uint32_t* Out, int N)
{
    int i = 0;
#if defined(__SSE2__)
    const __m128i z = _mm_setzero_si128(), half = _mm_set1_epi32(128);
    // Left and right pixel of one output pixel, channel by channel, times
    // their weights: four 32-bit sums.
    auto one = [&](int k) {
        const __m128i p = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(Row + X0[k])), z);
        const __m128i lr = _mm_unpacklo_epi16(p, _mm_srli_si128(p, 8));
        // WPair holds w0 in its low half and w1 in its high half, matching the left/right
        // interleave, so madd gives left·w0 + right·w1 per channel.
        const __m128i sum = _mm_madd_epi16(lr, _mm_set1_epi32(int(WPair[k])));
        return _mm_srli_epi32(_mm_add_epi32(sum, half), 8);
    };
    for (; i + 4 <= N; i += 4) {
        // Each channel is already 0..255, so the saturating packs do not change it.
        const __m128i a = _mm_packs_epi32(one(i), one(i + 1));
        const __m128i b = _mm_packs_epi32(one(i + 2), one(i + 3));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(Out + i), _mm_packus_epi16(a, b));
    }
#endif
    for (; i < N; ++i) {
        // Scalar tail for the last N mod 4 pixels, using only the right weight.
        const uint32_t w1 = WPair[i] >> 16;
        Out[i] = Lerp8(Row[X0[i]], Row[X0[i] + 1], 256 - w1, w1);
    }
}

#if defined(VELORA_KB_AVX2)

// BlendRowsVertical, eight pixels a step.
VELORA_AVX2 void BlendRowsVerticalAvx2(const uint32_t* A, const uint32_t* B, uint32_t* Row, int From, int To,
                                       uint32_t W1)
{
    const uint32_t w0 = 256 - W1;
    const __m256i z = _mm256_setzero_si256(), va = _mm256_set1_epi16(short(w0)), vb = _mm256_set1_epi16(short(W1));
    const __m256i half = _mm256_set1_epi16(128);
    int x = From;
    // At most 255 * 256 + 128 a lane: the unsigned 16-bit sums do not wrap.
    for (; x + 8 <= To + 1; x += 8) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(A + x));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(B + x));
        // Unpack and pack both work within each 128-bit half, so the pixels come back in their
        // original order.
        __m256i lo = _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(a, z), va),
                                      _mm256_mullo_epi16(_mm256_unpacklo_epi8(b, z), vb));
        __m256i hi = _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(a, z), va),
                                      _mm256_mullo_epi16(_mm256_unpackhi_epi8(b, z), vb));
        lo = _mm256_srli_epi16(_mm256_add_epi16(lo, half), 8);
        hi = _mm256_srli_epi16(_mm256_add_epi16(hi, half), 8);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(Row + x), _mm256_packus_epi16(lo, hi));
    }
    for (; x <= To; ++x)
        Row[x] = Lerp8(A[x], B[x], w0, W1);
}

// (L W0 + R W1 + 128) / 256 in each 16-bit lane (W0 + W1 = 256).
VELORA_AVX2 inline __m256i MixLanes(__m256i L, __m256i R, __m256i W0, __m256i W1, __m256i Half)
{
    // For example, L = 100, R = 200, W0 = 64 and W1 = 192 give (6400 + 38400 + 128) >> 8 = 175.
    return _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(_mm256_mullo_epi16(L, W0), _mm256_mullo_epi16(R, W1)), Half),
                             8);
}

// BlendColumns, eight pixels a step: the left and right pixels picked from
// two loads of the row where the eight span at most eight columns (every
// enlargement), else gathered; then Lerp8 on two channels a 32-bit lane.
// Row holds RowW pixels.
VELORA_AVX2 void BlendColumnsAvx2(const uint32_t* Row, int RowW, const int* X0, const uint32_t* WPair,
                                  uint32_t* Out, int N)
{
    const __m256i mask = _mm256_set1_epi32(0x00FF00FF), half = _mm256_set1_epi16(128);
    const __m256i low16 = _mm256_set1_epi32(0xFFFF);
    int i = 0;
    for (; i + 8 <= N; i += 8) {
        const int base = X0[i];
        const __m256i idx = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(X0 + i));
        __m256i l, r;
        // The fast path needs the eight left columns within eight of base, and base + 9 <= RowW so
        // the second load, Row[base + 1..base + 8], stays in the row; rel picks each pixel from
        // the loaded eight.
        if (X0[i + 7] - base <= 7 && base + 9 <= RowW) {
            const __m256i rel = _mm256_sub_epi32(idx, _mm256_set1_epi32(base));
            l = _mm256_permutevar8x32_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(Row + base)), rel);
            r = _mm256_permutevar8x32_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(Row + base + 1)),
                                            rel);
        } else {
            // Gathers are used otherwise, such as when shrinking spreads the eight pixels over
            // more than eight columns, or near the row's end.
            l = _mm256_i32gather_epi32(reinterpret_cast<const int*>(Row), idx, 4);
            r = _mm256_i32gather_epi32(reinterpret_cast<const int*>(Row + 1), idx, 4);
        }
        const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(WPair + i));
        const __m256i w0 = _mm256_and_si256(w, low16), w1 = _mm256_srli_epi32(w, 16);
        // Each weight in both 16-bit halves of its pixel's lane.
        const __m256i w0v = _mm256_or_si256(w0, _mm256_slli_epi32(w0, 16));
        const __m256i w1v = _mm256_or_si256(w1, _mm256_slli_epi32(w1, 16));
        // Red and blue are mixed in one masked pass and green and the top byte in another; the
        // second result is shifted back up by 8 and merged.
        const __m256i rb = MixLanes(_mm256_and_si256(l, mask), _mm256_and_si256(r, mask), w0v, w1v, half);
        const __m256i ga = MixLanes(_mm256_and_si256(_mm256_srli_epi32(l, 8), mask),
                                    _mm256_and_si256(_mm256_srli_epi32(r, 8), mask), w0v, w1v, half);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(Out + i), _mm256_or_si256(rb, _mm256_slli_epi16(ga, 8)));
    }
    for (; i < N; ++i) {
        const uint32_t w1 = WPair[i] >> 16;
        Out[i] = Lerp8(Row[X0[i]], Row[X0[i] + 1], 256 - w1, w1);
    }
}

// Checked once and cached in a static.
bool HasAvx2()
{
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2;
}

#endif

// At most four row buffers are kept, whatever the resample thread count.
constexpr int kMaxSamplerThreads = 4;

}  // namespace

// Fills Output from the source rectangle X, Y, W, H, given in source pixels, by bilinear sampling.
// Both images are accessed as 32-bit pixels through their raw rows. An empty image on either side
// draws nothing.
void DrawSourceRect(const QImage& Source, QImage& Output, float X, float Y, float W, float H)
{
    const int ow = Output.width(), oh = Output.height();
    const int sw = Source.width(), sh = Source.height();
    if (ow < 1 || oh < 1 || sw < 1 || sh < 1)
        return;
    // A picture of one column reads it twice: a second column of its own.
    if (sw == 1) {
        QImage wide = Source.scaled(2, sh);
        // X and W double with the width, so the rectangle covers the same part of the picture.
        DrawSourceRect(wide, Output, X * 2, Y, W * 2, H);
        return;
    }
    // thread_local gives each calling thread its own scratch, so calls from two threads do not
    // share buffers.
    static thread_local TSamplerScratch scratch;
    TSamplerScratch& sc = scratch;
    // Per column: the left source pixel and the weight of the right one,
    // 1/256 of a pixel; sample centres map to centres, so a fractional
    // rectangle moves the picture by fractions of a pixel.
    sc.X0.resize(size_t(ow));
    sc.WPair.resize(size_t(ow));
    const double sx = double(W) / ow, sy = double(H) / oh;
    for (int i = 0; i < ow; ++i) {
        // Maps each output column's centre into the source. For example, with X = 0, W = 100 and
        // ow = 200, column 3 maps to 3.5 · 0.5 − 0.5 = 1.25, so ix = 1 and w1 = 64.
        const double fx = std::clamp(X + (i + 0.5) * sx - 0.5, 0.0, double(sw - 1));
        // Capped at sw − 2 so that ix + 1 is a column; at fx = sw − 1 this gives ix = sw − 2 and
        // w1 = 256, taking the last column whole.
        int ix = std::min(int(fx), sw - 2);
        const uint32_t w1 = uint32_t(std::lround((fx - ix) * 256));
        sc.X0[size_t(i)] = ix;
        sc.WPair[size_t(i)] = (w1 << 16) | (256 - w1);
    }
    // With a positive W the columns run left to right, so the first and last entries bound the
    // columns the vertical blend has to fill.
    const int from = sc.X0.front(), to = std::min(sc.X0.back() + 1, sw - 1);
    const int slotCount = std::max(1, std::min(Resample::ResampleThreads(), kMaxSamplerThreads));
    // Rows is reallocated only when the slot count or the source width changes.
    if (sc.RowSlots != slotCount || sc.Rows.size() != size_t(slotCount) * size_t(sw)) {
        sc.Rows.assign(size_t(slotCount) * size_t(sw), 0);
        sc.RowSlots = slotCount;
    }
    sc.NextSlot = 0;
    const uchar* srcBits = Source.constBits();
    const qsizetype srcBpl = Source.bytesPerLine();
    uchar* outBits = Output.bits();
    const qsizetype outBpl = Output.bytesPerLine();
#if defined(VELORA_KB_AVX2)
    const bool avx2 = HasAvx2();
#endif
    // Rows over a few threads: the frame is ready sooner, the cores share it.
    Resample::ParallelRanges(oh, std::max(64, (oh + slotCount - 1) / slotCount), [&](int y0, int y1) {
        const int slot = sc.NextSlot.fetch_add(1);
        std::vector<uint32_t> own;
        uint32_t* row = nullptr;
        if (slot < sc.RowSlots) {
            row = sc.Rows.data() + size_t(slot) * size_t(sw);
        } else {
            own.resize(size_t(sw));
            row = own.data();
        }
        for (int y = y0; y < y1; ++y) {
            const double fy = std::clamp(Y + (y + 0.5) * sy - 0.5, 0.0, double(sh - 1));
            // Capped at sh − 2 so row iy + 1 exists; a one-row picture gives 0, and b then repeats
            // row 0 through the min below.
            const int iy = std::max(std::min(int(fy), sh - 2), 0);
            // Capped at 256 so that 256 − w1 stays non-negative.
            const uint32_t w1 = std::min<uint32_t>(256, uint32_t(std::lround((fy - iy) * 256)));
            const auto* a = reinterpret_cast<const uint32_t*>(srcBits + iy * srcBpl);
            const auto* b = reinterpret_cast<const uint32_t*>(srcBits + std::min(iy + 1, sh - 1) * srcBpl);
            auto* out = reinterpret_cast<uint32_t*>(outBits + y * outBpl);
#if defined(VELORA_KB_AVX2)
            if (avx2) {
                BlendRowsVerticalAvx2(a, b, row, from, to, w1);
                BlendColumnsAvx2(row, sw, sc.X0.data(), sc.WPair.data(), out, ow);
                continue;
            }
#endif
            BlendRowsVertical(a, b, row, from, to, w1);
            BlendColumns(row, sc.X0.data(), sc.WPair.data(), out, ow);
        }
    });
}

void KenBurnsFrame(const TBitmap* Source, TBitmap* Output, const RKenBurnsPath& Path, RKenBurnsState& State,
                   TEasingType EasingKind, float Progress)
{
    Assert(Source != nullptr, QStringLiteral("KenBurnsFrame: Source bitmap is nil"));
    Assert(Output != nullptr, QStringLiteral("KenBurnsFrame: Output bitmap is nil"));
    Assert(Source->Width() >= 1, QStringLiteral("KenBurnsFrame: Source has zero width"));
    Assert(Source->Height() >= 1, QStringLiteral("KenBurnsFrame: Source has zero height"));
    Assert(Output->Width() >= 1, QStringLiteral("KenBurnsFrame: Output has zero width"));
    Assert(Output->Height() >= 1, QStringLiteral("KenBurnsFrame: Output has zero height"));
    // The bitmap's own size is the logical size the path is scaled to.
    KenBurnsFrameOf(Source->Image(), Source->Width(), Source->Height(), Output->Image(), Path, State, EasingKind,
                    Progress);
}

// SourceW and SourceH are the logical size the path rectangles are scaled to. Picture may be
// smaller, as when Start keeps the unsupersampled copy, so the rectangle is rescaled by kx and ky
// before sampling.
void KenBurnsFrameOf(const QImage& Picture, int SourceW, int SourceH, QImage& Output, const RKenBurnsPath& Path,
                     RKenBurnsState& State, TEasingType EasingKind, float Progress)
{
    const float sw = float(SourceW), sh = float(SourceH);
    if (Progress < 0)
        Progress = 0;
    // The unit rectangles are turned into a pixel start and delta once per State, and the start is
    // recorded as the last drawn rectangle.
    if (!State.Initialized) {
        const RKenBurnsRect& s = Path.StartRect;
        const RKenBurnsRect& e = Path.EndRect;
        State.StartSrcX = s.Left * sw;
        State.StartSrcY = s.Top * sh;
        State.StartSrcW = (s.Right - s.Left) * sw;
        State.StartSrcH = (s.Bottom - s.Top) * sh;
        State.DeltaX = e.Left * sw - State.StartSrcX;
        State.DeltaY = e.Top * sh - State.StartSrcY;
        State.DeltaW = (e.Right - e.Left) * sw - State.StartSrcW;
        State.DeltaH = (e.Bottom - e.Top) * sh - State.StartSrcH;
        State.PrevSrcX = State.StartSrcX;
        State.PrevSrcY = State.StartSrcY;
        State.PrevSrcW = State.StartSrcW;
        State.PrevSrcH = State.StartSrcH;
        State.Initialized = true;
    }
    // Progress above 1 counts as 1; a negative value was already raised to 0.
    const float e = Easing(EasingKind, std::min(Progress, 1.0f));
    float x = State.StartSrcX + State.DeltaX * e;
    float y = State.StartSrcY + State.DeltaY * e;
    float w = State.StartSrcW + State.DeltaW * e;
    float h = State.StartSrcH + State.DeltaH * e;
    State.FrameChanged = std::fabs(x - State.PrevSrcX) >= kMoveThreshold || std::fabs(y - State.PrevSrcY) >= kMoveThreshold ||
                         std::fabs(w - State.PrevSrcW) >= kMoveThreshold || std::fabs(h - State.PrevSrcH) >= kMoveThreshold;
    // Output keeps the earlier frame, and the last drawn rectangle is left unchanged, so slow
    // drift builds up until it crosses the threshold.
    if (!State.FrameChanged)
        return;
    State.PrevSrcX = x;
    State.PrevSrcY = y;
    State.PrevSrcW = w;
    State.PrevSrcH = h;
    // Clamping comes after the rectangle is stored, so the next comparison uses the unclamped
    // path.
    x = std::max(x, 0.0f);
    y = std::max(y, 0.0f);
    w = std::max(w, 1.0f);
    h = std::max(h, 1.0f);
    if (x + w > sw)
        w = sw - x;
    if (y + h > sh)
        h = sh - y;
    // These factors are 1 when the picture was supersampled to SourceW×SourceH; for example, a
    // logical width of 3840 over a 1920-wide picture gives kx = 0.5.
    const float kx = float(Picture.width()) / sw, ky = float(Picture.height()) / sh;
    DrawSourceRect(Picture, Output, x * kx, y * ky, w * kx, h * ky);
}

TVmKenBurns::TVmKenBurns() : Random(&DefaultRandom)
{
    FTimer = new QTimer();
    FTimer->setTimerType(Qt::PreciseTimer);
    // The timer is the connection's context, so the connection ends when the destructor deletes
    // it.
    QObject::connect(FTimer, &QTimer::timeout, FTimer, [this] { Tick(); });
    Params.Reset();
}

TVmKenBurns::~TVmKenBurns()
{
    Stop();
    delete FTimer;
}

bool TVmKenBurns::Active() const
{
    return FTimer->isActive();
}

void TVmKenBurns::Start(TBitmap* aInputBMP, TBitmap* aOutputBMP)
{
    Assert(aInputBMP != nullptr, QStringLiteral("TVmKenBurns.Start: input bitmap is nil"));
    Assert(aOutputBMP != nullptr, QStringLiteral("TVmKenBurns.Start: output bitmap is nil"));
    Assert(aInputBMP->Width() >= 1, QStringLiteral("TVmKenBurns.Start: input has zero width"));
    Assert(aInputBMP->Height() >= 1, QStringLiteral("TVmKenBurns.Start: input has zero height"));
    Assert(aOutputBMP->Width() >= 1, QStringLiteral("TVmKenBurns.Start: output has zero width"));
    Assert(aOutputBMP->Height() >= 1, QStringLiteral("TVmKenBurns.Start: output has zero height"));
    // Ends any earlier run first and releases its source copy.
    Stop();
    FOutputBMP = aOutputBMP;
    // FSourceW and FSourceH are the supersampled size; the path is scaled to it whichever copy is
    // made below.
    const double f = KenBurnsSupersampling(aInputBMP->Width(), aInputBMP->Height());
    FSourceW = std::max(1, int(std::lround(aInputBMP->Width() * f)));
    FSourceH = std::max(1, int(std::lround(aInputBMP->Height() * f)));
    FPath = MakeKenBurnsPath(Params.ZoomPercent / 100.0, Params.PanPercent / 100.0, Random);
    QImage in = aInputBMP->Image();
    // The sampler reads 32-bit pixels, so other formats are converted first.
    if (!IsFourByteFormat(in.format()))
        in = in.convertToFormat(QImage::Format_RGB32);
    try {
        std::unique_ptr<TBitmap> src;
        if (KenBurnsNeedsSupersampling(in.size(), aOutputBMP->Image().size(), FPath)) {
            src = std::make_unique<TBitmap>(Resample::ResampleImage(in, FSourceW, FSourceH));
        } else {
            // Every frame enlarges the picture: sampled as it is, the
            // rectangles still worked out on the supersampled size.
            src = std::make_unique<TBitmap>(in.copy());
        }
        src->SetPixelFormat(pf24bit);
        FSourceBMP = std::move(src);
    } catch (...) {
        // If the resample or copy throws, the output pointer is cleared before rethrowing, leaving
        // the object stopped.
        FOutputBMP = nullptr;
        throw;
    }
    // A fresh State makes KenBurnsFrameOf recompute the pixel rectangles for this picture.
    State = RKenBurnsState();
    Progress = 0;
    FrameCount = 0;
    SkippedCount = 0;
    FStopwatch.start();
    KenBurnsFrameOf(FSourceBMP->Image(), FSourceW, FSourceH, FOutputBMP->Image(), FPath, State, Params.Easing, 0);
    ++FrameCount;
    if (OnFrame)
        OnFrame(nullptr);
    // The interval is at least 1 ms.
    FTimer->start(std::max(1, Params.FrameInterval));
}

void TVmKenBurns::Stop()
{
    FTimer->stop();
    FSourceBMP.reset();
    FOutputBMP = nullptr;
}

void TVmKenBurns::Tick()
{
    // Ticks after Stop, or after completion has released the source, do nothing.
    if (!FSourceBMP || !FOutputBMP)
        return;
    // Elapsed, when set, replaces the stopwatch.
    const qint64 ms = Elapsed ? Elapsed() : FStopwatch.elapsed();
    // For example, 2500 ms of a 10000 ms run gives 0.25; Load keeps DurationMs at 3000 or more,
    // and the zero test covers values set otherwise.
    Progress = Params.DurationMs == 0 ? 1.0f : std::min(1.0f, float(double(ms) / Params.DurationMs));
    KenBurnsFrameOf(FSourceBMP->Image(), FSourceW, FSourceH, FOutputBMP->Image(), FPath, State, Params.Easing,
                    Progress);
    ++FrameCount;
    // Frames that did not move count as skipped, except the final one.
    if (!State.FrameChanged && Progress < 1)
        ++SkippedCount;
    if (OnFrame)
        OnFrame(nullptr);
    // The timer stops and the source copy is released before OnComplete, so Active is already
    // false inside the callback.
    if (Progress >= 1) {
        FTimer->stop();
        FSourceBMP.reset();
        if (OnComplete)
            OnComplete(nullptr);
    }
}
