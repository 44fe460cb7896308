#pragma once
// Small reads at any position of a device through one block of 64 KB: the
// chunk walks of PNG and WebP read 8 bytes a chunk, mostly forward, and a
// file of millions of empty chunks costs one read call a block, not two
// system calls a chunk. Any thread; one object per walk.

#include <QIODevice>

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
