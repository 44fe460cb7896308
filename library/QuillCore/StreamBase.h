#pragma once
// Byte streams of the suite: the abstract stream with Position/Size and the
// full-transfer ReadBuffer/WriteBuffer, a buffered file stream and a growable
// memory stream. The binary format of the suite sits on top of these
// (QuillCore/StreamFormat.h).

#include "Platform/Errors.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

class QFile;

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

class TStream {
public:
    virtual ~TStream() = default;
    TStream() = default;
    TStream(const TStream&) = delete;
    TStream& operator=(const TStream&) = delete;

    // Returns the bytes actually transferred.
    virtual int64_t Read(void* buffer, int64_t count) = 0;
    virtual int64_t Write(const void* buffer, int64_t count) = 0;
    virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;
    virtual int64_t Size() const = 0;
    virtual void SetSize(int64_t newSize) = 0;

    virtual int64_t Position() const = 0;
    void SetPosition(int64_t pos) { Seek(pos, TSeekOrigin::soBeginning); }
    // Bytes between Position and Size (0 when positioned past the end).
    int64_t Remaining() const;

    // Raise EReadError "Stream read error" / EWriteError "Stream write error"
    // when the full count cannot be transferred.
    void ReadBuffer(void* buffer, int64_t count);
    void WriteBuffer(const void* buffer, int64_t count);

    // Copies count bytes from source's position; count <= 0 copies the whole
    // source from its start. Returns the bytes copied.
    int64_t CopyFrom(TStream& source, int64_t count, int64_t bufferSize = 1 << 20);
};

// A file stream with one read/write buffer. Opened for reading (the file must
// exist) or created/truncated for reading and writing. Destruction flushes.
class TBufferedFileStream : public TStream {
public:
    enum TMode { fmOpenRead, fmCreate };

    // Raises EFOpenError (fmOpenRead) or EFCreateError (fmCreate).
    TBufferedFileStream(const QString& fileName, TMode mode, int bufferSize = 32768);
    ~TBufferedFileStream() override;

    int64_t Read(void* buffer, int64_t count) final;
    int64_t Write(const void* buffer, int64_t count) final;
    int64_t Seek(int64_t offset, TSeekOrigin origin) final;
    int64_t Position() const final { return FPos; }
    int64_t Size() const final;
    void SetSize(int64_t newSize) final;

    // Writes pending bytes; raises EWriteError on failure.
    void FlushBuffer();
    const QString& FileName() const { return FFileName; }

private:
    bool FillBuffer();

    QString FFileName;
    std::unique_ptr<QFile> FFile;
    std::vector<char> FBuf;
    int64_t FPos = 0;        // logical position
    int64_t FFileSize = 0;   // size of the file on disk
    int64_t FBufStart = 0;   // file offset of FBuf[0]
    int64_t FBufCount = 0;   // valid bytes in FBuf
    bool FDirty = false;     // FBuf[0..FBufCount) not yet on disk
    bool FWritable = false;
};

// A growable block of memory.
class TMemoryStream : public TStream {
public:
    TMemoryStream() = default;
    ~TMemoryStream() override;

    int64_t Read(void* buffer, int64_t count) final;
    int64_t Write(const void* buffer, int64_t count) final;
    int64_t Seek(int64_t offset, TSeekOrigin origin) final;
    int64_t Position() const final { return FPos; }
    int64_t Size() const final { return FSize; }
    void SetSize(int64_t newSize) final;

    void Clear();
    const char* Memory() const { return FMem; }
    char* Memory() { return FMem; }
    QByteArray ToByteArray() const { return QByteArray(FMem, qsizetype(FSize)); }

    // Replaces the content with the whole of source (read from its start);
    // Position is kept (clamped to the new size).
    void LoadFromStream(TStream& source);
    // Writes the whole content to dest at its position.
    void SaveToStream(TStream& dest) const;

private:
    void Grow(int64_t needed);

    // malloc/realloc storage: large blocks grow without copying and pages are
    // touched only when written. Capacity grows geometrically.
    char* FMem = nullptr;
    int64_t FCapacity = 0;
    int64_t FSize = 0;
    int64_t FPos = 0;
};
