#pragma once
// Resizing by fitting parameters, into a box, by width or by percent.

#include "QuillVcl/Graph/ResizeParams.h"

#include "Platform/Bitmap.h"
#include <QImage>

// Output size from a copy of ResizeParams for BMP's size, then Stretch.
void SmartStretch(QImage* BMP, RResizeParams ResizeParams);
// Same with the default (auto zoom) parameters in a MaxWidth x MaxHeight box.
void SmartStretch(QImage* BMP, int MaxWidth, int MaxHeight);
// Fills the box, then crops the centre to exactly MaxWidth x MaxHeight.
void SmartStretchCrop(QImage* BMP, int MaxWidth, int MaxHeight);
// The size a Width x Height picture takes fitted into the box keeping its
// aspect ratio (at least 1 x 1).
QSize FitProportSize(int Width, int Height, int MaxWidth, int MaxHeight);
// Fits BMP into the box keeping its aspect ratio (enlarging or reducing).
void StretchProport(QImage* BMP, int MaxWidth, int MaxHeight);
// Makes BMP OutWidth wide keeping its aspect ratio.
void StretchProport(QImage* BMP, int OutWidth);
// A copy of BMP fitted into the box.
QImage StretchProportF(const QImage* BMP, int MaxWidth, int MaxHeight);
void StretchPercent(QImage* BMP, int ResizePercent);
void StretchPercentX(QImage* BMP, float ResizeTimes);
// The size StretchPercent and StretchPercentX make of a Size picture.
QSize PercentSize(QSize Size, int ResizePercent);
QSize PercentSizeX(QSize Size, float ResizeTimes);
// True when Width / Height is greater than SrcBMP's width / height.
bool AspectIsSmaller(const QImage* SrcBMP, int Width, int Height);

// The same on the suite's bitmap; the pixel format follows the picture.
void SmartStretch(TBitmap* BMP, RResizeParams ResizeParams);
void SmartStretch(TBitmap* BMP, int MaxWidth, int MaxHeight);
void SmartStretchCrop(TBitmap* BMP, int MaxWidth, int MaxHeight);
void StretchProport(TBitmap* BMP, int MaxWidth, int MaxHeight);
void StretchProport(TBitmap* BMP, int OutWidth);
// A new bitmap (the caller owns it).
TBitmap* StretchProportF(const TBitmap* BMP, int MaxWidth, int MaxHeight);
void StretchPercent(TBitmap* BMP, int ResizePercent);
void StretchPercentX(TBitmap* BMP, float ResizeTimes);
bool AspectIsSmaller(const TBitmap* SrcBMP, int Width, int Height);
