/*
 * Implements the two cached streams declared in cStreamBuff.h. The base constructor opens the file
 * once through QFile so a failure carries the system's own text, then hands the file to a
 * TBufferedFileStream and keeps its own position relative to FViewStart. The read stream checks
 * every length prefix against the bytes left before reading. Its line reader keeps a buffer FBuff
 * of unread bytes, with FLastAddress the stream offset just past that buffer. The write stream
 * flushes in its destructor but drops any error there, so callers flush themselves.
 */
#include "cStreamBuff.h"

#include "Platform/Errors.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {
// An errno of 0 falls back to EIO, so every message ends with some system text.
QString SystemText(int err)
{
    return QString::fromLocal8Bit(std::strerror(err ? err : EIO));
}

// The result is the filled-in message, a CRLF, then the system text.
QString Formatted(const char* fmt, const QString& name, const QString& sysText)
{
    return QString::fromLatin1(fmt).arg(name).trimmed() + QStringLiteral("\r\n") + sysText;
}
}  // namespace

/* ------------------------------------------------------------------ base */

TBaseCachedFileStream::TBaseCachedFileStream(const QString& FileName, int CacheSize, bool ForWriting)
    : FFileName(FileName), FWritable(ForWriting)
{
    // A zero or negative cache size takes DefaultCacheSize.
    if (CacheSize <= 0)
        CacheSize = DefaultCacheSize;
    // An empty name is refused before any open is tried, with the ENOENT text.
    if (FileName.isEmpty())
        throw EFOpenError(Formatted(ForWriting ? "Cannot create %1." : "Cannot open %1.", FileName, SystemText(ENOENT)));
    // Probe first so that the message carries the system's own text.
    QFile probe(FileName);
    // For writing, ReadWrite with Truncate creates a missing file and empties an existing one; a
    // read-only open fails on a missing file.
    if (!probe.open(ForWriting ? QIODevice::ReadWrite | QIODevice::Truncate : QIODevice::ReadOnly)) {
        const QString why = probe.errorString();
        if (ForWriting)
            throw EFCreateError(Formatted("Cannot create %1.", FileName, why));
        throw EFOpenError(Formatted("Cannot open %1.", FileName, why));
    }
    probe.close();
    FFile = std::make_unique<TBufferedFileStream>(
        FileName, ForWriting ? TBufferedFileStream::fmCreate : TBufferedFileStream::fmOpenRead, CacheSize);
    // Only a read stream fixes its readable size at open; a write stream keeps FFixedSize at -1,
    // so Read asks the file each time and what was written can be read back.
    if (!ForWriting)
        FFixedSize = FFile->Size();
}

int64_t TBaseCachedFileStream::Size() const
{
    const int64_t fileSize = FFile->Size();
    // With no window length the size is what lies after the view start: a 100-byte file with
    // FViewStart 40 gives 60.
    return FViewLength < 0 ? fileSize - FViewStart : FViewLength;
}

int64_t TBaseCachedFileStream::WriteRefused(int64_t count)
{
    // Writing to a read stream asserts; a zero or negative count on any stream just returns 0.
    Assert(FWritable || count <= 0, QStringLiteral("Cannot write to this stream"));
    return 0;
}

void TBaseCachedFileStream::WriteFailed()
{
    throw EWriteError(Formatted("FileWrite failed for %1.", FFileName, SystemText(errno)));
}

int64_t TBaseCachedFileStream::Seek(int64_t offset, TSeekOrigin origin)
{
    int64_t base = 0;
    if (origin == TSeekOrigin::soCurrent)
        base = FPosition;
    else if (origin == TSeekOrigin::soEnd)
        base = Size();
    // A seek before the start clamps to 0; a seek past the end is allowed, and Read then returns 0
    // because nothing is available.
    FPosition = std::max<int64_t>(0, base + offset);
    return FPosition;
}

void TBaseCachedFileStream::SetSize(int64_t newSize)
{
    try {
        // The new size is counted from the view start, so the buffered file gets FViewStart +
        // newSize.
        FFile->SetSize(FViewStart + newSize);
    } catch (const EStreamError&) {
        throw EWriteError(Formatted("SetEndOfFile for %1.", FFileName, SystemText(errno)));
    }
    // The position is pulled back to the new end when the stream shrank.
    FPosition = std::min(FPosition, Size());
}

/* ------------------------------------------------------------ read stream */

TReadCachedStream::TReadCachedStream(const QString& FileName, int CacheSize)
    : TQuillFormat(FileName, CacheSize, false)
{
}

void TReadCachedStream::SetViewWindow(int64_t ViewStart, int64_t ViewLength)
{
    // The window is checked against the whole file, not an earlier window.
    if (ViewStart < 0 || ViewLength < 0 || ViewStart + ViewLength > FFile->Size())
        Assert(false, QStringLiteral("Invalid view window"));
    FViewStart = ViewStart;
    FViewLength = ViewLength;
    // Example: on a 100-byte file, SetViewWindow(40, 20) makes offsets 40 to 59 readable as 0 to
    // 19. The line buffer is dropped because its offsets no longer apply.
    FFixedSize = ViewLength;
    FPosition = 0;
    FBuff.clear();
    FBuffPos = 0;
    FLastAddress = 0;
}

void TReadCachedStream::CheckLength(int32_t n)
{
    // The first test gives the "corrupted" message for a count beyond the whole stream; the second
    // refuses a count beyond what remains from the current position.
    if (n < 0 || int64_t(n) > Size())
        throw EReadError(QStringLiteral("String length %1 is larger than the file. File corrupted?").arg(n));
    if (int64_t(n) > Remaining())
        throw EReadError(QStringLiteral("Stream read error"));
}

QByteArray TReadCachedStream::ReadBytes()
{
    const uint32_t n = ReadCardinal();
    if (n == 0)
        throw EReadError(QStringLiteral("ReadBytes: empty byte array"));
    // A count above INT32_MAX is clamped rather than cast, so it cannot turn negative and is
    // refused as larger than the file.
    CheckLength(int32_t(std::min<uint32_t>(n, INT32_MAX)));
    return GetBytes(n);
}

QByteArray TReadCachedStream::ReadStringA()
{
    const int32_t n = ReadInteger();
    CheckLength(n);
    return GetBytes(uint32_t(n));
}

QByteArray TReadCachedStream::ReadStringA(int Lungime)
{
    if (Lungime <= 0)
        return {};
    // Unlike the prefixed reads, this returns fewer bytes at the end instead of raising.
    return GetUpTo(uint64_t(Lungime));
}

QString TReadCachedStream::ReadStringU()
{
    const int32_t n = ReadInteger();
    CheckLength(n);
    return QString::fromUtf8(GetBytes(uint32_t(n)));
}

QStringList TReadCachedStream::ReadStrings()
{
    QStringList list;
    SetStringsText(list, ReadStringU());
    return list;
}

QByteArray TReadCachedStream::ReadChars(int Count)
{
    if (Count == 0)
        throw Exception(QStringLiteral("Count is zero!"));
    CheckLength(Count);
    return GetBytes(uint32_t(Count));
}

void TReadCachedStream::ReadPadding(int Bytes)
{
    if (Bytes <= 0)
        return;
    // Checked here because Seek itself does not refuse moving past the end.
    if (int64_t(Bytes) > Remaining())
        throw EReadError(QStringLiteral("Stream read error"));
    Seek(Bytes, TSeekOrigin::soCurrent);
}

bool TReadCachedStream::ReadMagicNo(const QByteArray& Magic)
{
    Assert(!Magic.isEmpty(), QStringLiteral("Magic number is empty!"));
    // A file shorter than Magic yields fewer bytes, so the comparison fails instead of raising.
    return GetUpTo(uint64_t(Magic.size())) == Magic;
}

uint16_t TReadCachedStream::ReadMagicVer()
{
    Assert(!MagicNo.isEmpty(), QStringLiteral("MagicNo is empty!"));
    // The Remaining check avoids a short read of the version; 0 can mean "not found" because
    // WriteMagicVer refuses version 0.
    if (!ReadMagicNo(MagicNo) || Remaining() < 2)
        return 0;
    return ReadWord();
}

/* line reading */

void TReadCachedStream::FirstLine() { GoToOffset(0); }

void TReadCachedStream::GoToOffset(int64_t Offset)
{
    FBuff.clear();
    FBuffPos = 0;
    // The offset is clamped to [0, Size()].
    FLastAddress = std::clamp<int64_t>(Offset, 0, Size());
    SetPosition(FLastAddress);
    Eof = false;
}

void TReadCachedStream::Refill()
{
    // Nothing is read while at least MaxLineLength bytes are unread or the stream is used up;
    // otherwise the unread tail moves to the front and one chunk is appended.
    if (FBuff.size() - FBuffPos >= MaxLineLength || FLastAddress >= Size())
        return;
    SetPosition(FLastAddress);
    // The max with 1 keeps a zero or negative MaxLineLength making progress.
    const QByteArray chunk = GetUpTo(uint64_t(std::max(MaxLineLength, 1)));
    FLastAddress += chunk.size();
    FBuff = FBuff.mid(FBuffPos) + chunk;
    FBuffPos = 0;
}

QByteArray TReadCachedStream::ReadLine()
{
    Refill();
    if (FBuffPos >= FBuff.size())
        throw EReadError(QStringLiteral("Trying to read beyond EOF!"));
    // UnreadOffset is FLastAddress minus the unread bytes: FLastAddress 1000, FBuff of 300 and
    // FBuffPos 100 give 800.
    LineOffset = UnreadOffset();
    qsizetype end = FBuffPos;
    while (end < FBuff.size() && FBuff.at(end) != '\r' && FBuff.at(end) != '\n')
        ++end;
    const QByteArray line = FBuff.mid(FBuffPos, end - FBuffPos);
    FBuffPos = end;
    // The whole run of CR and LF bytes is skipped, refilling when it reaches the buffer's end, so
    // empty lines are never returned.
    for (;;) {
        while (FBuffPos < FBuff.size() && (FBuff.at(FBuffPos) == '\r' || FBuff.at(FBuffPos) == '\n'))
            ++FBuffPos;
        if (FBuffPos < FBuff.size() || FLastAddress >= Size())
            break;
        Refill();   // the run of line breaks may go on in the next chunk
    }
    Eof = FBuffPos >= FBuff.size() && FLastAddress >= Size();
    return line;
}

QByteArray TReadCachedStream::ReadEachLine()
{
    Refill();
    if (FBuffPos >= FBuff.size())
        throw EReadError(QStringLiteral("Trying to read beyond EOF!"));
    LineOffset = UnreadOffset();
    qsizetype end = FBuffPos;
    while (end < FBuff.size() && FBuff.at(end) != '\r')
        ++end;
    const QByteArray line = FBuff.mid(FBuffPos, end - FBuffPos);
    FBuffPos = end;
    // Only one CR is consumed, so consecutive CRs yield empty lines; when the CR ends the buffer,
    // a refill lets an LF in the next chunk still pair with it.
    if (FBuffPos < FBuff.size()) {
        ++FBuffPos;   // the CR
        if (FBuffPos >= FBuff.size())
            Refill();
        if (FBuffPos < FBuff.size() && FBuff.at(FBuffPos) == '\n')
            ++FBuffPos;
    }
    Eof = FBuffPos >= FBuff.size() && FLastAddress >= Size();
    return line;
}

QByteArray TReadCachedStream::ReadLines(char StopChar)
{
    // Lines are joined without any separator.
    QByteArray r = ReadLine();
    for (;;) {
        Refill();
        if (FBuffPos >= FBuff.size() || FBuff.at(FBuffPos) == StopChar)
            break;
        r += ReadLine();
    }
    return r;
}

int64_t TReadCachedStream::CountLines()
{
    // Counts only the non-empty lines ReadLine returns, and leaves the reader at the end.
    FirstLine();
    int64_t count = 0;
    for (;;) {
        Refill();
        if (FBuffPos >= FBuff.size())
            break;
        ReadLine();
        ++count;
    }
    return count;
}

int64_t TReadCachedStream::CountAppearance(char C)
{
    FirstLine();
    int64_t count = 0;
    while (Remaining() > 0) {
        // Reads in 1 MiB blocks, bypassing the line buffer.
        const QByteArray block = GetUpTo(1048576);
        if (block.isEmpty())
            break;
        count += block.count(C);
    }
    return count;
}

/* ----------------------------------------------------------- write stream */

TWriteCachedStream::TWriteCachedStream(const QString& FileName, int CacheSize)
    : TQuillFormat(FileName, CacheSize, true)
{
}

TWriteCachedStream::~TWriteCachedStream()
{
    try {
        Flush();
    } catch (...) {
        // A destructor cannot report; savers call Flush themselves.
    }
}

void TWriteCachedStream::Flush()
{
    // errno is cleared first so a stale value from earlier is not reported.
    errno = 0;
    try {
        FFile->FlushBuffer();
    } catch (const EStreamError&) {
        throw EWriteError(Formatted("FileWrite failed for %1.", FFileName, SystemText(errno)));
    }
}

void TWriteCachedStream::WriteBytes(const QByteArray& Bytes)
{
    Assert(!Bytes.isEmpty(), QStringLiteral("WriteBytes: empty byte array"));
    // Count then bytes, the layout ReadBytes expects; it refuses a count of 0.
    WriteCardinal(uint32_t(Bytes.size()));
    Put(Bytes.constData(), Bytes.size());
}

void TWriteCachedStream::WriteStringA(const QByteArray& S)
{
    // An empty string writes just a 0 prefix, which ReadStringA reads back as empty.
    WriteInteger(int32_t(S.size()));
    Put(S.constData(), S.size());
}

void TWriteCachedStream::WriteStringU(const QString& S) { WriteStringA(S.toUtf8()); }

void TWriteCachedStream::WriteStrings(const QStringList& TSL) { WriteStringU(StringsText(TSL)); }

void TWriteCachedStream::WriteChars(const QByteArray& S)
{
    Assert(!S.isEmpty(), QStringLiteral("WriteChars: empty text"));
    Put(S.constData(), S.size());
}

void TWriteCachedStream::WriteTextLn(const QByteArray& S)
{
    // An empty text writes no line break either.
    if (S.isEmpty())
        return;
    WriteText(S);
    WriteEnter();
}

void TWriteCachedStream::WriteMagicNo(const QByteArray& Magic)
{
    Assert(!Magic.isEmpty(), QStringLiteral("Magic number is empty!"));
    Put(Magic.constData(), Magic.size());
}

void TWriteCachedStream::WriteMagicVer(uint16_t Version)
{
    Assert(!MagicNo.isEmpty(), QStringLiteral("Magic number is empty!"));
    // 0 is kept for ReadMagicVer's "magic not found".
    if (Version == 0)
        throw Exception(QStringLiteral("MagicVersion must be higher than 0!"));
    WriteMagicNo(MagicNo);
    WriteWord(Version);
}
