#pragma once
// PNG picture over libpng.

#include "Vcl/Imaging/Graphic.h"

#include <QRect>

class TPngImage : public TGraphic {
public:
    // The next decode comes out at 1/2^Reduction of the stored sides
    // (0..3, rounded up as a JPEG's reduced decode): each pixel the average
    // of the block of stored pixels it stands for. The rows are averaged as
    // they are read, so the whole picture is never held.
    int Reduction = 0;
    // Part of the picture the next decode keeps (cut to it; a null
    // rectangle: the whole), with the pixels the whole decode has there. The
    // rows are read one at a time and only the part's columns kept, so only
    // the part is ever held.
    QRect Part;
    using TGraphic::LoadFromFile;
    void LoadFromData(const QByteArray& Data) override;
    bool HasAlpha() const { return FHasAlpha; }

private:
    void LoadReduced(const QByteArray& Data, int D);
    void LoadPart(const QByteArray& Data, const QRect& P);
    bool FHasAlpha = false;
};
