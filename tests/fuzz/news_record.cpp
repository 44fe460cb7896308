// Fuzz target of the news record's reader: any file loads or is refused,
// never raises or crashes; a refused file leaves the defaults; a loaded body
// holds no "|" (each became a line break); allocations stay within what the
// file justifies. The message for a refused download is decided too.
#include "AllocLimit.h"

#include "ciUpdater.h"

#include <QFile>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 65536) return 0;
    static QTemporaryDir dir;
    const QString file = dir.path() + QStringLiteral("/Online_v4.News");
    {
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) std::abort();
        f.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    AllocLimit limit((1u << 20) + size * 64);
    RNews n;
    try {
        const bool ok = n.LoadFrom(file);
        if (!ok && !(n == RNews())) std::abort();
        if (ok && n.NewsBody.contains(QLatin1Char('|'))) std::abort();
    } catch (...) {
        std::abort();
    }
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    if (InvalidNewsMessage(bytes, qint64(size)).isEmpty()) std::abort();
    return 0;
}
