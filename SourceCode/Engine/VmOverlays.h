#pragma once
// The overlays of one monitor as the monitor's wallpaper state drives them:
// the calendar, the hardware information and the text overlay drawn over a
// still picture, and the particle overlay that animates over it. The
// effects install the real overlays through SetMonitorOverlaysFactory;
// until then every monitor gets the stand-in, which draws nothing, has
// particle kind none, opens no editor and leaves the section's
// "Calendar.*", "HardwSpecs.*", "OverlayText *" and "Particles.*" keys as
// they are. VeloraWallpaper installs TMonitorOverlays (Animations/
// VmMonitorOverlays.h).
//
// Main thread only. The monitor owns its overlays (TVmMonitorEx::Overlays).

#include <QString>
#include <functional>
#include <memory>

class TBitmap;
class TIniFileEx;

// The particle kind of a monitor, stored by ordinal.
enum TParticleOverlayKind { pokNone, pokSnow, pokRain, pokLeaf };

class IMonitorOverlays {
public:
    virtual ~IMonitorOverlays() = default;

    // ---- settings, in the monitor's own section
    // Defaults for a monitor seen for the first time.
    virtual void Reset() = 0;
    virtual void Load(TIniFileEx& Ini) = 0;
    virtual void Save(TIniFileEx& Ini) = 0;

    // ---- still overlays
    // The calendar, the hardware information and, when FileName is not
    // empty, the text overlay of that wallpaper file, drawn into BMP.
    virtual void DrawOverlays(TBitmap& BMP, const QString& FileName) = 0;

    // Whether the calendar, the hardware information and the file name
    // (ShowWallName) are drawn; the monitor menu checks its entries by them.
    virtual bool CalendarShown() const { return false; }
    virtual bool HardwareShown() const { return false; }
    virtual bool WallNameShown() const { return false; }

    // ---- particles
    // The settings' kind (OvParticles.Kind).
    virtual TParticleOverlayKind ParticleKind() const = 0;
    // True while the particle overlay animates.
    virtual bool ParticlesActive() const = 0;
    // Copies a non-empty bitmap as the base the particles are drawn over.
    virtual void CaptureBase(const TBitmap& Source) = 0;
    // Nothing for kind none.
    virtual void StartParticles() = 0;
    virtual void StopParticles() = 0;

    // ---- editors (application-modal; they return at once)
    // OK saves the new settings into Ini (the monitor's section, which must
    // outlive the overlays) and fires OnOverlayRefresh; Cancel keeps the old.
    virtual void ShowCalendarSettings(TIniFileEx& Ini) = 0;
    virtual void ShowOverlayTextSettings(TIniFileEx& Ini) = 0;
    virtual void ShowHardwareSettings(TIniFileEx& Ini) = 0;
    // The particle editor. Its sliders change the running particles at
    // once; Apply, and the closing of the editor, stop the particles and
    // call OnLiveChange, which restarts them where the monitor shows a still
    // picture. OK keeps the new settings and saves them into Ini; Cancel
    // (also after Apply) puts the old ones back. True when the editor opened.
    virtual bool ShowParticleSettings(TIniFileEx& Ini, const std::function<void()>& OnLiveChange) = 0;

    // Fired for every particle frame with the composed frame (base plus
    // particles), to be painted at the viewport's top-left corner.
    std::function<void(const TBitmap& Frame)> OnParticleFrame;
    // Fired as the particles start (true) and stop (false) animating.
    std::function<void(bool Running)> OnParticlesRunning;
    // Fired when the still overlays must be drawn again over a fresh copy of
    // the wallpaper: an editor's OK, and local midnight while the calendar
    // is shown (its day has moved).
    std::function<void()> OnOverlayRefresh;
};

// The stand-in.
class TNoMonitorOverlays : public IMonitorOverlays {
public:
    void Reset() override {}
    void Load(TIniFileEx&) override {}
    void Save(TIniFileEx&) override {}
    void DrawOverlays(TBitmap&, const QString&) override {}
    TParticleOverlayKind ParticleKind() const override { return pokNone; }
    bool ParticlesActive() const override { return false; }
    void CaptureBase(const TBitmap&) override {}
    void StartParticles() override {}
    void StopParticles() override {}
    void ShowCalendarSettings(TIniFileEx&) override {}
    void ShowOverlayTextSettings(TIniFileEx&) override {}
    void ShowHardwareSettings(TIniFileEx&) override {}
    bool ShowParticleSettings(TIniFileEx&, const std::function<void()>&) override { return false; }
};

// Makes the overlays of a viewport of Width x Height.
using TMonitorOverlaysFactory = std::function<std::unique_ptr<IMonitorOverlays>(int Width, int Height)>;
// nullptr restores the stand-in.
void SetMonitorOverlaysFactory(TMonitorOverlaysFactory Factory);
std::unique_ptr<IMonitorOverlays> CreateMonitorOverlays(int Width, int Height);
