#pragma once
// The image links of a web page: the links that name a picture file and the
// sources of its image tags. The main window's drop hands them to the
// add-URLs dialog with the page they came from. Pure text work; any thread.

#include <QString>
#include <QStringList>

// The image tags of Text: "<img " found without case, up to the first ">"
// at least seven characters after its start (a tag without one is passed
// over and the search goes on three characters after its start).
QStringList ExtractImageTags(const QString& Text);
// The "href" value of every link tag whose value names a picture file.
QStringList ExtractImageLinks(const QString& Html);
// The "src" value of every image tag, cut before its "?"; empty ones dropped.
QStringList ExtractImageSources(const QString& Html);
// ExtractImageLinks, then ExtractImageSources.
QStringList ExtractImageUrlsFromHtml(const QString& Html);
