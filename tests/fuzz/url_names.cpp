// Fuzzes the URL helpers with outside URLs: no crash, and every local file
// name built from a URL stays one safe path component.
#include "Platform/Errors.h"
#include "QuillCore/Internet.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString url = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    IsUrl(url);
    IsValidUrlChars(url);
    RemovePort(url);
    RemoveUrlParams(url);
    ExtractUrlFileName(url, true);
    // The names files get: no segment's parameters, one segment.
    if (UrlNamePath(url).contains(QLatin1Char(';')) || UrlNameFile(url).contains(QLatin1Char('/')))
        std::abort();
    if (url.isEmpty())
        return 0;
    try {
        const QString host = ExtractHost(url);
        const QString domain = ExtractDomain(url);
        const QString path = ExtractUrlPath(url);
        if (host.size() > url.size() || domain.size() > url.size() || path.size() > url.size())
            std::abort();
        for (int randomLen : {0, 8}) {
            const QString name = UrlToLocalFileName(url, randomLen);
            if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")
                || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\'))
                || name.toUtf8().size() > 255)
                std::abort();
            for (QChar c : name)
                if (c.unicode() < 32)
                    std::abort();
        }
    } catch (const Exception&) {
        std::abort(); // only an empty URL may raise
    }
    return 0;
}
