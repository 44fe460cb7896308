#pragma once
// The walk of a JPEG's markers the readers before the decoder share (the
// picture's end for the download check, the bytes a decode reads): from
// the start of the file to its end-of-image marker (or, for a decode, no
// further than its frame's data can reach), in blocks of 64 KB, never the
// whole file in memory. Any thread.

#include "Vcl/Imaging/BlockReader.h"

#include <QIODevice>

#include <algorithm>
#include <cstdint>

// The most bytes a decoder reads between two markers of the frame whose
// header (SOFn's data after its length) is D: every block of the frame in
// one stretch, each block at most 64 Huffman codes of 32 bits (DC and AC
// alike) or 64 x 34 arithmetic decisions of 15 bits, every byte stuffed.
// Lossless frames take no more: 64 samples of 32 bits for each 8 x 8.
inline int64_t JpegFrameDataBound(int Marker, const uint8_t* D, int N)
{
    if (N < 6) return 0;
    const int64_t height = D[1] << 8 | D[2], width = D[3] << 8 | D[4];
    int hmax = 1, vmax = 1, units = 0;
    for (int i = 0; i < D[5] && 6 + 3 * i + 1 < N; ++i) {
        // libjpeg refuses factors outside 1 to 4.
        const int h = std::clamp(D[7 + 3 * i] >> 4, 1, 4), v = std::clamp(D[7 + 3 * i] & 15, 1, 4);
        hmax = std::max(hmax, h);
        vmax = std::max(vmax, v);
        units += h * v;
    }
    const int64_t blocks = (width + 8 * hmax - 1) / (8 * hmax) * ((height + 8 * vmax - 1) / (8 * vmax)) * units;
    const bool arithmetic = Marker >= 0xC9;
    return blocks * (arithmetic ? 64 * 34 * 15 / 8 * 2 : 64 * 32 / 8 * 2);
}

// Bytes passed over after a marker or segment beyond the frame's data
// (junk between segments, fill bytes) before a walk that bounds them stops,
// from the frame header on: before it libjpeg, like the walk to the
// frame's size (JpegFrameHeader), passes over any number of them.
constexpr int64_t kJpegJunkBytes = int64_t(1) << 20;

// The next marker from the stream's position, passing over the bytes
// before it and its fill bytes as libjpeg does (it warns of the first and
// takes the second silently); -1 when the data ends first, -2 when Limit
// comes first.
inline int NextJpegMarker(TByteStream& S, int64_t Limit = INT64_MAX)
{
    if (!S.SkipTo(0xFF, Limit)) return S.Pos() >= Limit ? -2 : -1;
    int b;
    do b = S.Byte();
    while (b == 0xFF && S.Pos() < Limit);
    if (b < 0) return -1;
    return b == 0xFF ? -2 : b;
}

// Walks a JPEG's markers from its start: bytes between segments and the
// scans' data are passed over as libjpeg does. Each APPn and comment
// segment goes to Segment(marker, at, size, id, idSize) with the first 12
// bytes of its data. Past the end-of-image marker; -1 when the data ends
// first. Bounded, the walk also stops, from the frame header on, where
// more bytes follow a marker than a decoder can read before the next one
// (JpegFrameDataBound and kJpegJunkBytes) and answers that position: the
// rest is no decoder's; data ending or broken before a frame header
// answers the end of the last whole segment (what follows holds no picture).
template <class F> int64_t WalkJpeg(QIODevice& Dev, F&& Segment, bool Bounded = false)
{
    TByteStream s(Dev, 2);
    int64_t most = kJpegJunkBytes;
    int64_t limit = INT64_MAX, segmentsEnd = s.Pos();
    bool framed = false;
    const auto ended = [&] { return Bounded && !framed ? segmentsEnd : -1; };
    for (;;) {
        const int b = NextJpegMarker(s, limit);
        if (b == -1) return ended();
        if (b == -2) return limit;
        // Stuffed zero and restart markers belong to the scan; a restart
        // starts a stretch of data of its own.
        if (b >= 0xD0 && b <= 0xD7 && Bounded && framed) limit = s.Pos() + most;
        if (b == 0x00 || (b >= 0xD0 && b <= 0xD8) || b == 0x01) continue;
        if (b == 0xD9) return s.Pos();
        const int64_t at = s.Pos() - 2;
        const int hi = s.Byte(), lo = s.Byte();
        if (lo < 0 || ((hi << 8) | lo) < 2) return ended();
        const int64_t size = 2 + ((hi << 8) | lo);
        int64_t rest = size - 4;
        if ((b >= 0xE0 && b <= 0xEF) || b == 0xFE) {
            char id[12] = {};
            const int n = int(std::min<int64_t>(rest, 12));
            for (int i = 0; i < n; ++i) {
                const int v = s.Byte();
                if (v < 0) return ended();
                id[i] = char(v);
            }
            rest -= n;
            Segment(b, at, size, static_cast<const char*>(id), n);
        } else if (Bounded && b >= 0xC0 && b <= 0xCF && b != 0xC4 && b != 0xC8 && b != 0xCC) {
            uint8_t frame[6 + 3 * 255];
            const int n = int(std::min<int64_t>(rest, sizeof frame));
            if (!s.Read(frame, n)) return ended();
            rest -= n;
            most = std::max(most, kJpegJunkBytes + JpegFrameDataBound(b, frame, n));
            framed = true;
        }
        if (!s.Skip(rest)) return ended();
        segmentsEnd = s.Pos();
        if (Bounded && framed) limit = s.Pos() + most;
    }
}

// Past the JPEG's end-of-image marker; -1 when the data ends first.
inline int64_t JpegEndOf(QIODevice& Dev)
{
    return WalkJpeg(Dev, [](int, int64_t, int64_t, const char*, int) {});
}

// The bytes a decoder can read of the JPEG: past its end-of-image marker,
// or up to where a stretch without markers outgrows its frame (WalkJpeg,
// bounded); -1 when the data ends first.
inline int64_t JpegDecodedEnd(QIODevice& Dev)
{
    return WalkJpeg(Dev, [](int, int64_t, int64_t, const char*, int) {}, true);
}
