#pragma once
// The photo pile's settings (RPhotoPileParams), kept in the monitor's
// section as "PhotoPileParams.*", and the pile's grid geometry. The plug-in
// (pluginPhotoPile.h) and its dialog (pluginPhotoPileEditor.h) use them.
// Plain data; any thread.

#include "Platform/Color.h"

#include <QSize>
#include <QString>
#include <cstdint>

class TIniFileEx;

// Where the pile's background picture comes from; stored as its ordinal.
enum TBackgroundType : uint8_t { btNone, btUnderCursor, btExternal };

struct RPhotoPileParams {
    TBackgroundType BackgroundType = btNone;
    QString ExternalBkgFile;
    int PhotoWidth = 295;
    int PhotoSpacing = 6;    // 0 or negative clumps the photos
    int SpacingRand = 30;
    int FrameSize = 6;
    int RotationRnd = 15;    // degrees; 0 = none
    TColor FrameColor = 0xFFFFFF;
    int Fuzzyness = 1;       // blur passes of the background; -1 = off
    int ResamplerClass = 3;  // kernel resampler ...
    int ResamplerKernel = 13;  // ... with the Hermite kernel

    // ExternalBkgFile is one of the program's own pictures.
    void Reset();
    // Reads the keys only when "PhotoPileParams.PhotoSpacing" exists, else
    // Reset. Stored values are brought into range: PhotoWidth at least 1,
    // PhotoWidth + PhotoSpacing at least 1, BackgroundType outside 0..2
    // btNone, no negative randomness or frame, a resampler or kernel the
    // rotation does not know gives the Reset one.
    void Load(TIniFileEx& Ini);
    void Save(TIniFileEx& Ini) const;
};

// The default background picture (one of System/Wallpapers/).
QString DefaultPhotoPileBackground();

// The pile's grid on a viewport: TotalWidth = PhotoWidth + PhotoSpacing,
// TotalHeight = TotalWidth x 0.6 rounded half to even, as many whole cells
// as fit, centred. Valid is false when a cell would be smaller than 1 pixel.
struct RPileGeometry {
    bool Valid = false;
    int TotalWidth = 0;
    int TotalHeight = 0;
    int Columns = 0;
    int Rows = 0;
    int LeftMargin = 0;
    int TopMargin = 0;
    int Cells() const { return Columns * Rows; }
};
RPileGeometry PileGeometry(QSize Viewport, int PhotoWidth, int PhotoSpacing);
