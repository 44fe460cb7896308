#pragma once
// CRC-32 (ISO-HDLC, as in zip and PNG).

#include <QString>
#include <QtGlobal>

class QIODevice;

// Continues a CRC over Size bytes; start with Crc = 0.
quint32 Crc32Update(quint32 Crc, const void* Data, qsizetype Size);
// CRC-32 of the bytes from the current position to the end; leaves the position at the end.
quint32 Crc32OfStream(QIODevice& Stream);
// CRC-32 of S in the system ANSI code page (unmappable characters become "?").
quint32 Crc32OfString(const QString& S);
