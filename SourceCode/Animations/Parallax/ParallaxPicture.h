#pragma once
// Pixel work of the parallax engine (ParallaxEngine.h): reading a layer's
// PNG header, decoding only the part of a layer picture that can ever be
// shown (row by row from the file, so the whole picture is never held),
// premultiplying, and the scan-line copy and blend of one frame's rows.
// Pure functions on the caller's data; any thread.

#include <QImage>
#include <QRect>
#include <cstdint>
#include <functional>
#include <vector>

class QIODevice;

struct RPngHeader {
    int64_t Width = 0, Height = 0;
    int BitDepth = 0, ColorType = 0, Interlace = 0;
};

// The signature and IHDR (the first 29 bytes); false when the bytes are no PNG.
bool ReadPngHeader(const QByteArray& Head, RPngHeader& H);

// True for the pictures ReadPngPart decodes itself: 8-bit RGB or RGBA
// without interlacing (the transparency key and gamma are looked at while
// reading).
bool PngRowsReadable(const RPngHeader& H);

// Reads the PNG from Dev (positioned at its start) row by row and returns
// the rectangle Keep of it, premultiplied (Format_ARGB32_Premultiplied, the
// same pixels as the whole picture decoded and premultiplied). Rows below
// Keep are not read. A null image, with nothing kept, when the picture turns
// out to need the whole-picture decoder (a transparency key, a gamma other
// than sRGB's). Raises Exception for damage and when Cancelled says so.
QImage ReadPngPart(QIODevice& Dev, const RPngHeader& H, const QRect& Keep, const std::function<bool()>& Cancelled);

// One flag a row of a 32-bit picture: 1 where every pixel of the row is
// opaque (alpha 255), so nothing below shows through it.
std::vector<uint8_t> OpaqueRowsOf(const QImage& Img);

// c := round(c * a / 255) over N 0xAARRGGBB pixels.
void PremultiplyRow(uint32_t* P, int N);

// Opaque copy of N pixels (the alpha byte set to 255).
void CopyOpaqueRow(uint32_t* D, const uint32_t* S, int N);
// Premultiplied source over opaque destination, N pixels:
// d := s + d * (255 - sa) / 255 rounded, alpha 255; a transparent source
// pixel leaves d as it is.
void BlendRow(uint32_t* D, const uint32_t* S, int N);
