#pragma once
// TMonitorOverlays: the overlays of one monitor as VeloraWallpaper runs
// them. The still half draws, in this order, the calendar
// (RCalendarSettings), the hardware column (THardwareSpecs) and the texts
// (ROverlayText) into the monitor's viewport picture, keeps their settings
// in the monitor's INI section and opens their editors. The particle half
// runs snow, rain or leaves over a copy of the finished picture
// (TVmParticleOverlay, settings OvParticles) and opens its editor.
//
// While the calendar is shown, a timer watches for local midnight after
// each drawing (checking at least once a minute, so a resume or a clock
// jump is noticed too) and fires OnOverlayRefresh when the day has moved.
//
// The three still overlays are prepared layers (TOverlayLayer): each is
// recorded when its inputs change (settings, the day, the hardware lines,
// the picture's name and date, the frame's size) and only blended on the
// other frames, which gives the pixels of drawing it on each frame (but
// where two glyphs of one text overlap, which may differ by one level). The
// first frame of a recording is drawn straight and checked against the
// recording; an overlay whose recording differs more is drawn straight
// from then on. The texts' box mode blurs the picture under it: it is always drawn.
//
// Main thread only. InstallMonitorOverlays makes every new monitor get one.

#include "CalendarSettings.h"
#include "HardwareSpecs.h"
#include "OverlayLayer.h"
#include "OverlayText.h"
#include "VmOverlays.h"
#include "VmParticleOverlay.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

class TfrmCalendarEdt;
class TfrmHardwSpec;
class TfrmParticleEditor;
class TfrmTextOverlay;

class TMonitorOverlays : public QObject, public IMonitorOverlays {
    Q_OBJECT
public:
    TMonitorOverlays(int Width, int Height);
    ~TMonitorOverlays() override;

    void Reset() override;
    void Load(TIniFileEx& Ini) override;
    void Save(TIniFileEx& Ini) override;

    void DrawOverlays(TBitmap& BMP, const QString& FileName) override;
    bool CalendarShown() const override { return OvCalendar.Show; }
    bool HardwareShown() const override { return OvHardwSpecs.Show; }
    bool WallNameShown() const override { return OvTextOverlay.ShowWallName; }

    // The overlay's kind (OvParticles' outside the editor; Apply changes it).
    TParticleOverlayKind ParticleKind() const override { return FParticles.Settings().Kind; }
    bool ParticlesActive() const override { return FParticles.Active(); }
    void CaptureBase(const TBitmap& Source) override { FParticles.CaptureBase(Source); }
    void StartParticles() override { FParticles.Start(); }
    void StopParticles() override { FParticles.Stop(); }

    void ShowCalendarSettings(TIniFileEx& Ini) override;
    void ShowOverlayTextSettings(TIniFileEx& Ini) override;
    void ShowHardwareSettings(TIniFileEx& Ini) override;
    bool ShowParticleSettings(TIniFileEx& Ini, const std::function<void()>& OnLiveChange) override;

    RCalendarSettings OvCalendar;
    THardwareSpecs OvHardwSpecs;
    ROverlayText OvTextOverlay;
    // The saved particle settings; the overlay holds the ones in use.
    RParticleSettings OvParticles;
    TVmParticleOverlay& ParticleOverlay() { return FParticles; }

    // The local date and time (Now unless a test sets another clock).
    std::function<TDateTime()> Clock;
    // The day the calendar was last drawn for (0: not drawn).
    TDateTime DrawnDay() const { return FDrawnDay; }
    bool DayWatchActive() const { return FDayTimer.isActive(); }
    // The longest wait between two day checks.
    static constexpr int kMaxDayCheckMs = 60000;

    // Prepared layers (true) or every overlay drawn on every frame.
    bool PreparedLayers = true;
    // Layer recordings since the start, and the overlays drawn straight
    // because their recording did not give the drawn pixels (for tests).
    int LayerRecordings() const { return FRecordings; }
    int StraightOverlays() const;

    // The open editors (nil when closed).
    TfrmCalendarEdt* CalendarEditor() const;
    TfrmTextOverlay* TextEditor() const;
    TfrmHardwSpec* HardwareEditor() const;
    TfrmParticleEditor* ParticleEditor() const;

private:
    // One overlay's layer and the inputs it was recorded for.
    struct TPrepared {
        QString Key;
        QSize Size;
        TOverlayCanvasState Start;
        TOverlayLayer Layer;
        bool Valid = false;
        bool Straight = false;
    };
    void DrawPrepared(TPrepared& P, TBitmap& BMP, const QString& Key, const std::function<void(TBitmap&)>& Draw);
    void ArmDayWatch();
    void DayWatchTimeout();
    void Applied();
    void CloseEditors();

    int FWidth, FHeight;
    QTimer FDayTimer;
    TDateTime FDrawnDay = 0;
    QPointer<TfrmCalendarEdt> FCalendarEdt;
    QPointer<TfrmTextOverlay> FTextEdt;
    QPointer<TfrmHardwSpec> FHardwEdt;
    QPointer<TfrmParticleEditor> FParticleEdt;
    TVmParticleOverlay FParticles;
    TPrepared FCalendarLayer, FHardwareLayer, FTextLayer;
    int FRecordings = 0;
};

// Installs the factory of TMonitorOverlays (VeloraWallpaper's main).
void InstallMonitorOverlays();
