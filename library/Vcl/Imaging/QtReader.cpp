#include "Vcl/Imaging/QtReader.h"

#include "Platform/Color.h"
#include "Vcl/Imaging/GifDecoder.h"
#include "Platform/Errors.h"
#include "Vcl/Imaging/BmpHeader.h"
#include "Vcl/Imaging/DecodeBudget.h"
#include "Vcl/Imaging/PngChunks.h"

#include <QBuffer>
#include <QImageReader>
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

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

// An uncompressed BMP holds every row it claims (the last row's padding may
// be missing); false when the header claims more rows than the file holds.
// Run-length coded BMPs may end early: only the memory limit bounds those.
bool BmpDataCanHold(const QByteArray& Data, int64_t& W, int64_t& H)
{
    const int64_t n = Data.size();
    RBmpHeader b;
    if (!ReadBmpHeader(reinterpret_cast<const uint8_t*>(Data.constData()), n, b)) return true;
    if (b.HeaderSize != 12 && n < 34) return true;
    W = b.Width;
    H = b.Height;
    const int64_t offset = b.Offset, bpp = b.Bpp, compression = b.Compression;
    if (compression != 0 && compression != 3 && compression != 6) return true;
    if (W <= 0 || bpp <= 0 || bpp > 64) return true;  // the reader refuses these itself
    const int64_t stride = ((W * bpp + 31) / 32) * 4;
    // Every row but the last whole: H - 1 rows fit the bytes after the offset
    // (counted in rows, as stride times H overflows for a hostile header).
    return H <= std::max<int64_t>(0, n - offset) / stride + 1;
}

// Past the data sub-blocks from At, terminator included; -1 when cut.
int64_t SkipSubBlocks(const uint8_t* P, int64_t N, int64_t At)
{
    while (At < N) {
        if (P[At] == 0) return At + 1;
        At += 1 + P[At];
    }
    return -1;
}

// Qt's reader refuses a GIF whose graphic control extension is shorter than
// its 4 bytes (an empty one, say), which the player reads as no control:
// such extensions are left out of the bytes Qt gets, so that the still
// paths show what the player plays. Data itself when there is none.
QByteArray WithoutShortControls(const QByteArray& Data)
{
    const auto* p = reinterpret_cast<const uint8_t*>(Data.constData());
    const int64_t n = Data.size();
    if (n < 13 || std::memcmp(p, "GIF", 3) != 0) return Data;
    int64_t at = 13 + ((p[10] & 0x80) ? 3 * (int64_t(2) << (p[10] & 7)) : 0);
    std::vector<std::pair<int64_t, int64_t>> cuts;
    while (at > 0 && at + 1 < n) {
        if (p[at] == 0x21) {
            const int64_t start = at;
            at = SkipSubBlocks(p, n, at + 2);
            if (at > 0 && p[start + 1] == 0xF9 && p[start + 2] < 4) cuts.emplace_back(start, at);
        } else if (p[at] == 0x2C) {
            if (at + 10 > n) break;
            const uint8_t flags = p[at + 9];
            at += 10 + ((flags & 0x80) ? 3 * (int64_t(2) << (flags & 7)) : 0) + 1;
            at = at < n ? SkipSubBlocks(p, n, at) : -1;
        } else {
            break;
        }
    }
    if (cuts.empty()) return Data;
    QByteArray out;
    out.reserve(Data.size());
    int64_t from = 0;
    for (const auto& [start, end] : cuts) {
        out.append(Data.constData() + from, qsizetype(start - from));
        from = end;
    }
    out.append(Data.constData() + from, qsizetype(n - from));
    return out;
}

// The size the reader's header gives. A top-down BMP stores its height
// negative, and Qt's BMP reader hands it on so (its rows decode all the same).
QSize HeaderSize(QImageReader& Reader)
{
    QSize size = Reader.size();
    if (Reader.format() == "bmp" && size.height() < 0 && size.height() != INT_MIN) size.setHeight(-size.height());
    return size;
}

}  // namespace

QString QtReaderRefusal(QImageReader& Reader)
{
    const QSize size = HeaderSize(Reader);
    if (!size.isValid())
        return QStringLiteral("Picture error: the size of this ") + QString::fromLatin1(Reader.format())
               + QStringLiteral(" picture is not known before it is decoded");
    // Qt's readers allocate the picture the header claims, and convert it
    // once more: both stay within the picture memory limit.
    const uint64_t bytes = uint64_t(std::max(size.width(), 0)) * uint64_t(std::max(size.height(), 0)) * 4;
    const uint64_t limit = ImageMemoryLimit();
    if (limit != 0 && 2 * bytes > limit)
        return QStringLiteral("Picture error: not enough memory for a picture of ") + QString::number(size.width())
               + QStringLiteral(" x ") + QString::number(size.height());
    return QString();
}

void TQtReaderImage::LoadFromData(const QByteArray& Data)
{
    Clear();
    int64_t bw = 0, bh = 0;
    if (!BmpDataCanHold(Data, bw, bh))
        throw Exception(QStringLiteral("Picture error: data too short for a picture of ") + QString::number(bw)
                        + QStringLiteral(" x ") + QString::number(bh));
    // Qt's PNG reader runs libpng without a chunk limit.
    const RPngChunks chunks = WalkPngChunks(Data);
    if (!chunks.Fault.isEmpty()) throw Exception(QStringLiteral("PNG error: ") + chunks.Fault);
    QByteArray data = Data;
    QBuffer buf(&data);
    buf.open(QIODevice::ReadOnly);
    QImageReader reader(&buf, FFormat);
    reader.setAutoTransform(false);
    if (FFormat.isEmpty()) reader.setDecideFormatFromContent(true);
    if (!reader.canRead())
        throw Exception(QStringLiteral("Unsupported picture format: ") + reader.errorString());
    const QSize size = HeaderSize(reader);
    if (const QString refusal = QtReaderRefusal(reader); !refusal.isEmpty()) {
        if (size.isValid()) throw EOutOfMemory(refusal);
        throw Exception(refusal);
    }
    if (AnySize) {
        FWidth = size.width();
        FHeight = size.height();
        if (FWidth <= 0 || FHeight <= 0) return;
    } else if (!AcceptSize(size.width(), size.height())) {
        return;
    }
    // The reader's picture and its converted copy.
    ReserveDecode(uint64_t(std::max(size.width(), 0)) * uint64_t(std::max(size.height(), 0)) * 8);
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
    // Qt's reader composes the first image on the whole logical screen:
    // the screen must be one the file's images and bytes justify.
    TGifDecoder gif;
    QString error;
    if (gif.Open(Data, error)) {
        const QString refusal =
            CanvasRefusal(gif.Screen(), gif.Covered(), gif.FileBytes(), GifStillPixelsPerByte(gif.FrameCount()));
        if (!refusal.isEmpty()) {
            Clear();
            throw Exception(QStringLiteral("GIF error: ") + refusal);
        }
    }
    // Qt's reader holds the screen in the budget as any picture it reads.
    TQtReaderImage::LoadFromData(WithoutShortControls(Data));
    if (!Empty()) FFrames = std::max(1, gif.FrameCount());
}
