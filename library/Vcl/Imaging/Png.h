#pragma once
// PNG picture over libpng.

#include "Vcl/Imaging/Graphic.h"

class TPngImage : public TGraphic {
public:
    using TGraphic::LoadFromFile;
    void LoadFromData(const QByteArray& Data) override;
    bool HasAlpha() const { return FHasAlpha; }

private:
    bool FHasAlpha = false;
};

// True when the data is of the kind decoded without libpng's transforms
// (8-bit RGB or RGBA, not interlaced, no transparent colour, no gamma other
// than sRGB's, sound chunks): the rows are inflated in one piece and
// unfiltered straight into the picture, with the pixels libpng gives.
bool PngDecodesDirect(const QByteArray& Data);
