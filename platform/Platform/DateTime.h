#pragma once
// TDateTime: days since 1899-12-30 00:00 (local time), fraction = time of day.

#include <QDateTime>

using TDateTime = double;

constexpr double MSecsPerDay = 86400000.0;
constexpr double SecsPerDay = 86400.0;

TDateTime DateTimeFromQDateTime(const QDateTime& dt);   // local time
QDateTime QDateTimeFromDateTime(TDateTime dt);          // local time
TDateTime EncodeDateTime(int y, int m, int d, int h = 0, int n = 0, int s = 0, int ms = 0);
TDateTime Now();
TDateTime Date();   // today, 00:00
