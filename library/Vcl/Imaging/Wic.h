#pragma once
// The general picture reader: picks the decoder by the data's signature
// (JPEG, PNG, GIF, BMP, WebP, JPEG 2000) and hands anything else to Qt's
// image plug-ins. A format nothing here reads raises Exception.

#include "Vcl/Imaging/Graphic.h"

#include <QSize>

class TWICImage : public TGraphic {
public:
    using TGraphic::LoadFromFile;
    void LoadFromData(const QByteArray& Data) override;
};

// Still WebP over libwebp; of an animation, the first frame on its canvas.
class TWebPImage : public TGraphic {
public:
    // A still picture of the next decode comes out at 1/2^Reduction of its
    // sides (rounded up), averaged by libwebp while it decodes; animations
    // at full size.
    int Reduction = 0;
    // When smaller than that (and not empty), a still picture then comes out
    // resampled to this size, as Resample::ResampleImage makes it of the
    // reduced picture; rows are resampled while the picture decodes.
    QSize FitTo;
    using TGraphic::LoadFromFile;
    void LoadFromData(const QByteArray& Data) override;
private:
    void LoadFirstFrame(const QByteArray& Data);
};
