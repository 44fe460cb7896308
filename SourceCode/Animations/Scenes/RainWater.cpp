#include "RainWater.h"

#include "Platform/Errors.h"
#include "Platform/Resample.h"
#include "TileDamage.h"

#include <algorithm>
#include <atomic>

namespace {

constexpr int kMinRowsPerSlice = 64;
// Heights below this keep every sum and product of a step within 32 bits:
// eight neighbours < 2^23, (n / 4 - old) * K < 2^22 * 2^8.
constexpr int32_t kNarrowLimit = 1 << 20;

#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
#define VELORA_ROW_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define VELORA_ROW_CLONES
#endif

// The wave step of one cell, in 64 bits, with its neighbours' columns L and R.
inline int32_t WideCell(const int32_t* Up, const int32_t* Row, const int32_t* Down, int32_t Old, int X, int L, int R,
                        int K)
{
    const int64_t n = int64_t(Up[L]) + Up[X] + Up[R] + Row[L] + Row[R] + Down[L] + Down[X] + Down[R];
    // Bounded so that no run of frames can leave the integer range.
    return int32_t(std::clamp<int64_t>((n / 4 - Old) * K / 256, -(1 << 28), 1 << 28));
}

// Cells X0 .. X1 - 1 of a row in 32 bits (every height below kNarrowLimit;
// 1 <= X0, X1 <= W - 1); the largest absolute result.
VELORA_ROW_CLONES int32_t NarrowWaveRow(const int32_t* __restrict Up, const int32_t* __restrict Row,
                                        const int32_t* __restrict Down, int32_t* __restrict Out, int X0, int X1,
                                        int K)
{
    int32_t most = 0;
    for (int x = X0; x < X1; ++x) {
        const int32_t n = Up[x - 1] + Up[x] + Up[x + 1] + Row[x - 1] + Row[x + 1] + Down[x - 1] + Down[x] + Down[x + 1];
        const int32_t v = (n / 4 - Out[x]) * K / 256;
        Out[x] = v;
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
    const T dx = T(Row[L]) - Row[R];
    const T dy = T(Up[X]) - Down[X];
    if ((dx | dy) == 0)
        return Own[X];
    const T sx = X + dx, sy = Y + dy;
    if (sx < 0 || sx >= W || sy < 0 || sy >= H)
        return Own[X];
    const uint32_t px = reinterpret_cast<const uint32_t*>(SrcBits + SrcStride * qsizetype(sy))[sx];
    auto shade = [dx](uint32_t v) { return uint32_t(std::clamp<T>(T(v) - dx, 0, 255)); };
    return (px & 0xFF000000u) | (shade((px >> 16) & 0xFF) << 16) | (shade((px >> 8) & 0xFF) << 8) | shade(px & 0xFF);
}

// Pixels X0 .. X1 - 1 of row Y in 32 bits (every height below kNarrowLimit;
// 1 <= X0, X1 <= W - 1).
VELORA_ROW_CLONES void NarrowRefractRow(const int32_t* __restrict Up, const int32_t* __restrict Row,
                                        const int32_t* __restrict Down, const uchar* SrcBits, qsizetype SrcStride,
                                        const uint32_t* Own, uint32_t* __restrict Out, int Y, int X0, int X1, int W,
                                        int H)
{
    for (int x = X0; x < X1; ++x)
        Out[x] = RefractPixel<int32_t>(Up, Row, Down, SrcBits, SrcStride, Own, x, Y, x - 1, x + 1, W, H);
}

// The wave step of cells X0 .. X1 - 1 of row Y of a W x H field (C the
// current field, P the previous one, overwritten); the largest absolute result.
int32_t WaveSpan(const int32_t* C, int32_t* P, int Y, int X0, int X1, int W, int H, int K, bool Narrow)
{
    const int32_t* up = C + size_t(std::max(0, Y - 1)) * W;
    const int32_t* row = C + size_t(Y) * W;
    const int32_t* down = C + size_t(std::min(H - 1, Y + 1)) * W;
    int32_t* out = P + size_t(Y) * W;
    int32_t most = 0;
    auto edge = [&](int x) {
        out[x] = WideCell(up, row, down, out[x], x, std::max(0, x - 1), std::min(W - 1, x + 1), K);
        most = std::max(most, out[x] < 0 ? -out[x] : out[x]);
    };
    // Inner cells: those with both neighbours in the row.
    const int lo = std::max(X0, 1), hi = std::min(X1, W - 1);
    if (X0 < lo)
        edge(0);
    if (lo < hi) {
        if (Narrow)
            most = std::max(most, NarrowWaveRow(up, row, down, out, lo, hi, K));
        else
            for (int x = lo; x < hi; ++x) edge(x);
    }
    for (int x = std::max(hi, lo); x < X1; ++x) edge(x);
    return most;
}

// Refracted pixels X0 .. X1 - 1 of row Y.
void RefractSpan(const int32_t* C, const uchar* SrcBits, qsizetype SrcStride, uchar* OutBits, qsizetype OutStride,
                 int Y, int X0, int X1, int W, int H, bool Narrow)
{
    const int32_t* up = C + size_t(std::max(0, Y - 1)) * W;
    const int32_t* row = C + size_t(Y) * W;
    const int32_t* down = C + size_t(std::min(H - 1, Y + 1)) * W;
    const auto* own = reinterpret_cast<const uint32_t*>(SrcBits + SrcStride * Y);
    auto* out = reinterpret_cast<uint32_t*>(OutBits + OutStride * Y);
    auto edge = [&](int x) {
        out[x] = RefractPixel<int64_t>(up, row, down, SrcBits, SrcStride, own, x, Y, std::max(0, x - 1),
                                       std::min(W - 1, x + 1), W, H);
    };
    const int lo = std::max(X0, 1), hi = std::min(X1, W - 1);
    if (X0 < lo)
        edge(0);
    if (lo < hi) {
        if (Narrow)
            NarrowRefractRow(up, row, down, SrcBits, SrcStride, own, out, Y, lo, hi, W, H);
        else
            for (int x = lo; x < hi; ++x) edge(x);
    }
    for (int x = std::max(hi, lo); x < X1; ++x) edge(x);
}

}  // namespace

void TRainWater::SetSize(int W, int H)
{
    Assert(W >= 1, QStringLiteral("TRainWater.SetSize: Width must be > 0"));
    Assert(H > 1, QStringLiteral("TPlgRainDrop.SetSize: Height must be > 1 for ScanLine calculation"));
    FCur.assign(size_t(W) * size_t(H), 0);
    FPrev.assign(size_t(W) * size_t(H), 0);
    FWidth = W;
    FHeight = H;
    FCurMax = FPrevMax = 0;
    FTilesX = (W + kTileW - 1) / kTileW;
    FTilesY = (H + kTileH - 1) / kTileH;
    const size_t tiles = size_t(FTilesX) * size_t(FTilesY);
    FCurLive.assign(tiles, 0);
    FPrevLive.assign(tiles, 0);
    FOutStale.assign(tiles, 0);
    FNear.assign(tiles, 0);
    FWork.assign(tiles, 0);
    FNewLive.assign(tiles, 0);
    FOutAll = true;
}

void TRainWater::MarkLive(int X0, int Y0, int X1, int Y1)
{
    for (int ty = Y0 / kTileH; ty <= Y1 / kTileH; ++ty)
        for (int tx = X0 / kTileW; tx <= X1 / kTileW; ++tx) FCurLive[size_t(ty) * FTilesX + tx] = 1;
}

void TRainWater::Near(const std::vector<uint8_t>& Live, std::vector<uint8_t>& Out) const
{
    for (int ty = 0; ty < FTilesY; ++ty)
        for (int tx = 0; tx < FTilesX; ++tx) {
            uint8_t any = 0;
            for (int y = std::max(0, ty - 1); y <= std::min(FTilesY - 1, ty + 1) && !any; ++y)
                for (int x = std::max(0, tx - 1); x <= std::min(FTilesX - 1, tx + 1); ++x) any |= Live[size_t(y) * FTilesX + x];
            Out[size_t(ty) * FTilesX + tx] = any;
        }
}

double TRainWater::LiveShare() const
{
    if (FCurLive.empty())
        return 0;
    return double(std::count(FCurLive.begin(), FCurLive.end(), uint8_t(1))) / double(FCurLive.size());
}

int TRainWater::FitRadius(int Radius) const
{
    // W - 2R - 1 must stay at least 1 on both sides.
    return std::max(0, std::min({Radius, (FWidth - 2) / 2, (FHeight - 2) / 2}));
}

void TRainWater::AddDrop(int X, int Y, int Strength, int Radius, TEffectRandom& Rng)
{
    if (Empty())
        return;
    if (X < 0 || X >= FWidth || Y < 0 || Y >= FHeight) {
        const int r = FitRadius(Radius);
        if (X < 0 || X >= FWidth)
            X = FWidth - 2 * r - 1 >= 1 ? Rng.Random(32767) % (FWidth - 2 * r - 1) + r + 1 : FWidth / 2;
        if (Y < 0 || Y >= FHeight)
            Y = FHeight - 2 * r - 1 >= 1 ? Rng.Random(32767) % (FHeight - 2 * r - 1) + r + 1 : FHeight / 2;
        Radius = r;
    }
    const int r = std::max(0, Radius);
    MarkLive(std::max(0, X - r), std::max(0, Y - r), std::min(FWidth - 1, X + r), std::min(FHeight - 1, Y + r));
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
            FCurMax = std::max(FCurMax, cell < 0 ? -cell : cell);
        }
    }
}

int TRainWater::DampingFactor(int Damping)
{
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
    const bool narrow = std::max(FCurMax, FPrevMax) < kNarrowLimit && k >= 0 && k <= 256;
    // A cell's new height comes from its eight neighbours and its old
    // height: where none of them can be other than 0 it stays 0 (the
    // previous field holds 0 there already).
    Near(FCurLive, FNear);
    for (size_t t = 0; t < FWork.size(); ++t) FWork[t] = FNear[t] | FPrevLive[t];
    std::atomic<int32_t> most{0};
    Resample::ParallelRanges(FTilesY, kMinRowsPerSlice / kTileH, [&](int Begin, int End) {
        int32_t sliceMost = 0;
        for (int ty = Begin; ty < End; ++ty) {
            const int y0 = ty * kTileH, y1 = std::min(h, y0 + kTileH);
            for (int tx = 0; tx < FTilesX; ++tx) {
                const size_t t = size_t(ty) * FTilesX + tx;
                if (!FWork[t]) {
                    FNewLive[t] = 0;
                    continue;
                }
                const int x0 = tx * kTileW, x1 = std::min(w, x0 + kTileW);
                int32_t tileMost = 0;
                for (int y = y0; y < y1; ++y) tileMost = std::max(tileMost, WaveSpan(c, p, y, x0, x1, w, h, k, narrow));
                FNewLive[t] = tileMost != 0;
                sliceMost = std::max(sliceMost, tileMost);
            }
        }
        int32_t seen = most.load();
        while (sliceMost > seen && !most.compare_exchange_weak(seen, sliceMost)) {
        }
    });
    FCur.swap(FPrev);
    FPrevMax = FCurMax;
    FCurMax = most.load();
    FPrevLive.swap(FCurLive);
    FCurLive.swap(FNewLive);
}

void TRainWater::Refract(const QImage& Src, QImage& Out) const
{
    if (Empty() || Src.width() != FWidth || Src.height() != FHeight || Out.size() != Src.size() ||
        Src.depth() != 32 || Out.depth() != 32)
        return;
    const int w = FWidth, h = FHeight;
    const int32_t* c = FCur.data();
    const uchar* srcBits = Src.constBits();
    const qsizetype srcStride = Src.bytesPerLine();
    uchar* outBits = Out.bits();
    const qsizetype outStride = Out.bytesPerLine();
    const bool narrow = FCurMax < kNarrowLimit;
    Resample::ParallelRanges(h, kMinRowsPerSlice, [&](int Begin, int End) {
        for (int y = Begin; y < End; ++y)
            RefractSpan(c, srcBits, srcStride, outBits, outStride, y, 0, w, w, h, narrow);
    });
}

void TRainWater::RefractChanged(const QImage& Src, QImage& Out, std::vector<QRect>& Changed)
{
    Changed.clear();
    if (Empty() || Src.width() != FWidth || Src.height() != FHeight || Out.size() != Src.size() ||
        Src.depth() != 32 || Out.depth() != 32)
        return;
    const int w = FWidth, h = FHeight;
    // A pixel differs from the picture only where a height of its four
    // neighbours is not 0: within the tiles that touch a live one.
    Near(FCurLive, FNear);
    for (size_t t = 0; t < FWork.size(); ++t) FWork[t] = FOutAll | FOutStale[t] | FNear[t];
    const int32_t* c = FCur.data();
    const uchar* srcBits = Src.constBits();
    const qsizetype srcStride = Src.bytesPerLine();
    uchar* outBits = Out.bits();
    const qsizetype outStride = Out.bytesPerLine();
    const bool narrow = FCurMax < kNarrowLimit;
    Resample::ParallelRanges(FTilesY, kMinRowsPerSlice / kTileH, [&](int Begin, int End) {
        for (int ty = Begin; ty < End; ++ty) {
            const int y0 = ty * kTileH, y1 = std::min(h, y0 + kTileH);
            for (int tx = 0; tx < FTilesX;) {
                if (!FWork[size_t(ty) * FTilesX + tx]) {
                    ++tx;
                    continue;
                }
                // A run of tiles in one go.
                int end = tx + 1;
                while (end < FTilesX && FWork[size_t(ty) * FTilesX + end]) ++end;
                const int x0 = tx * kTileW, x1 = std::min(w, end * kTileW);
                for (int y = y0; y < y1; ++y) RefractSpan(c, srcBits, srcStride, outBits, outStride, y, x0, x1, w, h, narrow);
                tx = end;
            }
        }
    });
    FOutStale.swap(FNear);
    FOutAll = false;
    FlaggedTileRects(FWork, FTilesX, FTilesY, kTileW, kTileH, w, h, Changed);
}
