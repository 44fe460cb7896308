#pragma once
// Width of a radio button or check box that fits its glyph, a gap and its
// caption at the screen's DPI and in the active style.

#include <QString>

class QAbstractButton;

enum class TGlyphKind { RadioButton, CheckBox };

// Screen's horizontal DPI (96 when there is no screen).
int ScreenDpiX();
// Glyph width of the style's unchecked radio button or check box at the
// screen's DPI; 13 x DPI / 96 when the style gives none.
int GlyphWidth(const QAbstractButton* button, TGlyphKind kind);
// Glyph width + 4 x DPI / 96 + the caption's width in the button's font.
int FittedButtonWidth(const QAbstractButton* button, TGlyphKind kind);
// Windows' MulDiv: a * b / c rounded to the nearest integer.
int MulDivRound(int a, int b, int c);
