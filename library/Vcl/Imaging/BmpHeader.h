#pragma once
// The fields of a BMP file's headers that the readers before the decoder
// look at (the probe, the end of the picture, the check that the file holds
// its rows). The OS/2 core header (12 bytes) has 16-bit sides at 18 and 20
// and its bit count at 24; the larger ones (OS/2 2.x and Windows, 16 to 124
// bytes) 32-bit sides at 18 and 22, the bit count at 28, the compression
// at 30 and the size of the pixel data at 34 (which headers of under 40
// bytes do not have: their callers decide).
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
    int64_t ImageSize = 0;    // the pixel data's bytes; 0 where not given or not reached
};

// The first 26 bytes name the sides; 34 bring the bit count and compression
// of the larger headers, 38 the size of their pixel data. False when P is no BMP or too short for its sides.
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
    if (N >= 38 && H.HeaderSize >= 40) H.ImageSize = le32(34);
    return true;
}

// Whether the pixels are stored uncompressed (bit fields are masks over
// uncompressed pixels).
inline bool BmpUncompressed(const RBmpHeader& H)
{
    return H.HeaderSize == 12 || H.Compression == 0 || H.Compression == 3 || H.Compression == 6;
}

// Where an uncompressed bitmap's rows end: Padded past the last row's
// padding, Pixels past its last pixel (some writers leave the padding
// out: a file reaching Pixels holds every pixel). False where the header
// names no such rows, or more than any file holds.
inline bool BmpRowsEnd(const RBmpHeader& H, int64_t& Pixels, int64_t& Padded)
{
    const int64_t w = H.Width, rows = H.Height, bpp = H.Bpp;
    if (!BmpUncompressed(H) || w <= 0 || w > (int64_t(1) << 31) || rows > (int64_t(1) << 31) || bpp <= 0
        || bpp > 64 || H.Offset < 0)
        return false;
    const int64_t stride = ((w * bpp + 31) / 32) * 4;
    if (rows > 0 && stride > (INT64_MAX - H.Offset) / rows) return false;
    Padded = H.Offset + stride * rows;
    Pixels = rows > 0 ? Padded - stride + (w * bpp + 7) / 8 : Padded;
    return true;
}
