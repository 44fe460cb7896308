#include "Vcl/Imaging/WebPLayout.h"

#include "Vcl/Imaging/BlockReader.h"
#include "Vcl/Imaging/Graphic.h"

#include <QIODevice>
#include <algorithm>
#include <cstring>

namespace {

uint32_t LittleEndian(const uint8_t* P, int Bytes)
{
    uint32_t v = 0;
    for (int i = Bytes - 1; i >= 0; --i)
        v = v << 8 | P[i];
    return v;
}

// The picture size in a VP8 or VP8L chunk's first bytes (empty when they
// are not those of a key frame or a lossless picture).
QSize BitstreamSize(TBlockReader& In, qint64 Payload, qint64 Len, bool Lossless)
{
    uint8_t b[10];
    if (Lossless) {
        if (Len < 5 || !In.Read(Payload, b, 5) || b[0] != 0x2F)
            return QSize();
        const uint32_t bits = LittleEndian(b + 1, 4);
        return QSize(int(bits & 0x3FFF) + 1, int((bits >> 14) & 0x3FFF) + 1);
    }
    if (Len < 10 || !In.Read(Payload, b, 10) || b[3] != 0x9D || b[4] != 0x01 || b[5] != 0x2A)
        return QSize();
    return QSize(int(LittleEndian(b + 6, 2) & 0x3FFF), int(LittleEndian(b + 8, 2) & 0x3FFF));
}

// Four printable characters: a chunk's name. Anything else (zero padding)
// ends the chunks.
bool ChunkName(const uint8_t* Tag)
{
    return std::all_of(Tag, Tag + 4, [](uint8_t c) { return c >= 0x20 && c < 0x7F; });
}

// The size of the picture a frame's payload (From, To) holds: its VP8 or
// VP8L chunk's, which the decoder takes in place of the frame header's
// (an ALPH chunk and chunks unknown to it may come first). Empty when the
// frame holds no picture.
QSize FramePicture(TBlockReader& In, qint64 From, qint64 To)
{
    uint8_t h[8];
    for (qint64 pos = From; pos + 8 <= To;) {
        if (!In.Read(pos, h, 8) || !ChunkName(h))
            return QSize();
        const qint64 len = LittleEndian(h + 4, 4);
        if (pos + 8 + len > To)
            return QSize();
        if (std::memcmp(h, "VP8 ", 4) == 0 || std::memcmp(h, "VP8L", 4) == 0)
            return BitstreamSize(In, pos + 8, len, h[3] == 'L');
        pos += 8 + len + (len & 1);
    }
    return QSize();
}

}  // namespace

bool ReadWebPLayout(QIODevice& Dev, RWebPLayout& L)
{
    L = RWebPLayout();
    TBlockReader in(Dev);
    uint8_t h[16];
    if (!in.Read(0, h, 12) || std::memcmp(h, "RIFF", 4) != 0 || std::memcmp(h + 8, "WEBP", 4) != 0)
        return false;
    const qint64 size = in.Size();
    const qint64 riffEnd = qint64(LittleEndian(h + 4, 4)) + 8;
    L.Cut = riffEnd > size;
    const qint64 end = std::min(size, riffEnd);
    qint64 pos = 12;
    bool first = true;
    TCanvasCover cover;
    while (pos + 8 <= end) {
        if (!in.Read(pos, h, 8))
            return false;
        if (!first && !ChunkName(h))
            break;
        const qint64 len = LittleEndian(h + 4, 4);
        const bool complete = pos + 8 + len <= end;
        if (first) {
            first = false;
            // A simple file: one VP8 or VP8L picture.
            if (std::memcmp(h, "VP8 ", 4) == 0 || std::memcmp(h, "VP8L", 4) == 0) {
                L.Size = BitstreamSize(in, pos + 8, std::min(len, end - pos - 8), h[3] == 'L');
                return true;
            }
            if (std::memcmp(h, "VP8X", 4) != 0)
                return true;
            if (!complete || len < 10 || !in.Read(pos + 8, h, 10))
                return false;
            L.Extended = true;
            L.Animated = (h[0] & 0x02) != 0;
            L.Size = QSize(int(LittleEndian(h + 4, 3)) + 1, int(LittleEndian(h + 7, 3)) + 1);
            if (!L.Animated)
                return true;
            cover = TCanvasCover(L.Size);
        } else if (!complete) {
            L.Cut = true;
            break;
        } else if (std::memcmp(h, "ANMF", 4) == 0) {
            if (len < 16 || !in.Read(pos + 8, h, 16))
                return false;
            // Only a frame that holds a picture counts, at its picture's
            // size; one without is no frame to the decoder.
            const int64_t x = 2 * int64_t(LittleEndian(h, 3)), y = 2 * int64_t(LittleEndian(h + 3, 3));
            const QSize picture = FramePicture(in, pos + 24, pos + 8 + len);
            if (!picture.isEmpty()) {
                const int64_t w = picture.width(), hh = picture.height();
                // Beyond the canvas a frame shows nothing (QRect's sides are int).
                if (x < L.Size.width() && y < L.Size.height())
                    cover.Add(QRect(int(x), int(y), int(std::min<int64_t>(w, L.Size.width() - x)),
                                    int(std::min<int64_t>(hh, L.Size.height() - y))));
                ++L.Frames;
            }
        }
        pos += 8 + len + (len & 1);
    }
    L.Covered = cover.Covered();
    return !first;
}
