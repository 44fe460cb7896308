#pragma once
// "Clock": a monitor shown as a large digital clock on black with the
// program's name above it, redrawn just after each wall-clock second (the
// timer is set anew after every frame to the next second's start, so no
// second is skipped or shown twice). The digits can grow with the seconds
// of the minute. The settings record RDigitalClockParams lives in the
// monitor's INI section; TfrmClockEditor (pluginClockEditor.h) edits it.
// Frames are finished in the viewport bitmap and presented in one copy.
// Main thread only.

#include "Platform/Color.h"
#include "Platform/DateFormat.h"
#include "PluginBase.h"

#include <QPointer>
#include <functional>

class TIniFileEx;
class TfrmClockEditor;

struct RDigitalClockParams {
    bool AMPM = true;          // 12-hour clock with a marker; False: 24-hour
    bool IncreaseFont = true;  // the digits grow with the seconds

    void Reset();
    // Both keys when "RDigitalClockParams.AMPM" exists, else Reset.
    void Load(TIniFileEx* IniFile);
    void Save(TIniFileEx* IniFile) const;
};

// Channel by channel Round(a + (b - a) * t), t clamped to 0..1.
TColor BlendColor(TColor A, TColor B, double T);
// BlendColor(A, B, t) with t = (sin(2 pi (Tick mod PeriodMs) / PeriodMs) + 1) / 2.
TColor BreathingColor(TColor A, TColor B, int PeriodMs, quint32 Tick);

// The clock's text and digit size for a moment.
QString ClockText(const RDigitalClockParams& Params, TDateTime Value, const TFormatSettings& Settings);
int ClockFontSize(const RDigitalClockParams& Params, TDateTime Value);
// Milliseconds from Value to just after the next whole second.
int MsToNextSecond(TDateTime Value);

class TPlgClock : public TPluginBaseAnim {
    Q_OBJECT
public:
    static constexpr TEffectType kEffectType = efClockOnD;
    static QString ClassName() { return QStringLiteral("Clock"); }
    static bool ClassNeedsPlaylist() { return false; }

    explicit TPlgClock(TVmMonitor* aMonitor);
    ~TPlgClock() override;

    QString Name() const override { return ClassName(); }
    bool NeedsPlaylist() const override { return ClassNeedsPlaylist(); }
    void ShowEditorModal() override;
    // Draws one frame at once and refreshes the tile's preview.
    bool Start() override;
    void DrawNextFrame(QObject* Sender) override;
    // Parameters into the monitor's section (creating it).
    void SaveParameters();

    bool EFFECT_COLOR_BREATHING = false;
    bool EFFECT_NEON_GLOW = false;
    RDigitalClockParams Parameters;
    // The wall clock (Now by default) and the names the text uses.
    std::function<TDateTime()> Clock;
    TFormatSettings FormatSettings;
    // What the last frame showed.
    QString LastText;
    int LastFontSize = 0;
    TfrmClockEditor* Editor() const;

private:
    QPointer<TfrmClockEditor> FEditor;
};
