#include "Platform/PixelOps.h"

#include "Platform/Bitmap.h"
#include "Platform/Errors.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

inline uint32_t Div255(uint32_t x)  // round(x / 255) for x <= 255 * 255
{
    x += 128;
    return (x + (x >> 8)) >> 8;
}

void CheckFormat(const QImage& img, const char* who)
{
    Assert(IsFourByteFormat(img.format()),
           QString::fromLatin1(who) + QStringLiteral(": the image must have 4 bytes a pixel"));
}

}  // namespace

void AlphaBlendConst(QImage& dst, int dx, int dy, const QImage& src, const QRect& srcRect, uint8_t alpha)
{
    if (dst.isNull() || src.isNull()) return;
    CheckFormat(dst, "AlphaBlendConst");
    CheckFormat(src, "AlphaBlendConst");
    const QRect s0 = srcRect.intersected(src.rect());
    if (s0.isEmpty()) return;
    // Clip against the destination.
    const QRect d = QRect(QPoint(dx + s0.left() - srcRect.left(), dy + s0.top() - srcRect.top()), s0.size())
                        .intersected(dst.rect());
    if (d.isEmpty()) return;
    const int sx = s0.left() + (d.left() - (dx + s0.left() - srcRect.left()));
    const int sy = s0.top() + (d.top() - (dy + s0.top() - srcRect.top()));
    const uint32_t a = alpha, na = 255u - alpha;
    const uint32_t keep = dst.format() == QImage::Format_RGB32 ? 0xFF000000u : 0;
    for (int row = 0; row < d.height(); ++row) {
        const uint32_t* sp = reinterpret_cast<const uint32_t*>(src.constScanLine(sy + row)) + sx;
        uint32_t* dp = reinterpret_cast<uint32_t*>(dst.scanLine(d.top() + row)) + d.left();
        const int n = d.width();
        if (alpha == 255) {
            for (int i = 0; i < n; ++i) dp[i] = sp[i] | keep;
            continue;
        }
        for (int i = 0; i < n; ++i) {
            const uint32_t s = sp[i], t = dp[i];
            const uint32_t b = Div255((s & 0xFF) * a + (t & 0xFF) * na);
            const uint32_t g = Div255(((s >> 8) & 0xFF) * a + ((t >> 8) & 0xFF) * na);
            const uint32_t r = Div255(((s >> 16) & 0xFF) * a + ((t >> 16) & 0xFF) * na);
            const uint32_t x = Div255((s >> 24) * a + (t >> 24) * na);
            dp[i] = (x << 24) | (r << 16) | (g << 8) | b | keep;
        }
    }
}

void SplitBlur(QImage& img, int amount)
{
    if (img.isNull() || amount < 1) return;
    CheckFormat(img, "SplitBlur");
    const int w = img.width(), h = img.height();
    const QImage src = img.copy();
    if (src.isNull()) throw EOutOfMemory(QStringLiteral("Out of memory"));
    // Column indexes clamped once for the whole picture.
    std::vector<int> left(static_cast<size_t>(w)), right(static_cast<size_t>(w));
    for (int x = 0; x < w; ++x) {
        left[size_t(x)] = std::max(0, x - amount);
        right[size_t(x)] = std::min(w - 1, x + amount);
    }
    const uint32_t keep = img.format() == QImage::Format_RGB32 ? 0xFF000000u : 0;
    const bool alpha = keep == 0;
    for (int y = 0; y < h; ++y) {
        const uint32_t* up = reinterpret_cast<const uint32_t*>(src.constScanLine(std::max(0, y - amount)));
        const uint32_t* dn = reinterpret_cast<const uint32_t*>(src.constScanLine(std::min(h - 1, y + amount)));
        uint32_t* out = reinterpret_cast<uint32_t*>(img.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const uint32_t p0 = up[left[size_t(x)]], p1 = up[right[size_t(x)]];
            const uint32_t p2 = dn[left[size_t(x)]], p3 = dn[right[size_t(x)]];
            // Red and blue in 16-bit lanes, green (and alpha) in the others.
            const uint32_t rb = (p0 & 0x00FF00FF) + (p1 & 0x00FF00FF) + (p2 & 0x00FF00FF) + (p3 & 0x00FF00FF);
            const uint32_t g = ((p0 >> 8) & 0xFF) + ((p1 >> 8) & 0xFF) + ((p2 >> 8) & 0xFF) + ((p3 >> 8) & 0xFF);
            uint32_t px = (((rb + 0x00020002) >> 2) & 0x00FF00FF) | (((g + 2) >> 2) << 8);
            if (alpha) px |= ((((p0 >> 24) + (p1 >> 24) + (p2 >> 24) + (p3 >> 24) + 2) >> 2) << 24);
            out[x] = px | keep;
        }
    }
}

void BlurPasses(QImage& img, int passes, int amount)
{
    for (int i = 0; i < passes; ++i) SplitBlur(img, amount);
}

RChannelSums SumChannels(const QImage& img, int first, int step)
{
    RChannelSums s;
    if (img.isNull() || step < 1) return s;
    CheckFormat(img, "SumChannels");
    const int w = img.width();
    for (int y = std::max(0, first); y < img.height(); y += step) {
        const uint8_t* p = img.constScanLine(y);
        uint64_t b = 0, g = 0, r = 0;
        for (int x = 0; x < w; ++x, p += 4) {
            b += p[0];
            g += p[1];
            r += p[2];
        }
        s.B += b;
        s.G += g;
        s.R += r;
        s.Pixels += w;
    }
    return s;
}

namespace {

// Applies one 256-entry table to blue, green and red.
void ApplyTable(QImage& img, const uint8_t* lut, const char* who)
{
    if (img.isNull()) return;
    CheckFormat(img, who);
    const int w = img.width();
    for (int y = 0; y < img.height(); ++y) {
        uint8_t* p = img.scanLine(y);
        for (int x = 0; x < w; ++x, p += 4) {
            p[0] = lut[p[0]];
            p[1] = lut[p[1]];
            p[2] = lut[p[2]];
        }
    }
}

inline uint8_t Clamp255(int v) { return uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v)); }

}  // namespace

void ApplyContrast(QImage& img, int amount)
{
    if (amount == 0) return;
    uint8_t lut[256];
    for (int c = 0; c < 256; ++c) lut[c] = Clamp255(c + (c - 128) * amount / 255);
    ApplyTable(img, lut, "ApplyContrast");
}

void ApplyLightness(QImage& img, int amount)
{
    if (amount == 0) return;
    uint8_t lut[256];
    for (int c = 0; c < 256; ++c)
        lut[c] = Clamp255(amount > 0 ? c + (255 - c) * amount / 255 : c + c * amount / 255);
    ApplyTable(img, lut, "ApplyLightness");
}

void ApplyDarkness(QImage& img, int amount)
{
    if (amount == 0) return;
    uint8_t lut[256];
    for (int c = 0; c < 256; ++c) lut[c] = Clamp255(c - c * amount / 255);
    ApplyTable(img, lut, "ApplyDarkness");
}

void ApplySaturation(QImage& img, int amount)
{
    if (amount == 255 || img.isNull()) return;
    CheckFormat(img, "ApplySaturation");
    // (c - g) * amount / 255 for every difference, and the grey of every sum.
    int scaled[511];
    for (int d = -255; d <= 255; ++d) scaled[d + 255] = d * amount / 255;
    uint8_t grey[766];
    for (int t = 0; t < 766; ++t) grey[t] = uint8_t(t / 3);
    const int w = img.width();
    for (int y = 0; y < img.height(); ++y) {
        uint8_t* p = img.scanLine(y);
        for (int x = 0; x < w; ++x, p += 4) {
            const int g = grey[p[0] + p[1] + p[2]];
            p[0] = Clamp255(g + scaled[p[0] - g + 255]);
            p[1] = Clamp255(g + scaled[p[1] - g + 255]);
            p[2] = Clamp255(g + scaled[p[2] - g + 255]);
        }
    }
}

void AntiAlias(QImage& img)
{
    if (img.isNull()) return;
    CheckFormat(img, "AntiAlias");
    const int w = img.width(), h = img.height();
    if (w < 3 || h < 3) return;
    // Original of the row above and of the current row.
    std::vector<uint32_t> above(static_cast<size_t>(w)), cur(static_cast<size_t>(w));
    std::memcpy(above.data(), img.constScanLine(0), size_t(w) * 4);
    std::memcpy(cur.data(), img.constScanLine(1), size_t(w) * 4);
    for (int y = 1; y < h - 1; ++y) {
        uint32_t* out = reinterpret_cast<uint32_t*>(img.scanLine(y));
        const uint32_t* below = reinterpret_cast<const uint32_t*>(img.constScanLine(y + 1));
        for (int x = 1; x < w - 1; ++x) {
            const uint32_t a = cur[size_t(x - 1)], b = cur[size_t(x + 1)], c = above[size_t(x)], d = below[x];
            const uint32_t rb = (a & 0x00FF00FF) + (b & 0x00FF00FF) + (c & 0x00FF00FF) + (d & 0x00FF00FF);
            const uint32_t g = ((a >> 8) & 0xFF) + ((b >> 8) & 0xFF) + ((c >> 8) & 0xFF) + ((d >> 8) & 0xFF);
            out[x] = (cur[size_t(x)] & 0xFF000000u) | ((rb >> 2) & 0x00FF00FF) | ((g >> 2) << 8);
        }
        above.swap(cur);
        std::memcpy(cur.data(), below, size_t(w) * 4);
    }
}

void MirrorRightHalf(QImage& img)
{
    if (img.isNull()) return;
    CheckFormat(img, "MirrorRightHalf");
    const int w = img.width();
    for (int y = 0; y < img.height(); ++y) {
        uint32_t* p = reinterpret_cast<uint32_t*>(img.scanLine(y));
        for (int x = w / 2; x < w; ++x) p[x] = p[w - 1 - x];
    }
}
