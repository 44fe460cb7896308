#pragma once
// The chunk walk every PNG decode runs before libpng or Qt sees the file,
// and the libpng limits every reader made here sets. libpng allocates (and
// clears) the length a text, profile or palette chunk claims before it
// finds the data missing, so a 54-byte file could cost 2 GB: a chunk that
// runs past the end of the data is refused first. The PNG loader, the Qt
// reader, Sitesweep's preview and the parallax row reader call it; the
// download check takes the picture's end from it. Any thread.

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>
#include <png.h>

class QIODevice;

struct RPngChunks {
    QString Fault;          // why the chunks are refused; empty when sound
    int64_t End = -1;       // just past IEND; -1 when the chunks end first
    int64_t ImageEnd = -1;  // just past the last chunk of the image data
    int64_t ImageBytes = 0; // the image data chunks' bytes up to IEND
};

// Walks the chunks from the signature to IEND, the end of the data or four
// bytes that name no chunk (zeros after the image data: what follows is no
// part of the picture). Data that is not a PNG gives no fault.
RPngChunks WalkPngChunks(const QByteArray& Data);
// The same from the device's start, reading the chunk headers only; Each
// (when given) gets every whole chunk met: its position and its 8-byte
// header (length and type).
RPngChunks WalkPngChunks(QIODevice& Dev, const std::function<void(int64_t, const uint8_t*)>& Each = {});

// Bounds libpng's chunk allocations by the file's size (no chunk holds more
// than its file) and has it pass over the metadata chunks (text, EXIF,
// colour profile, suggested palettes) without reading them into memory; the
// reader's warning handler then passes its messages to PngWarningLimit.
void LimitPngChunks(png_structp Png, uint64_t FileBytes);
// Ends the decode (png_error) when Msg is libpng's report of a chunk over
// the limit: libpng warns and would allocate it all the same.
void PngWarningLimit(png_structp Png, png_const_charp Msg);
