/*
 * Draws a digital clock effect. RDigitalClockParams reads and writes two switches in the monitor's
 * INI file: a 12-hour suffix, and a font that grows with the seconds. The free helpers turn a
 * TDateTime and those switches into the text, the font size and the delay until the next second,
 * and blend colours for the breathing and glow effects. TPlgClock loads the switches when it is
 * built, draws each frame on a black viewport bitmap, and restarts its timer so that each frame
 * falls just after a second begins.
 */
#include "pluginClock.h"

#include "Platform/Errors.h"
#include "QuillCore/AppData.h"
#include "QuillCore/INIFile.h"
#include "QuillVcl/Graph/Bitmap.h"
#include "VmDrawingForm.h"
#include "pluginClockEditor.h"
#include "pluginNull.h"

#include <QTimer>
#include <algorithm>
#include <cmath>

namespace {

const QString kKeyAMPM = QStringLiteral("RDigitalClockParams.AMPM");
const QString kKeyIncreaseFont = QStringLiteral("RDigitalClockParams.IncreaseFont");

// Milliseconds since midnight, rounded to the millisecond.
qint64 MsOfDay(TDateTime Value)
{
    // The fractional part of the day, rounded to whole ms; the clamp keeps a value that rounds up
    // to a full day inside it, so 0.99999999999 gives 86399999 and not 86400000.
    const double frac = Value - std::floor(Value);
    return std::clamp<qint64>(qint64(std::llround(frac * MSecsPerDay)), 0, qint64(MSecsPerDay) - 1);
}

}  // namespace

/* ---- RDigitalClockParams */

void RDigitalClockParams::Reset()
{
    AMPM = true;
    IncreaseFont = true;
}

void RDigitalClockParams::Load(TIniFileEx* IniFile)
{
    Assert(IniFile != nullptr, QStringLiteral("RDigitalClockParams.Load: IniFile cannot be nil"));
    // Only the AMPM key decides whether the section exists; if it is missing, both switches go
    // back to the defaults, even when IncreaseFont is stored.
    if (!IniFile->ValueExists(kKeyAMPM)) {
        Reset();
        return;
    }
    AMPM = IniFile->Read(kKeyAMPM, true);
    IncreaseFont = IniFile->Read(kKeyIncreaseFont, true);
}

void RDigitalClockParams::Save(TIniFileEx* IniFile) const
{
    Assert(IniFile != nullptr, QStringLiteral("RDigitalClockParams.Save: IniFile cannot be nil"));
    IniFile->Write(kKeyAMPM, AMPM);
    IniFile->Write(kKeyIncreaseFont, IncreaseFont);
}

/* ---- helpers */

TColor BlendColor(TColor A, TColor B, double T)
{
    const double t = std::clamp(T, 0.0, 1.0);
    // Rounded to the nearest, halves to even.
    auto mix = [t](int a, int b) { return uint8_t(std::clamp(std::nearbyint(a + (b - a) * t), 0.0, 255.0)); };
    return RGBToColor(mix(GetRValue(A), GetRValue(B)), mix(GetGValue(A), GetGValue(B)),
                      mix(GetBValue(A), GetBValue(B)));
}

TColor BreathingColor(TColor A, TColor B, int PeriodMs, quint32 Tick)
{
    if (PeriodMs <= 0)
        return A;
    // Tick 750 with a 3000 ms period gives phase 0.25, so sin is 1, T is 1 and the result is B;
    // Tick 0 gives T 0.5, halfway between A and B.
    const double phase = double(Tick % quint32(PeriodMs)) / PeriodMs;
    return BlendColor(A, B, (std::sin(2 * M_PI * phase) + 1) / 2);
}

QString ClockText(const RDigitalClockParams& Params, TDateTime Value, const TFormatSettings& Settings)
{
    return FormatDateTime(Params.AMPM ? QStringLiteral("hh:nn:ss ampm") : QStringLiteral("hh:nn:ss"), Value,
                          Settings);
}

int ClockFontSize(const RDigitalClockParams& Params, TDateTime Value)
{
    if (!Params.IncreaseFont)
        return 40;
    // Two points per second of the minute: second 30 gives 100, and the range is 40..158.
    return 40 + 2 * int((MsOfDay(Value) / 1000) % 60);
}

// 12345 ms into the day gives 1000 - 345 + 3 = 658 ms.
int MsToNextSecond(TDateTime Value)
{
    // A few milliseconds past the boundary, so the new second is the one read.
    return int(1000 - MsOfDay(Value) % 1000) + 3;
}

/* ---- TPlgClock */

TPlgClock::TPlgClock(TVmMonitor* aMonitor)
    : TPluginBaseAnim(aMonitor, kEffectType), Clock([] { return Now(); }), FormatSettings(UserFormatSettings())
{
    Parameters.Reset();
    if (IMonitorState* state = MonitorState(); state && state->MonitorIsKnown())
        Parameters.Load(state->OpenIni().get());
    FrameTimer->setInterval(1000);
}

TPlgClock::~TPlgClock()
{
    delete FEditor.data();
    Stop();
}

void TPlgClock::ShowEditorModal()
{
    // Only one editor at a time; a second request brings the open one to the front.
    if (FEditor) {
        FEditor->raise();
        return;
    }
    FEditor = TfrmClockEditor::ShowEditorModal(this);
}

void TPlgClock::SaveParameters()
{
    if (IMonitorState* state = MonitorState())
        Parameters.Save(state->OpenIni().get());
}

bool TPlgClock::Start()
{
    FrameTimer->setInterval(1000);
    // The interval is reset to 1000 before the base Start runs; DrawNextFrame then shortens it to
    // the time left in the current second.
    const bool result = TPluginBaseAnim::Start();
    // Draws at once, so the clock shows before the first tick.
    DrawNextFrame(this);
    if (MonitorState())
        MonitorState()->UpdatePreviewViewport();
    return result;
}

void TPlgClock::DrawNextFrame(QObject*)
{
    TDrawingForm* form = DrawingForm();
    TBitmap* bmp = ViewportBMP();
    if (!form || !form->HandleAllocated() || !bmp)
        return;
    UpdateFps();
    ++FrameCount;
    const TDateTime now = Clock();
    LastText = ClockText(Parameters, now, FormatSettings);
    LastFontSize = ClockFontSize(Parameters, now);

    FillBitmap(bmp, clBlack);
    TCanvas& c = bmp->Canvas();
    c.Brush.Style = bsClear;
    c.Font.Name = QStringLiteral("Verdana");
    c.Font.Style = TFontStyles();
    const QString name = HasAppName() ? GetAppName() : QString();
    // The name sits a quarter of the way down, the home page 22 px below it, and the time a third
    // of the way down.
    const int top = bmp->Height() / 4;
    c.Font.Size = 12;
    c.Font.Color = 0x906060;
    c.TextOut((bmp->Width() - c.TextWidth(name)) / 2, top, name);
    const QString home = ProgramHomePage();
    c.Font.Size = 8;
    c.Font.Color = 0x906070;
    c.TextOut((bmp->Width() - c.TextWidth(home)) / 2, top + 22, home);

    c.Font.Size = LastFontSize;
    const int x = (bmp->Width() - c.TextWidth(LastText)) / 2;
    const int y = bmp->Height() / 3;
    const TColor colour = EFFECT_COLOR_BREATHING ? BreathingColor(clSilver, 0xFFFF00, 3000, TickCount32()) : clSilver;
    if (EFFECT_NEON_GLOW)
        for (int i = 8; i >= 1; --i) {
            c.Font.Color = BlendColor(clBlack, 0xFF9933, (i / 9.0) * 0.5);
            for (const auto& [dx, dy] : {std::pair{-i, 0}, {i, 0}, {0, -i}, {0, i}, {-i, -i}, {i, -i}, {-i, i}, {i, i}})
                c.TextOut(x + dx, y + dy, LastText);
        }
    // A grey shadow 2 px down and to the right, with the main colour drawn over it.
    c.Font.Color = clGray;
    c.TextOut(x + 2, y + 2, LastText);
    c.Font.Color = colour;
    c.TextOut(x, y, LastText);

    DrawFps(c);
    PresentFrame();
    // The next frame just after the next second begins (restarts a running timer).
    if (FrameTimer->isActive())
        FrameTimer->start(MsToNextSecond(Clock()));
    else
        FrameTimer->setInterval(MsToNextSecond(Clock()));
}

TfrmClockEditor* TPlgClock::Editor() const
{
    return FEditor.data();
}
