#pragma once
// Bitmaps and pictures to JPEG: as a memory stream, a JPEG object or a file.

#include <QString>

class TBitmap;
class TGraphic;
class TJPEGImage;
class TBrixMemStream;

// New memory stream holding BMP as a 24-bit colour JPEG; its position is
// left at the end.
TBrixMemStream* Bmp2JpgStream(const TBitmap* BMP, int Quality);
// New JPEG object holding BMP at that quality.
TJPEGImage* Bmp2Jpg(const TBitmap* BMP, int Quality);
// Writes BMP as a JPEG file, creating its folder first.
void Bmp2Jpg(const TBitmap* BMP, const QString& OutputFile, int Quality);
// Writes any picture as a JPEG file (the folder must exist).
void Graph2Jpg(const TGraphic* Graph, const QString& OutputFile, int Quality);
