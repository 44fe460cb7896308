#pragma once
// Where a picture's own bytes end inside its file, found by streaming the
// file's structure in small blocks (never the whole file in memory): past
// a JPEG's end-of-image marker, a PNG's IEND chunk (without one, its image
// data), a GIF's trailer, the last chunk a WebP's decoders read inside its
// RIFF size, the rows of an uncompressed BMP. The download check cuts what
// follows (a picture followed by 150 MB of zeros is kept as the picture).
// Any thread.

#include <cstdint>

class QIODevice;

// Bytes from the device's start to the picture's end (more than the
// device's size when a WebP or BMP says so); -1 when the kind has no end
// found here (TIFF, JPEG 2000, compressed BMPs) or the data ends first (a
// JPEG without its end marker, a chunk or block cut). The device's position
// is left anywhere.
int64_t PictureEnd(QIODevice& Dev);
