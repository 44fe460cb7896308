#include "Vcl/Imaging/Png.h"

#include "Platform/Color.h"
#include "Platform/Errors.h"

#include <png.h>

#include <cstring>

namespace {

// Deflate packs at most 1032 bytes into one; a header that claims more raw
// data than that is refused before the picture is allocated.
constexpr uint64_t kMaxDeflateRatio = 1032;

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
    // One bit a pixel and a filter byte a row: the least raw data of any PNG.
    const uint64_t raw = uint64_t(image.height) * (1 + (uint64_t(image.width) + 7) / 8);
    if (raw > uint64_t(Data.size()) * kMaxDeflateRatio)
        throw Exception(QStringLiteral("PNG error: data too short for a picture of ") + QString::number(FWidth)
                        + QStringLiteral(" x ") + QString::number(FHeight));
    FHasAlpha = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
    QImage img = AllocImage(FWidth, FHeight, FHasAlpha ? QImage::Format_ARGB32 : kWorkFormat);
    image.format = PNG_FORMAT_BGRA;
    if (!png_image_finish_read(&image, nullptr, img.bits(), png_int_32(img.bytesPerLine()), nullptr))
        throw Exception(QStringLiteral("PNG error: ") + QString::fromLatin1(image.message));
    FImage = std::move(img);
}
