/*
 * Computes CRC-32 from a 256-entry table built at compile time, one byte per step. The stream and
 * string functions feed their bytes through Crc32Update block by block.
 */
#include "QuillCore/EncodeCRC.h"

#include "Platform/CodePage.h"

#include <QBuffer>
#include <QByteArray>
#include <QIODevice>
#include <array>

namespace {
constexpr std::array<quint32, 256> MakeTable()
{
    std::array<quint32, 256> t{};
    for (quint32 i = 0; i < 256; ++i) {
        quint32 c = i;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? (0xEDB88320u ^ (c >> 1)) : (c >> 1);
        t[i] = c;
    }
    return t;
}
constexpr std::array<quint32, 256> kTable = MakeTable();
}  // namespace

quint32 Crc32Update(quint32 Crc, const void* Data, qsizetype Size)
{
    const auto* p = static_cast<const quint8*>(Data);
    // The inversions on entry and exit let one call's result seed the next, so hashing a and then
    // b gives the CRC of a followed by b.
    quint32 c = ~Crc;
    for (qsizetype i = 0; i < Size; ++i)
        c = kTable[(c ^ p[i]) & 0xFF] ^ (c >> 8);
    return ~c;
}

quint32 Crc32OfStream(QIODevice& Stream)
{
    constexpr qint64 kBlock = 65536;
    QByteArray buf(kBlock, Qt::Uninitialized);
    quint32 crc = 0;
    while (true) {
        const qint64 n = Stream.read(buf.data(), kBlock);
        // A read error (-1) ends the loop like the end of data, leaving the CRC of what was read.
        if (n <= 0)
            break;
        crc = Crc32Update(crc, buf.constData(), n);
    }
    return crc;
}

quint32 Crc32OfString(const QString& S)
{
    QByteArray bytes = ToAnsi(S);
    QBuffer stream(&bytes);
    stream.open(QIODevice::ReadOnly);
    return Crc32OfStream(stream);
}
