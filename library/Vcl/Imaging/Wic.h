#pragma once
// The general picture reader: picks the decoder by the data's signature
// (JPEG, PNG, GIF, BMP, WebP, JPEG 2000) and hands anything else to Qt's
// image plug-ins. A format nothing here reads raises Exception.

#include "Vcl/Imaging/Graphic.h"

#include <QRect>
#include <QSize>

class TWICImage : public TGraphic {
public:
    // The decoder of the file's kind reads it (PNG, JPEG 2000 and the
    // formats Qt's plug-ins read as a stream).
    void LoadFromFile(const QString& FileName) override;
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
    // Part of a still picture the next decode keeps at full size (cut to
    // it; a null rectangle: the whole), with the pixels the whole decode has
    // there: libwebp decodes only the rows over it and keeps only its
    // columns (a lossless picture and an alpha plane are still decoded whole
    // inside). Reduction and FitTo are then not used.
    QRect Part;
    using TGraphic::LoadFromFile;
    void LoadFromData(const QByteArray& Data) override;
private:
    void LoadFirstFrame(const QByteArray& Data);
    void LoadPart(const uint8_t* Data, size_t Size, const QRect& P, bool Alpha, uint64_t Inside);
};
