#include "RainWater.h"

#include "Platform/Errors.h"
#include "Platform/Resample.h"

#include <algorithm>

namespace {

constexpr int kMinRowsPerSlice = 64;

}  // namespace

void TRainWater::SetSize(int W, int H)
{
    Assert(W >= 1, QStringLiteral("TRainWater.SetSize: Width must be > 0"));
    Assert(H > 1, QStringLiteral("TPlgRainDrop.SetSize: Height must be > 1 for ScanLine calculation"));
    FCur.assign(size_t(W) * size_t(H), 0);
    FPrev.assign(size_t(W) * size_t(H), 0);
    FWidth = W;
    FHeight = H;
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
    Resample::ParallelRanges(h, kMinRowsPerSlice, [&](int Begin, int End) {
        for (int y = Begin; y < End; ++y) {
            const int32_t* up = c + size_t(std::max(0, y - 1)) * w;
            const int32_t* row = c + size_t(y) * w;
            const int32_t* down = c + size_t(std::min(h - 1, y + 1)) * w;
            int32_t* out = p + size_t(y) * w;
            for (int x = 0; x < w; ++x) {
                const int l = std::max(0, x - 1), r = std::min(w - 1, x + 1);
                const int64_t n = int64_t(up[l]) + up[x] + up[r] + row[l] + row[r] + down[l] + down[x] + down[r];
                // Bounded so that no run of frames can leave the integer range.
                out[x] = int32_t(std::clamp<int64_t>((n / 4 - out[x]) * k / 256, -(1 << 28), 1 << 28));
            }
        }
    });
    FCur.swap(FPrev);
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
    Resample::ParallelRanges(h, kMinRowsPerSlice, [&](int Begin, int End) {
        for (int y = Begin; y < End; ++y) {
            const int32_t* up = c + size_t(std::max(0, y - 1)) * w;
            const int32_t* row = c + size_t(y) * w;
            const int32_t* down = c + size_t(std::min(h - 1, y + 1)) * w;
            const auto* own = reinterpret_cast<const uint32_t*>(srcBits + srcStride * y);
            auto* out = reinterpret_cast<uint32_t*>(outBits + outStride * y);
            for (int x = 0; x < w; ++x) {
                const int64_t dx = int64_t(row[std::max(0, x - 1)]) - row[std::min(w - 1, x + 1)];
                const int64_t dy = int64_t(up[x]) - down[x];
                const int64_t sx = x + dx, sy = y + dy;
                if (sx < 0 || sx >= w || sy < 0 || sy >= h) {
                    out[x] = own[x];
                    continue;
                }
                const uint32_t px = reinterpret_cast<const uint32_t*>(srcBits + srcStride * sy)[sx];
                auto shade = [dx](uint32_t v) { return uint32_t(std::clamp<int64_t>(int64_t(v) - dx, 0, 255)); };
                out[x] = (px & 0xFF000000u) | (shade((px >> 16) & 0xFF) << 16) | (shade((px >> 8) & 0xFF) << 8) |
                         shade(px & 0xFF);
            }
        }
    });
}
