// The calendar sheet: cell texts, week numbers, leap years, the date model's
// clamping, the sheet geometry and the painted frame of the current day.
#include <gtest/gtest.h>

#include "Platform/Bitmap.h"
#include "QuillVcl/Visual/CalendarCanvas.h"

#include <QLocale>

namespace {

const TFormatSettings& English()
{
    static const TFormatSettings fs = FormatSettingsFor(QLocale(QLocale::English, QLocale::UnitedStates));
    return fs;
}

// Index of the last cell holding a day of the month.
int LastDayCell(const TCalendarCanvas& c)
{
    int last = 0;
    for (int i = 1; i <= 42; ++i)
        if (c.CellText(i).startsWith(QLatin1Char('+'))) last = i;
    return last;
}

int FirstDayCell(const TCalendarCanvas& c)
{
    for (int i = 1; i <= 42; ++i)
        if (c.CellText(i).startsWith(QLatin1Char('+'))) return i;
    return 0;
}

}  // namespace

TEST(CalendarCanvas, CellTables)
{
    TBitmap bmp(10, 10);
    const struct {
        const char* Comment;
        int Y, M, D;
        bool Monday, Weeks;
        int First, Last;          // cells of the 1st and of the last day
        int Probe;                // one more cell to look at
        const char* ProbeText;
    } cases[] = {
        // 1 February 2021 is a Monday: 28 days fill exactly four rows.
        {"February 2021, Monday weeks", 2021, 2, 10, true, false, 1, 28, 29, "   "},
        // The same month with Sunday weeks starts in the second cell.
        {"February 2021, Sunday weeks", 2021, 2, 10, false, false, 2, 29, 1, "   "},
        // 1 January 2022 is a Saturday: 31 days end in cell 37, the sixth row.
        {"January 2022, Sunday weeks", 2022, 1, 5, false, false, 7, 37, 38, "   "},
        // With the week column, the first row shows June's last days...
        {"July 2021, previous month's days", 2021, 7, 4, true, true, 4, 34, 1, "-28"},
        // ...and the last used row August's first day; the rows below stay empty.
        {"July 2021, next month's day", 2021, 7, 4, true, true, 4, 34, 35, "-1"},
        {"July 2021, rows below stay empty", 2021, 7, 4, true, true, 4, 34, 36, "   "},
        // Without the week column neighbouring days stay blank.
        {"July 2021 without weeks", 2021, 7, 4, true, false, 4, 34, 3, "   "},
        {"leap February 2024 ends on a Thursday", 2024, 2, 29, true, false, 4, 32, 33, "   "},
    };
    for (const auto& c : cases) {
        TCalendarCanvas cal(&bmp.Canvas(), EncodeDateTime(c.Y, c.M, c.D), English());
        cal.SetWkStartMonday(c.Monday);
        cal.SetShowWeeks(c.Weeks);
        EXPECT_EQ(FirstDayCell(cal), c.First) << c.Comment;
        EXPECT_EQ(LastDayCell(cal), c.Last) << c.Comment;
        EXPECT_EQ(cal.CellText(c.Probe), QString::fromLatin1(c.ProbeText)) << c.Comment << " cell " << c.Probe;
        EXPECT_EQ(cal.CurrDateIndex(), c.First + c.D - 1) << c.Comment;
    }
}

TEST(CalendarCanvas, WeekNumbers)
{
    const struct {
        const char* Comment;
        int Y, M, D;
        bool Monday;
        int Week;
    } cases[] = {
        // Friday 1 January 2021 belongs to the last week of 2020.
        {"1 Jan 2021, Monday weeks", 2021, 1, 1, true, 53},
        // Tuesday 31 December 2024 lies in the first week of 2025.
        {"31 Dec 2024, Monday weeks", 2024, 12, 31, true, 1},
        {"4 Jan 2021 starts week 1, Monday weeks", 2021, 1, 4, true, 1},
        {"3 Jan 2021 is still week 53, Monday weeks", 2021, 1, 3, true, 53},
        // Sunday weeks: 2021's week 1 starts on Sunday 3 January.
        {"1 Jan 2021, Sunday weeks", 2021, 1, 1, false, 53},
        {"3 Jan 2021, Sunday weeks", 2021, 1, 3, false, 1},
        // 2025's week 1 starts on Sunday 29 December 2024.
        {"31 Dec 2024, Sunday weeks", 2024, 12, 31, false, 1},
        {"28 Dec 2024, Sunday weeks", 2024, 12, 28, false, 52},
        // 1 January 2023 is a Sunday: week 1 starts that day.
        {"1 Jan 2023, Sunday weeks", 2023, 1, 1, false, 1},
        {"1 Jan 2023, Monday weeks", 2023, 1, 1, true, 52},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TCalendarCanvas::WeekNumberOf(QDate(c.Y, c.M, c.D), c.Monday), c.Week) << c.Comment;

    // The column of July 2021 with Monday weeks: weeks 26 to 30.
    TBitmap bmp(400, 500);
    TCalendarCanvas cal(&bmp.Canvas(), EncodeDateTime(2021, 7, 4), English());
    cal.SetWkStartMonday(true);
    cal.SetShowWeeks(true);
    cal.SetWidth(350);
    cal.SetHeight(467);
    cal.Paint();
    const std::array<QString, 6> expected{QStringLiteral("26"), QStringLiteral("27"), QStringLiteral("28"),
                                          QStringLiteral("29"), QStringLiteral("30"), QString()};
    EXPECT_EQ(cal.WeekNumbers(), expected);
}

TEST(CalendarCanvas, LeapYearsAndClamping)
{
    const struct {
        const char* Comment;
        int Year;
        bool Leap;
    } years[] = {
        {"1900: divisible by 100, not by 400", 1900, false},
        {"2000: divisible by 400", 2000, true},
        {"2024: divisible by 4", 2024, true},
        {"2023", 2023, false},
    };
    for (const auto& y : years) {
        EXPECT_EQ(TCalendarCanvas::IsLeapYear(y.Year), y.Leap) << y.Comment;
        EXPECT_EQ(TCalendarCanvas::DaysInMonth(2, y.Year), y.Leap ? 29 : 28) << y.Comment;
    }

    TBitmap bmp(400, 500);
    const struct {
        const char* Comment;
        int Year;
        int Day;
    } clamps[] = {
        {"31 January 2021 to February", 2021, 28},
        {"31 January 2024 to February", 2024, 29},
    };
    for (const auto& c : clamps) {
        TCalendarCanvas cal(&bmp.Canvas(), EncodeDateTime(c.Year, 1, 31), English());
        int changes = 0;
        cal.OnDateChange = [&changes] { ++changes; };
        cal.SetMonth(2);
        EXPECT_EQ(cal.Month(), 2) << c.Comment;
        EXPECT_EQ(cal.Day(), c.Day) << c.Comment;
        EXPECT_EQ(changes, 1) << c.Comment;
        // A month out of range changes nothing.
        cal.SetMonth(13);
        EXPECT_EQ(cal.Month(), 2) << c.Comment;
        EXPECT_EQ(changes, 1) << c.Comment;
    }
}

TEST(CalendarCanvas, Geometry)
{
    TBitmap bmp(600, 700);
    const struct {
        const char* Comment;
        int Width, Height;
        bool Weeks, DateLine;
        int CellWidth, CellHeight, HeadLeft;
    } cases[] = {
        // Under 100 px there is no margin: cells are W div C wide.
        {"90 x 90", 90, 90, false, false, 90 / 7, 90 / 7, (90 - 7 * (90 / 7)) / 2},
        // 350 x 467 with date line: margins of 3 and 4 pixels.
        {"350 x 467 with date line", 350, 467, false, true, (350 - 6) / 7, (467 - 8) / 8, (350 - 7 * 49) / 2},
        {"350 x 467 with weeks", 350, 467, true, false, (350 - 6) / 8, (467 - 8) / 7, (350 - 8 * 43) / 2},
        {"130 x 173", 130, 173, false, true, (130 - 2) / 7, (173 - 2) / 8, (130 - 7 * 18) / 2},
    };
    for (const auto& c : cases) {
        TCalendarCanvas cal(&bmp.Canvas(), EncodeDateTime(2021, 7, 4), English());
        cal.SetWidth(c.Width);
        cal.SetHeight(c.Height);
        cal.SetShowWeeks(c.Weeks);
        cal.DateInHeader = c.DateLine;
        cal.Paint();
        EXPECT_EQ(cal.CellWidth, c.CellWidth) << c.Comment;
        EXPECT_EQ(cal.CellHeight, c.CellHeight) << c.Comment;
        EXPECT_EQ(cal.HeadingRect.Left, c.HeadLeft) << c.Comment;
        EXPECT_EQ(cal.CalendarRect.Bottom - cal.CalendarRect.Top, 6 * c.CellHeight) << c.Comment;
        EXPECT_LE(cal.CalendarRect.Bottom, c.Height) << c.Comment;
    }
}

TEST(CalendarCanvas, PaintsSunkenFrameAndLocaleNames)
{
    // Monday weeks: 4 July 2021 is a Sunday in cell 7 of the first row.
    TBitmap bmp(400, 500);
    bmp.Image().fill(Qt::black);
    TCalendarCanvas cal(&bmp.Canvas(), EncodeDateTime(2021, 7, 4), English());
    cal.SetWkStartMonday(true);
    cal.SetWidth(350);
    cal.SetHeight(467);
    cal.Paint();
    ASSERT_EQ(cal.CurrDateIndex(), 7);
    const int left = cal.CalendarRect.Left + 6 * cal.CellWidth;
    const int top = cal.CalendarRect.Top;
    const int right = left + cal.CellWidth - 1;
    const int bottom = top + cal.CellHeight - 1;
    const struct {
        const char* Comment;
        int X, Y;
        QRgb Expected;
    } pixels[] = {
        {"upper edge in the shadow colour", left + cal.CellWidth / 2, top, qRgb(160, 160, 160)},
        {"left edge in the shadow colour", left, top + cal.CellHeight / 2, qRgb(160, 160, 160)},
        {"right edge bright", right, top + cal.CellHeight / 2, qRgb(255, 255, 255)},
        {"lower edge bright", left + cal.CellWidth / 2, bottom, qRgb(255, 255, 255)},
        // The separator under the weekday row: bright over shadow.
        {"separator, upper line", cal.HeadingRect.Left + 2, cal.CalendarRect.Top - 4, qRgb(255, 255, 255)},
        {"separator, lower line", cal.HeadingRect.Left + 2, cal.CalendarRect.Top - 3, qRgb(160, 160, 160)},
    };
    for (const auto& p : pixels)
        EXPECT_EQ(bmp.Image().pixel(p.X, p.Y) | 0xFF000000u, p.Expected) << p.Comment;

    // The weekday names are the locale's, Sunday first.
    const TFormatSettings de = FormatSettingsFor(QLocale(QLocale::German, QLocale::Germany));
    TCalendarCanvas german(&bmp.Canvas(), EncodeDateTime(2021, 7, 4), de);
    for (int d = 0; d < 7; ++d)
        EXPECT_EQ(german.DayTitle(d), de.ShortDayNames[size_t(d)]) << d;
    EXPECT_EQ(german.DayTitle(7), de.ShortDayNames[0]);
}

TEST(CalendarCanvas, SolidBackgroundFillsTheGrid)
{
    TBitmap bmp(400, 500);
    bmp.Image().fill(Qt::black);
    TCalendarCanvas cal(&bmp.Canvas(), EncodeDateTime(2021, 7, 14), English());
    cal.SolidBkg = true;
    cal.SetWidth(350);
    cal.SetHeight(467);
    cal.Paint();
    // A blank cell of the first row (no week column: 1 July is a Thursday
    // in cell 5 with Sunday weeks) keeps the button face.
    const int x = cal.CalendarRect.Left + cal.CellWidth / 2;
    const int y = cal.CalendarRect.Top + cal.CellHeight / 2;
    EXPECT_EQ(bmp.Image().pixel(x, y) | 0xFF000000u, qRgb(240, 240, 240));
    // Outside the sheet nothing is drawn.
    EXPECT_EQ(bmp.Image().pixel(390, 490) | 0xFF000000u, qRgb(0, 0, 0));
}
