#pragma once
// Where a picture's own bytes end inside its file, and which of its blocks
// are only metadata over the bound, found by streaming the file's structure
// in small blocks (never the whole file in memory): past a JPEG's
// end-of-image marker, a PNG's IEND chunk (without one, its image data), a
// GIF's trailer, the last chunk a WebP's decoders read, the rows of an
// uncompressed BMP or the end-of-bitmap code of a run-length coded one
// (within the data size its header gives and its rows), or a v5 BMP's
// colour profile where that ends later, a
// JPEG 2000 code stream's end marker (or its last box), the furthest block
// a TIFF's directories point to. Without its end, where its structure
// stops being a picture's (Reach). Memory and time are bounded by the
// file's size whatever its structure claims. The download check
// (PictureFile.h) cuts what follows and leaves out the blocks named here:
// a picture followed by 150 MB of junk, or holding a 150 MB private chunk,
// is kept as the picture; a decode of any file other than a JPEG reads the
// same bytes (Graphic.h, PictureBytes). Any thread.

#include <QString>

#include <cstdint>
#include <utility>
#include <vector>

class QIODevice;

// Bytes a file may hold past its picture's end before the download check
// cuts them (a download on its way) or refuses the file.
inline constexpr int64_t kTrailerSlack = 64 * 1024;
// Metadata a kept picture may hold (text, EXIF, XMP, colour profiles,
// private chunks and boxes, together): a camera's file holds far less.
inline constexpr int64_t kMetadataBound = 4 << 20;

struct RByteRun {
    int64_t At = 0;
    int64_t Size = 0;
};

struct RPictureEnd {
    // Bytes from the device's start to the picture's end (more than the
    // device's size when a WebP or BMP says so); -1 when the kind has no end
    // found here (BMPs compressed otherwise) or the data ends first.
    int64_t End = -1;
    // Where the picture's own bytes end when End is not found: where its
    // structure stops being a picture's (junk after a cut: runs no row
    // holds, sub-blocks longer than a frame's pixels can take, a JPEG 2000
    // tile-part's end), else the device's size. End when it is found.
    int64_t Reach = -1;
    // Whole JPEG segments (a colour profile's all together), PNG chunks,
    // GIF extensions, WebP chunks or JP2 boxes before End that no decoder
    // reads, past the metadata bound, and
    // the junk inside a JP2's code stream box past its code stream's end:
    // left out of a kept file (in order, apart). A PNG's chunks keep their own checksums.
    std::vector<RByteRun> Dropped;
    // Bytes to set in the kept file when anything is left out or cut (a
    // WebP's flags no longer naming metadata it lost, a JP2 code stream
    // box's length): position in the kept file, value.
    std::vector<std::pair<int64_t, uint8_t>> Patches;
    // Why the file is no picture to keep: a JPEG, GIF, JPEG 2000 or TIFF
    // whose end is not in the file (a GIF cut short and followed by junk
    // reads as sub-blocks running off it), a run-length coded BMP without
    // its end-of-bitmap code, an uncompressed one holding less than its
    // pixels, a BMP whose colour profile runs past the file, a TIFF whose
    // directories are longer than the file, metadata over the bound that
    // cannot be left out (a TIFF's tags, a PNG chunk the pixels depend on,
    // a JPEG's colour segments, a BMP's colour profile). Empty otherwise.
    QString Fault;
    // A PNG's: why its chunk walk refuses it (a chunk running past the
    // file: the decoders' rule, PngChunks.h), and its image data's bytes.
    QString ChunkFault;
    int64_t ImageBytes = 0;
};

// The device's position is left anywhere.
RPictureEnd PictureEnd(QIODevice& Dev);

// The bytes a file kept by the check holds, as runs of the device's: its
// bytes up to KeepEnd but the runs R.Dropped, then R.Patches and, for a
// WebP that lost anything, its RIFF size set (positions in the kept bytes).
// The download check writes them; a decode of a file reads them (Graphic.h,
// PictureBytes).
struct RKeptBytes {
    std::vector<RByteRun> Runs;
    std::vector<std::pair<int64_t, uint8_t>> Patches;
    int64_t Size = 0;
};
RKeptBytes KeptBytes(const RPictureEnd& R, int64_t KeepEnd, int64_t DeviceSize, bool WebP);
