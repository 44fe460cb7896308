#pragma once
// Which PNG files the reader decodes without libpng's transforms.

#include <QByteArray>
#include <cstdint>

// True for 8-bit RGB or RGBA, not interlaced, no transparent colour, no
// gamma other than sRGB's, sound chunks: the rows are inflated in one piece
// and unfiltered straight into the picture, with the pixels libpng gives.
bool PngDecodesDirect(const QByteArray& Data);

// Test seam of the two-thread decode of large pictures: Hook (null: none)
// runs on the inflating thread after each hand-over of Inflated bytes, and
// once at the end with Finished set and Ok telling whether the stream
// inflated whole.
using TPngHandOverHook = void (*)(uint64_t Inflated, bool Finished, bool Ok);
void SetPngHandOverHook(TPngHandOverHook Hook);
