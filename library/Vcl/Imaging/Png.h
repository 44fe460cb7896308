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
