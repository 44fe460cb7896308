#include "Vcl/Imaging/QtReader.h"

#include "Platform/Color.h"
#include "Platform/Errors.h"

#include <QBuffer>
#include <QImageReader>

namespace {

QImage ToWorkImage(QImage img)
{
    if (img.isNull()) return img;
    const bool alpha = img.hasAlphaChannel();
    const QImage::Format want = alpha ? QImage::Format_ARGB32 : kWorkFormat;
    if (img.format() != want) img = img.convertToFormat(want);
    if (img.isNull()) throw EOutOfMemory(QStringLiteral("Out of memory"));
    return img;
}

}  // namespace

void TQtReaderImage::LoadFromData(const QByteArray& Data)
{
    Clear();
    QByteArray data = Data;
    QBuffer buf(&data);
    buf.open(QIODevice::ReadOnly);
    QImageReader reader(&buf, FFormat);
    reader.setAutoTransform(false);
    if (FFormat.isEmpty()) reader.setDecideFormatFromContent(true);
    if (!reader.canRead())
        throw Exception(QStringLiteral("Unsupported picture format: ") + reader.errorString());
    const QSize size = reader.size();
    if (size.isValid()) {
        if (AnySize) {
            FWidth = size.width();
            FHeight = size.height();
            if (FWidth <= 0 || FHeight <= 0) return;
        } else if (!AcceptSize(size.width(), size.height())) {
            return;
        }
    }
    QImage img;
    if (!reader.read(&img)) throw Exception(QStringLiteral("Picture error: ") + reader.errorString());
    FImage = ToWorkImage(std::move(img));
    FWidth = FImage.width();
    FHeight = FImage.height();
    if (!AnySize && !PictureSideOk(FWidth, FHeight)) FImage = QImage();
}

void TGIFImage::LoadFromData(const QByteArray& Data)
{
    FFrames = 0;
    TQtReaderImage::LoadFromData(Data);
    if (!Empty()) FFrames = std::max(1, CountGifFrames(Data));
}

int CountGifFrames(const QByteArray& Data)
{
    const auto* p = reinterpret_cast<const uint8_t*>(Data.constData());
    const qsizetype n = Data.size();
    if (n < 13 || p[0] != 'G' || p[1] != 'I' || p[2] != 'F') return 0;
    qsizetype i = 13;
    if (p[10] & 0x80) i += 3LL << ((p[10] & 7) + 1);
    // Skips data sub-blocks; false when the data ends first.
    auto skipBlocks = [&]() {
        while (i < n) {
            const uint8_t len = p[i++];
            if (len == 0) return true;
            i += len;
        }
        return false;
    };
    int images = 0;
    while (i < n) {
        const uint8_t b = p[i++];
        if (b == 0x21) {
            if (i >= n) break;
            ++i;  // label
            if (!skipBlocks()) break;
        } else if (b == 0x2C) {
            if (i + 9 > n) break;
            const uint8_t packed = p[i + 8];
            i += 9;
            if (packed & 0x80) i += 3LL << ((packed & 7) + 1);
            if (i >= n) break;
            ++i;  // LZW code size
            const bool whole = skipBlocks();
            ++images;
            if (!whole) break;
        } else if (b == 0x3B) {
            break;
        }
    }
    return images;
}
