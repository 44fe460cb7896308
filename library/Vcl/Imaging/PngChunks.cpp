/*
 * Walks a PNG's chunk headers and sets libpng's chunk limits. Walk reads each 8-byte header
 * through a read callback, refuses a chunk whose claimed length runs past the data, adds up the
 * image data lengths, and stops at IEND or at a header whose type is not four letters. The two
 * WalkPngChunks front ends feed it from a byte array or from a device; the device's position is
 * put back afterwards.
 */
#include "Vcl/Imaging/PngChunks.h"

#include "Vcl/Imaging/BlockReader.h"

#include <QBuffer>
#include <QIODevice>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <functional>

namespace {

constexpr char kSignature[] = "\x89PNG\r\n\x1a\n";

uint32_t ReadBE32(const uint8_t* p) { return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]; }

// Read(At, Out) fills 8 bytes at At; Size is the data's length.
RPngChunks Walk(int64_t Size, const std::function<bool(int64_t, uint8_t*)>& Read,
                const std::function<void(int64_t, const uint8_t*)>& Each = {})
{
    RPngChunks r;
    uint8_t h[8];
    if (Size < 8 || !Read(0, h) || std::memcmp(h, kSignature, 8) != 0) return r;
    bool idatDone = false;
    for (int64_t at = 8; at < Size;) {
        if (Size - at < 8 || !Read(at, h)) {
            r.Fault = QStringLiteral("a chunk header is cut off at byte %1").arg(at);
            return r;
        }
        const uint32_t len = ReadBE32(h);
        QString type;
        for (int i = 4; i < 8; ++i) type += std::isalpha(h[i]) ? QChar(h[i]) : QChar('?');
        // A chunk takes 12 bytes beyond its data (length, type, CRC). For example, at 8 in a
        // 100-byte file, a length of 90 needs 102 bytes but only 92 are left, so it is refused.
        if (len > 0x7FFFFFFFu || int64_t(len) + 12 > Size - at) {
            r.Fault = QStringLiteral("chunk %1 claims %2 bytes, more than the %3 bytes left in the file")
                          .arg(type)
                          .arg(len)
                          .arg(Size - at - 12 > 0 ? Size - at - 12 : 0);
            return r;
        }
        // Four bytes that are no chunk name: no decoder reads on (libpng
        // stops at them), nor does the walk.
        if (!std::all_of(h + 4, h + 8, [](uint8_t c) { return std::isalpha(c); })) return r;
        const bool idat = std::memcmp(h + 4, "IDAT", 4) == 0;
        if (Each) Each(at, h);
        if (idat) r.ImageBytes += len;
        at += 12 + int64_t(len);
        // ImageEnd follows only the first run of image data chunks. Once another chunk has come
        // after them, later IDATs still add to ImageBytes but leave ImageEnd where it is.
        if (idat && !idatDone) r.ImageEnd = at;
        if (!idat && r.ImageEnd > 0) idatDone = true;
        if (std::memcmp(h + 4, "IEND", 4) == 0) {
            r.End = at;
            return r;
        }
    }
    return r;
}

}  // namespace

RPngChunks WalkPngChunks(const QByteArray& Data)
{
    const auto* p = reinterpret_cast<const uint8_t*>(Data.constData());
    // Walk checks that 8 bytes remain before every read, so the copy stays inside Data.
    return Walk(Data.size(), [p](int64_t At, uint8_t* Out) {
        std::memcpy(Out, p + At, 8);
        return true;
    });
}

RPngChunks WalkPngChunks(QIODevice& Dev, const std::function<void(int64_t, const uint8_t*)>& Each)
{
    const qint64 back = Dev.pos();
    TBlockReader in(Dev);
    RPngChunks r = Walk(in.Size(), [&in](int64_t At, uint8_t* Out) { return in.Read(At, Out, 8); }, Each);
    Dev.seek(back);
    return r;
}

void LimitPngChunks(png_structp Png, uint64_t FileBytes)
{
    png_set_chunk_malloc_max(Png, png_alloc_size_t(std::max<uint64_t>(FileBytes, 1)));
    // Text, EXIF, colour profiles and palette suggestions: no reader here
    // uses them, libpng passes over them unread.
    static const png_byte kPassed[] = "tEXt\0zTXt\0iTXt\0eXIf\0iCCP\0sPLT";
    // Each name takes 5 bytes with its NUL, the literal's own terminator included: 30 / 5 gives 6
    // names.
    png_set_keep_unknown_chunks(Png, PNG_HANDLE_CHUNK_NEVER, kPassed, int(sizeof kPassed / 5));
}

void PngWarningLimit(png_structp Png, png_const_charp Msg)
{
    if (Msg && std::strstr(Msg, "chunk data is too large")) png_error(Png, Msg);
}
