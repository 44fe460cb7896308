/*
 * Owns one monitor's overlays (calendar, hardware column, text and particles), their settings and
 * their editor windows, and draws the overlays on each frame. DrawOverlays draws each overlay
 * straight, or replays a recorded TOverlayLayer keyed by the settings that shape that overlay.
 * Replay is used only when PreparedLayers is set and the bitmap is 24-bit RGB32. DrawPrepared
 * checks each new recording against a straight drawing of the same frame; on a mismatch it
 * switches that overlay to straight drawing for good. A single-shot timer watches for midnight so
 * that a shown calendar is refreshed on the new day.
 */
#include "VmMonitorOverlays.h"

#include "FormCalendarEdt.h"
#include "FormHardwSpec.h"
#include "FormParticleEditor.h"
#include "FormTextOverlay.h"
#include "Platform/Bitmap.h"
#include "QuillCore/IO.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// A little past midnight, so the check sees the new day.
constexpr int kMidnightMarginMs = 50;

// A layer's key: each part preceded by its length, so that no two lists of
// parts give one key.
QString KeyOf(std::initializer_list<QString> Parts)
{
    QString key;
    // E.g. {"ab","c"} gives "2:ab1:c" while {"a","bc"} gives "1:a2:bc".
    for (const QString& p : Parts) key += QString::number(p.size()) + QLatin1Char(':') + p;
    return key;
}

QString Num(double V)
{
    // 17 significant digits keep distinct doubles distinct in a key.
    return QString::number(V, 'g', 17);
}

// True when the two pictures of one size differ by at most one level in
// any colour byte (where the glyphs of one text overlap, the frame's own
// drawing rounds twice and the recording once).
bool WithinOneLevel(const QImage& A, const QImage& B)
{
    if (A.size() != B.size()) return false;
    for (int y = 0; y < A.height(); ++y) {
        const auto* a = reinterpret_cast<const uint32_t*>(A.constScanLine(y));
        const auto* b = reinterpret_cast<const uint32_t*>(B.constScanLine(y));
        for (int x = 0; x < A.width(); ++x) {
            if (a[x] == b[x]) continue;
            // Only the three low bytes are compared; the alpha byte (bits 24..31) is ignored.
            for (int sh = 0; sh < 24; sh += 8)
                if (std::abs(int((a[x] >> sh) & 0xFF) - int((b[x] >> sh) & 0xFF)) > 1) return false;
        }
    }
    return true;
}

}  // namespace

TMonitorOverlays::TMonitorOverlays(int Width, int Height) : FWidth(Width), FHeight(Height), FParticles(Width, Height)
{
    // These forward to the public handlers only when those are set, so the handlers may be
    // assigned or cleared at any time.
    FParticles.OnPaintFrame = [this](const TBitmap& Frame) {
        if (OnParticleFrame) OnParticleFrame(Frame);
    };
    FParticles.OnRunningChanged = [this](bool Running) {
        if (OnParticlesRunning) OnParticlesRunning(Running);
    };
    // Defaults to Now(); replacing Clock changes which day the calendar and the day watch see.
    Clock = [] { return Now(); };
    FDayTimer.setSingleShot(true);
    FDayTimer.setTimerType(Qt::CoarseTimer);
    connect(&FDayTimer, &QTimer::timeout, this, [this] { DayWatchTimeout(); });
}

TMonitorOverlays::~TMonitorOverlays()
{
    FDayTimer.stop();
    // Editors are deleted before the settings they point into are destroyed.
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

void TMonitorOverlays::CloseEditors()
{
    // The editors point into these settings: they go first.
    delete FCalendarEdt.data();
    delete FTextEdt.data();
    delete FHardwEdt.data();
    delete FParticleEdt.data();
}

void TMonitorOverlays::Reset()
{
    OvCalendar.Reset();
    OvTextOverlay.Reset();
    OvParticles.Reset();
    // The running particle system takes the reset settings at once.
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

void TMonitorOverlays::DrawOverlays(TBitmap& BMP, const QString& FileName)
{
    TDateTime now = 0;
    if (OvCalendar.Show) {
        now = Clock();
        // The day is the integer part of the TDateTime. It goes into the calendar's key and is
        // compared by the day watch.
        FDrawnDay = std::floor(now);
        ArmDayWatch();
    } else
        FDayTimer.stop();
    // Prepared layers need a 24-bit bitmap backed by a Format_RGB32 image. Any other bitmap is
    // drawn straight, and so is everything when PreparedLayers is off.
    const bool prepared = PreparedLayers && BMP.PixelFormat() == pf24bit &&
                          BMP.Image().format() == QImage::Format_RGB32;
    if (!prepared) {
        if (OvCalendar.Show) OvCalendar.DrawCalendar(&BMP, now);
        OvHardwSpecs.DrawHardwareSpecs(&BMP);
        if (!FileName.isEmpty()) OvTextOverlay.ShowTextOverlays(&BMP, FileName);
        return;
    }
    if (OvCalendar.Show) {
        const RCalendarSettings& c = OvCalendar;
        // Five booleans packed into bits 0..4, e.g. DateInHeader and ShowWeeks together give 1 | 8
        // = 9.
        const int flags = int(c.DateInHeader) | int(c.UseLongDate) << 1 | int(c.WkStartMonday) << 2 |
                          int(c.ShowWeeks) << 3 | int(c.SolidBkg) << 4;
        // The day is part of the key, so the calendar is recorded again after midnight.
        const QString key = KeyOf({Num(c.Position.x()), Num(c.Position.y()), Num(c.Width), Num(flags), Num(FDrawnDay)});
        DrawPrepared(FCalendarLayer, BMP, key, [&](TBitmap& B) { OvCalendar.DrawCalendar(&B, now); });
    }
    if (OvHardwSpecs.Show) {
        const THardwareSpecs& h = OvHardwSpecs;
        // The lines are taken once and used for both the key and the drawing, so a recording
        // always matches its key.
        const QStringList lines = OvHardwSpecs.Lines();
        QString key = KeyOf({h.Font.Name, Num(h.Font.Size), Num(h.Font.Color), Num(h.Font.Style.ToInt()),
                             Num(h.Distance), Num(h.DropShadow)});
        // Each line is appended to the key, so any changed line, such as the up time, forces a new
        // recording.
        for (const QString& line : lines) key += KeyOf({line});
        DrawPrepared(FHardwareLayer, BMP, key, [&](TBitmap& B) { OvHardwSpecs.DrawHardwareSpecs(&B, lines); });
    }
    if (FileName.isEmpty()) return;
    const ROverlayText& t = OvTextOverlay;
    if (!t.UseShadowText) {
        // The box darkens and blurs the picture under it.
        OvTextOverlay.ShowTextOverlays(&BMP, FileName);
        return;
    }
    // The photo's date is part of the key, so a changed date forces a new recording.
    const TDateTime date = t.ShowExifDate && IsJPG(FileName) ? ExifDateCache().DateOf(FileName) : 0;
    const QString key = KeyOf({Num(t.OverlayPos), Num(t.ShowWallName), Num(t.ShowExifDate), Num(date), t.CustomText,
                               FileName});
    DrawPrepared(FTextLayer, BMP, key, [&](TBitmap& B) { OvTextOverlay.ShowTextOverlays(&B, FileName); });
}

void TMonitorOverlays::DrawPrepared(TPrepared& P, TBitmap& BMP, const QString& Key,
                                    const std::function<void(TBitmap&)>& Draw)
{
    // The starting canvas state is part of the cache check, because the same drawing from another
    // state could give other pixels.
    const TOverlayCanvasState start = TOverlayCanvasState::Of(BMP.Canvas());
    // Once an overlay has failed a check, it is drawn straight on every frame.
    if (P.Straight) {
        Draw(BMP);
        return;
    }
    QImage& frame = BMP.Image();
    // Replay needs the same key, frame size and start state. The recorded end state is then
    // applied, so later overlays find the canvas as straight drawing would leave it.
    if (P.Valid && P.Key == Key && P.Size == frame.size() && P.Start == start) {
        P.Layer.BlendOnto(frame);
        P.Layer.EndState().ApplyTo(BMP.Canvas());
        return;
    }
    // FRecordings counts the recordings made.
    ++FRecordings;
    P.Key = Key;
    P.Size = frame.size();
    P.Start = start;
    P.Valid = P.Layer.Record(frame.size(), start, Draw);
    // This frame is drawn straight, and the recording blended on a copy of
    // it must give its pixels (within a level) and leave the canvas alike.
    const QRect box = P.Layer.Bounds();
    // Copied before Draw, so it holds the frame without this overlay.
    QImage check = P.Valid && !box.isEmpty() ? BMP.Image().copy(box) : QImage();
    Draw(BMP);
    if (P.Valid && !check.isNull()) {
        P.Layer.BlendOnto(check, box.topLeft());
        // Only the recording's bounds are compared; pixels outside them are not checked.
        P.Valid = WithinOneLevel(check, BMP.Image().copy(box));
    }
    if (P.Valid) P.Valid = P.Layer.EndState() == TOverlayCanvasState::Of(BMP.Canvas());
    if (!P.Valid) {
        // Straight is never cleared in this method, so an overlay that fails stays straight.
        P.Straight = true;
        P.Layer.Clear();
    }
}

int TMonitorOverlays::StraightOverlays() const
{
    return int(FCalendarLayer.Straight) + int(FHardwareLayer.Straight) + int(FTextLayer.Straight);
}

void TMonitorOverlays::ArmDayWatch()
{
    const TDateTime now = Clock();
    // E.g. at 23:59:59.000 the fraction left is 1/86400 of a day, so the wait is 1000 ms plus the
    // 50 ms margin. The result is capped at kMaxDayCheckMs.
    const double toMidnightMs = (std::floor(now) + 1.0 - now) * MSecsPerDay;
    const int wait = int(std::clamp(toMidnightMs + kMidnightMarginMs, 0.0, double(kMaxDayCheckMs)));
    FDayTimer.start(wait);
}

void TMonitorOverlays::DayWatchTimeout()
{
    // A timeout that fires after the calendar was hidden ends the watch without rearming it.
    if (!OvCalendar.Show) return;
    const TDateTime today = std::floor(Clock());
    // Still the same day (e.g. a wait capped by kMaxDayCheckMs): rearm and wait again.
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
    // Asks the owner to redraw with the edited settings.
    if (OnOverlayRefresh) OnOverlayRefresh();
}

void TMonitorOverlays::ShowCalendarSettings(TIniFileEx& Ini)
{
    // An editor that is already open is brought to the front instead of being opened twice.
    if (FCalendarEdt) {
        FCalendarEdt->raise();
        FCalendarEdt->activateWindow();
        return;
    }
    // The editor edits OvCalendar in place, and Applied asks for a redraw.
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
    // Ini is captured by pointer, so it must outlive the editor.
    TIniFileEx* ini = &Ini;
    FParticleEdt = TfrmParticleEditor::ShowEditor(&FParticles, OnLiveChange, [this, ini, OnLiveChange](bool Ok) {
        // On OK the editor's settings become the stored ones and are saved; on cancel the
        // particles go back to OvParticles. In both cases the particles stop and OnLiveChange is
        // called.
        if (Ok) {
            OvParticles = FParticles.Settings();
            OvParticles.Save(*ini);
        } else
            FParticles.SetSettings(OvParticles);
        FParticles.Stop();
        if (OnLiveChange) OnLiveChange();
    });
    // False when the editor could not be created.
    return FParticleEdt != nullptr;
}

void InstallMonitorOverlays()
{
    // Registers a factory that gives each monitor a TMonitorOverlays of its size.
    SetMonitorOverlaysFactory([](int Width, int Height) -> std::unique_ptr<IMonitorOverlays> {
        return std::make_unique<TMonitorOverlays>(Width, Height);
    });
}
