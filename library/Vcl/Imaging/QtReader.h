#pragma once
// Pictures decoded by Qt's image readers: GIF (first frame and frame count),
// BMP, and any other format a Qt image plug-in reads.

#include "Vcl/Imaging/Graphic.h"

#include <QString>

class QIODevice;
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
    // A format decided by content other than BMP, GIF and PNG (TIFF, ...)
    // is read from the file as a stream (TPictureStream): not held.
    void LoadFromFile(const QString& FileName) override;
    void LoadFromData(const QByteArray& Data) override;
    // Checks only that both sides are above 0 (for BMP files).
    bool AnySize = false;

private:
    // Decodes what Dev holds (Data: the same bytes in memory, when there).
    void Read(QIODevice& Dev, const QByteArray* Data);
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
