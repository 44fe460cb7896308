/*
 * Holds a memory stream that can copy the tail of another memory stream, load itself from a file,
 * save itself to a file, and read strings that are prefixed with a length or given a count. Every
 * string read puts its byte count through CheckMemLimit before GetBytes takes the bytes.
 * ReadString and ReadStringA first call ReadCardinal, so the position must be on that length
 * field. ReadStrings reads one such string, capped by the object's StringListSafetyLimit, and
 * splits it into lines.
 */
#include "QuillCore/StreamMem.h"

#include "QuillCore/StreamBuff.h"

#include <QDir>
#include <QSaveFile>

TBrixMemStream::TBrixMemStream(TMemoryStream* Stream, int64_t FromPos)
{
    Assert(Stream != nullptr, QStringLiteral("Assertion failure"));
    StringListSafetyLimit = DefaultStringListSafetyLimit;
    if (FromPos < 0)
        throw Exception(QStringLiteral("TBrixMemStream!"));
    // When FromPos is at or past the end, nothing is copied and the stream stays empty; with Size
    // 10 and FromPos 4, 6 bytes are copied.
    if (Stream->Size() > FromPos) {
        const int64_t saved = Stream->Position();
        Stream->SetPosition(FromPos);
        // The source position is put back both on success and when CopyFrom throws, so the
        // caller's cursor never moves.
        try {
            CopyFrom(*Stream, Stream->Size() - FromPos, 1 << 20);
        } catch (...) {
            Stream->SetPosition(saved);
            throw;
        }
        Stream->SetPosition(saved);
        // Rewinds so that later reads start at the first copied byte.
        SetPosition(0);
    }
}

std::unique_ptr<TBrixMemStream> TBrixMemStream::CreateFromStream(TMemoryStream* Stream, int64_t FromPos)
{
    return std::make_unique<TBrixMemStream>(Stream, FromPos);
}

void TBrixMemStream::LoadFromFile(const QString& FileName)
{
    TQuillStream file(FileName, TBufferedFileStream::fmOpenRead, TQuillStream::WriteBufferSize);
    LoadFromStream(file);
}

void TBrixMemStream::SaveToFile(const QString& FileName) const
{
    QSaveFile file(FileName);
    if (FileName.isEmpty() || !file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        throw EFCreateError(QStringLiteral("Cannot create file \"%1\". %2")
                                .arg(QDir::toNativeSeparators(FileName), file.errorString()));
    // A short write and a failed commit both raise EWriteError; an uncommitted QSaveFile does not
    // replace the target.
    if (file.write(Memory(), Size()) != Size() || !file.commit())
        throw EWriteError(QStringLiteral("Stream write error"));
}

void TBrixMemStream::PushData(const QByteArray& Data)
{
    Clear();
    Put(Data.constData(), Data.size());
}

QByteArray TBrixMemStream::AsString()
{
    if (Size() == 0)
        throw Exception(QStringLiteral("TBrixMemStream is empty!"));
    SetPosition(0);
    // The size is capped at UINT32_MAX and the same value is passed as the limit, so CheckMemLimit
    // cannot reject it; a 5-byte stream yields all 5 bytes read from position 0.
    return ReadCharsA(uint32_t(std::min<int64_t>(Size(), UINT32_MAX)), UINT32_MAX);
}

void TBrixMemStream::CheckMemLimit(uint32_t n, uint32_t SafetyLimit)
{
    // The test is strict: a length equal to the limit passes.
    if (n > SafetyLimit)
        throw Exception(QStringLiteral("String too large: %1 bytes").arg(n));
}

QString TBrixMemStream::ReadString(uint32_t SafetyLimit)
{
    const uint32_t n = ReadCardinal();
    CheckMemLimit(n, SafetyLimit);
    // A zero length returns at once, before the check on the bytes that remain.
    if (n == 0)
        return {};
    CheckRemains(n);
    return QString::fromUtf8(GetBytes(n));
}

QByteArray TBrixMemStream::ReadCharsA(uint32_t Count, uint32_t SafetyLimit)
{
    if (Count == 0)
        return {};
    CheckMemLimit(Count, SafetyLimit);
    CheckRemains(Count);
    return GetBytes(Count);
}

QByteArray TBrixMemStream::ReadStringA(uint32_t SafetyLimit)
{
    const uint32_t n = ReadCardinal();
    // Here the remaining size is checked before the limit, so a length that is too large and also
    // past the end raises the remaining-size message.
    if (int64_t(n) > Remaining())
        throw Exception(QStringLiteral("String length (%1) exceeds remaining file size!").arg(n));
    CheckMemLimit(n, SafetyLimit);
    return GetBytes(n);
}

QByteArray TBrixMemStream::ReadStringACnt(uint32_t Count, uint32_t SafetyLimit)
{
    CheckMemLimit(Count, SafetyLimit);
    // Only the limit is checked here; how a Count past the end is handled depends on GetUpTo.
    return GetUpTo(Count);
}

QString TBrixMemStream::ReadStringCnt(uint32_t Count, uint32_t SafetyLimit)
{
    if (Count == 0)
        return {};
    if (int64_t(Count) > Remaining())
        throw Exception(QStringLiteral("TBrixMemStream-Invalid string size! %1").arg(Count));
    CheckMemLimit(Count, SafetyLimit);
    return QString::fromUtf8(GetBytes(Count));
}

void TBrixMemStream::ReadStrings(QStringList* List)
{
    Assert(List != nullptr, QStringLiteral("TBrixMemStream.ReadStrings: TSL is nil"));
    // The whole list comes from one length-prefixed string, and SetStringsText splits it into
    // entries.
    SetStringsText(*List, ReadString(StringListSafetyLimit));
}

QStringList TBrixMemStream::ReadStrings()
{
    QStringList list;
    ReadStrings(&list);
    return list;
}
