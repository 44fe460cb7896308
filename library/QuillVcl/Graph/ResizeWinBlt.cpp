/*
 * Stretches images to a fixed size with the platform resampler. The QImage StretchF checks its
 * arguments, resamples, and restores the source's pixel format when IsPf15To24 accepts it. Stretch
 * replaces the image with that result. The TBitmap overloads route through the same functions,
 * StretchF handing over a new bitmap.
 */
#include "QuillVcl/Graph/ResizeWinBlt.h"
#include "QuillVcl/Graph/FX.h"
#include "Platform/Color.h"
#include "Platform/Errors.h"
#include "Platform/Resample.h"

#include <QString>

QImage StretchF(const QImage* BMP, int OutWidth, int OutHeight)
{
    Assert(BMP != nullptr, QStringLiteral("StretchF: BMP parameter cannot be nil"));
    Assert(OutWidth > 0, QStringLiteral("StretchF: OutWidth must be > 0"));
    Assert(OutHeight > 0, QStringLiteral("StretchF: OutHeight must be > 0"));
    // Any picture of at least one pixel can be stretched; an empty one cannot.
    if (BMP->width() <= 0 || BMP->height() <= 0)
        throw Exception(QStringLiteral("StretchF: source bitmap is empty"));
    const QImage::Format former = BMP->format();
    QImage result = Resample::ResampleImage(*BMP, OutWidth, OutHeight);
    // The format is recorded before resampling because the resampler may return another format.
    if (IsPf15To24(former) && result.format() != former) result = result.convertToFormat(former);
    // This check comes after the conversion, so it covers a null image from the resampler and from
    // convertToFormat alike.
    if (result.isNull()) throw EOutOfMemory(QStringLiteral("Out of memory"));
    return result;
}

void Stretch(QImage* BMP, int OutWidth, int OutHeight)
{
    Assert(BMP != nullptr, QStringLiteral("Stretch: BMP parameter cannot be nil"));
    *BMP = StretchF(BMP, OutWidth, OutHeight);
}

TBitmap* StretchF(const TBitmap* BMP, int OutWidth, int OutHeight)
{
    auto* out = new TBitmap();
    try {
        // A null BMP reaches the QImage assertion. If anything throws, the new bitmap is freed
        // before the exception goes on.
        out->Assign(StretchF(BMP ? &BMP->Image() : nullptr, OutWidth, OutHeight));
    } catch (...) {
        delete out;
        throw;
    }
    return out;
}

void Stretch(TBitmap* BMP, int OutWidth, int OutHeight)
{
    ApplyToImage(BMP, [&](QImage* img) { Stretch(img, OutWidth, OutHeight); });
}
