/*
 * Tells whether a GIF holds two or more images by walking its blocks forward through a
 * TByteStream, without decoding any pixel data. IsAnimatedGif(QString) opens the file and hands
 * the device on; the device overload calls ReadHeader once, then SkipSubBlocks after each
 * extension and image descriptor.
 */
#include "Vcl/Imaging/GifProperties.h"

#include "Vcl/Imaging/BlockReader.h"

#include <QFile>

#include <memory>

namespace GifBlocks {

bool ReadHeader(TByteStream& In, bool Strict)
{
    // Byte 10 packs the global table flag (bit 7) and its size n (low three bits), giving 3 << (n
    // + 1) bytes; n = 7 gives 768.
    uint8_t h[13];
    if (!In.Read(h, 13)) return false;
    if (h[0] != 'G' || h[1] != 'I' || h[2] != 'F') return false;
    if (Strict && !(h[3] == '8' && (h[4] == '7' || h[4] == '9') && h[5] == 'a')) return false;
    // A table running past the file fails the skip; the blocks after it are
    // the callers' to read.
    return In.Skip((h[10] & 0x80) ? int64_t(3) << ((h[10] & 7) + 1) : 0);
}

bool SkipSubBlocks(TByteStream& In)
{
    for (;;) {
        // A negative byte is the end of the stream, and a zero length ends the run.
        const int n = In.Byte();
        if (n < 0) return false;
        if (n == 0) return true;
        if (!In.Skip(n)) return false;
    }
}

}  // namespace GifBlocks

bool IsAnimatedGif(QIODevice& dev)
{
    // A file of 12 bytes or fewer cannot hold the 13-byte header.
    if (dev.size() <= 12) return false;
    const auto in = std::make_unique<TByteStream>(dev);
    if (!GifBlocks::ReadHeader(*in, true)) return false;
    int images = 0;
    for (int b = in->Byte(); b >= 0; b = in->Byte()) {
        // An extension (0x21) skips its label byte, then its sub-blocks.
        if (b == 0x21) {
            if (in->Byte() < 0 || !GifBlocks::SkipSubBlocks(*in)) return false;
        } else if (b == 0x3B) {
            // The trailer ends the file with fewer than two images.
            return false;
        } else if (b == 0x2C) {
            uint8_t d[9];
            if (!in->Read(d, 9)) return false;
            // The descriptor's ninth byte packs the local table flag and size the same way as the
            // header's byte 10.
            if ((d[8] & 0x80) && !in->Skip(int64_t(3) << ((d[8] & 7) + 1))) return false;
            if (in->Byte() < 0 || !GifBlocks::SkipSubBlocks(*in)) return false;
            // Returns at the second image, so the rest of the file is never read.
            if (++images >= 2) return true;
        }
        // Any other byte is ignored.
    }
    return false;
}

bool IsAnimatedGif(const QString& FileName)
{
    QFile f(FileName);
    if (!f.open(QIODevice::ReadOnly)) return false;
    return IsAnimatedGif(f);
}
