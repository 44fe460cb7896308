// Feeds arbitrary bytes to the readers of the binary framing, through the
// memory stream and the file stream. The data itself picks the reads. Only
// the suite's exceptions may come out, and no single allocation made while
// reading may exceed what the input justifies.
#include "QuillCore/StreamBuff.h"
#include "QuillCore/StreamMem.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "AllocLimit.h"

namespace {
template <class S>
void RunReads(S& s, size_t size)
{
    // Each step: one opcode byte from the stream itself.
    for (int step = 0; step < 64 && s.Remaining() > 0; ++step) {
        try {
            const uint8_t op = s.ReadByte();
            const uint32_t arg = s.Remaining() >= 4 ? s.ReadCardinal() : 0;
            switch (op % 24) {
            case 0: s.ReadHeader("TLogLines"); break;
            case 1: s.ReadHeader("TLogLines", 5); break;
            case 2: s.ReadString(arg & 0xFFFFF); break;
            case 3: s.ReadString(0xFFFFFFFFu); break;
            case 4: s.ReadStringA(0xFFFFFFFFu); break;
            case 5: s.ReadStringACnt(arg, 0xFFFFFFFFu); break;
            case 6: s.ReadCharsA(arg, 0xFFFFFFFFu); break;
            case 7: s.ReadStringCnt(arg, 0xFFFFFFFFu); break;
            case 8: s.ReadChars(arg); break;
            case 9: s.TryReadStringA(arg); break;
            case 10: { TIntegerArray a; s.ReadIntegers(a); break; }
            case 11: { TDoubleArray a; s.ReadDoubles(a); break; }
            case 12: s.ReadByteChunk(); break;
            case 13: s.ReadCheckPoint("Block"); break;
            case 14: s.ReadCheckPointE("Block"); break;
            case 15: s.ReadPaddingValidation(int(arg & 0x7FFFFFFF)); break;
            case 16: s.ReadPadding0(int(arg)); break;
            case 17: s.ReadStrings(); break;
            case 18: s.ReadRect(); s.ReadRectF(); break;
            case 19: s.ReadEnter(); s.ReadDate(); s.ReadInt64(); break;
            case 20: s.RevReadCardinal(); s.RevReadWord(); break;
            case 21: s.SetPosition(arg % (size + 8)); break;
            case 22: s.AsString(); break;
            case 23: s.AsBytes(); s.SetPosition(arg % (size + 1)); break;
            }
        } catch (const Exception&) {
            // The documented failures: read errors, limits, assertions.
        }
    }
}

QString TempFile()
{
    static QTemporaryDir dir;
    return dir.filePath(QStringLiteral("fuzz.bin"));
}
}  // namespace


extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    {
        TBrixMemStream m;
        m.PushData(bytes);
        m.SetPosition(0);
        m.StringListSafetyLimit = uint32_t(size);
        AllocLimit guard(4096 + size * 4);
        RunReads(m, size);
    }
    {
        QFile f(TempFile());
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        f.write(bytes);
        f.close();
        TQuillStream s(TempFile(), TBufferedFileStream::fmOpenRead, 4096);
        AllocLimit guard(4096 + size * 4);
        RunReads(s, size);
    }
    return 0;
}
