/*
 * Works out the width of a radio button or check box from its style's indicator metric, a
 * DPI-scaled gap and the width of its caption. Lengths given in 96-DPI units are scaled with
 * MulDivRound.
 */
#include "QuillVcl/Visual/AutoSizeButton.h"

#include <QAbstractButton>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>
#include <QStyle>
#include <cstdlib>

int MulDivRound(int a, int b, int c)
{
    // A divisor of zero returns -1 instead of dividing.
    if (c == 0) return -1;
    const long long p = (long long)a * b;
    const long long half = std::llabs(c) / 2;
    // Half of |c| is added away from zero before the division, so halves round outward: 13×144/96
    // = 19.5 gives (1872+48)/96 = 20, and -1872/96 gives -20.
    return int((p >= 0) == (c > 0) ? (p + (c > 0 ? half : -half)) / c : (p - (c > 0 ? half : -half)) / c);
}

int ScreenDpiX()
{
    const QScreen* s = QGuiApplication::primaryScreen();
    // When there is no primary screen, the 96-DPI baseline is used, which leaves every length
    // unscaled.
    return s ? qRound(s->logicalDotsPerInchX()) : 96;
}

int GlyphWidth(const QAbstractButton* button, TGlyphKind kind)
{
    const int dpi = ScreenDpiX();
    const QStyle* style = button ? button->style() : nullptr;
    if (style) {
        const int w = style->pixelMetric(kind == TGlyphKind::RadioButton ? QStyle::PM_ExclusiveIndicatorWidth
                                                                       : QStyle::PM_IndicatorWidth,
                                         nullptr, button);
        // A metric below 1 counts as missing, and the 13-pixel glyph is scaled instead, for
        // example 13×120/96 = 16.25 → 16.
        if (w >= 1) return w;
    }
    return MulDivRound(13, dpi, 96);
}

int FittedButtonWidth(const QAbstractButton* button, TGlyphKind kind)
{
    const int gap = MulDivRound(4, ScreenDpiX(), 96);
    return GlyphWidth(button, kind) + gap + QFontMetrics(button->font()).horizontalAdvance(button->text());
}
