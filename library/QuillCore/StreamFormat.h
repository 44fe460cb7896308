/*
 * Puts the suite's binary format on a byte sink by inheritance. Sink supplies Read, Write, Seek
 * and Size. Self is the concrete stream: it names the class in messages and receives the self()
 * calls to ReadStringA, ReadString and ReadStrings. Every value passes through Get and Put, which
 * raise on a short transfer, and multi-byte numbers go through PutLE and GetLE. A file opens with
 * WriteHeader's magic, length-prefixed signature and version, which ReadHeader checks. Counts
 * taken from the data pass CheckLimit, CheckReadSize or CheckRemains before any buffer is
 * allocated.
 */
#pragma once
// The binary framing of the suite's own files, written once over any byte
// sink: the file stream (TQuillStream) and the memory stream (TBrixMemStream)
// both derive from TQuillFormat<Self, Sink>, so they write the same bytes.
// All values are little-endian.
//
// Every count that comes from the data is checked against the bytes that
// remain before anything is allocated for it.

#include "Platform/DateTime.h"
#include "Platform/Errors.h"
#include "QuillCore/StreamBase.h"

#include <QByteArray>
#include <QList>
#include <QRect>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QtEndian>
#include <cstdint>
#include <cstring>

// Delphi-style rectangles: Right and Bottom are exclusive (Width = Right - Left).
struct TRect {
    int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
    bool operator==(const TRect&) const = default;
    // Right is left plus width, not QRect's right(), which is one less. A 10x5 rectangle at 0,0
    // gets Right 10 and Bottom 5.
    static TRect FromQRect(const QRect& r) { return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()}; }
    QRect ToQRect() const { return QRect(Left, Top, Right - Left, Bottom - Top); }
};
struct TRectF {
    float Left = 0, Top = 0, Right = 0, Bottom = 0;
    bool operator==(const TRectF&) const = default;
    static TRectF FromQRectF(const QRectF& r)
    {
        // QRectF's right() and bottom() are already left plus width and top plus height, so no
        // adjustment is needed here.
        return {float(r.left()), float(r.top()), float(r.right()), float(r.bottom())};
    }
    QRectF ToQRectF() const { return QRectF(QPointF(Left, Top), QPointF(Right, Bottom)); }
};

using TIntegerArray = QList<int32_t>;
using TDoubleArray = QList<double>;

namespace QuillStreamConst {
// "QuOn" in file order, and its byte-reversed form "nOuQ".
constexpr uint32_t Magic = 0x6E4F7551u;
constexpr uint32_t MagicReversed = 0x51754F6Eu;
// The longest signature WriteHeader accepts and ReadSignature reads.
constexpr int MaxSignature = 64;
// Exactly 64 bytes.
constexpr char ValidationPattern[] = "<##Quillstone - Pattern of exactly 64 bytes for safety check.##>";
// Keeps the pattern at 64 characters plus its terminator, since the padding functions copy and
// compare at most 64 bytes of it.
static_assert(sizeof(ValidationPattern) == 65);
// Goes before a checkpoint's name, so a whole checkpoint is a single length-prefixed string.
constexpr char CheckpointPrefix[] = "<*>Checkpoint<*>";
}  // namespace QuillStreamConst

// Logs an error line through the application log when one exists.
void QuillStreamLogError(const QString& msg);
// Sets the text of a string list the way TStrings.Text does: lines end at
// CR LF, LF or CR; a final line break adds no empty line.
void SetStringsText(QStringList& list, const QString& text);
// Every line followed by CR LF.
QString StringsText(const QStringList& list);

// Byte order helpers for big-endian data inside other formats.
void ReverseBytes(uint32_t& value);
// These read through the virtual ReadBuffer of any TStream, not through a TQuillFormat.
uint16_t ReadWordBE(TStream& stream);
uint32_t ReadCardinalBE(TStream& stream);

// The using declaration gives this class Sink's constructors, so TQuillStream passes file name,
// mode and buffer size straight through.
template <class Self, class Sink>
class TQuillFormat : public Sink {
public:
    using Sink::Sink;

    // ------------------------------------------------------------ raw I/O
    // Full transfers through the sink without virtual dispatch.
    void Get(void* buffer, int64_t count)
    {
        // The qualified Sink::Read binds to Sink's function. A non-positive count transfers
        // nothing.
        if (count > 0 && this->Sink::Read(buffer, count) != count)
            throw EReadError(QStringLiteral("Stream read error"));
    }
    void Put(const void* buffer, int64_t count)
    {
        if (count > 0 && this->Sink::Write(buffer, count) != count)
            throw EWriteError(QStringLiteral("Stream write error"));
    }

    // ------------------------------------------------------- typed values
    void WriteBoolean(bool v) { WriteByte(v ? 1 : 0); }
    bool ReadBoolean() { return ReadByte() != 0; }
    void WriteByte(uint8_t v) { Put(&v, 1); }
    uint8_t ReadByte() { uint8_t v; Get(&v, 1); return v; }
    void WriteShortInt(int8_t v) { Put(&v, 1); }
    int8_t ReadShortInt() { int8_t v; Get(&v, 1); return v; }
    void WriteSmallInt(int16_t v) { PutLE(v); }
    int16_t ReadSmallInt() { return GetLE<int16_t>(); }
    void WriteWord(uint16_t v) { PutLE(v); }
    uint16_t ReadWord() { return GetLE<uint16_t>(); }
    void WriteCardinal(uint32_t v) { PutLE(v); }
    uint32_t ReadCardinal() { return GetLE<uint32_t>(); }
    void WriteInteger(int32_t v) { PutLE(v); }
    int32_t ReadInteger() { return GetLE<int32_t>(); }
    void WriteInt64(int64_t v) { PutLE(v); }
    int64_t ReadInt64() { return GetLE<int64_t>(); }
    void WriteUInt64(uint64_t v) { PutLE(v); }
    uint64_t ReadUInt64() { return GetLE<uint64_t>(); }
    // Floats travel as their IEEE bits, copied into an integer of the same size and stored
    // little-endian.
    void WriteSingle(float v) { uint32_t u; std::memcpy(&u, &v, 4); PutLE(u); }
    float ReadSingle() { const uint32_t u = GetLE<uint32_t>(); float v; std::memcpy(&v, &u, 4); return v; }
    void WriteDouble(double v) { uint64_t u; std::memcpy(&u, &v, 8); PutLE(u); }
    double ReadDouble() { const uint64_t u = GetLE<uint64_t>(); double v; std::memcpy(&v, &u, 8); return v; }
    void WriteDate(TDateTime v) { WriteDouble(v); }
    TDateTime ReadDate() { return ReadDouble(); }
    void WriteRect(const TRect& r)
    {
        // Four little-endian int32 values in a single 16-byte Put, in the order Left, Top, Right,
        // Bottom.
        char b[16];
        qToLittleEndian(r.Left, b); qToLittleEndian(r.Top, b + 4);
        qToLittleEndian(r.Right, b + 8); qToLittleEndian(r.Bottom, b + 12);
        Put(b, 16);
    }
    TRect ReadRect()
    {
        char b[16];
        Get(b, 16);
        return {qFromLittleEndian<int32_t>(b), qFromLittleEndian<int32_t>(b + 4),
                qFromLittleEndian<int32_t>(b + 8), qFromLittleEndian<int32_t>(b + 12)};
    }
    void WriteRectF(const TRectF& r)
    {
        WriteSingle(r.Left); WriteSingle(r.Top); WriteSingle(r.Right); WriteSingle(r.Bottom);
    }
    TRectF ReadRectF()
    {
        TRectF r;
        r.Left = ReadSingle(); r.Top = ReadSingle(); r.Right = ReadSingle(); r.Bottom = ReadSingle();
        return r;
    }

    // Big-endian values inside other formats.
    uint32_t RevReadCardinal() { uint32_t v; Get(&v, 4); return qFromBigEndian(v); }
    int32_t RevReadInteger() { return int32_t(RevReadCardinal()); }
    uint16_t RevReadWord() { uint16_t v; Get(&v, 2); return qFromBigEndian(v); }

    // ------------------------------------------------------------- header
    void WriteHeader(const QByteArray& Signature, uint16_t Version)
    {
        // The magic takes 4 bytes, the signature takes 4 plus its size, and a 16-bit version
        // follows.
        Assert(Signature.size() <= QuillStreamConst::MaxSignature,
               QStringLiteral("The Signature cannot be larger the 64 chars!"));
        WriteCardinal(QuillStreamConst::Magic);
        WriteStringA(Signature);
        WriteWord(Version);
    }

    // The version, or 0 on any fault. Never raises for bad data.
    uint16_t ReadHeader(const QByteArray& Signature)
    {
        // Faults are logged and return 0, except a wrong magic, which returns 0 without a log
        // line. An empty Signature still raises through Assert.
        Assert(!Signature.isEmpty(), QLatin1String(Self::ClassName) + QStringLiteral(" - No signature provided!"));
        const QString sig = QString::fromLatin1(Signature);
        uint32_t magic = 0;
        try {
            magic = ReadCardinal();
        } catch (const Exception& e) {
            QuillStreamLogError(QStringLiteral("Cannot read magic number for: ") + sig + QStringLiteral(" - ") + e.Message());
            return 0;
        }
        if (magic != QuillStreamConst::Magic && magic != QuillStreamConst::MagicReversed)
            return 0;
        QByteArray found;
        try {
            found = ReadSignature();
        } catch (const Exception& e) {
            QuillStreamLogError(QStringLiteral("Cannot read stream signature for: ") + sig + QStringLiteral(" - ") + e.Message());
            return 0;
        }
        // ReadSignature returns empty after logging when the length is over 64 or beyond the data,
        // and also for a stored empty signature.
        if (found.isEmpty()) {
            QuillStreamLogError(QStringLiteral("Cannot read file signature: ") + sig);
            return 0;
        }
        if (found != Signature) {
            QuillStreamLogError(QStringLiteral("Signature mismatch: ") + sig);
            return 0;
        }
        try {
            return ReadWord();
        } catch (const Exception& e) {
            QuillStreamLogError(QStringLiteral("Cannot read stream version for: ") + sig + QStringLiteral(" - ") + e.Message());
            return 0;
        }
    }

    bool ReadHeader(const QByteArray& Signature, uint16_t Version)
    {
        Assert(Version > 0, QLatin1String(Self::ClassName) + QStringLiteral(" - Version must be > 0!"));
        // Version must be positive, so a header that failed with 0 never matches.
        const uint16_t v = ReadHeader(Signature);
        return v != 0 && v == Version;
    }

    // -------------------------------------------------------- checkpoints
    void WriteCheckPoint(const QByteArray& s) { WriteStringA(QuillStreamConst::CheckpointPrefix + s); }
    bool ReadCheckPoint(const QByteArray& s)
    {
        // Compares the whole stored string with prefix plus name. A stored string over 1024 bytes
        // raises from CheckLimit instead of returning false.
        return self().ReadStringA(1024) == QuillStreamConst::CheckpointPrefix + s;
    }
    void ReadCheckPointE(const QByteArray& s)
    {
        if (!ReadCheckPoint(s))
            throw Exception(QStringLiteral("Checkpoint failure! \r\n") + QString::fromLatin1(s));
    }

    // ------------------------------------------------------------ padding
    void WritePaddingValidation(int Bytes)
    {
        // The first min(Bytes, 64) bytes carry the pattern and the rest are zero, so 100 bytes of
        // padding are the 64-byte pattern followed by 36 zeros.
        if (Bytes <= 0)
            return;
        QByteArray buf(Bytes, '\0');
        std::memcpy(buf.data(), QuillStreamConst::ValidationPattern, size_t(std::min(Bytes, 64)));
        Put(buf.constData(), Bytes);
    }
    void ReadPaddingValidation(int Bytes)
    {
        if (Bytes <= 0)
            return;
        Assert(this->Remaining() >= Bytes, QStringLiteral("Read beyond stream!"));
        QByteArray buf(Bytes, Qt::Uninitialized);
        Get(buf.data(), Bytes);
        // Only the pattern part is compared; bytes past the 64th are read but not checked.
        if (std::memcmp(buf.constData(), QuillStreamConst::ValidationPattern, size_t(std::min(Bytes, 64))) != 0)
            throw Exception(QStringLiteral("Invalid checkpoint!!"));
    }
    void WritePadding0(int Bytes)
    {
        if (Bytes <= 0)
            return;
        const QByteArray buf(Bytes, '\0');
        Put(buf.constData(), Bytes);
    }
    void ReadPadding0(int Bytes)
    {
        if (Bytes <= 0)
            return;
        Assert(this->Remaining() >= Bytes, QStringLiteral("Read beyond stream!"));
        // Skips the bytes without checking that they are zero.
        this->Seek(Bytes, TSeekOrigin::soCurrent);
    }

    void WriteEnter() { Put("\r\n", 2); }
    bool ReadEnter()
    {
        // Both bytes are always read, so even a failed check moves the position by 2.
        const uint8_t a = ReadByte();
        const uint8_t b = ReadByte();
        return a == 13 && b == 10;
    }

    // ------------------------------------------------------------ strings
    void WriteString(const QString& s)
    {
        // The length prefix is the UTF-8 byte count, not the character count, so "é" writes a
        // length of 2.
        const QByteArray u = s.toUtf8();
        WriteCardinal(uint32_t(u.size()));
        Put(u.constData(), u.size());
    }
    QString ReadString(uint32_t SafetyLimit)
    {
        // SafetyLimit bounds the byte count. CheckReadSize then rejects a count past the end with
        // Exception, not EReadError.
        const uint32_t n = ReadCardinal();
        CheckLimit(n, SafetyLimit);
        CheckReadSize(n);
        return QString::fromUtf8(GetBytes(n));
    }
    void WriteStringA(const QByteArray& s)
    {
        WriteCardinal(uint32_t(s.size()));
        Put(s.constData(), s.size());
    }
    QByteArray ReadStringA(uint32_t SafetyLimit)
    {
        const uint32_t n = ReadCardinal();
        CheckLimit(n, SafetyLimit);
        CheckReadSize(n);
        return GetBytes(n);
    }
    // The count comes from the caller, not the data. Both checks run before GetUpTo, so all Count
    // bytes are returned unless the sink reads short.
    QByteArray ReadStringACnt(uint32_t Count, uint32_t SafetyLimit)
    {
        CheckLimit(Count, SafetyLimit);
        CheckReadSize(Count);
        return GetUpTo(Count);
    }
    QByteArray ReadCharsA(uint32_t Count, uint32_t SafetyLimit)
    {
        // A zero count returns empty before any limit is checked.
        if (Count == 0)
            return {};
        CheckLimit(Count, SafetyLimit);
        CheckReadSize(Count);
        return GetBytes(Count);
    }
    QString ReadStringCnt(uint32_t Count, uint32_t SafetyLimit)
    {
        if (Count == 0)
            return {};
        CheckLimit(Count, SafetyLimit);
        CheckReadSize(Count);
        return QString::fromUtf8(GetBytes(Count));
    }
    // No limit, but a count beyond the data raises the read error before
    // anything is allocated.
    QString ReadChars(uint32_t Count)
    {
        if (Count == 0)
            return {};
        // Raises the same EReadError a short Get would, but before the buffer is allocated.
        CheckRemains(Count);
        return QString::fromUtf8(GetBytes(Count));
    }
    // Has no checks: it returns fewer bytes when the data ends first, and empty at the end.
    QByteArray TryReadStringA(uint32_t Count) { return GetUpTo(Count); }

    // Writes no length prefix, so the reader must know the count.
    void WriteChars(const QByteArray& s) { Put(s.constData(), s.size()); }
    void WriteChars(const QString& s) { WriteChars(s.toUtf8()); }
    void PushAnsi(const QByteArray& s) { Put(s.constData(), s.size()); }
    void PushString(const QString& s) { WriteChars(s.toUtf8()); }

    void WriteStrings(const QStringList* TSL)
    {
        Assert(TSL != nullptr, QLatin1String(Self::ClassName) + QStringLiteral(".WriteStrings: TSL is nil"));
        // Each line is followed by CR LF and the result is written as one string. ["a", "", "b"]
        // becomes "a\r\n\r\nb\r\n", and ReadStrings splits it back into the same three lines.
        WriteString(StringsText(*TSL));
    }
    void WriteStrings(const QStringList& TSL) { WriteStrings(&TSL); }
    void ReadStrings(QStringList* TSL)
    {
        Assert(TSL != nullptr, QLatin1String(Self::ClassName) + QStringLiteral(".ReadStrings: TSL is nil"));
        // The joined text is read through self(), with a 1024-byte limit on its UTF-8 length.
        SetStringsText(*TSL, self().ReadString(1024));
    }
    QStringList ReadStrings()
    {
        QStringList list;
        self().ReadStrings(&list);
        return list;
    }

    // ------------------------------------------------------------- arrays
    void WriteIntegers(const TIntegerArray& List)
    {
        // An int32 count goes before the elements, 4 bytes each.
        WriteInteger(int32_t(List.size()));
        for (int32_t v : List)
            WriteInteger(v);
    }
    void ReadIntegers(TIntegerArray& List)
    {
        List.clear();
        const int32_t k = ReadInteger();
        // A negative count, or one needing more bytes than remain, raises before resize. A corrupt
        // count of a billion with 100 bytes left allocates nothing.
        if (k < 0 || int64_t(k) * 4 > this->Remaining())
            throw Exception(QStringLiteral("ReadIntegers: invalid count %1. File corrupted?").arg(k));
        List.resize(k);
        for (int32_t i = 0; i < k; ++i)
            List[i] = ReadInteger();
    }
    void WriteDoubles(const TDoubleArray& List)
    {
        WriteInteger(int32_t(List.size()));
        for (double v : List)
            WriteDouble(v);
    }
    void ReadDoubles(TDoubleArray& List)
    {
        List.clear();
        const int32_t k = ReadInteger();
        // Each double needs 8 bytes.
        if (k < 0 || int64_t(k) * 8 > this->Remaining())
            throw Exception(QStringLiteral("ReadDoubles: invalid count %1. File corrupted?").arg(k));
        List.resize(k);
        for (int32_t i = 0; i < k; ++i)
            List[i] = ReadDouble();
    }

    // ---------------------------------------------------------- raw bytes
    void PushBytes(const QByteArray& Bytes)
    {
        // Writes the bytes without a length, and an empty array raises through Assert.
        Assert(!Bytes.isEmpty(), QStringLiteral("Buffer is zero!!"));
        Put(Bytes.constData(), Bytes.size());
    }
    void PushBytesCnt(const QByteArray& Buffer)
    {
        Assert(!Buffer.isEmpty(), QStringLiteral("Buffer is zero!"));
        WriteCardinal(uint32_t(Buffer.size()));
        Put(Buffer.constData(), Buffer.size());
    }
    // A count beyond the data raises the read error before allocating.
    QByteArray ReadByteChunk()
    {
        const uint32_t n = ReadCardinal();
        // A zero count gives an empty array without reading further.
        if (n == 0)
            return {};
        CheckRemains(n);
        return GetBytes(n);
    }

    QByteArray AsBytes()
    {
        // Rewinds and reads everything, which leaves the position at the end.
        this->SetPosition(0);
        return GetUpTo(uint64_t(this->Size()));
    }
    QByteArray AsString()
    {
        // An empty stream raises instead of returning an empty array.
        if (this->Size() == 0)
            throw Exception(QLatin1String(Self::ClassName) + QStringLiteral(" is empty!"));
        this->SetPosition(0);
        return ReadCharsA(uint32_t(std::min<int64_t>(this->Size(), UINT32_MAX)), 1024);
    }

protected:
    // Casts down to the concrete stream, which assumes Self derives from this class.
    Self& self() { return static_cast<Self&>(*this); }

    template <class T>
    void PutLE(T v)
    {
        char b[sizeof(T)];
        qToLittleEndian(v, b);
        Put(b, sizeof(T));
    }
    template <class T>
    T GetLE()
    {
        char b[sizeof(T)];
        Get(b, sizeof(T));
        return qFromLittleEndian<T>(b);
    }

    // n bytes; the caller has checked that they remain.
    QByteArray GetBytes(uint32_t n)
    {
        if (n == 0)
            return {};
        QByteArray b(qsizetype(n), Qt::Uninitialized);
        Get(b.data(), n);
        return b;
    }
    // Up to n bytes, fewer when the data ends first.
    QByteArray GetUpTo(uint64_t n)
    {
        // Reads no more than Remaining reports, and truncates the result to what Read returned.
        const int64_t take = int64_t(std::min<uint64_t>(n, uint64_t(this->Remaining())));
        if (take <= 0)
            return {};
        QByteArray b(qsizetype(take), Qt::Uninitialized);
        const int64_t got = this->Sink::Read(b.data(), take);
        b.truncate(qsizetype(std::max<int64_t>(got, 0)));
        return b;
    }

    static void CheckLimit(uint32_t n, uint32_t SafetyLimit)
    {
        if (n > SafetyLimit)
            throw Exception(QStringLiteral("String too large: %1 bytes (SafetyLimit: %2)").arg(n).arg(SafetyLimit));
    }
    void CheckReadSize(uint32_t Count)
    {
        // Raises when position plus count passes Size. A zero count passes at any position up to
        // Size.
        if (this->Position() + int64_t(Count) > this->Size())
            throw Exception(QStringLiteral("String too large. Trying to read: %1 bytes").arg(Count));
    }
    // The read error a short read would raise, before anything is reserved.
    void CheckRemains(uint32_t Count)
    {
        if (int64_t(Count) > this->Remaining())
            throw EReadError(QStringLiteral("Stream read error"));
    }

    QByteArray ReadSignature()
    {
        const uint32_t n = ReadCardinal();
        // An oversized or truncated signature is logged and comes back empty, so ReadHeader can
        // return 0 without raising.
        if (n > uint32_t(QuillStreamConst::MaxSignature)) {
            QuillStreamLogError(QStringLiteral("ReadSignature: Signature larger than 64 bytes: %1 bytes").arg(n));
            return {};
        }
        if (int64_t(n) > this->Remaining()) {
            QuillStreamLogError(QStringLiteral("ReadSignature: Signature length > file size!"));
            return {};
        }
        // n is at most 64 here, so the 1024 limit never applies.
        return self().ReadStringACnt(n, 1024);
    }
};
