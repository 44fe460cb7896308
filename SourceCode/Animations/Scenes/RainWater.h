#pragma once
// The water of the rain-drop effect: two height fields of FrameWidth x
// FrameHeight integers (the current state and the one before), drops that
// raise round bumps, the damped wave step that spreads them and the
// refraction that redraws a picture displaced and shaded by the water's
// slope. Integer arithmetic only; rows split over threads for large
// pictures (every row reads one field and writes the other, so the split
// does not change the result). While every height stays small (the usual
// case) the rows run in 32-bit arithmetic, which gives the same numbers as
// the 64-bit form kept for large ones.
//
// Calm water costs nothing: the fields are kept in tiles, each marked when
// it may hold a height other than 0. A step works only on the tiles that are
// marked or touch a marked tile (elsewhere the new heights are 0 anyway),
// and RefractChanged redraws only the tiles whose refracted pixels can
// differ from what it drew last time, and says which. Main thread drives it.

#include "EffectRandom.h"

#include <QImage>
#include <QRect>
#include <cstdint>
#include <vector>

class TRainWater {
public:
    // W at least 1, H at least 2; both fields zero.
    void SetSize(int W, int H);
    int Width() const { return FWidth; }
    int Height() const { return FHeight; }
    bool Empty() const { return FWidth < 1 || FHeight < 1; }

    // The radius a random drop may have on this field: Radius, made
    // smaller where the field leaves no room for it (at least 0).
    int FitRadius(int Radius) const;
    // A drop of Strength at (X, Y) with Radius; a coordinate outside the
    // field is drawn at random where the whole drop fits (the radius
    // shrinks first on a narrow field).
    void AddDrop(int X, int Y, int Strength, int Radius, TEffectRandom& Rng);
    // K = ((100 - Damping) * 256) div 100.
    static int DampingFactor(int Damping);
    // One wave step; afterwards the current field is the new one.
    void WaveStep(int Damping);
    // Src (Width x Height, 4 bytes a pixel) displaced by the current field into Out.
    void Refract(const QImage& Src, QImage& Out) const;
    // The same, written only where the result can differ from what the last
    // RefractChanged wrote into Out from the same Src (all of Out after
    // SetSize or InvalidateOutput); Changed: the rectangles written.
    void RefractChanged(const QImage& Src, QImage& Out, std::vector<QRect>& Changed);
    // The next RefractChanged writes the whole of Out.
    void InvalidateOutput() { FOutAll = true; }
    // Share of the tiles (0..1) that may hold a height other than 0.
    double LiveShare() const;

    // Height at (X, Y) of the current and the previous field.
    int32_t Cur(int X, int Y) const { return FCur[size_t(Y) * FWidth + X]; }
    int32_t Prev(int X, int Y) const { return FPrev[size_t(Y) * FWidth + X]; }

    static constexpr int kTileW = 64, kTileH = 16;

private:
    // Marks the tiles of the cells (X0..X1, Y0..Y1) live in the current field.
    void MarkLive(int X0, int Y0, int X1, int Y1);
    // Out[t] := Live[t] or any of its eight neighbour tiles is live.
    void Near(const std::vector<uint8_t>& Live, std::vector<uint8_t>& Out) const;

    int FWidth = 0, FHeight = 0;
    std::vector<int32_t> FCur, FPrev;
    // Bounds of the absolute heights in each field.
    int32_t FCurMax = 0, FPrevMax = 0;
    // Per tile, row by row: the field may hold a height other than 0 there.
    int FTilesX = 0, FTilesY = 0;
    std::vector<uint8_t> FCurLive, FPrevLive;
    // Per tile: the last refraction may differ from the picture there.
    std::vector<uint8_t> FOutStale;
    bool FOutAll = true;
    std::vector<uint8_t> FNear, FWork, FNewLive;
};
