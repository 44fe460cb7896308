#pragma once
// CRC-32 (ISO-HDLC, as in zip and PNG).

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <concepts>
#include <cstdint>

class QIODevice;

// Continues a CRC over Size bytes; start with Crc = 0.
quint32 Crc32Update(quint32 Crc, const void* Data, qsizetype Size);
// CRC-32 of the bytes from the current position to the end, read in blocks
// of 65536 bytes; leaves the position at the end.
quint32 Crc32OfStream(QIODevice& Stream);

// The same for the suite's streams (anything with Read(buffer, count)).
template <class TStreamLike>
    requires requires(TStreamLike& s, void* p, int64_t n) { { s.Read(p, n) } -> std::convertible_to<int64_t>; }
quint32 Crc32OfStream(TStreamLike& Stream)
{
    QByteArray buf(65536, Qt::Uninitialized);
    quint32 crc = 0;
    for (int64_t n; (n = Stream.Read(buf.data(), buf.size())) > 0;)
        crc = Crc32Update(crc, buf.constData(), qsizetype(n));
    return crc;
}
// CRC-32 of S in the system ANSI code page (unmappable characters become "?").
quint32 Crc32OfString(const QString& S);
