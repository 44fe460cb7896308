#pragma once
// Tiling and enhancement records, the tile-or-resize decision, cropping,
// flipping and mirrored tiling of bitmaps.

#include "Platform/Errors.h"

#include "Platform/Bitmap.h"
#include <QImage>
#include <QString>
#include <cstdint>

struct RTileType {
    bool Horizon = true;   // mirror every second tile column
    bool Vertical = false; // mirror every second tile row
    bool OneRow = true;    // draw one row of tiles only
};

struct RTileParams {
    RTileType TileType;
    bool TileAuto;
    int32_t TileThreshold; // percent of the viewport area; below 100
    bool BlurBackdrop;

    RTileParams() { Reset(); }
    void Reset();
    template <class TStreamT> void WriteToStream(TStreamT* Stream) const;
    template <class TStreamT> void ReadFromStream(TStreamT* Stream);
};

struct REnhanceParams {
    bool Smooth;
    int8_t Darkness;
    int16_t Brightness;
    int16_t Contrast;
    int16_t Saturation; // 255 leaves the colours unchanged

    REnhanceParams() { Reset(); }
    void Reset();
    template <class TStreamT> void WriteToStream(TStreamT* Stream) const;
    template <class TStreamT> void ReadFromStream(TStreamT* Stream);
};

// 0: tile, 1: smaller than the viewport, 2: at least as large.
int GetImageScale(const QImage* InputImage, int OutWidth, int OutHeight, const RTileParams& TileParams);
// The same for a picture of Width x Height.
int GetImageScale(int Width, int Height, int OutWidth, int OutHeight, const RTileParams& TileParams);

void CropBitmap(QImage* BMP, int X, int Y, int W, int H);
void CropBitmap(QImage* BMP, int W, int H);
void FlipDown(QImage* BMP);
void FlipRight(QImage* BMP);
void TileBitmapMirror(QImage* BMP, int OutWidth, int OutHeight, const RTileType& TileType);

// The same on the suite's bitmap; the pixel format follows the picture
// (FlipRight of an 8-bit bitmap leaves it pf32bit, the tiling is pf24bit).
int GetImageScale(const TBitmap* InputImage, int OutWidth, int OutHeight, const RTileParams& TileParams);
void CropBitmap(TBitmap* BMP, int X, int Y, int W, int H);
void CropBitmap(TBitmap* BMP, int W, int H);
void FlipDown(TBitmap* BMP);
void FlipRight(TBitmap* BMP);
void TileBitmapMirror(TBitmap* BMP, int OutWidth, int OutHeight, const RTileType& TileType);

// Formats that count as 15, 16 or 24 bits per pixel (kWorkFormat is the
// working 24-bit bitmap) and as 32 bits per pixel.
bool IsPf15To24(QImage::Format F);
bool IsPf32(QImage::Format F);

template <class TStreamT> void RTileParams::WriteToStream(TStreamT* Stream) const
{
    Assert(Stream != nullptr, QStringLiteral("WriteToStream: Stream cannot be nil"));
    Stream->WriteInteger(-1);
    Stream->WriteBoolean(TileAuto);
    Stream->WriteBoolean(TileType.Horizon);
    Stream->WriteBoolean(TileType.OneRow);
    Stream->WriteBoolean(TileType.Vertical);
    Stream->WriteInteger(TileThreshold);
    Stream->WriteBoolean(BlurBackdrop);
    Stream->WritePaddingValidation(59);
}

template <class TStreamT> void RTileParams::ReadFromStream(TStreamT* Stream)
{
    Assert(Stream != nullptr, QStringLiteral("ReadFromStream: Stream cannot be nil"));
    const uint32_t marker = Stream->ReadCardinal();
    if (marker == 0xFFFFFFFFu) {
        TileAuto = Stream->ReadBoolean();
        TileType.Horizon = Stream->ReadBoolean();
        TileType.OneRow = Stream->ReadBoolean();
        TileType.Vertical = Stream->ReadBoolean();
        TileThreshold = Stream->ReadInteger();
        BlurBackdrop = Stream->ReadBoolean();
        Stream->ReadPaddingValidation(59);
    } else {
        // Older layout: the four bytes are the flags.
        TileAuto = (marker & 0xFF) != 0;
        TileType.Horizon = ((marker >> 8) & 0xFF) != 0;
        TileType.OneRow = ((marker >> 16) & 0xFF) != 0;
        TileType.Vertical = ((marker >> 24) & 0xFF) != 0;
        TileThreshold = Stream->ReadInteger();
        Stream->ReadPaddingValidation(64);
        BlurBackdrop = false;
    }
}

template <class TStreamT> void REnhanceParams::WriteToStream(TStreamT* Stream) const
{
    Assert(Stream != nullptr, QStringLiteral("WriteToStream: Stream cannot be nil"));
    Stream->WriteSmallInt(Brightness);
    Stream->WriteSmallInt(Contrast);
    Stream->WriteSmallInt(Saturation);
    Stream->WriteShortInt(Darkness);
    Stream->WriteBoolean(Smooth);
    Stream->WritePaddingValidation(64);
}

template <class TStreamT> void REnhanceParams::ReadFromStream(TStreamT* Stream)
{
    Assert(Stream != nullptr, QStringLiteral("ReadFromStream: Stream cannot be nil"));
    Brightness = Stream->ReadSmallInt();
    Contrast = Stream->ReadSmallInt();
    Saturation = Stream->ReadSmallInt();
    Darkness = Stream->ReadShortInt();
    Smooth = Stream->ReadBoolean();
    Stream->ReadPaddingValidation(64);
}
