/*
 * Default values of the rain-drop settings, and their reading from and writing to an INI file
 * under keys "RainDropParams.*". Only TargetFPS and Damping are clamped on load; the other values
 * are taken as stored.
 */
#include "QuillVcl/Graph/RainDropParams.h"

#include "QuillCore/INIFile.h"

void RRaindropParams::Reset()
{
    TargetFPS = 24;
    WaveAplitude = 1;
    WaveTravelDist = 50;
    DropInterval = 150;
    Damping = 15;
    AdvancedMode = false;
    MouseDrops = false;
    MouseDropInterv = 100;
}

// A default-constructed d supplies the fallbacks, so they always match Reset. Damping 0 read from
// the file becomes 1, and 250 becomes 99.
void RRaindropParams::Load(TIniFileEx* IniFile)
{
    Assert(IniFile != nullptr, QStringLiteral("RRaindropParams.Load: IniFile cannot be nil"));
    const RRaindropParams d;
    TargetFPS = ClampFPS(IniFile->Read(QStringLiteral("RainDropParams.TargetFPS"), d.TargetFPS));
    // Damping is a uint8_t, so it is read and written as int, never as a character type.
    Damping = ClampDamping(IniFile->Read(QStringLiteral("RainDropParams.Damping"), int(d.Damping)));
    WaveAplitude = IniFile->Read(QStringLiteral("RainDropParams.WaveAplitude"), d.WaveAplitude);
    WaveTravelDist = IniFile->Read(QStringLiteral("RainDropParams.WaveTravelDist"), d.WaveTravelDist);
    DropInterval = IniFile->Read(QStringLiteral("RainDropParams.DropInterval"), d.DropInterval);
    AdvancedMode = IniFile->Read(QStringLiteral("RainDropParams.AdvancedMode"), d.AdvancedMode);
    MouseDrops = IniFile->Read(QStringLiteral("RainDropParams.MouseDrops"), d.MouseDrops);
    MouseDropInterv = IniFile->Read(QStringLiteral("RainDropParams.MouseDropInterv"), d.MouseDropInterv);
}

void RRaindropParams::Save(TIniFileEx* IniFile) const
{
    Assert(IniFile != nullptr, QStringLiteral("RRaindropParams.Save: IniFile cannot be nil"));
    IniFile->Write(QStringLiteral("RainDropParams.TargetFPS"), TargetFPS);
    IniFile->Write(QStringLiteral("RainDropParams.Damping"), int(Damping));
    IniFile->Write(QStringLiteral("RainDropParams.WaveAplitude"), WaveAplitude);
    IniFile->Write(QStringLiteral("RainDropParams.WaveTravelDist"), WaveTravelDist);
    IniFile->Write(QStringLiteral("RainDropParams.DropInterval"), DropInterval);
    IniFile->Write(QStringLiteral("RainDropParams.AdvancedMode"), AdvancedMode);
    IniFile->Write(QStringLiteral("RainDropParams.MouseDrops"), MouseDrops);
    IniFile->Write(QStringLiteral("RainDropParams.MouseDropInterv"), MouseDropInterv);
}
