#pragma once
// GIF animation test that walks the block structure without decoding, and
// the block walks the GIF size probe and the picture's end share. The
// device is read forward through one block of 64 KB (TByteStream): a file
// of millions of 1-byte sub-blocks costs one read call a block, not a seek
// a sub-block. Any thread.

#include <QString>

class QIODevice;

// True when the GIF file holds at least two images.
bool IsAnimatedGif(const QString& FileName);
bool IsAnimatedGif(QIODevice& dev);

class TByteStream;

namespace GifBlocks {
// The 13-byte header and the global colour table: the stream is then at
// the first block. False on a short file or a bad signature; Strict asks
// for "87a" or "89a" after "GIF".
bool ReadHeader(TByteStream& In, bool Strict);
// Data sub-blocks up to and including the terminator. False at the end.
bool SkipSubBlocks(TByteStream& In);
}  // namespace GifBlocks
