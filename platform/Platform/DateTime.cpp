/*
 * Converts between TDateTime doubles and local QDateTime values. The day count is kept apart from
 * the time-of-day fraction, and the fraction's sign follows the day count, so the fraction always
 * counts forward within the day.
 */
#include "Platform/DateTime.h"
#include <cmath>

namespace {
const QDate kEpoch(1899, 12, 30);
}

TDateTime DateTimeFromQDateTime(const QDateTime& dt)
{
    const QDateTime local = dt.toLocalTime();
    const double days = static_cast<double>(kEpoch.daysTo(local.date()));
    const double frac = local.time().msecsSinceStartOfDay() / MSecsPerDay;
    // Before the epoch the fraction still counts forward (Delphi's convention).
    return days >= 0 ? days + frac : days - frac;
}

QDateTime QDateTimeFromDateTime(TDateTime dt)
{
    // Truncates toward zero and keeps the fraction positive. For example, -1.25 gives day -1 and 6
    // hours, which is 1899-12-29 06:00.
    const double whole = std::trunc(dt);
    double frac = std::fabs(dt - whole);
    qint64 ms = std::llround(frac * MSecsPerDay);
    qint64 day = static_cast<qint64>(whole);
    // Rounding to milliseconds can reach a full day, for example when the fraction is
    // 0.9999999999. The extra day is carried in the value's direction.
    if (ms >= static_cast<qint64>(MSecsPerDay)) { ms -= static_cast<qint64>(MSecsPerDay); day += (dt < 0 ? -1 : 1); }
    return QDateTime(kEpoch.addDays(day), QTime::fromMSecsSinceStartOfDay(static_cast<int>(ms)));
}

TDateTime EncodeDateTime(int y, int m, int d, int h, int n, int s, int ms)
{
    return DateTimeFromQDateTime(QDateTime(QDate(y, m, d), QTime(h, n, s, ms)));
}

TDateTime Now() { return DateTimeFromQDateTime(QDateTime::currentDateTime()); }
// trunc drops the time of day, which for current dates is the same as rounding down.
TDateTime Date() { return std::trunc(Now()); }
