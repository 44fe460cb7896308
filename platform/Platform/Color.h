#pragma once
// TColor is 0x00BBGGRR (red in the low byte), as stored in the suite's files.
// The working bitmap is a QImage in kWorkFormat: 4 bytes a pixel, in memory
// blue, green, red, unused - the byte order the pixel loops expect.

#include <QColor>
#include <QImage>
#include <cstdint>

using TColor = uint32_t;

constexpr QImage::Format kWorkFormat = QImage::Format_RGB32;

constexpr TColor RGBToColor(uint8_t r, uint8_t g, uint8_t b)
{
    return TColor(r) | (TColor(g) << 8) | (TColor(b) << 16);
}
constexpr uint8_t GetRValue(TColor c) { return uint8_t(c & 0xFF); }
constexpr uint8_t GetGValue(TColor c) { return uint8_t((c >> 8) & 0xFF); }
constexpr uint8_t GetBValue(TColor c) { return uint8_t((c >> 16) & 0xFF); }

inline QColor ToQColor(TColor c) { return QColor(GetRValue(c), GetGValue(c), GetBValue(c)); }
inline TColor FromQColor(const QColor& c)
{
    const QColor rgb = c.toRgb();
    return RGBToColor(uint8_t(rgb.red()), uint8_t(rgb.green()), uint8_t(rgb.blue()));
}
// A pixel of a kWorkFormat scan line (0xFFRRGGBB as a 32-bit value).
constexpr uint32_t ColorToPixel(TColor c)
{
    return 0xFF000000u | (uint32_t(GetRValue(c)) << 16) | (uint32_t(GetGValue(c)) << 8) | GetBValue(c);
}
constexpr TColor PixelToColor(uint32_t px)
{
    return RGBToColor(uint8_t(px >> 16), uint8_t(px >> 8), uint8_t(px));
}

// Standard colours used by the callers.
constexpr TColor clBlack = 0x000000, clWhite = 0xFFFFFF, clRed = 0x0000FF, clLime = 0x00FF00,
                 clBlue = 0xFF0000, clGray = 0x808080, clSilver = 0xC0C0C0, clYellow = 0x00FFFF,
                 clFuchsia = 0xFF00FF, clAqua = 0xFFFF00, clNavy = 0x800000, clMaroon = 0x000080,
                 clGreen = 0x008000, clOlive = 0x008080, clPurple = 0x800080, clTeal = 0x808000;
