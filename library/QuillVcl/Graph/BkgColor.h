#pragma once
// Colouring the empty bands around a picture that does not cover its output
// bitmap (shapes in colours taken from the picture or the user, optional
// fade of the picture's edges), thin black frame detection and removal, and
// frame drawing around and inside a picture.

#include "Platform/Bitmap.h"
#include "QuillVcl/Graph/BkgColorParams.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// Sides of the picture to fill: a set of these flags.
enum TBorderSide : uint8_t { sdTop = 1, sdBottom = 2, sdLeft = 4, sdRight = 8 };
using TBorderSides = uint8_t;
constexpr TBorderSides kAllSides = sdTop | sdBottom | sdLeft | sdRight;

// "No colour" of GetBorderDominantColor (-1 as a signed colour); a side whose
// colour is negative is not faded.
constexpr TColor kNoBorderColor = 0xFFFFFFFFu;

// Fits InpBMP centred into OutBMP and fills the bands it leaves uncovered.
// Both bitmaps become pf24bit. A thin black frame of InpBMP is cut first.
void FadeBorderAuto(TBitmap* InpBMP, TBitmap* OutBMP, RBkgColorParams BkgClrParams);
// Background shape, the picture centred and, for ftFade, the fade of the
// picture's edges on the given sides. Both bitmaps must be pf24bit.
void FadeBorder(TBitmap* InpBMP, TBitmap* OutBMP, const RBkgColorParams& BkgClrParams, TBorderSides Sides);

// Most frequent colour group of one border line (Side 0 top row, 1 bottom
// row, 2 left column, 3 right column), or kNoBorderColor for a bitmap less
// than 4 pixels wide or high. Between equal counts the older group wins.
TColor GetBorderDominantColor(const TBitmap* BMP, int Side, int Tolerance);
// True when rows 0 and H - 1 and columns 0 and W - 1 are black but rows 3
// and H - 4 are not (a one-to-three pixel frame, not a letterbox).
bool HasBlackBorder(const TBitmap* BMP, uint8_t Tolerance);
// True when the line's average brightness is at most Tolerance.
bool LineIsBlack(const TBitmap* BMP, int RowNo, uint8_t Tolerance);
bool ColumnIsBlack(const TBitmap* BMP, int ColNo, uint8_t Tolerance);
// Cuts one pixel from every side.
void RemoveBorder(TBitmap* BMP);

// Grows BMP by N pixels on every side, filled with Color; the picture gets a
// one-pixel frame at 40 % of Color, Bevel adds two frames at 50 % near the edge.
void ApplyBorderRectOut(TBitmap* BMP, int N, TColor Color, bool Bevel);
// Draws N nested one-pixel frames in Color on the outermost pixels of BMP.
void ApplyBorderRectIn(TBitmap* BMP, int N, TColor Color);

// ---- Steps of FadeBorder.

// Target of the side being faded and the per-channel lookup tables the line
// steps use (channel index 0 blue, 1 green, 2 red, as in the scan lines).
struct RFadeState {
    uint8_t Target[3];
    uint8_t BandLo[3]; // max(0, value - EdgeSmear)
    uint8_t BandHi[3]; // min(255, value + EdgeSmear)
    uint8_t Step[3][256]; // new byte for each rounded neighbour average
    int Dist;             // NeighborDist
    double Weight;        // NeighborWeight / 100
    double WeightTimes[256];
    // With a whole-number weight the weighted sums are exact integers:
    // SumTable[ch][sum - SumMin] is the finished byte.
    bool IntSums;
    int SumMin;
    std::vector<uint8_t> SumTable[3];
};

void DrawShapeRectangles(TBitmap* OutBMP, TBorderSides Sides, const TColor (&Colors)[4]);
void DrawShapeTriangles(TBitmap* OutBMP, int InpW, int InpH, const TColor (&Colors)[4]);
void PrepareFadeColor(TColor Color, const RBkgColorParams& Params, RFadeState& State);
// Computes row NewRow of OutBMP from row CurRow, columns Xoff + D to Xend - D - 1.
void ProcessRow(TBitmap* OutBMP, int CurRow, int NewRow, int Xoff, int Xend, const RFadeState& State);
// Computes column NewColumn from column CurColumn, rows Yoff + D to Yend - D - 1.
void ProcessColumn(TBitmap* OutBMP, int CurColumn, int NewColumn, int Yoff, int Yend, const RFadeState& State);
// Fades the sides in the order top, bottom, left, right. Colors: top,
// bottom, left, right; a negative colour leaves its side alone.
void FadeEdges(TBitmap* OutBMP, const RBkgColorParams& Params, TBorderSides Sides, const TColor (&Colors)[4],
               int Xoff, int Yoff, int Xend, int Yend);
