/*
 * Stores the per-monitor particle settings as "Particles.*" INI keys and runs the overlay's frame
 * loop. Start resets the particle system from the settings and starts the frame timer. CaptureBase
 * supplies the still picture. Each tick of the timer runs FrameStep, which copies that picture
 * into the composite, advances and draws the particles, and passes the result to OnPaintFrame. A
 * kind of none, Stop or an exception in a frame ends the loop, and OnRunningChanged reports each
 * change of the running state.
 */
#include "VmParticleOverlay.h"

#include "Platform/Errors.h"
#include "QuillCore/INIFile.h"
#include "VmLog.h"

#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// This is only the default of a read whose key was just found to exist. Any stored value outside
// pokNone..pokLeaf becomes pokNone.
constexpr int kMissingKind = -7;

const QString kKind = QStringLiteral("Particles.Kind");
const QString kMax = QStringLiteral("Particles.MaxParticles");
const QString kSpeed = QStringLiteral("Particles.SpeedMult");
const QString kSize = QStringLiteral("Particles.SizeMult");
const QString kOpacity = QStringLiteral("Particles.Opacity");
const QString kTurbulence = QStringLiteral("Particles.Turbulence");
const QString kWind = QStringLiteral("Particles.Wind");
const QString kFPS = QStringLiteral("Particles.TargetFPS");

// Stored integers are hundredths: 250 reads as 2.5, and a stored speed of 500 reads as 5.0 and is
// clamped to 3.0.
float ReadScaled(TIniFileEx& Ini, const QString& Key, int Default, float Min, float Max)
{
    return std::clamp(float(Ini.Read(Key, Default)) / 100.0f, Min, Max);
}

void WriteScaled(TIniFileEx& Ini, const QString& Key, float Value)
{
    // The value is rounded to the nearest hundredth, so an opacity of 0.8 is stored as 80 and
    // reads back as 0.8.
    Ini.Write(Key, double(std::lround(double(Value) * 100.0)));
}

}  // namespace

// ---- settings

void RParticleSettings::Reset()
{
    *this = RParticleSettings{};
}

void RParticleSettings::Load(TIniFileEx& Ini)
{
    if (!Ini.ValueExists(kKind)) {
        Reset();
        return;
    }
    const int kind = Ini.Read(kKind, kMissingKind);
    Kind = kind >= pokNone && kind <= pokLeaf ? TParticleOverlayKind(kind) : pokNone;
    MaxParticles = std::clamp(Ini.Read(kMax, 500), MinParticles, MaxParticlesLimit);
    SpeedMult = ReadScaled(Ini, kSpeed, 100, 0.1f, 3.0f);
    SizeMult = ReadScaled(Ini, kSize, 100, 0.3f, 3.0f);
    Opacity = ReadScaled(Ini, kOpacity, 80, 0.0f, 1.0f);
    Turbulence = ReadScaled(Ini, kTurbulence, 100, 0.0f, 3.0f);
    Wind = ReadScaled(Ini, kWind, 0, -2.0f, 2.0f);
    TargetFPS = std::clamp(Ini.Read(kFPS, 30), MinFPS, MaxFPS);
}

void RParticleSettings::Save(TIniFileEx& Ini) const
{
    Ini.Write(kKind, int(Kind));
    Ini.Write(kMax, MaxParticles);
    WriteScaled(Ini, kSpeed, SpeedMult);
    WriteScaled(Ini, kSize, SizeMult);
    WriteScaled(Ini, kOpacity, Opacity);
    WriteScaled(Ini, kTurbulence, Turbulence);
    WriteScaled(Ini, kWind, Wind);
    Ini.Write(kFPS, TargetFPS);
}

bool ParticleKindOf(TParticleOverlayKind Kind, TParticleKind& Out)
{
    switch (Kind) {
    case pokSnow: Out = pkSnow; return true;
    case pokRain: Out = pkRain; return true;
    case pokLeaf: Out = pkLeaf; return true;
    case pokNone: break;
    }
    return false;
}

// ---- overlay

TVmParticleOverlay::TVmParticleOverlay(int aWidth, int aHeight)
    // The pictures take their size at the first capture: a monitor without
    // particles holds no copies of its viewport.
    : FBaseBMP(std::make_unique<TBitmap>(0, 0, pf24bit)),
      FCompositeBMP(std::make_unique<TBitmap>(0, 0, pf24bit)),
      FParticles(std::make_unique<TSkParticleSystem>(aWidth, aHeight)),
      FWidth(std::max(0, aWidth)),
      FHeight(std::max(0, aHeight))
{
    FFrameTimer.setTimerType(Qt::PreciseTimer);
    // The timer is the connection's context, so the lambda goes away with the timer and cannot run
    // on a destroyed overlay.
    QObject::connect(&FFrameTimer, &QTimer::timeout, &FFrameTimer, [this] { FrameStep(); });
}

TVmParticleOverlay::~TVmParticleOverlay()
{
    FFrameTimer.stop();
    SetActive(false);
}

int TVmParticleOverlay::IntervalOf(int TargetFPS)
{
    if (TargetFPS <= 0) TargetFPS = 30;
    // The interval is in whole milliseconds: 30 fps gives 33 ms and 60 fps gives 16 ms. The floor
    // of 1 keeps a rate above 1000 from giving a zero interval.
    return std::max(1, 1000 / TargetFPS);
}

void TVmParticleOverlay::SetActive(bool Value)
{
    // Only real changes reach OnRunningChanged, so repeated Stop calls fire nothing.
    if (FActive == Value) return;
    FActive = Value;
    if (OnRunningChanged) OnRunningChanged(Value);
}

void TVmParticleOverlay::ApplySettings()
{
    TParticleKind kind;
    if (!ParticleKindOf(FSettings.Kind, kind)) return;
    // The area is the base's size, which is 0 x 0 before the first capture. CaptureBase sees that
    // size differ from the new base and calls this again while active.
    FParticles->Reset(kind, FSettings.MaxParticles, FBaseBMP->Width(), FBaseBMP->Height());
    FParticles->SpeedMultiplier = FSettings.SpeedMult;
    FParticles->SizeMultiplier = FSettings.SizeMult;
    FParticles->GlobalOpacity = FSettings.Opacity;
    FParticles->Turbulence = FSettings.Turbulence;
    FParticles->Wind().BaseWind = FSettings.Wind;
}

void TVmParticleOverlay::Start()
{
    TParticleKind kind;
    if (!ParticleKindOf(FSettings.Kind, kind)) {
        Stop();
        return;
    }
    if (FSettings.TargetFPS <= 0) FSettings.TargetFPS = 30;
    // This is a full reset: all running particles are dropped and the pool refills from above the
    // top.
    ApplySettings();
    FFrameTimer.setInterval(IntervalOf(FSettings.TargetFPS));
    FFrameTimer.start();
    SetActive(true);
}

void TVmParticleOverlay::Stop()
{
    FFrameTimer.stop();
    SetActive(false);
}

void TVmParticleOverlay::ApplyLiveSettings()
{
    // A stopped overlay ignores the call, and its settings take effect at the next Start.
    if (!FActive) return;
    if (FSettings.TargetFPS <= 0) FSettings.TargetFPS = 30;
    FParticles->SpeedMultiplier = FSettings.SpeedMult;
    FParticles->SizeMultiplier = FSettings.SizeMult;
    FParticles->GlobalOpacity = FSettings.Opacity;
    FParticles->Turbulence = FSettings.Turbulence;
    FParticles->Wind().BaseWind = FSettings.Wind;
    FFrameTimer.setInterval(IntervalOf(FSettings.TargetFPS));
}

void TVmParticleOverlay::CaptureBase(const TBitmap& aSourceBMP)
{
    if (aSourceBMP.Empty()) return;
    const QImage& src = aSourceBMP.Image();
    // The picture is converted only when its format differs from kWorkFormat, so the raw copy in
    // FrameStep finds matching formats.
    FBaseBMP->Assign(src.format() == kWorkFormat ? src : src.convertToFormat(kWorkFormat));
    if (FBaseBMP->Empty()) {
        // No memory for the copy: nothing to draw over.
        FBaseValid = false;
        return;
    }
    if (FCompositeBMP->Width() != FBaseBMP->Width() || FCompositeBMP->Height() != FBaseBMP->Height())
        FCompositeBMP->SetSize(FBaseBMP->Width(), FBaseBMP->Height());
    FWidth = FBaseBMP->Width();
    FHeight = FBaseBMP->Height();
    FBaseValid = true;
    // The monitor changed resolution: the particles fall over the new area.
    if (FActive && (FParticles->Width() != FWidth || FParticles->Height() != FHeight)) ApplySettings();
}

void TVmParticleOverlay::Resize(int aWidth, int aHeight)
{
    FWidth = std::max(0, aWidth);
    FHeight = std::max(0, aHeight);
    // Both pictures take the new size. The base is marked invalid so that no frame shows the
    // resized picture before it is filled.
    FBaseBMP->SetSize(FWidth, FHeight);
    FCompositeBMP->SetSize(FWidth, FHeight);
    InvalidateBase();
}

void TVmParticleOverlay::FrameStep()
{
    // While the base is invalid, frames are skipped but the timer keeps running until the next
    // capture.
    if (!FActive || !FBaseValid) return;
    try {
        const int w = FBaseBMP->Width(), h = FBaseBMP->Height();
        if (w == 0 || h == 0) return;
        QImage& dst = FCompositeBMP->Image();
        const QImage& src = FBaseBMP->Image();
        // The raw copy needs the same size, format and row stride. Anything else replaces the
        // composite with a deep copy of the base.
        if (dst.size() != src.size() || dst.format() != src.format() || dst.bytesPerLine() != src.bytesPerLine())
            FCompositeBMP->Assign(src.copy());
        else
            std::memcpy(dst.bits(), src.constBits(), size_t(src.sizeInBytes()));
        FParticles->Update();
        {
            QPainter p(&FCompositeBMP->Image());
            FParticles->Render(p);
        }
        // The painter closed at the end of its block, so the frame is complete before any handler
        // sees it.
        if (OnPaintFrame) OnPaintFrame(*FCompositeBMP);
    } catch (const std::exception& e) {
        EngineLogError(QStringLiteral("Particle overlay stopped: ") + QString::fromUtf8(e.what()));
        // An exception ends the loop instead of repeating on every tick.
        Stop();
    }
}
