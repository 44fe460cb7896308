/*
 * Text helpers for bitmaps and canvases: centring text, computing centred x positions, shadowed
 * text, and an average character size. DrawTextShadowBox darkens a full-width band at the top or
 * bottom, copies it into a work bitmap where shadow text is drawn and blurred, copies it back, and
 * then draws the text sharply over it.
 */
#include "QuillVcl/Graph/Text.h"

#include "Platform/Errors.h"
#include "Platform/PixelOps.h"

#include <algorithm>
#include <cstring>

void CenterText(TBitmap* BMP, const QString& Text)
{
    if (!BMP) throw Exception(QStringLiteral("CenterText: BMP parameter cannot be nil"));
    // Empty text returns before the brush style is changed.
    if (Text.isEmpty()) return;
    TCanvas& c = BMP->Canvas();
    c.Brush.Style = bsClear;
    const QSize ext = c.TextExtent(Text);
    // Integer halving is used. For example, a 640-wide bitmap with 100-wide text puts it at x =
    // 270. Text wider than the bitmap gets a negative x.
    c.TextOut((BMP->Width() - ext.width()) / 2, (BMP->Height() - ext.height()) / 2, Text);
}

void CenterText(TBitmap* BMP, const QString& Text, const QString& FontName, int FontSize, TColor FontColor)
{
    if (!BMP) throw Exception(QStringLiteral("CenterText: BMP parameter cannot be nil"));
    // The font settings stay on the bitmap's canvas after the call.
    BMP->Canvas().Font.Name = FontName;
    BMP->Canvas().Font.Size = FontSize;
    BMP->Canvas().Font.Color = FontColor;
    CenterText(BMP, Text);
}

int CenterTextX(TBitmap* BMP, const QString& Text)
{
    Assert(BMP != nullptr, QStringLiteral("CenterTextX: BMP is NIL"));
    return (BMP->Width() - BMP->Canvas().TextWidth(Text)) / 2;
}

int CenterTextX(TCanvas* Canvas, const QString& Text, const QRect& Rect)
{
    Assert(Canvas != nullptr, QStringLiteral("CenterTextX: Canvas is NIL"));
    return Rect.left() + (Rect.width() - Canvas->TextWidth(Text)) / 2;
}

void DrawTextShadowBox(TBitmap* BMP, const QString& Text, bool AtTop, TColor ShadowColor, uint8_t Opacity,
                       uint8_t Blur)
{
    Assert(BMP != nullptr, QStringLiteral("DrawTextShadowBox: BMP is NIL"));
    Assert(BMP->PixelFormat() == pf24bit, QStringLiteral("DrawTextShadowBox: Wrong pixel format! Expected pf24bit."));
    if (BMP->Empty()) return;
    TCanvas& canvas = BMP->Canvas();
    const TColor fontColor = canvas.Font.Color;
    const QSize ext = canvas.TextExtent(Text);
    const int tw = ext.width(), th = ext.height();
    const int w = BMP->Width();

    // The work bitmap is as wide as BMP and one text line high.
    TBitmap work(w, th, pf24bit);
    work.Canvas().Font = canvas.Font;
    work.Image().fill(ColorToPixel(clBlack));

    // Darken the band.
    const int bandY = AtTop ? 0 : BMP->Height() - th;
    QImage& img = BMP->Image();
    // The black work bitmap is blended over the band at Opacity before the work bitmap is reused.
    AlphaBlendConst(img, 0, bandY, work.Image(), work.Image().rect(), Opacity);

    // The band into the work bitmap, shadow text, blur, and back.
    const int y0 = std::max(0, bandY), y1 = std::min(BMP->Height(), bandY + th);
    for (int y = y0; y < y1; ++y)
        std::memcpy(work.ScanLine(y - bandY), img.constScanLine(y), size_t(w) * 4);
    const int x = (w - tw) / 2;
    work.Canvas().Font.Color = ShadowColor;
    work.Canvas().Brush.Style = bsClear;
    work.Canvas().TextOut(x, 0, Text);
    BlurPasses(work.Image(), Blur, 1);
    for (int y = y0; y < y1; ++y)
        std::memcpy(img.scanLine(y), work.ScanLine(y - bandY), size_t(w) * 4);

    const TBrushStyle brush = canvas.Brush.Style;
    canvas.Font.Color = fontColor;
    canvas.Brush.Style = bsClear;
    // The text is drawn last, in the canvas's original colour at the same x, so it sits sharp over
    // the blurred shadow.
    canvas.TextOut(x, bandY, Text);
    canvas.Brush.Style = brush;
}

void DrawTextShadow3DSoft(TCanvas* aCanvas, const QString& Text, int X, int Y, TColor ShadowColor)
{
    Assert(aCanvas != nullptr, QStringLiteral("DrawTextShadow3DSoft: aCanvas is NIL"));
    const TColor kept = aCanvas->Font.Color;
    // The brush is left at bsClear after the call; only the font colour is restored.
    aCanvas->Brush.Style = bsClear;
    aCanvas->Font.Color = ShadowColor;
    // The two shadow copies, at (X+1, Y+1) and (X+1, Y), thicken the shadow on the right and
    // below.
    aCanvas->TextOut(X + 1, Y + 1, Text);
    aCanvas->TextOut(X + 1, Y, Text);
    aCanvas->Font.Color = kept;
    aCanvas->TextOut(X, Y, Text);
}

void GetAverageCharSize(TCanvas* Canvas, QSize& Size)
{
    Assert(Canvas != nullptr, QStringLiteral("GetAverageCharSize: Canvas cannot be nil"));
    const QSize ext = Canvas->TextExtent(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // The 52 letters are averaged. For example, an extent 364 wide gives an average width of 7.
    Size = QSize(ext.width() / 52, ext.height());
}
