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
// Runs on 8 or 4 pixels at a time where the processor can (AVX2, SSE2), with
// the same bytes as the formula.
void AlphaBlendConst(QImage& dst, int dx, int dy, const QImage& src, const QRect& srcRect, uint8_t alpha);
// Under copied to dst at (dx, dy) and then Over blended onto it, in one pass
// (Over and Under of one size; the cross-fade's frame).
void AlphaBlendConstOver(QImage& dst, int dx, int dy, const QImage& over, const QImage& under, uint8_t alpha);
// The area filled with Under (all four bytes) and then Over blended onto it,
// in one pass (the fade through black's frame).
void AlphaBlendConstOnColor(QImage& dst, int dx, int dy, const QImage& over, QRgb under, uint8_t alpha);
// Source-over of a premultiplied picture (src: Format_ARGB32_Premultiplied)
// onto dst with src's top-left at (dx, dy), clipped to dst:
// d = s + d * (255 - alpha of s) / 255 per byte, rounded as QPainter rounds,
// so a drawing call recorded on a transparent picture and blended here gives
// the bytes the same call gives on dst itself. Pixels of alpha 0 are skipped
// and those of alpha 255 copied, so sparse pictures (text) blend fast.
void BlendPremultiplied(QImage& dst, int dx, int dy, const QImage& src);
// Tests: the blends above run in the given form (Auto: the best the
// processor has); false when the processor lacks it.
enum class TBlendForm { Auto, Scalar, Sse2, Avx2 };
bool ForceBlendForm(TBlendForm Form);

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

// Colour effects of the enhancement parameters, in place, whole scan lines.
// Each channel c (0..255) becomes, clamped to 0..255:
//   contrast   c + (c - 128) * amount / 255
//   lightness  c + (255 - c) * amount / 255   (amount < 0: c + c * amount / 255)
//   darkness   c - c * amount / 255
//   saturation g + (c - g) * amount / 255, g = (b + g + r) / 3  (255: unchanged)
// Amounts that change nothing return at once. 4-byte formats only.
void ApplyContrast(QImage& img, int amount);
void ApplyLightness(QImage& img, int amount);
void ApplyDarkness(QImage& img, int amount);
void ApplySaturation(QImage& img, int amount);
// Each inner pixel becomes the mean of its four direct neighbours (left,
// right, above, below); the outermost rows and columns stay.
void AntiAlias(QImage& img);
// The right half becomes the mirror image of the left half.
void MirrorRightHalf(QImage& img);
// img in kWorkFormat, its transparency shown over the colour under (its
// alpha byte ignored): a pixel c of alpha a becomes
// (c * a + under * (255 - a)) / 255, rounded, straight or premultiplied
// alike. A picture without alpha is only converted. 4-byte pictures change
// in place.
void FlattenOver(QImage& img, QRgb under);
