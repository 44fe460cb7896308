#pragma once
// Pictures on a block larger than their rows, for decoders that stage their
// data in the picture's own memory before the rows are written (the PNG
// reader inflates its filtered rows there). Any thread.

#include <QImage>
#include <cstddef>

// AllocImage (Platform/Bitmap.h) on a block of at least MinBytes bytes.
QImage AllocImage(int width, int height, QImage::Format format, size_t MinBytes);
