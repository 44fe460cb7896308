/*
 * Reads and rewrites HTML by plain position searches, with no document tree. An attribute value is
 * found in steps: FindName locates the name, ValueQuotes requires a later "=" and takes the first
 * two quotes after the name, and the extractor or replacer cuts or splices between them.
 * MakeLinksRelative runs RewriteTags twice, a-href then img-src, to make root-relative links
 * relative to the saved page.
 */
#include "cHtml.h"

#include "BrixTPU.h"
#include "cInternet.h"

#include "QuillCore/HTML.h"

namespace Brix {

namespace {
// 0-based index of the first quote at or after From; -1 when none.
qsizetype NextQuote(const QString& S, qsizetype From)
{
    const QChar* d = S.constData();
    for (qsizetype i = qMax<qsizetype>(From, 0); i < S.size(); ++i)
        if (d[i] == u'"' || d[i] == u'\'')
            return i;
    return -1;
}

// 0-based start of the attribute name, or -1.
qsizetype FindName(const QString& Tag, const QString& Name, qsizetype& NameLen)
{
    NameLen = Name.size();
    // For img src, "src=" is tried before "src =", which passes over "srcset="; NameLen is set so
    // the "=" check starts right at the "=".
    if (Name == QLatin1String("src") && Tag.contains(QLatin1String("<img"), Qt::CaseInsensitive)) {
        qsizetype at = Tag.indexOf(QLatin1String("src="), 0, Qt::CaseInsensitive);
        if (at < 0) {
            at = Tag.indexOf(QLatin1String("src ="), 0, Qt::CaseInsensitive);
            NameLen = 4;
        } else {
            NameLen = 3;
        }
        return at;
    }
    return Name.isEmpty() ? -1 : Tag.indexOf(Name, 0, Qt::CaseInsensitive);
}

// The quotes around the value: open and close (0-based), or false.
bool ValueQuotes(const QString& Tag, const QString& Name, qsizetype& Open, qsizetype& Close)
{
    qsizetype len = 0;
    const qsizetype at = FindName(Tag, Name, len);
    // The "=" may lie anywhere after the name, and quotes are sought from just past the name's
    // first character. Example: in <a href="p.html">, "href" is at 3, Open is 8 and Close is 15.
    if (at < 0 || Tag.indexOf(QLatin1Char('='), at + len) < 0)
        return false;
    Open = NextQuote(Tag, at + 1);
    if (Open < 0)
        return false;
    Close = NextQuote(Tag, Open + 1);
    return Close >= 0;
}
}  // namespace

// Maps 1-based to 0-based and back: Offset 0 or 1 scans from the start, and -1 for none becomes 0.
// Example: a"b with Offset 1 gives 2.
int FindQuote(const QString& S, int Offset) { return int(NextQuote(S, qMax(Offset, 1) - 1)) + 1; }

QString ExtractAttributeValue(const QString& Tag, const QString& Name)
{
    qsizetype open = 0, close = 0;
    if (!ValueQuotes(Tag, Name, open, close))
        return {};
    return Tag.mid(open + 1, close - open - 1);
}

QString ReplaceAttributeValue(const QString& Tag, const QString& Name, const QString& NewValue)
{
    qsizetype open = 0, close = 0;
    if (!ValueQuotes(Tag, Name, open, close))
        return {};
    return Tag.left(open + 1) + NewValue + Tag.mid(close);
}

QStringList ExtractLinkTags(const QString& Html) { return ::ExtractLinkTags(Html); }

void ForEachLinkTag(const QString& Html, const std::function<bool(const QString& Tag)>& Visit)
{
    ::ForEachLinkTag(Html, Visit);
}

void ForEachLink(const QString& Html, const std::function<bool(const QString& Href)>& Visit)
{
    ::ForEachLinkTag(Html, [&Visit](const QString& Tag) {
        const QString href = DecodeHtmlEntities(Brix::ExtractAttributeValue(Tag, QStringLiteral("href")));
        // An href that is empty after decoding is skipped and the walk goes on; otherwise Visit's
        // answer decides whether to continue.
        return href.isEmpty() || Visit(href);
    });
}

QStringList ExtractLinks(const QString& Html)
{
    QStringList out;
    ForEachLink(Html, [&out](const QString& Href) {
        out.append(Href);
        return true;
    });
    return out;
}

QString ColapseUrlDots(const QString& URL)
{
    QString s = URL;
    // Loops because one replace pass misses overlapping matches: "/../../x" becomes "/../x" after
    // the first pass and "/x" after the second.
    while (s.contains(QLatin1String("/../")))
        s.replace(QLatin1String("/../"), QLatin1String("/"));
    while (s.contains(QLatin1String("../")))
        s.replace(QLatin1String("../"), QLatin1String("/"));
    return s;
}

QString MakeRelativeLink(const QString& PageUrl, const QString& Link)
{
    if (Link.isEmpty() || IsHttp(Link) || !Link.startsWith(QLatin1Char('/')) || Link.startsWith(QLatin1String("//")))
        return Link;
    // Counts the slashes of the page address without its scheme. Example: for site/a/b.html there
    // are 2, so "../" is added once and chopped to "..", and "/img/x.png" becomes "../img/x.png";
    // for site/page.html (1 slash) it becomes "img/x.png".
    const int slashes = int(RemoveScheme(PageUrl).count(QLatin1Char('/')));
    if (slashes <= 1)   // a page in the site's root folder
        return Link.mid(1);
    QString up;
    for (int i = 0; i < slashes - 1; ++i)
        up += QStringLiteral("../");
    up.chop(1);
    return up + Link;
}

namespace {
// Rewrites the Attr values of every TagStart tag that holds " " + Attr before its ">".
QString RewriteTags(const QString& Html, const QString& TagStart, const QString& Attr, const QString& PageUrl)
{
    QString out;
    out.reserve(Html.size());
    qsizetype from = 0;
    for (;;) {
        const qsizetype hit = Html.indexOf(TagStart, from);
        if (hit < 0)
            break;
        const qsizetype close = Html.indexOf(QLatin1Char('>'), hit);
        if (close < 0)
            break;
        const qsizetype attr = Html.indexOf(QLatin1Char(' ') + Attr, hit);
        out += QStringView(Html).mid(from, hit - from);
        QString tag = Html.mid(hit, close - hit + 1);
        // The " "+Attr search can run on into later tags, so it only counts when it falls before
        // this tag's ">".
        if (attr >= 0 && attr < close) {
            const QString value = Brix::ExtractAttributeValue(tag, Attr);
            const QString rel = MakeRelativeLink(PageUrl, value);
            if (rel != value) {
                const QString replaced = ReplaceAttributeValue(tag, Attr, rel);
                // An empty result means the value's quotes were missing, so the tag is kept as it
                // was.
                if (!replaced.isEmpty())
                    tag = replaced;
            }
        }
        out += tag;
        from = close + 1;
    }
    out += QStringView(Html).mid(from);
    return out;
}
}  // namespace

QString MakeLinksRelative(const QString& Html, const QString& PageUrl)
{
    return RewriteTags(RewriteTags(Html, QStringLiteral("<a "), QStringLiteral("href"), PageUrl),
                       QStringLiteral("<img "), QStringLiteral("src"), PageUrl);
}

}  // namespace Brix
