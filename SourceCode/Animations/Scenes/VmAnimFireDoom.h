#pragma once
// The cellular fire of the "Fire (DOOM)" effect, on the CPU: a grid of heat
// bytes re-ignited at its bottom row every step, each cell taking the heat
// of a cell one row below (drifting sideways up to Spread cells) minus a
// random loss up to Cooling, so the fire rises one row per step; a small
// blur per frame; each heat shown through a 256-colour palette whose
// temperature runs from blue (0) to red-orange (1). The grid is RenderScale
// of the viewport; the caller enlarges the frame. The rows above the highest
// heat are cold and stay so: the steps skip them, and the paint repaints
// only the rows that were not black already. Whole rows are processed
// at a time, split over threads for large grids (each step reads one grid
// and writes the other, and a cell's random draws come from the step's seed
// and its position, so the result does not depend on the split).
// RFireDoomParams holds the settings in the monitor's INI section. The
// animator is driven from the main thread.

#include "Platform/Bitmap.h"
#include "Platform/Color.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class TIniFileEx;
class TVmAnimFireDoom;

struct RFireDoomParams {
    int Speed = 2;            // 1..5 propagation steps per frame
    int Cooling = 3;          // 1..10 largest random heat loss
    int Spread = 3;           // 0..6 largest sideways drift
    float RenderScale = 0.5f; // 0.1..1 grid size as a share of the viewport
    float ColorTemp = 0.85f;  // 0..1 palette temperature
    int TargetFPS = 30;       // 15..60

    void Reset();
    // Every key when "RFireDoomParams.Speed" exists (clamped), else Reset.
    void Load(TIniFileEx* IniFile);
    void Save(TIniFileEx* IniFile) const;
    void ApplyTo(TVmAnimFireDoom* Animator) const;
};

class TVmAnimFireDoom {
public:
    TVmAnimFireDoom();
    ~TVmAnimFireDoom();
    TVmAnimFireDoom(const TVmAnimFireDoom&) = delete;
    TVmAnimFireDoom& operator=(const TVmAnimFireDoom&) = delete;

    // The viewport size; the grid follows on the next frame.
    void Resize(int aDisplayW, int aDisplayH);
    // Advances the fire by Speed steps, blurs and paints; the frame (owned
    // by the animator) or nil when the grid is empty.
    TBitmap* RenderFrame();
    // The first row of the frame that the last paint changed: the rows above
    // are black and were black before (a cold sky is not painted again).
    int ChangedTop() const { return FChangedTop; }
    // The last frame painted (empty before the first).
    const TBitmap& Frame() const { return *FBitmap; }
    // Someone drew on the frame: the next paint covers every row.
    void ForgetFrame() { FPaintedTop = 0; }

    float ColorTemp() const { return FColorTemp; }
    // Rebuilds the palette when the value changes.
    void SetColorTemp(float Value);
    int RenderW() const { return FFireW; }
    int RenderH() const { return FFireH; }
    // Palette entry i as a colour (red in the low byte).
    TColor PaletteEntry(int I) const { return FPalette[size_t(I)]; }
    // The heat grid, row-major, row 0 at the top.
    const std::vector<uint8_t>& Heat() const { return FFireBuf; }
    std::vector<uint8_t>& Heat() { return FFireBuf; }

    // The steps of one frame, for callers that drive them one by one.
    void EnsureBuffers();
    void PropagateHeat();
    void BlurHeat();
    void PaintFrame();
    // Replays the random draws from Value.
    void Seed(uint32_t Value) { FSeed = Value ? Value : 1; }

    int Speed = 2;
    int Cooling = 3;
    int Spread = 3;
    float RenderScale = 0.5f;

private:
    void BuildPalette();
    uint32_t NextSeed();

    std::vector<uint8_t> FFireBuf;
    std::vector<uint8_t> FBlurBuf;
    std::array<TColor, 256> FPalette{};
    std::array<uint32_t, 256> FPixels{};
    std::unique_ptr<TBitmap> FBitmap;
    int FFireW = 0, FFireH = 0;
    // Rows of FBitmap above FPaintedTop are black; FChangedTop: see ChangedTop.
    int FPaintedTop = 0, FChangedTop = 0;
    int FDisplayW = 0, FDisplayH = 0;
    float FColorTemp = 0.85f;
    uint32_t FSeed = 0x9E3779B9u;
};
