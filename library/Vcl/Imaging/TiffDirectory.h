#pragma once
// The first directory of a TIFF (classic, or BigTIFF with 8-byte offsets)
// read entry by entry from a device, for what its header tells before a
// decode: the size probe and the kinds of TIFF the decoders refuse. A few
// bytes an entry, never the pixels. Any thread.

#include <QIODevice>

#include <algorithm>
#include <cstdint>

// Each entry of the first directory goes to Entry(tag, type, count, first)
// until it answers false: first is the entry's first value for an integer
// type (BYTE, SHORT, LONG, LONG8), read where the entry points when it is
// not held in the entry; 0 for other types or a value past the data. False
// when the device holds no TIFF or the entries read run past the data.
template <class F> bool ReadTiffDirectory(QIODevice& Dev, F&& Entry)
{
    uint8_t h[16];
    if (!Dev.seek(0) || Dev.read(reinterpret_cast<char*>(h), 8) != 8) return false;
    const bool le = h[0] == 'I' && h[1] == 'I';
    if (!le && !(h[0] == 'M' && h[1] == 'M')) return false;
    const auto u16 = [le](const uint8_t* p) { return le ? uint32_t(p[0] | p[1] << 8) : uint32_t(p[0] << 8 | p[1]); };
    const auto u32 = [&](const uint8_t* p) {
        return le ? u16(p) | u16(p + 2) << 16 : u16(p) << 16 | u16(p + 2);
    };
    const auto u64 = [&](const uint8_t* p) {
        return le ? uint64_t(u32(p)) | uint64_t(u32(p + 4)) << 32 : uint64_t(u32(p)) << 32 | u32(p + 4);
    };
    const auto read = [&Dev](uint64_t At, uint8_t* To, int N) {
        return At <= uint64_t(INT64_MAX) && Dev.seek(qint64(At)) && Dev.read(reinterpret_cast<char*>(To), N) == N;
    };
    const uint32_t magic = u16(h + 2);
    if (magic != 42 && magic != 43) return false;
    const bool big = magic == 43;
    uint64_t first = u32(h + 4);
    if (big) {
        if (u16(h + 4) != 8 || u16(h + 6) != 0 || !read(8, h + 8, 8)) return false;
        first = u64(h + 8);
    }
    uint8_t n[8];
    if (!read(first, n, big ? 8 : 2)) return false;
    const uint64_t count = big ? u64(n) : u16(n);
    const int entryBytes = big ? 20 : 12, fieldBytes = big ? 8 : 4;
    for (uint64_t i = 0; i < count && i < 65536; ++i) {
        uint8_t e[20];
        if (!read(first + (big ? 8 : 2) + i * entryBytes, e, entryBytes)) return false;
        const int tag = int(u16(e)), type = int(u16(e + 2));
        const uint64_t values = big ? u64(e + 4) : u32(e + 4);
        const int size = type == 1 ? 1 : type == 3 ? 2 : type == 4 ? 4 : type == 16 ? 8 : 0;
        const uint8_t* field = e + (big ? 12 : 8);
        uint8_t v[8] = {};
        if (size > 0 && values > 0) {
            if (values * size <= uint64_t(fieldBytes))
                std::copy(field, field + size, v);
            else if (!read(big ? u64(field) : u32(field), v, size))
                std::fill(v, v + 8, 0);
        }
        const uint64_t value = size == 1 ? v[0] : size == 2 ? u16(v) : size == 4 ? u32(v) : size == 8 ? u64(v) : 0;
        if (!Entry(tag, type, values, value)) break;
    }
    return true;
}
