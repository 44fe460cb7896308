#pragma once
// Scalora's picture routines: loading any supported file into a bitmap,
// the resized copies and the JPEG size at a quality. Every bitmap returned
// is new and owned by the caller; nullptr means no result. Any thread.

#include "Platform/Errors.h"

#include <QByteArray>
#include <QSize>
#include <QString>
#include <functional>

class TBitmap;
class TJPEGImage;

// A target side outside 1..kMaxTargetSide, or pixels the machine cannot hold.
class EResizeSize : public Exception { using Exception::Exception; };

constexpr int kMaxTargetSide = 32768;

// The picture as a pf24bit bitmap, stored as it is (no EXIF turn), through
// the loader's one entry point (LoadPicture: every format it reads, its
// limits; a JPEG 2000 or a BMP of any size above 0); nullptr when it gives
// none.
TBitmap* LoadPictureFile(const QString& FileName);
// The same for a resize to OutputFor(Own) (Own: the picture's own size, set
// here): a picture shrunk both ways comes decoded no larger than that
// output needs (at least its size) where the loader decodes its format
// reduced, others whole. When
// Refuse(Own) holds for the size in the file's header, nothing is decoded:
// nullptr with Own set.
TBitmap* LoadPictureFile(const QString& FileName, const std::function<QSize(QSize)>& OutputFor, QSize& Own,
                         const std::function<bool(QSize)>& Refuse = nullptr);
// The picture's own size from the file's header (the loader's probe: every
// format whose header tells it), nothing decoded; empty for other files.
QSize HeaderPictureSize(const QString& FileName);

// A pf24bit bitmap of Width x Height resampled from Bitmap; nullptr when
// Bitmap has a side of 11 pixels or less. Raises EResizeSize for a target
// side outside 1..kMaxTargetSide or pixels beyond memory.
TBitmap* ResizeBitmapTo(TBitmap* Bitmap, int Width, int Height);
// The size ResizeBitmapPercent makes: W + Round(W * Percent / 100), halves
// to even.
int PercentSide(int Side, int Percent);
// Positive enlarges, negative shrinks, 0 copies. Below -99 raises
// Exception "Invalid ResizePercent parameter!".
TBitmap* ResizeBitmapPercent(TBitmap* Bitmap, int Percent);

// Sets the quality (1..100, else ERangeError), compresses in memory, loads
// the JPEG back from there and returns the byte size.
qint64 JpegSizeAtQuality(TJPEGImage& Jpeg, int Quality);
