#include <gtest/gtest.h>

#include "support/ErrorOf.h"

#include "QuillCore.h"
#include "Platform/Errors.h"

#include <QLocale>

namespace {
const QString CR = QStringLiteral("\r");
const QString LF = QStringLiteral("\n");
QString Sep() { return QLocale().decimalPoint(); }

}  // namespace

TEST(QuillCoreText, CharactersAndPositions)
{
    EXPECT_TRUE(CharIsDigit(u'0'));
    EXPECT_TRUE(CharIsDigit(u'9'));
    EXPECT_FALSE(CharIsDigit(u'a'));
    EXPECT_FALSE(CharIsDigit(QChar(0x0663)));   // Arabic-Indic three is not "0".."9"
    EXPECT_TRUE(CharInArray(u'b', {u'a', u'b'}));
    EXPECT_FALSE(CharInArray(u'c', {u'a', u'b'}));

    EXPECT_EQ(FirstChar(QString()), QString());
    EXPECT_EQ(LastChar(QStringLiteral("abc")), QStringLiteral("c"));
    EXPECT_FALSE(FirstCharIs(QString(), u'a'));
    EXPECT_FALSE(LastCharIs(QString(), u'a'));
    EXPECT_TRUE(LastCharIs(QStringLiteral("ab"), u'b'));

    QString withNul = QStringLiteral("aXa");
    withNul.append(QChar(0)).append(QStringLiteral("aa"));
    EXPECT_EQ(CountChar(u'a', withNul), 2);
    EXPECT_EQ(LastPos(u'/', QStringLiteral("a/b/c")), 4);
    EXPECT_EQ(LastPos(u'/', QStringLiteral("abc")), 0);
    EXPECT_EQ(PosInsensitive(QStringLiteral("WORLD"), QStringLiteral("hello world")), 7);
    EXPECT_EQ(PosInsensitive(QStringLiteral("x"), QStringLiteral("hello")), 0);
    EXPECT_EQ(PosInsensitive(QStringLiteral("B"), QString::fromUtf8("ßab")), 3);
}

TEST(QuillCoreText, CopyingPieces)
{
    EXPECT_EQ(CopyFromTo(QStringLiteral("abcdef"), 2, 4), QStringLiteral("bcd"));
    EXPECT_EQ(CopyFromTo(QStringLiteral("abc"), 3, 2), QString());

    const QString s = QStringLiteral("key=value;key=other");
    EXPECT_EQ(CopyFrom(s, QStringLiteral("key="), 5, 1, false), QStringLiteral("value"));
    EXPECT_EQ(CopyFrom(s, QStringLiteral("key="), 5, 2, true), QStringLiteral("key=o"));
    EXPECT_EQ(CopyFrom(s, QStringLiteral("nope"), 5, 1, false), QString());

    EXPECT_EQ(CopyTo(QStringLiteral("abc?x"), 1, u'?', 1, false, false), QStringLiteral("abc"));
    EXPECT_EQ(CopyTo(QStringLiteral("abc?x"), 1, u'?', 1, false, true), QStringLiteral("abc?"));
    EXPECT_EQ(CopyTo(QStringLiteral("abcx"), 1, u'?', 1, true, false), QStringLiteral("abcx"));
    EXPECT_EQ(CopyTo(QStringLiteral("abcx"), 1, u'?', 1, false, false), QString());
    // The search starts at the larger of From and Offset.
    EXPECT_EQ(CopyTo(QStringLiteral("a?b?c"), 1, u'?', 3, false, false), QStringLiteral("a?b"));

    EXPECT_EQ(CopyBetween(QStringLiteral("x<a>y</a>z"), QStringLiteral("<a>"), QStringLiteral("</a>"), false),
              QStringLiteral("y"));
    EXPECT_EQ(CopyBetween(QStringLiteral("x<a>y</a>z"), QStringLiteral("<a>"), QStringLiteral("</a>"), true),
              QStringLiteral("<a>y</a>"));
    EXPECT_EQ(CopyBetween(QStringLiteral("x<a>yz"), QStringLiteral("<a>"), QStringLiteral("</a>"), false),
              QStringLiteral("yz"));
    EXPECT_EQ(CopyBetween(QStringLiteral("xyz"), QStringLiteral("<a>"), QStringLiteral(">"), false), QString());
    // The end marker is searched after the start marker, not inside it.
    EXPECT_EQ(CopyBetween(QStringLiteral("[a]b]"), QStringLiteral("[a]"), QStringLiteral("]"), false),
              QStringLiteral("b"));
    // Empty markers are never found.
    EXPECT_EQ(CopyFrom(s, QString(), 5, 1, false), QString());
    EXPECT_EQ(CopyBetween(QStringLiteral("a>b"), QString(), QStringLiteral(">"), true), QString());
    EXPECT_EQ(CopyBetween(QStringLiteral("x<a>yz"), QStringLiteral("<a>"), QString(), false), QStringLiteral("yz"));

    EXPECT_EQ(CopyBetweenFirstAndLast(QStringLiteral("x\"a\"b\"y"), u'"'), QStringLiteral("\"a\"b\""));
    EXPECT_EQ(CopyBetweenFirstAndLast(QStringLiteral("xy"), u'"'), QStringLiteral("xy"));
    EXPECT_EQ(RemoveLastChar(QStringLiteral("ab")), QStringLiteral("a"));
    EXPECT_EQ(RemoveLastChar(QString()), QString());
    EXPECT_EQ(RemoveFirstCharIf(QStringLiteral("/a"), u'/'), QStringLiteral("a"));
    EXPECT_EQ(RemoveFirstCharIf(QStringLiteral("a/"), u'/'), QStringLiteral("a/"));
    EXPECT_EQ(EnsureNullTerminated(QString()), QString());
    EXPECT_EQ(EnsureNullTerminated(QStringLiteral("a")).size(), 2);
    EXPECT_EQ(EnsureNullTerminated(EnsureNullTerminated(QStringLiteral("a"))).size(), 2);
}

TEST(QuillCoreText, Replacing)
{
    QString s = QStringLiteral("a.b.c");
    ReplaceCharInPlace(s, u'.', u'_');
    EXPECT_EQ(s, QStringLiteral("a_b_c"));
    EXPECT_EQ(ReplaceChar(QStringLiteral("a.b"), u'.', u'/'), QStringLiteral("a/b"));
    EXPECT_EQ(ReplaceString(QStringLiteral("One ONE one"), QStringLiteral("one"), QStringLiteral("1")),
              QStringLiteral("1 1 1"));
    EXPECT_EQ(ReplaceString(QStringLiteral("abc"), QString(), QStringLiteral("x")), QStringLiteral("abc"));
    EXPECT_EQ(ReplaceWideChars(QString::fromUtf8("aé€b"), u'?'), QString::fromUtf8("aé?b"));
    EXPECT_EQ(RemoveControlChars(QStringLiteral("a\tb\r\nc")), QStringLiteral("abc"));
    EXPECT_EQ(ReplaceLineBreaks(QStringLiteral("a\r\nb\rc\nd"), QStringLiteral("|")), QStringLiteral("a|b|c|d"));

    EXPECT_EQ(RemoveTrailingLineBreak(QStringLiteral("ab\r\n")), QStringLiteral("ab"));
    EXPECT_EQ(RemoveTrailingLineBreak(QStringLiteral("a\n")), QStringLiteral("a"));
    EXPECT_EQ(RemoveTrailingLineBreak(QStringLiteral("ab\rc")), QStringLiteral("ab\rc"));
    EXPECT_EQ(RemoveTrailingLineBreak(QString()), QString());

    EXPECT_EQ(ReplaceLoneCR(QStringLiteral("a\rb\r"), QStringLiteral("|")), QStringLiteral("a|b"));
    EXPECT_EQ(ReplaceLoneCR(QStringLiteral("a\r\nb"), QStringLiteral("|")), QStringLiteral("a\r\nb"));
    EXPECT_EQ(ReplaceLoneLF(QStringLiteral("\na\nb"), QStringLiteral("|")), QStringLiteral("a|b"));
    EXPECT_EQ(ReplaceLoneLF(QStringLiteral("a\r\nb"), QStringLiteral("|")), QStringLiteral("a\r\nb"));

    const QString text = QStringLiteral("Line one\r\nLine two\r\n\r\nend");
    EXPECT_EQ(EncodeCRLFMarker(text), QStringLiteral("Line one CRLF Line two CRLF  CRLF end"));
    EXPECT_EQ(DecodeCRLFMarker(EncodeCRLFMarker(text)), text);
    EXPECT_EQ(DecodeCRLFMarker(QStringLiteral("a CRLF b")), QStringLiteral("a\r\nb"));
    EXPECT_EQ(DecodeCRLFMarker(QStringLiteral("a crlf b")), QStringLiteral("a crlf b"));
}

TEST(QuillCoreNumbers, Real2StrAndFormatBytes)
{
    const QString sep = Sep();
    EXPECT_EQ(Real2Str(2.50, 2, true), QStringLiteral("2") + sep + QStringLiteral("5"));
    EXPECT_EQ(Real2Str(2.0, 2, true), QStringLiteral("2"));
    EXPECT_EQ(Real2Str(2.0, 2, false), QStringLiteral("2") + sep + QStringLiteral("00"));
    EXPECT_EQ(Real2Str(-0.125, 2, false), QStringLiteral("-0") + sep + QStringLiteral("13"));
    EXPECT_EQ(Real2Str(1234567.891, 1, true), QStringLiteral("1234567") + sep + QStringLiteral("9"));
    EXPECT_THROW(Real2Str(1.0, 0, true), EAssertionFailed);
    EXPECT_THROW(Real2Str(std::numeric_limits<double>::quiet_NaN(), 2, true), EAssertionFailed);
    EXPECT_EQ(ErrorOf([] { Real2Str(std::numeric_limits<double>::quiet_NaN(), 2, true); }),
              QStringLiteral("Float is NAN!"));
    try {
        Real2Str(1.0, 0, true);
    } catch (const EAssertionFailed& e) {
        EXPECT_EQ(e.Message(),
                  QStringLiteral("You need to specify at least one digit after the comma; otherwise use RoundEx()"));
    }

    EXPECT_EQ(FormatBytes(0, 2), QStringLiteral("0 Bytes"));
    EXPECT_EQ(FormatBytes(1023, 2), QStringLiteral("1023 bytes"));
    EXPECT_EQ(FormatBytes(-5, 2), QStringLiteral("-5 bytes"));
    EXPECT_EQ(FormatBytes(1024, 2), QStringLiteral("1 KB"));
    EXPECT_EQ(FormatBytes(1536, 2), QStringLiteral("1") + sep + QStringLiteral("5 KB"));
    EXPECT_EQ(FormatBytes(5LL * 1024 * 1024, 2), QStringLiteral("5 MB"));
    EXPECT_EQ(FormatBytes(3LL * 1024 * 1024 * 1024 / 2, 1), QStringLiteral("1") + sep + QStringLiteral("5 GB"));
    EXPECT_EQ(FormatBytes(2LL * 1024 * 1024 * 1024 * 1024, 2), QStringLiteral("2 TB"));

    EXPECT_EQ(Int64ToStr(-9223372036854775807LL - 1), QStringLiteral("-9223372036854775808"));
    EXPECT_EQ(BoolToYesNo(true), QStringLiteral("Yes"));
    EXPECT_EQ(BoolToYesNo(false), QStringLiteral("No"));
    EXPECT_EQ(PadLeftZeros(QStringLiteral("7"), 3), QStringLiteral("007"));
    EXPECT_EQ(PadLeftZeros(QStringLiteral("1234"), 3), QStringLiteral("1234"));
}

TEST(QuillCoreNumbers, IncrementStringNo)
{
    const std::pair<const char*, const char*> cases[] = {
        {"", "0"},           {"file", "file0"},      {"file9", "file10"},  {"file09", "file10"},
        {"file009", "file010"}, {"pic099", "pic100"}, {"x000", "x001"},    {"0", "1"},
        {"a1b2", "a1b3"},    {"v99", "v100"},
        // Longer than any machine integer: still counted on the text.
        {"n99999999999999999999999", "n100000000000000000000000"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(IncrementStringNo(QString::fromUtf8(in)), QString::fromUtf8(out)) << in;

    QString head, digits;
    SplitTrailingNumber(QStringLiteral("img_0042"), head, digits);
    EXPECT_EQ(head, QStringLiteral("img_"));
    EXPECT_EQ(digits, QStringLiteral("0042"));
    try {
        IncrementNumberText(QString());
        FAIL();
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral(" is not a valid number!"));
    }
    EXPECT_THROW(IncrementNumberText(QStringLiteral("1a")), EConvertError);
}

TEST(QuillCoreNumbers, UniqueStringsAndDemoList)
{
    const QString a = GenerateUniqueString(32);
    EXPECT_EQ(a.size(), 32);
    EXPECT_EQ(a, a.toUpper());
    for (QChar c : a)
        EXPECT_TRUE(CharIsDigit(c) || (c >= u'A' && c <= u'F'));
    EXPECT_NE(a, GenerateUniqueString(32));
    EXPECT_EQ(GenerateUniqueString(6).size(), 6);
    EXPECT_THROW(GenerateUniqueString(33), EAssertionFailed);
    EXPECT_EQ(ErrorOf([] { GenerateUniqueString(33); }), QStringLiteral("Max 32 chars allowed in unique strings!"));

    QStringList demo = CreateDemoStringList();
    EXPECT_EQ(demo.size(), 45);
    EXPECT_EQ(demo.removeDuplicates(), 0);
}
