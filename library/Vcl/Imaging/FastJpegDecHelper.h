#pragma once
// File entry of the fast JPEG decoder: reads a file into memory, decodes it
// and returns a bitmap in the working format (kWorkFormat).

#include <QImage>
#include <QRect>
#include <QString>

struct RJpegImage;

// A new Width x Height bitmap on the decoded pixel buffer; a null image for
// a nil record. The bitmap shares the buffer (it stays valid after JpegFree)
// and the fourth byte of each pixel becomes 0xFF. Raises EOutOfMemory when
// the bitmap cannot be made.
QImage JpegToBitmap(RJpegImage* Image);

// Decodes FileName with the fast decoder. Returns a null image on any fault;
// ErrorMsg then says why ("File is too small!", "JPEG_EOF!", ...) or stays
// empty when the file could not be opened.
QImage LoadJpegFast(const QString& FileName, QString& ErrorMsg);
QImage LoadJpegFast(const QString& FileName);
// Only the part Part of the stored picture (cut to it; a null rectangle: the
// whole), with the pixels the whole decode has there.
QImage LoadJpegFast(const QString& FileName, const QRect& Part, QString& ErrorMsg);
