#pragma once
// Flip and turn record, turning by an angle or by a photo's EXIF orientation.

#include "Platform/Color.h"
#include "Platform/Errors.h"

#include "Platform/Bitmap.h"
#include <QImage>
#include <QString>
#include <cstdint>

using ExifData = struct _ExifData;

enum TRotateSense : uint8_t { rtNone, rtLeft, rtRight, rtExif };

struct RSpatialParams {
    bool Flip;
    bool Mirror;
    TRotateSense Rotation;

    RSpatialParams() { Reset(); }
    void Reset();
    template <class TStreamT> void WriteToStream(TStreamT* Stream) const;
    template <class TStreamT> void ReadFromStream(TStreamT* Stream);
};

// Turns BMP upright by an EXIF orientation (0 to 8; 0 and 1 and unknown
// values leave it alone). Mirrored orientations are flipped as well.
void RotateExif(QImage* BMP, int Orientation);
// Same, with the orientation read from parsed EXIF data.
void RotateExif(QImage* BMP, const ExifData* Exif);

// Turns BMP clockwise by Angle degrees. With AdjustSize the bitmap grows to
// hold the whole turned picture; uncovered areas take BkColor.
void RotateBitmap(QImage* BMP, float Angle, bool AdjustSize, TColor BkColor);
void RotateBitmapGDI(QImage* BMP, float Angle, bool AdjustSize, TColor BkColor);

// The same on the suite's bitmap; the pixel format follows the picture.
void RotateExif(TBitmap* BMP, int Orientation);
void RotateExif(TBitmap* BMP, const ExifData* Exif);
void RotateBitmap(TBitmap* BMP, float Angle, bool AdjustSize, TColor BkColor);
void RotateBitmapGDI(TBitmap* BMP, float Angle, bool AdjustSize, TColor BkColor);

template <class TStreamT> void RSpatialParams::WriteToStream(TStreamT* Stream) const
{
    Assert(Stream != nullptr, QStringLiteral("WriteToStream: Stream cannot be nil"));
    Stream->WriteBoolean(Flip);
    Stream->WriteBoolean(Mirror);
    Stream->WriteByte(uint8_t(Rotation));
    Stream->WritePaddingValidation(64);
}

template <class TStreamT> void RSpatialParams::ReadFromStream(TStreamT* Stream)
{
    Assert(Stream != nullptr, QStringLiteral("ReadFromStream: Stream cannot be nil"));
    Flip = Stream->ReadBoolean();
    Mirror = Stream->ReadBoolean();
    const uint8_t r = Stream->ReadByte();
    Rotation = r > rtExif ? rtNone : TRotateSense(r);
    Stream->ReadPaddingValidation(64);
}
