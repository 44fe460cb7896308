/*
 * Pulls picture addresses out of HTML: the href of each link tag that names a picture file, then
 * the src of each image tag with its query cut off. ExtractImageTags scans the text for tags, and
 * the others read attribute values from them.
 */
#include "ImageLinks.h"

#include "QuillCore/HTML.h"
#include "QuillCore/IO.h"

QStringList ExtractImageTags(const QString& Text)
{
    QStringList tags;
    // Positions found in the lowered copy are used on Text, so both must line up character for
    // character.
    const QString lower = Text.toLower();
    qsizetype pos = 0;
    while (pos < Text.size()) {
        const qsizetype start = lower.indexOf(QLatin1String("<img "), pos);
        if (start < 0) break;
        const qsizetype end = Text.indexOf(QLatin1Char('>'), start + 7);
        if (end < 0) {
            // Moving three past the unclosed tag's start stops the same "<img " from being found
            // again.
            pos = start + 3;
            continue;
        }
        const QString tag = Text.mid(start, end - start + 1);
        if (!tag.isEmpty()) tags.append(tag);
        pos = end + 1;
    }
    return tags;
}

QStringList ExtractImageLinks(const QString& Html)
{
    QStringList links;
    for (const QString& tag : ExtractLinkTags(Html)) {
        const QString href = ExtractAttributeValue(tag, QStringLiteral("href"));
        if (!href.isEmpty() && IsImage(href)) links.append(href);
    }
    return links;
}

QStringList ExtractImageSources(const QString& Html)
{
    QStringList sources;
    for (const QString& tag : ExtractImageTags(Html)) {
        QString src = ExtractAttributeValue(tag, QStringLiteral("src"));
        const qsizetype q = src.indexOf(QLatin1Char('?'));
        // "a.jpg?w=2" becomes "a.jpg"; a src starting with "?" becomes empty and is dropped below.
        if (q >= 0) src.truncate(q);
        if (!src.isEmpty()) sources.append(src);
    }
    return sources;
}

QStringList ExtractImageUrlsFromHtml(const QString& Html)
{
    return ExtractImageLinks(Html) + ExtractImageSources(Html);
}
