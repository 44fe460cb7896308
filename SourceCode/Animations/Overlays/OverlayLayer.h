#pragma once
// TOverlayLayer: one overlay (the calendar, the hardware column, the texts)
// prepared for many frames. Record draws it once on a transparent picture
// of the frame's size and keeps each drawing call apart as a small
// premultiplied piece (the paint watch cuts them); BlendOnto blends the
// pieces in order onto a frame. Blending call by call gives the bytes the
// calls give when drawn on the frame itself, shadows under texts included,
// and touches only the pieces' pixels. Only where two glyphs of one call
// overlap, the frame's own drawing rounds twice and the piece once: there a
// byte may differ by one level.
//
// TOverlayCanvasState is the part of a canvas a drawing reads and leaves
// behind (font, pen, brush, pen position): a recording holds for one
// starting state and gives the state the drawing would have left.
//
// Main thread only (the monitor's overlay step).

#include "Platform/Bitmap.h"

#include <QImage>
#include <QPoint>
#include <QRect>
#include <functional>
#include <vector>

struct TOverlayCanvasState {
    TFont Font;
    TPen Pen;
    TBrush Brush;
    QPoint PenPos;

    static TOverlayCanvasState Of(const TCanvas& Canvas);
    void ApplyTo(TCanvas& Canvas) const;
    bool operator==(const TOverlayCanvasState& O) const;
};

class TOverlayLayer {
public:
    // Draws Draw on a transparent Size picture whose canvas starts in
    // Start. False (and an empty layer) when a call drew outside the area
    // it reported, so the pieces would miss pixels.
    bool Record(QSize Size, const TOverlayCanvasState& Start, const std::function<void(TBitmap&)>& Draw);
    // Blends the pieces onto Frame (a 4-byte picture), Offset being the
    // frame's top-left in the recorded picture.
    void BlendOnto(QImage& Frame, QPoint Offset = QPoint()) const;
    void Clear();

    // The union of the pieces (empty when nothing was drawn).
    QRect Bounds() const { return FBounds; }
    int PieceCount() const { return int(FPieces.size()); }
    // The canvas state the recorded drawing left.
    const TOverlayCanvasState& EndState() const { return FEnd; }

private:
    struct TPiece {
        QPoint At;
        QImage Pixels;  // Format_ARGB32_Premultiplied
    };
    void Cut(QImage& Picture, const QRect& Area);

    std::vector<TPiece> FPieces;
    QRect FBounds;
    TOverlayCanvasState FEnd;
};
