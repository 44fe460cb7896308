/*
 * Draws a month calendar onto a TCanvas. BuildCells fills the 42-entry g_DateArray for the current
 * year and month with day texts, each carrying a leading kind mark: '+' for this month, '-' for a
 * neighbouring month, or an empty cell. Paint works out cell sizes and the heading and calendar
 * rectangles from the size fields. It then draws the date line, weekday names, days, week numbers
 * and the framed current day, in that order. FGermanDate selects Monday-first or Sunday-first
 * columns, and it affects cells, colours and week numbering alike. The constructors run Init
 * before anything else, and every date setter rebuilds the cells and repaints.
 */
#include "QuillVcl/Visual/CalendarCanvas.h"

#include "Platform/Errors.h"
#include "QuillVcl/Common/Sound.h"
#include "QuillVcl/Graph/ShadowText.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr TColor kShadow = TColor(0x202020);
constexpr int kShadowDist = 2;
constexpr unsigned kFlagsCentre = DT_SINGLELINE | DT_CENTER;                  // $21
constexpr unsigned kFlagsCentreMiddle = DT_SINGLELINE | DT_CENTER | DT_VCENTER;  // $25

QDate ToDate(TDateTime Value)
{
    // The fractional part of a TDateTime is the time of day; flooring drops it, so any time on a
    // day maps to that day.
    return QDateTimeFromDateTime(std::floor(Value)).date();
}

TDateTime FromDate(const QDate& Date)
{
    return EncodeDateTime(Date.year(), Date.month(), Date.day());
}

// Returns the first day of week 1 for Year, with weeks starting on Monday or on Sunday.
QDate Week1Start(int Year, bool MondayWeeks)
{
    const QDate jan1(Year, 1, 1);
    const int w = jan1.dayOfWeek();  // 1 Monday .. 7 Sunday
    // Week 1 is the week holding the first Monday-to-Thursday of January. For example, when
    // January 1 is a Friday (w=5), week 1 starts on January 4 (8-5 = 3 days later).
    if (MondayWeeks)
        return w <= 4 ? jan1.addDays(-(w - 1)) : jan1.addDays(8 - w);
    if (w == 7) return jan1;
    // For Sunday weeks, Monday to Thursday go back w days to the previous Sunday, and Friday or
    // Saturday go forward 7-w days to the next one.
    return w <= 4 ? jan1.addDays(-w) : jan1.addDays(7 - w);
}

// The text of a cell without its kind mark.
QString DayText(const QString& Cell)
{
    return Cell.mid(1);
}

bool IsEmptyCell(const QString& Cell)
{
    // Cells outside the month hold three spaces when not shown; after the mark is dropped, two
    // spaces are left.
    return DayText(Cell) == QLatin1String("  ");
}

}  // namespace

TCalendarCanvas::TCalendarCanvas(TCanvas* Canvas)
{
    Init(Canvas, Date(), UserFormatSettings());
}

TCalendarCanvas::TCalendarCanvas(TCanvas* Canvas, TDateTime Today, const TFormatSettings& Settings)
{
    Init(Canvas, Today, Settings);
}

void TCalendarCanvas::Init(TCanvas* Canvas, TDateTime Today, const TFormatSettings& Settings)
{
    Assert(Canvas != nullptr, QStringLiteral("TCalendarCanvas.Create: Canvas must not be NIL"));
    FCanvas = Canvas;
    FSettings = Settings;
    // Entries 0 to 6 receive the short day names. Entry 7 repeats entry 0, so the Monday-first
    // order can read entries 1 to 7.
    for (size_t i = 0; i < 7; ++i)
        g_DayTitles[i] = Settings.ShortDayNames[i];
    g_DayTitles[7] = g_DayTitles[0];
    const QDate today = ToDate(Today);
    FCalendarDate = FromDate(today);
    FYear = today.year();
    FMonth = today.month();
    FDay = today.day();
    g_PrevYear = FYear;
    g_PrevMonth = FMonth;
    g_PrevDateIndex = 0;
    BuildCells();
    // This is the 1-based cell of the current day: if the 1st falls in column 3 and FDay is 10, it
    // is cell 12.
    g_CurrDateIndex = WeekdayIndex(QDate(FYear, FMonth, 1)) + FDay - 1;
    FCanvas->Font.Size = 12;
    FCanvas->Font.Style = TFontStyles{fsBold};
}

// ---- arithmetic

int TCalendarCanvas::DaysInMonth(int nMonth, int nYear)
{
    static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    Assert(nMonth >= 1 && nMonth <= 12, QStringLiteral("DaysInMonth: Invalid month ") + QString::number(nMonth));
    // February gains one day only in a leap year.
    return days[nMonth - 1] + (nMonth == 2 && IsLeapYear(nYear) ? 1 : 0);
}

bool TCalendarCanvas::IsLeapYear(int AYear)
{
    // Years divisible by 100 are leap years only when also divisible by 400, so 1900 is not a leap
    // year and 2000 is.
    return (AYear % 4 == 0 && AYear % 100 != 0) || AYear % 400 == 0;
}

bool TCalendarCanvas::IsValidDate(int yy, int mm, int dd)
{
    return yy >= 1 && yy <= 9999 && mm >= 1 && mm <= 12 && dd >= 1 && dd <= DaysInMonth(mm, yy);
}

int TCalendarCanvas::WeekdayIndex(const QDate& Date) const
{
    const int w = Date.dayOfWeek();
    // With Monday-first weeks this keeps 1=Monday … 7=Sunday. Otherwise w%7+1 maps Sunday (7) to
    // 1, Monday to 2 and Saturday to 7.
    return FGermanDate ? w : w % 7 + 1;
}

TDateTime TCalendarCanvas::WeeksFirstDay(TDateTime aDate) const
{
    const QDate d = ToDate(aDate);
    // This goes back index-1 days to the first column. A Thursday in Monday-first order (index 4)
    // goes back 3 days.
    return FromDate(d.addDays(-(WeekdayIndex(d) - 1)));
}

TDateTime TCalendarCanvas::WeeksLastDay(TDateTime aDate) const
{
    const QDate d = ToDate(aDate);
    return FromDate(d.addDays(7 - WeekdayIndex(d)));
}

int TCalendarCanvas::WeekNumberOf(const QDate& Date, bool MondayWeeks)
{
    QDate start = Week1Start(Date.year(), MondayWeeks);
    // A date before this year's week 1 belongs to the last week of the previous year. A date on or
    // after next year's week-1 start is week 1 of that year. The year-9999 check keeps it from
    // building a year-10000 date.
    if (Date < start)
        start = Week1Start(Date.year() - 1, MondayWeeks);
    else if (Date.year() < 9999) {
        const QDate next = Week1Start(Date.year() + 1, MondayWeeks);
        if (Date >= next) start = next;
    }
    // For example, if the week-1 start is 17 days earlier, 17/7 = 2 and the result is week 3.
    return int(start.daysTo(Date) / 7) + 1;
}

int TCalendarCanvas::WeekNumber() const
{
    return WeekNumberOf(QDate(FYear, FMonth, FDay), FGermanDate);
}

int TCalendarCanvas::DayOfYear() const
{
    return QDate(FYear, FMonth, FDay).dayOfYear();
}

int TCalendarCanvas::DaysInYear() const
{
    return IsLeapYear(FYear) ? 366 : 365;
}

// ---- cells

void TCalendarCanvas::BuildCells()
{
    const QDate first(FYear, FMonth, 1);
    // S is the first day's column. With a 31-day month starting in column 3, L = 33, and cells 3
    // to 33 hold "+1" to "+31".
    const int S = WeekdayIndex(first);
    const int D = DaysInMonth(FMonth, FYear);
    const int L = S + D - 1;
    const QDate prev = first.addDays(-1);
    // Leading cells show the previous month's last days: with P = 30 and B = 2, cells 1 and 2 hold
    // "-29" and "-30".
    const int P = prev.day();
    const int B = S - 1;
    // A is the number of cells after the last day in its own week row. Only those get next-month
    // numbers; the cells after them stay empty.
    const int A = 7 - WeekdayIndex(QDate(FYear, FMonth, D));
    for (int i = 1; i <= 42; ++i) {
        QString& cell = g_DateArray[size_t(i - 1)];
        // Neighbouring-month days are filled in only when week numbers are shown; otherwise those
        // cells hold three spaces and DrawDays skips them.
        if (i >= S && i <= L)
            cell = QLatin1Char('+') + QString::number(i - S + 1);
        else if (i < S)
            cell = FShowWeeks ? QLatin1Char('-') + QString::number(P - B + i) : QStringLiteral("   ");
        else
            cell = FShowWeeks && i - L <= A ? QLatin1Char('-') + QString::number(i - L) : QStringLiteral("   ");
    }
}

bool TCalendarCanvas::IsListed(const QStringList& List, const QString& Text) const
{
    // The text " " and an unset month never match.
    if (List.isEmpty() || Text == QLatin1String(" ") || FMonth <= 0) return false;
    // Entries are matched as "day.month." in Monday-first order and "month/day/" otherwise: day 5
    // of March looks up "5.3." or "3/5/".
    const QString key = FGermanDate
                            ? Text + QLatin1Char('.') + QString::number(FMonth) + QLatin1Char('.')
                            : QString::number(FMonth) + QLatin1Char('/') + Text + QLatin1Char('/');
    return List.contains(key);
}

TColor TCalendarCanvas::ColumnColour(int Column) const
{
    // In Monday-first order Saturday and Sunday are columns 6 and 7; otherwise Sunday is column 1
    // and Saturday column 7.
    if (FGermanDate) {
        if (Column == 7) return FColSunday;
        if (Column == 6) return FColSaturday;
    } else {
        if (Column == 1) return FColSunday;
        if (Column == 7) return FColSaturday;
    }
    return clBlack;
}

TColor TCalendarCanvas::DayColour(int Column, const QString& Text) const
{
    TColor c = ColumnColour(Column);
    // A marked day overrides a holiday, and a holiday overrides the weekend column colour.
    if (IsListed(FHolidays, Text)) c = FColHoliday;
    if (IsListed(FMarkdays, Text)) c = FColMarked;
    return c;
}

// ---- painting

void TCalendarCanvas::Paint()
{
    Assert(FCanvas != nullptr, QStringLiteral("TCalendarCanvas.Paint: FCanvas is NIL"));
    // There are 8 columns with the week-number column and 7 without. There are 8 rows when the
    // date line takes an extra header row, otherwise 7 (one header row plus 6 week rows).
    const int C = FShowWeeks ? 8 : 7;
    const int R = DateInHeader ? 8 : 7;
    const int W = FWidth - 2 * InnerSpace;
    const int H = FHeight - 2 * InnerSpace;
    CellWidth = (W - (W / 100) * 2) / C;
    CellHeight = (H - (H / 100) * 2) / R;

    HeadingRect.Top = Top + InnerSpace + H / 100;
    HeadingRect.Left = Left + InnerSpace + (W - C * CellWidth) / 2;
    HeadingRect.Right = HeadingRect.Left + C * CellWidth;
    HeadingRect.Bottom = HeadingRect.Top + (DateInHeader ? 2 : 1) * CellHeight;

    CalendarRect.Left = HeadingRect.Left + (FShowWeeks ? CellWidth : 0);
    CalendarRect.Right = HeadingRect.Right;
    CalendarRect.Top = HeadingRect.Bottom;
    // Six rows are always laid out, whether or not the month fills them.
    CalendarRect.Bottom = CalendarRect.Top + 6 * CellHeight;

    if (SolidBkg) {
        FCanvas->Brush.Color = clCalBtnFace;
        FCanvas->Brush.Style = bsSolid;
        FCanvas->FillRect(CalendarRect.ToQRect());
    }
    // The current cell is recomputed here because a direct Paint can follow changes that did not
    // go through SetDate.
    g_CurrDateIndex = WeekdayIndex(QDate(FYear, FMonth, 1)) + FDay - 1;

    if (DateInHeader) DrawDateLine();
    DrawWeekdays();
    DrawDays();
    if (FShowWeeks) DrawWeekNumbers();
    DrawCurrentDay();
}

void TCalendarCanvas::DrawDateLine()
{
    TCanvas& c = *FCanvas;
    c.Font.Color = clBlack;
    c.Font.Style = TFontStyles{fsBold};
    const QString text = FormatDateTime(UseLongDate ? QStringLiteral("dd mmmm yyyy") : QStringLiteral("dd mmm yyyy"),
                                        FCalendarDate, FSettings);
    TCalRect r = HeadingRect;
    // The text is moved down by about a tenth of the heading height, at least 1 pixel.
    r.Top += std::max(1, ((r.Bottom - r.Top) / 20) * 2);
    r.Bottom = r.Top + CellHeight;
    // Each side is inset by width/20 + 17: a 280-pixel heading loses 31 pixels on each side.
    const int inset = (r.Right - r.Left) / 20 + 17;
    r.Left += inset;
    r.Right -= inset;
    if (SolidBkg) {
        c.Brush.Color = clCalBtnFace;
        c.Brush.Style = bsSolid;
        c.FillRect(r.ToQRect());
    } else
        c.Brush.Style = bsClear;
    DrawShadowText(&c, text, r.ToQRect(), c.Font.Color, kShadow, kShadowDist, kFlagsCentre);
}

void TCalendarCanvas::DrawWeekdays()
{
    TCanvas& c = *FCanvas;
    // When the date line is shown, the weekday names sit in the second header row.
    const int top = HeadingRect.Top + (DateInHeader ? CellHeight : 0);
    const auto cell = [&](int k) {
        return QRect(HeadingRect.Left + k * CellWidth, top, CellWidth, CellHeight);
    };
    int k = 0;
    if (FShowWeeks) {
        c.Font.Color = clTeal;
        DrawShadowText(&c, FGermanDate ? QStringLiteral("KW") : QStringLiteral("CW"), cell(k), clTeal, kShadow,
                       kShadowDist, kFlagsCentreMiddle);
        ++k;
    }
    c.Font.Style = TFontStyles{fsBold};
    // Each day name is cut to 1, 2 or 3 characters depending on DayWidth.
    const int chars = DayWidth == dw1Char ? 1 : DayWidth == dw2Char ? 2 : 3;
    for (int j = 1; j <= 7; ++j, ++k) {
        // In Monday-first order this reads entries 1 to 7, ending with the copy of entry 0;
        // otherwise it reads 0 to 6.
        const QString& name = g_DayTitles[size_t(FGermanDate ? j : j - 1)];
        const TColor colour = ColumnColour(j);
        c.Font.Color = colour;
        DrawShadowText(&c, name.left(chars), cell(k), colour, kShadow, kShadowDist, kFlagsCentreMiddle);
    }
    c.Font.Color = clBlack;
    c.Font.Style = TFontStyles{};
    // A highlight line with a shadow line directly below it, drawn 4 pixels above the day grid,
    // forms a groove under the names.
    const int y = CalendarRect.Top - 4;
    c.Pen.Color = clCalBtnHighlight;
    c.MoveTo(HeadingRect.Left, y);
    c.LineTo(HeadingRect.Right, y);
    c.Pen.Color = clCalBtnShadow;
    c.MoveTo(HeadingRect.Left, y + 1);
    c.LineTo(HeadingRect.Right, y + 1);
}

void TCalendarCanvas::DrawDays()
{
    TCanvas& c = *FCanvas;
    c.Font.Style = TFontStyles{};
    c.Brush.Style = SolidBkg ? bsSolid : bsClear;
    for (int r = 1; r <= 6; ++r)
        for (int col = 1; col <= 7; ++col) {
            const QString& cellText = g_DateArray[size_t((r - 1) * 7 + col - 1)];
            // Empty cells are skipped, so neither text nor background is drawn there.
            if (IsEmptyCell(cellText)) continue;
            const QString text = DayText(cellText);
            const TColor colour = DayColour(col, text);
            c.Font.Color = colour;
            const QSize ext = c.TextExtent(text);
            // Each number is centred in its cell using the text extent of the current font.
            const int x = CalendarRect.Left + (col - 1) * CellWidth + (CellWidth - ext.width()) / 2;
            const int y = CalendarRect.Top + (r - 1) * CellHeight + (CellHeight - ext.height()) / 2;
            DrawShadowText(&c, text, x, y, colour, kShadow, kShadowDist);
        }
    c.Font.Color = clBlack;
}

void TCalendarCanvas::DrawWeekNumbers()
{
    TCanvas& c = *FCanvas;
    for (QString& w : g_WeekNumbers)
        w.clear();
    int count = 0;
    int previous = -1;
    const int days = DaysInMonth(FMonth, FYear);
    // Each new week number starts a new grid row, and row k gets the k-th number. Only the first 6
    // fit.
    for (int d = 1; d <= days && count < 6; ++d) {
        const int w = WeekNumberOf(QDate(FYear, FMonth, d), FGermanDate);
        if (w != previous) {
            g_WeekNumbers[size_t(count++)] = QString::number(w);
            previous = w;
        }
    }
    c.Font.Style = TFontStyles{};
    c.Font.Color = clTeal;
    for (int k = 0; k < count; ++k) {
        // Week numbers go in the column to the left of CalendarRect, which Paint leaves free when
        // FShowWeeks is set.
        const QRect r(CalendarRect.Left - CellWidth, CalendarRect.Top + k * CellHeight, CellWidth, CellHeight);
        DrawShadowText(&c, g_WeekNumbers[size_t(k)], r, clTeal, kShadow, kShadowDist, kFlagsCentreMiddle);
    }
    c.Font.Color = clBlack;
}

void TCalendarCanvas::DrawCurrentDay()
{
    // An index outside 1 to 42, for example after a direct field change, draws nothing.
    if (g_CurrDateIndex < 1 || g_CurrDateIndex > 42) return;
    TCanvas& c = *FCanvas;
    // For example, cell 10 is row 1, column 2 (both counted from 0).
    const int row = (g_CurrDateIndex - 1) / 7;
    const int col = (g_CurrDateIndex - 1) % 7;
    const TCalRect r{CalendarRect.Left + col * CellWidth, CalendarRect.Top + row * CellHeight,
                     CalendarRect.Left + (col + 1) * CellWidth, CalendarRect.Top + (row + 1) * CellHeight};
    const QString text = DayText(g_DateArray[size_t(g_CurrDateIndex - 1)]);
    const TColor colour = DayColour(col + 1, text);
    c.Font.Style = TFontStyles{fsBold};
    c.Font.Color = colour;
    DrawShadowText(&c, text, r.ToQRect(), colour, kShadow, kShadowDist, kFlagsCentreMiddle);
    // Shadow on the left and top with highlight on the right and bottom gives the current day a
    // sunken frame.
    c.Pen.Color = clCalBtnShadow;
    c.MoveTo(r.Left, r.Bottom - 1);
    c.LineTo(r.Left, r.Top);
    c.LineTo(r.Right - 1, r.Top);
    c.Pen.Color = clCalBtnHighlight;
    c.LineTo(r.Right - 1, r.Bottom - 1);
    c.LineTo(r.Left, r.Bottom - 1);
    c.Pen.Color = clBlack;
    c.Font.Style = TFontStyles{};
    c.Font.Color = clBlack;
}

// ---- properties

TFont& TCalendarCanvas::Font()
{
    Assert(FCanvas != nullptr, QStringLiteral("TCalendarCanvas.GetFont: FCanvas is NIL"));
    return FCanvas->Font;
}

void TCalendarCanvas::SetWkStartMonday(bool Value)
{
    if (Value == FGermanDate) return;
    FGermanDate = Value;
    // Switching the first weekday moves every cell, so the current index is recomputed too.
    BuildCells();
    g_CurrDateIndex = WeekdayIndex(QDate(FYear, FMonth, 1)) + FDay - 1;
}

void TCalendarCanvas::SetShowWeeks(bool Value)
{
    if (Value == FShowWeeks) return;
    FShowWeeks = Value;
    // Cells outside the month depend on FShowWeeks, so they are rebuilt; the change is not
    // repainted until the next Paint.
    BuildCells();
}

void TCalendarCanvas::SetColHoliday(TColor Value)
{
    if (Value == FColHoliday) return;
    FColHoliday = Value;
    // Each colour setter repaints at once, but only when the value actually changes.
    Paint();
}

void TCalendarCanvas::SetColSunday(TColor Value)
{
    if (Value == FColSunday) return;
    FColSunday = Value;
    Paint();
}

void TCalendarCanvas::SetColSaturday(TColor Value)
{
    if (Value == FColSaturday) return;
    FColSaturday = Value;
    Paint();
}

void TCalendarCanvas::SetColMarked(TColor Value)
{
    if (Value == FColMarked) return;
    FColMarked = Value;
    Paint();
}

void TCalendarCanvas::SetDate(int y, int m, int d)
{
    // The year and month are kept before the change as g_PrevYear and g_PrevMonth.
    g_PrevYear = FYear;
    g_PrevMonth = FMonth;
    FYear = y;
    FMonth = m;
    FDay = d;
    FCalendarDate = FromDate(QDate(y, m, d));
    BuildCells();
    g_CurrDateIndex = WeekdayIndex(QDate(FYear, FMonth, 1)) + FDay - 1;
    // OnDateChange fires after the cells and the current index are updated, but before the
    // repaint.
    if (OnDateChange) OnDateChange();
    Paint();
}

void TCalendarCanvas::SetCalendarDate(TDateTime Value)
{
    const QDate d = ToDate(Value);
    // An unusable date beeps and leaves the calendar unchanged.
    if (!d.isValid() || !IsValidDate(d.year(), d.month(), d.day())) {
        BeepInvalid();
        return;
    }
    // Setting the date already shown neither fires OnDateChange nor repaints.
    if (d == QDate(FYear, FMonth, FDay)) return;
    SetDate(d.year(), d.month(), d.day());
}

void TCalendarCanvas::SetMonth(int Value)
{
    if (Value < 1 || Value > 12) {
        BeepInvalid();
        return;
    }
    // The day is clamped to the new month: day 31 moved to February of a non-leap year becomes day
    // 28.
    const int day = std::min(FDay, DaysInMonth(Value, FYear));
    if (!IsValidDate(FYear, Value, day)) {
        BeepInvalid();
        return;
    }
    SetDate(FYear, Value, day);
}

void TCalendarCanvas::SetYear(int Value)
{
    if (Value < 1 || Value > 9999) {
        BeepInvalid();
        return;
    }
    // A February 29 moved to a non-leap year becomes February 28.
    SetDate(Value, FMonth, std::min(FDay, DaysInMonth(FMonth, Value)));
}

void TCalendarCanvas::SetDay(int Value)
{
    // A day outside the current month beeps and is ignored.
    if (Value < 1 || Value > DaysInMonth(FMonth, FYear)) {
        BeepInvalid();
        return;
    }
    SetDate(FYear, FMonth, Value);
}
