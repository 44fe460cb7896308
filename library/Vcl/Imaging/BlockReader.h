#pragma once
// Small reads at any position of a device through one block of 64 KB: the
// chunk walks of PNG and WebP read 8 bytes a chunk, mostly forward, and a
// file of millions of empty chunks costs one read call a block, not two
// system calls a chunk. TByteStream reads forward byte by byte the same
// way (the walks of JPEG markers, GIF sub-blocks, run-length codes). Any
// thread; one object per walk.

#include <QIODevice>

#include <algorithm>
#include <cstdint>
#include <cstring>

class TBlockReader {
public:
    explicit TBlockReader(QIODevice& Dev) : FDev(Dev), FSize(Dev.size()) {}

    // N bytes (at most the block) at Pos into Out; false past the end.
    bool Read(int64_t Pos, uint8_t* Out, int N)
    {
        if (Pos < 0 || N < 0 || N > kBlock || Pos + N > FSize) return false;
        if (Pos < FAt || Pos + N > FAt + FHave) {
            FHave = 0;  // the block is overwritten whatever the read gives
            if (!FDev.seek(Pos)) return false;
            const qint64 got = FDev.read(FBuf, kBlock);
            if (got < N) return false;
            FAt = Pos;
            FHave = got;
        }
        std::memcpy(Out, FBuf + (Pos - FAt), size_t(N));
        return true;
    }
    int64_t Size() const { return FSize; }

private:
    static constexpr int kBlock = 64 * 1024;
    QIODevice& FDev;
    int64_t FSize;
    int64_t FAt = 0;
    int64_t FHave = 0;
    char FBuf[kBlock];
};

class TByteStream {
public:
    // From At on (the device's position: -1).
    explicit TByteStream(QIODevice& Dev, int64_t At = -1) : FDev(Dev), FPos(At < 0 ? Dev.pos() : At), FSize(Dev.size())
    {
        if (At >= 0) FDev.seek(At);
    }
    TByteStream(const TByteStream&) = delete;
    TByteStream& operator=(const TByteStream&) = delete;

    // The next byte, -1 at the end.
    int Byte()
    {
        if (FAt == FHave && !Fill()) return -1;
        ++FPos;
        return uint8_t(FBuf[FAt++]);
    }
    // N bytes into Out; false past the end.
    bool Read(uint8_t* Out, int N)
    {
        for (int i = 0; i < N; ++i) {
            const int b = Byte();
            if (b < 0) return false;
            Out[i] = uint8_t(b);
        }
        return true;
    }
    // Skips N bytes; false past the end.
    bool Skip(int64_t N)
    {
        if (N < 0 || N > FSize - FPos) return false;
        if (N <= FHave - FAt) {
            FAt += int(N);
            FPos += N;
            return true;
        }
        FPos += N;
        FAt = FHave = 0;
        return FDev.seek(FPos);
    }
    // Passes the bytes before the next V (left to read), up to position
    // Limit at most; false at the end or at Limit.
    bool SkipTo(uint8_t V, int64_t Limit = INT64_MAX)
    {
        for (;;) {
            if (FPos >= Limit) return false;
            if (FAt == FHave && !Fill()) return false;
            const int span = int(std::min<int64_t>(FHave - FAt, Limit - FPos));
            if (const void* p = std::memchr(FBuf + FAt, V, size_t(span))) {
                const int n = int(static_cast<const char*>(p) - (FBuf + FAt));
                FAt += n;
                FPos += n;
                return true;
            }
            FPos += span;
            FAt += span;
        }
    }
    int64_t Pos() const { return FPos; }
    int64_t Size() const { return FSize; }

private:
    bool Fill()
    {
        FAt = 0;
        FHave = int(std::max<qint64>(FDev.read(FBuf, sizeof FBuf), 0));
        return FHave > 0;
    }

    QIODevice& FDev;
    int64_t FPos, FSize;
    int FAt = 0, FHave = 0;
    char FBuf[64 * 1024];
};
