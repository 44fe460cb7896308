/*
 * Implements the byte streams. TStream builds full-count ReadBuffer, WriteBuffer and CopyFrom on
 * the subclasses' Read and Write, which return how many bytes moved. TBufferedFileStream keeps one
 * window of the file in FBuf, placed by FBufStart and FBufCount, and FDirty marks a window not yet
 * written. Each step that replaces or drops the window flushes it first, and Size counts dirty
 * bytes past the file's end. TMemoryStream keeps FSize valid bytes in a malloc block of FCapacity
 * bytes, and its position may run past FSize.
 */
#include "QuillCore/StreamBase.h"

#include <QDir>
#include <QFile>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

// ---------------------------------------------------------------- TStream

int64_t TStream::Remaining() const
{
    const int64_t r = Size() - Position();
    return r > 0 ? r : 0;
}

void TStream::ReadBuffer(void* buffer, int64_t count)
{
    if (count <= 0)
        return;
    if (Read(buffer, count) != count)
        throw EReadError(QStringLiteral("Stream read error"));
}

void TStream::WriteBuffer(const void* buffer, int64_t count)
{
    if (count <= 0)
        return;
    if (Write(buffer, count) != count)
        throw EWriteError(QStringLiteral("Stream write error"));
}

int64_t TStream::CopyFrom(TStream& source, int64_t count, int64_t bufferSize)
{
    // A non-positive count means the whole source: it is rewound and its size taken, so an empty
    // source copies nothing.
    if (count <= 0) {
        source.SetPosition(0);
        count = source.Size();
    }
    if (count == 0)
        return 0;
    // The buffer is no larger than the copy and no larger than 1 MiB. With count 100 and the
    // default size, only 100 bytes are allocated.
    bufferSize = std::clamp<int64_t>(bufferSize, 1, std::min<int64_t>(count, int64_t(1) << 20));
    std::vector<char> buf(static_cast<size_t>(bufferSize));
    int64_t left = count;
    while (left > 0) {
        const int64_t n = std::min(left, bufferSize);
        // A source that ends early raises EReadError here, after the earlier chunks have already
        // been written.
        source.ReadBuffer(buf.data(), n);
        WriteBuffer(buf.data(), n);
        left -= n;
    }
    return count;
}

// ---------------------------------------------------- TBufferedFileStream

TBufferedFileStream::TBufferedFileStream(const QString& fileName, TMode mode, int bufferSize)
    : FFileName(fileName), FFile(std::make_unique<QFile>(fileName))
{
    // The buffer is at least 16 bytes. The file is opened unbuffered because FBuf does the
    // buffering.
    FBuf.resize(size_t(std::max(bufferSize, 16)));
    if (mode == fmOpenRead) {
        if (fileName.isEmpty() || !FFile->open(QIODevice::ReadOnly | QIODevice::Unbuffered))
            throw EFOpenError(QStringLiteral("Cannot open file \"%1\". %2")
                                  .arg(QDir::toNativeSeparators(fileName), FFile->errorString()));
    } else {
        if (fileName.isEmpty()
            || !FFile->open(QIODevice::ReadWrite | QIODevice::Truncate | QIODevice::Unbuffered))
            throw EFCreateError(QStringLiteral("Cannot create file \"%1\". %2")
                                    .arg(QDir::toNativeSeparators(fileName), FFile->errorString()));
        FWritable = true;
    }
    FFileSize = FFile->size();
}

TBufferedFileStream::~TBufferedFileStream()
{
    try {
        FlushBuffer();
    } catch (...) {
        // A destructor cannot report; callers that care call FlushBuffer first.
    }
}

void TBufferedFileStream::FlushBuffer()
{
    if (!FDirty)
        return;
    // The window goes back to the offset it came from. FFileSize grows when the window reached
    // past the old end.
    if (!FFile->seek(FBufStart) || FFile->write(FBuf.data(), FBufCount) != FBufCount)
        throw EWriteError(QStringLiteral("Stream write error"));
    FDirty = false;
    FFileSize = std::max(FFileSize, FBufStart + FBufCount);
}

bool TBufferedFileStream::FillBuffer()
{
    // Flushing first keeps dirty bytes from being lost when the window is replaced at the
    // position.
    FlushBuffer();
    FBufStart = FPos;
    FBufCount = 0;
    // Returns false at or past the file's end, so Read returns only what it has copied so far.
    if (FPos >= FFileSize || !FFile->seek(FPos))
        return false;
    const int64_t n = FFile->read(FBuf.data(), int64_t(FBuf.size()));
    if (n <= 0)
        return false;
    FBufCount = n;
    return true;
}

int64_t TBufferedFileStream::Read(void* buffer, int64_t count)
{
    char* out = static_cast<char*>(buffer);
    int64_t done = 0;
    while (count > 0) {
        if (FPos < FBufStart || FPos >= FBufStart + FBufCount) {
            // Large reads bypass the buffer.
            if (!FDirty && count >= int64_t(FBuf.size()) && FPos < FFileSize) {
                // The bypass is taken only when the window is clean, because dirty bytes in FBuf
                // are not yet in the file. One direct read then ends the call, whether it was
                // short or not.
                if (!FFile->seek(FPos))
                    break;
                const int64_t n = FFile->read(out, count);
                if (n <= 0)
                    break;
                FPos += n;
                done += n;
                break;
            }
            if (!FillBuffer())
                break;
        }
        // Copies what the window holds from the position on. If the window is short, the loop
        // refills it for the rest.
        const int64_t at = FPos - FBufStart;
        const int64_t n = std::min(count, FBufCount - at);
        std::memcpy(out, FBuf.data() + at, size_t(n));
        out += n;
        FPos += n;
        done += n;
        count -= n;
    }
    return done;
}

int64_t TBufferedFileStream::Write(const void* buffer, int64_t count)
{
    // A stream opened for reading writes nothing and returns 0, which WriteBuffer turns into
    // EWriteError.
    if (!FWritable || count <= 0)
        return 0;
    const char* in = static_cast<const char*>(buffer);
    const int64_t cap = int64_t(FBuf.size());
    if (count >= cap) {
        // Large writes go straight to the file; drop an overlapping buffer.
        FlushBuffer();
        // Dropping the window keeps later reads from returning old bytes over the range just
        // written.
        FBufCount = 0;
        if (!FFile->seek(FPos))
            return 0;
        const int64_t n = FFile->write(in, count);
        if (n <= 0)
            return 0;
        FPos += n;
        FFileSize = std::max(FFileSize, FPos);
        return n;
    }
    int64_t done = 0;
    while (count > 0) {
        // The buffer takes bytes that continue its valid range.
        if (FPos < FBufStart || FPos > FBufStart + FBufCount || FPos - FBufStart >= cap) {
            // A write that starts inside the window or right at its end extends the window;
            // otherwise, or once the window is full, the window is flushed and restarts at the
            // position. With cap 16, a 10-byte window at 0 and 10 bytes written at 10, six bytes
            // fill the window and the other four start a new one at 16.
            FlushBuffer();
            FBufStart = FPos;
            FBufCount = 0;
        }
        const int64_t at = FPos - FBufStart;
        const int64_t n = std::min(count, cap - at);
        std::memcpy(FBuf.data() + at, in, size_t(n));
        // Max keeps valid bytes that lie past this write, as when overwriting inside a window
        // filled by a read.
        FBufCount = std::max(FBufCount, at + n);
        FDirty = true;
        in += n;
        FPos += n;
        done += n;
        count -= n;
    }
    return done;
}

int64_t TBufferedFileStream::Seek(int64_t offset, TSeekOrigin origin)
{
    int64_t base = 0;
    if (origin == TSeekOrigin::soCurrent)
        base = FPos;
    else if (origin == TSeekOrigin::soEnd)
        base = Size();
    // Negative targets clamp to 0, and a position past Size is kept as it is.
    FPos = std::max<int64_t>(0, base + offset);
    return FPos;
}

int64_t TBufferedFileStream::Size() const
{
    // Dirty bytes may reach past the file's end before they are flushed, so they count toward
    // Size.
    return FDirty ? std::max(FFileSize, FBufStart + FBufCount) : FFileSize;
}

void TBufferedFileStream::SetSize(int64_t newSize)
{
    // The window is flushed and dropped first, so no pending bytes are rewritten beyond the new
    // end.
    FlushBuffer();
    FBufCount = 0;
    if (!FWritable || !FFile->resize(std::max<int64_t>(0, newSize)))
        throw EWriteError(QStringLiteral("Stream write error"));
    FFileSize = FFile->size();
    FPos = std::min(FPos, FFileSize);
}

// ---------------------------------------------------------- TMemoryStream

TMemoryStream::~TMemoryStream()
{
    std::free(FMem);
}

void TMemoryStream::Grow(int64_t needed)
{
    if (needed <= FCapacity)
        return;
    // Capacity grows by half again, to at least 256 and at least needed. Above 64 KiB it rounds up
    // to 8 KiB: at 100000 needing 100001, it becomes 150000 and then 155648.
    int64_t cap = std::max<int64_t>(FCapacity + FCapacity / 2, 256);
    cap = std::max(cap, needed);
    // Round up to 8 KiB blocks once the stream is large.
    if (cap > 65536)
        cap = (cap + 8191) & ~int64_t(8191);
    // When realloc fails it leaves the old block in place, so the stream is unchanged when
    // EOutOfMemory is raised.
    char* p = static_cast<char*>(std::realloc(FMem, size_t(cap)));
    if (!p)
        throw EOutOfMemory(QStringLiteral("Out of memory"));
    FMem = p;
    FCapacity = cap;
}

int64_t TMemoryStream::Read(void* buffer, int64_t count)
{
    if (count <= 0 || FPos >= FSize)
        return 0;
    const int64_t n = std::min(count, FSize - FPos);
    std::memcpy(buffer, FMem + FPos, size_t(n));
    FPos += n;
    return n;
}

int64_t TMemoryStream::Write(const void* buffer, int64_t count)
{
    if (count <= 0)
        return 0;
    const int64_t end = FPos + count;
    if (end > FSize) {
        Grow(end);
        if (FPos > FSize)  // a gap after a seek past the end reads as zeros
            std::memset(FMem + FSize, 0, size_t(FPos - FSize));
        FSize = end;
    }
    std::memcpy(FMem + FPos, buffer, size_t(count));
    FPos = end;
    return count;
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin)
{
    int64_t base = 0;
    if (origin == TSeekOrigin::soCurrent)
        base = FPos;
    else if (origin == TSeekOrigin::soEnd)
        base = FSize;
    FPos = std::max<int64_t>(0, base + offset);
    return FPos;
}

void TMemoryStream::SetSize(int64_t newSize)
{
    newSize = std::max<int64_t>(0, newSize);
    const int64_t old = FSize;
    Grow(newSize);
    // Bytes added by growing read as zero. Shrinking keeps the capacity.
    if (newSize > old)
        std::memset(FMem + old, 0, size_t(newSize - old));
    FSize = newSize;
    if (FPos > FSize)
        FPos = FSize;
}

void TMemoryStream::Clear()
{
    std::free(FMem);
    FMem = nullptr;
    FCapacity = 0;
    FSize = 0;
    FPos = 0;
}

void TMemoryStream::LoadFromStream(TStream& source)
{
    source.SetPosition(0);
    const int64_t n = source.Size();
    // The data is read into a new block first, so a failed read frees only that block and leaves
    // the old content.
    char* data = n > 0 ? static_cast<char*>(std::malloc(size_t(n))) : nullptr;
    if (n > 0 && !data)
        throw EOutOfMemory(QStringLiteral("Out of memory"));
    try {
        source.ReadBuffer(data, n);
    } catch (...) {
        std::free(data);
        throw;
    }
    std::free(FMem);
    FMem = data;
    FCapacity = n;
    FSize = n;
    if (FPos > FSize)
        FPos = FSize;
}

void TMemoryStream::SaveToStream(TStream& dest) const
{
    // An empty stream writes nothing, since WriteBuffer ignores a zero count.
    dest.WriteBuffer(FMem, FSize);
}
