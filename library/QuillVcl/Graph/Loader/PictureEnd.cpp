#include "QuillVcl/Graph/Loader/PictureEnd.h"

#include "Vcl/Imaging/BlockReader.h"
#include "Vcl/Imaging/BmpHeader.h"
#include "Vcl/Imaging/PngChunks.h"

#include <QIODevice>

#include <algorithm>
#include <cstring>

namespace {

// Reads the device forward in blocks of 64 KB.
class TByteStream {
public:
    explicit TByteStream(QIODevice& Dev, int64_t At) : FDev(Dev), FPos(At) { FDev.seek(At); }

    // The next byte, -1 at the end.
    int Byte()
    {
        if (FAt == FHave) {
            FHave = int(FDev.read(FBuf, sizeof FBuf));
            FAt = 0;
            if (FHave <= 0) {
                FHave = 0;
                return -1;
            }
        }
        ++FPos;
        return uint8_t(FBuf[FAt++]);
    }
    // Skips N bytes; false past the end.
    bool Skip(int64_t N)
    {
        if (N < 0) return false;
        const int64_t inBuffer = FHave - FAt;
        if (N <= inBuffer) {
            FAt += int(N);
            FPos += N;
            return true;
        }
        FPos += N;
        FAt = FHave = 0;
        return FPos <= FDev.size() && FDev.seek(FPos);
    }
    int64_t Pos() const { return FPos; }

private:
    QIODevice& FDev;
    char FBuf[64 * 1024];
    int FAt = 0, FHave = 0;
    int64_t FPos;
};

int64_t JpegEnd(QIODevice& Dev)
{
    TByteStream s(Dev, 2);
    for (;;) {
        // The next marker: bytes between segments and the scans' data are
        // passed over as libjpeg does.
        int b = s.Byte();
        if (b < 0) return -1;
        if (b != 0xFF) continue;
        do b = s.Byte();
        while (b == 0xFF);
        if (b < 0) return -1;
        // Stuffed zero and restart markers belong to the scan.
        if (b == 0x00 || (b >= 0xD0 && b <= 0xD8) || b == 0x01) continue;
        if (b == 0xD9) return s.Pos();
        const int hi = s.Byte(), lo = s.Byte();
        if (lo < 0 || ((hi << 8) | lo) < 2 || !s.Skip(((hi << 8) | lo) - 2)) return -1;
    }
}

// Past the data sub-blocks; false when the data ends first.
bool SkipSubBlocks(TByteStream& S)
{
    for (;;) {
        const int n = S.Byte();
        if (n < 0) return false;
        if (n == 0) return true;
        if (!S.Skip(n)) return false;
    }
}

int64_t GifEnd(QIODevice& Dev)
{
    uint8_t h[13];
    if (!Dev.seek(0) || Dev.read(reinterpret_cast<char*>(h), 13) != 13) return -1;
    TByteStream s(Dev, 13);
    if ((h[10] & 0x80) && !s.Skip(3 * (int64_t(2) << (h[10] & 7)))) return -1;
    for (;;) {
        const int64_t at = s.Pos();
        const int b = s.Byte();
        if (b == 0x3B) return s.Pos();
        if (b == 0x21) {
            if (s.Byte() < 0 || !SkipSubBlocks(s)) return -1;
        } else if (b == 0x2C) {
            uint8_t d[9];
            for (uint8_t& x : d) {
                const int v = s.Byte();
                if (v < 0) return -1;
                x = uint8_t(v);
            }
            if ((d[8] & 0x80) && !s.Skip(3 * (int64_t(2) << (d[8] & 7)))) return -1;
            if (s.Byte() < 0 || !SkipSubBlocks(s)) return -1;
        } else {
            // The file's end, or a byte no block starts with: the decoders
            // stop there too.
            return at;
        }
    }
}

uint32_t LE32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

int64_t BmpEnd(QIODevice& Dev)
{
    uint8_t h[34] = {};
    RBmpHeader b;
    if (!Dev.seek(0)) return -1;
    const int64_t n = Dev.read(reinterpret_cast<char*>(h), 34);
    if (!ReadBmpHeader(h, n, b)) return -1;
    if (b.HeaderSize != 12) {
        if (b.HeaderSize < 40 || n < 34) return -1;
        if (b.Compression != 0 && b.Compression != 3 && b.Compression != 6) return -1;
    }
    const int64_t w = b.Width, rows = b.Height, bpp = b.Bpp;
    if (w <= 0 || w > (int64_t(1) << 31) || rows > (int64_t(1) << 31) || bpp <= 0 || bpp > 64) return -1;
    return b.Offset + ((w * bpp + 31) / 32) * 4 * rows;
}

// The chunks of a WebP the decoders read; others are passed over.
bool KnownWebPChunk(const uint8_t* Tag)
{
    static const char* const kKnown[] = {"VP8 ", "VP8L", "VP8X", "ALPH", "ANIM", "ANMF", "ICCP", "EXIF", "XMP "};
    for (const char* k : kKnown)
        if (std::memcmp(Tag, k, 4) == 0) return true;
    return false;
}

// Past the last chunk the decoders read, when chunks that are not theirs or
// bytes that name no chunk follow it inside the RIFF size (zero padding
// under a raised size); else past the RIFF size (more than the device's
// size for a file cut short: nothing to cut).
int64_t WebPEnd(QIODevice& Dev)
{
    TBlockReader in(Dev);
    uint8_t h[8];
    if (!in.Read(4, h, 4)) return -1;
    const int64_t riffEnd = 8 + int64_t(LE32(h));
    const int64_t limit = std::min(riffEnd, in.Size());
    int64_t at = 12, known = -1;
    while (at + 8 <= limit) {
        if (!in.Read(at, h, 8)) return -1;
        if (!std::all_of(h, h + 4, [](uint8_t c) { return c >= 0x20 && c < 0x7F; })) break;
        const int64_t len = LE32(h + 4);
        const int64_t next = at + 8 + len + (len & 1);
        if (at + 8 + len > limit) return riffEnd + (riffEnd & 1);
        if (KnownWebPChunk(h)) known = next;
        at = next;
    }
    if (known < 0) return riffEnd + (riffEnd & 1);
    return std::min(known, riffEnd + (riffEnd & 1));
}

}  // namespace

int64_t PictureEnd(QIODevice& Dev)
{
    if (!Dev.seek(0)) return -1;
    const QByteArray head = Dev.peek(12);
    if (head.startsWith("\xFF\xD8")) return JpegEnd(Dev);
    if (head.startsWith("\x89PNG")) {
        // Without IEND, the image data's end: the decoders read no further.
        const RPngChunks chunks = WalkPngChunks(Dev);
        return chunks.End >= 0 ? chunks.End : chunks.ImageEnd;
    }
    if (head.startsWith("GIF")) return GifEnd(Dev);
    if (head.startsWith("BM")) return BmpEnd(Dev);
    if (head.size() == 12 && head.startsWith("RIFF") && head.mid(8, 4) == "WEBP") return WebPEnd(Dev);
    return -1;
}
