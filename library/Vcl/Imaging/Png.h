#pragma once
// PNG picture over libpng. A file is read as a stream, never held whole.

#include "Vcl/Imaging/Graphic.h"

#include <QRect>

class QIODevice;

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
    // Reads the file as a stream (TPictureStream): the decode budget holds
    // the rows and the picture, never the file.
    void LoadFromFile(const QString& FileName) override;
    void LoadFromData(const QByteArray& Data) override;
    bool HasAlpha() const { return FHasAlpha; }

private:
    // Decodes the PNG in Data, whose image data chunks hold Idat bytes.
    void Load(QIODevice& Data, uint64_t Idat);
    void LoadReduced(QIODevice& Data, bool Interlaced, int D);
    void LoadPart(QIODevice& Data, bool Interlaced, const QRect& P);
    bool FHasAlpha = false;
};
