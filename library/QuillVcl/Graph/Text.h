#pragma once
// Centred texts, shadow-box texts and character sizes.

#include "Platform/Bitmap.h"

#include <QRect>
#include <QSize>
#include <QString>
#include <cstdint>

void CenterText(TBitmap* BMP, const QString& Text);
void CenterText(TBitmap* BMP, const QString& Text, const QString& FontName, int FontSize, TColor FontColor);
// x at which Text is centred on BMP: (width - text width) div 2.
int CenterTextX(TBitmap* BMP, const QString& Text);
// x at which Text is centred within Rect: Rect.left + (Rect width - text width) div 2.
int CenterTextX(TCanvas* Canvas, const QString& Text, const QRect& Rect);
// Text centred at the top or bottom edge of a pf24bit bitmap over a band
// darkened by Opacity (0..255), with a shadow blurred by Blur passes.
void DrawTextShadowBox(TBitmap* BMP, const QString& Text, bool AtTop, TColor ShadowColor, uint8_t Opacity,
                       uint8_t Blur);
// Text with a soft one-pixel shadow.
void DrawTextShadow3DSoft(TCanvas* aCanvas, const QString& Text, int X, int Y, TColor ShadowColor);
// Size.cx (width) = average character width, height = text height.
void GetAverageCharSize(TCanvas* Canvas, QSize& Size);
