#pragma once
// Date and time as text: Delphi's FormatDateTime patterns with the names of
// a locale (the VCL TFormatSettings). Any thread.

#include "Platform/DateTime.h"

#include <QLocale>
#include <QString>
#include <array>

// The names and separators FormatDateTime uses (the VCL TFormatSettings).
// Day arrays start with Sunday; month arrays with January.
struct TFormatSettings {
    std::array<QString, 12> ShortMonthNames;
    std::array<QString, 12> LongMonthNames;
    std::array<QString, 7> ShortDayNames;
    std::array<QString, 7> LongDayNames;
    QString TimeAMString = QStringLiteral("AM");
    QString TimePMString = QStringLiteral("PM");
    QChar DateSeparator = QLatin1Char('/');
    QChar TimeSeparator = QLatin1Char(':');
};

// The names of a locale; the date separator is the first one its short date
// format uses.
TFormatSettings FormatSettingsFor(const QLocale& Locale);
// The user's locale (QLocale::system()), made once.
const TFormatSettings& UserFormatSettings();

// Value as text after Format, whose letters are matched without regard to
// case:
//   d dd        day, without / with a leading zero
//   ddd dddd    short / long day name
//   m mm        month (minutes when it follows an hour: "h:m")
//   mmm mmmm    short / long month name
//   yy yyyy     two- / four-digit year
//   h hh        hour (1..12 when the format holds am/pm, a/p or ampm)
//   n nn        minutes;  s ss  seconds;  z zzz  milliseconds
//   am/pm a/p   "am"/"pm" or "a"/"p" in the letters' case
//   ampm        TimeAMString / TimePMString
//   / :         DateSeparator / TimeSeparator
//   "x" 'x'     quoted text, as it is
// Any other character stands for itself.
QString FormatDateTime(const QString& Format, TDateTime Value, const TFormatSettings& Settings);
QString FormatDateTime(const QString& Format, TDateTime Value);
