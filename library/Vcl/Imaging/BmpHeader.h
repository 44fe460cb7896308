#pragma once
// The fields of a BMP file's headers that the readers before the decoder
// look at (the probe, the end of the picture, the check that the file holds
// its rows). The OS/2 core header (12 bytes) has 16-bit sides at 18 and 20
// and its bit count at 24; the larger ones (OS/2 2.x and Windows, 16 to 124
// bytes) 32-bit sides at 18 and 22, the bit count at 28 and the compression
// at 30 (which headers of under 40 bytes do not have: their callers decide).
// Any thread.

#include <climits>
#include <cstdint>

struct RBmpHeader {
    int64_t Offset = 0;       // of the pixels
    int64_t HeaderSize = 0;
    int64_t Width = 0;
    int64_t Height = 0;       // rows, whichever way they run
    bool HeightMin = false;   // INT32_MIN rows: no size at all
    int64_t Bpp = 0;          // 0 where the bytes do not reach it
    int64_t Compression = 0;  // 0 where the bytes do not reach it
};

// The first 26 bytes name the sides; 34 bring the bit count and compression
// of the larger headers. False when P is no BMP or too short for its sides.
inline bool ReadBmpHeader(const uint8_t* P, int64_t N, RBmpHeader& H)
{
    const auto le16 = [P](int At) { return int64_t(P[At] | P[At + 1] << 8); };
    const auto le32 = [P](int At) {
        return uint32_t(P[At]) | uint32_t(P[At + 1]) << 8 | uint32_t(P[At + 2]) << 16 | uint32_t(P[At + 3]) << 24;
    };
    if (N < 26 || P[0] != 'B' || P[1] != 'M') return false;
    H = {};
    H.Offset = le32(10);
    H.HeaderSize = le32(14);
    if (H.HeaderSize == 12) {
        H.Width = le16(18);
        H.Height = le16(20);
        H.Bpp = le16(24);
        return true;
    }
    H.Width = int32_t(le32(18));
    const int32_t rows = int32_t(le32(22));
    H.HeightMin = rows == INT32_MIN;
    H.Height = rows < 0 ? -int64_t(rows) : rows;
    if (N >= 34) {
        H.Bpp = le16(28);
        H.Compression = le32(30);
    }
    return true;
}
