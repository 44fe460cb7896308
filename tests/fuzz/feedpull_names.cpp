// Fuzzes Feedpull's picture names with any twitter:image value: no crash,
// and a name is one plain file name in the folder or none.
#include "cThumbler.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString url = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    QString big;
    const QString name = TThumbler::PictureName(url, big);
    if (name.isEmpty())
        return 0;
    if (name == QLatin1String(".") || name == QLatin1String("..") || name.startsWith(QLatin1Char('.'))
        || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) || name.toUtf8().size() > 255
        || name.compare(QLatin1String(TThumbler::ListFileName), Qt::CaseInsensitive) == 0)
        std::abort();
    for (QChar c : name)
        if (c.unicode() < 32)
            std::abort();
    return 0;
}
