// Fuzz target of the loader's signature test: the first bytes of a file and
// its extension give one of the known kinds, the same as a plain reading of
// the rules, and nothing else is read.
#include "QuillVcl/Graph/Loader.h"

#include <QFile>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

QString Expected(const QByteArray& d, const QString& ext)
{
    const auto starts = [&](const char* s, int n) { return d.size() >= n && std::memcmp(d.constData(), s, size_t(n)) == 0; };
    const QString up = ext.toUpper();
    const bool wb1 = up == QLatin1String(".WB1"), rain = up == QLatin1String(".RAINDROP");
    if (d.size() < 4) return wb1 ? QStringLiteral(".wb1") : rain ? QStringLiteral(".RainDrop") : QString();
    if (starts("BM", 2)) return QStringLiteral(".bmp");
    if (starts("\x89PNG", 4)) return QStringLiteral(".png");
    if (starts("GIF8", 4)) return QStringLiteral(".gif");
    if (starts("\xFF\xD8\xFF", 3)) return QStringLiteral(".jpg");
    if (starts("%PDF", 4)) return QStringLiteral(".pdf");
    if (starts("II\x2A\0", 4) || starts("MM\0\x2A", 4)) return QStringLiteral(".tif");
    if (starts("\xFF\x4F\xFF\x51", 4) || starts("\0\0\0\x0CjP  ", 8)) return QStringLiteral(".jp2");
    if (starts("RIFF", 4) && d.size() >= 12 && d.mid(8, 4) == "WEBP") return QStringLiteral(".webp");
    if (up == QLatin1String(".J2K") || up == QLatin1String(".JPC") || up == QLatin1String(".JP2")) return QStringLiteral(".jp2");
    if (wb1) return QStringLiteral(".wb1");
    if (rain) return QStringLiteral(".RainDrop");
    return QString();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QTemporaryDir dir;
    static const char* const exts[] = {".jpg", ".wb1", ".RainDrop", ".RAINDROP", ".j2k", ".JPC", ".jp2", ".png", "", ".bin"};
    if (size == 0) return 0;
    // The first byte picks the extension; the rest is the file.
    const QString ext = QLatin1String(exts[data[0] % 10]);
    const QByteArray body(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));
    const QString path = dir.filePath(QStringLiteral("f") + ext);
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 0;
        f.write(body);
    }
    if (DetectGraphSignature(path) != Expected(body, ext)) std::abort();
    return 0;
}
