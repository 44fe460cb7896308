#pragma once
// TMonitorOverlays: the overlays of one monitor as VeloraWallpaper runs
// them. The still half draws, in this order, the calendar
// (RCalendarSettings), the hardware column (THardwareSpecs) and the texts
// (ROverlayText) into the monitor's viewport picture, keeps their settings
// in the monitor's INI section and opens their editors. The particle half
// is a seam: kind none, nothing runs.
//
// While the calendar is shown, a timer watches for local midnight after
// each drawing (checking at least once a minute, so a resume or a clock
// jump is noticed too) and fires OnOverlayRefresh when the day has moved.
//
// Main thread only. InstallMonitorOverlays makes every new monitor get one.

#include "CalendarSettings.h"
#include "HardwareSpecs.h"
#include "OverlayText.h"
#include "VmOverlays.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

class TfrmCalendarEdt;
class TfrmHardwSpec;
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

    TParticleOverlayKind ParticleKind() const override { return pokNone; }
    bool ParticlesActive() const override { return false; }
    void CaptureBase(const TBitmap&) override {}
    void StartParticles() override {}
    void StopParticles() override {}

    void ShowCalendarSettings(TIniFileEx& Ini) override;
    void ShowOverlayTextSettings(TIniFileEx& Ini) override;
    void ShowHardwareSettings(TIniFileEx& Ini) override;
    bool ShowParticleSettings(TIniFileEx&, const std::function<void()>&) override { return false; }

    RCalendarSettings OvCalendar;
    THardwareSpecs OvHardwSpecs;
    ROverlayText OvTextOverlay;

    // The local date and time (Now unless a test sets another clock).
    std::function<TDateTime()> Clock;
    // The day the calendar was last drawn for (0: not drawn).
    TDateTime DrawnDay() const { return FDrawnDay; }
    bool DayWatchActive() const { return FDayTimer.isActive(); }
    // The longest wait between two day checks.
    static constexpr int kMaxDayCheckMs = 60000;

    // The open editors (nil when closed).
    TfrmCalendarEdt* CalendarEditor() const;
    TfrmTextOverlay* TextEditor() const;
    TfrmHardwSpec* HardwareEditor() const;

private:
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
};

// Installs the factory of TMonitorOverlays (VeloraWallpaper's main).
void InstallMonitorOverlays();
