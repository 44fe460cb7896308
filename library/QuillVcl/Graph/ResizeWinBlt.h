#pragma once
// Stretching a bitmap to a fixed size with the area/bicubic resampler.

#include "Platform/Bitmap.h"
#include <QImage>

// A new bitmap of OutWidth x OutHeight with BMP stretched into it. It keeps
// BMP's format when that has 15, 16, 24 or 32 bits per pixel, else it is
// the working 24-bit format.
QImage StretchF(const QImage* BMP, int OutWidth, int OutHeight);
// StretchF, and BMP takes the result.
void Stretch(QImage* BMP, int OutWidth, int OutHeight);

// The same on the suite's bitmap. StretchF returns a new bitmap (the caller
// owns it); the pixel format follows the picture.
TBitmap* StretchF(const TBitmap* BMP, int OutWidth, int OutHeight);
void Stretch(TBitmap* BMP, int OutWidth, int OutHeight);
