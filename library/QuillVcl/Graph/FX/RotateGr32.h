#pragma once
// Turning a bitmap with a chosen resampler and kernel and blending it onto another.

#include "Platform/Bitmap.h"
#include <QImage>

// Resampler indices: 0 nearest, 1 linear, 2 draft, 3 kernel. Kernel indices
// 0 to 13: box, linear, cosine, spline, cubic, Mitchell, Albrecht, Lanczos,
// Gaussian, Blackman, Hann, Hamming, sinsh, Hermite.
void RotateBitmapGR32(const QImage* Source, QImage* Destination, int X, int Y, float Angle, int ResamplerIdx,
                      int KernelIdx);
// The same on the suite's bitmaps; Destination keeps its pixel format.
void RotateBitmapGR32(const TBitmap* Source, TBitmap* Destination, int X, int Y, float Angle, int ResamplerIdx,
                      int KernelIdx);
