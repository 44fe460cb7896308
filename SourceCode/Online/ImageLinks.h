#pragma once
// The image links of a web page or of plain text (the links that name a
// picture file and the sources of image tags), and the cleaner of a typed
// or pasted list of links. The main window's drop and the add-URLs dialog
// use them. Pure text work; any thread.

#include <QString>
#include <QStringList>

// The image tags of Text: "<img " found without case, up to the first ">"
// at least seven characters after its start; the search ends at a tag
// without one. One pass over the text.
QStringList ExtractImageTags(const QString& Text);
// The "href" value of every link tag whose value names a picture file
// (with or without its query). Values have their character references
// ("&amp;") decoded once; with a Base (the page's address) relative
// ("/a.jpg", "b.jpg") and protocol-relative ("//cdn/c.jpg") links become
// whole addresses. Only http and https links are taken (no javascript:,
// file: or data:); queries stay.
QStringList ExtractImageLinks(const QString& Html, const QString& Base = {});
// The "src" value of every image tag, with its query; empty ones dropped;
// decoded, resolved and judged as above.
QStringList ExtractImageSources(const QString& Html, const QString& Base = {});
// ExtractImageLinks, then ExtractImageSources.
QStringList ExtractImageUrlsFromHtml(const QString& Html, const QString& Base = {});

// Every http://, https:// or www. address of plain Text whose extension
// names a picture, with its letters as written, in the order found.
QStringList ExtractTextImageUrls(const QString& Text);

// The links of Text (one a line) cleaned: control characters and blanks at
// the ends removed, empty lines, exact duplicates and "#*#" comment lines
// dropped, sorted without regard to case; a line with a character a URL
// may not hold is removed, a line without "http://" or "https://" (a bare
// "www." link too) gets "http://" in front. Each removal or fix adds one report; Reports is
// prepended to, so it reads like a log with the newest line first.
QStringList SanitizeUrls(const QString& Text, QStringList& Reports);
