// Feeds arbitrary bytes to the readers of the downloaders' cached file
// stream: typed values, length-prefixed strings, the magic and version, the
// view window and the line reader. The data itself picks the reads. Only
// the suite's exceptions may come out, and no allocation made while reading
// may exceed what the input justifies.
#include "cStreamBuff.h"

#include "Platform/Errors.h"

#include <QFile>
#include <QTemporaryDir>
#include <cstdint>

#include "AllocLimit.h"

namespace {
QString TempFile()
{
    static QTemporaryDir dir;
    return dir.filePath(QStringLiteral("fuzz.swp"));
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    {
        QFile f(TempFile());
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        f.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    TReadCachedStream s(TempFile(), 64);
    s.MagicNo = "SWP";
    s.MaxLineLength = 256;
    AllocLimit guard(8192 + size * 4);
    for (int step = 0; step < 64 && s.Remaining() > 0; ++step) {
        try {
            const uint8_t op = s.ReadByte();
            const uint32_t arg = s.Remaining() >= 4 ? s.ReadCardinal() : 0;
            switch (op % 16) {
            case 0: s.ReadMagicVer(); break;
            case 1: s.ReadStringA(); break;
            case 2: s.ReadStringA(int(arg & 0xFFFFF)); break;
            case 3: s.ReadStringU(); break;
            case 4: s.ReadStrings(); break;
            case 5: s.ReadBytes(); break;
            case 6: s.ReadChars(int(arg & 0x7FFFFFFF)); break;
            case 7: s.ReadPadding(int(arg & 0x7FFFFFFF)); break;
            case 8: s.ReadBoolean(); s.ReadWordSwap(); s.ReadSingle(); s.ReadDate(); break;
            case 9: s.SetViewWindow(arg % (size + 2), (arg >> 8) % (size + 2)); break;
            case 10: s.FirstLine(); s.ReadLine(); break;
            case 11: s.GoToOffset(arg % (size + 1)); s.ReadEachLine(); break;
            case 12: s.ReadLines(char(arg)); break;
            case 13: s.CountLines(); break;
            case 14: s.CountAppearance(char(arg)); break;
            case 15: s.SetPosition(arg % (size + 8)); break;
            }
        } catch (const Exception&) {
            // The documented failures: read errors and assertions.
        }
    }
    return 0;
}
