/*
 * Finds tags, attribute values, link tags and addresses in HTML text. Case is folded one UTF-16
 * unit at a time, so a position found in a folded view also indexes the original. ForEachLinkTag
 * and ExtractUrls remember the next hit of each pattern and search again only once the scan has
 * passed it, so a page is read about once. ExtractLinkTags collects the tags that ForEachLinkTag
 * visits.
 */
#include "QuillCore/HTML.h"

#include "QuillCore.h"

#include <utility>

QString LowerSameLength(const QString& S)
{
    // ASCII at once: a tag's megabyte-long address is mostly that.
    QString r = S;
    // QChar::toLower maps one unit to one unit, so the length stays even above 0x80.
    for (QChar& c : r) {
        const char16_t u = c.unicode();
        if (u >= 0x80)
            c = c.toLower();
        else if (u >= u'A' && u <= u'Z')
            c = QChar(char16_t(u + (u'a' - u'A')));
    }
    return r;
}

qsizetype IndexOfNoCase(QStringView Text, QLatin1String Needle, qsizetype From)
{
    const qsizetype n = Needle.size();
    if (n == 0)
        return -1;
    const QChar first(Needle.at(0));
    // The first needle character is found exactly, not folded. The loop stops once fewer than n
    // characters remain from a candidate.
    for (qsizetype at = Text.indexOf(first, qMax<qsizetype>(From, 0)); at >= 0 && at + n <= Text.size();
         at = Text.indexOf(first, at + 1)) {
        qsizetype k = 1;
        for (; k < n; ++k) {
            // Only Text's ASCII capitals are folded and Needle is compared as given. For example,
            // "<A " matches "<a " because "A" becomes "a".
            char16_t u = Text[at + k].unicode();
            if (u >= u'A' && u <= u'Z')
                u += u'a' - u'A';
            if (u != char16_t(Needle.at(k).unicode()))
                break;
        }
        if (k == n)
            return at;
    }
    return -1;
}

namespace {

bool IsAttrLead(QChar c)
{
    return c == u'\t' || c == u' ' || c == u'"' || c == u'\'' || c == u'/' || c == u'<';
}

bool IsUrlDelimiter(QChar c)
{
    switch (c.unicode()) {
    case u'\t': case u'\n': case u'\r': case u' ': case u'"': case u'\'': case u'`': case u'\\':
    case u'!': case u'$': case u'&': case u'(': case u')': case u'*': case u',': case u';':
    case u'<': case u'>': case u'[': case u']': case u'^': case u'{': case u'|': case u'}': case u'~':
        return true;
    default:
        return false;
    }
}

// First double or single quote at or after From (0-based); -1 when none.
qsizetype NextQuote(const QString& S, qsizetype From)
{
    for (qsizetype i = qMax<qsizetype>(From, 0); i < S.size(); ++i)
        if (S.at(i) == u'"' || S.at(i) == u'\'')
            return i;
    return -1;
}
}  // namespace

QString ExtractTag(const QString& HTML, const QString& TagStart)
{
    return CopyBetween(HTML, TagStart, QStringLiteral(">"), true);
}

int FindAttribute(const QString& Tag, const QString& AttrName)
{
    if (AttrName.isEmpty())
        return 0;
    // Compared a character at a time as LowerSameLength lowers them: no
    // lower-case copy of a megabyte-long tag per name asked for.
    const auto lower = [](QChar c) {
        const char16_t u = c.unicode();
        if (u >= 0x80)
            return c.toLower();
        return u >= u'A' && u <= u'Z' ? QChar(char16_t(u + (u'a' - u'A'))) : c;
    };
    const QString name = LowerSameLength(AttrName);
    const qsizetype n = name.size();
    // A name counts only at the start of Tag or after a character accepted by IsAttrLead, so "src"
    // is not found inside "data-src". Only spaces, not tabs, may stand between the name and "=".
    for (qsizetype at = 0; at + n <= Tag.size(); ++at) {
        if (at > 0 && !IsAttrLead(Tag.at(at - 1)))
            continue;
        qsizetype k = 0;
        while (k < n && lower(Tag.at(at + k)) == name.at(k))
            ++k;
        if (k < n)
            continue;
        qsizetype i = at + n;
        while (i < Tag.size() && Tag.at(i) == u' ')
            ++i;
        if (i < Tag.size() && Tag.at(i) == u'=')
            return int(at) + 1;
    }
    return 0;
}

QString ExtractAttributeValue(const QString& Tag, const QString& AttrName)
{
    const int pos = FindAttribute(Tag, AttrName);
    if (pos == 0)
        return QString();
    // For "<a href=\"x.html\">" and "href": pos 4 gives at 3, eq 7, open 8 and close 15, so the
    // value is mid(9, 6), which is "x.html".
    const qsizetype at = pos - 1;
    const qsizetype eq = Tag.indexOf(u'=', at + AttrName.size());
    if (eq < 0)
        return QString();
    // An unquoted value with no quote later in Tag gives an empty string.
    qsizetype open = NextQuote(Tag, at + 1);
    if (open < 0)
        open = eq + 1;
    const qsizetype close = NextQuote(Tag, open + 1);
    if (close < 0)
        return QString();
    return Tag.mid(open + 1, close - open - 1);
}

void ForEachLinkTag(const QString& HTML, const std::function<bool(const QString& Tag)>& Visit)
{
    // Searched without regard to case in the page itself: a lower-case copy
    // of a long page would double what it takes. The next " href" and ">"
    // are remembered while still ahead, so long pages are scanned once.
    const QStringView page(HTML);
    // -2 means not searched yet; -1 means no further occurrence, so it is never searched again.
    qsizetype href = -2, close = -2;
    qsizetype from = 0;
    while (true) {
        const qsizetype hit = IndexOfNoCase(page, QLatin1String("<a "), from);
        if (hit < 0)
            break;
        if (href != -1 && href < hit)
            href = IndexOfNoCase(page, QLatin1String(" href"), hit);
        if (close != -1 && close < hit + 7)
            close = page.indexOf(u'>', hit + 7);
        if (href < 0 || close < 0)
            break;   // no later hit can qualify either
        // A tag qualifies when the next " href" comes before the next ">". After a qualifying tag
        // the scan resumes past its ">"; otherwise it moves just past "<a ".
        if (href < close) {
            if (!Visit(HTML.mid(hit, close - hit + 1)))
                break;
            from = close + 1;
        } else {
            from = hit + 3;
        }
    }
}

QStringList ExtractLinkTags(const QString& HTML)
{
    QStringList out;
    ForEachLinkTag(HTML, [&out](const QString& Tag) {
        out.append(Tag);
        return true;
    });
    return out;
}

int ExtractUrls(const QString& Text, QStringList& List, bool AsWritten)
{
    static const QString kHttp = QStringLiteral("http://");
    static const QString kHttps = QStringLiteral("https://");
    static const QString kWww = QStringLiteral("www.");
    // Same length as Text, so positions carry over to it.
    const QString text = AsWritten ? LowerSameLength(Text) : Text.toLower();
    // Without AsWritten the list receives the lower-cased copy itself, so a length change from
    // toLower cannot shift positions.
    const QString& source = AsWritten ? Text : text;
    int count = 0;
    qsizetype from = 0;
    // Next hit of each prefix, searched again only once passed: one scan per page.
    qsizetype h = -2, s = AsWritten ? -2 : -1, w = -2;
    while (from < text.size()) {
        if (h != -1 && h < from)
            h = text.indexOf(kHttp, from);
        if (s != -1 && s < from)
            s = text.indexOf(kHttps, from);
        if (w != -1 && w < from)
            w = text.indexOf(kWww, from);
        qsizetype start = -1;
        qsizetype prefix = 0;
        for (const auto& [at, len] : {std::pair{h, kHttp.size()}, std::pair{s, kHttps.size()}, std::pair{w, kWww.size()}})
            if (at >= 0 && (start < 0 || at < start)) {
                start = at;
                prefix = len;
            }
        if (start < 0)
            break;
        qsizetype end = start + prefix;
        if (end >= text.size())
            break;   // a bare prefix at the very end
        // A ":" belongs to the address only before a port number.
        while (end < text.size() && !IsUrlDelimiter(text.at(end))
               && !(text.at(end) == u':' && !(end + 1 < text.size() && text.at(end + 1).isDigit())))
            ++end;
        List.append(source.mid(start, end - start));
        ++count;
        from = end;
    }
    return count;
}

QString DecodeHtmlEntities(const QString& Text)
{
    if (!Text.contains(u'&'))
        return Text;
    static const struct { const char16_t* Name; char16_t Char; } named[] = {
        {u"amp", u'&'}, {u"quot", u'"'}, {u"apos", u'\''}, {u"lt", u'<'}, {u"gt", u'>'}, {u"nbsp", u'\u00A0'},
    };
    QString out;
    out.reserve(Text.size());
    for (qsizetype i = 0; i < Text.size(); ++i) {
        const QChar c = Text.at(i);
        qsizetype semi = -1;
        // A reference counts only when its ";" comes at most 10 characters after the "&".
        for (qsizetype j = i + 1; c == u'&' && j < Text.size() && j <= i + 10 && semi < 0; ++j)
            if (Text.at(j) == u';')
                semi = j;
        if (semi < 0) {
            out.append(c);
            continue;
        }
        const QString name = Text.mid(i + 1, semi - i - 1);
        char32_t code = 0;
        // For "&#x41;" the name is "#x41"; "41" read in base 16 is 65, giving "A". Zero, values
        // above 0x10FFFF and surrogate codes stay as text.
        if (name.startsWith(u'#')) {
            bool ok = false;
            const bool hex = name.size() > 1 && (name.at(1) == u'x' || name.at(1) == u'X');
            const uint v = name.mid(hex ? 2 : 1).toUInt(&ok, hex ? 16 : 10);
            if (ok && v > 0 && v <= 0x10FFFF && !(v >= 0xD800 && v <= 0xDFFF))
                code = v;
        } else {
            // Names are compared with case, so "&AMP;" stays as written.
            for (const auto& n : named)
                if (name == QStringView(n.Name))
                    code = n.Char;
        }
        // An unknown reference keeps its "&", and scanning goes on from the next character.
        if (code == 0) {
            out.append(c);
            continue;
        }
        out.append(QString::fromUcs4(&code, 1));
        i = semi;
    }
    return out;
}
