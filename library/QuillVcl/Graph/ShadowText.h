#pragma once
// Text with a drop shadow: the shadow pass ShadowDist right and down, then
// the text itself.

#include "Platform/Bitmap.h"

#include <QRect>
#include <QString>

void DrawShadowText(TCanvas* Canvas, const QString& Text, int X, int Y, TColor TextColor, TColor ShadowColor,
                    int ShadowDist);
void DrawShadowText(TCanvas* Canvas, const QString& Text, const QRect& Rect, TColor TextColor,
                    TColor ShadowColor, int ShadowDist, unsigned Flags);
