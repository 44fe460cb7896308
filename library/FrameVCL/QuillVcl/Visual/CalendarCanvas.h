#pragma once
// TCalendarCanvas paints a one-month calendar sheet onto a TCanvas: an
// optional date line, a row of weekday names, an optional column of week
// numbers and six week rows with the current day framed. It draws only when
// Paint is called; the owner sets the rectangle and options first. The
// calendar overlay makes one on a monitor's picture for each drawing.
// Besides the drawing it keeps a small date model (day, month, year,
// holidays, marked days) whose setters repaint.
//
// Main thread only (it draws on the caller's canvas). The canvas is not owned.

#include "Platform/Bitmap.h"
#include "Platform/DateFormat.h"

#include <QStringList>
#include <array>
#include <functional>

enum TDayWidth { dw1Char, dw2Char, dw3Char };

// The fixed system colours of the sheet (button face, 3-D shadow, bright edge).
constexpr TColor clCalBtnFace = TColor(0xF0F0F0);
constexpr TColor clCalBtnShadow = TColor(0xA0A0A0);
constexpr TColor clCalBtnHighlight = TColor(0xFFFFFF);

// A rectangle with exclusive right and bottom edges.
struct TCalRect {
    int Left = 0, Top = 0, Right = 0, Bottom = 0;
    QRect ToQRect() const { return QRect(Left, Top, Right - Left, Bottom - Top); }
    bool operator==(const TCalRect&) const = default;
};

class TCalendarCanvas {
public:
    // Today comes from the clock unless given; the weekday names from the
    // settings (the user's locale unless given). The canvas font becomes
    // bold, size 12. Asserts a canvas.
    explicit TCalendarCanvas(TCanvas* Canvas);
    TCalendarCanvas(TCanvas* Canvas, TDateTime Today, const TFormatSettings& Settings);

    void Paint();

    // ---- calendar arithmetic
    static int DaysInMonth(int nMonth, int nYear);  // asserts 1..12
    static bool IsLeapYear(int AYear);
    static bool IsValidDate(int yy, int mm, int dd);
    TDateTime WeeksFirstDay(TDateTime aDate) const;
    TDateTime WeeksLastDay(TDateTime aDate) const;
    // Week number of a date under a week convention.
    static int WeekNumberOf(const QDate& Date, bool MondayWeeks);

    int WeekNumber() const;
    int DayOfYear() const;
    int DaysInYear() const;

    // ---- properties
    int Day() const { return FDay; }
    int Month() const { return FMonth; }
    int Year() const { return FYear; }
    TDateTime CalendarDate() const { return FCalendarDate; }
    void SetDay(int Value);
    void SetMonth(int Value);
    void SetYear(int Value);
    void SetCalendarDate(TDateTime Value);

    int Left = 0;
    int Top = 0;
    int Height() const { return FHeight; }
    void SetHeight(int Value) { FHeight = Value; }
    int Width() const { return FWidth; }
    void SetWidth(int Value) { FWidth = Value; }
    TColor Color = clBlack;   // kept, not drawn
    TFont& Font();
    bool DateInHeader = false;
    bool UseLongDate = true;
    TDayWidth DayWidth = dw2Char;
    bool SolidBkg = false;
    int InnerSpace = 0;
    std::function<void()> OnDateChange;

    bool WkStartMonday() const { return FGermanDate; }
    void SetWkStartMonday(bool Value);
    bool ShowWeeks() const { return FShowWeeks; }
    void SetShowWeeks(bool Value);

    TColor ColHoliday() const { return FColHoliday; }
    TColor ColSunday() const { return FColSunday; }
    TColor ColSaturday() const { return FColSaturday; }
    TColor ColMarked() const { return FColMarked; }
    void SetColHoliday(TColor Value);
    void SetColSunday(TColor Value);
    void SetColSaturday(TColor Value);
    void SetColMarked(TColor Value);
    const QStringList& Holidays() const { return FHolidays; }
    const QStringList& Markdays() const { return FMarkdays; }
    void SetHolidays(const QStringList& Value) { FHolidays = Value; }
    void SetMarkdays(const QStringList& Value) { FMarkdays = Value; }

    // ---- results of the last build and Paint, for callers and tests
    // Cell texts 1..42 ("+5" a day of the month, "-30" a neighbouring
    // month's day, "   " empty).
    const QString& CellText(int Index) const { return g_DateArray[size_t(Index - 1)]; }
    int CurrDateIndex() const { return g_CurrDateIndex; }
    const QString& DayTitle(int Index) const { return g_DayTitles[size_t(Index)]; }
    const std::array<QString, 6>& WeekNumbers() const { return g_WeekNumbers; }
    int CellWidth = 0;
    int CellHeight = 0;
    TCalRect HeadingRect;
    TCalRect CalendarRect;

private:
    void Init(TCanvas* Canvas, TDateTime Today, const TFormatSettings& Settings);
    // 1..7: 1 = Monday with Monday weeks, else 1 = Sunday.
    int WeekdayIndex(const QDate& Date) const;
    void BuildCells();
    bool IsListed(const QStringList& List, const QString& DayText) const;
    TColor ColumnColour(int Column) const;
    TColor DayColour(int Column, const QString& DayText) const;
    void DrawDateLine();
    void DrawWeekdays();
    void DrawDays();
    void DrawWeekNumbers();
    void DrawCurrentDay();
    void SetDate(int y, int m, int d);

    TCanvas* FCanvas = nullptr;
    TFormatSettings FSettings;
    int g_PrevYear = 0, g_PrevMonth = 0;
    std::array<QString, 42> g_DateArray;
    int g_CurrDateIndex = 0;
    int g_PrevDateIndex = 0;
    std::array<QString, 6> g_WeekNumbers;
    std::array<QString, 8> g_DayTitles;
    int FMonth = 1, FDay = 1, FYear = 2000;
    TDateTime FCalendarDate = 0;
    bool FGermanDate = false;
    bool FShowWeeks = false;
    TColor FColHoliday = clBlack, FColSunday = TColor(0x25289A), FColSaturday = TColor(0x25289A),
           FColMarked = clBlack;
    QStringList FHolidays, FMarkdays;
    int FWidth = 300;
    int FHeight = 350;
};
