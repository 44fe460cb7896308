/*
 * Loads, saves and paints one monitor's calendar overlay settings. Load reads every key with a
 * default, but position and width are read with the marker -7 so that a missing key is detected
 * and the whole record falls back to its defaults. Stored values are then clamped into the
 * editor's ranges. DrawCalendar turns the percent position into pixels of the bitmap and hands
 * everything to TCalendarCanvas.
 */
#include "CalendarSettings.h"

#include "Platform/Bitmap.h"
#include "Platform/Errors.h"
#include "QuillCore/INIFile.h"
#include "QuillVcl/Visual/CalendarCanvas.h"

#include <algorithm>
#include <cmath>

namespace {

// A value no valid position or width can take, used to tell a missing key from a stored one.
constexpr int kMissing = -7;

}  // namespace

void RCalendarSettings::Reset()
{
    *this = RCalendarSettings{};
}

void RCalendarSettings::Load(TIniFileEx& Ini)
{
    Show = Ini.Read(QStringLiteral("Calendar.Show"), false);
    Position.setX(Ini.Read(QStringLiteral("Calendar.X"), kMissing));
    Position.setY(Ini.Read(QStringLiteral("Calendar.Y"), kMissing));
    Width = Ini.Read(QStringLiteral("Calendar.Width"), kMissing);
    DateInHeader = Ini.Read(QStringLiteral("Calendar.DateInHeader"), false);
    UseLongDate = Ini.Read(QStringLiteral("Calendar.UseLongDate"), true);
    WkStartMonday = Ini.Read(QStringLiteral("Calendar.WkStartMonday"), true);
    ShowWeeks = Ini.Read(QStringLiteral("Calendar.ShowWeeks"), true);
    SolidBkg = Ini.Read(QStringLiteral("Calendar.SolidBkg"), false);
    if (Position.x() == kMissing || Position.y() == kMissing || Width == kMissing) {
        // Reset also discards the flags read just above, so a partial section yields all defaults,
        // with Show false.
        Reset();
        return;
    }
    // Stored values outside the editor's ranges are brought into them.
    Position.setX(std::clamp(Position.x(), MinX, MaxX));
    Position.setY(std::clamp(Position.y(), MinY, MaxY));
    Width = std::clamp(Width, MinWidth, MaxWidth);
}

void RCalendarSettings::Save(TIniFileEx& Ini) const
{
    Ini.Write(QStringLiteral("Calendar.Show"), Show);
    Ini.Write(QStringLiteral("Calendar.X"), Position.x());
    Ini.Write(QStringLiteral("Calendar.Y"), Position.y());
    Ini.Write(QStringLiteral("Calendar.Width"), Width);
    Ini.Write(QStringLiteral("Calendar.DateInHeader"), DateInHeader);
    Ini.Write(QStringLiteral("Calendar.UseLongDate"), UseLongDate);
    Ini.Write(QStringLiteral("Calendar.WkStartMonday"), WkStartMonday);
    Ini.Write(QStringLiteral("Calendar.ShowWeeks"), ShowWeeks);
    Ini.Write(QStringLiteral("Calendar.SolidBkg"), SolidBkg);
}

int RCalendarSettings::SheetHeight(int aWidth)
{
    // Width 350 gives 350 / 0.75 = 466.7, so 467; width 130 gives 173.
    return int(std::nearbyint(aWidth / 0.75));
}

void RCalendarSettings::DrawCalendar(TBitmap* BMP) const
{
    DrawCalendar(BMP, Date());
}

void RCalendarSettings::DrawCalendar(TBitmap* BMP, TDateTime Today) const
{
    // The assert comes before the Show check, so a null bitmap fails even when nothing would be
    // drawn.
    Assert(BMP != nullptr, QStringLiteral("RCalendarSettings.DrawCalendar: BMP cannot be nil"));
    if (!Show) return;
    TCalendarCanvas cal(&BMP->Canvas(), Today, UserFormatSettings());
    // Rounding to nearest, ties to even.
    cal.Left = int(std::nearbyint(BMP->Width() * Position.x() / 100.0));
    // Example: a 1920x1080 bitmap with position 3,3 gives Left 58 (from 57.6) and Top 32 (from
    // 32.4).
    cal.Top = int(std::nearbyint(BMP->Height() * Position.y() / 100.0));
    cal.SetWidth(Width);
    cal.SetHeight(SheetHeight(Width));
    cal.DateInHeader = DateInHeader;
    cal.UseLongDate = UseLongDate;
    cal.SolidBkg = SolidBkg;
    cal.SetWkStartMonday(WkStartMonday);
    cal.SetShowWeeks(ShowWeeks);
    cal.Paint();
}
