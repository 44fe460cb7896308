/*
 * Builds TFormatSettings from a QLocale and formats a TDateTime by scanning a Delphi-style pattern
 * from left to right. FormatDateTime converts the value to a local QDateTime once. It then
 * measures each letter run with RunOf and replaces it from the date, the time or the settings. The
 * afterHour flag carries the rule that minutes follow an hour from one token to the next.
 * UserFormatSettings builds the system locale's settings once and hands out the same object every
 * time.
 */
#include "Platform/DateFormat.h"

TFormatSettings FormatSettingsFor(const QLocale& Locale)
{
    TFormatSettings fs;
    for (int m = 1; m <= 12; ++m) {
        fs.ShortMonthNames[size_t(m - 1)] = Locale.monthName(m, QLocale::ShortFormat);
        fs.LongMonthNames[size_t(m - 1)] = Locale.monthName(m, QLocale::LongFormat);
    }
    // Qt counts Monday as 1 and Sunday as 7.
    for (int d = 0; d < 7; ++d) {
        // Index 0 is Sunday in the arrays, so Qt is asked for day 7; indexes 1..6 match Qt's
        // Monday..Saturday.
        const int qtDay = d == 0 ? 7 : d;
        fs.ShortDayNames[size_t(d)] = Locale.dayName(qtDay, QLocale::ShortFormat);
        fs.LongDayNames[size_t(d)] = Locale.dayName(qtDay, QLocale::LongFormat);
    }
    // An empty locale text keeps the default "AM"/"PM".
    if (!Locale.amText().isEmpty()) fs.TimeAMString = Locale.amText();
    if (!Locale.pmText().isEmpty()) fs.TimePMString = Locale.pmText();
    const QString shortDate = Locale.dateFormat(QLocale::ShortFormat);
    bool quoted = false;
    // Takes the first character outside single quotes that is not a letter, digit or space. For
    // example, "dd.MM.yyyy" gives '.', and a format without one keeps '/'. The time separator is
    // never taken from the locale.
    for (const QChar c : shortDate) {
        if (c == QLatin1Char('\'')) quoted = !quoted;
        else if (!quoted && !c.isLetterOrNumber() && !c.isSpace()) {
            fs.DateSeparator = c;
            break;
        }
    }
    return fs;
}

const TFormatSettings& UserFormatSettings()
{
    // A function-local static, built on the first call; later changes to the system locale are not
    // seen.
    static const TFormatSettings settings = FormatSettingsFor(QLocale::system());
    return settings;
}

namespace {

// Length of the run of letter L (any case) at i, at most Max.
int RunOf(const QString& f, qsizetype i, QChar L, int Max)
{
    int n = 0;
    // L must already be lower case, because each character of the format is lowered before it is
    // compared.
    while (i + n < f.size() && n < Max && f[i + n].toLower() == L)
        ++n;
    return n;
}

bool StartsWithCi(const QString& f, qsizetype i, QLatin1String Word)
{
    return f.mid(i, Word.size()).compare(Word, Qt::CaseInsensitive) == 0;
}

}  // namespace

QString FormatDateTime(const QString& Format, TDateTime Value, const TFormatSettings& fs)
{
    const QDateTime dt = QDateTimeFromDateTime(Value);
    const QDate date = dt.date();
    const QTime time = dt.time();
    // Twelve-hour mode is decided for the whole format, so a marker anywhere changes every h, even
    // one that comes before the marker.
    const bool twelve = Format.contains(QLatin1String("am/pm"), Qt::CaseInsensitive) ||
                        Format.contains(QLatin1String("a/p"), Qt::CaseInsensitive) ||
                        Format.contains(QLatin1String("ampm"), Qt::CaseInsensitive);
    const bool pm = time.hour() >= 12;
    const auto two = [](int v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };

    QString out;
    // Set by an hour token and cleared by d, m and y. The tokens n, s, z, the am/pm markers and
    // literal characters leave it as it is, so in "hh:mm" the ':' keeps it and mm gives minutes,
    // while in "hh dd mm" the day clears it and mm gives the month.
    bool afterHour = false;
    qsizetype i = 0;
    while (i < Format.size()) {
        const QChar c = Format[i];
        const QChar lc = c.toLower();
        if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            // An unclosed quote copies the rest of the format; i then moves past the end and the
            // loop stops.
            const qsizetype end = Format.indexOf(c, i + 1);
            const qsizetype stop = end < 0 ? Format.size() : end;
            out += Format.mid(i + 1, stop - i - 1);
            i = stop + 1;
            continue;
        }
        if (lc == QLatin1Char('d')) {
            // A run longer than the maximum is split, so "ddddd" gives the long day name followed
            // by the day number.
            const int n = RunOf(Format, i, lc, 4);
            if (n == 1) out += QString::number(date.day());
            else if (n == 2) out += two(date.day());
            else if (n == 3) out += fs.ShortDayNames[size_t(date.dayOfWeek() % 7)];
            else out += fs.LongDayNames[size_t(date.dayOfWeek() % 7)];
            i += n;
            afterHour = false;
            continue;
        }
        if (lc == QLatin1Char('m')) {
            const int n = RunOf(Format, i, lc, 4);
            // Only m or mm right after an hour token means minutes; mmm and mmmm still give month
            // names.
            if (afterHour && n <= 2) out += n == 1 ? QString::number(time.minute()) : two(time.minute());
            else if (n == 1) out += QString::number(date.month());
            else if (n == 2) out += two(date.month());
            else if (n == 3) out += fs.ShortMonthNames[size_t(date.month() - 1)];
            else out += fs.LongMonthNames[size_t(date.month() - 1)];
            i += n;
            afterHour = false;
            continue;
        }
        if (lc == QLatin1Char('y')) {
            const int n = RunOf(Format, i, lc, 4);
            // A single y or yy gives the year modulo 100 padded to two digits (2024 gives "24");
            // yyy and yyyy both give four digits.
            out += n <= 2 ? two(date.year() % 100) : QStringLiteral("%1").arg(date.year(), 4, 10, QLatin1Char('0'));
            i += n;
            afterHour = false;
            continue;
        }
        if (lc == QLatin1Char('h')) {
            const int n = RunOf(Format, i, lc, 2);
            int h = time.hour();
            if (twelve) {
                // Folds 0..23 into 1..12: 0 gives 12, 12 stays 12, 13 gives 1.
                h %= 12;
                if (h == 0) h = 12;
            }
            out += n == 1 ? QString::number(h) : two(h);
            i += n;
            afterHour = true;
            continue;
        }
        if (lc == QLatin1Char('n') || lc == QLatin1Char('s')) {
            const int n = RunOf(Format, i, lc, 2);
            const int v = lc == QLatin1Char('n') ? time.minute() : time.second();
            out += n == 1 ? QString::number(v) : two(v);
            i += n;
            continue;
        }
        if (lc == QLatin1Char('z')) {
            const int n = RunOf(Format, i, lc, 3);
            // z and zz print milliseconds unpadded and zzz pads to three, so 7 ms gives "7" or
            // "007".
            out += n == 3 ? QStringLiteral("%1").arg(time.msec(), 3, 10, QLatin1Char('0')) : QString::number(time.msec());
            i += n;
            continue;
        }
        if (lc == QLatin1Char('a')) {
            // An 'a' that starts none of the three markers falls through and is copied as a plain
            // character.
            if (StartsWithCi(Format, i, QLatin1String("am/pm"))) {
                // Copies the format's own letters, "am" at i or "pm" at i + 3, so "AM/PM" yields
                // "AM" or "PM" in that case.
                const QString word = Format.mid(pm ? i + 3 : i, 2);
                out += word;
                i += 5;
                continue;
            }
            if (StartsWithCi(Format, i, QLatin1String("a/p"))) {
                // Takes the 'a' or the 'p' as written in the format, keeping its case.
                out += Format[pm ? i + 2 : i];
                i += 3;
                continue;
            }
            if (StartsWithCi(Format, i, QLatin1String("ampm"))) {
                out += pm ? fs.TimePMString : fs.TimeAMString;
                i += 4;
                continue;
            }
        }
        // Only these two characters are replaced outside quotes; every other character passes
        // through unchanged.
        if (c == QLatin1Char('/')) out += fs.DateSeparator;
        else if (c == QLatin1Char(':')) out += fs.TimeSeparator;
        else out += c;
        ++i;
    }
    return out;
}

QString FormatDateTime(const QString& Format, TDateTime Value)
{
    return FormatDateTime(Format, Value, UserFormatSettings());
}
