#include "cGraphics.h"

#include "cResample.h"

#include "Platform/Bitmap.h"
#include "QuillCore/Math.h"
#include "QuillVcl/Graph/Loader.h"
#include "Vcl/Imaging/Jpeg.h"
#include "Vcl/Imaging/Jpeg2000.h"

#include <QFile>
#include <QFileInfo>
#include <climits>
#include <cmath>
#include <memory>

namespace {

constexpr int kMaxSourceSide = 32767;

// Each format's own bounds: PNG, GIF, JPEG and WB1 are refused past 32767
// on a side; BMP and JPEG 2000 only need a picture (the memory limit bounds
// them).
bool SourceSideOk(const TBitmap* B, int Format)
{
    if (!B || B->Empty() || B->Width() < 1 || B->Height() < 1)
        return false;
    if (Format == ifBMP || Format == ifJPEG2000)
        return true;
    return B->Width() <= kMaxSourceSide && B->Height() <= kMaxSourceSide;
}

TBitmap* LoadJpegWithExif(const QString& FileName, QByteArray& ExifData)
{
    TJPEGImage dec;
    try {
        dec.LoadFromFile(FileName);
    } catch (const std::exception&) {
        return nullptr;
    }
    if (dec.Empty() || dec.Width() < 1 || dec.Height() < 1 || dec.Width() > kMaxSourceSide ||
        dec.Height() > kMaxSourceSide)
        return nullptr;
    auto bmp = std::make_unique<TBitmap>();
    dec.AssignTo(bmp.get());
    ExifData = dec.ExifBlock();
    return bmp.release();
}

// The library's JPEG 2000 loader stops at 32768 a side; here any
// positive size loads (the memory limit bounds it).
TBitmap* LoadJpeg2000AnySide(const QString& FileName)
{
    TJpeg2000Image dec;
    dec.AnySize = true;
    try {
        dec.LoadFromFile(FileName);
    } catch (const std::exception&) {
        return nullptr;
    }
    if (dec.Empty() || dec.Width() < 1 || dec.Height() < 1)
        return nullptr;
    auto bmp = std::make_unique<TBitmap>();
    dec.AssignTo(bmp.get());
    return bmp.release();
}

}  // namespace

int DetectImageFormat(const QString& FileName)
{
    const QString ext = QFileInfo(FileName).suffix().toUpper();
    if (ext == QLatin1String("J2K") || ext == QLatin1String("JPC") || ext == QLatin1String("JP2")) return ifJPEG2000;
    if (ext == QLatin1String("WB1")) return ifWB1;
    QFile f(FileName);
    if (!f.open(QIODevice::ReadOnly)) return ifUnknown;
    const QByteArray h = f.read(8);
    static const char kPng[8] = {'\x89', 'P', 'N', 'G', '\r', '\n', '\x1A', '\n'};
    if (h.startsWith("BM")) return ifBMP;
    if (h.size() == 8 && memcmp(h.constData(), kPng, 8) == 0) return ifPNG;
    if (h.startsWith("GIF")) return ifGIF;
    if (h.size() >= 2 && uint8_t(h[0]) == 0xFF && uint8_t(h[1]) == 0xD8) return ifJPEG;
    return ifUnknown;
}

TBitmap* LoadPictureFile(const QString& FileName, QByteArray& ExifData)
{
    ExifData.clear();
    Assert(QFileInfo(FileName).isFile(), QStringLiteral("Assertion failure"));
    std::unique_ptr<TBitmap> bmp;
    try {
        const int format = DetectImageFormat(FileName);
        switch (format) {
        case ifBMP: bmp.reset(LoadBmp(FileName)); break;
        case ifPNG: bmp.reset(LoadPng(FileName)); break;
        case ifGIF: bmp.reset(LoadGif(FileName)); break;
        case ifJPEG: bmp.reset(LoadJpegWithExif(FileName, ExifData)); break;
        case ifJPEG2000: bmp.reset(LoadJpeg2000AnySide(FileName)); break;
        case ifWB1: bmp.reset(LoadWb1(FileName)); break;
        default: return nullptr;
        }
        if (!SourceSideOk(bmp.get(), format)) {
            ExifData.clear();
            return nullptr;
        }
        if (bmp->PixelFormat() != pf24bit) bmp->SetPixelFormat(pf24bit);
    } catch (const std::exception&) {
        ExifData.clear();
        return nullptr;
    }
    return bmp.release();
}

TBitmap* LoadPictureFile(const QString& FileName)
{
    QByteArray exif;
    return LoadPictureFile(FileName, exif);
}

QSize HeaderPictureSize(const QString& FileName)
{
    int w = 0, h = 0;
    return PictureShownSize(FileName, false, w, h) && w > 0 && h > 0 ? QSize(w, h) : QSize();
}

TBitmap* LoadPictureFile(const QString& FileName, const std::function<QSize(QSize)>& OutputFor, QSize& Own,
                         const std::function<bool(QSize)>& Refuse)
{
    Own = QSize();
    const int format = DetectImageFormat(FileName);
    const QSize header = HeaderPictureSize(FileName);
    if (header.isValid() && Refuse && Refuse(header)) {
        Own = header;
        return nullptr;
    }
    const int w = header.width(), h = header.height();
    if ((format == ifPNG || format == ifJPEG || format == ifJPEG2000) && header.isValid()
        && w <= kMaxSourceSide && h <= kMaxSourceSide) {
        const QSize out = OutputFor(header);
        if (out.width() > 0 && out.height() > 0 && out.width() < w && out.height() < h) {
            TPictureRequest request = TPictureRequest::Stretch(out, false);
            request.UseWic = false;
            TPicture pic = LoadPicture(FileName, request);
            if (!pic.Bitmap || pic.Bitmap->Empty()) return nullptr;
            try {
                if (pic.Bitmap->PixelFormat() != pf24bit) pic.Bitmap->SetPixelFormat(pf24bit);
            } catch (const std::exception&) {
                return nullptr;
            }
            Own = pic.Full;
            return pic.Bitmap.release();
        }
    }
    TBitmap* bmp = LoadPictureFile(FileName);
    if (bmp) Own = QSize(bmp->Width(), bmp->Height());
    return bmp;
}

TBitmap* ResizeBitmapTo(TBitmap* Bitmap, int Width, int Height)
{
    if (!Bitmap || Bitmap->Width() < 12 || Bitmap->Height() < 12) return nullptr;
    if (Width < 1 || Height < 1 || Width > kMaxTargetSide || Height > kMaxTargetSide)
        throw EResizeSize(QStringLiteral("Invalid target size %1x%2").arg(Width).arg(Height));
    std::unique_ptr<TBitmap> dst;
    try {
        dst = std::make_unique<TBitmap>();
        dst->Assign(AllocImage(Width, Height, kWorkFormat));
    } catch (const EOutOfMemory&) {
        throw EResizeSize(QStringLiteral("Not enough memory for %1x%2").arg(Width).arg(Height));
    }
    SmoothResize(Bitmap, dst.get());
    return dst.release();
}

int PercentSide(int Side, int Percent)
{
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
    Jpeg.LoadFromData(data);
    return data.size();
}
