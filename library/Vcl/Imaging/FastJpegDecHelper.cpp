/*
 * Reads a JPEG file into memory, decodes it with the fast decoder (the whole picture or a part)
 * and wraps the decoded pixel buffer in a QImage without copying. JpegToBitmap gives the bitmap
 * its own reference to the buffer, which ReleaseShared drops when the image data goes, so the
 * decoder's record is freed with JpegFree straight after conversion. Faults give a null image with
 * a message in ErrorMsg; a failed read raises EReadError instead.
 */
#include "Vcl/Imaging/FastJpegDecHelper.h"

#include "Vcl/Imaging/FastJpegDec.h"
#include "Platform/Color.h"
#include "Platform/Errors.h"
#include "Platform/MainThread.h"
#include "Vcl/Imaging/DecodeBudget.h"
#include "Vcl/Imaging/Graphic.h"

#include <QByteArray>
#include <QFile>
#include <climits>
#include <cstring>
#include <emmintrin.h>
#include <new>

namespace {
// Longest file name the loader accepts (the platform's path limit).
constexpr qsizetype kMaxFileName = PATH_MAX;

// Sets the fourth byte of every pixel of a row to 0xFF.
void MakeRowOpaque(uint8_t* row, int width)
{
    // Eight pixels (two 16-byte stores) per step; the aligned loads and stores need the row start
    // to be 16-byte aligned.
    const __m128i alpha = _mm_set1_epi32(int(0xFF000000u));
    int x = 0;
    for (; x + 8 <= width; x += 8) {
        auto* p = reinterpret_cast<__m128i*>(row + 4 * x);
        _mm_store_si128(p, _mm_or_si128(_mm_load_si128(p), alpha));
        _mm_store_si128(p + 1, _mm_or_si128(_mm_load_si128(p + 1), alpha));
    }
    // Leftover pixels one byte at a time: for width 13 the vector loop covers pixels 0..7 and this
    // loop covers 8..12.
    for (; x < width; ++x) row[4 * x + 3] = 0xFF;
}

// Cleanup function for QImage: it gets the Pixels pointer passed as cleanup data and drops the
// reference JpegToBitmap added.
void ReleaseShared(void* pixels)
{
    JpegReleasePixels(static_cast<uint8_t*>(pixels));
}
}  // namespace

QImage JpegToBitmap(RJpegImage* Image)
{
    if (!Image || !Image->Pixels) return QImage();
    // The bitmap takes the decoder's pixel rows as they are (B, G, R and a
    // fourth byte that becomes 0xFF), without a copy.
    const qsizetype stride = qsizetype(Image->PaddedWidth) * 4;
    // OffsetY skips the region's MCU rows above the picture; each row is made opaque across the
    // full PaddedWidth, padding included.
    uint8_t* first = Image->Pixels + Image->OffsetY * stride;
    for (int y = 0; y < Image->Height; ++y) MakeRowOpaque(first + y * stride, Image->PaddedWidth);
    // The reference is taken before the bitmap exists; if the bitmap comes out null, it is dropped
    // again before the throw.
    JpegRetainPixels(Image);
    QImage bmp(first + Image->OffsetX * 4, Image->Width, Image->Height, stride, kWorkFormat, &ReleaseShared, Image->Pixels);
    if (bmp.isNull()) {
        JpegReleasePixels(Image->Pixels);
        throw EOutOfMemory(QStringLiteral("JpegToBitmap: out of memory"));
    }
    return bmp;
}

QImage LoadJpegFast(const QString& FileName, QString& ErrorMsg)
{
    return LoadJpegFast(FileName, QRect(), ErrorMsg);
}

QImage LoadJpegFast(const QString& FileName, const QRect& Part, QString& ErrorMsg)
{
    ErrorMsg.clear();
    if (FileName.size() >= kMaxFileName) {
        ErrorMsg = QStringLiteral("File name too long!");
        return QImage();
    }
    QFile file(FileName);
    if (!file.open(QIODevice::ReadOnly)) return QImage();
    const qint64 size = PictureBytes(file);
    // The decoder takes an int32_t size, so larger files are reported as out of memory.
    if (size > INT32_MAX) {
        ErrorMsg = QStringLiteral("JPEG_OUTOFMEM!");
        return QImage();
    }
    QByteArray data;
    try {
        data.resize(qsizetype(size));
    } catch (const std::bad_alloc&) {
        ErrorMsg = QStringLiteral("JPEG_OUTOFMEM!");
        return QImage();
    }
    const qint64 got = size > 0 ? file.read(data.data(), size) : 0;
    if (got < 0) throw EReadError(QStringLiteral("LoadJpegFast: cannot read ") + FileName + QStringLiteral(": ") + file.errorString());
    // After a short read, the decoder sees only the bytes that arrived.
    data.truncate(qsizetype(got));
    file.close();
    if (data.size() <= 9) {
        ErrorMsg = QStringLiteral("File is too small!");
        return QImage();
    }

    // Counted as TGraphic::ReserveDecode counts the other decoders.
    if (IsMainThread()) CountWindowThreadDecode();
    RJpegImage* img = nullptr;
    QImage result;
    try {
        const uint8_t code = Part.isNull() ? JpegDecode(data.constData(), int32_t(data.size()), img)
                                           : JpegDecodeRegion(data.constData(), int32_t(data.size()), Part.x(), Part.y(),
                                                              Part.width(), Part.height(), img);
        // A failed conversion on JPEG_OK leaves the result null with the out-of-memory message.
        switch (code) {
        case JPEG_OK:
            try {
                result = JpegToBitmap(img);
            } catch (const EOutOfMemory&) {
                ErrorMsg = QStringLiteral("JPEG_OUTOFMEM!");
            } catch (const std::bad_alloc&) {
                ErrorMsg = QStringLiteral("JPEG_OUTOFMEM!");
            }
            break;
        case JPEG_EOF: ErrorMsg = QStringLiteral("JPEG_EOF!"); break;
        case JPEG_OUTOFMEM: ErrorMsg = QStringLiteral("JPEG_OUTOFMEM!"); break;
        case JPEG_CPUNOTSUPPORTED: ErrorMsg = QStringLiteral("JPEG_CPUNOTSUPPORTED!"); break;
        case JPEG_BADFILE: ErrorMsg = QStringLiteral("JPEG_BADFILE!"); break;
        case JPEG_FORMATNOTSUPPORTED: ErrorMsg = QStringLiteral("JPEG_FORMATNOTSUPPORTED!"); break;
        default: break;
        }
    } catch (const Exception& e) {
        ErrorMsg = e.Message();
        result = QImage();
    } catch (const std::exception& e) {
        ErrorMsg = QString::fromUtf8(e.what());
        result = QImage();
    }
    // Runs on every path, with img possibly still nil; the returned bitmap keeps the buffer
    // through its own reference.
    JpegFree(img);
    return result;
}

QImage LoadJpegFast(const QString& FileName)
{
    QString dropped;
    return LoadJpegFast(FileName, dropped);
}
