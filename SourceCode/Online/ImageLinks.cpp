#include "ImageLinks.h"

#include "QuillCore/HTML.h"
#include "QuillCore/IO.h"
#include "QuillCore/Internet.h"

#include <QHostAddress>
#include <QSet>
#include <QUrl>
#include <algorithm>

QStringList ExtractImageTags(const QString& Text)
{
    QStringList tags;
    const QString lower = LowerSameLength(Text);
    // The next '>' is remembered while still ahead: one scan per page.
    qsizetype close = -2;
    qsizetype pos = 0;
    while (pos < Text.size()) {
        const qsizetype start = lower.indexOf(QLatin1String("<img "), pos);
        if (start < 0) break;
        if (close != -1 && close < start + 7) close = Text.indexOf(QLatin1Char('>'), start + 7);
        if (close < 0) break;   // no later tag can close either
        tags.append(Text.mid(start, close - start + 1));
        pos = close + 1;
    }
    return tags;
}

namespace {

// A link of a page (its character references already decoded), blanks at
// the ends gone, resolved against Base when Base is set; empty unless it
// is an http or https address, or a relative one without a Base.
QString PageLink(const QString& Link, const QString& Base)
{
    const QString link = Link.trimmed();
    if (link.isEmpty()) return {};
    const QUrl url(link);
    if (!url.scheme().isEmpty() && !IsHttpUrl(link)) return {};   // javascript:, file:, data:, mailto:...
    if (Base.isEmpty()) return link;
    const QUrl resolved = QUrl(Base).resolved(url);
    if (!resolved.isValid() || !IsHttpUrl(resolved.toString())) return {};
    return resolved.toString(QUrl::FullyEncoded);
}

}  // namespace

QStringList ExtractImageLinks(const QString& Html, const QString& Base)
{
    QStringList links;
    for (const QString& tag : ExtractLinkTags(Html)) {
        const QString href = DecodeHtmlEntities(ExtractAttributeValue(tag, QStringLiteral("href"))).trimmed();
        // "b.jpg?x=1" names a picture as "show.php?file=c.jpg" does.
        if (href.isEmpty() || !(IsImage(href) || IsImage(RemoveUrlParams(href)))) continue;
        const QString link = PageLink(href, Base);
        if (!link.isEmpty()) links.append(link);
    }
    return links;
}

QStringList ExtractImageSources(const QString& Html, const QString& Base)
{
    QStringList sources;
    for (const QString& tag : ExtractImageTags(Html)) {
        const QString src = PageLink(DecodeHtmlEntities(ExtractAttributeValue(tag, QStringLiteral("src"))), Base);
        if (!src.isEmpty()) sources.append(src);
    }
    return sources;
}

QStringList ExtractImageUrlsFromHtml(const QString& Html, const QString& Base)
{
    return ExtractImageLinks(Html, Base) + ExtractImageSources(Html, Base);
}

QStringList ExtractTextImageUrls(const QString& Text)
{
    QStringList urls, images;
    ExtractUrls(Text, urls, true);
    for (const QString& u : urls)
        if (IsImage(u)) images.append(u);
    return images;
}

namespace {

// IsValidUrlChars, but an IPv6 address in brackets as the host
// ("http://[::1]:8080/a.jpg") is taken: its brackets are the only ones a
// link may hold. The address is judged later, as an IPv4 one is.
bool IsValidLinkChars(const QString& Line)
{
    const qsizetype open = Line.indexOf(QLatin1Char('['));
    if (open < 0)
        return IsValidUrlChars(Line);
    const qsizetype close = Line.indexOf(QLatin1Char(']'), open);
    if (close < 0)
        return false;
    const qsizetype scheme = Line.indexOf(QLatin1String("://"));
    const qsizetype hostStart = scheme >= 0 && scheme < open ? scheme + 3 : 0;
    const qsizetype at = Line.lastIndexOf(QLatin1Char('@'), open);
    if (open != hostStart && !(at >= hostStart && open == at + 1))
        return false;
    QString address = Line.mid(open + 1, close - open - 1);
    address.replace(QLatin1String("%25"), QLatin1String("%"));   // a zone
    if (QHostAddress(address).protocol() != QAbstractSocket::IPv6Protocol)
        return false;
    const QString rest = Line.mid(close + 1);
    if (!rest.isEmpty() && rest[0] != u':' && rest[0] != u'/' && rest[0] != u'?' && rest[0] != u'#')
        return false;
    return IsValidUrlChars(Line.left(open) + QStringLiteral("ipv6") + rest);
}

} // namespace

QStringList SanitizeUrls(const QString& Text, QStringList& Reports)
{
    // Lines without control characters and outer blanks; empty ones go.
    QStringList lines;
    QSet<QString> seen;
    for (QString line : Text.split(QLatin1Char('\n'))) {
        line.removeIf([](QChar c) { return c.unicode() < 32; });
        line = line.trimmed();
        // The same link twice is kept once; links that differ in letter case
        // may name different files on the server and both stay.
        if (line.isEmpty() || seen.contains(line)) continue;
        seen.insert(line);
        lines.append(line);
    }
    std::stable_sort(lines.begin(), lines.end(), [](const QString& a, const QString& b) {
        const int c = a.compare(b, Qt::CaseInsensitive);
        return c != 0 ? c < 0 : a < b;
    });
    lines.removeIf([](const QString& l) { return l.contains(QLatin1String("#*#")); });
    for (qsizetype i = lines.size() - 1; i >= 0; --i)
        if (!IsValidLinkChars(lines[i])) {
            Reports.prepend(QStringLiteral("URL(s) removed because contain invalid characters: ") + lines[i]);
            lines.removeAt(i);
        }
    for (qsizetype i = lines.size() - 1; i >= 0; --i)
        if (!IsHttpUrl(lines[i])) {
            Reports.prepend(QStringLiteral("URL does not start with 'www' or 'http(s)'. Fixed. ") + lines[i]);
            lines[i].prepend(QLatin1String("http://"));
        }
    return lines;
}
