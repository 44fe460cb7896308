/*
 * Records a drawing once on a transparent picture, splits it into premultiplied pieces and blends
 * those pieces onto later frames. During Record a paint watch calls Cut for each reported area;
 * Cut crops the area to its non-zero pixels, stores them and zeroes them, so each piece holds only
 * what one call added. After drawing, any pixel still set was drawn outside a reported area, and
 * the recording is rejected. TOverlayCanvasState captures and restores the font, pen, brush and
 * pen position around the drawing.
 */
#include "OverlayLayer.h"

#include "Platform/PaintWatch.h"
#include "Platform/PixelOps.h"

#include <cstring>

TOverlayCanvasState TOverlayCanvasState::Of(const TCanvas& Canvas)
{
    return {Canvas.Font, Canvas.Pen, Canvas.Brush, Canvas.PenPos()};
}

void TOverlayCanvasState::ApplyTo(TCanvas& Canvas) const
{
    Canvas.Font = Font;
    Canvas.Pen = Pen;
    Canvas.Brush = Brush;
    Canvas.MoveTo(PenPos.x(), PenPos.y());
}

bool TOverlayCanvasState::operator==(const TOverlayCanvasState& O) const
{
    // Pen and brush are compared by colour, width and style only, so other members of those types
    // do not matter.
    return Font == O.Font && Pen.Color == O.Pen.Color && Pen.Width == O.Pen.Width && Pen.Style == O.Pen.Style &&
           Brush.Color == O.Brush.Color && Brush.Style == O.Brush.Style && PenPos == O.PenPos;
}

void TOverlayLayer::Clear()
{
    FPieces.clear();
    FBounds = QRect();
}

void TOverlayLayer::Cut(QImage& Picture, const QRect& Area)
{
    const QRect r = Area.intersected(Picture.rect());
    if (r.isEmpty()) return;
    // The drawn pixels' box within the area.
    int l = r.right() + 1, t = r.bottom() + 1, rt = r.left() - 1, b = r.top() - 1;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(Picture.constScanLine(y));
        int first = -1, last = -1;
        for (int x = r.left(); x <= r.right(); ++x)
            if (row[x] != 0) {
                if (first < 0) first = x;
                last = x;
            }
        // Rows without ink are skipped. b takes each inked row in turn, so it ends on the last
        // one.
        if (first < 0) continue;
        l = std::min(l, first);
        rt = std::max(rt, last);
        t = std::min(t, y);
        b = y;
    }
    if (rt < l) return;
    const QRect ink(QPoint(l, t), QPoint(rt, b));
    // Example: ink from (10,5) to (19,7) gives a 10x3 piece placed at (10,5).
    FPieces.push_back({ink.topLeft(), Picture.copy(ink)});
    FBounds = FBounds.united(ink);
    // Taken: the next call starts on transparent pixels again.
    for (int y = ink.top(); y <= ink.bottom(); ++y)
        std::memset(Picture.scanLine(y) + size_t(ink.left()) * 4, 0, size_t(ink.width()) * 4);
}

bool TOverlayLayer::Record(QSize Size, const TOverlayCanvasState& Start, const std::function<void(TBitmap&)>& Draw)
{
    // A failed or repeated recording never keeps old pieces.
    Clear();
    TBitmap picture;  // pf24bit to the drawing, transparent underneath
    picture.Image() = AllocImage(Size.width(), Size.height(), QImage::Format_ARGB32_Premultiplied);
    // Zero (fully transparent) is the background, so any non-zero pixel counts as ink.
    picture.Image().fill(0);
    Start.ApplyTo(picture.Canvas());
    {
        QImage* target = &picture.Image();
        // The watch lives only for the Draw call; the scope ends it before the scan for leftover
        // pixels.
        const TPaintWatch watch(target, [this, target](const QRect& Area) { Cut(*target, Area); });
        Draw(picture);
    }
    FEnd = TOverlayCanvasState::Of(picture.Canvas());
    // Anything left was drawn outside a reported area.
    const QImage& img = picture.Image();
    // A drawing that changed the picture's format cannot be scanned as 32-bit pixels, so it is
    // rejected.
    if (img.format() != QImage::Format_ARGB32_Premultiplied) {
        Clear();
        return false;
    }
    for (int y = 0; y < img.height(); ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(img.constScanLine(y));
        for (int x = 0; x < img.width(); ++x)
            if (row[x] != 0) {
                Clear();
                return false;
            }
    }
    return true;
}

void TOverlayLayer::BlendOnto(QImage& Frame, QPoint Offset) const
{
    // Pieces are blended in recording order, so later calls cover earlier ones as they would on
    // the frame. Offset shifts the pieces into frame coordinates.
    for (const TPiece& p : FPieces) BlendPremultiplied(Frame, p.At.x() - Offset.x(), p.At.y() - Offset.y(), p.Pixels);
}
