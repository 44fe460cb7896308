#include "Vcl/Imaging/FastJpegDec.h"
#include "Vcl/Imaging/FastJpegDecKernels.h"

#include <algorithm>
#include <atomic>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <emmintrin.h>
#include <new>
#include <sys/mman.h>

#if !defined(__SSE2__)
#error "FastJpegDec needs SSE2 (the x86-64 baseline)"
#endif

// Design notes
// - Entropy data is read through a 64-bit bit buffer (MSB first). Between
//   0xFF bytes (found ahead with memchr) eight bytes are loaded at once
//   without a branch on their contents; near one, byte by byte with
//   0xFF 0x00 unstuffing, stopping in front of a marker.
// - Huffman codes of up to 11 bits take one lookup, which also gives the
//   coefficient's value when its bits fit in the 11 too; longer codes are
//   decoded by length (JPEG Annex F). An AC lookup gives up to two
//   coefficients and the end of block when all of them fit in its bits,
//   with each field a byte or two of its own, read without shifts or masks.
//   The bits an AC entry takes are in a table of their own (2 KB), the only
//   one on the chain from one lookup to the next; the 8-byte entries (16 KB
//   a table) are read beside it.
// - One refill serves two AC lookups, and both go ahead of it: the second
//   from the bits after the first entry's, which are in the buffer already.
//   So are a block's DC lookup and its first AC lookup. The refill's load
//   stays off the chain from one lookup to the next.
// - All blocks of an MCU are decoded in one call, with the reader's state in
//   registers, then go through the inverse DCT, which leaves them zero.
// - The inverse DCT (FastJpegDecKernels.h) is a row pass through basis
//   tables and a column butterfly with tangent constants, in single
//   precision; rows of zeros and zero terms are skipped. SSE2, AVX2 or
//   AVX-512 (two blocks side by side at once), chosen by the processor, with
//   the same pixels on every path. The AVX2 path stores 8 x 8 blocks
//   transposed, so that its row pass takes all rows at once, one per lane.
// - A chroma component sampled at half resolution is not upsampled later:
//   its inverse DCT is evaluated at 16 points in that direction, which is the
//   band-limited cosine interpolation at half-sample spacing.
// - Colour conversion writes each MCU once, straight into the pixel buffer,
//   with non-temporal stores (the buffer is far larger than the caches).
//
// Untrusted input: segment lengths are checked against the data, every
// table read is bounded, a frame larger than kJpegMaxSide or larger than its
// entropy data could possibly describe is refused before anything is allocated.

namespace {

// An AC entry that ends the block adds this to the position, which is 1 or
// more before it, so that the position reaches 64 (see AcEntry).
constexpr int kAcEndStep = 63;
// Positions the decoding loop may reach: 63, an entry's coefficients (32
// at most) and the end's step.
constexpr int kZigzagSize = 63 + 32 + kAcEndStep + 1;

constexpr auto kZigzag = [] {
    constexpr uint8_t order[64] = {
        0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
        41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
        30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};
    // Positions past the last land on the block's sink, which no kernel reads.
    std::array<uint8_t, kZigzagSize> t{};
    for (int i = 0; i < kZigzagSize; ++i) t[size_t(i)] = i < 64 ? order[i] : kBlockSink;
    return t;
}();

// The same positions in a block stored transposed (u * 8 + v), as the
// 8 x 8 inverse DCT of some vector paths reads it (TKernels::transposed8).
constexpr auto kZigzagT = [] {
    std::array<uint8_t, kZigzagSize> t{};
    for (int i = 0; i < kZigzagSize; ++i) {
        const int n = kZigzag[size_t(i)];
        t[size_t(i)] = uint8_t(n < 64 ? (n & 7) << 3 | n >> 3 : n);
    }
    return t;
}();

// Largest row among the zigzag positions 0..k: a bound of the non-zero rows.
constexpr auto kMaxRowUpTo = [] {
    std::array<uint8_t, 64> t{};
    int m = 0;
    for (int i = 0; i < 64; ++i) t[size_t(i)] = uint8_t(m = std::max(m, kZigzag[i] >> 3));
    return t;
}();

constexpr int kLookupBits = 11;

// An AC entry: up to two coefficients and the end of block when the first
// symbol is a coefficient (or the end) whose code and value fit the lookup;
// their fields are read straight from the table. Stored at zz[k + p1] and
// zz[k + p2] (a coefficient alone: its zero value stored after it; an end
// alone: zeros at k); adv moves k past them, plus kAcEndStep when they end
// the block, so that one test of k ends the loop. adv 0: the first symbol
// does not fit (bits: its code's length, p1 its run, p2 its size; a run of
// 16 zeros is size 0) or, with bits 0 too, its code is longer than the
// lookup.
struct AcEntry {
    uint8_t bits;   // bits of all the symbols and values taken
    uint8_t p1, p2;
    uint8_t adv;
    int16_t v1;
    int8_t v2;
    uint8_t bits1;  // bits of the first coefficient and its value alone
};
static_assert(sizeof(AcEntry) == 8);

struct HuffTable {
    // Indexed by the next kLookupBits bits.
    union {
        AcEntry ac[1 << kLookupBits];
        // DC: value << 5 | 16 | bits when code and value fit, else
        // size << 5 | bits; 0: a longer code.
        int16_t dc[1 << kLookupBits];
    };
    // AC: the entries' bits again. The chain from one lookup to the next goes
    // through this table only, 2 KB that stay in the first-level cache.
    uint8_t acBits[1 << kLookupBits];
    int32_t endBits;  // length of the end-of-block code
    int32_t maxcode[18];    // largest code of each length, -1 when none
    int32_t mincode[17];
    int32_t valptr[17];     // position of the length's first symbol
    const uint8_t* symbols; // inside the DHT segment of the input
    int32_t count;
    bool defined;
};

// Blocks of an MCU at most: three components of up to 4 x 4.
constexpr int kMaxMcuBlocks = 48;

struct Component {
    int H, V, blocks;
    int rh, rv;          // upsampling ratio
    int id;              // component identifier (the scan must name it)
    int tq, td, ta;      // quantization, DC and AC table numbers
    int32_t pred;        // DC predictor
    float* samples;      // this component's part of the MCU sample area
    alignas(16) float q[64];   // dequantization for the scan, natural order
    alignas(16) float qT[64];  // the same transposed
};

struct Decoder {
    RJpegImage pub;  // must stay first
    int state;
    int marker;
    int level;       // processor level
    const TKernels* kernels;
    const uint8_t* p;
    const uint8_t* end;
    int ncomp;
    int precision;
    Component comp[3];
    int hmax, vmax;
    int32_t paddedHeight;
    int32_t mcusPerRow, mcuCount, mcusLeft, mcuIndex;
    int32_t restartInterval;
    float* sampleArea;
    int sampleStride;  // floats per sample-area row (8 * hmax)
    alignas(16) float qt[4][64];
    bool qtDefined[4];
    bool frameSeen;
    // Colour markers: JFIF (APP0), and Adobe's (APP14) with its transform.
    bool sawJfif, sawAdobe;
    int adobeTransform;
    // The part asked for (width 0: the whole picture) and the MCU columns
    // and rows the buffer holds; MCUs from partEnd on are past its rows.
    int32_t askX, askY, askW, askH;
    int32_t col0, col1, row0;
    int32_t partEnd;
    HuffTable dc[4], ac[4];
    alignas(64) float samples[3 * 64 * 4 * 4];  // the MCU sample area of every component
    BlockCoefs blocks[kMaxMcuBlocks];  // one MCU's coefficients; zero between MCUs (the inverse DCT clears them)
};

// ------------------------------------------------------------------ bit reader

inline uint64_t LoadBE64(const uint8_t* p)
{
    uint64_t v;
    std::memcpy(&v, p, 8);
    return __builtin_bswap64(v);
}

inline bool HasFFByte(uint64_t w)
{
    const uint64_t x = ~w;  // a 0xFF byte becomes a zero byte
    return ((x - 0x0101010101010101ull) & ~x & 0x8080808080808080ull) != 0;
}

struct BitReader {
    const uint8_t* p;
    const uint8_t* end;
    const uint8_t* plainEnd;  // the next 0xFF byte (or the end): the bytes up to it need no unstuffing
    uint64_t buf;  // next bit in the most significant position
    int nbits;
    int fake;      // zero bits appended at a marker or the end of the data

    // Makes at least 56 bits available. Inside a stretch without 0xFF bytes
    // eight bytes are loaded at once, without a branch on their contents;
    // the bits past the whole bytes taken are the next byte's own, so the
    // next load ORs the same values over them.
    inline void Fill()
    {
        if (plainEnd - p >= 8) [[likely]] {
            buf |= LoadBE64(p) >> nbits;
            p += unsigned(63 - nbits) >> 3;
            nbits |= 56;
            return;
        }
        FillSlow();
    }
    // Byte by byte with 0xFF 0x00 unstuffing. At a marker or the end of the
    // data zero bytes are appended and counted; a block that consumes any of
    // them ran out of data (Exhausted).
    void FillSlow()
    {
        buf &= nbits ? ~0ull << (64 - nbits) : 0;
        while (nbits < 56) {
            if (p < end && fake == 0) {
                const uint8_t b = *p;
                if (b != 0xFF) {
                    ++p;
                    buf |= uint64_t(b) << (56 - nbits);
                    nbits += 8;
                    continue;
                }
                if (end - p >= 2 && p[1] == 0x00) {
                    p += 2;
                    buf |= uint64_t(0xFF) << (56 - nbits);
                    nbits += 8;
                    continue;
                }
                // a marker (or a lone 0xFF at the end) stays in the input
            }
            fake += 8;
            nbits += 8;
        }
        FindPlain();
    }
    void FindPlain()
    {
        if (fake || end - p < 8) {
            plainEnd = p;
            return;
        }
        const void* ff = std::memchr(p, 0xFF, size_t(end - p));
        plainEnd = ff ? static_cast<const uint8_t*>(ff) : end;
    }
    bool Exhausted() const { return nbits < fake; }
    inline uint32_t Get(int n)  // 1 <= n <= 31, after Fill
    {
        const uint32_t v = uint32_t(buf >> (64 - n));
        buf <<= n;
        nbits -= n;
        return v;
    }
    inline void Skip(int n)
    {
        buf <<= n;
        nbits -= n;
    }
};

// JPEG sign extension of an s-bit value (1 <= s <= 15), without a branch.
inline int32_t Extend(uint32_t v, int s)
{
    return int32_t(v) + ((int32_t(v - (1u << (s - 1))) >> 31) & (1 - (1 << s)));
}

enum { kErrEof = -1, kErrBad = -2 };

// Symbol of a code longer than the lookup (JPEG Annex F), or kErrBad for a
// code that matches no symbol; the caller has filled the buffer.
int DecodeLong(BitReader& br, const HuffTable& h)
{
    for (int len = kLookupBits + 1; len <= 16; ++len) {
        const int32_t code = int32_t(br.buf >> (64 - len));
        if (code <= h.maxcode[len]) {
            const int32_t idx = h.valptr[len] + code - h.mincode[len];
            if (idx < 0 || idx >= h.count) return kErrBad;
            br.Skip(len);
            return h.symbols[idx];
        }
    }
    return kErrBad;
}

// Bits of entry e up to the coefficient at the block's last position (k,
// the position after the entry's symbols, is 64 or more): the symbols after
// it are the next block's.
[[gnu::noinline]] int BitsToLastPosition(const HuffTable& act, const AcEntry& e, unsigned k)
{
    const bool end = e.adv >= kAcEndStep;
    const unsigned k0 = k - (e.adv - (end ? kAcEndStep : 0));
    if (k0 + e.p1 >= 63) return e.bits1;               // the first coefficient
    return int(e.bits) - (end ? act.endBits : 0);     // both coefficients
}

// Decodes one block's coefficients into b, whose rows are all zero on entry;
// returns 0 or an error code. Every code and its value take at most 31 bits,
// so one fill (to 56 bits) per coefficient is enough.
// zz: where each zigzag position is stored (kZigzag or kZigzagT).
inline int DecodeBlockIn(BitReader& br, const HuffTable& dct, const HuffTable& act, int32_t& pred, BlockCoefs& b,
                         const uint8_t* zz)
{
    // At least 25 bits are left at the start of a block (see below; the
    // run starts with a refill), so the DC lookup and the first AC lookup,
    // from the bits after a DC code and value that fit the lookup, go ahead
    // of the refill.
    const uint64_t head = br.buf;
    int32_t f = dct.dc[head >> (64 - kLookupBits)];
    const AcEntry* const tab = act.ac;
    const uint8_t* const bitsTab = act.acBits;
    // e: the index of the AC entry at the top.
    unsigned e = unsigned((head << (f & 15)) >> (64 - kLookupBits));
    br.Fill();
    if (f & 16) [[likely]] {
        br.Skip(f & 15);
        pred = int32_t(uint32_t(pred) + uint32_t(f >> 5));
    } else {
        int s;
        if (f) {
            br.Skip(f & 15);
            s = (f >> 5) & 15;
        } else {
            s = DecodeLong(br, dct);
            if (s < 0 || s > 15) return br.Exhausted() ? kErrEof : kErrBad;
        }
        if (s) pred = int32_t(uint32_t(pred) + uint32_t(Extend(br.Get(s), s)));
        e = unsigned(br.buf >> (64 - kLookupBits));
    }
    b.dense[0] = pred;
    // zk: zz at the position after the last coefficient written, so the last
    // one is at k - 1; only a run of 16 zeros moves k without a write.
    const uint8_t* zk = zz + 1;
    const uint8_t* const zEnd = zz + 64;
    unsigned zrlEnd = 0, lastBeforeZrl = 0;
    int32_t* const dense = b.dense;
    // Takes entry i; true when k reached 64 (the block's end).
    auto take = [&](unsigned i) {
        const AcEntry& a = tab[i];
        const unsigned n = bitsTab[i];
        br.buf <<= n;
        br.nbits -= n;
        dense[zk[a.p1]] = a.v1;
        dense[zk[a.p2]] = a.v2;
        zk += a.adv;
        return zk >= zEnd;
    };
    const AcEntry* ended = nullptr;  // the entry that took k to 64 or more
    uint64_t before = 0;
    while (zk < zEnd) {
        // At least 25 bits are left here (a refill leaves 56, an entry
        // takes at most 11, a code and its value 31), and so at the end of
        // the block. The entry at the top and the one after it (from the
        // bits after the first entry's, 22 at most) are looked up
        // ahead of the refill, which cannot change those bits and so stays
        // off their chain.
        if (tab[e].adv) [[likely]] {
            const unsigned n1 = bitsTab[e];
            const unsigned e2 = unsigned((br.buf << n1) >> (64 - kLookupBits));
            br.Fill();
            before = br.buf;
            if (take(e)) {
                ended = &tab[e];
                break;
            }
            if (tab[e2].adv) [[likely]] {
                before = br.buf;
                if (take(e2)) {
                    ended = &tab[e2];
                    break;
                }
                e = unsigned(br.buf >> (64 - kLookupBits));
                continue;
            }
        }
        br.Fill();
        e = unsigned(br.buf >> (64 - kLookupBits));
        int r, sz;
        if (const AcEntry& a = tab[e]; a.bits) {
            br.Skip(a.bits);
            r = a.p1;
            sz = a.p2;
        } else {
            const int rs = DecodeLong(br, act);
            if (rs < 0) return br.Exhausted() ? kErrEof : kErrBad;
            r = rs >> 4;
            sz = rs & 15;
        }
        if (sz) {
            zk += r;
            dense[*zk] = Extend(br.Get(sz), sz);
            ++zk;
        } else {
            if (r != 15) break;
            const unsigned k = unsigned(zk - zz);
            if (k != zrlEnd) lastBeforeZrl = k - 1;
            zk += 16;
            zrlEnd = k + 16;
        }
        e = unsigned(br.buf >> (64 - kLookupBits));
    }
    unsigned k = unsigned(zk - zz);
    if (ended) [[likely]] {
        if (ended->adv >= kAcEndStep) k -= kAcEndStep;
        if (k >= 64) {
            const int used = BitsToLastPosition(act, *ended, k);
            br.buf = before << used;
            br.nbits += int(ended->bits) - used;
        }
    }
    if (br.Exhausted()) return kErrEof;
    const int last = int(std::min(k == zrlEnd ? lastBeforeZrl : k - 1, 63u));
    b.last = last;
    b.maxRow = kMaxRowUpTo[last];
    return 0;
}

// The tables and predictor of each block of an MCU, in decoding order.
struct McuPlan {
    int count;
    const HuffTable* dc[kMaxMcuBlocks];
    const HuffTable* ac[kMaxMcuBlocks];
    const uint8_t* zz[kMaxMcuBlocks];
    int comp[kMaxMcuBlocks];
};

// Decodes the blocks of one MCU into blocks[0..plan.count). Works on a copy
// of the reader, which the stores of coefficients cannot touch, so that its
// state stays in registers across the MCU.
int DecodeMcu(BitReader& reader, const McuPlan& plan, int32_t* preds, BlockCoefs* blocks)
{
    BitReader br = reader;
    int err = 0;
    for (int i = 0; i < plan.count && !err; ++i)
        err = DecodeBlockIn(br, *plan.dc[i], *plan.ac[i], preds[plan.comp[i]], blocks[i], plan.zz[i]);
    reader = br;
    return err;
}

// ------------------------------------------------------------- segment parsing


inline int Read16(const uint8_t* p) { return (p[0] << 8) | p[1]; }

// The pixel buffer is a block of its own with a reference count in front,
// so that a bitmap can share it after the record is gone.
struct PixelBlock {
    std::atomic<int> refs;
    void* raw;
    size_t bytes;  // usable bytes from the aligned start
};

constexpr size_t kHugePage = size_t(2) << 20;

// The last large pixel block given back, kept for the next decode of a
// picture of about its size: a slideshow decodes picture after picture, and
// a fresh block costs a page fault and a zeroed page per 2 MB on first touch.
// Only up to a wallpaper's size (8K UHD, whole MCUs of 32 x 32): a panorama's
// block is not held until the next decode.
constexpr size_t kMaxSpareBytes = size_t(7680 + 32) * (4320 + 32) * 4;
struct SpareBlock {
    void* raw;
    size_t bytes;
};
std::atomic<SpareBlock*> gSpare{nullptr};

void FreeSpare(SpareBlock* s)
{
    if (!s) return;
    std::free(s->raw);
    delete s;
}

uint8_t* AllocPixels(size_t bytes)
{
    void* raw = nullptr;
    size_t capacity = bytes;
    if (SpareBlock* s = gSpare.exchange(nullptr, std::memory_order_acquire)) {
        if (s->bytes >= bytes && s->bytes / 2 <= bytes) {
            raw = s->raw;
            capacity = s->bytes;
            delete s;
        } else {
            FreeSpare(s);
        }
    }
    if (raw) {
        // reused as it is
    } else if (bytes >= kHugePage) {
        // Large pictures: huge pages make the first touch of the buffer far
        // cheaper (one fault per 2 MB instead of per 4 KB).
        if (posix_memalign(&raw, kHugePage, bytes + 128)) return nullptr;
#ifdef MADV_HUGEPAGE
        madvise(raw, (bytes + 128 + kHugePage - 1) & ~(kHugePage - 1), MADV_HUGEPAGE);
#endif
    } else {
        raw = std::malloc(bytes + 128);
        if (!raw) return nullptr;
    }
    auto* data = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(raw) + sizeof(PixelBlock) + 63) & ~uintptr_t(63));
    new (reinterpret_cast<PixelBlock*>(data) - 1) PixelBlock{{1}, raw, capacity};
    return data;
}

void ReleasePixels(uint8_t* data)
{
    if (!data) return;
    PixelBlock* h = reinterpret_cast<PixelBlock*>(data) - 1;
    if (h->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        void* raw = h->raw;
        const size_t bytes = h->bytes;
        h->~PixelBlock();
        if (bytes >= kHugePage && bytes <= kMaxSpareBytes) {
            auto* spare = new (std::nothrow) SpareBlock{raw, bytes};
            if (spare) {
                FreeSpare(gSpare.exchange(spare, std::memory_order_acq_rel));
                return;
            }
        }
        std::free(raw);
    }
}

}  // namespace

size_t JpegSpareBytes()
{
    const SpareBlock* s = gSpare.load(std::memory_order_acquire);
    return s ? s->bytes : 0;
}

namespace {

void ReleaseBuffer(Decoder& d)
{
    ReleasePixels(d.pub.Pixels);
    d.pub.Pixels = nullptr;
}

// Length-checked segment: on success seg/len hold its contents and d.p is
// moved past it.
bool TakeSegment(Decoder& d, const uint8_t*& seg, int& len)
{
    if (d.end - d.p < 2) {
        d.pub.Status = JPEG_EOF;
        return false;
    }
    const int total = Read16(d.p);
    if (total < 2) {
        d.pub.Status = JPEG_FORMATNOTSUPPORTED;
        return false;
    }
    if (d.end - d.p < total) {
        d.pub.Status = JPEG_EOF;
        return false;
    }
    seg = d.p + 2;
    len = total - 2;
    d.p += total;
    return true;
}

bool Unsupported(Decoder& d)
{
    d.pub.Status = JPEG_FORMATNOTSUPPORTED;
    return false;
}

bool ParseFrame(Decoder& d, const uint8_t* s, int len)
{
    // One frame a file: a second frame header is refused, as a conforming
    // decoder refuses it.
    if (d.frameSeen) return Unsupported(d);
    d.frameSeen = true;
    ReleaseBuffer(d);
    d.ncomp = 0;
    d.pub.BitsPerPixel = 32;
    if (len < 6) return Unsupported(d);
    const int precision = s[0];
    const int height = Read16(s + 1), width = Read16(s + 3);
    const int count = s[5];
    if (precision != 8 && precision != 12) return Unsupported(d);
    if (height == 0 || width == 0 || width > kJpegMaxSide || height > kJpegMaxSide) return Unsupported(d);
    if (count != 1 && count != 3) return Unsupported(d);
    if (len != 6 + 3 * count) return Unsupported(d);
    int hmax = 1, vmax = 1;
    for (int i = 0; i < count; ++i) {
        Component& c = d.comp[i];
        c.id = s[6 + 3 * i];
        const uint8_t hv = s[6 + 3 * i + 1];
        c.H = hv >> 4;
        c.V = hv & 15;
        c.tq = s[6 + 3 * i + 2];
        if (c.H == 0 || c.V == 0 || c.H > 4 || c.V > 4 || c.tq > 3) return Unsupported(d);
        if (count == 1) c.H = c.V = 1;  // a single-component scan is never interleaved: one block per MCU
        hmax = std::max(hmax, c.H);
        vmax = std::max(vmax, c.V);
    }
    if (hmax > 4 || vmax > 4) return Unsupported(d);
    int blocksPerMcu = 0;
    for (int i = 0; i < count; ++i) {
        Component& c = d.comp[i];
        if (hmax % c.H || vmax % c.V) return Unsupported(d);
        c.rh = hmax / c.H;
        c.rv = vmax / c.V;
        if (c.rh > 2 || c.rv > 2) return Unsupported(d);
        c.blocks = c.H * c.V;
        blocksPerMcu += c.blocks;
    }
    const int64_t mcuW = 8 * hmax, mcuH = 8 * vmax;
    const int64_t mcusPerRow = (width + mcuW - 1) / mcuW;
    const int64_t mcuRows = (height + mcuH - 1) / mcuH;
    const int64_t paddedW = mcusPerRow * mcuW, paddedH = mcuRows * mcuH;
    const int64_t pixels = paddedW * paddedH;
    const int64_t pixelBytes = pixels * 4;
    const int64_t total = pixelBytes + 128;
    if (pixels > INT32_MAX || pixelBytes > INT32_MAX || total > INT32_MAX) return Unsupported(d);
    // Every block takes at least two bits of entropy data (a DC and an AC
    // code): a frame that the rest of the data cannot fill is cut off.
    const int64_t mcuCount = mcusPerRow * mcuRows;
    if (mcuCount * blocksPerMcu > 4 * int64_t(d.end - d.p)) {
        d.pub.Status = JPEG_EOF;
        return false;
    }
    int64_t col0 = 0, col1 = mcusPerRow, row0 = 0, row1 = mcuRows;
    int64_t outW = width, outH = height, offX = 0, offY = 0;
    if (d.askW > 0) {
        const int64_t x0 = std::clamp<int64_t>(d.askX, 0, width), y0 = std::clamp<int64_t>(d.askY, 0, height);
        const int64_t x1 = std::clamp<int64_t>(int64_t(d.askX) + d.askW, 0, width);
        const int64_t y1 = std::clamp<int64_t>(int64_t(d.askY) + d.askH, 0, height);
        if (x1 <= x0 || y1 <= y0) return Unsupported(d);
        col0 = x0 / mcuW;
        col1 = (x1 + mcuW - 1) / mcuW;
        row0 = y0 / mcuH;
        row1 = (y1 + mcuH - 1) / mcuH;
        outW = x1 - x0;
        outH = y1 - y0;
        offX = x0 - col0 * mcuW;
        offY = y0 - row0 * mcuH;
    }
    const int64_t bufW = (col1 - col0) * mcuW, bufH = (row1 - row0) * mcuH;
    d.pub.Pixels = AllocPixels(size_t(bufW * bufH * 4));
    if (!d.pub.Pixels) {
        d.pub.Status = JPEG_OUTOFMEM;
        return false;
    }
    d.sampleArea = d.samples;
    d.sampleStride = int(mcuW);
    for (int i = 0; i < count; ++i) d.comp[i].samples = d.sampleArea + i * 64 * hmax * vmax;
    d.pub.Width = int32_t(outW);
    d.pub.Height = int32_t(outH);
    d.pub.OffsetX = int32_t(offX);
    d.pub.OffsetY = int32_t(offY);
    d.pub.PaddedWidth = int32_t(bufW);
    d.col0 = int32_t(col0);
    d.col1 = int32_t(col1);
    d.row0 = int32_t(row0);
    d.partEnd = int32_t(row1 * mcusPerRow);
    d.pub.Components = count;
    d.precision = precision;
    d.ncomp = count;
    d.hmax = hmax;
    d.vmax = vmax;
    d.paddedHeight = int32_t(paddedH);
    d.mcusPerRow = int32_t(mcusPerRow);
    d.mcuCount = int32_t(mcuCount);
    return true;
}

bool ParseDqt(Decoder& d, const uint8_t* s, int len)
{
    while (len > 0) {
        const int pq = s[0] >> 4, tq = s[0] & 15;
        if (pq > 1 || tq > 3) return Unsupported(d);
        const int need = 1 + 64 * (pq + 1);
        if (len < need) return Unsupported(d);
        for (int i = 0; i < 64; ++i)
            d.qt[tq][kZigzag[i]] = float(pq ? Read16(s + 1 + 2 * i) : s[1 + i]);
        d.qtDefined[tq] = true;
        s += need;
        len -= need;
    }
    return true;
}

bool ParseDht(Decoder& d, const uint8_t* s, int len)
{
    while (len > 0) {
        if (len < 17) return Unsupported(d);
        const int tc = s[0] >> 4, th = s[0] & 15;
        if (tc > 1 || th > 3) return Unsupported(d);
        HuffTable& h = tc ? d.ac[th] : d.dc[th];
        // Per lookup value, the first symbol alone: value << 16 | size << 12 |
        // run << 8 | bits, where bits covers the code and, when they fit, the
        // value bits too (size is then 0 and value the coefficient; an end of
        // block and a run of 16 zeros have value 0; DC: 32 in place of the
        // run when the value is there). 0: a longer code.
        int32_t fast[1 << kLookupBits];
        int total = 0;
        for (int i = 0; i < 16; ++i) total += s[1 + i];
        if (total > 256 || len < 17 + total) return Unsupported(d);
        std::memset(fast, 0, sizeof fast);  // the rest is set below
        h.endBits = 0;
        h.symbols = s + 17;
        h.count = total;
        // The entries share one end-of-block length: a table with end codes
        // of two lengths (a damaged one) is left to the general decoder.
        if (tc) {
            int endLength = 0;
            for (int l = 1, k = 0; l <= 16; ++l)
                for (int i = 0; i < s[l]; ++i, ++k)
                    if (h.symbols[k] == 0) {
                        if (endLength && endLength != l) return Unsupported(d);
                        endLength = l;
                    }
        }
        int32_t code = 0;
        int k = 0;
        for (int l = 1; l <= 16; ++l) {
            const int cnt = s[l];
            h.valptr[l] = k;
            h.mincode[l] = code;
            if (cnt == 0) {
                h.maxcode[l] = -1;
            } else {
                // Codes must fit their length without the all-ones code.
                if (code + cnt >= (1 << l)) return Unsupported(d);
                for (int i = 0; i < cnt; ++i, ++k, ++code) {
                    if (l > kLookupBits) continue;
                    const int rs = h.symbols[k], r = rs >> 4, sz = rs & 15;
                    const int first = code << (kLookupBits - l), last = (code + 1) << (kLookupBits - l);
                    for (int j = first; j < last; ++j) {
                        int32_t e;
                        const int size = tc ? sz : rs;  // value bits after the code
                        if (tc == 0 && rs > 15) {
                            e = 0;  // refused when a scan uses the table
                        } else if (size == 0) {
                            e = tc ? (r << 8) | l : 32 | l;
                        } else if (l + size <= kLookupBits) {
                            const uint32_t bits = uint32_t(j >> (kLookupBits - l - size)) & ((1u << size) - 1);
                            e = int32_t(uint32_t(Extend(bits, size)) << 16) | (tc ? r << 8 : 32) | (l + size);
                        } else {
                            e = (size << 12) | (r << 8) | l;
                        }
                        fast[j] = e;
                    }
                }
                h.maxcode[l] = code - 1;
            }
            code <<= 1;
        }
        h.maxcode[17] = INT32_MAX;
        if (tc == 0) {
            for (int j = 0; j < (1 << kLookupBits); ++j) {
                const int32_t f = fast[j];  // values of up to 10 bits, codes of up to 11
                h.dc[j] = int16_t(f & 32 ? (f >> 16) * 32 | 16 | (f & 31) : f ? ((f >> 12) & 15) << 5 | (f & 31) : 0);
            }
        } else {
            constexpr int mask = (1 << kLookupBits) - 1;
            auto isEnd = [&](int32_t f, int room) { return f && (f & ~63) == 0 && f <= room; };  // no value, no run
            for (int j = 0; j <= mask; ++j) {
                const int32_t f = fast[j];
                AcEntry e{};
                int used = f & 63;
                if (f >> 16) {
                    const int r1 = (f >> 8) & 15;
                    e.p1 = uint8_t(r1);
                    e.v1 = int16_t(f >> 16);
                    e.bits1 = uint8_t(used);
                    const int32_t g = fast[(j << used) & mask];
                    if ((g >> 16) && (g >> 16) >= -128 && (g >> 16) < 128 && (g & 63) <= kLookupBits - used) {
                        e.p2 = uint8_t(r1 + 1 + ((g >> 8) & 15));
                        e.v2 = int8_t(g >> 16);
                        e.adv = uint8_t(e.p2 + 1);
                        used += g & 63;
                    } else {
                        e.p2 = uint8_t(r1 + 1);
                        e.adv = e.p2;
                    }
                    const int32_t n = fast[(j << used) & mask];
                    if (isEnd(n, kLookupBits - used)) {
                        e.adv = uint8_t(e.adv + kAcEndStep);
                        used += n;
                    }
                    e.bits = uint8_t(used);
                } else if (isEnd(f, kLookupBits)) {
                    e.adv = kAcEndStep;
                    e.bits = uint8_t(used);
                    h.endBits = used;
                } else if (f) {
                    e.bits = uint8_t(used);           // the code alone
                    e.p1 = uint8_t((f >> 8) & 15);    // run
                    e.p2 = uint8_t((f >> 12) & 15);   // size
                }
                h.ac[j] = e;
                h.acBits[j] = e.bits;
            }
        }
        h.defined = true;
        s += 17 + total;
        len -= 17 + total;
    }
    return true;
}

// ----------------------------------------------------------------- MCU decode

// Whether the component's blocks are stored transposed, and its
// dequantization with them.
bool Transposed(const Decoder& d, const Component& c)
{
    return d.kernels->transposed8 && c.rh == 1 && c.rv == 1;
}

bool DecodeRun(Decoder& d)
{
    int32_t run = d.mcusLeft;
    if (d.restartInterval > 0) run = std::min(run, d.restartInterval);
    BitReader br{d.p, d.end, d.p, 0, 0, 0};
    br.FindPlain();
    if (run > 0) br.Fill();  // the blocks look up ahead of their first refill
    const int mcuW = 8 * d.hmax, mcuH = 8 * d.vmax;
    McuLayout layout;
    layout.ncomp = d.ncomp;
    for (int ci = 0; ci < d.ncomp; ++ci) {
        const Component& c = d.comp[ci];
        layout.comp[ci] = {c.H, c.V, c.rh, c.rv, Transposed(d, c) ? c.qT : c.q, c.samples};
    }
    layout.sampleStride = d.sampleStride;
    layout.w = mcuW;
    layout.h = mcuH;
    layout.dstStride = d.pub.PaddedWidth * 4;
    const McuFn mcu = d.kernels->mcu;
    auto fail = [&](int err) {
        _mm_sfence();
        d.pub.Status = err == kErrEof ? JPEG_EOF : JPEG_FORMATNOTSUPPORTED;
        return false;
    };
    McuPlan plan;
    plan.count = 0;
    int32_t preds[3];
    for (int ci = 0; ci < d.ncomp; ++ci) {
        const Component& c = d.comp[ci];
        for (int i = 0; i < c.blocks; ++i, ++plan.count) {
            plan.dc[plan.count] = &d.dc[c.td];
            plan.ac[plan.count] = &d.ac[c.ta];
            plan.zz[plan.count] = Transposed(d, c) ? kZigzagT.data() : kZigzag.data();
            plan.comp[plan.count] = ci;
        }
        preds[ci] = c.pred;
    }
    BlockCoefs* const blocks = d.blocks;
    for (int32_t m = 0; m < run; ++m) {
        const int err = DecodeMcu(br, plan, preds, blocks);
        if (err) return fail(err);
        const int32_t row = d.mcuIndex / d.mcusPerRow - d.row0, col = d.mcuIndex % d.mcusPerRow - d.col0;
        if (row >= 0 && col >= 0 && d.mcuIndex % d.mcusPerRow < d.col1 && d.mcuIndex < d.partEnd)
            mcu(layout, blocks, d.pub.Pixels + (int64_t(row) * mcuH * d.pub.PaddedWidth + int64_t(col) * mcuW) * 4);
        else
            std::memset(static_cast<void*>(blocks), 0, sizeof(BlockCoefs) * size_t(plan.count));  // outside the part
        ++d.mcuIndex;
    }
    _mm_sfence();  // the pixel rows are written with non-temporal stores
    for (int ci = 0; ci < d.ncomp; ++ci) d.comp[ci].pred = preds[ci];
    d.mcusLeft -= run;
    d.p = br.p;  // unconsumed bytes before the next marker are skipped by the marker search
    // A part's rows end above the picture's last: the rows below are read
    // all the same (without the inverse DCT), so that a part decodes only
    // where the whole picture does.
    return true;
}

// Three components stored as R, G, B rather than YCbCr, as libjpeg decides
// it: JFIF means YCbCr; else Adobe's transform 0 means RGB; else the
// component ids 'R', 'G', 'B' do.
bool StoredAsRgb(const Decoder& d)
{
    if (d.ncomp != 3 || d.sawJfif) return false;
    if (d.sawAdobe) return d.adobeTransform == 0;
    return d.comp[0].id == 'R' && d.comp[1].id == 'G' && d.comp[2].id == 'B';
}

bool ParseScan(Decoder& d, const uint8_t* s, int len)
{
    if (len < 1) return Unsupported(d);
    // The colour conversion is YCbCr's only: RGB files go to the general decoder.
    if (StoredAsRgb(d)) return Unsupported(d);
    const int ns = s[0];
    if (ns < 1 || ns != d.ncomp || len != 1 + 2 * ns + 3) return Unsupported(d);
    // 12-bit samples are brought to 8 bits by scaling the dequantization by 1/16.
    const float scale = d.precision == 12 ? 1.0f / 16.0f : 1.0f;
    for (int i = 0; i < ns; ++i) {
        Component& c = d.comp[i];
        // Scan components follow the frame's order and name its components.
        if (s[1 + 2 * i] != c.id) return Unsupported(d);
        const uint8_t t = s[1 + 2 * i + 1];
        c.td = t >> 4;
        c.ta = t & 15;
        if (c.td > 3 || c.ta > 3) return Unsupported(d);
        if (!d.dc[c.td].defined || !d.ac[c.ta].defined || !d.qtDefined[c.tq]) return Unsupported(d);
        // DC size categories above 15 cannot be decoded.
        const HuffTable& dct = d.dc[c.td];
        for (int k = 0; k < dct.count; ++k)
            if (dct.symbols[k] > 15) return Unsupported(d);
        for (int k = 0; k < 64; ++k) c.q[k] = c.qT[(k & 7) << 3 | k >> 3] = d.qt[c.tq][k] * scale;
        c.pred = 0;
    }
    d.mcusLeft = d.mcuCount;
    d.mcuIndex = 0;
    return DecodeRun(d);
}

// Next marker from d.p: skips to a 0xFF, over fill bytes, and over pairs
// whose second byte is no marker code.
bool NextMarker(Decoder& d)
{
    const uint8_t* p = d.p;
    while (p < d.end) {
        if (*p++ != 0xFF) continue;
        while (p < d.end && *p == 0xFF) ++p;
        if (p >= d.end) break;
        const uint8_t c = *p++;
        if (c == 0x00) continue;  // a stuffed 0xFF is no marker
        if (c == 0x01) continue;  // TEM stands alone
        d.marker = c;
        d.p = p;
        return true;
    }
    d.p = d.end;
    return false;
}

// One marker through the state table; false ends the decoding.
bool Dispatch(Decoder& d)
{
    const int m = d.marker;
    const uint8_t* seg;
    int len;
    switch (d.state) {
    case 0:
        if (m != 0xD8) return Unsupported(d);
        d.state = 1;
        return true;
    case 1:
        if (m == 0xC0 || m == 0xC1) return TakeSegment(d, seg, len) && ParseFrame(d, seg, len);
        if (m == 0xDB) return TakeSegment(d, seg, len) && ParseDqt(d, seg, len);
        if (m == 0xC4) return TakeSegment(d, seg, len) && ParseDht(d, seg, len);
        if (m == 0xDD) {
            if (!TakeSegment(d, seg, len)) return false;
            if (len != 2) return Unsupported(d);
            d.restartInterval = Read16(seg);
            return true;
        }
        // APPn and COM are skipped by their length (JFIF's and Adobe's read
        // for the colour space); JPGn and every other marker no conforming
        // decoder knows are refused.
        if ((m >= 0xE0 && m <= 0xEF) || m == 0xFE) {
            if (!TakeSegment(d, seg, len)) return false;
            // libjpeg's lengths: 14 bytes of JFIF's segment, 12 of Adobe's.
            if (m == 0xE0 && len >= 14 && std::memcmp(seg, "JFIF\0", 5) == 0) d.sawJfif = true;
            if (m == 0xEE && len >= 12 && std::memcmp(seg, "Adobe", 5) == 0) {
                d.sawAdobe = true;
                d.adobeTransform = seg[11];
            }
            return true;
        }
        if (m == 0xDA) {
            if (!TakeSegment(d, seg, len)) return false;
            d.state = 2;
            return ParseScan(d, seg, len);
        }
        return Unsupported(d);
    case 2:
        if (m >= 0xD0 && m <= 0xD7) {
            for (int i = 0; i < d.ncomp; ++i) d.comp[i].pred = 0;
            return DecodeRun(d);
        }
        if (m == 0xD9) {
            // An image cut short by an early end marker would show uninitialized memory.
            d.pub.Status = d.mcusLeft == 0 ? JPEG_OK : JPEG_EOF;
            d.state = 0;
            return false;
        }
        return Unsupported(d);
    default:
        return Unsupported(d);
    }
}

struct Sse {
    using T = __m128;
    static constexpr int L = 4;
    static T Set(float v) { return _mm_set1_ps(v); }
    static T Join(const __m128* h) { return h[0]; }
    static void Store(float* p, T v) { _mm_store_ps(p, v); }
    static T Add(T a, T b) { return _mm_add_ps(a, b); }
    static T Sub(T a, T b) { return _mm_sub_ps(a, b); }
    static T Mul(T a, T b) { return _mm_mul_ps(a, b); }
};

// The MCU writers on two SSE registers at a time: eight pixels, packed with
// saturation to 0..255.
struct Sse8 {
    struct T {
        __m128 a, b;
    };
    struct I {
        __m128i a, b;
    };
    static constexpr int L = 8;
    static T Set(float v) { return {_mm_set1_ps(v), _mm_set1_ps(v)}; }
    static T Load(const float* p) { return {_mm_load_ps(p), _mm_load_ps(p + 4)}; }
    static T Add(T x, T y) { return {_mm_add_ps(x.a, y.a), _mm_add_ps(x.b, y.b)}; }
    static T Mul(T x, T y) { return {_mm_mul_ps(x.a, y.a), _mm_mul_ps(x.b, y.b)}; }
    static I Cvt(T x) { return {_mm_cvtps_epi32(x.a), _mm_cvtps_epi32(x.b)}; }
    static I Pack(I b, I g, I r, I l)
    {
        const __m128i bg = _mm_packus_epi16(_mm_packs_epi32(b.a, b.b), _mm_packs_epi32(g.a, g.b));  // B0..7 G0..7
        const __m128i rl = _mm_packus_epi16(_mm_packs_epi32(r.a, r.b), _mm_packs_epi32(l.a, l.b));  // R0..7 L0..7
        const __m128i bgi = _mm_unpacklo_epi8(bg, _mm_srli_si128(bg, 8));
        const __m128i rli = _mm_unpacklo_epi8(rl, _mm_srli_si128(rl, 8));
        return {_mm_unpacklo_epi16(bgi, rli), _mm_unpackhi_epi16(bgi, rli)};
    }
    static void Stream(uint8_t* p, I v)
    {
        _mm_stream_si128(reinterpret_cast<__m128i*>(p), v.a);
        _mm_stream_si128(reinterpret_cast<__m128i*>(p + 16), v.b);
    }
};

std::atomic<int> gForcedPath{int(TJpegVectorPath::Auto)};

const TKernels* ChosenKernels()
{
    const auto path = TJpegVectorPath(gForcedPath.load(std::memory_order_relaxed));
    if (path == TJpegVectorPath::Sse2) return &Sse2Kernels();
    if (path != TJpegVectorPath::Avx2)
        if (const TKernels* k = Avx512Kernels()) return k;
    if (const TKernels* k = Avx2Kernels()) return k;
    return &Sse2Kernels();
}

int ProcessorLevel()
{
    __builtin_cpu_init();
    if (__builtin_cpu_supports("sse3")) return 4;
    if (__builtin_cpu_supports("sse2")) return 3;
    if (__builtin_cpu_supports("sse")) return 2;
    return 1;
}

// The last decoder record given back, kept for the next decode: a fresh
// one costs a page fault and a zeroed page for each 4 KB of its tables.
std::atomic<Decoder*> gSpareRecord{nullptr};

void FreeDecoder(Decoder* d)
{
    if (!d) return;
    ReleaseBuffer(*d);
    d->pub.Tag = 0;
    std::free(gSpareRecord.exchange(d, std::memory_order_acq_rel));
}

}  // namespace

namespace FastJpeg {

const IdctTables& Tables()
{
    static const IdctTables t = [] {
        IdctTables r{};
        const double pi = 3.14159265358979323846;
        auto c = [](int k) { return k == 0 ? std::sqrt(0.5) : 1.0; };
        // Factor of row v before an 8-point or a 16-point column pass.
        auto factor8 = [&](int v) { return v == 0 || v == 4 ? 1.0 : std::sqrt(2.0) * std::cos((v < 4 ? v : 8 - v) * pi / 16); };
        auto factor16 = [&](int v) { return v == 0 ? 1.0 : std::sqrt(2.0) * std::cos(v * pi / 32); };
        for (int k = 0; k < 2; ++k)
            for (int v = 0; v < 8; ++v) {
                const double f = k == 0 ? factor8(v) : factor16(v);
                for (int u = 0; u < 8; ++u) {
                    for (int x = 0; x < 4; ++x)
                        r.row8[k][v][u][x] = float(std::sqrt(2.0) / 8 * c(u) * std::cos((2 * x + 1) * u * pi / 16) * f);
                    for (int x = 0; x < 8; ++x)
                        r.row16[k][v][u][x] = float(std::sqrt(2.0) / 8 * c(u) * std::cos((2 * x + 1) * u * pi / 32) * f);
                }
            }
        return r;
    }();
    return t;
}

const TKernels& Sse2Kernels()
{
    static const TKernels k = MakeKernels<Sse, Sse8>();
    return k;
}

}  // namespace FastJpeg

bool JpegForceVectorPath(TJpegVectorPath Path)
{
    if (Path == TJpegVectorPath::Avx2 && !FastJpeg::Avx2Kernels()) return false;
    if (Path == TJpegVectorPath::Avx512 && !FastJpeg::Avx512Kernels()) return false;
    gForcedPath.store(int(Path), std::memory_order_relaxed);
    return true;
}

namespace {

uint8_t Decode(const void* Data, int32_t Size, int32_t Left, int32_t Top, int32_t Width, int32_t Height,
               RJpegImage*& Image)
{
    Image = nullptr;
    constexpr size_t kRecordSize = (sizeof(Decoder) + 63) & ~size_t(63);
    auto* d = gSpareRecord.exchange(nullptr, std::memory_order_acq_rel);
    if (!d) d = static_cast<Decoder*>(std::aligned_alloc(64, kRecordSize));
    if (!d) return JPEG_OUTOFMEM;
    // Everything zero but the Huffman tables, which are set whole when
    // defined, and the sample area, which each MCU writes whole before use.
    std::memset(static_cast<void*>(d), 0, offsetof(Decoder, dc));
    for (int i = 0; i < 4; ++i) d->dc[i].defined = d->ac[i].defined = false;
    std::memset(d->blocks, 0, sizeof d->blocks);
    d->pub.Tag = kJpegImageTag;
    d->pub.Status = JPEG_EOF;
    d->askX = Left;
    d->askY = Top;
    d->askW = std::max(Width, 0);
    d->askH = std::max(Height, 0);

    d->level = ProcessorLevel();
    if (d->level < 2) {
        FreeDecoder(d);
        return JPEG_CPUNOTSUPPORTED;
    }
    d->kernels = ChosenKernels();
    const uint8_t* data = static_cast<const uint8_t*>(Data);
    d->p = data;
    d->end = data && Size > 0 ? data + Size : data;
    while (NextMarker(*d)) {
        if (!Dispatch(*d)) break;
    }
    const uint8_t status = d->pub.Status;
    if (status != JPEG_OK) {
        FreeDecoder(d);
        return status;
    }
    Image = &d->pub;
    return JPEG_OK;
}

}  // namespace

uint8_t JpegDecode(const void* Data, int32_t Size, RJpegImage*& Image)
{
    return Decode(Data, Size, 0, 0, 0, 0, Image);
}

uint8_t JpegDecodeRegion(const void* Data, int32_t Size, int32_t Left, int32_t Top, int32_t Width, int32_t Height,
                         RJpegImage*& Image)
{
    Image = nullptr;
    if (Width <= 0 || Height <= 0) return JPEG_FORMATNOTSUPPORTED;
    return Decode(Data, Size, Left, Top, Width, Height, Image);
}

void JpegRetainPixels(const RJpegImage* Image)
{
    if (!Image || Image->Tag != kJpegImageTag || !Image->Pixels) return;
    (reinterpret_cast<PixelBlock*>(Image->Pixels) - 1)->refs.fetch_add(1, std::memory_order_relaxed);
}

void JpegReleasePixels(uint8_t* Pixels)
{
    ReleasePixels(Pixels);
}

void JpegFree(RJpegImage*& Image)
{
    if (!Image || Image->Tag != kJpegImageTag) return;
    FreeDecoder(reinterpret_cast<Decoder*>(Image));
    Image = nullptr;
}
