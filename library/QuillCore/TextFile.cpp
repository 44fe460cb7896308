/*
 * Reads whole files into strings and writes strings to files as UTF-8. On reading, a byte-order
 * mark decides the decoding; without one, the Encoding argument does, and teNone tries UTF-8 and
 * falls back to the ANSI code page. StringFromFile reads the bytes and hands them to
 * DecodeTextBytes, and StringListFromFile then splits the result with TextToStringList.
 * StringToFile creates the folder if needed, then either appends to the file or replaces it
 * through QSaveFile. Each Exception raised inside the write step is raised again with the file
 * name added.
 */
#include "QuillCore/TextFile.h"

#include "QuillCore/IO.h"
#include "QuillCore/StringList.h"
#include "Platform/CodePage.h"
#include "Platform/Errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>

namespace {
const QByteArray kUtf8Bom("\xEF\xBB\xBF", 3);

QString Decode(QStringConverter::Encoding Enc, QByteArrayView Bytes)
{
    // Decoding errors are not checked here; with no flag set, Qt replaces invalid sequences with
    // replacement characters.
    QStringDecoder dec(Enc, QStringConverter::Flag::Stateless);
    return dec.decode(Bytes);
}

// Writes all of Data or reports the device's error text.
void WriteAll(QFileDevice& F, const QByteArray& Data)
{
    if (F.write(Data) != Data.size())
        throw Exception(F.errorString());
}
}  // namespace

bool HasNonAsciiChars(const QString& S)
{
    for (QChar c : S)
        if (c.unicode() > 127)
            return true;
    return false;
}

QString DecodeTextBytes(const QByteArray& Bytes, TTextEncoding Encoding)
{
    const QByteArrayView v(Bytes);
    // A byte-order mark overrides Encoding and is stripped: FF FE 41 00 decodes to "A" as UTF-16LE
    // even when teAnsi is asked for.
    if (v.startsWith(kUtf8Bom))
        return Decode(QStringConverter::Utf8, v.sliced(3));
    if (v.startsWith("\xFF\xFE"))
        return Decode(QStringConverter::Utf16LE, v.sliced(2));
    if (v.startsWith("\xFE\xFF"))
        return Decode(QStringConverter::Utf16BE, v.sliced(2));
    switch (Encoding) {
    case TTextEncoding::teUTF8: return Decode(QStringConverter::Utf8, v);
    case TTextEncoding::teUTF16LE: return Decode(QStringConverter::Utf16LE, v);
    case TTextEncoding::teUTF16BE: return Decode(QStringConverter::Utf16BE, v);
    case TTextEncoding::teAnsi: return FromAnsi(Bytes);
    case TTextEncoding::teNone: break;
    }
    // A single invalid UTF-8 sequence anywhere in the bytes sends the whole buffer to FromAnsi.
    QStringDecoder dec(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    const QString s = dec.decode(v);
    if (!dec.hasError())
        return s;
    return FromAnsi(Bytes);
}

QString StringFromFile(const QString& FileName, TTextEncoding Encoding)
{
    const QFileInfo fi(FileName);
    // Directories and missing paths both fail isFile and raise EFileNotFound.
    if (!fi.isFile())
        throw EFileNotFound(QStringLiteral("Cannot open file \"%1\". The system cannot find the file specified")
                                .arg(FileName));
    QFile f(FileName);
    if (!f.open(QIODevice::ReadOnly))
        throw EFOpenError(QStringLiteral("Cannot open file \"%1\". %2").arg(FileName, f.errorString()));
    const QByteArray bytes = f.readAll();
    // readAll reports no failure itself, so the device's error state is checked after it.
    if (f.error() != QFileDevice::NoError)
        throw EReadError(QStringLiteral("Cannot read file \"%1\". %2").arg(FileName, f.errorString()));
    return DecodeTextBytes(bytes, Encoding);
}

QStringList StringListFromFile(const QString& FileName, TTextEncoding Encoding)
{
    return TextToStringList(StringFromFile(FileName, Encoding));
}

void StringToFile(const QString& FileName, const QString& Text, bool Overwrite, TWriteBOM WriteBOM)
{
    const QString folder = ExtractFolderChecked(FileName, true);
    if (!folder.isEmpty() && !QFileInfo(folder).isDir()) {
        QDir().mkpath(folder);
        // The folder is checked again after mkpath instead of relying on its return value; this
        // exception is raised outside the try, so it is not rewrapped.
        if (!QFileInfo(folder).isDir())
            throw Exception(QStringLiteral("Cannot create directory: %1").arg(folder));
    }

    try {
        const QByteArray data = Text.toUtf8();
        // An existing file with Overwrite false is appended to as raw UTF-8, with no byte-order
        // mark whatever WriteBOM says.
        if (!Overwrite && QFileInfo(FileName).isFile()) {
            QFile f(FileName);
            if (!f.open(QIODevice::ReadWrite | QIODevice::Append))
                throw Exception(f.errorString());
            WriteAll(f, data);
            if (!f.flush())
                throw Exception(f.errorString());
            return;
        }
        // A new or replaced file goes through a temporary file, so a failed
        // write never leaves the old file half overwritten.
        QSaveFile f(FileName);
        if (!f.open(QIODevice::WriteOnly))
            throw Exception(f.errorString());
        // A BOM is written only when Overwrite is true, so appending to a missing file writes
        // none; with wbIfNeeded, "é" gets a BOM and "abc" does not.
        const bool bom = Overwrite && (WriteBOM == TWriteBOM::wbAlways
                                       || (WriteBOM == TWriteBOM::wbIfNeeded && HasNonAsciiChars(Text)));
        if (bom)
            WriteAll(f, kUtf8Bom);
        WriteAll(f, data);
        if (!f.commit())
            throw Exception(f.errorString());
    } catch (const Exception& e) {
        // The inner message is kept and the file name is added to it.
        throw Exception(QStringLiteral("Error writing to file %1: %2").arg(FileName, e.Message()));
    }
}
