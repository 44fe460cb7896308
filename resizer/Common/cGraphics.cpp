/*
 * Loads picture files into new pf24bit bitmaps and makes resized copies of them, all through one
 * local loader call that fixes how the file is read and turns loader exceptions into "no result".
 * The sized loader reads the header size first so the caller can refuse a picture before any
 * decoding, or ask for a reduced decode when the output is smaller both ways. Resizing allocates
 * the target and hands it to SmoothResize. Every returned bitmap is released from its owner and
 * belongs to the caller.
 */
#include "cGraphics.h"

#include "cResample.h"

#include "Platform/Bitmap.h"
#include "QuillCore/Math.h"
#include "QuillVcl/Graph/Loader.h"
#include "Vcl/Imaging/Jpeg.h"

#include <QFileInfo>
#include <climits>
#include <cmath>
#include <memory>

namespace {

// The loader's picture as a pf24bit bitmap (nil when there is none).
TBitmap* As24Bit(TPicture& Pic)
{
    // An empty picture gives nullptr. If the pixel format change throws, Pic keeps the bitmap and
    // frees it.
    if (!Pic.Bitmap || Pic.Bitmap->Empty()) return nullptr;
    try {
        if (Pic.Bitmap->PixelFormat() != pf24bit) Pic.Bitmap->SetPixelFormat(pf24bit);
    } catch (const std::exception&) {
        return nullptr;
    }
    // Ownership moves to the caller here, after the conversion has succeeded.
    return Pic.Bitmap.release();
}

// Request as Scalora asks: stored as it is (no EXIF turn), through the
// loader's own decoders; a JPEG 2000 or a BMP of any size above 0 (the
// decode budget bounds it, the resampler takes 65536 a side).
TPicture Load(const QString& FileName, TPictureRequest Request)
{
    // These three settings override whatever the caller's request held.
    Request.ExifRotate = false;
    Request.UseWic = false;
    Request.AnySide = true;
    try {
        return LoadPicture(FileName, Request);
    } catch (const std::exception&) {
        // An empty TPicture, which As24Bit turns into nullptr.
        return {};
    }
}

}  // namespace

TBitmap* LoadPictureFile(const QString& FileName)
{
    Assert(QFileInfo(FileName).isFile(), QStringLiteral("Assertion failure"));
    TPicture pic = Load(FileName, TPictureRequest::Whole(false));
    return As24Bit(pic);
}

QSize HeaderPictureSize(const QString& FileName)
{
    int w = 0, h = 0;
    // An invalid QSize when the probe fails or gives a side of 0.
    return PictureShownSize(FileName, false, w, h) && w > 0 && h > 0 ? QSize(w, h) : QSize();
}

TBitmap* LoadPictureFile(const QString& FileName, const std::function<QSize(QSize)>& OutputFor, QSize& Own,
                         const std::function<bool(QSize)>& Refuse)
{
    // Cleared first, so a failed load leaves Own empty.
    Own = QSize();
    const QSize header = HeaderPictureSize(FileName);
    // Refuse is asked only when the header gave a size; otherwise the file is always decoded.
    if (header.isValid() && Refuse && Refuse(header)) {
        Own = header;
        return nullptr;
    }
    // Shrunk both ways: the loader decodes no larger than the output needs
    // (at least its size) where the format allows, else whole.
    TPictureRequest request = TPictureRequest::Whole(false);
    if (header.isValid()) {
        const QSize out = OutputFor(header);
        // Both sides must be strictly smaller: header 4000x3000 with output 800x600 asks for a
        // stretched decode, while output 4000x2000 decodes whole.
        if (out.width() > 0 && out.height() > 0 && out.width() < header.width() && out.height() < header.height())
            request = TPictureRequest::Stretch(out, false);
    }
    TPicture pic = Load(FileName, request);
    TBitmap* bmp = As24Bit(pic);
    // The loader's full picture size, not the possibly reduced size that was decoded.
    if (bmp) Own = pic.Full;
    return bmp;
}

TBitmap* ResizeBitmapTo(TBitmap* Bitmap, int Width, int Height)
{
    // A source that is too small gives nullptr before the target size is checked, so a bad target
    // raises nothing then.
    if (!Bitmap || Bitmap->Width() < 12 || Bitmap->Height() < 12) return nullptr;
    if (Width < 1 || Height < 1 || Width > kMaxTargetSide || Height > kMaxTargetSide)
        throw EResizeSize(QStringLiteral("Invalid target size %1x%2").arg(Width).arg(Height));
    std::unique_ptr<TBitmap> dst;
    try {
        dst = std::make_unique<TBitmap>();
        dst->Assign(AllocImage(Width, Height, kWorkFormat));
    } catch (const EOutOfMemory&) {
        // An allocation failure is raised as EResizeSize; dst frees what was made.
        throw EResizeSize(QStringLiteral("Not enough memory for %1x%2").arg(Width).arg(Height));
    }
    SmoothResize(Bitmap, dst.get());
    return dst.release();
}

int PercentSide(int Side, int Percent)
{
    // Side 200 at -50 adds -100, giving 100; side 5 at 10 adds nearbyint(0.5) = 0 under the
    // default rounding mode, giving 5.
    const long double add = std::nearbyint(static_cast<long double>(Side) * Percent / 100.0L);
    return int(Side + add);
}

TBitmap* ResizeBitmapPercent(TBitmap* Bitmap, int Percent)
{
    if (Percent < -99) throw Exception(QStringLiteral("Invalid ResizePercent parameter!"));
    if (!Bitmap) return nullptr;
    if (Percent == 0) {
        auto copy = std::make_unique<TBitmap>();
        copy->Assign(*Bitmap);
        return copy.release();
    }
    const long double w = PercentSide(Bitmap->Width(), Percent);
    const long double h = PercentSide(Bitmap->Height(), Percent);
    return ResizeBitmapTo(Bitmap, int(w), int(h));
}

qint64 JpegSizeAtQuality(TJPEGImage& Jpeg, int Quality)
{
    if (Quality < 1 || Quality > 100) throw ERangeError(QStringLiteral("Range check error"));
    Jpeg.CompressionQuality = Quality;
    const QByteArray data = Jpeg.Encode();
    // Loading the encoded bytes back leaves Jpeg holding the picture as compressed at Quality.
    Jpeg.LoadFromData(data);
    return data.size();
}
