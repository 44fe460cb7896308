/*
 * Reads and writes the photo pile's settings as prefixed keys in an ini section, and works out the
 * grid of cells a pile uses on a viewport. Load pulls every stored value back into the range the
 * pile can draw. Reset falls back to the struct's defaults plus the program's own background
 * picture.
 */
#include "pluginPhotoPileTypes.h"

#include "QuillCore/AppData.h"
#include "QuillCore/INIFile.h"

#include <algorithm>
#include <cmath>

namespace {

const QString kPrefix = QStringLiteral("PhotoPileParams.");

// Prepends the shared prefix, so every setting lives under "PhotoPileParams." in the monitor's
// section.
QString Key(const char* Name)
{
    return kPrefix + QLatin1String(Name);
}

}  // namespace

QString DefaultPhotoPileBackground()
{
    return TAppDataCore::AppSysDir() + QStringLiteral("Wallpapers/Velora Dusk.jpg");
}

void RPhotoPileParams::Reset()
{
    *this = RPhotoPileParams();
    // Copying a default-constructed value resets every field; the path is then set apart because
    // the struct's default leaves it empty.
    ExternalBkgFile = DefaultPhotoPileBackground();
}

void RPhotoPileParams::Load(TIniFileEx& Ini)
{
    // PhotoSpacing serves as the marker: without it the section was never saved, and all defaults
    // apply.
    if (!Ini.ValueExists(Key("PhotoSpacing"))) {
        Reset();
        return;
    }
    const int type = Ini.Read(Key("BackgroundType"), 0);
    // An ordinal outside btNone..btExternal gives btNone.
    BackgroundType = type >= btNone && type <= btExternal ? TBackgroundType(type) : btNone;
    ExternalBkgFile = Ini.Read(Key("ExternalBkgFile"), QString());
    // A missing key reads as 0, so PhotoWidth falls to 1. It must be clamped before the spacing,
    // whose lower bound depends on it: width 100 with a stored spacing of -150 gives -99, a cell
    // of 1 pixel.
    PhotoWidth = std::max(1, Ini.Read(Key("PhotoWidth"), 0));
    // A cell of less than one pixel cannot be drawn.
    PhotoSpacing = std::max(1 - PhotoWidth, Ini.Read(Key("PhotoSpacing"), 0));
    SpacingRand = std::max(0, Ini.Read(Key("SpacingRand"), 0));
    FrameSize = std::max(0, Ini.Read(Key("FrameSize"), 0));
    RotationRnd = std::max(0, Ini.Read(Key("RotationRnd"), 0));
    // Only the low 24 colour bits are kept.
    FrameColor = TColor(Ini.Read(Key("FrameColor"), 0)) & 0xFFFFFFu;
    Fuzzyness = std::max(-1, Ini.Read(Key("Fuzzyness"), 0));
    // The default object supplies only the resampler's fallback values, 3 and 13.
    const RPhotoPileParams d;
    ResamplerClass = Ini.Read(Key("ResamplerClass"), 0);
    if (ResamplerClass < 0 || ResamplerClass > 3)
        ResamplerClass = d.ResamplerClass;
    ResamplerKernel = Ini.Read(Key("ResamplerKernel"), 0);
    if (ResamplerKernel < 0 || ResamplerKernel > 13)
        ResamplerKernel = d.ResamplerKernel;
}

void RPhotoPileParams::Save(TIniFileEx& Ini) const
{
    Ini.Write(Key("ExternalBkgFile"), ExternalBkgFile);
    Ini.Write(Key("PhotoWidth"), PhotoWidth);
    Ini.Write(Key("PhotoSpacing"), PhotoSpacing);
    Ini.Write(Key("SpacingRand"), SpacingRand);
    Ini.Write(Key("FrameSize"), FrameSize);
    Ini.Write(Key("RotationRnd"), RotationRnd);
    Ini.Write(Key("FrameColor"), int(FrameColor));
    Ini.Write(Key("Fuzzyness"), Fuzzyness);
    Ini.Write(Key("ResamplerClass"), ResamplerClass);
    Ini.Write(Key("ResamplerKernel"), ResamplerKernel);
    Ini.Write(Key("BackgroundType"), int(BackgroundType));
}

// Example: viewport 1920x1080, width 295 and spacing 6 give a cell of 301 by round(180.6) = 181,
// with 6 columns (1806 px) and 5 rows (905 px). The margins are (1920-1806)/2 = 57 and
// (1080-905)/2 = 87.
RPileGeometry PileGeometry(QSize Viewport, int PhotoWidth, int PhotoSpacing)
{
    RPileGeometry g;
    g.TotalWidth = PhotoWidth + PhotoSpacing;
    // Round half to even, as the Pascal Round does.
    g.TotalHeight = int(std::nearbyint(g.TotalWidth * 0.6));
    // An unusable cell or an empty viewport returns Valid false with zero columns and rows, so
    // Cells() is 0.
    if (g.TotalWidth < 1 || g.TotalHeight < 1 || Viewport.width() < 1 || Viewport.height() < 1)
        return g;
    g.Columns = Viewport.width() / g.TotalWidth;
    g.Rows = Viewport.height() / g.TotalHeight;
    // Integer halving puts an odd leftover pixel on the right or bottom.
    g.LeftMargin = (Viewport.width() - g.Columns * g.TotalWidth) / 2;
    g.TopMargin = (Viewport.height() - g.Rows * g.TotalHeight) / 2;
    g.Valid = true;
    return g;
}
