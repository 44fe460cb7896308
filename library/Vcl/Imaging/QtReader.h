#pragma once
// Pictures decoded by Qt's image readers: GIF (first frame and frame count),
// BMP, and any other format a Qt image plug-in reads.

#include "Vcl/Imaging/Graphic.h"

#include <QString>

class QImageReader;

// Why Qt's reader must not decode its picture: a size it cannot tell before
// decoding (MNG, ICNS: the plug-in allocates what the file claims
// unchecked), or a picture, held twice, above the picture memory limit.
// "" when it may. Every decode by a Qt reader asks this first.
QString QtReaderRefusal(QImageReader& Reader);

class TQtReaderImage : public TGraphic {
public:
    // Format given to the reader ("gif", "bmp"); empty: decided by content.
    explicit TQtReaderImage(const QByteArray& Format = QByteArray()) : FFormat(Format) {}
    using TGraphic::LoadFromFile;
    void LoadFromData(const QByteArray& Data) override;
    // Checks only that both sides are above 0 (for BMP files).
    bool AnySize = false;

private:
    QByteArray FFormat;
};

class TGIFImage : public TQtReaderImage {
public:
    TGIFImage() : TQtReaderImage("gif") {}
    void LoadFromData(const QByteArray& Data) override;
    // Images in the file (0 before a load).
    int FrameCount() const { return FFrames; }

private:
    int FFrames = 0;
};

class TBMPImage : public TQtReaderImage {
public:
    TBMPImage() : TQtReaderImage("bmp") { AnySize = true; }
};
