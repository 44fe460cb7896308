#pragma once
// PNG picture over libpng.

#include "Vcl/Imaging/Graphic.h"

class TPngImage : public TGraphic {
public:
    // The next decode comes out at 1/2^Reduction of the stored sides
    // (0..3, rounded up as a JPEG's reduced decode): each pixel the average
    // of the block of stored pixels it stands for. The rows are averaged as
    // they are read, so the whole picture is never held.
    int Reduction = 0;
    using TGraphic::LoadFromFile;
    void LoadFromData(const QByteArray& Data) override;
    bool HasAlpha() const { return FHasAlpha; }

private:
    void LoadReduced(const QByteArray& Data, int D);
    bool FHasAlpha = false;
};
