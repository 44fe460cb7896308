// Fuzzes the readers of outside text: HTML tag, attribute, link and URL
// extraction, the decoding of text-file and page bytes and the file-name helpers;
// also the crawler's own tag, link and URL routines.
#include "QuillCore.h"
#include "cHtml.h"
#include "cInetDownload.h"
#include "cInternet.h"
#include "QuillCore/HTML.h"
#include "QuillCore/IO.h"
#include "QuillCore/StringList.h"
#include "QuillCore/TextFile.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {
// Prints which invariant broke and aborts, so the fuzzer keeps the input as a crash.
void Check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "html_text: broken invariant: %s\n", what);
        std::abort();
    }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    // The same bytes go through each encoding. A character never takes less than one byte: one
    // UTF-16 unit from two bytes, a surrogate pair from four UTF-8 bytes.
    for (TTextEncoding enc : {TTextEncoding::teNone, TTextEncoding::teUTF8, TTextEncoding::teUTF16LE,
                              TTextEncoding::teUTF16BE, TTextEncoding::teAnsi}) {
        const QString decoded = DecodeTextBytes(bytes, enc);
        Check(decoded.size() <= bytes.size(), "more characters than bytes");
    }

    // A fetched page's text by its mark, a label the answer gives or the
    // charset its meta tag names.
    for (const char* label : {"", "utf-8", "windows-1252", "utf-16", "koi8-r", "no-such-charset"}) {
        // Covers known charset names and one that matches none; in no case may the text be longer
        // than its bytes.
        const QString page = Brix::PageText(bytes, QString::fromLatin1(label));
        Check(page.size() <= bytes.size(), "page text longer than its bytes");
    }

    // Decoded once and shared by every check below.
    const QString html = QString::fromUtf8(bytes);
    const QStringList links = ExtractLinkTags(html);
    for (const QString& tag : links) {
        Check(tag.startsWith(QStringLiteral("<")) && tag.endsWith(QStringLiteral(">")), "link tag shape");
        ExtractAttributeValue(tag, QStringLiteral("href"));
    }
    for (const char* name : {"src", "href", "a", "=", "\""}) {
        const QString n = QString::fromLatin1(name);
        const QString v = ExtractAttributeValue(html, n);
        // A value lies inside the text and after its name, so it is always shorter than the whole
        // text unless the text is empty.
        Check(v.size() < html.size() || html.isEmpty(), "attribute value as long as the tag");
        FindAttribute(html, n);
    }
    // The fast tag-start search finds what a search without regard to case finds.
    for (const char* needle : {"<img ", "<a ", " href"})
        for (const qsizetype from : {qsizetype(0), html.size() / 2})
            Check(IndexOfNoCase(html, QLatin1String(needle), from)
                      == QStringView(html).indexOf(QLatin1String(needle), from, Qt::CaseInsensitive),
                  "tag start not where a search without regard to case finds it");
    // Whatever tag comes back must be a piece of the text itself.
    const QString tag = ExtractTag(html, QStringLiteral("<img"));
    Check(tag.isEmpty() || html.contains(tag), "tag not taken from the text");

    QStringList urls;
    // The returned count must match the list that was filled.
    const int n = ExtractUrls(html, urls);
    Check(n == urls.size(), "URL count");
    for (const QString& u : urls)
        Check(u.startsWith(QStringLiteral("http://")) || u.startsWith(QStringLiteral("www.")), "URL prefix");

    // Names taken from pages and URLs go through the name helpers.
    const QString name = ReplaceInvalidPathChars(html.left(300), QChar(u'_'));
    // html.left(300) bounds the name's length; after replacement the name must pass the validity
    // test.
    Check(HasValidPathChars(name) || name.isEmpty(), "replaced path still invalid");
    ExtractTimeFromFileName(name);
    IncrementStringNo(name);
    // Only names with a name part must give a different next name.
    if (!ExtractOnlyName(name).isEmpty())
        Check(MakeNextFileName(name) != name, "next file name equals the old one");
    // size % 64 gives widths 0 to 63, 0 included.
    ShortenString(html, int(size % 64));

    // The crawler's position searches.
    for (const char* name : {"src", " src", "href", " width", "alt"}) {
        const QString n = QString::fromLatin1(name);
        const QString v = Brix::ExtractAttributeValue(html, n);
        Check(v.size() < html.size() || html.isEmpty(), "crawler attribute value as long as the tag");
        // The result is discarded; only a crash or a hang counts here. The 2000-character cap
        // bounds the cost.
        Brix::ReplaceAttributeValue(html.left(2000), n, QStringLiteral("x"));
    }
    // A start of 0 to 16 can lie past the end of a short text.
    Brix::FindQuote(html, int(size % 17));
    for (const QString& link : Brix::ExtractLinks(html.left(20000))) {
        Check(!link.isEmpty(), "empty link kept");
        Brix::IsWebPageLink(link);
        // Collapsing must leave no "../" at all.
        const QString collapsed = Brix::ColapseUrlDots(link);
        Check(!collapsed.contains(QStringLiteral("../")), "dots left");
        // With the prefix added, the local path must be relative and have no segment that climbs
        // or stands still.
        const QString local = Brix::UrlToLocalPath(Brix::AddHttpPrefix(link));
        Check(!local.startsWith(QLatin1Char('/')), "local path is absolute");
        for (const QString& seg : local.split(QLatin1Char('/')))
            Check(seg != QStringLiteral("..") && seg != QStringLiteral("."), "local path climbs");
        // Resolved against a fixed base; called for crashes only, as are the calls that follow.
        Brix::ExpandURL(link, QStringLiteral("http://h.tld/a/p.html"));
        Brix::ExtractUrlPort(link);
        Brix::ExtractGrandParentFolderName(link);
    }
    Brix::MakeLinksRelative(html.left(20000), QStringLiteral("http://h.tld/a/b/p.html"));

    // The last calls have no invariant to check; they only have to survive the text.
    TextToStringList(html);
    DecodeCRLFMarker(EncodeCRLFMarker(html));
    CopyBetween(html, QStringLiteral("<"), QStringLiteral(">"), false);
    return 0;
}
