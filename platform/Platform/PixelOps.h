#pragma once
// Pixel operations of our own, on 4-byte scan lines (kWorkFormat and the
// 32-bit formats): constant-alpha blending, split blur and channel sums.
// The fourth byte of a kWorkFormat pixel is written as 0xFF.

#include <QImage>
#include <QRect>
#include <cstdint>

// Blends srcRect of src onto dst with its top-left at (dx, dy):
// dst = (src * alpha + dst * (255 - alpha)) / 255, rounded, per channel
// (source-over with a constant source alpha, no per-pixel alpha).
// Both images must be 4-byte formats; the area is clipped to both.
void AlphaBlendConst(QImage& dst, int dx, int dy, const QImage& src, const QRect& srcRect, uint8_t alpha);

// One pass of the split blur: each pixel becomes the rounded mean of the four
// pixels at (x -+ amount, y -+ amount), coordinates clamped to the picture.
// amount < 1 does nothing. 4-byte formats only.
void SplitBlur(QImage& img, int amount);
// passes x SplitBlur(img, amount).
void BlurPasses(QImage& img, int passes, int amount);

// Sums of the blue, green and red bytes of the rows first, first + step, ...
// whole width. 4-byte formats only.
struct RChannelSums {
    uint64_t B = 0, G = 0, R = 0;
    int64_t Pixels = 0;
};
RChannelSums SumChannels(const QImage& img, int first, int step);
