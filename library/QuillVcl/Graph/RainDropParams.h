/*
 * Settings of the rain-drop animation, with the clamping rules for damping and frame rate and two
 * serialisations: INI keys and a binary stream. The binary layout lists its fields in a fixed
 * order ending with a 64-byte padding check, and Load and Save must keep that order in step.
 */
#pragma once
// Settings of the water-ripple animation of a rain-drop picture.

#include "Platform/Errors.h"

#include <algorithm>
#include <cstdint>

class TIniFileEx;

using TWaterDamping = uint8_t;  // 1..99
constexpr int kDampingMin = 1, kDampingMax = 99;
constexpr int kTargetFPSMin = 1, kTargetFPSMax = 100;

// All members are set by Reset, so a new object never holds indeterminate values.
struct RRaindropParams {
    int TargetFPS;
    int WaveAplitude;
    int WaveTravelDist;
    int DropInterval;       // milliseconds
    TWaterDamping Damping;
    bool AdvancedMode;
    bool MouseDrops;
    int MouseDropInterv;    // milliseconds

    RRaindropParams() { Reset(); }
    void Reset();

    // Keys "RainDropParams.*" of the bound section; missing keys take the
    // defaults; TargetFPS and Damping are brought into range.
    void Load(TIniFileEx* IniFile);
    void Save(TIniFileEx* IniFile) const;

    // Damping (as Integer), TargetFPS, WaveAplitude, WaveTravelDist,
    // DropInterval, AdvancedMode, MouseDrops, MouseDropInterv, padding.
    template <class TStreamT> void Load(TStreamT* Stream);
    template <class TStreamT> void Save(TStreamT* Stream) const;

    // Clamping is done in int64_t before narrowing, so 300 becomes 99 rather than wrapping to 44.
    static TWaterDamping ClampDamping(int64_t v) { return TWaterDamping(std::clamp<int64_t>(v, kDampingMin, kDampingMax)); }
    // 0 becomes 1 and 1000 becomes 100.
    static int ClampFPS(int64_t v) { return int(std::clamp<int64_t>(v, kTargetFPSMin, kTargetFPSMax)); }

    // Compares all eight settings member by member.
    bool operator==(const RRaindropParams&) const = default;
};

template <class TStreamT> void RRaindropParams::Load(TStreamT* Stream)
{
    Assert(Stream != nullptr, QStringLiteral("RRaindropParams.Load: Stream cannot be nil"));
    Damping = ClampDamping(Stream->ReadInteger());
    TargetFPS = ClampFPS(Stream->ReadInteger());
    WaveAplitude = Stream->ReadInteger();
    WaveTravelDist = Stream->ReadInteger();
    DropInterval = Stream->ReadInteger();
    AdvancedMode = Stream->ReadBoolean();
    MouseDrops = Stream->ReadBoolean();
    MouseDropInterv = Stream->ReadInteger();
    // The padding check ends the block; Save writes the same 64.
    Stream->ReadPaddingValidation(64);
}

template <class TStreamT> void RRaindropParams::Save(TStreamT* Stream) const
{
    Assert(Stream != nullptr, QStringLiteral("RRaindropParams.Save: Stream cannot be nil"));
    // Damping is widened to int here and clamped back when loaded.
    Stream->WriteInteger(Damping);
    Stream->WriteInteger(TargetFPS);
    Stream->WriteInteger(WaveAplitude);
    Stream->WriteInteger(WaveTravelDist);
    Stream->WriteInteger(DropInterval);
    Stream->WriteBoolean(AdvancedMode);
    Stream->WriteBoolean(MouseDrops);
    Stream->WriteInteger(MouseDropInterv);
    Stream->WritePaddingValidation(64);
}
