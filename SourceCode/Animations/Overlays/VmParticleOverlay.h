#pragma once
// The particle overlay of one monitor: snow, rain or falling leaves over a
// copy of the monitor's finished still picture (wallpaper plus the drawn
// overlays). On its own frame timer it copies the base into the composite,
// advances the particle system (VmParticleSystem.h) by one frame, draws the
// particles over the composite and hands it to OnPaintFrame. A stopped
// overlay runs no timer.
//
// RParticleSettings is the per-monitor settings record ("Particles.*" keys
// of the monitor's section). TMonitorOverlays (VmMonitorOverlays.h) owns one
// overlay per monitor; the editor (FormParticleEditor.h) changes its
// settings, live while it runs.
//
// Main thread only.

#include "Platform/Bitmap.h"
#include "VmOverlays.h"
#include "VmParticleSystem.h"

#include <QTimer>
#include <functional>
#include <memory>

class TIniFileEx;

struct RParticleSettings {
    TParticleOverlayKind Kind = pokNone;
    int MaxParticles = 500;
    float SpeedMult = 1.0f;
    float SizeMult = 1.0f;
    float Opacity = 0.8f;
    float Turbulence = 1.0f;
    float Wind = 0.0f;
    int TargetFPS = 30;

    // Ranges kept on load.
    static constexpr int MinParticles = 50, MaxParticlesLimit = 2000;
    static constexpr int MinFPS = 15, MaxFPS = 60;

    void Reset();
    // Every key with its own default, or Reset when "Particles.Kind" is
    // missing; stored values are clamped to their ranges.
    void Load(TIniFileEx& Ini);
    // Scaled values are written as Round(value x 100).
    void Save(TIniFileEx& Ini) const;
    bool operator==(const RParticleSettings&) const = default;
};

// The particle kind an overlay kind runs (pokNone has none).
bool ParticleKindOf(TParticleOverlayKind Kind, TParticleKind& Out);

// Fired with each composed frame.
using TOnOverlayPaint = std::function<void(const TBitmap& FrameBMP)>;

class TVmParticleOverlay {
public:
    TVmParticleOverlay(int aWidth, int aHeight);
    ~TVmParticleOverlay();
    TVmParticleOverlay(const TVmParticleOverlay&) = delete;
    TVmParticleOverlay& operator=(const TVmParticleOverlay&) = delete;

    // Nothing for kind none; else the simulation restarts with the settings
    // and the frame timer runs at TargetFPS (0 or less: 30).
    void Start();
    // Timer off; the particles stay until the next Start resets them.
    void Stop();
    // Copies a non-empty picture as the base. A base of another size than
    // the running simulation's area restarts the simulation on it.
    void CaptureBase(const TBitmap& aSourceBMP);
    // Resets the system with the kind, count and factors of the settings
    // over the base's area (nothing for kind none).
    void ApplySettings();
    // While active: the factors, the steady wind and the frame rate take
    // effect at once; the falling particles keep going.
    void ApplyLiveSettings();
    // The base is no longer valid (frames stop until the next capture).
    void InvalidateBase() { FBaseValid = false; }
    void Resize(int aWidth, int aHeight);
    // One frame, as the timer runs it.
    void FrameStep();

    RParticleSettings& Settings() { return FSettings; }
    const RParticleSettings& Settings() const { return FSettings; }
    void SetSettings(const RParticleSettings& Value) { FSettings = Value; }
    bool Active() const { return FActive; }
    bool BaseValid() const { return FBaseValid; }
    int Width() const { return FWidth; }
    int Height() const { return FHeight; }
    const TBitmap& BaseBMP() const { return *FBaseBMP; }
    const TBitmap& CompositeBMP() const { return *FCompositeBMP; }
    TSkParticleSystem& Particles() { return *FParticles; }
    const QTimer& FrameTimer() const { return FFrameTimer; }

    TOnOverlayPaint OnPaintFrame;
    // Fired as the overlay starts (true) and stops (false) running.
    std::function<void(bool Running)> OnRunningChanged;

private:
    static int IntervalOf(int TargetFPS);
    void SetActive(bool Value);

    RParticleSettings FSettings;
    QTimer FFrameTimer;
    std::unique_ptr<TBitmap> FBaseBMP;
    std::unique_ptr<TBitmap> FCompositeBMP;
    std::unique_ptr<TSkParticleSystem> FParticles;
    bool FActive = false;
    bool FBaseValid = false;
    int FWidth, FHeight;
};
