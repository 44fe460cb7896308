/*
 * Converts long double values to int by truncating, rounding half up or rounding up, raising
 * ERangeError or EIntOverflow instead of wrapping, plus percentage helpers and a loose float
 * comparison.
 */
#include "QuillCore/Math.h"

#include <cmath>
#include <limits>

namespace {
constexpr long double kIntMin = std::numeric_limits<int>::min();
constexpr long double kIntMax = std::numeric_limits<int>::max();

int TruncChecked(long double X)
{
    const long double t = std::trunc(X);
    // NaN fails every comparison, so it needs its own test; the truncated value is checked, so
    // 2147483647.9 passes as INT_MAX.
    if (std::isnan(X) || t < kIntMin || t > kIntMax)
        throw ERangeError(QStringLiteral("Range check error"));
    return int(t);
}

int AddOneChecked(int V)
{
    if (V == std::numeric_limits<int>::max())
        throw EIntOverflow(QStringLiteral("Integer overflow"));
    return V + 1;
}
}  // namespace

long double PercentOf(long double Value, long double Percent)
{
    return Value * Percent / 100;
}

long double Percent(qint64 Value, qint64 Total)
{
    Assert(Total > 0, QStringLiteral("Percent error. 0 divider."));
    qint64 scaled = 0;
    // Value times 100 is checked before dividing: Value 1 of Total 3 gives 33.33.
    if (__builtin_mul_overflow(Value, qint64(100), &scaled))
        throw EIntOverflow(QStringLiteral("Integer overflow"));
    return static_cast<long double>(scaled) / Total;
}

int RoundEx(long double X)
{
    const int i = TruncChecked(X);
    // With i truncated toward zero, 2.5 gives 3 and 2.4 gives 2.
    if (X - i >= 0.5L)
        return AddOneChecked(i);
    return i;
}

int RoundUp(long double X)
{
    const int i = TruncChecked(X);
    // Any fraction above i rounds up: 2.1 gives 3, -2.1 gives -2.
    if (X - i > 0)
        return AddOneChecked(i);
    return i;
}

int TruncToInt(long double X)
{
    return TruncChecked(X);
}

bool SameFloat(double A, double B)
{
    // The tolerance is absolute, so 1.005 and 1.0 count as equal.
    return std::fabs(A - B) <= 0.01;
}
