/*
 * Text and number helpers built on QString. Most of them return a new string; ReplaceCharInPlace
 * edits its argument and SplitTrailingNumber fills two out parameters. The position functions turn
 * Qt's 0-based indexes into 1-based positions, so a miss of -1 comes back as 0. The Copy functions
 * take 1-based bounds and clamp them instead of failing. FormatBytes passes sizes through
 * FormatBytesWith with Real2Str as the number format, and IncrementStringNo joins
 * SplitTrailingNumber and IncrementNumberText to step a trailing counter in a name.
 */
#include "QuillCore.h"
#include "QuillCore/CutDecimals.h"

#include "Platform/Errors.h"

#include <QLocale>
#include <QUuid>
#include <cmath>
#include <cstdio>
#include <cstdlib>

// ---- Characters, positions and pieces ----

bool CharIsDigit(QChar Ch)
{
    // Only ASCII 0-9 count, so IncrementNumberText can add one by bumping the code unit.
    return Ch.unicode() >= u'0' && Ch.unicode() <= u'9';
}

bool CharInArray(QChar Ch, std::initializer_list<QChar> Chars)
{
    // Linear scan; an empty list gives false.
    for (QChar c : Chars)
        if (c == Ch)
            return true;
    return false;
}

QString FirstChar(const QString& S)
{
    // Empty input gives an empty QString instead of reading past the end.
    return S.isEmpty() ? QString() : QString(S.front());
}

QString LastChar(const QString& S)
{
    return S.isEmpty() ? QString() : QString(S.back());
}

bool FirstCharIs(const QString& S, QChar Ch)
{
    return !S.isEmpty() && S.front() == Ch;
}

bool LastCharIs(const QString& S, QChar Ch)
{
    return !S.isEmpty() && S.back() == Ch;
}

int CountChar(QChar Ch, const QString& S)
{
    int n = 0;
    for (QChar c : S) {
        // Counting ends at the first NUL unit: in "a\0a" 'a' is counted once, and a NUL Ch is
        // never counted.
        if (c.unicode() == 0)
            break;
        if (c == Ch)
            ++n;
    }
    return n;
}

int LastPos(QChar Ch, const QString& S)
{
    // lastIndexOf gives -1 on a miss, so adding one yields 0 for not found; for '/' in "a/b/c" the
    // last index is 3, giving 4.
    return int(S.lastIndexOf(Ch)) + 1;
}

int PosInsensitive(const QString& SubStr, const QString& S)
{
    // An empty SubStr reports 0 (not found), where indexOf would report a match at the start.
    if (SubStr.isEmpty())
        return 0;
    // Compared unit by unit, so the position is one of S even where a full
    // case mapping would change the length ("ß" -> "SS").
    return int(S.indexOf(SubStr, 0, Qt::CaseInsensitive)) + 1;
}

QString CopyFromTo(const QString& S, int From, int To)
{
    // A From below 1 is clamped to 1, and mid clamps a To past the end; CopyFromTo("abcdef", 2, 4)
    // is mid(1, 3) = "bcd".
    if (From < 1)
        From = 1;
    if (To < From || From > S.size())
        return QString();
    return S.mid(From - 1, To - From + 1);
}

QString CopyFrom(const QString& S, const QString& Marker, int Count, int Offset, bool IncludeMarker)
{
    // An empty marker is never found.
    if (Marker.isEmpty())
        return QString();
    // Offset is a 1-based start for the search, with values below 1 meaning the start;
    // CopyFrom("key=value", "=", 3, 1, false) finds index 3 and returns mid(4, 3) = "val".
    const qsizetype at = S.indexOf(Marker, qMax(Offset, 1) - 1);
    if (at < 0 || Count <= 0)
        return QString();
    return S.mid(IncludeMarker ? at : at + Marker.size(), Count);
}

QString CopyTo(const QString& S, int From, QChar Marker, int Offset, bool CopyAllIfMissing, bool IncludeMarker)
{
    if (From < 1)
        From = 1;
    // The search starts at the later of From and Offset, so a marker before From is never matched.
    const qsizetype at = S.indexOf(Marker, qMax(From, Offset) - 1);
    if (at < 0)
        return CopyAllIfMissing ? S.mid(From - 1) : QString();
    // CopyTo("a,b", 1, ',', 1, false, false) finds index 1, so last is 0 and the result is "a";
    // with IncludeMarker it is "a,".
    const qsizetype last = IncludeMarker ? at : at - 1;   // 0-based, included
    // A marker exactly at From without IncludeMarker leaves nothing to copy.
    if (last < From - 1)
        return QString();
    return S.mid(From - 1, last - (From - 1) + 1);
}

QString CopyBetween(const QString& S, const QString& StartMarker, const QString& EndMarker, bool IncludeMarkers)
{
    // Empty markers are never found, as with PosInsensitive.
    const qsizetype at = StartMarker.isEmpty() ? -1 : S.indexOf(StartMarker);
    if (at < 0)
        return QString();
    const qsizetype first = IncludeMarkers ? at : at + StartMarker.size();
    // The end marker is searched after the whole start marker; CopyBetween("[a]", "[", "]", false)
    // gives first 1, endAt 2, "a", and with IncludeMarkers it gives "[a]".
    const qsizetype endAt = EndMarker.isEmpty() ? -1 : S.indexOf(EndMarker, at + StartMarker.size());
    // Without an end marker the rest of S from first is returned.
    if (endAt < 0)
        return S.mid(first);
    const qsizetype stop = IncludeMarkers ? endAt + EndMarker.size() : endAt;
    return S.mid(first, stop - first);
}

QString CopyBetweenFirstAndLast(const QString& S, QChar Ch)
{
    const qsizetype a = S.indexOf(Ch);
    if (a < 0)
        return S;
    // The result runs from the first to the last Ch inclusive; for '(' in "x(a)(b)y" that is
    // mid(1, 4) = "(a)(", and with no Ch, S comes back unchanged.
    return S.mid(a, S.lastIndexOf(Ch) - a + 1);
}

QString RemoveLastChar(const QString& S)
{
    // On empty S, left(-1) returns the whole string, which is still empty.
    return S.left(S.size() - 1);
}

QString RemoveFirstCharIf(const QString& S, QChar Ch)
{
    return FirstCharIs(S, Ch) ? S.mid(1) : S;
}

QString EnsureNullTerminated(const QString& S)
{
    // At most one NUL is appended, and an empty S stays empty.
    if (S.isEmpty() || S.back().unicode() == 0)
        return S;
    return S + QChar(0);
}

// ---- Replacing ----

void ReplaceCharInPlace(QString& S, QChar Find, QChar Replace)
{
    S.replace(Find, Replace);
}

QString ReplaceChar(const QString& S, QChar Find, QChar Replace)
{
    QString r = S;
    r.replace(Find, Replace);
    return r;
}

QString ReplaceString(const QString& S, const QString& Old, const QString& New)
{
    if (Old.isEmpty())
        return S;
    QString r = S;
    // Unlike ReplaceChar, the match ignores case; an empty Old was returned unchanged above.
    r.replace(Old, New, Qt::CaseInsensitive);
    return r;
}

QString ReplaceWideChars(const QString& S, QChar Ch)
{
    QString r = S;
    // Each UTF-16 unit is tested alone, so both halves of a surrogate pair become Ch and one emoji
    // turns into two Ch.
    for (QChar& c : r)
        if (c.unicode() > 255)
            c = Ch;
    return r;
}

QString RemoveControlChars(const QString& S)
{
    QString r;
    r.reserve(S.size());
    for (QChar c : S)
        if (c.unicode() >= 32)
            r.append(c);
    return r;
}

QString ReplaceLineBreaks(const QString& S, const QString& With)
{
    QString r = S;
    // CRLF pairs go first, so a pair becomes one With rather than two.
    r.replace(QStringLiteral("\r\n"), With);
    r.replace(QChar(u'\r'), With);
    r.replace(QChar(u'\n'), With);
    return r;
}

QString RemoveTrailingLineBreak(const QString& S)
{
    auto isBreak = [](QChar c) { return c == u'\r' || c == u'\n'; };
    if (S.isEmpty() || !isBreak(S.back()))
        return S;
    // Both last units go when both are breaks, so "a\r\n", "a\n\r" and "a\n\n" all give "a".
    if (S.size() >= 2 && isBreak(S.at(S.size() - 2)))
        return S.left(S.size() - 2);
    return S.left(S.size() - 1);
}

QString ReplaceLoneCR(const QString& S, const QString& With)
{
    QString r;
    r.reserve(S.size());
    for (qsizetype i = 0; i < S.size(); ++i) {
        const QChar c = S.at(i);
        if (c != u'\r') {
            r.append(c);
        } else if (i + 1 < S.size()) {
            // "a\rb\r\n" becomes "a" + With + "b\r\n".
            if (S.at(i + 1) == u'\n')
                r.append(c);
            else
                r.append(With);
        }   // a CR in the last position is dropped
    }
    return r;
}

QString ReplaceLoneLF(const QString& S, const QString& With)
{
    QString r;
    r.reserve(S.size());
    for (qsizetype i = 0; i < S.size(); ++i) {
        const QChar c = S.at(i);
        if (c != u'\n') {
            r.append(c);
        } else if (i > 0) {
            // "a\nb\r\n" becomes "a" + With + "b\r\n".
            if (S.at(i - 1) == u'\r')
                r.append(c);
            else
                r.append(With);
        }   // an LF in the first position is dropped
    }
    return r;
}

QString EncodeCRLFMarker(const QString& S)
{
    QString r = S;
    // The spaces keep the marker apart from the neighbouring words; "a\r\nb" gives "a CRLF b".
    r.replace(QStringLiteral("\r\n"), QStringLiteral(" CRLF "));
    return r;
}

QString DecodeCRLFMarker(const QString& S)
{
    QString r = S;
    // One space on each side is removed before decoding, so "a CRLF b" returns to "a\r\nb"; a
    // literal CRLF in the text is decoded too.
    r.replace(QStringLiteral("CRLF "), QStringLiteral("CRLF"));
    r.replace(QStringLiteral(" CRLF"), QStringLiteral("CRLF"));
    r.replace(QStringLiteral("CRLF"), QStringLiteral("\r\n"));
    return r;
}

// ---- Numbers as text ----

QString Int64ToStr(qint64 Value)
{
    return QString::number(Value);
}

QString Real2Str(long double Value, quint8 Decimals, bool StripZeros)
{
    Assert(Decimals > 0, QStringLiteral("You need to specify at least one digit after the comma; otherwise use RoundEx()"));
    Assert(!std::isnan(Value), QStringLiteral("Float is NAN!"));

    // 16 significant digits, then fixed-point with the locale's separator.
    double v = double(Value);
    if (std::isfinite(v)) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.15e", v);
        v = std::strtod(buf, nullptr);
    }
    QLocale loc;
    // Without group separators, "1234.5" never becomes "1,234.5", and the one separator search
    // below finds the decimal point.
    loc.setNumberOptions(QLocale::OmitGroupSeparator);
    QString s = loc.toString(v, 'f', Decimals);

    const QString sep = loc.decimalPoint();
    const qsizetype at = s.indexOf(sep);
    Assert(at > 0, QStringLiteral("Decimal separator not found!"));
    // Keeps exactly Decimals digits after the locale's separator.
    s.truncate(at + sep.size() + Decimals);

    // "2.50" becomes "2.5" and "3.00" becomes "3".
    if (StripZeros) {
        while (s.endsWith(u'0'))
            s.chop(1);
        if (s.endsWith(sep))
            s.chop(sep.size());
    }
    return s;
}

QString CutDecimals(int Decimals, double Value, bool Exponent)
{
    Assert(!std::isnan(Value), QStringLiteral("Float number is NAN!"));
    if (std::isinf(Value))
        return Value > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
    QString s = QString::number(Value, 'g', 15);
    QString exponent;
    const qsizetype e = s.indexOf(QLatin1Char('e'));
    // The mantissa is kept and the exponent is rewritten without sign or padding: "1.5e+20"
    // becomes "1.5" and "E20".
    if (e >= 0 && Exponent) {
        exponent = QStringLiteral("E") + QString::number(s.mid(e + 1).toInt());
        s.truncate(e);
    } else if (e >= 0) {
        // Without Exponent the text falls back to fixed notation with 15 decimals.
        s = QString::number(Value, 'f', 15);
    }
    s.replace(QLatin1Char(','), QLatin1Char('.'));
    const qsizetype dot = s.indexOf(QLatin1Char('.'));
    // Truncates rather than rounds: CutDecimals(2, 3.14159, false) is "3.14", and Decimals of 0 or
    // less drops the point and the fraction.
    if (dot >= 0)
        s.truncate(Decimals > 0 ? dot + 1 + Decimals : dot);
    return s + exponent;
}

QString FormatBytesWith(qint64 Size, const std::function<QString(double)>& Number, const QString& Huge)
{
    constexpr double K = 1024.0;
    if (Size == 0)
        return QStringLiteral("0 Bytes");
    // Negative sizes also take this branch.
    if (Size < 1024)
        return QString::number(Size) + QStringLiteral(" bytes");
    const double s = double(Size);
    // Units are binary: 1536 gives Number(1.5) + " KB".
    if (s < K * K)
        return Number(s / K) + QStringLiteral(" KB");
    if (s < K * K * K)
        return Number(s / (K * K)) + QStringLiteral(" MB");
    if (s < K * K * K * K)
        return Number(s / (K * K * K)) + QStringLiteral(" GB");
    // A non-empty Huge replaces the whole text for sizes of 1024^4 and more.
    return Huge.isEmpty() ? Number(s / (K * K * K * K)) + QStringLiteral(" TB") : Huge;
}

QString FormatBytes(qint64 Size, quint8 Decimals)
{
    // Zeros are stripped, so 2048 gives "2 KB" and 1536 gives "1.5 KB".
    return FormatBytesWith(Size, [Decimals](double v) { return Real2Str(v, Decimals, true); });
}

QString BoolToYesNo(bool B)
{
    return B ? QStringLiteral("Yes") : QStringLiteral("No");
}

QString PadLeftZeros(const QString& S, int Width)
{
    // Longer text is never cut; ("7", 3) gives "007".
    if (S.size() >= Width)
        return S;
    return QString(Width - S.size(), QChar(u'0')) + S;
}

void SplitTrailingNumber(const QString& S, QString& Head, QString& Digits)
{
    qsizetype i = S.size();
    // Scans back over ASCII digits: "file12" splits into "file" and "12", and "12a" into "12a" and
    // "".
    while (i > 0 && CharIsDigit(S.at(i - 1)))
        --i;
    Head = S.left(i);
    Digits = S.mid(i);
}

QString IncrementNumberText(const QString& Digits)
{
    bool ok = !Digits.isEmpty();
    for (QChar c : Digits)
        ok = ok && CharIsDigit(c);
    // Empty or non-digit text raises EConvertError.
    if (!ok)
        throw EConvertError(Digits + QStringLiteral(" is not a valid number!"));

    // Decimal add-one on the text: no overflow for long runs. The width of
    // the run is kept and grows only when the number gains a digit
    // (09 -> 10, 009 -> 010, 099 -> 100, 000 -> 001).
    QString r = Digits;
    qsizetype i = r.size() - 1;
    while (i >= 0 && r.at(i) == u'9') {
        r[i] = u'0';
        --i;
    }
    if (i >= 0) {
        r[i] = QChar(r.at(i).unicode() + 1);
        return r;
    }
    // Every digit was 9 and is now 0, so a leading 1 is added: "99" gives "100".
    return QChar(u'1') + r;
}

QString IncrementStringNo(const QString& S)
{
    // Empty text gives "0", and text with no trailing digits gets "0" appended: "copy" becomes
    // "copy0", "copy0" becomes "copy1", "v9" becomes "v10".
    if (S.isEmpty())
        return QStringLiteral("0");
    QString head, digits;
    SplitTrailingNumber(S, head, digits);
    if (digits.isEmpty())
        return S + QChar(u'0');
    return head + IncrementNumberText(digits);
}

QString GenerateUniqueString(int Len)
{
    Assert(Len <= 32, QStringLiteral("Max 32 chars allowed in unique strings!"));
    // Id128 gives the UUID as 32 hex digits with no braces or dashes; a negative Len gives an
    // empty string.
    const QString id = QUuid::createUuid().toString(QUuid::Id128).toUpper();
    return id.left(qMax(Len, 0));
}

QStringList CreateDemoStringList()
{
    // A fixed list of 45 names in ASCII order.
    return {
        QStringLiteral("AC/DC"), QStringLiteral("Aerosmith"), QStringLiteral("Alice in Chains"),
        QStringLiteral("Black Sabbath"), QStringLiteral("Blue Oyster Cult"), QStringLiteral("Bon Jovi"),
        QStringLiteral("Boston"), QStringLiteral("Cream"), QStringLiteral("Creedence Clearwater Revival"),
        QStringLiteral("Deep Purple"), QStringLiteral("Def Leppard"), QStringLiteral("Dire Straits"),
        QStringLiteral("Eagles"), QStringLiteral("Europe"), QStringLiteral("Foo Fighters"),
        QStringLiteral("Foreigner"), QStringLiteral("Guns N' Roses"), QStringLiteral("Heart"),
        QStringLiteral("Iron Maiden"), QStringLiteral("Journey"), QStringLiteral("Judas Priest"),
        QStringLiteral("Kansas"), QStringLiteral("Kiss"), QStringLiteral("Led Zeppelin"),
        QStringLiteral("Lynyrd Skynyrd"), QStringLiteral("Metallica"), QStringLiteral("Motorhead"),
        QStringLiteral("Nirvana"), QStringLiteral("Pearl Jam"), QStringLiteral("Pink Floyd"),
        QStringLiteral("Queen"), QStringLiteral("Rainbow"), QStringLiteral("Red Hot Chili Peppers"),
        QStringLiteral("Rush"), QStringLiteral("Scorpions"), QStringLiteral("Soundgarden"),
        QStringLiteral("Steppenwolf"), QStringLiteral("Styx"), QStringLiteral("The Doors"),
        QStringLiteral("The Rolling Stones"), QStringLiteral("The Who"), QStringLiteral("Thin Lizzy"),
        QStringLiteral("Toto"), QStringLiteral("Van Halen"), QStringLiteral("ZZ Top"),
    };
}
