#include "Vcl/Imaging/QtReader.h"

#include "Platform/Color.h"
#include "Vcl/Imaging/GifDecoder.h"
#include "Platform/Errors.h"
#include "Vcl/Imaging/BmpHeader.h"
#include "Vcl/Imaging/DecodeBudget.h"
#include "Vcl/Imaging/PngChunks.h"
#include "Vcl/Imaging/TiffDirectory.h"

#include <QBuffer>
#include <QImageReader>
#include <algorithm>
#include <bit>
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

// An uncompressed BMP holds every pixel it claims (the last row's padding
// may be missing: Padded is then where it ends); false when the header
// claims more than the file holds. Run-length coded BMPs end at their
// end-of-bitmap code: the download check looks for it (PictureEnd.h), the
// decoder draws what there is.
bool BmpDataCanHold(const QByteArray& Data, int64_t& W, int64_t& H, int64_t& Padded)
{
    Padded = 0;
    RBmpHeader b;
    if (!ReadBmpHeader(reinterpret_cast<const uint8_t*>(Data.constData()), Data.size(), b)) return true;
    if (b.HeaderSize != 12 && Data.size() < 34) return true;
    W = b.Width;
    H = b.Height;
    // The reader refuses these itself.
    if (!BmpUncompressed(b) || W <= 0 || b.Bpp <= 0 || b.Bpp > 64) return true;
    int64_t pixels;
    return BmpRowsEnd(b, pixels, Padded) && pixels <= Data.size();
}

// The pixels of a 16-bit uncompressed BMP: each channel's field (by the
// header's masks; 5 bits each without them) scaled to the whole of 0..255,
// as the format means it (Qt's reader multiplies by a power of two: a
// white of 5 bits shows as 248). An alpha channel where a mask names one.
// Null for any other BMP.
QImage Bmp16(const QByteArray& Data)
{
    const auto* p = reinterpret_cast<const uint8_t*>(Data.constData());
    const int64_t n = Data.size();
    RBmpHeader b;
    if (!ReadBmpHeader(p, n, b) || b.HeaderSize < 40 || n < 38 || b.Bpp != 16) return {};
    if (b.Compression != 0 && b.Compression != 3 && b.Compression != 6) return {};
    int64_t pixels, padded;
    if (!BmpRowsEnd(b, pixels, padded) || pixels > n || !PictureSideOk(b.Width, b.Height)) return {};
    const auto le32 = [p](int64_t At) {
        return uint32_t(p[At]) | uint32_t(p[At + 1]) << 8 | uint32_t(p[At + 2]) << 16 | uint32_t(p[At + 3]) << 24;
    };
    uint32_t mask[4] = {0x7C00, 0x03E0, 0x001F, 0};
    if (b.Compression != 0) {
        // After a 40-byte header, or inside a larger one.
        const int count = b.Compression == 6 || b.HeaderSize >= 56 ? 4 : 3;
        if (14 + 40 + 4 * count > n) return {};
        for (int i = 0; i < count; ++i) mask[i] = le32(14 + 40 + 4 * i) & 0xFFFF;
    }
    struct RField {
        int Shift = 0;
        uint32_t Max = 0;
    } field[4];
    for (int i = 0; i < 4; ++i) {
        if (mask[i] == 0) continue;
        field[i].Shift = std::countr_zero(mask[i]);
        field[i].Max = mask[i] >> field[i].Shift;
    }
    const auto scale = [](uint32_t Pixel, const RField& F, uint32_t Mask) {
        return F.Max == 0 ? 0u : (((Pixel & Mask) >> F.Shift) * 255 + F.Max / 2) / F.Max;
    };
    const bool alpha = mask[3] != 0;
    const int w = int(b.Width), h = int(b.Height);
    const bool topDown = int32_t(le32(22)) < 0;
    const int64_t stride = ((int64_t(w) * 16 + 31) / 32) * 4;
    QImage img = AllocImage(w, h, alpha ? QImage::Format_ARGB32 : kWorkFormat);
    for (int y = 0; y < h; ++y) {
        const uint8_t* row = p + b.Offset + stride * (topDown ? y : h - 1 - y);
        auto* out = reinterpret_cast<uint32_t*>(img.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const uint32_t v = uint32_t(row[2 * x]) | uint32_t(row[2 * x + 1]) << 8;
            const uint32_t a = alpha ? scale(v, field[3], mask[3]) : 255;
            out[x] = a << 24 | scale(v, field[0], mask[0]) << 16 | scale(v, field[1], mask[1]) << 8
                   | scale(v, field[2], mask[2]);
        }
    }
    return img;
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

// Why Qt's reader must not read the TIFF Data: its colour planes stored
// apart (PlanarConfiguration 2) in samples of more than 8 bits, which it
// reads as if they were stored pixel by pixel (levels off by up to 255).
// Empty for any other picture.
QString TiffRefusal(QIODevice& Dev)
{
    const QByteArray head = Dev.peek(2);
    if (head != "II" && head != "MM") return {};
    uint64_t bits = 1, samples = 1, planar = 1;
    ReadTiffDirectory(Dev, [&](int Tag, int, uint64_t, uint64_t Value) {
        if (Tag == 258) bits = Value;
        if (Tag == 277) samples = Value;
        if (Tag == 284) planar = Value;
        return true;
    });
    Dev.seek(0);
    if (planar != 2 || samples < 2 || bits <= 8) return {};
    return QStringLiteral("a TIFF of %1-bit samples with its colour planes stored apart is not read").arg(bits);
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
    int64_t bw = 0, bh = 0, padded = 0;
    if (!BmpDataCanHold(Data, bw, bh, padded))
        throw Exception(QStringLiteral("Picture error: ")
                        + CountRuleRefusal(QStringLiteral("data too short for a picture of ") + QString::number(bw)
                                           + QStringLiteral(" x ") + QString::number(bh)));
    {
        QBuffer tiff;
        tiff.setData(Data);
        if (tiff.open(QIODevice::ReadOnly))
            if (const QString why = TiffRefusal(tiff); !why.isEmpty())
                throw Exception(QStringLiteral("TIFF error: ") + CountRuleRefusal(why));
    }
    // Qt's PNG reader runs libpng without a chunk limit.
    const RPngChunks chunks = WalkPngChunks(Data);
    if (!chunks.Fault.isEmpty()) throw Exception(QStringLiteral("PNG error: ") + chunks.Fault);
    QByteArray data = Data;
    // Qt's reader leaves a row it cannot read whole blank.
    if (padded > data.size()) data.append(qsizetype(padded - data.size()), '\0');
    QBuffer buf(&data);
    buf.open(QIODevice::ReadOnly);
    Read(buf, &Data);
}

void TQtReaderImage::LoadFromFile(const QString& FileName)
{
    {
        QFile f(FileName);
        const QByteArray head = f.open(QIODevice::ReadOnly) ? f.peek(8) : QByteArray();
        // BMP, GIF and PNG are checked on their bytes in memory first.
        if (!FFormat.isEmpty() || head.startsWith("BM") || head.startsWith("GIF") || head.startsWith("\x89PNG")) {
            f.close();
            TGraphic::LoadFromFile(FileName);
            return;
        }
    }
    // Any other format's plug-in reads the file as a stream.
    Clear();
    TPictureStream file(FileName);
    if (file.isOpen())
        if (const QString why = TiffRefusal(file); !why.isEmpty())
            throw Exception(QStringLiteral("TIFF error: ") + CountRuleRefusal(why));
    Read(file, nullptr);
    file.CheckRead();
}

void TQtReaderImage::Read(QIODevice& Dev, const QByteArray* Data)
{
    QImageReader reader(&Dev, FFormat);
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
    QImage img = reader.format() == "bmp" && Data ? Bmp16(*Data) : QImage();
    if (img.isNull() && !reader.read(&img)) throw Exception(QStringLiteral("Picture error: ") + reader.errorString());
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
            CanvasRefusal(gif.Screen(), gif.Covered(), gif.FileBytes(), GifCanvasRead(gif.FrameCount()));
        if (!refusal.isEmpty()) {
            Clear();
            throw Exception(QStringLiteral("GIF error: ") + refusal);
        }
    }
    // Qt's reader holds the screen in the budget as any picture it reads.
    TQtReaderImage::LoadFromData(WithoutShortControls(Data));
    if (!Empty()) FFrames = std::max(1, gif.FrameCount());
}
