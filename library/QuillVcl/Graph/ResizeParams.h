#pragma once
// How a picture is sized to a target box: the resize record with its output
// size computation, and the panorama test.

#include "Platform/Errors.h"

#include <QString>
#include <algorithm>
#include <cstdint>

enum TResizeOp : uint8_t {
    roAutoDetect, roCustom, roNone, roFill, roFit, roForceWidth, roForceHeight, roStretch
};
constexpr int kResizeOpMax = roStretch;

// Older settings, kept for Convert.
enum TResizeOpp_ { rsAutoDetect, rsResizeUp, rsResizeDown, rsForceWidth, rsForceHeight, rsForceWH, rsNone, rsCustom };
enum TFillType_ { ftAuto, ftFill, ftFit };

struct RResizeParams {
    TResizeOp ResizeOpp;
    bool MaxZoomUse;
    int32_t MaxZoomVal;    // percent; not below -99
    float CustomZoom;      // factor of roCustom
    int32_t ForcedWidth;
    int32_t ForcedHeight;
    bool ResizePanoram;
    uint8_t FitTolerance;  // percent
    // Target box and result; set by the caller, not stored.
    int32_t MaxWidth;
    int32_t MaxHeight;
    int32_t OutW;
    int32_t OutH;

    RResizeParams() { Reset(); }
    void Reset();
    void ComputeOutputSize(int InpW, int InpH);
    void Convert(TResizeOpp_ Res, TFillType_ FT);

    template <class TStreamT> void WriteToStream(TStreamT* IOStream) const;
    template <class TStreamT> void ReadFromStream(TStreamT* IOStream);

private:
    void ComputeFill(int InpW, int InpH);
    void ComputeFit(int InpW, int InpH);
    void ComputeAutoDetect(int InpW, int InpH);
};

bool IsPanoramic(int Width, int Height);
// The size a custom zoom makes of a Width x Height picture: each side times
// Zoom, rounded half up, at least 1; a zoom within 1 % of 1 keeps the size.
// Zoom must be > 0.
void CustomZoomSize(int Width, int Height, float Zoom, int& OutW, int& OutH);

template <class TStreamT> void RResizeParams::WriteToStream(TStreamT* IOStream) const
{
    Assert(IOStream != nullptr, QStringLiteral("WriteToStream: IOStream cannot be nil"));
    IOStream->WriteByte(uint8_t(ResizeOpp));
    IOStream->WriteBoolean(MaxZoomUse);
    IOStream->WriteInteger(MaxZoomVal);
    IOStream->WriteSingle(CustomZoom);
    IOStream->WriteInteger(ForcedWidth);
    IOStream->WriteInteger(ForcedHeight);
    IOStream->WriteBoolean(ResizePanoram);
    IOStream->WriteByte(FitTolerance);
    IOStream->WritePaddingValidation(64);
}

template <class TStreamT> void RResizeParams::ReadFromStream(TStreamT* IOStream)
{
    Assert(IOStream != nullptr, QStringLiteral("ReadFromStream: IOStream cannot be nil"));
    const uint8_t op = IOStream->ReadByte();
    if (op > kResizeOpMax)
        throw Exception(QStringLiteral("ReadFromStream: Invalid ResizeOp value in stream: ") + QString::number(op));
    ResizeOpp = TResizeOp(op);
    MaxZoomUse = IOStream->ReadBoolean();
    // Below -99 the auto mode would shrink to nothing; a damaged file must
    // not reach that assertion.
    MaxZoomVal = std::max<int32_t>(IOStream->ReadInteger(), -99);
    CustomZoom = IOStream->ReadSingle();
    ForcedWidth = IOStream->ReadInteger();
    ForcedHeight = IOStream->ReadInteger();
    ResizePanoram = IOStream->ReadBoolean();
    FitTolerance = IOStream->ReadByte();
    IOStream->ReadPaddingValidation(64);
}
