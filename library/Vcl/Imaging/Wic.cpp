#include "Vcl/Imaging/Wic.h"

#include "Platform/Color.h"
#include "Platform/Errors.h"
#include "Platform/MainThread.h"
#include "Platform/Resample.h"
#include "Vcl/Imaging/DecodeBudget.h"
#include "Vcl/Imaging/Jpeg.h"
#include "Vcl/Imaging/Jpeg2000.h"
#include "Vcl/Imaging/Png.h"
#include "Vcl/Imaging/QtReader.h"

#include <webp/decode.h>
#include <webp/demux.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

uint32_t ReadLE32(const uint8_t* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24); }

// Payload bytes of the first chunk of the given kind (0 when there is none).
uint64_t WebPChunkBytes(const QByteArray& Data, const char* Kind)
{
    const auto* p = reinterpret_cast<const uint8_t*>(Data.constData());
    const uint64_t n = uint64_t(Data.size());
    for (uint64_t i = 12; i + 8 <= n;) {
        const uint64_t len = ReadLE32(p + i + 4);
        if (std::memcmp(p + i, Kind, 4) == 0) return std::min(len, n - i - 8);
        i += 8 + len + (len & 1);
    }
    return 0;
}

}  // namespace

void TWebPImage::LoadFromData(const QByteArray& Data)
{
    Clear();
    const auto* p = reinterpret_cast<const uint8_t*>(Data.constData());
    WebPBitstreamFeatures f;
    if (WebPGetFeatures(p, size_t(Data.size()), &f) != VP8_STATUS_OK)
        throw Exception(QStringLiteral("WebP error: not a WebP picture"));
    if (!AcceptSize(f.width, f.height)) return;
    if (f.has_animation) {
        LoadFirstFrame(Data);
        return;
    }
    const auto claimed = [&] { return QString::number(f.width) + QStringLiteral(" x ") + QString::number(f.height); };
    const uint64_t pixels = uint64_t(FWidth) * uint64_t(FHeight);
    if (f.format == 1) {
        // Lossy: the first partition codes the modes of every macroblock,
        // more than a bit each, so the VP8 payload bounds their count.
        const uint64_t mbs = ((uint64_t(FWidth) + 15) / 16) * ((uint64_t(FHeight) + 15) / 16);
        if (mbs > 8 * WebPChunkBytes(Data, "VP8 ") + 64)
            throw Exception(QStringLiteral("WebP error: ")
                            + CountRuleRefusal(QStringLiteral("data too short for a picture of ") + claimed()));
    }
    // Lossless pictures and alpha planes are decoded whole inside libwebp
    // before the rows reach the bitmap: they count against the memory limit
    // beside the bitmap itself.
    // A lossy picture without alpha is decoded a few rows at a time, so
    // reduced it holds only the reduced bitmap.
    const uint64_t inside = (f.format == 2 ? pixels * 4 : 0) + (f.has_alpha ? pixels : 0);
    const QRect part = Part.intersected(QRect(0, 0, FWidth, FHeight));
    if (!Part.isNull() && part != QRect(0, 0, FWidth, FHeight)) {
        if (part.isEmpty()) throw Exception(QStringLiteral("WebP error: the part asked lies outside the picture"));
        LoadPart(p, size_t(Data.size()), part, f.has_alpha, inside);
        return;
    }
    const int d = 1 << std::clamp(Reduction, 0, 3);
    if (d > 1) {
        FWidth = (FWidth + d - 1) / d;
        FHeight = (FHeight + d - 1) / d;
    }
    const uint64_t limit = ImageMemoryLimit();
    if (limit != 0 && uint64_t(FWidth) * uint64_t(FHeight) * 4 + inside > limit)
        throw EOutOfMemory(QStringLiteral("WebP error: not enough memory for a picture of ") + claimed());
    const bool fitting = !FitTo.isEmpty() && FitTo.width() <= FWidth && FitTo.height() <= FHeight;
    ReserveDecode(uint64_t(FWidth) * uint64_t(FHeight) * 4 + inside
                  + (fitting ? uint64_t(FitTo.width()) * uint64_t(FitTo.height()) * 4 : 0));
    const bool fit = !FitTo.isEmpty() && FitTo.width() <= FWidth && FitTo.height() <= FHeight
                  && FitTo != QSize(int(FWidth), int(FHeight));
    // Resampled premultiplied: transparent pixels lend the average no colour.
    const QImage::Format alpha = fit ? QImage::Format_ARGB32_Premultiplied : QImage::Format_ARGB32;
    QImage img = AllocImage(FWidth, FHeight, f.has_alpha ? alpha : kWorkFormat);
    auto fitted = [&](QImage&& done) {
        FImage = std::move(done);
        FWidth = FImage.width();
        FHeight = FImage.height();
    };
    // B, G, R, A in memory straight into the bitmap's rows; an opaque picture
    // gets 255 in the fourth byte. libwebp filters on a second thread.
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) throw Exception(QStringLiteral("WebP error: cannot decode the picture"));
    config.options.use_threads = 1;
    config.output.colorspace = img.format() == QImage::Format_ARGB32_Premultiplied ? MODE_bgrA : MODE_BGRA;
    if (d > 1) {
        config.options.use_scaling = 1;
        config.options.scaled_width = FWidth;
        config.options.scaled_height = FHeight;
    }
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = img.bits();
    config.output.u.RGBA.stride = int(img.bytesPerLine());
    config.output.u.RGBA.size = size_t(img.sizeInBytes());
    if (!fit) {
        const VP8StatusCode rc = WebPDecode(p, size_t(Data.size()), &config);
        WebPFreeDecBuffer(&config.output);
        if (rc != VP8_STATUS_OK) throw Exception(QStringLiteral("WebP error: cannot decode the picture"));
        FImage = std::move(img);
        return;
    }
    // Fitted while it decodes: the data is handed over in steps, and the
    // rows libwebp has finished are resampled into the fitted picture.
    QImage out = AllocImage(FitTo.width(), FitTo.height(), img.format());
    Resample::TRowResampler rows(img, out);
    std::unique_ptr<WebPIDecoder, decltype(&WebPIDelete)> idec(WebPIDecode(nullptr, 0, &config), &WebPIDelete);
    if (!idec) throw Exception(QStringLiteral("WebP error: cannot decode the picture"));
    constexpr size_t kStep = size_t(64) << 10;
    const size_t size = size_t(Data.size());
    VP8StatusCode rc = VP8_STATUS_SUSPENDED;
    // Still suspended once all is given: the data ends before the picture.
    for (size_t given = 0; rc == VP8_STATUS_SUSPENDED && given < size;) {
        given = std::min(given + kStep, size);
        rc = WebPIUpdate(idec.get(), p, given);
        int done = 0;
        if ((rc == VP8_STATUS_OK || rc == VP8_STATUS_SUSPENDED) && WebPIDecGetRGB(idec.get(), &done, nullptr, nullptr, nullptr))
            rows.Advance(done);
    }
    idec.reset();
    WebPFreeDecBuffer(&config.output);
    if (rc != VP8_STATUS_OK) throw Exception(QStringLiteral("WebP error: cannot decode the picture"));
    rows.Advance(FHeight);
    fitted(std::move(out));
}

void TWebPImage::LoadPart(const uint8_t* Data, size_t Size, const QRect& P, bool Alpha, uint64_t Inside)
{
    // libwebp upsamples the chroma of a crop's edges as the picture's own,
    // so the crop reaches two pixels past the part where the picture goes
    // on, from an even corner (a lossy crop starts on one).
    const QRect around = P.adjusted(-2, -2, 2, 2).intersected(QRect(0, 0, FWidth, FHeight));
    const QRect crop(QPoint(around.left() & ~1, around.top() & ~1), around.bottomRight());
    const uint64_t bytes = uint64_t(crop.width()) * uint64_t(crop.height()) * 4 + Inside;
    const uint64_t limit = ImageMemoryLimit();
    if (limit != 0 && bytes > limit)
        throw EOutOfMemory(QStringLiteral("WebP error: not enough memory for a part of ") + QString::number(FWidth)
                           + QStringLiteral(" x ") + QString::number(FHeight));
    ReserveDecode(bytes);
    QImage img = AllocImage(crop.width(), crop.height(), Alpha ? QImage::Format_ARGB32 : kWorkFormat);
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) throw Exception(QStringLiteral("WebP error: cannot decode the picture"));
    config.options.use_threads = 1;
    config.options.use_cropping = 1;
    config.options.crop_left = crop.left();
    config.options.crop_top = crop.top();
    config.options.crop_width = crop.width();
    config.options.crop_height = crop.height();
    config.output.colorspace = MODE_BGRA;
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = img.bits();
    config.output.u.RGBA.stride = int(img.bytesPerLine());
    config.output.u.RGBA.size = size_t(img.sizeInBytes());
    const VP8StatusCode rc = WebPDecode(Data, Size, &config);
    WebPFreeDecBuffer(&config.output);
    if (rc != VP8_STATUS_OK) throw Exception(QStringLiteral("WebP error: cannot decode the picture"));
    if (crop == P) {
        FImage = std::move(img);
    } else {
        // The part is a window on the crop's rows, which it keeps alive.
        auto* held = new QImage(std::move(img));
        uchar* at = held->bits() + qsizetype(P.top() - crop.top()) * held->bytesPerLine() + qsizetype(P.left() - crop.left()) * 4;
        FImage = QImage(at, P.width(), P.height(), held->bytesPerLine(), held->format(),
                        [](void* Info) { delete static_cast<QImage*>(Info); }, held);
    }
    FWidth = P.width();
    FHeight = P.height();
}

// An animated WebP shows its first frame, composed on the canvas: its
// bitstream decoded straight into a transparent canvas at the frame's
// place, as libwebp's animation decoder composes a first frame, without
// that decoder's two canvases of its own.
void TWebPImage::LoadFirstFrame(const QByteArray& Data)
{
    // The canvas must be one the frames and the file's bytes justify.
    const QString refusal = PictureCanvasRefusal(Data);
    if (!refusal.isEmpty()) throw Exception(QStringLiteral("WebP error: ") + refusal);
    const auto fail = [] { return Exception(QStringLiteral("WebP error: cannot decode the picture")); };
    WebPData wd{reinterpret_cast<const uint8_t*>(Data.constData()), size_t(Data.size())};
    std::unique_ptr<WebPDemuxer, decltype(&WebPDemuxDelete)> demux(WebPDemux(&wd), &WebPDemuxDelete);
    if (!demux || int64_t(WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_WIDTH)) != FWidth
        || int64_t(WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_HEIGHT)) != FHeight)
        throw fail();
    WebPIterator it;
    if (!WebPDemuxGetFrame(demux.get(), 1, &it)) throw fail();
    std::unique_ptr<WebPIterator, decltype(&WebPDemuxReleaseIterator)> frame(&it, &WebPDemuxReleaseIterator);
    WebPBitstreamFeatures f;
    if (WebPGetFeatures(it.fragment.bytes, it.fragment.size, &f) != VP8_STATUS_OK || f.width != it.width
        || f.height != it.height || it.x_offset < 0 || it.y_offset < 0 || it.x_offset + it.width > FWidth
        || it.y_offset + it.height > FHeight)
        throw fail();
    // The canvas, and what libwebp holds inside while it decodes the frame
    // (a lossless frame whole, an alpha plane).
    const uint64_t framePixels = uint64_t(it.width) * uint64_t(it.height);
    const uint64_t bytes = uint64_t(FWidth) * uint64_t(FHeight) * 4u + (f.format == 2 ? framePixels * 4 : 0)
                         + (f.has_alpha ? framePixels : 0);
    const uint64_t limit = ImageMemoryLimit();
    if (limit != 0 && bytes > limit) throw EOutOfMemory(QStringLiteral("WebP error: animation canvas too large"));
    TDecodeReservation held;
    QString error;
    // The window thread never waits: refused at once while others hold it.
    const bool window = IsMainThread();
    if (window) CountWindowThreadDecode();
    if (!held.Reserve(int64_t(bytes), error, window ? 0 : kDecodeBudgetWaitMs, FileBytesHeld()))
        throw EOutOfMemory(QStringLiteral("WebP error: ") + error);
    QImage img = AllocImage(FWidth, FHeight, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) throw fail();
    config.options.use_threads = 1;
    config.output.colorspace = MODE_BGRA;
    config.output.is_external_memory = 1;
    const qsizetype stride = img.bytesPerLine();
    config.output.u.RGBA.rgba = img.bits() + it.y_offset * stride + qsizetype(it.x_offset) * 4;
    config.output.u.RGBA.stride = int(stride);
    config.output.u.RGBA.size = size_t(stride) * size_t(it.height - 1) + size_t(it.width) * 4;
    const VP8StatusCode rc = WebPDecode(it.fragment.bytes, it.fragment.size, &config);
    WebPFreeDecBuffer(&config.output);
    if (rc != VP8_STATUS_OK) throw fail();
    FImage = std::move(img);
}

namespace {

// The decoder for data starting with the N bytes at P.
std::unique_ptr<TGraphic> DecoderFor(const char* p, qsizetype n)
{
    if (n >= 3 && std::memcmp(p, "\xFF\xD8\xFF", 3) == 0) return std::make_unique<TJPEGImage>();
    if (n >= 8 && std::memcmp(p, "\x89PNG\r\n\x1A\n", 8) == 0) return std::make_unique<TPngImage>();
    if (n >= 4 && std::memcmp(p, "GIF8", 4) == 0) return std::make_unique<TGIFImage>();
    if (n >= 2 && std::memcmp(p, "BM", 2) == 0) return std::make_unique<TQtReaderImage>("bmp");
    if (n >= 12 && std::memcmp(p, "RIFF", 4) == 0 && std::memcmp(p + 8, "WEBP", 4) == 0) return std::make_unique<TWebPImage>();
    if ((n >= 4 && std::memcmp(p, "\xFF\x4F\xFF\x51", 4) == 0) || (n >= 12 && std::memcmp(p, "\0\0\0\x0CjP  ", 8) == 0))
        return std::make_unique<TJpeg2000Image>();
    return std::make_unique<TQtReaderImage>();
}

}  // namespace

void TWICImage::LoadFromFile(const QString& FileName)
{
    Clear();
    QFile f(FileName);
    if (!f.open(QIODevice::ReadOnly))
        throw EFOpenError(QStringLiteral("Cannot open file \"") + FileName + QStringLiteral("\". ") + f.errorString());
    const QByteArray head = f.read(12);
    f.close();
    // Each decoder reads the file its own way: those that can as a stream.
    const std::unique_ptr<TGraphic> dec = DecoderFor(head.constData(), head.size());
    dec->LoadFromFile(FileName);
    FWidth = dec->Width();
    FHeight = dec->Height();
    if (PictureSideOk(FWidth, FHeight)) FImage = dec->Image();
}

void TWICImage::LoadFromData(const QByteArray& Data)
{
    Clear();
    const std::unique_ptr<TGraphic> dec = DecoderFor(Data.constData(), Data.size());
    LoadInner(*dec, Data);
    FWidth = dec->Width();
    FHeight = dec->Height();
    if (PictureSideOk(FWidth, FHeight)) FImage = dec->Image();
}
