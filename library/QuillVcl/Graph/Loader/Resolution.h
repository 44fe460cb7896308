#pragma once
// Picture size from the file header, without decoding; bits per pixel of a bitmap.

#include <QString>

class QIODevice;
class TBitmap;

// Header size of a JPEG, PNG, GIF or BMP file, chosen by extension (a JPEG
// extension on a file of another kind falls back to its content signature);
// -1 x -1 for any other extension and on any fault.
void GetImageResolution(const QString& FileName, int& Width, int& Height);
// Bits per pixel of BMP's pixel format (pfDevice: the screen's depth; pfCustom: -1).
int GetBitsPerPixel(const TBitmap* BMP);

// The header probes on an open device (read from its start). Each gives
// true and the size, or false and -1 x -1. They read only headers and never
// allocate what the data claims.
bool ProbeJpegSize(QIODevice& dev, int& Width, int& Height);
bool ProbePngSize(QIODevice& dev, int& Width, int& Height);
bool ProbeGifSize(QIODevice& dev, int& Width, int& Height);
bool ProbeBmpSize(QIODevice& dev, int& Width, int& Height);
// A WebP's canvas (extended files, animations) or its picture's size.
bool ProbeWebPSize(QIODevice& dev, int& Width, int& Height);
bool ProbeTiffSize(QIODevice& dev, int& Width, int& Height);   // the first picture's
bool ProbeJpeg2000Size(QIODevice& dev, int& Width, int& Height); // a JP2 file or a code stream
// The content probe: the size by signature (JPEG, PNG, GIF, BMP, WebP, TIFF,
// JPEG 2000).
bool ProbeAnySize(QIODevice& dev, int& Width, int& Height);
