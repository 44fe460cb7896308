#pragma once
// The suite's bitmap: a QImage with a pixel format and a canvas whose font,
// pen and brush persist between drawing calls (the VCL TBitmap/TCanvas pair).
//
// pf24bit pictures are stored in kWorkFormat (QImage::Format_RGB32): 4 bytes
// a pixel, blue, green, red, unused in memory. Scan-line loops read
// ScanLine(y)[x * 4 + 0..2] as B, G, R and write 0xFF into the fourth byte.

#include "Platform/Color.h"
#include "Platform/FontStyle.h"
#include "Platform/HugePages.h"

#include <QFont>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QVector>
#include <cstdint>
#include <memory>

enum TPixelFormat { pfDevice, pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit, pfCustom };

// QImage format that stores a pixel format (pf4bit is held in 8 bits a pixel).
QImage::Format ImageFormatOf(TPixelFormat pf);
// Pixel format of a QImage format (pfCustom for formats with no VCL kind).
TPixelFormat PixelFormatOf(QImage::Format f);
// True for the 4-byte formats the pixel loops take (RGB32, ARGB32, ARGB32_Premultiplied).
bool IsFourByteFormat(QImage::Format f);


struct TFont {
    QString Name = QStringLiteral("Segoe UI");
    int Size = 10;           // points (96 dots an inch on a bitmap)
    TColor Color = clBlack;
    TFontStyles Style;
    QFont ToQFont() const;
    void Assign(const QFont& f);
    bool operator==(const TFont&) const = default;
};

enum TPenStyle { psSolid, psDash, psDot, psClear };
struct TPen {
    TColor Color = clBlack;
    int Width = 1;
    TPenStyle Style = psSolid;
};

enum TBrushStyle { bsSolid, bsClear };
struct TBrush {
    TColor Color = clWhite;
    TBrushStyle Style = bsSolid;
};

// DrawText flags (the values callers pass around, as in the Windows API).
enum : unsigned {
    DT_LEFT = 0x0, DT_CENTER = 0x1, DT_RIGHT = 0x2, DT_VCENTER = 0x4, DT_BOTTOM = 0x8,
    DT_WORDBREAK = 0x10, DT_SINGLELINE = 0x20, DT_EXPANDTABS = 0x40, DT_NOCLIP = 0x100,
    DT_CALCRECT = 0x400, DT_NOPREFIX = 0x800, DT_END_ELLIPSIS = 0x8000,
    DT_MODIFYSTRING = 0x10000,
};

class TBitmap;

// Draws on a QImage with the persistent font, pen and brush. Every call opens
// its own QPainter, so the image may be resized between calls.
class TCanvas {
public:
    explicit TCanvas(QImage* target) : FTarget(target) {}

    TFont Font;
    TPen Pen;
    TBrush Brush;

    QImage* Target() const { return FTarget; }

    int TextWidth(const QString& text) const;
    int TextHeight(const QString& text) const;
    QSize TextExtent(const QString& text) const;
    // Text with its cell's top-left at (x, y); an opaque brush fills the cell first.
    void TextOut(int x, int y, const QString& text);
    // Text in a rectangle with DT_ flags; DT_CALCRECT only measures into r.
    // Returns the height of the text.
    int DrawText(const QString& text, QRect& r, unsigned flags);

    void FillRect(const QRect& r);                  // brush
    void Rectangle(int x1, int y1, int x2, int y2); // pen outline, brush inside; x2, y2 exclusive
    void Polygon(const QVector<QPoint>& points);    // pen outline, brush inside
    void MoveTo(int x, int y) { FPenPos = QPoint(x, y); }
    void LineTo(int x, int y);
    QPoint PenPos() const { return FPenPos; }

    void Draw(int x, int y, const QImage& src);
    void Draw(int x, int y, const TBitmap& src);
    // Copies srcRect of src to destRect (stretching when the sizes differ).
    void CopyRect(const QRect& destRect, const QImage& src, const QRect& srcRect);
    void CopyRect(const QRect& destRect, const TCanvas& src, const QRect& srcRect);
    void StretchDraw(const QRect& destRect, const QImage& src);

private:
    QImage* FTarget;
    QPoint FPenPos;
};

class TBitmap {
public:
    TBitmap();
    TBitmap(int width, int height, TPixelFormat pf = pf24bit);
    explicit TBitmap(const QImage& image);  // pixel format taken from the image
    TBitmap(const TBitmap&) = delete;
    TBitmap& operator=(const TBitmap&) = delete;
    ~TBitmap();

    int Width() const { return FImage.width(); }
    int Height() const { return FImage.height(); }
    bool Empty() const { return FImage.isNull() || FImage.width() == 0 || FImage.height() == 0; }

    // Sets the size, keeping the top-left part of the picture; new pixels are
    // white. Raises EOutOfMemory when the pixels cannot be had; the bitmap
    // keeps its old size and picture then. Negative sizes count as 0.
    void SetSize(int width, int height);
    // The same for a caller that writes every pixel next: an empty bitmap
    // gets its pixels without the white fill (their values are undefined).
    void SetSizeUnfilled(int width, int height);
    void SetWidth(int width) { SetSize(width, Height()); }
    void SetHeight(int height) { SetSize(Width(), height); }

    TPixelFormat PixelFormat() const { return FPixelFormat; }
    // Converts the picture to the new format.
    void SetPixelFormat(TPixelFormat pf);

    // Copies picture, format and canvas state.
    void Assign(const TBitmap& src);
    // Takes the image (pixel format from its format; unknown formats become pf32bit).
    void Assign(const QImage& image);

    QImage& Image() { return FImage; }
    const QImage& Image() const { return FImage; }
    uint8_t* ScanLine(int y) { return FImage.scanLine(y); }
    const uint8_t* ScanLine(int y) const { return FImage.constScanLine(y); }
    qsizetype BytesPerLine() const { return FImage.bytesPerLine(); }

    TCanvas& Canvas() { return *FCanvas; }
    const TCanvas& Canvas() const { return *FCanvas; }

private:
    void Resize(int width, int height, bool fill);

    QImage FImage;
    TPixelFormat FPixelFormat = pf24bit;
    std::unique_ptr<TCanvas> FCanvas;
};

// Runs Op on the bitmap's picture (Op takes a QImage*; a nil bitmap gives it
// nil, so Op's own checks report it). When Op changed the picture's format,
// the pixel format follows it: a picture that came back in the working
// 24-bit format makes the bitmap pf24bit, one that came back 32-bit pf32bit.
template <class TOp> void ApplyToImage(TBitmap* BMP, TOp&& Op)
{
    if (!BMP) {
        Op(static_cast<QImage*>(nullptr));
        return;
    }
    const QImage::Format before = BMP->Image().format();
    Op(&BMP->Image());
    if (BMP->Image().format() != before) BMP->Assign(QImage(BMP->Image()));
}

// Allocates a QImage or raises EOutOfMemory (also when the size exceeds the
// memory limit below, where an over-committing allocator would say yes).
QImage AllocImage(int width, int height, QImage::Format format);
// Physical memory of the machine in bytes (0 when unknown).
uint64_t PhysicalMemoryBytes();
// Largest picture AllocImage makes, in bytes; 0 (the default) means a
// quarter of the physical memory, at most 4 GiB. Lets a program (or a test)
// set another bound. Qt's image readers allocate by the same limit.
void SetImageMemoryLimit(uint64_t bytes);
uint64_t ImageMemoryLimit();
