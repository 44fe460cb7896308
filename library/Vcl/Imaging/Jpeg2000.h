#pragma once
// JPEG 2000 picture over OpenJPEG 2: JP2 files and raw code streams
// (".jp2", ".j2k", ".jpc").

#include "Vcl/Imaging/Graphic.h"

#include <QRect>

class QIODevice;

class TJpeg2000Image : public TGraphic {
public:
    // Reads the file as a stream (TPictureStream): the file is not held.
    void LoadFromFile(const QString& FileName) override;
    // The code stream kind comes from the data (JP2 box or SOC marker).
    void LoadFromData(const QByteArray& Data) override;
    // Checks only that both sides are above 0 (the memory limit bounds them).
    bool AnySize = false;
    // The next decode comes out at 1/2^Reduction of the sides (0 to 3,
    // rounded up): only the code stream's lower resolution levels are
    // decoded. Less reduced when the stream has fewer levels.
    int Reduction = 0;
    // Part of the picture the next decode keeps at full size (cut to it; a
    // null rectangle: the whole), with the pixels the whole decode has
    // there: only the code blocks over it are decoded, and only it is held.
    QRect Part;

private:
    void Load(QIODevice& Data);
};
