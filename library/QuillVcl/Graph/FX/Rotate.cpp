/*
 * Turns and mirrors bitmaps, either from an EXIF orientation or by any angle. RotateExif reads the
 * orientation tag through libexif and maps values 2 to 8 onto FlipRight, FlipDown and quarter
 * turns. RotateBitmap does nothing for angle 0 and otherwise calls RotateBitmapGDI. That function
 * moves pixels directly through QuarterTurn when the angle is a whole quarter turn that fits the
 * target, and otherwise resamples bilinearly over the background colour. In both cases the result
 * is converted back to the input's pixel format.
 */
#include "QuillVcl/Graph/FX/Rotate.h"
#include "QuillVcl/Graph/FX.h"
#include "Platform/Resample.h"

#include <libexif/exif-data.h>

#include <algorithm>
#include <cmath>
#include <cstring>

void RSpatialParams::Reset()
{
    Flip = false;
    Mirror = false;
    Rotation = rtExif;
}

void RotateExif(QImage* BMP, int Orientation)
{
    Assert(BMP != nullptr, QStringLiteral("RotateExif: BMP cannot be NIL"));
    // Orientation 1 and any unknown value, including the 0 used when there is no tag, leave the
    // bitmap unchanged.
    switch (Orientation) {
    case 2: FlipRight(BMP); break;                                   // mirrored
    case 3: RotateBitmap(BMP, 180, true, clWhite); break;
    case 4: FlipDown(BMP); break;                                    // mirrored upside down
    // With AdjustSize set, a turn that is an exact quarter takes the pixel-move path, so the white
    // background never shows here.
    case 5: FlipRight(BMP); RotateBitmap(BMP, 270, true, clWhite); break; // transposed
    case 6: RotateBitmap(BMP, 90, true, clWhite); break;
    case 7: FlipRight(BMP); RotateBitmap(BMP, 90, true, clWhite); break;  // transversed
    case 8: RotateBitmap(BMP, 270, true, clWhite); break;
    default: break;
    }
}

void RotateExif(QImage* BMP, const ExifData* Exif)
{
    Assert(BMP != nullptr, QStringLiteral("RotateExif: BMP cannot be NIL"));
    Assert(Exif != nullptr, QStringLiteral("RotateExif: Exif cannot be NIL"));
    // This stays 0 unless the tag is present, holds at least one SHORT, and has two bytes to read.
    int orientation = 0;
    // The libexif lookup takes a non-const pointer.
    ExifData* data = const_cast<ExifData*>(Exif);
    if (ExifEntry* e = exif_data_get_entry(data, EXIF_TAG_ORIENTATION)) {
        if (e->format == EXIF_FORMAT_SHORT && e->components >= 1 && e->size >= 2)
            orientation = exif_get_short(e->data, exif_data_get_byte_order(data));
    }
    RotateExif(BMP, orientation);
}

void RotateBitmap(QImage* BMP, float Angle, bool AdjustSize, TColor BkColor)
{
    Assert(BMP != nullptr, QStringLiteral("RotateBitmap: BMP cannot be NIL"));
    if (Angle == 0) return;
    RotateBitmapGDI(BMP, Angle, AdjustSize, BkColor);
}

namespace {

// Exact quarter turn (1 = 90, 2 = 180, 3 = 270 degrees clockwise) of 4-byte pixels.
QImage QuarterTurn(const QImage& Src, int Quarters)
{
    const int w = Src.width(), h = Src.height();
    // A 180-degree turn keeps w x h; 90 and 270 swap them.
    QImage dst = (Quarters == 2) ? QImage(w, h, Src.format()) : QImage(h, w, Src.format());
    if (dst.isNull()) throw EOutOfMemory(QStringLiteral("Out of memory"));
    if (Quarters == 2) {
        for (int y = 0; y < h; ++y) {
            const uint32_t* s = reinterpret_cast<const uint32_t*>(Src.constScanLine(y));
            uint32_t* d = reinterpret_cast<uint32_t*>(dst.scanLine(h - 1 - y));
            for (int x = 0; x < w; ++x) d[w - 1 - x] = s[x];
        }
        return dst;
    }
    // Blocks keep both bitmaps' lines in cache.
    constexpr int B = 64;
    uchar* bits = dst.bits();
    const qsizetype bpl = dst.bytesPerLine();
    auto row = [&](int y) { return reinterpret_cast<uint32_t*>(bits + bpl * y); };
    Resample::ParallelRanges((h + B - 1) / B, 4, [&](int b0, int b1) {
        for (int by = b0 * B; by < std::min(h, b1 * B); by += B)
            for (int bx = 0; bx < w; bx += B)
                for (int y = by; y < std::min(h, by + B); ++y) {
                    const uint32_t* s = reinterpret_cast<const uint32_t*>(Src.constScanLine(y));
                    for (int x = bx; x < std::min(w, bx + B); ++x) {
                        // 90: source (x, y) goes to (h-1-y, x); 270: to (y, w-1-x).
                        if (Quarters == 1)
                            row(x)[h - 1 - y] = s[x];
                        else
                            row(w - 1 - x)[y] = s[x];
                    }
                }
    });
    return dst;
}

} // namespace

void RotateBitmapGDI(QImage* BMP, float Angle, bool AdjustSize, TColor BkColor)
{
    Assert(BMP != nullptr, QStringLiteral("RotateBitmapGDI: BMP cannot be NIL"));
    if (BMP->isNull()) return;
    const QImage::Format former = BMP->format();
    // Inputs with alpha are worked on as ARGB32; all others use kWorkFormat.
    const QImage::Format work = IsPf32(former) ? QImage::Format_ARGB32 : kWorkFormat;
    const int w0 = BMP->width(), h0 = BMP->height();
    const double a = double(Angle) * M_PI / 180;
    int w1 = w0, h1 = h0;
    if (AdjustSize) {
        // This is the bounding box of the turned rectangle: 200 x 100 at 45 degrees gives 212 x
        // 212, and at 90 degrees gives 100 x 200, once the tiny cosine is rounded away.
        w1 = int(std::nearbyint(w0 * std::fabs(std::cos(a)) + h0 * std::fabs(std::sin(a))));
        h1 = int(std::nearbyint(w0 * std::fabs(std::sin(a)) + h0 * std::fabs(std::cos(a))));
    }
    // Whole quarter turns that fill the new size are plain pixel moves.
    const double q = std::fmod(std::fmod(double(Angle), 360.0) + 360.0, 360.0);
    const int quarters = int(q / 90);
    // A quarter turn is exact only when the turned picture fills the output: with AdjustSize, at
    // 180 or 0, or for a square. A 90-degree turn of a non-square picture without AdjustSize takes
    // the resampling path.
    const bool exactQuarter = q == quarters * 90.0 && (AdjustSize || quarters == 2 || w0 == h0);
    QImage result;
    if (exactQuarter) {
        const QImage src = BMP->convertToFormat(work);
        result = quarters == 0 ? src : QuarterTurn(src, quarters);
    } else {
        // Turn about the centre, centred on the target, bilinear, over the background.
        const QImage src = BMP->convertToFormat(QImage::Format_ARGB32);
        QImage layer(w1, h1, QImage::Format_ARGB32);
        if (layer.isNull()) throw EOutOfMemory(QStringLiteral("Out of memory"));
        Resample::TAffine m;
        m.Rotate(w0 * 0.5, h0 * 0.5, Angle);
        // The offset centres the turned picture: 200 x 100 at 45 degrees into 212 x 212 is shifted
        // by (6, 56).
        m.Translate((w1 - w0) * 0.5, (h1 - h0) * 0.5);
        Resample::AffineResample(src, layer, m, Resample::TSampler::Linear, Resample::TKernel::Linear);
        result = QImage(w1, h1, work);
        // The top byte of BkColor is dropped, so only its RGB part is used.
        const uint32_t bg = ColorToPixel(BkColor & 0xFFFFFF);
        for (int y = 0; y < h1; ++y) {
            const uint32_t* s = reinterpret_cast<const uint32_t*>(layer.constScanLine(y));
            uint32_t* d = reinterpret_cast<uint32_t*>(result.scanLine(y));
            for (int x = 0; x < w1; ++x) {
                const uint32_t p = s[x], al = p >> 24;
                uint32_t o = 0xFF000000u;
                for (int sh = 0; sh < 24; sh += 8) {
                    // Each channel is blended with the background by alpha and rounded, and the
                    // result is always opaque. For example, a channel of 200 at alpha 128 over a
                    // background of 255 gives (25600 + 32385 + 127) / 255 = 227.
                    const uint32_t c = (((p >> sh) & 0xFF) * al + ((bg >> sh) & 0xFF) * (255 - al) + 127) / 255;
                    o |= c << sh;
                }
                d[x] = o;
            }
        }
    }
    *BMP = result.format() == former ? result : result.convertToFormat(former);
}

// The TBitmap overloads run the QImage versions on the bitmap's image through ApplyToImage.
void RotateExif(TBitmap* BMP, int Orientation)
{
    ApplyToImage(BMP, [&](QImage* img) { RotateExif(img, Orientation); });
}

void RotateExif(TBitmap* BMP, const ExifData* Exif)
{
    ApplyToImage(BMP, [&](QImage* img) { RotateExif(img, Exif); });
}

void RotateBitmap(TBitmap* BMP, float Angle, bool AdjustSize, TColor BkColor)
{
    ApplyToImage(BMP, [&](QImage* img) { RotateBitmap(img, Angle, AdjustSize, BkColor); });
}

void RotateBitmapGDI(TBitmap* BMP, float Angle, bool AdjustSize, TColor BkColor)
{
    ApplyToImage(BMP, [&](QImage* img) { RotateBitmapGDI(img, Angle, AdjustSize, BkColor); });
}
