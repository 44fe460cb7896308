#pragma once
// Whole text files read and written in one call.

#include <QString>
#include <QStringList>

// When StringToFile writes the UTF-8 byte-order mark.
enum class TWriteBOM { wbNever, wbAlways, wbIfNeeded };

// Encodings for files without a byte-order mark. teNone: UTF-8 when the bytes
// are valid UTF-8, else the system ANSI code page.
enum class TTextEncoding { teNone, teUTF8, teUTF16LE, teUTF16BE, teAnsi };

void StringToFile(const QString& FileName, const QString& Text, bool Overwrite = true,
                  TWriteBOM WriteBOM = TWriteBOM::wbIfNeeded);
QString StringFromFile(const QString& FileName, TTextEncoding Encoding = TTextEncoding::teNone);
QStringList StringListFromFile(const QString& FileName, TTextEncoding Encoding = TTextEncoding::teNone);
// Decodes file bytes by the rules of StringFromFile.
QString DecodeTextBytes(const QByteArray& Bytes, TTextEncoding Encoding = TTextEncoding::teNone);
bool HasNonAsciiChars(const QString& S);
