#pragma once
// Which PNG files the reader decodes without libpng's transforms.

#include <QByteArray>

// True for 8-bit RGB or RGBA, not interlaced, no transparent colour, no
// gamma other than sRGB's, sound chunks: the rows are inflated in one piece
// and unfiltered straight into the picture, with the pixels libpng gives.
bool PngDecodesDirect(const QByteArray& Data);
