/*
 * Keeps the calendar, hardware and text overlay settings of one monitor, loads and saves them in
 * its INI section, and draws them in that order onto the monitor's bitmap. Each draw with the
 * calendar shown records the drawn day and re-arms a single-shot timer. The timer wakes after
 * local midnight, or within a minute at most, and fires OnOverlayRefresh once the day has changed.
 * Each settings editor is opened at most once and tracked by a QPointer, so it reads as null after
 * it closes. Applying in an editor also fires OnOverlayRefresh.
 */
#include "VmMonitorOverlays.h"

#include "FormCalendarEdt.h"
#include "FormHardwSpec.h"
#include "FormParticleEditor.h"
#include "FormTextOverlay.h"
#include "Platform/Bitmap.h"

#include <algorithm>
#include <cmath>

namespace {

// A little past midnight, so the check sees the new day.
constexpr int kMidnightMarginMs = 50;

}  // namespace

TMonitorOverlays::TMonitorOverlays(int Width, int Height) : FWidth(Width), FHeight(Height), FParticles(Width, Height)
{
    FParticles.OnPaintFrame = [this](const TBitmap& Frame) {
        if (OnParticleFrame) OnParticleFrame(Frame);
    };
    FParticles.OnRunningChanged = [this](bool Running) {
        if (OnParticlesRunning) OnParticlesRunning(Running);
    };
    // The default clock is the local time; DrawOverlays and the day watch both read it through
    // Clock.
    Clock = [] { return Now(); };
    // Single shot: each draw and each same-day check arms the next wait itself, so hiding the
    // calendar lets the watch lapse.
    FDayTimer.setSingleShot(true);
    FDayTimer.setTimerType(Qt::CoarseTimer);
    connect(&FDayTimer, &QTimer::timeout, this, [this] { DayWatchTimeout(); });
}

TMonitorOverlays::~TMonitorOverlays()
{
    // Stopped first, so that no day check runs while the object is being torn down.
    FDayTimer.stop();
    CloseEditors();
    // A last stop while the owner still listens keeps its count right.
    FParticles.Stop();
    FParticles.OnPaintFrame = nullptr;
    FParticles.OnRunningChanged = nullptr;
}

TfrmCalendarEdt* TMonitorOverlays::CalendarEditor() const
{
    return FCalendarEdt.data();
}

TfrmTextOverlay* TMonitorOverlays::TextEditor() const
{
    return FTextEdt.data();
}

TfrmHardwSpec* TMonitorOverlays::HardwareEditor() const
{
    return FHardwEdt.data();
}

TfrmParticleEditor* TMonitorOverlays::ParticleEditor() const
{
    return FParticleEdt.data();
}

// Deleting through a QPointer that is already null is a no-op, so closed editors are skipped.
void TMonitorOverlays::CloseEditors()
{
    // The editors point into these settings: they go first.
    delete FCalendarEdt.data();
    delete FTextEdt.data();
    delete FHardwEdt.data();
    delete FParticleEdt.data();
}

// Only the calendar, text and particle settings go back to their defaults.
void TMonitorOverlays::Reset()
{
    OvCalendar.Reset();
    OvTextOverlay.Reset();
    OvParticles.Reset();
    FParticles.SetSettings(OvParticles);
    // The hardware column keeps the values it was made with.
}

void TMonitorOverlays::Load(TIniFileEx& Ini)
{
    OvCalendar.Load(Ini);
    OvHardwSpecs.Load(Ini);
    OvTextOverlay.Load(Ini);
    OvParticles.Load(Ini);
    FParticles.SetSettings(OvParticles);
}

void TMonitorOverlays::Save(TIniFileEx& Ini)
{
    OvCalendar.Save(Ini);
    OvHardwSpecs.Save(Ini);
    OvTextOverlay.Save(Ini);
    OvParticles.Save(Ini);
}

// TDateTime counts days in its integer part, so floor(now) identifies the calendar day that was
// drawn.
void TMonitorOverlays::DrawOverlays(TBitmap& BMP, const QString& FileName)
{
    if (OvCalendar.Show) {
        const TDateTime now = Clock();
        OvCalendar.DrawCalendar(&BMP, now);
        FDrawnDay = std::floor(now);
        ArmDayWatch();
    } else
        FDayTimer.stop();
    OvHardwSpecs.DrawHardwareSpecs(&BMP);
    // Texts are drawn only when a file name is given.
    if (!FileName.isEmpty()) OvTextOverlay.ShowTextOverlays(&BMP, FileName);
}

// Waits until just past the next midnight, capped at kMaxDayCheckMs. At 18:00 the fraction left is
// 0.25, which is 21,600,000 ms plus 50, clamped to 60000. At 0.9999995 of a day it is about 43 ms
// plus 50, so the timer is armed for 93 ms.
void TMonitorOverlays::ArmDayWatch()
{
    const TDateTime now = Clock();
    const double toMidnightMs = (std::floor(now) + 1.0 - now) * MSecsPerDay;
    const int wait = int(std::clamp(toMidnightMs + kMidnightMarginMs, 0.0, double(kMaxDayCheckMs)));
    FDayTimer.start(wait);
}

// When the calendar is hidden the timer is not re-armed, so the watch stops until the next draw.
void TMonitorOverlays::DayWatchTimeout()
{
    if (!OvCalendar.Show) return;
    const TDateTime today = std::floor(Clock());
    if (today == FDrawnDay) {
        ArmDayWatch();
        return;
    }
    // The day moved: once per day, whether or not the monitor draws again.
    FDrawnDay = today;
    ArmDayWatch();
    if (OnOverlayRefresh) OnOverlayRefresh();
}

void TMonitorOverlays::Applied()
{
    if (OnOverlayRefresh) OnOverlayRefresh();
}

// A second call only raises and focuses the editor that is already open.
void TMonitorOverlays::ShowCalendarSettings(TIniFileEx& Ini)
{
    if (FCalendarEdt) {
        FCalendarEdt->raise();
        FCalendarEdt->activateWindow();
        return;
    }
    // The editor works on OvCalendar itself, which is why CloseEditors deletes the editors before
    // the settings go.
    FCalendarEdt = TfrmCalendarEdt::ShowEditor(OvCalendar, Ini, [this] { Applied(); });
}

void TMonitorOverlays::ShowOverlayTextSettings(TIniFileEx& Ini)
{
    if (FTextEdt) {
        FTextEdt->raise();
        FTextEdt->activateWindow();
        return;
    }
    FTextEdt = TfrmTextOverlay::ShowEditor(OvTextOverlay, Ini, [this] { Applied(); });
}

void TMonitorOverlays::ShowHardwareSettings(TIniFileEx& Ini)
{
    if (FHardwEdt) {
        FHardwEdt->raise();
        FHardwEdt->activateWindow();
        return;
    }
    FHardwEdt = TfrmHardwSpec::ShowEditor(OvHardwSpecs, Ini, [this] { Applied(); });
}

bool TMonitorOverlays::ShowParticleSettings(TIniFileEx& Ini, const std::function<void()>& OnLiveChange)
{
    if (FParticleEdt) {
        FParticleEdt->raise();
        FParticleEdt->activateWindow();
        return true;
    }
    TIniFileEx* ini = &Ini;
    FParticleEdt = TfrmParticleEditor::ShowEditor(&FParticles, OnLiveChange, [this, ini, OnLiveChange](bool Ok) {
        if (Ok) {
            OvParticles = FParticles.Settings();
            OvParticles.Save(*ini);
        } else
            FParticles.SetSettings(OvParticles);
        FParticles.Stop();
        if (OnLiveChange) OnLiveChange();
    });
    return FParticleEdt != nullptr;
}

void InstallMonitorOverlays()
{
    // Every monitor created after this call gets a TMonitorOverlays of its width and height.
    SetMonitorOverlaysFactory([](int Width, int Height) -> std::unique_ptr<IMonitorOverlays> {
        return std::make_unique<TMonitorOverlays>(Width, Height);
    });
}
