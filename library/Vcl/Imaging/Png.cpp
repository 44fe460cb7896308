#include "Vcl/Imaging/Png.h"

#include "Platform/Color.h"
#include "Platform/Errors.h"

#include <png.h>

#include <algorithm>
#include <cstring>

namespace {

// Deflate packs at most 1032 bytes into one; a header that claims more raw
// data than that is refused before the picture is allocated.
constexpr uint64_t kMaxDeflateRatio = 1032;

uint32_t ReadBE32(const uint8_t* p) { return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]; }

// Filtered bytes the header's picture needs (bit depth and colour type give
// the bits of a pixel; every row starts with a filter byte), and the IDAT
// bytes the file holds. False when the chunks are not those of a PNG.
bool PngRawAndIdat(const QByteArray& Data, uint64_t& Raw, uint64_t& Idat)
{
    const auto* p = reinterpret_cast<const uint8_t*>(Data.constData());
    const uint64_t n = uint64_t(Data.size());
    if (n < 33 || std::memcmp(p + 12, "IHDR", 4) != 0) return false;
    const uint64_t w = ReadBE32(p + 16), h = ReadBE32(p + 20);
    const int depth = p[24], type = p[25], interlace = p[28];
    int channels;
    switch (type) {
    case 0: channels = 1; break;  // grey
    case 2: channels = 3; break;  // RGB
    case 3: channels = 1; break;  // palette
    case 4: channels = 2; break;  // grey + alpha
    case 6: channels = 4; break;  // RGBA
    default: return false;
    }
    const uint64_t bpp = uint64_t(channels) * uint64_t(depth);
    // An interlaced picture spreads the same pixels over seven passes with
    // more filter bytes: its pixel bits alone are a lower bound.
    Raw = interlace ? (w * h * bpp + 7) / 8 : h * (1 + (w * bpp + 7) / 8);
    Idat = 0;
    for (uint64_t i = 8; i + 12 <= n;) {
        const uint64_t len = ReadBE32(p + i);
        if (std::memcmp(p + i + 4, "IDAT", 4) == 0) Idat += std::min(len, n - i - 12);
        if (std::memcmp(p + i + 4, "IEND", 4) == 0) break;
        i += 12 + len;
    }
    return true;
}

}  // namespace

void TPngImage::LoadFromData(const QByteArray& Data)
{
    Clear();
    FHasAlpha = false;
    png_image image;
    std::memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    struct Guard {
        png_image* p;
        ~Guard() { png_image_free(p); }
    } guard{&image};
    if (!png_image_begin_read_from_memory(&image, Data.constData(), size_t(Data.size())))
        throw Exception(QStringLiteral("PNG error: ") + QString::fromLatin1(image.message));
    if (!AcceptSize(image.width, image.height)) return;
    uint64_t raw = 0, idat = 0;
    if (!PngRawAndIdat(Data, raw, idat)) throw Exception(QStringLiteral("PNG error: damaged header"));
    if (raw > (idat + 16) * kMaxDeflateRatio)
        throw Exception(QStringLiteral("PNG error: data too short for a picture of ") + QString::number(FWidth)
                        + QStringLiteral(" x ") + QString::number(FHeight));
    FHasAlpha = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
    QImage img = AllocImage(FWidth, FHeight, FHasAlpha ? QImage::Format_ARGB32 : kWorkFormat);
    image.format = PNG_FORMAT_BGRA;
    if (!png_image_finish_read(&image, nullptr, img.bits(), png_int_32(img.bytesPerLine()), nullptr))
        throw Exception(QStringLiteral("PNG error: ") + QString::fromLatin1(image.message));
    FImage = std::move(img);
}
