/*
 * Draws text with a drop shadow on a canvas. The point form measures the text and delegates to the
 * rectangle form, which draws twice with a clear brush and then restores the canvas font colour
 * and brush style.
 */
#include "QuillVcl/Graph/ShadowText.h"

#include "Platform/Errors.h"

void DrawShadowText(TCanvas* Canvas, const QString& Text, int X, int Y, TColor TextColor, TColor ShadowColor,
                    int ShadowDist)
{
    Assert(Canvas != nullptr, QStringLiteral("DrawShadowText: Canvas cannot be nil"));
    // The rectangle is exactly the text's extent, and no DrawText flags are passed.
    const QSize ext = Canvas->TextExtent(Text);
    DrawShadowText(Canvas, Text, QRect(X, Y, ext.width(), ext.height()), TextColor, ShadowColor, ShadowDist, 0);
}

void DrawShadowText(TCanvas* Canvas, const QString& Text, const QRect& Rect, TColor TextColor,
                    TColor ShadowColor, int ShadowDist, unsigned Flags)
{
    Assert(Canvas != nullptr, QStringLiteral("DrawShadowText: Canvas cannot be nil"));
    // Two passes with a transparent background: the shadow moved by
    // ShadowDist right and down, then the text.
    const TColor keptColor = Canvas->Font.Color;
    const TBrushStyle keptBrush = Canvas->Brush.Style;
    // These Win32 DrawText flags are removed so that both passes really draw (DT_CALCRECT only
    // measures) and Text is never altered.
    Flags &= ~unsigned(DT_MODIFYSTRING | DT_CALCRECT);
    Canvas->Brush.Style = bsClear;
    QRect shadow = Rect.translated(ShadowDist, ShadowDist);
    Canvas->Font.Color = ShadowColor;
    Canvas->DrawText(Text, shadow, Flags);
    QRect r = Rect;
    Canvas->Font.Color = TextColor;
    Canvas->DrawText(Text, r, Flags);
    // The canvas goes back to its previous font colour and brush, so callers see no state change.
    Canvas->Font.Color = keptColor;
    Canvas->Brush.Style = keptBrush;
}
