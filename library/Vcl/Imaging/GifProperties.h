#pragma once
// GIF animation test that walks the block structure without decoding.

#include <QString>

class QIODevice;

// True when the GIF file holds at least two images.
bool IsAnimatedGif(const QString& FileName);
bool IsAnimatedGif(QIODevice& dev);

namespace GifBlocks {
// Reads the 13-byte header and skips the global colour table. Leaves the
// device at the first block. False on a short file or a bad signature;
// `strict` asks for "87a" or "89a" after "GIF".
bool ReadHeader(QIODevice& dev, bool strict);
// Skips data sub-blocks up to and including the terminator. False on EOF.
bool SkipSubBlocks(QIODevice& dev);
}  // namespace GifBlocks
