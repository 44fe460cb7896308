#pragma once
// Colour arithmetic, polygons, average colour and screen queries.

#include "Platform/Bitmap.h"

#include <QVector>
#include <cstdint>

// Average colour of all rows or of the odd rows (1, 3, ...) of a pf24bit bitmap.
TColor GetAverageColor(const TBitmap* BMP, bool OddRowsOnly);
// Each channel x Percent / 100, rounded half to even, at most 255.
TColor ChangeBrightness(TColor Color, uint8_t Percent);
// True when red, green and blue each differ by less than Tolerance.
bool SimilarColor(TColor Color1, TColor Color2, int Tolerance);
void SplitColorRGB(TColor Color, uint8_t& R, uint8_t& G, uint8_t& B);
// Polygon of the (High + 1) div 2 points x0, y0, x1, y1, ... outlined in
// Color and filled with the current brush.
void DrawPolygon(TCanvas* Canvas, TColor Color, const QVector<int>& Points, int High);
// The "play" glyph: (M, M), (M, H - M), (W - M, H div 2).
void DrawTriangle(TCanvas* Canvas, int Width, int Height, int Margin);
// True when the application runs with a style sheet of its own.
bool IsVclStyleActive();
// Bits per pixel of the primary screen.
int GetScreenColorDepth();
