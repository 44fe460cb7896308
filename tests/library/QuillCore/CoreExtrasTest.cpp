/*
 * Checks small core helpers against fixed values: CRC-32 of strings and streams, the
 * character-shift encoding, the crash helper, rounding and percentage math, time and duration
 * texts, and the string builder. Crc32OfStream runs on a QIODevice and also on a plain struct that
 * has only Read. Either way it hashes from the stream's current position to the end.
 */
#include <gtest/gtest.h>

#include "support/ErrorOf.h"

#include "QuillCore/Debugger.h"
#include "QuillCore/EncodeCRC.h"
#include "QuillCore/EncodeXOR.h"
#include "QuillCore/Math.h"
#include "QuillCore/StrBuilder.h"
#include "QuillCore/Time.h"
#include "Platform/DateTime.h"

#include <QBuffer>
#include <QLocale>
#include <limits>

TEST(Crc32, StandardCheckValues)
{
    // 0xCBF43926 is the standard CRC-32 check value for "123456789". An empty string gives the
    // start value 0.
    EXPECT_EQ(Crc32OfString(QStringLiteral("123456789")), 0xCBF43926u);
    EXPECT_EQ(Crc32OfString(QString()), 0u);
    EXPECT_EQ(Crc32OfString(QStringLiteral("The quick brown fox jumps over the lazy dog")), 0x414FA339u);
    // Text goes through Windows-1252: "é" is one byte E9, unmappable characters are "?".
    EXPECT_EQ(Crc32OfString(QString::fromUtf8("é")), Crc32Update(0, "\xE9", 1));
    EXPECT_EQ(Crc32OfString(QString::fromUtf8("Ω")), Crc32OfString(QStringLiteral("?")));
}

TEST(Crc32, StreamFromPositionAcrossBlocks)
{
    // 200000 bytes take several read blocks. The result must match chained Crc32Update calls over
    // any split, here 70000 then 130000 bytes.
    QByteArray data(200000, Qt::Uninitialized);
    for (int i = 0; i < data.size(); ++i)
        data[i] = char(i * 31 + (i >> 7));
    QBuffer buf(&data);
    ASSERT_TRUE(buf.open(QIODevice::ReadOnly));
    const quint32 whole = Crc32OfStream(buf);
    EXPECT_EQ(buf.pos(), data.size());
    EXPECT_EQ(whole, Crc32Update(Crc32Update(0, data.constData(), 70000), data.constData() + 70000, 130000));
    // At the end no bytes are read, so the result stays at the start value 0. After seeking to
    // 100, only bytes 100 and up are hashed.
    EXPECT_EQ(Crc32OfStream(buf), 0u);   // already at the end
    buf.seek(100);
    EXPECT_EQ(Crc32OfStream(buf), Crc32Update(0, data.constData() + 100, data.size() - 100));
}

TEST(ShiftChars, RoundTripAndWrap)
{
    QString all;
    for (int i = 0; i < 256; ++i)
        all.append(QChar(i));
    // All 256 codes round-trip. Encoding adds one and wraps 255 to 0, as "abc" to "bcd" shows, and
    // decoding subtracts one, turning 0 back into 255.
    EXPECT_EQ(DecodeShiftChars(EncodeShiftChars(all)), all);
    EXPECT_EQ(EncodeShiftChars(QStringLiteral("abc")), QStringLiteral("bcd"));
    const QString enc = EncodeShiftChars(QString(QChar(255)));
    ASSERT_EQ(enc.size(), 1);
    EXPECT_EQ(enc.at(0).unicode(), 0);
    EXPECT_EQ(DecodeShiftChars(QString(QChar(0))).at(0).unicode(), 255);
    // Above 255 only the low byte survives.
    EXPECT_EQ(DecodeShiftChars(EncodeShiftChars(QString(QChar(0x20AC)))), QString(QChar(0xAC)));
}

TEST(DebuggerHelpers, CrashIsAnExceptionAndNoDebuggerInTests)
{
    EXPECT_FALSE(IsRunningUnderDebugger());
    // The null-access crash arrives as an EAccessViolation exception the test can catch, so the
    // process keeps running.
    EXPECT_THROW(GenerateCrashNil(), EAccessViolation);
}

TEST(MathHelpers, RoundingAndPercent)
{
    // Positive halves round up, but negatives drop the fraction: -2.7 and -2.5 both give -2.
    // RoundUp also moves -2.5 towards zero, to -2.
    EXPECT_EQ(RoundEx(2.5L), 3);
    EXPECT_EQ(RoundEx(2.49L), 2);
    EXPECT_EQ(RoundEx(-2.7L), -2);     // negatives truncate towards zero
    EXPECT_EQ(RoundEx(-2.5L), -2);
    EXPECT_EQ(RoundUp(2.01L), 3);
    EXPECT_EQ(RoundUp(2.0L), 2);
    EXPECT_EQ(RoundUp(-2.5L), -2);
    EXPECT_EQ(TruncToInt(-7.9L), -7);
    // Which exception a value outside int gets depends on the value: 3e9 in TruncToInt and 1e12 in
    // RoundEx give ERangeError, while values just past the int maximum give EIntOverflow from
    // rounding.
    EXPECT_THROW(TruncToInt(3e9L), ERangeError);
    EXPECT_THROW(RoundEx(std::numeric_limits<int>::max() + 0.6L), EIntOverflow);
    EXPECT_THROW(RoundUp(std::numeric_limits<int>::max() + 0.1L), EIntOverflow);
    EXPECT_THROW(RoundEx(1e12L), ERangeError);

    // PercentOf(200, 15) is 15 percent of 200, so 30. Percent(25, 200) is 25 as a share of 200, so
    // 12.5. The qint64 maximum divided by 10 overflows once it is turned into a percentage.
    EXPECT_DOUBLE_EQ(double(PercentOf(200, 15)), 30.0);
    EXPECT_DOUBLE_EQ(double(Percent(25, 200)), 12.5);
    EXPECT_THROW(Percent(1, 0), EAssertionFailed);
    EXPECT_EQ(ErrorOf([] { Percent(1, 0); }), QStringLiteral("Percent error. 0 divider."));
    EXPECT_THROW(Percent(std::numeric_limits<qint64>::max() / 10, 1), EIntOverflow);
    // A difference of 0.009 counts as the same value, 0.02 does not.
    EXPECT_TRUE(SameFloat(1.0, 1.009));
    EXPECT_FALSE(SameFloat(1.0, 1.02));
}

TEST(TimeText, FileNameTime)
{
    // Only the time of day is written, with dots between the parts and milliseconds dropped. 0.5
    // is half a day, so noon.
    EXPECT_EQ(TimeToFileNameText(EncodeDateTime(2026, 12, 23, 7, 5, 9)), QStringLiteral("07.05.09"));
    EXPECT_EQ(TimeToFileNameText(EncodeDateTime(2026, 1, 1, 23, 59, 59, 400)), QStringLiteral("23.59.59"));
    EXPECT_EQ(TimeToFileNameText(0.5), QStringLiteral("12.00.00"));
}

TEST(TimeText, Durations)
{
    // Seconds appear only below one hour. From 8 days on, minutes are dropped too. The quint32
    // maximum, 4294967295 s, is 49710 days with 23295 s left, which is 6 h, so it shows "49710
    // days 6h ".
    EXPECT_EQ(ShowTimeNice(59), QStringLiteral("0m 59s"));
    EXPECT_EQ(ShowTimeNice(3600), QStringLiteral("1h 0m "));
    EXPECT_EQ(ShowTimeNice(90061), QStringLiteral("1 days 1h 1m "));
    EXPECT_EQ(ShowTimeNice(8 * 86400 + 5 * 3600 + 7 * 60), QStringLiteral("8 days 5h "));
    EXPECT_EQ(ShowTimeNice(7 * 86400), QStringLiteral("7 days 0m "));
    EXPECT_EQ(ShowTimeNice(quint32(4294967295u)), QStringLiteral("49710 days 6h "));
    try {
        ShowTimeNice(-1);
        FAIL();
    } catch (const EAssertionFailed& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("ShowTimeNice: Negative seconds not supported"));
    }

    // The same durations given as fractions of a day. 59.4 s shows as 59s, and negative or very
    // large fractions throw ERangeError.
    EXPECT_EQ(ShowDateTimeNice(90061 / SecsPerDay), QStringLiteral("1 days 1h 1m "));
    EXPECT_EQ(ShowDateTimeNice(59.4 / SecsPerDay), QStringLiteral("0m 59s"));
    EXPECT_THROW(ShowDateTimeNice(-0.5), ERangeError);
    EXPECT_THROW(ShowDateTimeNice(3e9), ERangeError);

    // The expected texts use the locale's decimal point. 999 ms stays in ms, 1500 ms becomes
    // 1.5sec, and 61000 ms switches to minutes and seconds.
    const QString sep = QLocale().decimalPoint();
    EXPECT_EQ(ShowMilliSecNice(999), QStringLiteral("999ms"));
    EXPECT_EQ(ShowMilliSecNice(1500), QStringLiteral("1") + sep + QStringLiteral("5sec"));
    EXPECT_EQ(ShowMilliSecNice(1234), QStringLiteral("1") + sep + QStringLiteral("234sec"));
    EXPECT_EQ(ShowMilliSecNice(61000), QStringLiteral("1m 1s"));

    // 90061 s is 86400 + 3600 + 60 + 1, so one day, one hour, one minute and one second.
    quint32 d, h, m, s;
    SplitSeconds(90061, d, h, m, s);
    EXPECT_EQ((std::array<quint32, 4>{d, h, m, s}), (std::array<quint32, 4>{1, 1, 1, 1}));

    const TDateTime t = EncodeDateTime(2026, 3, 4, 13, 45, 59, 999);
    EXPECT_EQ(GetHourOf(t), 13);
    EXPECT_EQ(GetMinuteOf(t), 45);
    EXPECT_EQ(GetSecondOf(t), 59);
    // A day before day 0 still gives the hour of the day, 6, not a negative value.
    EXPECT_EQ(GetHourOf(EncodeDateTime(1899, 12, 29, 6)), 6);   // before the epoch
}

TEST(StringBuilder, GrowsAndKeepsText)
{
    // A growth step of one makes almost every add grow the buffer, so the text must survive many
    // regrowths. The 2000 numbers after it test longer growth.
    TCStringBuilder sb(1);
    EXPECT_EQ(sb.BufferGrowth(), 1);
    EXPECT_EQ(sb.AsText(), QString());
    sb.AddChar(u'a');
    sb.AddEnter();   // two places needed with a growth step of one
    sb.AddString(QString());
    sb.AddString(QStringLiteral("bcdef"));
    sb.AddChar(u'g');
    EXPECT_EQ(sb.AsText(), QStringLiteral("a\r\nbcdefg"));

    QString expect;
    for (int i = 0; i < 2000; ++i) {
        const QString piece = QString::number(i);
        sb.AddString(piece);
        expect += piece;
    }
    EXPECT_EQ(sb.AsText(), QStringLiteral("a\r\nbcdefg") + expect);
    // After Clear the builder is empty and still usable. A growth step of 0 asserts both in the
    // setter and in the constructor.
    sb.Clear();
    EXPECT_EQ(sb.AsText(), QString());
    sb.AddChar(u'z');
    EXPECT_EQ(sb.AsText(), QStringLiteral("z"));
    EXPECT_THROW(sb.SetBufferGrowth(0), EAssertionFailed);
    EXPECT_THROW(TCStringBuilder(0), EAssertionFailed);
}

namespace {
// A minimal stream of the suite's shape: Read(buffer, count) -> bytes read.
struct TFakeStream {
    QByteArray Data;
    int64_t Pos = 0;
    // Copies from Pos onward and returns fewer bytes than asked near the end and 0 at the end,
    // which ends the CRC loop. Pos must not exceed Data.size().
    int64_t Read(void* buffer, int64_t count)
    {
        const int64_t n = qMin<int64_t>(count, Data.size() - Pos);
        memcpy(buffer, Data.constData() + Pos, size_t(n));
        Pos += n;
        return n;
    }
};
}  // namespace

TEST(Crc32, SuiteStreamShape)
{
    // Starting at Pos 10, only the bytes from there are hashed, and the stream ends at its size.
    TFakeStream s{QByteArray(100000, 'q'), 10};
    EXPECT_EQ(Crc32OfStream(s), Crc32Update(0, s.Data.constData() + 10, s.Data.size() - 10));
    EXPECT_EQ(s.Pos, s.Data.size());
    TFakeStream nine{QByteArray("123456789"), 0};
    EXPECT_EQ(Crc32OfStream(nine), 0xCBF43926u);
}
