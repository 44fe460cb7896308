/*
 * Holds the settings for colouring the area around a picture and stores them as a versioned binary
 * record. WriteToStream always writes the current layout: the version, the colour, the three enum
 * bytes and EdgeSmear, four integers, then a 64-byte padding validation. ReadFromStream takes any
 * version up to CurrentVersion; below 1 it reads the legacy layout, where NeighborDist and
 * FadeSpeed are Singles converted by LegacyHundredths and no padding follows. The constructor
 * calls Reset, so a fresh record always holds the defaults.
 */
#pragma once
// How the area around a picture that does not fill its viewport is coloured.

#include "Platform/Color.h"
#include "Platform/Errors.h"

#include <QString>
#include <cmath>
#include <cstdint>

enum TFillType : uint8_t { ftSolid, ftFade };
enum TEffectShape : uint8_t { esRectangles, esTriangles, esOneColor };
enum TEffectColor : uint8_t { ecAutoDetBorder, ecImageAverage, ecUserColor };

struct RBkgColorParams {
    // Written as the record's first integer; ReadFromStream throws on anything larger and reads
    // anything below 1 (0 or negative) as the legacy layout.
    static constexpr int32_t CurrentVersion = 1;

    TFillType FillType;
    TEffectShape EffectShape;
    TEffectColor EffectColor;
    // A legacy record holds this as a fraction in a Single, so a stored 2.0 reads back as 200, the
    // Reset default.
    int32_t FadeSpeed;
    uint8_t EdgeSmear;
    int32_t NeighborWeight;
    int32_t NeighborDist;
    int32_t Tolerance;
    TColor Color;

    RBkgColorParams() { Reset(); }
    void Reset();
    template <class TStreamT> void WriteToStream(TStreamT* IOStream) const;
    template <class TStreamT> void ReadFromStream(TStreamT* IOStream);

private:
    // Turns a legacy fraction into hundredths, rounding ties to even, and throws for a value that
    // is not finite or does not fit an int32.
    static int32_t LegacyHundredths(float Value, const char* Name);
};

template <class TStreamT> void RBkgColorParams::WriteToStream(TStreamT* IOStream) const
{
    Assert(IOStream != nullptr, QStringLiteral("RBkgColorParams.WriteToStream: IOStream parameter cannot be nil"));
    IOStream->WriteInteger(CurrentVersion);
    // The colour goes out as a signed int32 and comes back through the same cast, so every bit
    // pattern round-trips.
    IOStream->WriteInteger(int32_t(Color));
    // This field order must match ReadFromStream exactly, since nothing in the record marks where
    // a field starts.
    IOStream->WriteByte(FillType);
    IOStream->WriteByte(EffectShape);
    IOStream->WriteByte(EffectColor);
    IOStream->WriteByte(EdgeSmear);
    IOStream->WriteInteger(NeighborDist);
    IOStream->WriteInteger(Tolerance);
    IOStream->WriteInteger(FadeSpeed);
    IOStream->WriteInteger(NeighborWeight);
    IOStream->WritePaddingValidation(64);
}

template <class TStreamT> void RBkgColorParams::ReadFromStream(TStreamT* IOStream)
{
    Assert(IOStream != nullptr, QStringLiteral("RBkgColorParams.ReadFromStream: IOStream parameter cannot be nil"));
    const int32_t version = IOStream->ReadInteger();
    if (version > CurrentVersion)
        throw Exception(QStringLiteral("RBkgColorParams.ReadFromStream: Unknown version ") + QString::number(version) +
                        QStringLiteral(". Expected <= ") + QString::number(CurrentVersion));
    const bool legacy = version < 1;
    const QString suffix = legacy ? QStringLiteral(" in legacy format: ") : QStringLiteral(": ");
    Color = TColor(IOStream->ReadInteger());
    const uint8_t fill = IOStream->ReadByte();
    // Each enum byte is checked against its last member before the cast, so a FillType byte of 2
    // throws instead of producing a value outside the enum.
    if (fill > ftFade)
        throw Exception(QStringLiteral("RBkgColorParams.ReadFromStream: Invalid FillType value") + suffix +
                        QString::number(fill));
    FillType = TFillType(fill);
    const uint8_t shape = IOStream->ReadByte();
    if (shape > esOneColor)
        throw Exception(QStringLiteral("RBkgColorParams.ReadFromStream: Invalid EffectShape value") + suffix +
                        QString::number(shape));
    EffectShape = TEffectShape(shape);
    const uint8_t color = IOStream->ReadByte();
    if (color > ecUserColor)
        throw Exception(QStringLiteral("RBkgColorParams.ReadFromStream: Invalid EffectColor value") + suffix +
                        QString::number(color));
    EffectColor = TEffectColor(color);
    EdgeSmear = IOStream->ReadByte();
    // Tolerance and NeighborWeight are plain integers in both layouts; only NeighborDist and
    // FadeSpeed change representation, and the legacy record has no padding to check.
    if (legacy) {
        NeighborDist = LegacyHundredths(IOStream->ReadSingle(), "NeighborDist");
        Tolerance = IOStream->ReadInteger();
        FadeSpeed = LegacyHundredths(IOStream->ReadSingle(), "FadeSpeed");
        NeighborWeight = IOStream->ReadInteger();
    } else {
        NeighborDist = IOStream->ReadInteger();
        Tolerance = IOStream->ReadInteger();
        FadeSpeed = IOStream->ReadInteger();
        NeighborWeight = IOStream->ReadInteger();
        IOStream->ReadPaddingValidation(64);
    }
}
