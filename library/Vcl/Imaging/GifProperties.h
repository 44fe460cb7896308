#pragma once
// GIF animation test that walks the block structure without decoding, and
// the block reader the GIF size probe shares. The device is read forward
// through one block of 64 KB: a file of millions of 1-byte sub-blocks costs
// one read call a block, not a seek a sub-block. Any thread.

#include <QString>

#include <cstdint>

class QIODevice;

// True when the GIF file holds at least two images.
bool IsAnimatedGif(const QString& FileName);
bool IsAnimatedGif(QIODevice& dev);

namespace GifBlocks {

// Reads a device forward from its position; one object per walk.
class TReader {
public:
    explicit TReader(QIODevice& Dev);
    // The next byte, -1 at the end.
    int Byte()
    {
        if (FAt == FHave && !Fill()) return -1;
        ++FPos;
        return uint8_t(FBuf[FAt++]);
    }
    // N bytes into Out; false past the end.
    bool Read(uint8_t* Out, int N);
    // Skips N bytes; false past the end.
    bool Skip(int64_t N);
    // The 13-byte header and the global colour table: the reader is then at
    // the first block. False on a short file or a bad signature; Strict asks
    // for "87a" or "89a" after "GIF".
    bool ReadHeader(bool Strict);
    // Data sub-blocks up to and including the terminator. False at the end.
    bool SkipSubBlocks();

private:
    bool Fill();

    QIODevice& FDev;
    int64_t FPos, FSize;
    int FAt = 0, FHave = 0;
    char FBuf[64 * 1024];
};

}  // namespace GifBlocks
