// Fuzzes the link extraction of the add-URLs dialog and the main window's
// drop on outside text: image tags, image sources, picture links, the
// picture addresses of plain text and the link cleaner.
#include "ImageLinks.h"
#include "QuillCore/Internet.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {
void Check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "add_urls: broken invariant: %s\n", what);
        std::abort();
    }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));

    for (const QString& tag : ExtractImageTags(text)) {
        Check(tag.size() >= 8 && tag.endsWith(QLatin1Char('>')), "image tag shape");
        Check(tag.startsWith(QLatin1String("<img "), Qt::CaseInsensitive), "image tag start");
        Check(text.contains(tag), "image tag not taken from the text");
    }
    const QStringList sources = ExtractImageSources(text);
    for (const QString& src : sources) Check(!src.isEmpty(), "empty source kept");
    Check(sources.size() <= ExtractImageTags(text).size(), "more sources than image tags");
    const QStringList links = ExtractImageLinks(text);
    const QStringList all = ExtractImageUrlsFromHtml(text);
    Check(all.mid(0, links.size()) == links, "picture links come first");

    for (const QString& u : ExtractTextImageUrls(text)) {
        Check(IsUrl(u), "text address is no URL");
        Check(text.contains(u), "text address changed its letters");
    }

    QStringList reports;
    const QStringList clean = SanitizeUrls(text, reports);
    for (const QString& l : clean) {
        Check(IsHttpUrl(l), "cleaned link without a scheme");
        Check(IsValidUrlChars(l), "cleaned link holds a bad character");
        Check(!l.contains(QLatin1String("#*#")), "comment line kept");
    }
    Check(clean.size() <= text.count(QLatin1Char('\n')) + 1, "more links than lines");
    return 0;
}
