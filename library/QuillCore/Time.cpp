/*
 * Turns durations given as seconds, milliseconds or TDateTime day counts into short text, and
 * reads the hour, minute and second out of a time of day. Each duration path splits its value into
 * days, hours, minutes and seconds and passes them to DurationText. TimeToFileNameText and the
 * Get…Of functions share TimeOfDayMs, so they all round the same way.
 */
#include "QuillCore/Time.h"

#include "QuillCore.h"
#include "QuillCore/Math.h"
#include "Platform/Errors.h"

#include <cmath>
#include <limits>

namespace {
QString DurationText(quint64 Days, quint32 Hours, quint32 Minutes, quint32 Secs)
{
    QString s;
    // Minutes are dropped past 7 days, and seconds appear only when there are no days and no
    // hours: 90061 seconds gives "1 days 1h 1m ", with a trailing space.
    if (Days > 0)
        s += QString::number(Days) + QStringLiteral(" days ");
    if (Hours > 0)
        s += QString::number(Hours) + QStringLiteral("h ");
    if (Days <= 7)
        s += QString::number(Minutes) + QStringLiteral("m ");
    if (Days == 0 && Hours == 0)
        s += QString::number(Secs) + QStringLiteral("s");
    return s;
}

// Milliseconds of T's time of day, rounded to the nearest millisecond.
qint64 TimeOfDayMs(TDateTime T)
{
    // fabs uses the size of the fraction for negative T, and the modulo turns a fraction that
    // rounds up to a full day into midnight.
    const double frac = std::fabs(T - std::trunc(T));
    return qint64(std::llround(frac * MSecsPerDay)) % qint64(MSecsPerDay);
}
}  // namespace

void SplitSeconds(quint32 Seconds, quint32& Days, quint32& Hours, quint32& Minutes, quint32& Secs)
{
    Days = Seconds / 86400;
    Seconds %= 86400;
    Hours = Seconds / 3600;
    Seconds %= 3600;
    Minutes = Seconds / 60;
    Secs = Seconds % 60;
}

QString ShowTimeNice(int Seconds)
{
    Assert(Seconds >= 0, QStringLiteral("ShowTimeNice: Negative seconds not supported"));
    return ShowTimeNice(quint32(Seconds));
}

QString ShowTimeNice(quint32 Seconds)
{
    quint32 d, h, m, s;
    SplitSeconds(Seconds, d, h, m, s);
    return DurationText(d, h, m, s);
}

QString ShowDateTimeNice(TDateTime Duration)
{
    // NaN, negative values and values of int max + 1 days or more all raise ERangeError.
    if (std::isnan(Duration) || Duration < 0 || Duration >= double(std::numeric_limits<int>::max()) + 1.0)
        throw ERangeError(QStringLiteral("Range check error"));
    // Whole milliseconds first, so a time of day that rounds up to midnight
    // carries into the days.
    const qint64 ms = std::llround(Duration * MSecsPerDay);
    const qint64 days = ms / qint64(MSecsPerDay);
    // The seconds left within the day are split into hours, minutes and seconds.
    const qint64 rest = (ms % qint64(MSecsPerDay)) / 1000;
    return DurationText(quint64(days), quint32(rest / 3600), quint32(rest / 60 % 60), quint32(rest % 60));
}

QString ShowMilliSecNice(quint32 MSec)
{
    // Values below one second print as "ms"; from one minute on, the seconds are truncated and
    // passed to ShowTimeNice, so 61500 gives "1m 1s"; values in between print as seconds through
    // Real2Str.
    if (MSec < 1000)
        return QString::number(MSec) + QStringLiteral("ms");
    if (MSec >= 60000)
        return ShowTimeNice(quint32(MSec / 1000));
    return Real2Str(MSec / 1000.0L, 3, true) + QStringLiteral("sec");
}

QString TimeToFileNameText(TDateTime T)
{
    const qint64 ms = TimeOfDayMs(T);
    const qint64 secs = ms / 1000;
    return QStringLiteral("%1.%2.%3")
        .arg(secs / 3600, 2, 10, QLatin1Char('0'))
        .arg(secs / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(secs % 60, 2, 10, QLatin1Char('0'));
}

int GetHourOf(TDateTime T)
{
    // The hour comes from the rounded milliseconds, so a time just short of midnight can round up
    // to hour 0.
    return int(TimeOfDayMs(T) / 3600000);
}

int GetMinuteOf(TDateTime T)
{
    return int(TimeOfDayMs(T) / 60000 % 60);
}

int GetSecondOf(TDateTime T)
{
    return int(TimeOfDayMs(T) / 1000 % 60);
}
