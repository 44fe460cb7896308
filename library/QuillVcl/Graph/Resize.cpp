/*
 * Resizes pictures by several rules, and every rule ends in Stretch. SmartStretch lets an
 * RResizeParams record pick the output size. SmartStretchCrop fills a box and then crops to it.
 * StretchProport fits a box or a width while keeping the aspect ratio, and StretchPercent and
 * StretchPercentX scale by a percent or a factor. The QImage functions check their arguments and
 * work out the sizes. The TBitmap overloads pass the bitmap's image through ApplyToImage to those
 * same functions. The F variants resize a copy and leave the source untouched.
 */
#include "QuillVcl/Graph/Resize.h"
#include "QuillVcl/Graph/FX.h"
#include "QuillVcl/Graph/ResizeWinBlt.h"
#include "QuillCore/Math.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// Number * Numerator / Denominator with a 64-bit product, rounded to the
// nearest integer (halves away from zero).
int MulDiv(int Number, int Numerator, int Denominator)
{
    // The product is taken in 64 bits so that large sides do not overflow before the division.
    // Adding half the divisor before dividing gives round-half-away-from-zero. For example, 5 * 3
    // / 2: p = 15 and q = (30 + 2) / 4 = 8, so 7.5 becomes 8. With p = -15 the sign is put back
    // afterwards, which gives -8.
    const int64_t p = int64_t(Number) * Numerator;
    const int64_t q = (std::llabs(p) * 2 + std::llabs(Denominator)) / (std::llabs(Denominator) * 2);
    const int64_t r = ((p < 0) != (Denominator < 0)) ? -q : q;
    // A result outside the int range raises instead of being truncated.
    if (r > INT32_MAX || r < INT32_MIN) throw ERangeError(QStringLiteral("Range check error"));
    return int(r);
}

} // namespace

// ResizeParams is taken by value, so the OutW and OutH that ComputeOutputSize writes never reach
// the caller's record.
void SmartStretch(QImage* BMP, RResizeParams ResizeParams)
{
    Assert(BMP != nullptr, QStringLiteral("SmartStretch: BMP parameter cannot be nil"));
    ResizeParams.ComputeOutputSize(BMP->width(), BMP->height());
    Stretch(BMP, ResizeParams.OutW, ResizeParams.OutH);
}

void SmartStretch(QImage* BMP, int MaxWidth, int MaxHeight)
{
    Assert(BMP != nullptr, QStringLiteral("SmartStretch: BMP parameter cannot be nil"));
    Assert(MaxWidth > 0, QStringLiteral("SmartStretch: MaxWidth must be > 0"));
    Assert(MaxHeight > 0, QStringLiteral("SmartStretch: MaxHeight must be > 0"));
    RResizeParams p;
    p.MaxWidth = MaxWidth;
    p.MaxHeight = MaxHeight;
    SmartStretch(BMP, p);
}

void SmartStretchCrop(QImage* BMP, int MaxWidth, int MaxHeight)
{
    Assert(BMP != nullptr, QStringLiteral("SmartStretchCrop: BMP parameter cannot be nil"));
    Assert(MaxWidth > 0, QStringLiteral("SmartStretchCrop: MaxWidth must be > 0"));
    Assert(MaxHeight > 0, QStringLiteral("SmartStretchCrop: MaxHeight must be > 0"));
    RResizeParams p;
    // roFill makes the picture cover the box on both sides, so the crop that follows always has
    // enough pixels. For example, 4000 x 3000 into 1920 x 1200 is first filled to about 1920 x
    // 1440.
    p.ResizeOpp = roFill;
    p.MaxWidth = MaxWidth;
    p.MaxHeight = MaxHeight;
    p.ComputeOutputSize(BMP->width(), BMP->height());
    Stretch(BMP, p.OutW, p.OutH);
    CropBitmap(BMP, MaxWidth, MaxHeight);
}

bool AspectIsSmaller(const QImage* SrcBMP, int Width, int Height)
{
    if (!SrcBMP) throw Exception(QStringLiteral("AspectIsSmaller: SrcBMP parameter cannot be nil"));
    // Both heights are divisors in the comparison below, so zero or negative heights are refused.
    // For example, 1600 x 900 against a 4:3 picture gives 1.78 > 1.33, which is true.
    if (SrcBMP->height() <= 0 || Height <= 0)
        throw Exception(QStringLiteral("AspectIsSmaller: Height parameters must be greater than zero"));
    return (long double)Width / Height > (long double)SrcBMP->width() / SrcBMP->height();
}

QSize FitProportSize(int Width, int Height, int MaxWidth, int MaxHeight)
{
    int ow, oh;
    // Equal aspect ratios are tested exactly with 64-bit cross products, so the box itself is
    // returned without rounding.
    if (int64_t(MaxWidth) * Height == int64_t(MaxHeight) * Width) {
        ow = MaxWidth;
        oh = MaxHeight;
    } else if ((long double)MaxWidth / MaxHeight > (long double)Width / Height) {
        ow = MulDiv(MaxHeight, Width, Height);
        oh = MaxHeight;
    } else {
        ow = MaxWidth;
        oh = MulDiv(MaxWidth, Height, Width);
    }
    // A very thin picture would round to nothing on its short side.
    return QSize(std::max(1, ow), std::max(1, oh));
}

void StretchProport(QImage* BMP, int MaxWidth, int MaxHeight)
{
    Assert(BMP != nullptr, QStringLiteral("StretchProport: BMP parameter cannot be nil"));
    Assert(MaxWidth > 0, QStringLiteral("StretchProport: MaxWidth must be > 0"));
    Assert(MaxHeight > 0, QStringLiteral("StretchProport: MaxHeight must be > 0"));
    Assert(BMP->width() > 0, QStringLiteral("StretchProport: BMP.Width must be > 0"));
    Assert(BMP->height() > 0, QStringLiteral("StretchProport: BMP.Height must be > 0"));
    const QSize s = FitProportSize(BMP->width(), BMP->height(), MaxWidth, MaxHeight);
    Stretch(BMP, s.width(), s.height());
}

void StretchProport(QImage* BMP, int OutWidth)
{
    Assert(BMP != nullptr, QStringLiteral("StretchProport: BMP parameter cannot be nil"));
    Assert(OutWidth > 0, QStringLiteral("StretchProport: OutWidth must be > 0"));
    Assert(BMP->width() > 0, QStringLiteral("StretchProport: BMP.Width must be > 0"));
    Assert(BMP->height() > 0, QStringLiteral("StretchProport: BMP.Height must be > 0"));
    // The height follows the width ratio. For example, 4000 x 3000 at OutWidth 800 gives
    // MulDiv(800, 3000, 4000) = 600. A very flat picture is kept at 1 pixel high at least.
    Stretch(BMP, OutWidth, std::max(1, MulDiv(OutWidth, BMP->height(), BMP->width())));
}

QImage StretchProportF(const QImage* BMP, int MaxWidth, int MaxHeight)
{
    Assert(BMP != nullptr, QStringLiteral("StretchProportF: BMP parameter cannot be nil"));
    QImage copy = *BMP;
    StretchProport(&copy, MaxWidth, MaxHeight);
    return copy;
}

void StretchPercent(QImage* BMP, int ResizePercent)
{
    Assert(BMP != nullptr, QStringLiteral("StretchPercent: BMP parameter cannot be nil"));
    // At -100 or below, every side would reach zero or less.
    if (ResizePercent < -99)
        throw Exception(
            QStringLiteral("StretchPercent: ResizePercent must be > -100 (cannot reduce to zero or negative size)"));
    // Zero percent returns before any resampling, so the image is left untouched.
    if (ResizePercent == 0) return;
    const QSize to = PercentSize(BMP->size(), ResizePercent);
    Stretch(BMP, to.width(), to.height());
}

QSize PercentSize(QSize Size, int ResizePercent)
{
    if (ResizePercent < -99)
        throw Exception(
            QStringLiteral("StretchPercent: ResizePercent must be > -100 (cannot reduce to zero or negative size)"));
    auto grow = [&](int side) {
        // std::nearbyint uses the current rounding mode, which is ties-to-even by default. For
        // example, a side of 5 at 50 % adds nearbyint(2.5) = 2, giving 7.
        const long double r = std::nearbyint((long double)side * ResizePercent / 100); // ties to even
        const long double n = side + r;
        if (n > INT32_MAX || n < INT32_MIN) throw ERangeError(QStringLiteral("Range check error"));
        // A side of 1 at -99 % gives 1 + nearbyint(-0.99) = 0, which this clamp lifts back to 1.
        return std::max(1, int(n)); // a 1-pixel side cannot shrink to 0
    };
    return QSize(grow(Size.width()), grow(Size.height()));
}

QSize PercentSizeX(QSize Size, float ResizeTimes)
{
    // The negated test also refuses NaN, which a plain ResizeTimes <= 0 would let through.
    if (!(ResizeTimes > 0)) throw Exception(QStringLiteral("StretchPercentX: ResizeTimes must be > 0"));
    int w = 0, h = 0;
    CustomZoomSize(Size.width(), Size.height(), ResizeTimes, w, h);
    return QSize(w, h);
}

void StretchPercentX(QImage* BMP, float ResizeTimes)
{
    Assert(BMP != nullptr, QStringLiteral("StretchPercentX: BMP parameter cannot be nil"));
    const QSize to = PercentSizeX(BMP->size(), ResizeTimes);
    // A factor within 1 % of 1 leaves CustomZoomSize returning the same size, and then no
    // resampling is done.
    if (to != BMP->size()) Stretch(BMP, to.width(), to.height());
}

void SmartStretch(TBitmap* BMP, RResizeParams ResizeParams)
{
    ApplyToImage(BMP, [&](QImage* img) { SmartStretch(img, ResizeParams); });
}

void SmartStretch(TBitmap* BMP, int MaxWidth, int MaxHeight)
{
    ApplyToImage(BMP, [&](QImage* img) { SmartStretch(img, MaxWidth, MaxHeight); });
}

void SmartStretchCrop(TBitmap* BMP, int MaxWidth, int MaxHeight)
{
    ApplyToImage(BMP, [&](QImage* img) { SmartStretchCrop(img, MaxWidth, MaxHeight); });
}

void StretchProport(TBitmap* BMP, int MaxWidth, int MaxHeight)
{
    ApplyToImage(BMP, [&](QImage* img) { StretchProport(img, MaxWidth, MaxHeight); });
}

void StretchProport(TBitmap* BMP, int OutWidth)
{
    ApplyToImage(BMP, [&](QImage* img) { StretchProport(img, OutWidth); });
}

TBitmap* StretchProportF(const TBitmap* BMP, int MaxWidth, int MaxHeight)
{
    auto* out = new TBitmap();
    try {
        // A null BMP reaches the QImage overload, whose assertion reports it. If anything throws,
        // the new bitmap is deleted before the exception goes on, so nothing leaks.
        out->Assign(StretchProportF(BMP ? &BMP->Image() : nullptr, MaxWidth, MaxHeight));
    } catch (...) {
        delete out;
        throw;
    }
    return out;
}

void StretchPercent(TBitmap* BMP, int ResizePercent)
{
    ApplyToImage(BMP, [&](QImage* img) { StretchPercent(img, ResizePercent); });
}

void StretchPercentX(TBitmap* BMP, float ResizeTimes)
{
    ApplyToImage(BMP, [&](QImage* img) { StretchPercentX(img, ResizeTimes); });
}

bool AspectIsSmaller(const TBitmap* SrcBMP, int Width, int Height)
{
    return AspectIsSmaller(SrcBMP ? &SrcBMP->Image() : nullptr, Width, Height);
}
