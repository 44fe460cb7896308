/*
 * Turns a JPEG file into a QImage with the fast decoder. LoadJpegFast reads the whole file into
 * memory, checks the name length and file size, decodes it with JpegDecode, and then JpegToBitmap
 * copies the decoder's four-byte pixels into a kWorkFormat image with every alpha byte set to
 * 0xFF. Failures return a null image with a message in ErrorMsg. A file that cannot be opened
 * gives a null image with an empty message, and a failed read after opening raises EReadError.
 */
#include "FastJpegDecHelper.h"

#include "FastJpegDec.h"
#include "Platform/Color.h"
#include "Platform/Errors.h"

#include <QByteArray>
#include <QFile>
#include <climits>
#include <cstring>
#include <emmintrin.h>
#include <new>

namespace {
// Longest file name the loader accepts (the platform's path limit).
constexpr qsizetype kMaxFileName = PATH_MAX;

// Copies one row of B, G, R, luminance pixels as B, G, R, 0xFF.
void CopyRowOpaque(const uint8_t* src, uint8_t* dst, int width)
{
    // Four pixels go through each 16-byte vector. The aligned load needs every source row to start
    // on a 16-byte boundary.
    const __m128i alpha = _mm_set1_epi32(int(0xFF000000u));
    int x = 0;
    for (; x + 4 <= width; x += 4) {
        const __m128i v = _mm_load_si128(reinterpret_cast<const __m128i*>(src + 4 * x));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 4 * x), _mm_or_si128(v, alpha));
    }
    // Handles the pixels past the last group of four; width 10, for example, does 8 pixels in two
    // vectors and 2 here.
    for (; x < width; ++x) {
        uint32_t v;
        std::memcpy(&v, src + 4 * x, 4);
        v |= 0xFF000000u;
        std::memcpy(dst + 4 * x, &v, 4);
    }
}
}  // namespace

QImage JpegToBitmap(const RJpegImage* Image)
{
    // Null input gives a null image rather than an exception.
    if (!Image) return QImage();
    QImage bmp(Image->Width, Image->Height, kWorkFormat);
    if (bmp.isNull()) throw EOutOfMemory(QStringLiteral("JpegToBitmap: out of memory"));
    // Decoder rows lie PaddedWidth pixels apart, wider than Width, so each row is copied on its
    // own.
    const qsizetype srcStride = qsizetype(Image->PaddedWidth) * 4;
    for (int y = 0; y < Image->Height; ++y)
        CopyRowOpaque(Image->Pixels + y * srcStride, bmp.scanLine(y), Image->Width);
    return bmp;
}

QImage LoadJpegFast(const QString& FileName, QString& ErrorMsg)
{
    ErrorMsg.clear();
    if (FileName.size() >= kMaxFileName) {
        ErrorMsg = QStringLiteral("File name too long!");
        return QImage();
    }
    QFile file(FileName);
    if (!file.open(QIODevice::ReadOnly)) return QImage();
    const qint64 size = file.size();
    // Larger files are refused because JpegDecode takes the length as int32_t.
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
    // A short read keeps only the bytes that were actually read.
    data.truncate(qsizetype(got));
    file.close();
    // Files of nine bytes or fewer, including empty ones, are refused before decoding.
    if (data.size() <= 9) {
        ErrorMsg = QStringLiteral("File is too small!");
        return QImage();
    }

    RJpegImage* img = nullptr;
    QImage result;
    try {
        const uint8_t code = JpegDecode(data.constData(), int32_t(data.size()), img);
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
        // An unknown code leaves a null image and an empty message.
        default: break;
        }
    } catch (const Exception& e) {
        ErrorMsg = e.Message();
        result = QImage();
    } catch (const std::exception& e) {
        ErrorMsg = QString::fromUtf8(e.what());
        result = QImage();
    }
    // Reached on every path where decoding ran, so the decoder's image is freed also when the
    // conversion failed.
    JpegFree(img);
    return result;
}

QImage LoadJpegFast(const QString& FileName)
{
    QString dropped;
    return LoadJpegFast(FileName, dropped);
}
