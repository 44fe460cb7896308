// Fuzzes the readers of outside text: HTML tag, attribute, link and URL
// extraction, and the decoding of text-file bytes.
#include "QuillCore.h"
#include "QuillCore/HTML.h"
#include "QuillCore/StringList.h"
#include "QuillCore/TextFile.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    for (TTextEncoding enc : {TTextEncoding::teNone, TTextEncoding::teUTF8, TTextEncoding::teUTF16LE,
                              TTextEncoding::teUTF16BE, TTextEncoding::teAnsi}) {
        const QString decoded = DecodeTextBytes(bytes, enc);
        if (decoded.size() > bytes.size())
            std::abort();   // never more characters than bytes
    }

    const QString html = QString::fromUtf8(bytes);
    const QStringList links = ExtractLinkTags(html);
    for (const QString& tag : links) {
        if (!tag.startsWith(QStringLiteral("<")) || !tag.endsWith(QStringLiteral(">")))
            std::abort();
        ExtractAttributeValue(tag, QStringLiteral("href"));
    }
    for (const char* name : {"src", "href", "a", "=", "\""}) {
        const QString n = QString::fromLatin1(name);
        const QString v = ExtractAttributeValue(html, n);
        if (v.size() >= html.size() && !html.isEmpty())
            std::abort();
        FindAttribute(html, n);
    }
    const QString tag = ExtractTag(html, QStringLiteral("<img"));
    if (!tag.isEmpty() && !html.contains(tag))
        std::abort();

    QStringList urls;
    const int n = ExtractUrls(html, urls);
    if (n != urls.size())
        std::abort();
    for (const QString& u : urls)
        if (!u.startsWith(QStringLiteral("http://")) && !u.startsWith(QStringLiteral("www.")))
            std::abort();

    TextToStringList(html);
    DecodeCRLFMarker(EncodeCRLFMarker(html));
    CopyBetween(html, QStringLiteral("<"), QStringLiteral(">"), false);
    return 0;
}
