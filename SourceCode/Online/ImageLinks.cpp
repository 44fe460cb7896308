#include "ImageLinks.h"

#include "QuillCore/HTML.h"
#include "QuillCore/IO.h"
#include "QuillCore/Internet.h"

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

// Link as written in a page: character references decoded, blanks at the
// ends gone, resolved against Base when Base is set.
QString PageLink(const QString& Link, const QString& Base)
{
    const QString link = DecodeHtmlEntities(Link).trimmed();
    if (link.isEmpty() || Base.isEmpty()) return link;
    const QUrl resolved = QUrl(Base).resolved(QUrl(link));
    return resolved.isValid() ? resolved.toString(QUrl::FullyEncoded) : link;
}

}  // namespace

QStringList ExtractImageLinks(const QString& Html, const QString& Base)
{
    QStringList links;
    for (const QString& tag : ExtractLinkTags(Html)) {
        const QString href = DecodeHtmlEntities(ExtractAttributeValue(tag, QStringLiteral("href"))).trimmed();
        if (!href.isEmpty() && IsImage(href)) links.append(PageLink(href, Base));
    }
    return links;
}

QStringList ExtractImageSources(const QString& Html, const QString& Base)
{
    QStringList sources;
    for (const QString& tag : ExtractImageTags(Html)) {
        QString src = DecodeHtmlEntities(ExtractAttributeValue(tag, QStringLiteral("src"))).trimmed();
        const qsizetype q = src.indexOf(QLatin1Char('?'));
        if (q >= 0) src.truncate(q);
        if (!src.isEmpty()) sources.append(PageLink(src, Base));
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
        if (!IsValidUrlChars(lines[i])) {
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
