#pragma once
// The walk of a JPEG's markers the readers before the decoder share (the
// picture's end for the download check, the bytes a decode reads): from
// the start of the file to its end-of-image marker, in blocks of 64 KB,
// never the whole file in memory. Any thread.

#include "Vcl/Imaging/BlockReader.h"

#include <QIODevice>

#include <algorithm>
#include <cstdint>

// Walks a JPEG's markers from its start: bytes between segments and the
// scans' data are passed over as libjpeg does. Each APPn and comment
// segment goes to Segment(marker, at, size, id, idSize) with the first 12
// bytes of its data. Past the end-of-image marker; -1 when the data ends
// first.
template <class F> int64_t WalkJpeg(QIODevice& Dev, F&& Segment)
{
    TByteStream s(Dev, 2);
    for (;;) {
        if (!s.SkipTo(0xFF)) return -1;
        int b;
        do b = s.Byte();
        while (b == 0xFF);
        if (b < 0) return -1;
        // Stuffed zero and restart markers belong to the scan.
        if (b == 0x00 || (b >= 0xD0 && b <= 0xD8) || b == 0x01) continue;
        if (b == 0xD9) return s.Pos();
        const int64_t at = s.Pos() - 2;
        const int hi = s.Byte(), lo = s.Byte();
        if (lo < 0 || ((hi << 8) | lo) < 2) return -1;
        const int64_t size = 2 + ((hi << 8) | lo);
        int64_t rest = size - 4;
        if ((b >= 0xE0 && b <= 0xEF) || b == 0xFE) {
            char id[12] = {};
            const int n = int(std::min<int64_t>(rest, 12));
            for (int i = 0; i < n; ++i) {
                const int v = s.Byte();
                if (v < 0) return -1;
                id[i] = char(v);
            }
            rest -= n;
            Segment(b, at, size, static_cast<const char*>(id), n);
        }
        if (!s.Skip(rest)) return -1;
    }
}

// Past the JPEG's end-of-image marker; -1 when the data ends first.
inline int64_t JpegEndOf(QIODevice& Dev)
{
    return WalkJpeg(Dev, [](int, int64_t, int64_t, const char*, int) {});
}
