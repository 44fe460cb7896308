#pragma once
// JPEG picture over libjpeg-turbo (IJG 62 API): decoding at full, half,
// quarter or eighth scale, encoding at a quality, and the file's EXIF block.
// 12-bit pictures, which this libjpeg-turbo build does not read, are decoded
// by the fast decoder (FastJpegDec.h) and reduced to the scale asked.

#include "Vcl/Imaging/Graphic.h"

#include <QRect>
#include <functional>

class QIODevice;

enum TJPEGScale { jsFullSize, jsHalf, jsQuarter, jsEighth };

class TJPEGImage : public TGraphic {
public:
    // Scale of the next decode.
    TJPEGScale Scale = jsFullSize;
    // Quality of the next encode, 1..100.
    int CompressionQuality = 90;
    // Encode as a progressive JPEG.
    bool ProgressiveEncoding = false;
    // Part of the decoded picture the next decode keeps (cut to it; a null
    // rectangle: the whole), with the pixels the whole decode has there.
    // Rows below it are not decoded, nor columns beside it run through the
    // inverse DCT.
    QRect Part;

    using TGraphic::LoadFromFile;
    // Width and Height become the decoded (scaled) size.
    void LoadFromData(const QByteArray& Data) override;
    // Stored size of the last decoded file (before scaling).
    int StoredWidth() const { return FStoredWidth; }
    int StoredHeight() const { return FStoredHeight; }

    // The picture to encode (any format; converted to 24-bit colour).
    void Assign(const QImage& Image);
    void Assign(const TBitmap* BMP);
    // Encodes the picture at CompressionQuality (a 24-bit colour JPEG).
    QByteArray Encode() const;
    void SaveToStream(TStream& Stream) const;
    void SaveToFile(const QString& FileName) const;

    // The raw EXIF block of the last decoded file (APP1 without "Exif\0\0"
    // handling: the bytes libexif takes); empty when there is none.
    const QByteArray& ExifBlock() const { return FExif; }
    // Orientation tag of that block (1..8), 0 when there is none.
    int ExifOrientation() const;

    void Clear() override;

private:
    QByteArray FExif;
    int FStoredWidth = 0;
    int FStoredHeight = 0;
};

struct jpeg_decompress_struct;
// After jpeg_read_header: false when EntropyBytes (the data from the first
// scan on) cannot code as many blocks as the frame header claims.
bool JpegDataCanHold(const jpeg_decompress_struct& Info, uint64_t EntropyBytes);

// Walks the marker segments of Dev before the first scan, bytes between
// them and fill bytes passed over as libjpeg does (NextJpegMarker,
// JpegMarkers.h). The frame header's marker (SOF0..SOF15) with its size,
// or 0 when there is none. The device's position is left anywhere.
int JpegFrameHeader(QIODevice& Dev, int& Width, int& Height);
// Header size of JPEG data without decoding; false when it has no frame header.
bool JpegDataSize(const QByteArray& Data, int& Width, int& Height);
