#include "QuillVcl/Graph/Loader/PictureEnd.h"

#include "Vcl/Imaging/BlockReader.h"
#include "Vcl/Imaging/BmpHeader.h"
#include "Vcl/Imaging/GifProperties.h"
#include "Vcl/Imaging/JpegMarkers.h"
#include "Vcl/Imaging/PngChunks.h"

#include <QIODevice>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <set>

namespace {

QString NoEnd() { return QStringLiteral("the picture's end is not in the file"); }

// Metadata blocks met in order: each is kept while all those kept stay
// within the bound, else left out (next to the block before it left out,
// one run). Past kMaxRuns runs apart the file is refused: the list stays
// small whatever the file.
class TMetadata {
public:
    explicit TMetadata(RPictureEnd& R) : FR(R) {}
    bool Keep(int64_t At, int64_t Size)
    {
        if (Reserve(Size)) return true;
        Drop(At, Size);
        return false;
    }
    // Counts Size bytes kept when they stay within the bound.
    bool Reserve(int64_t Size)
    {
        if (FKept + Size > kMetadataBound) return false;
        FKept += Size;
        return true;
    }
    void Drop(int64_t At, int64_t Size)
    {
        if (!FR.Dropped.empty() && FR.Dropped.back().At + FR.Dropped.back().Size == At) {
            FR.Dropped.back().Size += Size;
        } else if (FR.Dropped.size() < kMaxRuns) {
            FR.Dropped.push_back({At, Size});
        } else if (FR.Fault.isEmpty()) {
            FR.Fault = QStringLiteral("more than %1 blocks of metadata past %2 bytes").arg(kMaxRuns).arg(kMetadataBound);
        }
    }
    // Only what lies before the picture's end is left out: the rest goes
    // with the cut.
    void Close()
    {
        const int64_t end = FR.End;
        std::erase_if(FR.Dropped, [end](const RByteRun& D) { return end < 0 || D.At >= end; });
        if (!FR.Dropped.empty()) FR.Dropped.back().Size = std::min(FR.Dropped.back().Size, end - FR.Dropped.back().At);
    }

private:
    static constexpr size_t kMaxRuns = 4096;
    RPictureEnd& FR;
    int64_t FKept = 0;
};

bool IccSegment(int Marker, const char* Id, int N)
{
    return Marker == 0xE2 && N == 12 && std::memcmp(Id, "ICC_PROFILE\0", 12) == 0;
}

// Past a JPEG's end-of-image marker. JFIF's (APP0) and Adobe's (APP14)
// segments set how colours decode and the first EXIF one turns the picture:
// kept (the colour segments past the bound together refuse the file). A
// colour profile's segments are kept or left out together (where the first
// of them is met), as a decoder takes the profile whole or not at all. Any
// other APPn segment and every comment is metadata.
int64_t JpegEnd(QIODevice& Dev, RPictureEnd& R)
{
    int64_t icc = 0;
    if (WalkJpeg(Dev, [&icc](int B, int64_t, int64_t Size, const char* Id, int N) {
            if (IccSegment(B, Id, N)) icc += Size;
        }) < 0)
        return -1;
    TMetadata metadata(R);
    int64_t colour = 0;
    bool exif = false;
    int keepIcc = -1;  // not met yet
    R.End = WalkJpeg(Dev, [&](int B, int64_t At, int64_t Size, const char* Id, int N) {
        if ((B == 0xE0 && N >= 5 && std::memcmp(Id, "JFIF\0", 5) == 0)
            || (B == 0xEE && N >= 5 && std::memcmp(Id, "Adobe", 5) == 0)) {
            colour += Size;
            if (colour > kMetadataBound && R.Fault.isEmpty())
                R.Fault = QStringLiteral("colour segments hold more than %1 bytes").arg(kMetadataBound);
        } else if (B == 0xE1 && !exif && N >= 6 && std::memcmp(Id, "Exif\0\0", 6) == 0) {
            exif = true;
        } else if (IccSegment(B, Id, N)) {
            if (keepIcc < 0) keepIcc = metadata.Reserve(icc);
            if (!keepIcc) metadata.Drop(At, Size);
        } else {
            metadata.Keep(At, Size);
        }
    });
    if (R.End >= 0) metadata.Close();
    return R.End;
}

// A frame's data sub-blocks up to their terminator: no more than its
// pixels can take (an LZW code of at most 12 bits gives a pixel, a clear
// code before each of them two codes of at most 9 bits; their lengths
// besides), with the slack a trailer has. False at the end of the file or past that: junk read as
// sub-blocks.
bool SkipFrameData(TByteStream& S, int64_t Pixels)
{
    const int64_t limit = S.Pos() + Pixels * 5 / 2 + kTrailerSlack;
    for (;;) {
        const int n = S.Byte();
        if (n <= 0) return n == 0;
        if (S.Pos() + n > limit || !S.Skip(n)) return false;
    }
}

// Past a GIF's trailer. Comment extensions and application extensions
// other than the loop count's are metadata. -1 when the walk runs off the
// file or past a frame's data, Reach where it stopped.
int64_t GifEnd(QIODevice& Dev, RPictureEnd& R)
{
    uint8_t h[13];
    if (!Dev.seek(0) || Dev.read(reinterpret_cast<char*>(h), 13) != 13) return -1;
    TByteStream s(Dev, 13);
    TMetadata metadata(R);
    const auto cut = [&]() {
        R.Reach = s.Pos();
        return -1;
    };
    if ((h[10] & 0x80) && !s.Skip(3 * (int64_t(2) << (h[10] & 7)))) return cut();
    for (;;) {
        const int64_t at = s.Pos();
        const int b = s.Byte();
        if (b == 0x3B) break;
        if (b == 0x21) {
            const int label = s.Byte();
            if (label < 0) return cut();
            bool loop = false;
            if (label == 0xFF) {
                // The application's name is its first sub-block.
                const int n = s.Byte();
                if (n < 0) return cut();
                char id[11] = {};
                for (int i = 0; i < n; ++i) {
                    const int v = s.Byte();
                    if (v < 0) return cut();
                    if (i < 11) id[i] = char(v);
                }
                loop = n == 11 && (std::memcmp(id, "NETSCAPE2.0", 11) == 0 || std::memcmp(id, "ANIMEXTS1.0", 11) == 0);
                if (n > 0 && !GifBlocks::SkipSubBlocks(s)) return cut();
            } else if (!GifBlocks::SkipSubBlocks(s)) {
                return cut();
            }
            if ((label == 0xFE || label == 0xFF) && !loop) metadata.Keep(at, s.Pos() - at);
        } else if (b == 0x2C) {
            uint8_t d[9];
            for (uint8_t& x : d) {
                const int v = s.Byte();
                if (v < 0) return cut();
                x = uint8_t(v);
            }
            if ((d[8] & 0x80) && !s.Skip(3 * (int64_t(2) << (d[8] & 7)))) return cut();
            const int64_t pixels = int64_t(d[4] | d[5] << 8) * int64_t(d[6] | d[7] << 8);
            if (s.Byte() < 0 || !SkipFrameData(s, pixels)) return cut();
        } else {
            // The file's end, or a byte no block starts with: the decoders
            // stop there too.
            R.End = at;
            metadata.Close();
            return R.End;
        }
    }
    R.End = s.Pos();
    metadata.Close();
    return R.End;
}

uint32_t LE32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint32_t BE32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
uint64_t BE64(const uint8_t* p) { return uint64_t(BE32(p)) << 32 | BE32(p + 4); }

// Past a run-length coded bitmap's end-of-bitmap code, looked for within
// the data size its header gives (up to the file's end where it gives
// none); after the last row only that code may come, and no run, literal
// or move goes past the row's end. -1 without it, Reach where the codes
// stop being a bitmap's: the bitmap is cut (what follows a cut reads as
// runs, and soon as runs no row holds).
int64_t RleEnd(QIODevice& Dev, const RBmpHeader& B, int64_t& Reach)
{
    const int64_t size = Dev.size(), bound = B.ImageSize > 0 ? std::min(B.Offset + B.ImageSize, size) : size;
    TByteStream s(Dev, B.Offset);
    const bool four = B.Compression == 2;
    // A 4-bit row's last byte may hold a pixel past its end.
    const int64_t width = four ? B.Width + (B.Width & 1) : B.Width;
    int64_t x = 0;
    const auto fail = [&]() {
        Reach = std::min(s.Pos(), bound);
        return -1;
    };
    for (int64_t y = 0; s.Pos() + 2 <= bound;) {
        const int n = s.Byte(), v = s.Byte();
        if (v < 0) return fail();
        if (n == 0 && v == 1) return s.Pos();
        if (y >= B.Height) return fail();
        if (n > 0) {
            x += n;  // a run
        } else if (v == 0) {
            ++y;
            x = 0;
        } else if (v == 2) {
            const int dx = s.Byte(), dy = s.Byte();
            if (dx < 0 || dy < 0) return fail();
            x += dx;
            y += dy;
        } else {
            // Literal pixels, padded to a 16-bit boundary.
            const int bytes = four ? (v + 1) / 2 : v;
            if (!s.Skip(bytes + (bytes & 1))) return fail();
            x += v;
        }
        if (x > width) return fail();
    }
    return fail();
}

// A v5 header's embedded colour profile, its offset counted from the
// header's start: its End in the file, 0 for none. False with Fault when
// the profile is over the metadata bound (found by its offset, it cannot
// be left out) or runs past the file (a cut file).
bool BmpProfile(const uint8_t* H, int64_t N, int64_t FileSize, RPictureEnd& R, int64_t& End)
{
    End = 0;
    // A header cut short reads as zeros: no profile (its rows are cut).
    if (LE32(H + 14) < 124 || N < 14 + 124) return true;
    if (LE32(H + 14 + 56) != 0x4D424544) return true;  // 'MBED'
    const int64_t at = 14 + int64_t(LE32(H + 14 + 112)), size = LE32(H + 14 + 116);
    if (size == 0) return true;
    if (size > kMetadataBound) {
        R.Fault = QStringLiteral("the colour profile holds %1 bytes").arg(size);
        return false;
    }
    if (at + size > FileSize) {
        R.Fault = NoEnd();
        return false;
    }
    End = at + size;
    return true;
}

// Past the rows of an uncompressed bitmap (Fault when the file holds less
// than its pixels), or past a run-length coded one's end-of-bitmap code;
// past its colour profile where that ends later.
int64_t BmpEnd(QIODevice& Dev, RPictureEnd& R)
{
    uint8_t h[14 + 124] = {};
    RBmpHeader b;
    if (!Dev.seek(0)) return -1;
    const int64_t n = Dev.read(reinterpret_cast<char*>(h), sizeof h);
    if (!ReadBmpHeader(h, n, b)) return -1;
    int64_t profileEnd = 0;
    if (b.HeaderSize != 12) {
        if (b.HeaderSize < 40 || n < 38) return -1;
        if (!BmpProfile(h, n, Dev.size(), R, profileEnd)) return -1;
        if ((b.Compression == 1 && b.Bpp == 8) || (b.Compression == 2 && b.Bpp == 4)) {
            const int64_t end = b.Height > 0 && b.Offset < Dev.size() ? RleEnd(Dev, b, R.Reach) : -1;
            if (end < 0) R.Fault = NoEnd();
            return end < 0 ? end : std::max(end, profileEnd);
        }
    }
    int64_t pixels, padded;
    if (!BmpRowsEnd(b, pixels, padded)) return -1;
    if (pixels > Dev.size()) R.Fault = NoEnd();
    return std::max(padded, profileEnd);
}

// Whether a chunk's or box's four-letter type is one of Tags.
bool TagIs(const uint8_t* Tag, std::initializer_list<const char*> Tags)
{
    for (const char* k : Tags)
        if (std::memcmp(Tag, k, 4) == 0) return true;
    return false;
}
// The WebP extended header's flag for the metadata a chunk holds; 0 for others.
uint8_t WebPMetadataFlag(const uint8_t* Tag)
{
    return std::memcmp(Tag, "ICCP", 4) == 0 ? 0x20 : std::memcmp(Tag, "EXIF", 4) == 0 ? 0x08
                                                   : std::memcmp(Tag, "XMP ", 4) == 0  ? 0x04
                                                                                       : 0;
}

// Past the last chunk kept: a decoder's chunk, or metadata (its own or a
// chunk of another name between the decoders' ones) within the bound. The
// walk stops at bytes that name no chunk (zero padding under a raised RIFF
// size) or at a chunk that is not the decoders' running past the RIFF size
// or the file (junk under a raised size); a decoder's chunk cut short
// leaves the RIFF size (more than the device's size: nothing to cut). A
// file cut and padded with zeros up to its RIFF size has the structure of
// a whole one (an encoder's data may end in zeros too): kept.
int64_t WebPEnd(QIODevice& Dev, RPictureEnd& R)
{
    TBlockReader in(Dev);
    uint8_t h[10];
    if (!in.Read(4, h, 4)) return -1;
    const int64_t riffEnd = 8 + int64_t(LE32(h)), padded = riffEnd + (riffEnd & 1);
    const int64_t limit = std::min(riffEnd, in.Size());
    TMetadata metadata(R);
    int64_t at = 12, kept = -1;
    int flags = -1;
    bool image = false;
    uint8_t keptFlags = 0;
    while (at + 8 <= limit) {
        if (!in.Read(at, h, 8)) return -1;
        if (!std::all_of(h, h + 4, [](uint8_t c) { return c >= 0x20 && c < 0x7F; })) break;
        const int64_t len = LE32(h + 4);
        const int64_t next = at + 8 + len + (len & 1);
        const bool decoders = TagIs(h, {"VP8 ", "VP8L", "VP8X", "ALPH", "ANIM", "ANMF"});
        if (at + 8 + len > limit) {
            if (decoders) return padded;
            break;
        }
        if (at == 12 && std::memcmp(h, "VP8X", 4) == 0 && len >= 10 && in.Read(at + 8, h + 8, 1)) flags = h[8];
        const uint8_t flag = WebPMetadataFlag(h);
        image = image || TagIs(h, {"VP8 ", "VP8L", "ANMF"});
        if (decoders) {
            kept = next;
        } else if (metadata.Keep(at, next - at) && flag) {
            kept = next;
            keptFlags |= flag;
        }
        at = next;
    }
    // An extended still picture whose chunks end before its image chunk
    // (its alpha whole, the rest other bytes): cut.
    if (flags >= 0 && !(flags & 0x02) && !image) {
        R.Fault = NoEnd();
        return -1;
    }
    if (kept < 0) return padded;
    R.End = std::min(kept, padded);
    metadata.Close();
    // The extended header names no metadata the kept file lacks.
    if (flags >= 0 && (flags & 0x2C & ~keptFlags)) R.Patches.push_back({20, uint8_t(flags & ~(0x2C & ~keptFlags))});
    return R.End;
}

// PNG chunks the decoded pixels depend on besides the critical ones.
bool PngPixelChunk(const uint8_t* Type)
{
    static const char* const kPixels[] = {"tRNS", "gAMA", "cHRM", "sRGB", "sBIT", "bKGD", "cICP", "mDCv", "cLLi"};
    for (const char* k : kPixels)
        if (std::memcmp(Type, k, 4) == 0) return true;
    return false;
}

// Past IEND (without it, the image data's end: the decoders read no
// further), in one walk of the chunks: the ancillary chunks before End
// that hold metadata past the bound are left out whole (every chunk keeps
// its checksum); the image data (critical chunks, an animation's frames)
// stays whatever its size, and a chunk the pixels depend on over the
// bound refuses the file.
int64_t PngEnd(QIODevice& Dev, RPictureEnd& R)
{
    TMetadata metadata(R);
    int64_t pixelsOver = -1;  // the first chunk the pixels depend on over the bound
    const RPngChunks chunks = WalkPngChunks(Dev, [&](int64_t At, const uint8_t* H) {
        const int64_t size = 12 + int64_t(BE32(H));
        const bool critical = H[4] >= 'A' && H[4] <= 'Z';
        const bool frames = TagIs(H + 4, {"acTL", "fcTL", "fdAT"});
        if (PngPixelChunk(H + 4) && size > kMetadataBound) {
            if (pixelsOver < 0 && R.Fault.isEmpty())
                R.Fault = QStringLiteral("chunk %1 holds %2 bytes").arg(QLatin1String(reinterpret_cast<const char*>(H + 4), 4)).arg(size);
            if (pixelsOver < 0) pixelsOver = At;
        }
        if (pixelsOver < 0 && !critical && !frames && !PngPixelChunk(H + 4)) metadata.Keep(At, size);
    });
    R.End = chunks.End >= 0 ? chunks.End : chunks.ImageEnd;
    R.ChunkFault = chunks.Fault;
    R.ImageBytes = chunks.ImageBytes;
    // Only what lies before the end counts.
    if (pixelsOver >= 0 && (R.End < 0 || pixelsOver >= R.End)) R.Fault.clear();
    metadata.Close();
    return R.End;
}

// Past a code stream's end marker: the main header's segments, then the
// tile-parts by their lengths. The last tile-part may run to the end
// marker (length 0): past its header's segments, its coded data never
// holds a marker from FF90 up, so the first FFD9 is the end. -1 when the
// structure ends before it, Reach (when given) where it stopped.
int64_t J2kEnd(QIODevice& Dev, int64_t At, int64_t* Reach = nullptr)
{
    TBlockReader in(Dev);
    uint8_t m[12];
    int64_t at = At;
    const auto cut = [&]() {
        if (Reach) *Reach = std::min(at, in.Size());
        return -1;
    };
    if (!in.Read(At, m, 2) || m[0] != 0xFF || m[1] != 0x4F) return cut();
    for (at = At + 2;;) {
        if (!in.Read(at, m, 2) || m[0] != 0xFF) return cut();
        const int marker = m[1];
        if (marker == 0xD9) return at + 2;
        if (marker >= 0x30 && marker <= 0x3F) {
            at += 2;  // no segment
            continue;
        }
        if (marker == 0x4F || marker == 0x93 || !in.Read(at + 2, m + 2, 2)) return cut();
        const int64_t len = m[2] << 8 | m[3];
        if (len < 2) return cut();
        if (marker != 0x90) {
            at += 2 + len;
            continue;
        }
        // SOT: Lsot, Isot, Psot (from the marker on), TPsot, TNsot.
        if (len != 10 || !in.Read(at, m, 12)) return cut();
        const int64_t psot = BE32(m + 6);
        if (psot == 0) {
            // The tile-part's header segments by their lengths (a comment
            // or a packet length list may hold any bytes), up to its data.
            int64_t data = at + 12;
            for (;;) {
                if (!in.Read(data, m, 2) || m[0] != 0xFF) return cut();
                if (m[1] == 0x93) break;
                if (!in.Read(data + 2, m + 2, 2)) return cut();
                const int64_t l = m[2] << 8 | m[3];
                if (l < 2) return cut();
                data += 2 + l;
            }
            TByteStream s(Dev, data + 2);
            for (int b = s.Byte(); b >= 0;) {
                if (b != 0xFF) {
                    b = s.Byte();
                    continue;
                }
                b = s.Byte();
                if (b == 0xD9) return s.Pos();
            }
            at = s.Pos();
            return cut();
        }
        if (psot < 14) return cut();
        at += psot;
    }
}

// JP2 boxes from the signature on: the signature, file type, header and
// code stream boxes are the decoder's, any other box is metadata. The walk
// stops at bytes that name no box or a box running past the file; a code
// stream box running to the file's end (length 0) ends at its code
// stream's end.
int64_t Jp2End(QIODevice& Dev, RPictureEnd& R)
{
    TBlockReader in(Dev);
    const int64_t size = in.Size();
    TMetadata metadata(R);
    int64_t at = 0, kept = -1;
    bool stream = false;
    for (int boxes = 0; at + 8 <= size && boxes < 65536; ++boxes) {
        uint8_t b[16];
        if (!in.Read(at, b, 8)) break;
        if (!std::all_of(b + 4, b + 8, [](uint8_t c) { return std::isalnum(c) || c == ' '; })) break;
        int64_t len = BE32(b), head = 8;
        const bool codestream = std::memcmp(b + 4, "jp2c", 4) == 0;
        if (len == 1) {
            if (!in.Read(at + 8, b + 8, 8) || BE64(b + 8) > uint64_t(INT64_MAX)) break;
            len = int64_t(BE64(b + 8));
            head = 16;
        } else if (len == 0) {
            if (!codestream) break;
            R.End = J2kEnd(Dev, at + 8, &R.Reach);
            metadata.Close();
            return R.End;
        }
        if (len < head) break;
        if (len > size - at) {
            // The box holds the rest of the file, and more.
            R.Reach = size;
            break;
        }
        if (codestream) {
            // Bytes past the code stream's end inside its box (a length
            // raised over junk) are left out, the box's length set anew.
            const int64_t end = J2kEnd(Dev, at + head);
            if (end > 0 && at + len - end > kTrailerSlack) {
                int64_t dropped = 0;
                const int64_t boxLen = end - at;
                for (const RByteRun& d : R.Dropped) dropped += d.Size;
                const int64_t field = head == 16 ? at + 8 : at;
                for (int i = 0, n = head == 16 ? 8 : 4; i < n; ++i)
                    R.Patches.push_back({field - dropped + i, uint8_t(uint64_t(boxLen) >> (8 * (n - 1 - i)))});
                R.Dropped.push_back({end, at + len - end});
            }
        }
        if (codestream || TagIs(b + 4, {"jP  ", "ftyp", "jp2h"})) {
            kept = at + len;
            stream = stream || codestream;
        } else if (metadata.Keep(at, len)) {
            kept = at + len;
        }
        at += len;
    }
    if (!stream) {
        if (R.Reach < 0) R.Reach = at;
        return -1;
    }
    R.End = kept;
    metadata.Close();
    return kept;
}

// The furthest byte a TIFF's directories point to: every directory of the
// chains from the header and from the sub-directory, EXIF, GPS and
// interoperability tags, the data of every tag, every strip and tile.
// Directories are met once; -1 when a directory, a tag's data or a strip
// lies past the file, or the directories together are longer than the
// file (none of a file's own overlap). Tag data other than the pixels'
// over the metadata bound refuses the file (a TIFF's blocks are found by
// their offsets: none can be left out).
class TTiffWalk {
public:
    TTiffWalk(QIODevice& Dev, RPictureEnd& R) : FIn(Dev), FArray(std::make_unique<TBlockReader>(Dev)), FR(R) {}

    int64_t End()
    {
        uint8_t h[16];
        if (!FIn.Read(0, h, 8)) return -1;
        FLe = h[0] == 'I';
        const int magic = U16(h + 2);
        if (magic != 42 && magic != 43) return -1;
        FBig = magic == 43;
        int64_t end = 8;
        uint64_t first = U32(h + 4);
        if (FBig) {
            if (U16(h + 4) != 8 || !FIn.Read(8, h + 8, 8)) return -1;
            first = U64(h + 8);
            end = 16;
        }
        std::vector<uint64_t> todo;
        Name(first, todo);
        while (!todo.empty()) {
            const uint64_t at = todo.back();
            todo.pop_back();
            const int64_t e = Directory(at, todo);
            if (e < 0) return -1;
            end = std::max(end, e);
        }
        return end;
    }

private:
    static constexpr int64_t kMaxValues = int64_t(1) << 25;
    // Directory offsets read from tags, counted before each is read: a
    // file naming the same directories again and again stops here.
    static constexpr int64_t kMaxLinks = 64 * 1024;

    struct REntry {
        int Tag = 0, Type = 0;
        uint64_t Count = 0;
        int64_t Data = -1;  // where the values are (in the entry when they fit)
    };

    int U16(const uint8_t* p) const { return FLe ? p[0] | p[1] << 8 : p[0] << 8 | p[1]; }
    uint32_t U32(const uint8_t* p) const { return FLe ? LE32(p) : BE32(p); }
    uint64_t U64(const uint8_t* p) const
    {
        return FLe ? uint64_t(LE32(p)) | uint64_t(LE32(p + 4)) << 32 : BE64(p);
    }
    static int TypeSize(int Type)
    {
        static const int kSizes[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4, 0, 0, 8, 8, 8};
        return Type > 0 && Type < int(std::size(kSizes)) ? kSizes[Type] : 0;
    }
    static bool Pixels(int Tag) { return Tag == 273 || Tag == 279 || Tag == 324 || Tag == 325; }

    // Value I of an entry of integers; false past the file.
    bool Value(TBlockReader& In, const REntry& E, uint64_t I, uint64_t& V)
    {
        const int n = TypeSize(E.Type);
        uint8_t b[8];
        if (n != 2 && n != 4 && n != 8) return false;
        if (!In.Read(E.Data + int64_t(I) * n, b, n)) return false;
        V = n == 2 ? uint64_t(U16(b)) : n == 4 ? U32(b) : U64(b);
        return true;
    }

    // A directory named (0: none) goes to Todo the first time.
    void Name(uint64_t At, std::vector<uint64_t>& Todo)
    {
        if (At != 0 && FNamed.insert(At).second) Todo.push_back(At);
    }

    // Past the directory at At, its tags' data and its pixels; the
    // directories it names go to Todo.
    int64_t Directory(uint64_t At, std::vector<uint64_t>& Todo)
    {
        const int64_t size = FIn.Size(), countBytes = FBig ? 8 : 2, entryBytes = FBig ? 20 : 12;
        uint8_t b[20];
        if (At > uint64_t(size) || !FIn.Read(int64_t(At), b, int(countBytes))) return -1;
        const uint64_t count = FBig ? U64(b) : uint64_t(U16(b));
        if (count > 65535) return -1;
        const int64_t entries = int64_t(At) + countBytes, next = entries + int64_t(count) * entryBytes;
        FDirectoryBytes += next + (FBig ? 8 : 4) - int64_t(At);
        if (FDirectoryBytes > size) {
            FR.Fault = QStringLiteral("its directories hold more than the file's %1 bytes").arg(size);
            return -1;
        }
        if (!FIn.Read(next, b, FBig ? 8 : 4)) return -1;
        Name(FBig ? U64(b) : U32(b), Todo);
        int64_t end = next + (FBig ? 8 : 4);
        REntry offsets[3], lengths[3];  // strips, tiles, an old-style JPEG stream
        for (uint64_t i = 0; i < count; ++i) {
            const int64_t pos = entries + int64_t(i) * entryBytes;
            if (!FIn.Read(pos, b, int(entryBytes))) return -1;
            REntry e;
            e.Tag = U16(b);
            e.Type = U16(b + 2);
            e.Count = FBig ? U64(b + 4) : U32(b + 4);
            const int n = TypeSize(e.Type);
            if (n == 0) continue;  // a type no reader knows: passed over
            const bool pixels = Pixels(e.Tag);
            // A tag's data running past the file: the file is cut (the
            // tags' data often follows the pixels and the directory).
            if (e.Count > uint64_t(size) / n) return -1;
            const int64_t bytes = int64_t(e.Count) * n;
            e.Data = pos + (FBig ? 12 : 8);
            if (bytes > (FBig ? 8 : 4)) {
                const uint64_t data = FBig ? U64(b + 12) : U32(b + 8);
                if (data > uint64_t(size - bytes)) return -1;
                e.Data = int64_t(data);
                end = std::max(end, e.Data + bytes);
                if (!pixels && bytes > kMetadataBound) {
                    FR.Fault = QStringLiteral("tag %1 holds %2 bytes").arg(e.Tag).arg(bytes);
                    return -1;
                }
            }
            switch (e.Tag) {
            case 273: offsets[0] = e; break;
            case 279: lengths[0] = e; break;
            case 324: offsets[1] = e; break;
            case 325: lengths[1] = e; break;
            case 513: offsets[2] = e; break;
            case 514: lengths[2] = e; break;
            case 330:
            case 34665:
            case 34853:
            case 40965:
                for (uint64_t k = 0; k < e.Count; ++k) {
                    if (++FLinks > kMaxLinks) {
                        FR.Fault = QStringLiteral("more than %1 links to directories").arg(kMaxLinks);
                        return -1;
                    }
                    uint64_t v;
                    if (Value(FIn, e, k, v)) Name(v, Todo);
                }
                break;
            default: break;
            }
        }
        for (int k = 0; k < 3; ++k) {
            const uint64_t n = std::min(offsets[k].Count, lengths[k].Count);
            if (offsets[k].Data < 0 || lengths[k].Data < 0) continue;
            FValues += int64_t(n);
            if (FValues > kMaxValues) return -1;
            for (uint64_t i = 0; i < n; ++i) {
                uint64_t at, len;
                if (!Value(FIn, offsets[k], i, at) || !Value(*FArray, lengths[k], i, len)) return -1;
                if (at > uint64_t(size) || len > uint64_t(size) - at) return -1;
                end = std::max(end, int64_t(at + len));
            }
        }
        return end;
    }

    TBlockReader FIn;
    std::unique_ptr<TBlockReader> FArray;  // the lengths beside the offsets
    RPictureEnd& FR;
    bool FLe = true, FBig = false;
    std::set<uint64_t> FNamed;
    int64_t FValues = 0, FLinks = 0, FDirectoryBytes = 0;
};

}  // namespace

RPictureEnd PictureEnd(QIODevice& Dev)
{
    RPictureEnd r;
    if (!Dev.seek(0)) return r;
    const QByteArray head = Dev.peek(12);
    if (head.startsWith("\xFF\xD8")) {
        r.End = JpegEnd(Dev, r);
        if (r.End < 0) r.Fault = NoEnd();
    } else if (head.startsWith("\x89PNG")) {
        r.End = PngEnd(Dev, r);
    } else if (head.startsWith("GIF")) {
        // A walk running off the file: a cut picture, or junk read as its data.
        r.End = GifEnd(Dev, r);
        if (r.End < 0 && r.Fault.isEmpty()) r.Fault = NoEnd();
    } else if (head.startsWith("BM")) {
        r.End = BmpEnd(Dev, r);
    } else if (head.size() == 12 && head.startsWith("RIFF") && head.mid(8, 4) == "WEBP") {
        r.End = WebPEnd(Dev, r);
    } else if (head.startsWith("\xFF\x4F\xFF\x51") || head.startsWith(QByteArray("\0\0\0\x0CjP  ", 8))) {
        r.End = head.startsWith("\xFF\x4F") ? J2kEnd(Dev, 0, &r.Reach) : Jp2End(Dev, r);
        if (r.End < 0) r.Fault = NoEnd();
    } else if (head.startsWith("II*") || head.startsWith("II+") || head.startsWith(QByteArray("MM\0*", 4))
               || head.startsWith(QByteArray("MM\0+", 4))) {
        TTiffWalk tiff(Dev, r);
        r.End = tiff.End();
        if (r.End < 0 && r.Fault.isEmpty()) r.Fault = NoEnd();
    }
    if (r.End < 0) {
        r.Dropped.clear();
        r.Patches.clear();
    }
    if (r.Reach < 0 || r.End >= 0) r.Reach = r.End >= 0 ? r.End : Dev.size();
    return r;
}

RKeptBytes KeptBytes(const RPictureEnd& R, int64_t KeepEnd, int64_t DeviceSize, bool WebP)
{
    RKeptBytes k;
    int64_t from = 0;
    for (const RByteRun& d : R.Dropped) {
        const int64_t to = std::min(d.At, KeepEnd);
        if (to > from) k.Runs.push_back({from, to - from});
        from = d.At + d.Size;
    }
    if (KeepEnd > from) k.Runs.push_back({from, KeepEnd - from});
    for (const RByteRun& r : k.Runs) k.Size += r.Size;
    k.Patches = R.Patches;
    // A WebP's RIFF size then says where it ends.
    if (WebP && k.Size >= 12 && (!R.Dropped.empty() || KeepEnd < DeviceSize)) {
        const uint32_t riff = uint32_t(k.Size - 8);
        for (int i = 0; i < 4; ++i) k.Patches.push_back({4 + i, uint8_t(riff >> (8 * i))});
    }
    return k;
}
