#pragma once
// Rounding and percentage helpers.

#include "Platform/Errors.h"

#include <QtGlobal>

// A value outside the range of its target type.
class ERangeError : public Exception { using Exception::Exception; };

long double PercentOf(long double Value, long double Percent);
long double Percent(qint64 Value, qint64 Total);
// Integer part plus 1 when the fraction is 0.5 or more. Negative values
// have a negative fraction and are therefore truncated towards zero.
int RoundEx(long double X);
int RoundUp(long double X);
int TruncToInt(long double X);
bool SameFloat(double A, double B);
