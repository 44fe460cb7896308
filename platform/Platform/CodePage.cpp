/*
 * Converts between QString and Windows-1252 bytes one UTF-16 unit at a time. ToByte maps a unit to
 * its byte or to -1, and both ToAnsi and IsAnsiRepresentable rely on it. FromAnsi reads kHigh in
 * the other direction, so the two directions share one table.
 */
#include "Platform/CodePage.h"

#include <array>

namespace {
// 0x80..0x9F of Windows-1252. The five undefined bytes map to the C1 controls
// of the same value, as MultiByteToWideChar does.
constexpr std::array<char16_t, 32> kHigh = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Units below 0x80 and from 0xA0 to 0xFF are their own byte; every other unit is searched for in
// kHigh, and no match gives -1. For example, 'A' (0x41) returns 0x41.
int ToByte(char16_t c)
{
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return c;
    for (int i = 0; i < 32; ++i)
        if (kHigh[i] == c)
            return 0x80 + i;
    return -1;
}
}  // namespace

QByteArray ToAnsi(const QString& s)
{
    QByteArray out;
    // One byte per UTF-16 unit is the most that can be needed; a surrogate pair writes one byte
    // for two units, which is why the unused tail is cut off before returning.
    out.resize(s.size());
    char* p = out.data();
    for (qsizetype i = 0; i < s.size(); ++i) {
        const char16_t c = s.at(i).unicode();
        // A surrogate pair is one character and becomes one '?'.
        if (QChar::isHighSurrogate(c) && i + 1 < s.size() && QChar::isLowSurrogate(s.at(i + 1).unicode())) {
            *p++ = '?';
            // Skips the low half. A lone surrogate falls through to ToByte and becomes '?'.
            ++i;
            continue;
        }
        const int b = ToByte(c);
        *p++ = static_cast<char>(b < 0 ? '?' : b);
    }
    out.truncate(p - out.data());
    return out;
}

QString FromAnsi(const char* data, qsizetype len)
{
    QString out(len, Qt::Uninitialized);
    QChar* q = out.data();
    for (qsizetype i = 0; i < len; ++i) {
        const unsigned char b = static_cast<unsigned char>(data[i]);
        // Only bytes 0x80..0x9F go through kHigh, and each byte gives one unit, so the result is
        // always len characters long.
        q[i] = QChar((b >= 0x80 && b < 0xA0) ? kHigh[b - 0x80] : char16_t(b));
    }
    return out;
}

QString FromAnsi(const QByteArray& a) { return FromAnsi(a.constData(), a.size()); }

bool IsAnsiRepresentable(const QString& s)
{
    // Tests each UTF-16 unit separately, so the answer matches whether ToAnsi would write '?' for
    // it.
    for (QChar c : s)
        if (ToByte(c.unicode()) < 0)
            return false;
    return true;
}
