/*
 * This is the integer ripple field of the rain effect. It holds two W x H height buffers: FCur
 * (the current field) and FPrev (the one before). AddDrop adds a disc of height to FCur. WaveStep
 * writes the next field into FPrev from FCur's neighbours and FPrev's own older values, then swaps
 * the two. Refract displaces picture pixels by the slope of FCur. FCurMax and FPrevMax hold each
 * buffer's largest absolute height and decide when the faster 32-bit loops may be used. Rows are
 * split across threads by ParallelRanges, and each row writes only its own output.
 */
#include "RainWater.h"

#include "Platform/Errors.h"
#include "Platform/Resample.h"

#include <algorithm>
#include <atomic>

namespace {

// This is the smallest run of rows that ParallelRanges hands to one slice.
constexpr int kMinRowsPerSlice = 64;
// Heights below this keep every sum and product of a step within 32 bits:
// eight neighbours < 2^23, (n / 4 - old) * K < 2^22 * 2^8.
constexpr int32_t kNarrowLimit = 1 << 20;

#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
// On GCC for x86-64, each row loop is built twice, once for AVX2 and once generic, and the version
// is picked at run time.
#define VELORA_ROW_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define VELORA_ROW_CLONES
#endif

// The wave step of one cell, in 64 bits, with its neighbours' columns L and R.
inline int32_t WideCell(const int32_t* Up, const int32_t* Row, const int32_t* Down, int32_t Old, int X, int L, int R,
                        int K)
{
    // The sum covers the eight neighbours without the centre and is taken in 64 bits, because
    // eight heights of 2^28 would overflow 32 bits. Example: all neighbours 100, Old 0 and K 243
    // give n = 800, n / 4 = 200 and 200 * 243 / 256 = 189.
    const int64_t n = int64_t(Up[L]) + Up[X] + Up[R] + Row[L] + Row[R] + Down[L] + Down[X] + Down[R];
    // Bounded so that no run of frames can leave the integer range.
    return int32_t(std::clamp<int64_t>((n / 4 - Old) * K / 256, -(1 << 28), 1 << 28));
}

// Cells 1 .. W - 2 of a row in 32 bits (every height below kNarrowLimit);
// the largest absolute result.
VELORA_ROW_CLONES int32_t NarrowWaveRow(const int32_t* __restrict Up, const int32_t* __restrict Row,
                                        const int32_t* __restrict Down, int32_t* __restrict Out, int W, int K)
{
    int32_t most = 0;
    for (int x = 1; x < W - 1; ++x) {
        const int32_t n = Up[x - 1] + Up[x] + Up[x + 1] + Row[x - 1] + Row[x + 1] + Down[x - 1] + Down[x] + Down[x + 1];
        // Out[x] still holds the field from two steps back; it is read before being overwritten,
        // so the row is updated in place.
        const int32_t v = (n / 4 - Out[x]) * K / 256;
        Out[x] = v;
        // The largest magnitude returned here becomes FCurMax after the swap and selects the path
        // of the next step.
        most = std::max(most, v < 0 ? -v : v);
    }
    return most;
}

// One refracted pixel: the picture at (X + dx, Y + dy), dx and dy the
// field's slope, each colour less dx; the pixel itself when that lies
// outside. T is wide enough for the field's heights.
template <class T>
inline uint32_t RefractPixel(const int32_t* Up, const int32_t* Row, const int32_t* Down, const uchar* SrcBits,
                             qsizetype SrcStride, const uint32_t* Own, int X, int Y, int L, int R, int W, int H)
{
    // The slope is the left neighbour minus the right one. For example, Row[L] = 10 and Row[R] = 4
    // give dx = 6, so the pixel 6 columns to the right is taken and each colour is lowered by 6.
    const T dx = T(Row[L]) - Row[R];
    const T dy = T(Up[X]) - Down[X];
    // Flat water returns the pixel itself without reading the picture.
    if ((dx | dy) == 0)
        return Own[X];
    const T sx = X + dx, sy = Y + dy;
    if (sx < 0 || sx >= W || sy < 0 || sy >= H)
        return Own[X];
    // The alpha comes unchanged from the displaced source pixel.
    const uint32_t px = reinterpret_cast<const uint32_t*>(SrcBits + SrcStride * qsizetype(sy))[sx];
    // A negative dx brightens instead. Channels are clamped, so a channel of 3 with dx 6 becomes
    // 0.
    auto shade = [dx](uint32_t v) { return uint32_t(std::clamp<T>(T(v) - dx, 0, 255)); };
    return (px & 0xFF000000u) | (shade((px >> 16) & 0xFF) << 16) | (shade((px >> 8) & 0xFF) << 8) | shade(px & 0xFF);
}

// Pixels 1 .. W - 2 of row Y in 32 bits (every height below kNarrowLimit).
VELORA_ROW_CLONES void NarrowRefractRow(const int32_t* __restrict Up, const int32_t* __restrict Row,
                                        const int32_t* __restrict Down, const uchar* SrcBits, qsizetype SrcStride,
                                        const uint32_t* Own, uint32_t* __restrict Out, int Y, int W, int H)
{
    for (int x = 1; x < W - 1; ++x)
        Out[x] = RefractPixel<int32_t>(Up, Row, Down, SrcBits, SrcStride, Own, x, Y, x - 1, x + 1, W, H);
}

}  // namespace

void TRainWater::SetSize(int W, int H)
{
    Assert(W >= 1, QStringLiteral("TRainWater.SetSize: Width must be > 0"));
    Assert(H > 1, QStringLiteral("TPlgRainDrop.SetSize: Height must be > 1 for ScanLine calculation"));
    // Both buffers are resized and zeroed, so any old ripples are dropped.
    FCur.assign(size_t(W) * size_t(H), 0);
    FPrev.assign(size_t(W) * size_t(H), 0);
    FWidth = W;
    FHeight = H;
    FCurMax = FPrevMax = 0;
}

// Example: width 10, height 100 and radius 20 give min(20, 4, 49) = 4, leaving 10 - 8 - 1 = 1
// column of choice.
int TRainWater::FitRadius(int Radius) const
{
    // W - 2R - 1 must stay at least 1 on both sides.
    return std::max(0, std::min({Radius, (FWidth - 2) / 2, (FHeight - 2) / 2}));
}

void TRainWater::AddDrop(int X, int Y, int Strength, int Radius, TEffectRandom& Rng)
{
    if (Empty())
        return;
    // An off-field coordinate asks for a random one. Only the off-field axes are picked, but the
    // radius is fitted either way. With W = 100 and r = 5, X = Random % 89 + 6 falls in 6..94, so
    // the disc spans columns 1..99.
    if (X < 0 || X >= FWidth || Y < 0 || Y >= FHeight) {
        const int r = FitRadius(Radius);
        if (X < 0 || X >= FWidth)
            X = FWidth - 2 * r - 1 >= 1 ? Rng.Random(32767) % (FWidth - 2 * r - 1) + r + 1 : FWidth / 2;
        if (Y < 0 || Y >= FHeight)
            Y = FHeight - 2 * r - 1 >= 1 ? Rng.Random(32767) % (FHeight - 2 * r - 1) + r + 1 : FHeight / 2;
        Radius = r;
    }
    // A negative radius becomes a single cell. A drop placed on the field is not fitted; its disc
    // is clipped cell by cell at the edges.
    const int r = std::max(0, Radius);
    for (int dy = -r; dy <= r; ++dy) {
        const int y = Y + dy;
        if (y < 0 || y >= FHeight)
            continue;
        for (int dx = -r; dx <= r; ++dx) {
            const int x = X + dx;
            if (x < 0 || x >= FWidth || dx * dx + dy * dy > r * r)
                continue;
            int32_t& cell = FCur[size_t(y) * FWidth + x];
            // Kept far from the limits however many drops land on one spot.
            cell = int32_t(std::clamp<int64_t>(int64_t(cell) + Strength, -(1 << 24), 1 << 24));
            // Raising FCurMax here makes the next WaveStep choose the 64-bit path once heights get
            // large.
            FCurMax = std::max(FCurMax, cell < 0 ? -cell : cell);
        }
    }
}

int TRainWater::DampingFactor(int Damping)
{
    // Damping is a percentage turned into a factor out of 256: 0 gives 256, 5 gives 243 and 100
    // gives 0. Values above 100 give a negative factor.
    return ((100 - Damping) * 256) / 100;
}

void TRainWater::WaveStep(int Damping)
{
    if (Empty())
        return;
    const int k = DampingFactor(Damping);
    const int w = FWidth, h = FHeight;
    const int32_t* c = FCur.data();
    int32_t* p = FPrev.data();
    // The 32-bit row loop is used only when both buffers it reads stay below kNarrowLimit and k
    // lies in 0..256, the bounds the overflow note above assumes.
    const bool narrow = std::max(FCurMax, FPrevMax) < kNarrowLimit && k >= 0 && k <= 256;
    std::atomic<int32_t> most{0};
    Resample::ParallelRanges(h, kMinRowsPerSlice, [&](int Begin, int End) {
        int32_t sliceMost = 0;
        for (int y = Begin; y < End; ++y) {
            // On the top and bottom rows, the row itself stands in for the missing neighbour.
            const int32_t* up = c + size_t(std::max(0, y - 1)) * w;
            const int32_t* row = c + size_t(y) * w;
            const int32_t* down = c + size_t(std::min(h - 1, y + 1)) * w;
            int32_t* out = p + size_t(y) * w;
            // Edge columns repeat their own column as the missing neighbour and always use the
            // 64-bit cell.
            auto edge = [&](int x) {
                out[x] = WideCell(up, row, down, out[x], x, std::max(0, x - 1), std::min(w - 1, x + 1), k);
                sliceMost = std::max(sliceMost, out[x] < 0 ? -out[x] : out[x]);
            };
            // Widths of 1 or 2 have no interior cells, so every cell takes the wide path.
            if (narrow && w > 2) {
                edge(0);
                sliceMost = std::max(sliceMost, NarrowWaveRow(up, row, down, out, w, k));
                edge(w - 1);
            } else {
                for (int x = 0; x < w; ++x) edge(x);
            }
        }
        // Each slice raises the shared maximum only when its own is larger. A failed
        // compare_exchange_weak reloads seen and tries again.
        int32_t seen = most.load();
        while (sliceMost > seen && !most.compare_exchange_weak(seen, sliceMost)) {
        }
    });
    // After the swap, FCur holds the new field and FPrev the one just read, so that field's
    // maximum moves to FPrevMax.
    FCur.swap(FPrev);
    FPrevMax = FCurMax;
    FCurMax = most.load();
}

void TRainWater::Refract(const QImage& Src, QImage& Out) const
{
    // On any mismatch of size or depth, Out is left untouched.
    if (Empty() || Src.width() != FWidth || Src.height() != FHeight || Out.size() != Src.size() ||
        Src.depth() != 32 || Out.depth() != 32)
        return;
    const int w = FWidth, h = FHeight;
    const int32_t* c = FCur.data();
    const uchar* srcBits = Src.constBits();
    const qsizetype srcStride = Src.bytesPerLine();
    uchar* outBits = Out.bits();
    const qsizetype outStride = Out.bytesPerLine();
    // Only FCur is read here, so only its maximum selects the path.
    const bool narrow = FCurMax < kNarrowLimit;
    Resample::ParallelRanges(h, kMinRowsPerSlice, [&](int Begin, int End) {
        for (int y = Begin; y < End; ++y) {
            const int32_t* up = c + size_t(std::max(0, y - 1)) * w;
            const int32_t* row = c + size_t(y) * w;
            const int32_t* down = c + size_t(std::min(h - 1, y + 1)) * w;
            const auto* own = reinterpret_cast<const uint32_t*>(srcBits + srcStride * y);
            auto* out = reinterpret_cast<uint32_t*>(outBits + outStride * y);
            if (narrow && w > 2) {
                // The first and last pixels use clamped neighbour columns, so x = 0 uses column 0
                // as its own left neighbour.
                out[0] = RefractPixel<int32_t>(up, row, down, srcBits, srcStride, own, 0, y, 0, std::min(1, w - 1), w, h);
                NarrowRefractRow(up, row, down, srcBits, srcStride, own, out, y, w, h);
                out[w - 1] = RefractPixel<int32_t>(up, row, down, srcBits, srcStride, own, w - 1, y, w - 2, w - 1, w, h);
            } else {
                // Once heights reach kNarrowLimit, each pixel is computed with 64-bit slopes.
                for (int x = 0; x < w; ++x)
                    out[x] = RefractPixel<int64_t>(up, row, down, srcBits, srcStride, own, x, y, std::max(0, x - 1),
                                                   std::min(w - 1, x + 1), w, h);
            }
        }
    });
}
