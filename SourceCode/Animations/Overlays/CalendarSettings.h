#pragma once
// The calendar overlay of one monitor: this month's calendar sheet painted
// over the wallpaper at a place given in percent of the picture. The
// settings are kept in the monitor's INI section ("Calendar.*").
//
// Main thread only (the monitor's overlay step).

#include "Platform/DateTime.h"

#include <QPoint>

class TBitmap;
class TIniFileEx;

struct RCalendarSettings {
    bool Show = false;
    QPoint Position{3, 3};   // percent of the picture's width and height
    int Width = 350;         // pixels; the height follows
    int Alpha = 50;          // percent; neither stored nor drawn
    bool DateInHeader = true;
    bool UseLongDate = true;
    bool WkStartMonday = true;
    bool ShowWeeks = false;
    bool SolidBkg = false;

    // The ranges the editor accepts; Load brings stored values into them.
    static constexpr int MinX = 1, MaxX = 92, MinY = 1, MaxY = 80, MinWidth = 130, MaxWidth = 1920;

    void Reset();
    // A missing (or -7) "Calendar.X", "Calendar.Y" or "Calendar.Width"
    // resets the whole record.
    void Load(TIniFileEx& Ini);
    void Save(TIniFileEx& Ini) const;

    // Draws the sheet when Show is set, for the day of Today.
    void DrawCalendar(TBitmap* BMP, TDateTime Today) const;
    void DrawCalendar(TBitmap* BMP) const;
    // Sheet height of a width: Round(Width / 0.75).
    static int SheetHeight(int Width);
};
