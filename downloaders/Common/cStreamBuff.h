#pragma once
// Cached file streams of the downloaders' project files. A read stream and
// a write stream over one file each, with the fixed-width typed values of
// the suite's stream format (QuillCore/StreamFormat.h) plus what these files
// need: the $FF Boolean, length-prefixed 8-bit and UTF-8 strings, a magic
// text followed by a version, a readable window of the file and a line
// reader for 8-bit text. One thread at a time; nothing is locked.
//
// Readers never trust the data: every count is checked against the bytes
// that remain before memory is reserved, and a short read raises
// EReadError, so a cut file is refused rather than read as zeros.
// System errors raise EStreamError whose text ends with the system's text.

#include "QuillCore/StreamBuff.h"
#include "QuillCore/StreamFormat.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

// The file side shared by both streams: a buffered file seen through a
// window (the whole file unless narrowed).
// The text an address is written or read as: a project file keeps its
// addresses without their secrets (QuillCore/UrlSecrets.h). Empty: as it is.
using TAddressText = std::function<QString(const QString&)>;

inline QString AddressText(const TAddressText& Map, const QString& Url)
{
    return Map ? Map(Url) : Url;
}

class TBaseCachedFileStream : public TStream {
public:
    static constexpr int DefaultCacheSize = 32768;

    // Sequential reads and writes go straight to the file's buffer.
    int64_t Read(void* buffer, int64_t count) override
    {
        const int64_t avail = (FFixedSize >= 0 ? FFixedSize : Size()) - FPosition;
        if (count > avail)
            count = avail;
        if (count <= 0)
            return 0;
        if (FFile->Position() != FViewStart + FPosition)
            FFile->SetPosition(FViewStart + FPosition);
        const int64_t n = FFile->Read(buffer, count);
        if (n > 0)
            FPosition += n;
        return n > 0 ? n : 0;
    }
    int64_t Write(const void* buffer, int64_t count) override
    {
        if (!FWritable || count <= 0)
            return WriteRefused(count);
        if (FFile->Position() != FViewStart + FPosition)
            FFile->SetPosition(FViewStart + FPosition);
        const int64_t n = FFile->Write(buffer, count);
        if (n != count)
            WriteFailed();
        FPosition += n;
        return n;
    }
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t Size() const override;
    void SetSize(int64_t newSize) override;
    int64_t Position() const override { return FPosition; }

    const QString& FileName() const { return FFileName; }
    // The magic text that ReadMagicVer and WriteMagicVer use.
    QByteArray MagicNo;

protected:
    // Opens (Write: creates or empties) the file; raises "Cannot open %s." /
    // "Cannot create %s." with the system's text.
    TBaseCachedFileStream(const QString& FileName, int CacheSize, bool ForWriting);

    int64_t WriteRefused(int64_t count);
    [[noreturn]] void WriteFailed();

    QString FFileName;
    std::unique_ptr<TBufferedFileStream> FFile;
    int64_t FFixedSize = -1;    // the readable size of a read stream; -1: ask the file
    bool FWritable = false;
    int64_t FPosition = 0;
    int64_t FViewStart = 0;
    int64_t FViewLength = -1;   // -1: up to the end of the file
};

class TReadCachedStream : public TQuillFormat<TReadCachedStream, TBaseCachedFileStream> {
public:
    static constexpr const char* ClassName = "TReadCachedStream";

    explicit TReadCachedStream(const QString& FileName, int CacheSize = DefaultCacheSize);

    // Raises EAssertionFailed "Invalid view window" for a negative start or a
    // window that ends beyond the file; the position goes to 0.
    void SetViewWindow(int64_t ViewStart, int64_t ViewLength);

    // Typed values (any non-zero Boolean byte is True).
    uint16_t ReadWordSwap() { return RevReadWord(); }
    uint16_t ReadEnter() { return ReadWord(); }
    QByteArray ReadBytes();                 // UInt32 n >= 1, then n bytes
    QByteArray ReadStringA();               // Int32 n, then n 8-bit bytes
    QByteArray ReadStringA(int Lungime);    // up to Lungime bytes, fewer at the end
    QString ReadStringU();                  // Int32 n, then n bytes of UTF-8
    QStringList ReadStrings();
    QByteArray ReadChars(int Count);        // raises "Count is zero!" for 0
    void ReadPadding(int Bytes);            // skips; a cut file raises
    bool ReadMagicNo(const QByteArray& Magic);
    // The version after MagicNo; 0 when the characters differ or the file is shorter.
    uint16_t ReadMagicVer();

    // Line reading of 8-bit text.
    int MaxLineLength = 2097152;
    bool Eof = false;         // the last line read ended the text
    int64_t LineOffset = 0;     // file offset of the line last returned
    void FirstLine();
    void GoToOffset(int64_t Offset);
    // Next non-empty line (CR and LF runs end a line); raises
    // "Trying to read beyond EOF!" when nothing is left.
    QByteArray ReadLine();
    // Next line ended by CR (one LF right after it is skipped), empty lines kept.
    QByteArray ReadEachLine();
    // ReadLine, then further lines appended until one starts with StopChar.
    QByteArray ReadLines(char StopChar);
    int64_t CountLines();
    int64_t CountAppearance(char C);

private:
    void Refill();
    int64_t UnreadOffset() const { return FLastAddress - (FBuff.size() - FBuffPos); }
    void CheckLength(int32_t n);

    QByteArray FBuff;
    qsizetype FBuffPos = 0;
    int64_t FLastAddress = 0;
};

class TWriteCachedStream : public TQuillFormat<TWriteCachedStream, TBaseCachedFileStream> {
public:
    static constexpr const char* ClassName = "TWriteCachedStream";

    // Creates or empties the file. What was written can be read back
    // (Seek + Read) before the stream is freed.
    explicit TWriteCachedStream(const QString& FileName, int CacheSize = DefaultCacheSize);
    ~TWriteCachedStream() override;

    // Writes the cache out; raises "FileWrite failed for %s." with the system's text.
    void Flush();

    void WriteBoolean(bool v) { WriteByte(v ? 0xFF : 0x00); }
    void WriteBytes(const QByteArray& Bytes);          // asserts n >= 1
    void WriteStringA(const QByteArray& S);
    void WriteStringU(const QString& S);
    void WriteStrings(const QStringList& TSL);
    void WriteChars(const QByteArray& S);              // asserts non-empty
    void WriteText(const QByteArray& S) { if (!S.isEmpty()) Put(S.constData(), S.size()); }
    void WriteTextLn(const QByteArray& S);
    void WritePadding(int Bytes) { WritePadding0(Bytes); }
    void WriteMagicNo(const QByteArray& Magic);
    void WriteMagicVer(uint16_t Version);
};
