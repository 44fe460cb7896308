#include <gtest/gtest.h>

#include "Platform/DateFormat.h"

#include <QLocale>

namespace {

struct FormatCase {
    const char* Comment;
    const char* Format;
    const char* Expected;
};

// Sunday 4 July 2021, 09:05:03.007 and Tuesday 31 December 2024, 23:59:59
// (made when the tests run, after the date library's own start-up).
TDateTime Morning() { return EncodeDateTime(2021, 7, 4, 9, 5, 3, 7); }
TDateTime Evening() { return EncodeDateTime(2024, 12, 31, 23, 59, 59); }

}  // namespace

TEST(FormatDateTime, EnglishPatterns)
{
    const TFormatSettings en = FormatSettingsFor(QLocale(QLocale::English, QLocale::UnitedStates));
    const TDateTime kMorning = Morning(), kEvening = Evening();
    const struct {
        FormatCase c;
        TDateTime value;
    } cases[] = {
        {{"day without and with zero", "d dd", "4 04"}, kMorning},
        {{"short and long day name", "ddd dddd", "Sun Sunday"}, kMorning},
        {{"month as numbers", "m mm", "7 07"}, kMorning},
        {{"short and long month name", "mmm mmmm", "Jul July"}, kMorning},
        {{"two- and four-digit year", "yy yyyy", "21 2021"}, kMorning},
        {{"the calendar's long date line", "dd mmmm yyyy", "04 July 2021"}, kMorning},
        {{"the calendar's short date line", "dd mmm yyyy", "04 Jul 2021"}, kMorning},
        {{"hours, minutes, seconds", "h:n:s", "9:5:3"}, kMorning},
        {{"padded time", "hh:nn:ss", "09:05:03"}, kMorning},
        {{"m after an hour is the minute", "hh:mm", "09:05"}, kMorning},
        {{"milliseconds", "zzz z", "007 7"}, kMorning},
        {{"am/pm keeps the letters' case", "h:nn am/pm", "9:05 am"}, kMorning},
        {{"AM/PM in capitals, 12-hour clock", "hh:nn AM/PM", "11:59 PM"}, kEvening},
        {{"a/p", "h a/p", "11 p"}, kEvening},
        {{"ampm takes the locale's words", "h ampm", "11 PM"}, kEvening},
        {{"24-hour clock without am/pm", "hh", "23"}, kEvening},
        {{"letters in any case", "DD/MM/YYYY", "31/12/2024"}, kEvening},
        {{"double-quoted text stays as it is", "\"day\" d", "day 31"}, kEvening},
        {{"single-quoted text stays as it is", "'hh' hh", "hh 23"}, kEvening},
        {{"unterminated quote runs to the end", "d 'mmm", "31 mmm"}, kEvening},
        {{"other characters stand for themselves", "[d] - #", "[31] - #"}, kEvening},
        {{"empty format", "", ""}, kEvening},
    };
    for (const auto& row : cases)
        EXPECT_EQ(FormatDateTime(QString::fromUtf8(row.c.Format), row.value, en), QString::fromUtf8(row.c.Expected))
            << row.c.Comment << " [" << row.c.Format << "]";
}

TEST(FormatDateTime, LocaleNamesAndSeparators)
{
    const QLocale de(QLocale::German, QLocale::Germany);
    const QLocale fr(QLocale::French, QLocale::France);
    const TFormatSettings deFs = FormatSettingsFor(de);
    const TFormatSettings frFs = FormatSettingsFor(fr);
    const TDateTime kMorning = Morning();
    const struct {
        const char* Comment;
        const TFormatSettings* Settings;
        const char* Format;
        QString Expected;
    } cases[] = {
        // German month and day names come from the locale.
        {"German long names", &deFs, "dddd, d. mmmm yyyy",
         de.dayName(7, QLocale::LongFormat) + QStringLiteral(", 4. ") + de.monthName(7) + QStringLiteral(" 2021")},
        // The date separator of a German short date is the dot.
        {"German date separator", &deFs, "dd/mm/yyyy", QStringLiteral("04.07.2021")},
        {"French short month name", &frFs, "mmm", fr.monthName(7, QLocale::ShortFormat)},
        {"French time keeps the colon", &frFs, "hh:nn", QStringLiteral("09:05")},
    };
    for (const auto& row : cases)
        EXPECT_EQ(FormatDateTime(QString::fromUtf8(row.Format), kMorning, *row.Settings), row.Expected) << row.Comment;
    // The names really differ from the English ones.
    EXPECT_NE(deFs.LongMonthNames[2], QStringLiteral("March"));
}
