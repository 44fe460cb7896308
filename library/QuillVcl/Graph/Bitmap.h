#pragma once
// Creating, sizing, filling and centring bitmaps with a memory check.

#include "Platform/Bitmap.h"

#include <cstdint>

// Sets the size. An out-of-memory fault is reported to the user (a warning
// box on the main thread, a log warning elsewhere) and the result is false;
// the bitmap then keeps its former size. Other faults pass on.
bool SetLargeSize(TBitmap* BMP, int Width, int Height);
// New bitmap of that format and size; raises EOutOfMemory (after the
// warning) when the memory is not there.
TBitmap* CreateBitmap(int Width, int Height, TPixelFormat PixelFormat = pf24bit);
TBitmap* CreateBitmap(int Width, int Height, TColor Color, TPixelFormat PixelFormat = pf24bit);
void FillBitmap(TBitmap* BMP, TColor Color);
// Width x Height x (bits per pixel of BMP's format div 8).
int64_t PredictBitmapRamSize(const TBitmap* BMP, int Width, int Height);
// Copies Source centred into InDest (cropping the axes where it is larger).
void CenterBitmap(const TBitmap* Source, TBitmap* InDest);
// 0 landscape, 1 portrait, 2 square.
int GetOrientation(int Width, int Height);
bool IsLandscape(int Width, int Height);
