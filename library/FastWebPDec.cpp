#include "FastWebPDec.h"
#include "FastWebPDecTables.h"

#include "Platform/HugePages.h"
#include "Platform/WorkPool.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <emmintrin.h>
#include <thread>

// Design notes
// - The boolean decoder keeps 56 fresh bits at a time and marks the end of a
//   partition exactly where libwebp does: the first decision that needs a
//   byte past the end. Any such decision refuses the picture, as libwebp
//   refuses it.
// - Stages per macroblock row: parse (modes from the first partition, tokens
//   from the row's token partition, dequantized; the second-order DC
//   transform is applied here), reconstruct (prediction + inverse transforms
//   in a small work block, then copied to the planes), loop filter (in place
//   on the planes) and output (fancy upsampling to BGRA, or box averages for
//   a reduced decode). Each stage runs in row order, one thread at a time;
//   the output of separate rows runs side by side. The first slice keeps to
//   parsing (the longest stage) while other threads are in; they take
//   whatever else is ready. A thread alone takes everything, so it also
//   finishes.
// - Prediction reads the unfiltered bottom line of the row above from a copy
//   kept by the reconstruction, so filtering may follow right behind it.
// - Coefficient records live in a ring of kRingRows rows, the planes in a
//   ring of kPlaneRows rows.

namespace {

using namespace FastWebPTables;

constexpr int kRingRows = 8;    // rows of coefficient records
constexpr int kPlaneRows = 16;  // rows of the planes' ring
constexpr int kBps = 32;  // stride of the reconstruction work block
// Real pictures give coefficients within +-kMaxCoeff (second-order ones
// within 16 bits). Beyond, libwebp's vector transforms leave the integer
// result of the format (16-bit sums), so such data is refused and libwebp
// decodes it its own way.
constexpr int kMaxCoeff = 2048;

uint32_t LE24(const uint8_t* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16); }
uint32_t LE32(const uint8_t* p) { return LE24(p) | (uint32_t(p[3]) << 24); }

inline uint8_t Clip8(int v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); }

// ---------------------------------------------------------------------------
// Boolean decoder

struct TBoolReader {
    uint64_t Value = 0;
    int Bits = -8;         // bits of Value beyond the 8 of the current window, before the next decision's shift
    uint32_t Range = 255;  // 1..255, brought back to 128..255 by the next decision
    const uint8_t* Buf = nullptr;
    const uint8_t* End = nullptr;
    const uint8_t* Max = nullptr;  // bulk loads while Buf is below
    bool Eof = false;
    bool Big = false;  // a coefficient outside the range of real pictures

    void Init(const uint8_t* p, size_t n)
    {
        Value = 0;
        Bits = -8;
        Range = 255;
        Buf = p;
        End = p + n;
        Max = n >= 8 ? End - 7 : p;
        Eof = false;
        Load();
    }
    // Bulk loads inline; the last bytes of the partition out of line, on
    // copies, so that a reader held in a local stays in registers.
    [[gnu::always_inline]] inline void Load()
    {
        if (__builtin_expect(Buf < Max, 1)) {
            uint64_t v;
            std::memcpy(&v, Buf, 8);
            v = __builtin_bswap64(v) >> 8;
            Buf += 7;
            Value = (Value << 56) | v;
            Bits += 56;
        } else {
            const RTail t = LoadTail({Value, Buf, Bits, Eof}, End);
            Value = t.Value;
            Buf = t.Buf;
            Bits = t.Bits;
            Eof = t.Eof;
        }
    }
    struct RTail {
        uint64_t Value;
        const uint8_t* Buf;
        int Bits;
        bool Eof;
    };
    [[gnu::noinline]] static RTail LoadTail(RTail t, const uint8_t* End)
    {
        if (t.Buf < End) {
            t.Value = (t.Value << 8) | *t.Buf++;
            t.Bits += 8;
        } else if (!t.Eof) {
            t.Value <<= 8;
            t.Bits += 8;
            t.Eof = true;
        } else {
            t.Bits = 0;
        }
        return t;
    }
    [[gnu::always_inline]] inline int Get(int prob)
    {
        // The range is brought back to 8 bits here, not after the last
        // decision: its product with prob starts beside the shift.
        const uint32_t t = Range;
        const int s = 7 ^ (31 ^ __builtin_clz(t));  // 7 - floor(log2 t)
        Bits -= s;
        if (Bits < 0) Load();
        const int pos = Bits;
        const uint32_t rn = (t << s) - 1;  // range minus one
        const uint32_t split = (((t * uint32_t(prob)) << s) - uint32_t(prob)) >> 8;  // (rn * prob) >> 8
        const uint32_t value = uint32_t(Value >> pos);
        int bit;
        if (value > split) {
            Range = rn - split;
            Value -= uint64_t(split + 1) << pos;
            bit = 1;
        } else {
            Range = split + 1;
            bit = 0;
        }
        return bit;
    }
    // Get(128) without a branch on the bit, which is as likely 0 as 1: the
    // split is half the range, the bit a mask.
    [[gnu::always_inline]] inline int Signed(int v)
    {
        const uint32_t t = Range;
        const int s = 7 ^ (31 ^ __builtin_clz(t));  // 7 - floor(log2 t)
        Bits -= s;
        if (Bits < 0) Load();
        const int pos = Bits;
        const uint32_t rn = (t << s) - 1;
        const uint32_t split = rn >> 1;
        const uint32_t value = uint32_t(Value >> pos);
        const uint32_t mask = uint32_t(int32_t(split - value) >> 31);
        // ceil(rn / 2) for a 1, split + 1 for a 0
        Range = split + 1 + (mask & ((rn & 1) - 1));
        Value -= uint64_t((split + 1) & mask) << pos;
        return (v ^ int(mask)) - int(mask);
    }
    int Value_(int bits)
    {
        int v = 0;
        while (bits-- > 0) v |= Get(128) << bits;
        return v;
    }
    int SignedValue(int bits)
    {
        const int v = Value_(bits);
        return Get(128) ? -v : v;
    }
};

// ---------------------------------------------------------------------------
// Frame

struct RFilterInfo {
    uint8_t Limit;  // 0: not filtered
    uint8_t ILevel;
    uint8_t Inner;
    uint8_t Hev;
};

struct RQuant {
    int Y1[2], Y2[2], Uv[2];
};

// One macroblock's modes and dequantized coefficients.
struct RMbRecord {
    int16_t Coeffs[384];  // 16 luma blocks, 4 + 4 chroma blocks
    uint32_t NzY;         // 2 bits a luma block: 3 full, 2 three first, 1 DC only, 0 none
    uint32_t NzUv;
    uint8_t IsI4;
    uint8_t Segment;
    uint8_t Skip;
    uint8_t YMode;  // DC, TM, VE or HE as sub-block modes
    uint8_t UvMode;
    uint8_t Modes[16];
};

struct TFrame {
    int Width = 0, Height = 0;
    int MbW = 0, MbH = 0;
    // Header
    bool UseSegment = false, UpdateMap = false, AbsoluteDelta = true;
    int SegQuant[4] = {}, SegFilter[4] = {};
    uint8_t SegProbs[3] = {255, 255, 255};
    bool Simple = false;
    int Level = 0, Sharpness = 0;
    bool UseLfDelta = false;
    int RefDelta[4] = {}, ModeDelta[4] = {};
    int NumParts = 1;
    RQuant Quant[4];
    uint8_t Probs[4][8][3][11];
    // The same by coefficient position (its band's), one more past the last:
    // the address of a position's probabilities without a table lookup.
    uint8_t PosProbs[4][17][3][11];
    bool UseSkip = false;
    int SkipProb = 0;
    int FilterType = 0;  // 0 none, 1 simple, 2 normal
    RFilterInfo FStrength[4][2];

    TBoolReader Br;
    TBoolReader Parts[8];

    // Parse state
    std::unique_ptr<uint8_t[]> IntraTop;  // 4 sub-block modes a column
    std::unique_ptr<uint8_t[]> NzTop;     // 4 luma + 2 + 2 chroma bits, and the second-order flag
    std::unique_ptr<uint8_t[]> NzDcTop;
    RMbRecord* Ring = nullptr;       // kRingRows x MbW
    RFilterInfo* Filters = nullptr;  // MbW x MbH

    // Planes: a ring of PlaneRows macroblock rows, with 4 pixel rows in front
    // where the filter of the ring's first row sees the last row's bottom.
    int YStride = 0, UvStride = 0, PlaneRows = 0;
    uint8_t *YPlane = nullptr, *UPlane = nullptr, *VPlane = nullptr;
    uint8_t* YRow(int r) const { return YPlane + size_t(((r >> 4) % PlaneRows) * 16 + (r & 15) + 4) * size_t(YStride); }
    uint8_t* URow(int r) const { return UPlane + size_t(((r >> 3) % PlaneRows) * 8 + (r & 7) + 4) * size_t(UvStride); }
    uint8_t* VRow(int r) const { return VPlane + size_t(((r >> 3) % PlaneRows) * 8 + (r & 7) + 4) * size_t(UvStride); }
    // Unfiltered bottom lines of the last two reconstructed rows
    uint8_t *TopY = nullptr, *TopU = nullptr, *TopV = nullptr;
    // One block holds the records, filter strengths, planes and lines above,
    // on huge pages when large: fresh memory is costly to touch page by page.
    struct RFree {
        void operator()(uint8_t* p) const { std::free(p); }
    };
    std::unique_ptr<uint8_t, RFree> Arena;

    // Output
    int Shift = 0;
    uint8_t* Out = nullptr;
    ptrdiff_t OutStride = 0;
    int OutW = 0, OutH = 0;

    // Progress, in macroblock rows
    std::atomic<int> Moded{0}, Parsed{0}, Reconned{0};
    // Loop filter: rows are claimed in order (FilterNext) and filtered side
    // by side, each a wavefront behind the row above (FilterMbs: macroblocks
    // done per row); rows 0 .. Filtered - 1 are all done.
    std::atomic<int> FilterNext{0}, Filtered{0};
    std::unique_ptr<std::atomic<int>[]> FilterMbs;
    std::atomic<int> EmitNext{0}, EmitDone{0};
    std::atomic<int> EmitPrefix{0};  // rows 0 .. EmitPrefix - 1 are all out
    std::unique_ptr<std::atomic<uint8_t>[]> EmitFlags;
    // The planes' rows the YUV output copies to (else null)
    uint8_t *OutY = nullptr, *OutU = nullptr, *OutV = nullptr;
    // Output rows handed on as they are final (FastWebPDecodeBgra's OnRows)
    const std::function<void(int)>* OnRows = nullptr;
    std::atomic<bool> Notifying{false};
    int Notified = 0;  // macroblock rows handed on; under Notifying
    std::atomic<bool> Failed{false};
    std::atomic<bool> StageBusy[3] = {false, false, false};
    std::atomic<uint32_t> Progress{0};
    std::atomic<int> Active{0};        // threads in Work
    std::atomic<bool> ParserIn{false};  // the parsing thread is in Work
};

// ---------------------------------------------------------------------------
// Container and headers

struct RVp8Data {
    const uint8_t* P;
    size_t N;  // the chunk's payload
    int Width, Height;
};

bool FindVp8(const uint8_t* p, size_t n, RVp8Data& out)
{
    if (n < 12 + 8 + 10 || std::memcmp(p, "RIFF", 4) != 0 || std::memcmp(p + 8, "WEBP", 4) != 0) return false;
    const uint64_t riff = LE32(p + 4);
    if (riff < 12 || riff + 8 > n) return false;
    const size_t end = size_t(riff) + 8;
    size_t i = 12;
    bool extended = false;
    for (;;) {
        if (i + 8 > end) return false;
        const uint64_t len = LE32(p + i + 4);
        if (len > end - i - 8) return false;
        if (std::memcmp(p + i, "VP8 ", 4) == 0) {
            out.P = p + i + 8;
            out.N = size_t(len);
            break;
        }
        if (std::memcmp(p + i, "VP8X", 4) == 0) {
            if (i != 12 || len != 10) return false;
            if (p[i + 8] & (0x10 | 0x02)) return false;  // alpha or animation
            extended = true;
        } else if (!extended || std::memcmp(p + i, "ALPH", 4) == 0 || std::memcmp(p + i, "VP8L", 4) == 0
                   || std::memcmp(p + i, "ANIM", 4) == 0 || std::memcmp(p + i, "ANMF", 4) == 0) {
            return false;
        }
        i += 8 + size_t(len) + size_t(len & 1);
    }
    const uint8_t* v = out.P;
    const uint64_t chunk = LE32(v - 4);
    if (chunk < 10) return false;
    const uint32_t tag = LE24(v);
    if ((tag & 1) != 0 || ((tag >> 1) & 7) > 3 || ((tag >> 4) & 1) == 0) return false;
    if (v[3] != 0x9d || v[4] != 0x01 || v[5] != 0x2a) return false;
    out.Width = (v[6] | (v[7] << 8)) & 0x3fff;
    out.Height = (v[8] | (v[9] << 8)) & 0x3fff;
    if (out.Width == 0 || out.Height == 0) return false;
    // The first partition codes more than a bit for each macroblock: its
    // count is bounded by the chunk before anything is allocated.
    const uint64_t mbs = uint64_t((out.Width + 15) >> 4) * uint64_t((out.Height + 15) >> 4);
    if (mbs > 8 * chunk + 64) return false;
    if (extended) {
        const uint8_t* x = p + 12 + 8;
        const int cw = int(LE24(x + 4)) + 1, ch = int(LE24(x + 7)) + 1;
        if (cw != out.Width || ch != out.Height) return false;
    }
    return true;
}

bool ParseHeaders(TFrame& f, const RVp8Data& d)
{
    const uint8_t* buf = d.P;
    size_t size = d.N;
    const uint32_t partLen = LE24(buf) >> 5;
    buf += 10;
    size -= 10;
    if (partLen > size) return false;
    f.Width = d.Width;
    f.Height = d.Height;
    f.MbW = (f.Width + 15) >> 4;
    f.MbH = (f.Height + 15) >> 4;
    TBoolReader& br = f.Br;
    br.Init(buf, partLen);
    br.Value_(1);  // colour space
    br.Value_(1);  // clamping type
    f.UseSegment = br.Value_(1);
    if (f.UseSegment) {
        f.UpdateMap = br.Value_(1);
        if (br.Value_(1)) {
            f.AbsoluteDelta = br.Value_(1);
            for (int s = 0; s < 4; ++s) f.SegQuant[s] = br.Value_(1) ? br.SignedValue(7) : 0;
            for (int s = 0; s < 4; ++s) f.SegFilter[s] = br.Value_(1) ? br.SignedValue(6) : 0;
        }
        if (f.UpdateMap)
            for (int s = 0; s < 3; ++s) f.SegProbs[s] = uint8_t(br.Value_(1) ? br.Value_(8) : 255);
    }
    f.Simple = br.Value_(1);
    f.Level = br.Value_(6);
    f.Sharpness = br.Value_(3);
    f.UseLfDelta = br.Value_(1);
    if (f.UseLfDelta && br.Value_(1)) {
        for (int i = 0; i < 4; ++i)
            if (br.Value_(1)) f.RefDelta[i] = br.SignedValue(6);
        for (int i = 0; i < 4; ++i)
            if (br.Value_(1)) f.ModeDelta[i] = br.SignedValue(6);
    }
    // Token partitions
    {
        const uint8_t* pbuf = buf + partLen;
        const size_t psize = size - partLen;
        const int last = (1 << br.Value_(2)) - 1;
        f.NumParts = last + 1;
        if (psize < size_t(3 * last)) return false;
        const uint8_t* sz = pbuf;
        const uint8_t* start = pbuf + 3 * last;
        size_t left = psize - size_t(3 * last);
        for (int p = 0; p < last; ++p) {
            size_t n = LE24(sz);
            if (n > left) n = left;
            f.Parts[p].Init(start, n);
            start += n;
            left -= n;
            sz += 3;
        }
        f.Parts[last].Init(start, left);
        if (start >= pbuf + psize) return false;
    }
    // Quantizers
    {
        const int q0 = br.Value_(7);
        const int dy1dc = br.Value_(1) ? br.SignedValue(4) : 0;
        const int dy2dc = br.Value_(1) ? br.SignedValue(4) : 0;
        const int dy2ac = br.Value_(1) ? br.SignedValue(4) : 0;
        const int duvdc = br.Value_(1) ? br.SignedValue(4) : 0;
        const int duvac = br.Value_(1) ? br.SignedValue(4) : 0;
        const auto clip = [](int v, int m) { return v < 0 ? 0 : v > m ? m : v; };
        for (int s = 0; s < 4; ++s) {
            int q = q0;
            if (f.UseSegment) {
                q = f.SegQuant[s];
                if (!f.AbsoluteDelta) q += q0;
            }
            RQuant& m = f.Quant[s];
            m.Y1[0] = kDcQuant[clip(q + dy1dc, 127)];
            m.Y1[1] = kAcQuant[clip(q, 127)];
            m.Y2[0] = kDcQuant[clip(q + dy2dc, 127)] * 2;
            m.Y2[1] = (kAcQuant[clip(q + dy2ac, 127)] * 101581) >> 16;
            if (m.Y2[1] < 8) m.Y2[1] = 8;
            m.Uv[0] = kDcQuant[clip(q + duvdc, 117)];
            m.Uv[1] = kAcQuant[clip(q + duvac, 127)];
        }
    }
    br.Value_(1);  // refresh of the probabilities: meaningless in a still picture
    for (int t = 0; t < 4; ++t)
        for (int b = 0; b < 8; ++b)
            for (int c = 0; c < 3; ++c)
                for (int p = 0; p < 11; ++p)
                    f.Probs[t][b][c][p] = uint8_t(br.Get(kCoeffUpdateProbs[t][b][c][p]) ? br.Value_(8) : kCoeffProbs[t][b][c][p]);
    for (int t = 0; t < 4; ++t)
        for (int n = 0; n < 17; ++n) std::memcpy(f.PosProbs[t][n], f.Probs[t][kBands[n]], sizeof f.PosProbs[t][n]);
    f.UseSkip = br.Value_(1);
    if (f.UseSkip) f.SkipProb = br.Value_(8);
    if (br.Eof) return false;

    f.FilterType = f.Level == 0 ? 0 : f.Simple ? 1 : 2;
    for (int s = 0; s < 4; ++s) {
        int base = f.Level;
        if (f.UseSegment) {
            base = f.SegFilter[s];
            if (!f.AbsoluteDelta) base += f.Level;
        }
        for (int i4 = 0; i4 <= 1; ++i4) {
            RFilterInfo& fi = f.FStrength[s][i4];
            int level = base;
            if (f.UseLfDelta) {
                level += f.RefDelta[0];
                if (i4) level += f.ModeDelta[0];
            }
            level = level < 0 ? 0 : level > 63 ? 63 : level;
            fi = RFilterInfo{0, 0, uint8_t(i4), 0};
            if (level > 0) {
                int ilevel = level;
                if (f.Sharpness > 0) {
                    ilevel >>= f.Sharpness > 4 ? 2 : 1;
                    if (ilevel > 9 - f.Sharpness) ilevel = 9 - f.Sharpness;
                }
                if (ilevel < 1) ilevel = 1;
                fi.ILevel = uint8_t(ilevel);
                fi.Limit = uint8_t(2 * level + ilevel);
                fi.Hev = uint8_t(level >= 40 ? 2 : level >= 15 ? 1 : 0);
            }
        }
    }
    return true;
}

// ---------------------------------------------------------------------------
// Parsing

[[gnu::always_inline]] inline int LargeValue(TBoolReader& br, const uint8_t* p)
{
    int v;
    if (!br.Get(p[3])) {
        v = !br.Get(p[4]) ? 2 : 3 + br.Get(p[5]);
    } else if (!br.Get(p[6])) {
        if (!br.Get(p[7])) {
            v = 5 + br.Get(159);
        } else {
            v = 7 + 2 * br.Get(165);
            v += br.Get(145);
        }
    } else {
        static const uint8_t* const kCats[4] = {kCat3, kCat4, kCat5, kCat6};
        const int bit1 = br.Get(p[8]);
        const int bit0 = br.Get(p[9 + bit1]);
        const int cat = 2 * bit1 + bit0;
        v = 0;
        for (const uint8_t* t = kCats[cat]; *t; ++t) v += v + br.Get(*t);
        v += 3 + (8 << cat);
    }
    return v;
}

// Reads one block's tokens from index n on; returns the index past the last
// one read (0..16).
template <bool Bounded>
[[gnu::always_inline]] inline int Coeffs(TBoolReader& br, const uint8_t (*probs)[3][11], int ctx, const int* dq, int n, int16_t* out)
{
    // probs: by position (TFrame::PosProbs)
    const uint8_t* p = probs[n][ctx];
    for (; n < 16; ++n) {
        if (!br.Get(p[0])) return n;
        while (!br.Get(p[1])) {
            p = probs[++n][0];
            if (n == 16) return 16;
        }
        int v;
        if (!br.Get(p[2])) {
            v = 1;
            p = probs[n + 1][1];
        } else {
            v = LargeValue(br, p);
            p = probs[n + 1][2];
        }
        const int c = br.Signed(v) * dq[n > 0];
        if (Bounded)
            br.Big |= unsigned(c + kMaxCoeff) >= unsigned(2 * kMaxCoeff);
        else
            br.Big |= c != int16_t(c);
        out[kZigzag[n]] = int16_t(c);
    }
    return 16;
}

inline uint32_t NzCode(uint32_t bits, int nz, int dcNz)
{
    return (bits << 2) | uint32_t(nz > 3 ? 3 : nz > 1 ? 2 : dcNz);
}

void InverseWht(const int16_t* in, int16_t* out)
{
    int tmp[16];
    for (int i = 0; i < 4; ++i) {
        const int a0 = in[0 + i] + in[12 + i];
        const int a1 = in[4 + i] + in[8 + i];
        const int a2 = in[4 + i] - in[8 + i];
        const int a3 = in[0 + i] - in[12 + i];
        tmp[0 + i] = a0 + a1;
        tmp[8 + i] = a0 - a1;
        tmp[4 + i] = a3 + a2;
        tmp[12 + i] = a3 - a2;
    }
    for (int i = 0; i < 4; ++i) {
        const int dc = tmp[0 + i * 4] + 3;
        const int a0 = dc + tmp[3 + i * 4];
        const int a1 = tmp[1 + i * 4] + tmp[2 + i * 4];
        const int a2 = tmp[1 + i * 4] - tmp[2 + i * 4];
        const int a3 = dc - tmp[3 + i * 4];
        out[0] = int16_t((a0 + a1) >> 3);
        out[16] = int16_t((a3 + a2) >> 3);
        out[32] = int16_t((a0 - a1) >> 3);
        out[48] = int16_t((a3 - a2) >> 3);
        out += 64;
    }
}

// Modes of macroblock row y from the first partition; false at its end.
bool ParseModesRow(TFrame& f, int y)
{
    // A copy, kept in registers through the row.
    TBoolReader br = f.Br;
    RMbRecord* rec = f.Ring + size_t(y % kRingRows) * size_t(f.MbW);
    uint8_t left[4] = {B_DC, B_DC, B_DC, B_DC};
    for (int x = 0; x < f.MbW; ++x) {
        RMbRecord& m = rec[x];
        uint8_t* top = f.IntraTop.get() + 4 * x;
        m.Segment = 0;
        if (f.UpdateMap) m.Segment = uint8_t(!br.Get(f.SegProbs[0]) ? br.Get(f.SegProbs[1]) : br.Get(f.SegProbs[2]) + 2);
        m.Skip = uint8_t(f.UseSkip ? br.Get(f.SkipProb) : 0);
        m.IsI4 = !br.Get(145);
        if (!m.IsI4) {
            const int ymode = br.Get(156) ? (br.Get(128) ? B_TM : B_HE) : (br.Get(163) ? B_VE : B_DC);
            m.YMode = uint8_t(ymode);
            std::memset(top, ymode, 4);
            std::memset(left, ymode, 4);
        } else {
            for (int r = 0; r < 4; ++r) {
                int ymode = left[r];
                for (int c = 0; c < 4; ++c) {
                    const uint8_t* prob = kBModeProbs[top[c]][ymode];
                    int i = kBModeTree[br.Get(prob[0])];
                    while (i > 0) i = kBModeTree[i + br.Get(prob[i >> 1])];
                    ymode = -i;
                    top[c] = uint8_t(ymode);
                }
                std::memcpy(m.Modes + 4 * r, top, 4);
                left[r] = uint8_t(ymode);
            }
        }
        m.UvMode = !br.Get(142) ? B_DC : !br.Get(114) ? B_VE : br.Get(183) ? B_TM : B_HE;
    }
    f.Br = br;
    return !br.Eof;
}

// Coefficients of macroblock row y from its token partition; false at the
// partition's end. The records' coefficients are zero on entry.
bool ParseTokensRow(TFrame& f, int y)
{
    // A copy, kept in registers through the row.
    TBoolReader& part = f.Parts[y & (f.NumParts - 1)];
    TBoolReader tr = part;
    RMbRecord* rec = f.Ring + size_t(y % kRingRows) * size_t(f.MbW);
    RFilterInfo* filt = f.Filters + size_t(y) * size_t(f.MbW);
    uint8_t nzLeft = 0, nzDcLeft = 0;
    for (int x = 0; x < f.MbW; ++x) {
        RMbRecord& m = rec[x];
        const int segment = m.Segment;
        uint8_t& nzT = f.NzTop[size_t(x)];
        uint8_t& nzDcT = f.NzDcTop[size_t(x)];
        bool anyNz = false;
        if (!m.Skip) {
            const RQuant& q = f.Quant[segment];
            int16_t* dst = m.Coeffs;
            int first;
            const uint8_t(*acProbs)[3][11];
            if (!m.IsI4) {
                int16_t dc[16] = {};
                const int ctx = nzDcT + nzDcLeft;
                const int nz = Coeffs<false>(tr, f.PosProbs[1], ctx, q.Y2, 0, dc);
                nzDcT = nzDcLeft = uint8_t(nz > 0);
                if (nz > 1) {
                    InverseWht(dc, dst);
                    for (int i = 0; i < 256; i += 16) tr.Big |= unsigned(dst[i] + kMaxCoeff) >= unsigned(2 * kMaxCoeff);
                } else {
                    const int dc0 = (dc[0] + 3) >> 3;
                    tr.Big |= unsigned(dc0 + kMaxCoeff) >= unsigned(2 * kMaxCoeff);
                    for (int i = 0; i < 256; i += 16) dst[i] = int16_t(dc0);
                }
                first = 1;
                acProbs = f.PosProbs[0];
            } else {
                first = 0;
                acProbs = f.PosProbs[3];
            }
            uint32_t tnz = nzT & 0x0f;
            uint32_t lnz = nzLeft & 0x0f;
            uint32_t nzY = 0;
            for (int r = 0; r < 4; ++r) {
                int l = lnz & 1;
                uint32_t bits = 0;
                for (int c = 0; c < 4; ++c) {
                    const int ctx = l + int(tnz & 1);
                    const int nz = Coeffs<true>(tr, acProbs, ctx, q.Y1, first, dst);
                    l = nz > first;
                    tnz = (tnz >> 1) | (uint32_t(l) << 7);
                    bits = NzCode(bits, nz, dst[0] != 0);
                    dst += 16;
                }
                tnz >>= 4;
                lnz = (lnz >> 1) | (uint32_t(l) << 7);
                nzY = (nzY << 8) | bits;
            }
            uint32_t outT = tnz, outL = lnz >> 4;
            uint32_t nzUv = 0;
            for (int ch = 0; ch < 4; ch += 2) {
                uint32_t bits = 0;
                uint32_t t = uint32_t(nzT) >> (4 + ch);
                uint32_t lz = uint32_t(nzLeft) >> (4 + ch);
                for (int r = 0; r < 2; ++r) {
                    int l = lz & 1;
                    for (int c = 0; c < 2; ++c) {
                        const int ctx = l + int(t & 1);
                        const int nz = Coeffs<true>(tr, f.PosProbs[2], ctx, q.Uv, 0, dst);
                        l = nz > 0;
                        t = (t >> 1) | (uint32_t(l) << 3);
                        bits = NzCode(bits, nz, dst[0] != 0);
                        dst += 16;
                    }
                    t >>= 2;
                    lz = (lz >> 1) | (uint32_t(l) << 5);
                }
                nzUv |= bits << (4 * ch);
                outT |= (t << 4) << ch;
                outL |= (lz & 0xf0) << ch;
            }
            nzT = uint8_t(outT);
            nzLeft = uint8_t(outL);
            m.NzY = nzY;
            m.NzUv = nzUv;
            anyNz = (nzY | nzUv) != 0;
        } else {
            nzT = 0;
            nzLeft = 0;
            if (!m.IsI4) nzDcT = nzDcLeft = 0;
            m.NzY = 0;
            m.NzUv = 0;
        }
        if (f.FilterType > 0) {
            RFilterInfo fi = f.FStrength[segment][m.IsI4];
            fi.Inner |= uint8_t(anyNz);
            filt[x] = fi;
        }
        if (tr.Eof || tr.Big) {
            part = tr;
            return false;
        }
    }
    part = tr;
    return true;
}

// ---------------------------------------------------------------------------
// Reconstruction

// In 16-bit lanes, one lane a column: coefficients within kMaxCoeff keep
// every sum below 2^15, so the results are the formulas' own.
inline __m128i Mul1V(__m128i x) { return _mm_add_epi16(_mm_mulhi_epi16(x, _mm_set1_epi16(20091)), x); }
// 35468 / 2^16 as (35468 - 2^16) / 2^16 + 1
inline __m128i Mul2V(__m128i x) { return _mm_add_epi16(_mm_mulhi_epi16(x, _mm_set1_epi16(int16_t(35468 - 65536))), x); }

// Transposes the 4 x 4 16-bit values in the low halves of r[0..3].
inline void Transpose4x4(__m128i* r)
{
    const __m128i a = _mm_unpacklo_epi16(r[0], r[1]), b = _mm_unpacklo_epi16(r[2], r[3]);
    const __m128i lo = _mm_unpacklo_epi32(a, b), hi = _mm_unpackhi_epi32(a, b);
    r[0] = lo;
    r[1] = _mm_srli_si128(lo, 8);
    r[2] = hi;
    r[3] = _mm_srli_si128(hi, 8);
}

void TransformFull(const int16_t* in, uint8_t* dst)
{
    __m128i r[4];
    for (int k = 0; k < 4; ++k) r[k] = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + 4 * k));
    {
        const __m128i a = _mm_add_epi16(r[0], r[2]), b = _mm_sub_epi16(r[0], r[2]);
        const __m128i c = _mm_sub_epi16(Mul2V(r[1]), Mul1V(r[3])), d = _mm_add_epi16(Mul1V(r[1]), Mul2V(r[3]));
        r[0] = _mm_add_epi16(a, d);
        r[1] = _mm_add_epi16(b, c);
        r[2] = _mm_sub_epi16(b, c);
        r[3] = _mm_sub_epi16(a, d);
    }
    Transpose4x4(r);
    {
        const __m128i dc = _mm_add_epi16(r[0], _mm_set1_epi16(4));
        const __m128i a = _mm_add_epi16(dc, r[2]), b = _mm_sub_epi16(dc, r[2]);
        const __m128i c = _mm_sub_epi16(Mul2V(r[1]), Mul1V(r[3])), d = _mm_add_epi16(Mul1V(r[1]), Mul2V(r[3]));
        r[0] = _mm_srai_epi16(_mm_add_epi16(a, d), 3);
        r[1] = _mm_srai_epi16(_mm_add_epi16(b, c), 3);
        r[2] = _mm_srai_epi16(_mm_sub_epi16(b, c), 3);
        r[3] = _mm_srai_epi16(_mm_sub_epi16(a, d), 3);
    }
    Transpose4x4(r);
    const __m128i zero = _mm_setzero_si128();
    for (int k = 0; k < 4; ++k) {
        uint8_t* row = dst + k * kBps;
        int32_t px;
        std::memcpy(&px, row, 4);
        const __m128i sum = _mm_add_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(px), zero), r[k]);
        px = _mm_cvtsi128_si32(_mm_packus_epi16(sum, sum));
        std::memcpy(row, &px, 4);
    }
}

void TransformDc(const int16_t* in, uint8_t* dst)
{
    const int dc = (in[0] + 4) >> 3;
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i) dst[i + j * kBps] = Clip8(dst[i + j * kBps] + dc);
}

inline void DoTransform(uint32_t bits, const int16_t* in, uint8_t* dst)
{
    switch (bits >> 30) {
    case 3:
    case 2: TransformFull(in, dst); break;
    case 1: TransformDc(in, dst); break;
    default: break;
    }
}

inline int Avg3(int a, int b, int c) { return (a + 2 * b + c + 2) >> 2; }
inline int Avg2(int a, int b) { return (a + b + 1) >> 1; }

#define DST(x, y) dst[(x) + (y) * kBps]

void Predict4(int mode, uint8_t* dst)
{
    const uint8_t* top = dst - kBps;
    const int X = top[-1];
    const int A = top[0], B = top[1], C = top[2], D = top[3], E = top[4], F = top[5], G = top[6], H = top[7];
    const int I = dst[-1], J = dst[-1 + kBps], K = dst[-1 + 2 * kBps], L = dst[-1 + 3 * kBps];
    switch (mode) {
    case B_DC: {
        int dc = 4;
        for (int i = 0; i < 4; ++i) dc += top[i] + dst[-1 + i * kBps];
        dc >>= 3;
        for (int j = 0; j < 4; ++j) std::memset(dst + j * kBps, dc, 4);
        break;
    }
    case B_TM:
        for (int j = 0; j < 4; ++j) {
            const int l = dst[-1 + j * kBps] - X;
            for (int i = 0; i < 4; ++i) DST(i, j) = Clip8(top[i] + l);
        }
        break;
    case B_VE: {
        const uint8_t v[4] = {uint8_t(Avg3(X, A, B)), uint8_t(Avg3(A, B, C)), uint8_t(Avg3(B, C, D)), uint8_t(Avg3(C, D, E))};
        for (int j = 0; j < 4; ++j) std::memcpy(dst + j * kBps, v, 4);
        break;
    }
    case B_HE:
        std::memset(dst + 0 * kBps, Avg3(X, I, J), 4);
        std::memset(dst + 1 * kBps, Avg3(I, J, K), 4);
        std::memset(dst + 2 * kBps, Avg3(J, K, L), 4);
        std::memset(dst + 3 * kBps, Avg3(K, L, L), 4);
        break;
    case B_RD:
        DST(0, 3) = uint8_t(Avg3(J, K, L));
        DST(1, 3) = DST(0, 2) = uint8_t(Avg3(I, J, K));
        DST(2, 3) = DST(1, 2) = DST(0, 1) = uint8_t(Avg3(X, I, J));
        DST(3, 3) = DST(2, 2) = DST(1, 1) = DST(0, 0) = uint8_t(Avg3(A, X, I));
        DST(3, 2) = DST(2, 1) = DST(1, 0) = uint8_t(Avg3(B, A, X));
        DST(3, 1) = DST(2, 0) = uint8_t(Avg3(C, B, A));
        DST(3, 0) = uint8_t(Avg3(D, C, B));
        break;
    case B_LD:
        DST(0, 0) = uint8_t(Avg3(A, B, C));
        DST(1, 0) = DST(0, 1) = uint8_t(Avg3(B, C, D));
        DST(2, 0) = DST(1, 1) = DST(0, 2) = uint8_t(Avg3(C, D, E));
        DST(3, 0) = DST(2, 1) = DST(1, 2) = DST(0, 3) = uint8_t(Avg3(D, E, F));
        DST(3, 1) = DST(2, 2) = DST(1, 3) = uint8_t(Avg3(E, F, G));
        DST(3, 2) = DST(2, 3) = uint8_t(Avg3(F, G, H));
        DST(3, 3) = uint8_t(Avg3(G, H, H));
        break;
    case B_VR:
        DST(0, 0) = DST(1, 2) = uint8_t(Avg2(X, A));
        DST(1, 0) = DST(2, 2) = uint8_t(Avg2(A, B));
        DST(2, 0) = DST(3, 2) = uint8_t(Avg2(B, C));
        DST(3, 0) = uint8_t(Avg2(C, D));
        DST(0, 3) = uint8_t(Avg3(K, J, I));
        DST(0, 2) = uint8_t(Avg3(J, I, X));
        DST(0, 1) = DST(1, 3) = uint8_t(Avg3(I, X, A));
        DST(1, 1) = DST(2, 3) = uint8_t(Avg3(X, A, B));
        DST(2, 1) = DST(3, 3) = uint8_t(Avg3(A, B, C));
        DST(3, 1) = uint8_t(Avg3(B, C, D));
        break;
    case B_VL:
        DST(0, 0) = uint8_t(Avg2(A, B));
        DST(1, 0) = DST(0, 2) = uint8_t(Avg2(B, C));
        DST(2, 0) = DST(1, 2) = uint8_t(Avg2(C, D));
        DST(3, 0) = DST(2, 2) = uint8_t(Avg2(D, E));
        DST(0, 1) = uint8_t(Avg3(A, B, C));
        DST(1, 1) = DST(0, 3) = uint8_t(Avg3(B, C, D));
        DST(2, 1) = DST(1, 3) = uint8_t(Avg3(C, D, E));
        DST(3, 1) = DST(2, 3) = uint8_t(Avg3(D, E, F));
        DST(3, 2) = uint8_t(Avg3(E, F, G));
        DST(3, 3) = uint8_t(Avg3(F, G, H));
        break;
    case B_HD:
        DST(0, 0) = DST(2, 1) = uint8_t(Avg2(I, X));
        DST(0, 1) = DST(2, 2) = uint8_t(Avg2(J, I));
        DST(0, 2) = DST(2, 3) = uint8_t(Avg2(K, J));
        DST(0, 3) = uint8_t(Avg2(L, K));
        DST(3, 0) = uint8_t(Avg3(A, B, C));
        DST(2, 0) = uint8_t(Avg3(X, A, B));
        DST(1, 0) = DST(3, 1) = uint8_t(Avg3(I, X, A));
        DST(1, 1) = DST(3, 2) = uint8_t(Avg3(J, I, X));
        DST(1, 2) = DST(3, 3) = uint8_t(Avg3(K, J, I));
        DST(1, 3) = uint8_t(Avg3(L, K, J));
        break;
    default:  // B_HU
        DST(0, 0) = uint8_t(Avg2(I, J));
        DST(2, 0) = DST(0, 1) = uint8_t(Avg2(J, K));
        DST(2, 1) = DST(0, 2) = uint8_t(Avg2(K, L));
        DST(1, 0) = uint8_t(Avg3(I, J, K));
        DST(3, 0) = DST(1, 1) = uint8_t(Avg3(J, K, L));
        DST(3, 1) = DST(1, 2) = uint8_t(Avg3(K, L, L));
        DST(3, 2) = DST(2, 2) = DST(0, 3) = DST(1, 3) = DST(2, 3) = DST(3, 3) = uint8_t(L);
        break;
    }
}

#undef DST

// Whole-block prediction of a size x size block (16 luma, 8 chroma).
void PredictBlock(int mode, uint8_t* dst, int size, bool hasTop, bool hasLeft)
{
    const uint8_t* top = dst - kBps;
    switch (mode) {
    case B_DC: {
        int dc;
        const int shift = size == 16 ? 4 : 3;
        if (hasTop && hasLeft) {
            dc = size;
            for (int i = 0; i < size; ++i) dc += top[i] + dst[-1 + i * kBps];
            dc >>= shift + 1;
        } else if (hasTop) {
            dc = size >> 1;
            for (int i = 0; i < size; ++i) dc += top[i];
            dc >>= shift;
        } else if (hasLeft) {
            dc = size >> 1;
            for (int i = 0; i < size; ++i) dc += dst[-1 + i * kBps];
            dc >>= shift;
        } else {
            dc = 128;
        }
        for (int j = 0; j < size; ++j) std::memset(dst + j * kBps, dc, size_t(size));
        break;
    }
    case B_TM: {
        const int X = top[-1];
        for (int j = 0; j < size; ++j) {
            const int l = dst[-1 + j * kBps] - X;
            uint8_t* row = dst + j * kBps;
            for (int i = 0; i < size; ++i) row[i] = Clip8(top[i] + l);
        }
        break;
    }
    case B_VE:
        for (int j = 0; j < size; ++j) std::memcpy(dst + j * kBps, top, size_t(size));
        break;
    default:  // B_HE
        for (int j = 0; j < size; ++j) std::memset(dst + j * kBps, dst[-1 + j * kBps], size_t(size));
        break;
    }
}

// Work block: luma 16 x 16 at (1, 8) with the row above and 4 columns of
// top-right; chroma 8 x 8 blocks below it.
struct RWork {
    alignas(16) uint8_t Buf[kBps * 37];
    uint8_t* Y() { return Buf + kBps * 1 + 8; }
    uint8_t* U() { return Buf + kBps * 19 + 8; }
    uint8_t* V() { return Buf + kBps * 19 + 8 + 16; }
};

void ReconRow(TFrame& f, int y)
{
    RWork w;
    uint8_t* const yd = w.Y();
    uint8_t* const ud = w.U();
    uint8_t* const vd = w.V();
    RMbRecord* rec = f.Ring + size_t(y % kRingRows) * size_t(f.MbW);
    const int lineY = f.MbW * 16, lineUv = f.MbW * 8;
    const uint8_t* topY = f.TopY + size_t((y + 1) & 1) * size_t(lineY);
    const uint8_t* topU = f.TopU + size_t((y + 1) & 1) * size_t(lineUv);
    const uint8_t* topV = f.TopV + size_t((y + 1) & 1) * size_t(lineUv);
    uint8_t* saveY = f.TopY + size_t(y & 1) * size_t(lineY);
    uint8_t* saveU = f.TopU + size_t(y & 1) * size_t(lineUv);
    uint8_t* saveV = f.TopV + size_t(y & 1) * size_t(lineUv);
    for (int x = 0; x < f.MbW; ++x) {
        RMbRecord& m = rec[x];
        // Edges: left column
        if (x == 0) {
            for (int j = 0; j < 16; ++j) yd[j * kBps - 1] = 129;
            for (int j = 0; j < 8; ++j) ud[j * kBps - 1] = vd[j * kBps - 1] = 129;
        } else {
            for (int j = 0; j < 16; ++j) yd[j * kBps - 1] = yd[j * kBps + 15];
            for (int j = 0; j < 8; ++j) {
                ud[j * kBps - 1] = ud[j * kBps + 7];
                vd[j * kBps - 1] = vd[j * kBps + 7];
            }
        }
        // the row above, its left corner and top-right
        if (y == 0) {
            std::memset(yd - kBps - 1, 127, 16 + 4 + 1);
            std::memset(ud - kBps - 1, 127, 8 + 1);
            std::memset(vd - kBps - 1, 127, 8 + 1);
        } else {
            std::memcpy(yd - kBps, topY + 16 * x, 16);
            std::memcpy(ud - kBps, topU + 8 * x, 8);
            std::memcpy(vd - kBps, topV + 8 * x, 8);
            if (x == 0) {
                yd[-kBps - 1] = ud[-kBps - 1] = vd[-kBps - 1] = 129;
            } else {
                yd[-kBps - 1] = topY[16 * x - 1];
                ud[-kBps - 1] = topU[8 * x - 1];
                vd[-kBps - 1] = topV[8 * x - 1];
            }
            if (x < f.MbW - 1)
                std::memcpy(yd - kBps + 16, topY + 16 * x + 16, 4);
            else
                std::memset(yd - kBps + 16, topY[16 * x + 15], 4);
        }
        // Luma
        uint32_t bits = m.NzY;
        if (m.IsI4) {
            for (int k = 1; k <= 3; ++k) std::memcpy(yd - kBps + 16 + 4 * k * kBps, yd - kBps + 16, 4);
            for (int n = 0; n < 16; ++n, bits <<= 2) {
                uint8_t* dst = yd + (n & 3) * 4 + (n >> 2) * 4 * kBps;
                Predict4(m.Modes[n], dst);
                DoTransform(bits, m.Coeffs + n * 16, dst);
            }
        } else {
            PredictBlock(m.YMode, yd, 16, y > 0, x > 0);
            if (bits != 0)
                for (int n = 0; n < 16; ++n, bits <<= 2)
                    DoTransform(bits, m.Coeffs + n * 16, yd + (n & 3) * 4 + (n >> 2) * 4 * kBps);
        }
        // Chroma
        PredictBlock(m.UvMode, ud, 8, y > 0, x > 0);
        PredictBlock(m.UvMode, vd, 8, y > 0, x > 0);
        if (m.NzUv != 0) {
            uint32_t ub = m.NzUv << 24;  // four U blocks' codes in the top byte
            uint32_t vb = (m.NzUv >> 8) << 24;
            for (int n = 0; n < 4; ++n, ub <<= 2, vb <<= 2) {
                const int off = (n & 1) * 4 + (n >> 1) * 4 * kBps;
                DoTransform(ub, m.Coeffs + 256 + n * 16, ud + off);
                DoTransform(vb, m.Coeffs + 320 + n * 16, vd + off);
            }
        }
        if ((m.NzY | m.NzUv) != 0) std::memset(m.Coeffs, 0, sizeof m.Coeffs);
        // Out to the planes and the saved bottom line
        uint8_t* py = f.YRow(16 * y) + size_t(x) * 16;
        for (int j = 0; j < 16; ++j) std::memcpy(py + size_t(j) * size_t(f.YStride), yd + j * kBps, 16);
        uint8_t* pu = f.URow(8 * y) + size_t(x) * 8;
        uint8_t* pv = f.VRow(8 * y) + size_t(x) * 8;
        for (int j = 0; j < 8; ++j) {
            std::memcpy(pu + size_t(j) * size_t(f.UvStride), ud + j * kBps, 8);
            std::memcpy(pv + size_t(j) * size_t(f.UvStride), vd + j * kBps, 8);
        }
        std::memcpy(saveY + 16 * x, yd + 15 * kBps, 16);
        std::memcpy(saveU + 8 * x, ud + 7 * kBps, 8);
        std::memcpy(saveV + 8 * x, vd + 7 * kBps, 8);
    }
}

// ---------------------------------------------------------------------------
// Loop filter

// Edges go eight pixels at a time in 16-bit lanes (the formulas' own
// integer results; bytes are clipped when packed back). v holds p3, p2, p1,
// p0, q0, q1, q2, q3 across the edge.

inline __m128i Abs16(__m128i x) { return _mm_max_epi16(x, _mm_sub_epi16(_mm_setzero_si128(), x)); }
inline __m128i Clamp16(__m128i x, int lo, int hi)
{
    return _mm_min_epi16(_mm_max_epi16(x, _mm_set1_epi16(int16_t(lo))), _mm_set1_epi16(int16_t(hi)));
}
inline __m128i Select(__m128i m, __m128i a, __m128i b) { return _mm_or_si128(_mm_and_si128(m, a), _mm_andnot_si128(m, b)); }

enum { kSimpleEdge, kMbEdge, kInnerEdge };

// Kind kSimpleEdge: p0 and q0 where 4|p0 - q0| + |p1 - q1| <= t2. kMbEdge and
// kInnerEdge also need every step from p3 to q3 within it; where p1 - p0 or
// q1 - q0 passes hevT only p0 and q0 change, elsewhere three (macroblock
// edge) or two (inner edge) pixels on each side. False when nothing changes.
template <int Kind> bool FilterLanes(__m128i* v, int t2, int it, int hevT)
{
    const __m128i p2 = v[1], p1 = v[2], p0 = v[3], q0 = v[4], q1 = v[5], q2 = v[6];
    __m128i bad = _mm_cmpgt_epi16(_mm_add_epi16(_mm_slli_epi16(Abs16(_mm_sub_epi16(p0, q0)), 2), Abs16(_mm_sub_epi16(p1, q1))),
                                  _mm_set1_epi16(int16_t(t2)));
    if (Kind != kSimpleEdge) {
        const __m128i itv = _mm_set1_epi16(int16_t(it));
        for (int k = 0; k < 3; ++k) {
            bad = _mm_or_si128(bad, _mm_cmpgt_epi16(Abs16(_mm_sub_epi16(v[k], v[k + 1])), itv));
            bad = _mm_or_si128(bad, _mm_cmpgt_epi16(Abs16(_mm_sub_epi16(v[7 - k], v[6 - k])), itv));
        }
    }
    const __m128i need = _mm_xor_si128(bad, _mm_set1_epi16(-1));
    if (_mm_movemask_epi8(need) == 0) return false;
    const __m128i d = _mm_sub_epi16(q0, p0);
    const __m128i d3 = _mm_add_epi16(d, _mm_add_epi16(d, d));
    const __m128i c1 = Clamp16(_mm_sub_epi16(p1, q1), -128, 127);
    // Two pixels: a = 3 (q0 - p0) + c(p1 - q1)
    const __m128i a = _mm_add_epi16(d3, c1);
    const __m128i a1 = Clamp16(_mm_srai_epi16(_mm_add_epi16(a, _mm_set1_epi16(4)), 3), -16, 15);
    const __m128i a2 = Clamp16(_mm_srai_epi16(_mm_add_epi16(a, _mm_set1_epi16(3)), 3), -16, 15);
    const __m128i p0two = _mm_add_epi16(p0, a2), q0two = _mm_sub_epi16(q0, a1);
    if (Kind == kSimpleEdge) {
        v[3] = Select(need, p0two, p0);
        v[4] = Select(need, q0two, q0);
        return true;
    }
    const __m128i hevv = _mm_set1_epi16(int16_t(hevT));
    const __m128i hev =
        _mm_or_si128(_mm_cmpgt_epi16(Abs16(_mm_sub_epi16(p1, p0)), hevv), _mm_cmpgt_epi16(Abs16(_mm_sub_epi16(q1, q0)), hevv));
    const __m128i two = _mm_and_si128(need, hev), wide = _mm_andnot_si128(hev, need);
    if (Kind == kMbEdge) {
        const __m128i w = Clamp16(a, -128, 127);
        const __m128i r63 = _mm_set1_epi16(63);
        const __m128i w1 = _mm_srai_epi16(_mm_add_epi16(_mm_mullo_epi16(w, _mm_set1_epi16(27)), r63), 7);
        const __m128i w2 = _mm_srai_epi16(_mm_add_epi16(_mm_mullo_epi16(w, _mm_set1_epi16(18)), r63), 7);
        const __m128i w3 = _mm_srai_epi16(_mm_add_epi16(_mm_mullo_epi16(w, _mm_set1_epi16(9)), r63), 7);
        v[1] = Select(wide, _mm_add_epi16(p2, w3), p2);
        v[2] = Select(wide, _mm_add_epi16(p1, w2), p1);
        v[3] = Select(two, p0two, Select(wide, _mm_add_epi16(p0, w1), p0));
        v[4] = Select(two, q0two, Select(wide, _mm_sub_epi16(q0, w1), q0));
        v[5] = Select(wide, _mm_sub_epi16(q1, w2), q1);
        v[6] = Select(wide, _mm_sub_epi16(q2, w3), q2);
    } else {
        // Four pixels: a = 3 (q0 - p0) alone
        const __m128i b1 = Clamp16(_mm_srai_epi16(_mm_add_epi16(d3, _mm_set1_epi16(4)), 3), -16, 15);
        const __m128i b2 = Clamp16(_mm_srai_epi16(_mm_add_epi16(d3, _mm_set1_epi16(3)), 3), -16, 15);
        const __m128i b3 = _mm_srai_epi16(_mm_add_epi16(b1, _mm_set1_epi16(1)), 1);
        v[2] = Select(wide, _mm_add_epi16(p1, b3), p1);
        v[3] = Select(two, p0two, Select(wide, _mm_add_epi16(p0, b2), p0));
        v[4] = Select(two, q0two, Select(wide, _mm_sub_epi16(q0, b1), q0));
        v[5] = Select(wide, _mm_sub_epi16(q1, b3), q1);
    }
    return true;
}

// Transposes 8 x 8 bytes held in the low halves of r[0..7].
inline void Transpose8x8(__m128i* r)
{
    const __m128i a0 = _mm_unpacklo_epi8(r[0], r[1]), a1 = _mm_unpacklo_epi8(r[2], r[3]);
    const __m128i a2 = _mm_unpacklo_epi8(r[4], r[5]), a3 = _mm_unpacklo_epi8(r[6], r[7]);
    const __m128i b0 = _mm_unpacklo_epi16(a0, a1), b1 = _mm_unpackhi_epi16(a0, a1);
    const __m128i b2 = _mm_unpacklo_epi16(a2, a3), b3 = _mm_unpackhi_epi16(a2, a3);
    const __m128i c0 = _mm_unpacklo_epi32(b0, b2), c1 = _mm_unpackhi_epi32(b0, b2);
    const __m128i c2 = _mm_unpacklo_epi32(b1, b3), c3 = _mm_unpackhi_epi32(b1, b3);
    r[0] = c0;
    r[1] = _mm_srli_si128(c0, 8);
    r[2] = c1;
    r[3] = _mm_srli_si128(c1, 8);
    r[4] = c2;
    r[5] = _mm_srli_si128(c2, 8);
    r[6] = c3;
    r[7] = _mm_srli_si128(c3, 8);
}

// One edge of n (8 or 16) pixels: hs steps across it, vs along it; either
// hs or vs is 1.
template <int Kind> void Edge(uint8_t* p, ptrdiff_t hs, ptrdiff_t vs, int n, int thresh, int ithresh, int hev)
{
    const int t2 = 2 * thresh + 1;
    const __m128i zero = _mm_setzero_si128();
    // the lanes a kind reads and may change
    constexpr int first = Kind == kSimpleEdge ? 2 : 0, last = Kind == kSimpleEdge ? 5 : 7;
    constexpr int wfirst = Kind == kMbEdge ? 1 : Kind == kInnerEdge ? 2 : 3, wlast = 7 - wfirst;
    for (int g = 0; g < n; g += 8, p += 8 * vs) {
        __m128i v[8];
        if (vs == 1) {
            for (int k = first; k <= last; ++k)
                v[k] = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + (k - 4) * hs)), zero);
            if (!FilterLanes<Kind>(v, t2, ithresh, hev)) continue;
            for (int k = wfirst; k <= wlast; ++k)
                _mm_storel_epi64(reinterpret_cast<__m128i*>(p + (k - 4) * hs), _mm_packus_epi16(v[k], v[k]));
        } else {
            __m128i r[8];
            for (int i = 0; i < 8; ++i) r[i] = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + i * vs - 4));
            Transpose8x8(r);
            for (int k = 0; k < 8; ++k) v[k] = _mm_unpacklo_epi8(r[k], zero);
            if (!FilterLanes<Kind>(v, t2, ithresh, hev)) continue;
            for (int k = 0; k < 8; ++k) r[k] = _mm_packus_epi16(v[k], v[k]);
            Transpose8x8(r);
            for (int i = 0; i < 8; ++i) _mm_storel_epi64(reinterpret_cast<__m128i*>(p + i * vs - 4), r[i]);
        }
    }
}

void SimpleEdge(uint8_t* p, ptrdiff_t hs, ptrdiff_t vs, int n, int thresh) { Edge<kSimpleEdge>(p, hs, vs, n, thresh, 0, 0); }

void MbEdge(uint8_t* p, ptrdiff_t hs, ptrdiff_t vs, int n, int thresh, int ithresh, int hev)
{
    Edge<kMbEdge>(p, hs, vs, n, thresh, ithresh, hev);
}

void InnerEdge(uint8_t* p, ptrdiff_t hs, ptrdiff_t vs, int n, int thresh, int ithresh, int hev)
{
    Edge<kInnerEdge>(p, hs, vs, n, thresh, ithresh, hev);
}

void FilterEdges(TFrame& f, int y);

// Waits until row y has Mbs macroblocks filtered (MbW + 1: the row is done),
// which the thread that claimed it does.
void WaitFiltered(TFrame& f, int y, int mbs)
{
    for (int spins = 0; f.FilterMbs[size_t(y)].load(std::memory_order_acquire) < mbs; ++spins) {
        if (spins < 64)
            _mm_pause();
        else
            std::this_thread::yield();
    }
}

// Filters row y. When it starts the ring, the bottom of the row above is
// copied in front of it for the filter's top edge and back afterwards.
void FilterRow(TFrame& f, int y)
{
    const bool wrap = y > 0 && y % f.PlaneRows == 0;
    const auto copy = [&](bool in) {
        for (int j = 1; j <= 4; ++j) {
            uint8_t* yRing = f.YRow(16 * y - j);
            uint8_t* yFront = f.YPlane + size_t(4 - j) * size_t(f.YStride);
            std::memcpy(in ? yFront : yRing, in ? yRing : yFront, size_t(f.YStride));
            for (int c = 0; c < 2; ++c) {
                uint8_t* ring = c ? f.VRow(8 * y - j) : f.URow(8 * y - j);
                uint8_t* front = (c ? f.VPlane : f.UPlane) + size_t(4 - j) * size_t(f.UvStride);
                std::memcpy(in ? front : ring, in ? ring : front, size_t(f.UvStride));
            }
        }
    };
    // The lines above are copied whole: the row above must be done.
    if (wrap) {
        WaitFiltered(f, y - 1, f.MbW + 1);
        copy(true);
    }
    FilterEdges(f, y);
    if (wrap) copy(false);
    f.FilterMbs[size_t(y)].store(f.MbW + 1, std::memory_order_release);
}

void FilterEdges(TFrame& f, int y)
{
    const RFilterInfo* filt = f.Filters + size_t(y) * size_t(f.MbW);
    const ptrdiff_t ys = f.YStride, uvs = f.UvStride;
    std::atomic<int>& done = f.FilterMbs[size_t(y)];
    for (int x = 0; x < f.MbW; done.store(++x, std::memory_order_release)) {
        // Macroblock x touches the bottom lines of x and reads up to the
        // left edge of x + 2 in the row above; the last ones wait for the
        // row above to be done whole (so a row done means all above are).
        if (y > 0) WaitFiltered(f, y - 1, x + 2 < f.MbW ? x + 2 : f.MbW + 1);
        const RFilterInfo& fi = filt[x];
        const int limit = fi.Limit;
        if (limit == 0) continue;
        uint8_t* yp = f.YRow(16 * y) + size_t(x) * 16;
        if (f.FilterType == 1) {
            if (x > 0) SimpleEdge(yp, 1, ys, 16, limit + 4);
            if (fi.Inner)
                for (int k = 4; k < 16; k += 4) SimpleEdge(yp + k, 1, ys, 16, limit);
            if (y > 0) SimpleEdge(yp, ys, 1, 16, limit + 4);
            if (fi.Inner)
                for (int k = 4; k < 16; k += 4) SimpleEdge(yp + k * ys, ys, 1, 16, limit);
        } else {
            uint8_t* up = f.URow(8 * y) + size_t(x) * 8;
            uint8_t* vp = f.VRow(8 * y) + size_t(x) * 8;
            const int il = fi.ILevel, hev = fi.Hev;
            if (x > 0) {
                MbEdge(yp, 1, ys, 16, limit + 4, il, hev);
                MbEdge(up, 1, uvs, 8, limit + 4, il, hev);
                MbEdge(vp, 1, uvs, 8, limit + 4, il, hev);
            }
            if (fi.Inner) {
                for (int k = 4; k < 16; k += 4) InnerEdge(yp + k, 1, ys, 16, limit, il, hev);
                InnerEdge(up + 4, 1, uvs, 8, limit, il, hev);
                InnerEdge(vp + 4, 1, uvs, 8, limit, il, hev);
            }
            if (y > 0) {
                MbEdge(yp, ys, 1, 16, limit + 4, il, hev);
                MbEdge(up, uvs, 1, 8, limit + 4, il, hev);
                MbEdge(vp, uvs, 1, 8, limit + 4, il, hev);
            }
            if (fi.Inner) {
                for (int k = 4; k < 16; k += 4) InnerEdge(yp + k * ys, ys, 1, 16, limit, il, hev);
                InnerEdge(up + 4 * uvs, uvs, 1, 8, limit, il, hev);
                InnerEdge(vp + 4 * uvs, uvs, 1, 8, limit, il, hev);
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Output

inline int MultHi(int v, int c) { return (v * c) >> 8; }
inline int ClipFix(int v) { return (v & ~16383) == 0 ? (v >> 6) : v < 0 ? 0 : 255; }

inline void YuvToBgra(int y, int u, int v, uint8_t* out)
{
    const int yy = MultHi(y, 19077);
    out[0] = uint8_t(ClipFix(yy + MultHi(u, 33050) - 17685));
    out[1] = uint8_t(ClipFix(yy - MultHi(u, 6419) - MultHi(v, 13320) + 8708));
    out[2] = uint8_t(ClipFix(yy + MultHi(v, 26149) - 14234));
    out[3] = 255;
}

// One output row at full size: chroma between the near row and the far one
// (the row above or below), upsampled as libwebp's fancy upsampler does.
void FancyRow(const uint8_t* yr, const uint8_t* nu, const uint8_t* nv, const uint8_t* fu, const uint8_t* fv, int w,
              uint8_t* out)
{
    {
        const int u0 = (3 * nu[0] + fu[0] + 2) >> 2;
        const int v0 = (3 * nv[0] + fv[0] + 2) >> 2;
        YuvToBgra(yr[0], u0, v0, out);
    }
    const int pairs = (w - 1) >> 1;
    for (int x = 1; x <= pairs; ++x) {
        const int avgU = nu[x - 1] + nu[x] + fu[x - 1] + fu[x] + 8;
        const int avgV = nv[x - 1] + nv[x] + fv[x - 1] + fv[x] + 8;
        // pixel 2x-1 leans to sample x-1 of the near row, pixel 2x to sample x
        const int u1 = (((avgU + 2 * (nu[x] + fu[x - 1])) >> 3) + nu[x - 1]) >> 1;
        const int v1 = (((avgV + 2 * (nv[x] + fv[x - 1])) >> 3) + nv[x - 1]) >> 1;
        const int u2 = (((avgU + 2 * (nu[x - 1] + fu[x])) >> 3) + nu[x]) >> 1;
        const int v2 = (((avgV + 2 * (nv[x - 1] + fv[x])) >> 3) + nv[x]) >> 1;
        YuvToBgra(yr[2 * x - 1], u1, v1, out + 4 * (2 * x - 1));
        YuvToBgra(yr[2 * x], u2, v2, out + 4 * (2 * x));
    }
    if (!(w & 1)) {
        const int l = (w - 1) >> 1;
        const int u0 = (3 * nu[l] + fu[l] + 2) >> 2;
        const int v0 = (3 * nv[l] + fv[l] + 2) >> 2;
        YuvToBgra(yr[w - 1], u0, v0, out + 4 * (w - 1));
    }
}

// Output rows that macroblock row k gives.
void EmitRows(TFrame& f, int k)
{
    const int d = 1 << f.Shift;
    const int r0 = (16 * k) >> f.Shift;
    const int r1 = std::min(f.OutH, (16 * (k + 1)) >> f.Shift);
    const int ch = (f.Height + 1) >> 1;
    if (d == 1) {
        for (int r = r0; r < r1; ++r) {
            const int a = std::max(0, (r - 1) >> 1), b = std::min((r + 1) >> 1, ch - 1);
            const int nr = (r & 1) ? a : b, fr = (r & 1) ? b : a;
            FancyRow(f.YRow(r), f.URow(nr), f.VRow(nr), f.URow(fr), f.VRow(fr), f.Width, f.Out + ptrdiff_t(r) * f.OutStride);
        }
        return;
    }
    // Box averages: d x d luma samples, (d/2) x (d/2) chroma samples.
    const int cd = d >> 1;
    const int cw = (f.Width + 1) >> 1;
    // Boxes wholly inside the picture: counts of 2^(2 Shift) and
    // 2^(2 Shift - 2), so the rounded averages are shifts.
    const int wholeCols = std::min(f.Width / d, cw / cd);
    const int sh = 2 * f.Shift;
    for (int r = r0; r < r1; ++r) {
        const int sy0 = r * d, sy1 = std::min(f.Height, sy0 + d);
        const int cy0 = r * cd, cy1 = std::min(ch, cy0 + cd);
        uint8_t* out = f.Out + ptrdiff_t(r) * f.OutStride;
        int c = 0;
        if (sy1 - sy0 == d && cy1 - cy0 == cd) {
            if (d == 2) {
                const uint8_t *y0 = f.YRow(sy0), *y1 = f.YRow(sy0 + 1);
                const uint8_t *u = f.URow(cy0), *v = f.VRow(cy0);
                for (; c < wholeCols; ++c)
                    YuvToBgra((y0[2 * c] + y0[2 * c + 1] + y1[2 * c] + y1[2 * c + 1] + 2) >> 2, u[c], v[c], out + 4 * c);
            } else {
                for (; c < wholeCols; ++c) {
                    int sy = 0, su = 0, sv = 0;
                    for (int j = 0; j < d; ++j) {
                        const uint8_t* row = f.YRow(sy0 + j) + c * d;
                        for (int i = 0; i < d; ++i) sy += row[i];
                    }
                    for (int j = 0; j < cd; ++j) {
                        const uint8_t* ru = f.URow(cy0 + j) + c * cd;
                        const uint8_t* rv = f.VRow(cy0 + j) + c * cd;
                        for (int i = 0; i < cd; ++i) {
                            su += ru[i];
                            sv += rv[i];
                        }
                    }
                    YuvToBgra((sy + (1 << sh >> 1)) >> sh, (su + (1 << (sh - 2) >> 1)) >> (sh - 2),
                              (sv + (1 << (sh - 2) >> 1)) >> (sh - 2), out + 4 * c);
                }
            }
        }
        for (; c < f.OutW; ++c) {
            const int sx0 = c * d, sx1 = std::min(f.Width, sx0 + d);
            const int cx0 = c * cd, cx1 = std::min(cw, cx0 + cd);
            int sy = 0;
            for (int j = sy0; j < sy1; ++j) {
                const uint8_t* row = f.YRow(j);
                for (int i = sx0; i < sx1; ++i) sy += row[i];
            }
            int su = 0, sv = 0;
            for (int j = cy0; j < cy1; ++j) {
                const uint8_t* ru = f.URow(j);
                const uint8_t* rv = f.VRow(j);
                for (int i = cx0; i < cx1; ++i) {
                    su += ru[i];
                    sv += rv[i];
                }
            }
            const int ny = (sy1 - sy0) * (sx1 - sx0), nc = (cy1 - cy0) * (cx1 - cx0);
            YuvToBgra((sy + ny / 2) / ny, (su + nc / 2) / nc, (sv + nc / 2) / nc, out + 4 * c);
        }
    }
}

// Copies macroblock row k's final planes out, cropped to the picture.
void CopyPlanes(TFrame& f, int k)
{
    const int cw = (f.Width + 1) >> 1, ch = (f.Height + 1) >> 1;
    for (int r = 16 * k; r < std::min(f.Height, 16 * k + 16); ++r)
        std::memcpy(f.OutY + size_t(r) * size_t(f.Width), f.YRow(r), size_t(f.Width));
    for (int r = 8 * k; r < std::min(ch, 8 * k + 8); ++r) {
        std::memcpy(f.OutU + size_t(r) * size_t(cw), f.URow(r), size_t(cw));
        std::memcpy(f.OutV + size_t(r) * size_t(cw), f.VRow(r), size_t(cw));
    }
}

// ---------------------------------------------------------------------------
// Scheduling

enum { kModes, kTokens, kRecon };

void Bump(TFrame& f)
{
    f.Progress.fetch_add(1, std::memory_order_acq_rel);
    f.Progress.notify_all();
}

// A parsed row of tokens is work for one thread (its reconstruction), which
// bumps for what follows: the parsing thread wakes one, as a wake-up of every
// sleeping thread costs it far more.
void BumpOne(TFrame& f)
{
    f.Progress.fetch_add(1, std::memory_order_acq_rel);
    f.Progress.notify_one();
}

// Runs one row of a stage when the stage is free and its input is ready.
bool TryStage(TFrame& f, int stage)
{
    std::atomic<int>* const counters[3] = {&f.Moded, &f.Parsed, &f.Reconned};
    const auto ready = [&](int y) {
        switch (stage) {
        case kModes: return y < f.MbH && y < f.Reconned.load(std::memory_order_acquire) + kRingRows;
        case kTokens: return y < f.Moded.load(std::memory_order_acquire);
        case kRecon:
            // the slot is free once the rows before it are out (an output row reads the chroma above its own row)
            return y < f.Parsed.load(std::memory_order_acquire)
                && (f.PlaneRows == f.MbH || y + 2 < f.EmitPrefix.load(std::memory_order_acquire) + f.PlaneRows);
        default: return false;
        }
    };
    if (!ready(counters[stage]->load(std::memory_order_acquire))) return false;
    bool expected = false;
    if (!f.StageBusy[stage].compare_exchange_strong(expected, true, std::memory_order_acq_rel)) return false;
    // The row may have been done while claiming: read it again.
    const int y = counters[stage]->load(std::memory_order_acquire);
    bool ok = true;
    if (ready(y)) {
        switch (stage) {
        case kModes: ok = ParseModesRow(f, y); break;
        case kTokens: ok = ParseTokensRow(f, y); break;
        default: ReconRow(f, y); break;
        }
        if (ok)
            counters[stage]->store(y + 1, std::memory_order_release);
        else
            f.Failed.store(true, std::memory_order_release);
    }
    f.StageBusy[stage].store(false, std::memory_order_release);
    if (stage == kTokens && ok)
        BumpOne(f);
    else
        Bump(f);
    return ok;
}

// Loop filter of the next row once it is reconstructed, beside the rows
// above that are still being filtered.
bool TryFilter(TFrame& f)
{
    int y = f.FilterNext.load(std::memory_order_acquire);
    if (y >= f.MbH || y >= f.Reconned.load(std::memory_order_acquire)) return false;
    if (!f.FilterNext.compare_exchange_strong(y, y + 1, std::memory_order_acq_rel)) return false;
    if (f.FilterType > 0)
        FilterRow(f, y);
    else
        f.FilterMbs[size_t(y)].store(f.MbW + 1, std::memory_order_release);
    int p = f.Filtered.load(std::memory_order_acquire);
    while (p < f.MbH && f.FilterMbs[size_t(p)].load(std::memory_order_acquire) > f.MbW)
        if (f.Filtered.compare_exchange_weak(p, p + 1, std::memory_order_acq_rel)) ++p;
    Bump(f);
    return true;
}

// Output of the next macroblock row whose pixels are final.
bool TryEmit(TFrame& f)
{
    int k = f.EmitNext.load(std::memory_order_acquire);
    if (k >= f.MbH) return false;
    const int filtered = f.Filtered.load(std::memory_order_acquire);
    if (!(filtered == f.MbH || k + 2 <= filtered)) return false;
    if (!f.EmitNext.compare_exchange_strong(k, k + 1, std::memory_order_acq_rel)) return false;
    if (f.Out) EmitRows(f, k);
    if (f.OutY) CopyPlanes(f, k);
    f.EmitFlags[size_t(k)].store(1, std::memory_order_release);
    int p = f.EmitPrefix.load(std::memory_order_acquire);
    while (p < f.MbH && f.EmitFlags[size_t(p)].load(std::memory_order_acquire))
        if (f.EmitPrefix.compare_exchange_weak(p, p + 1, std::memory_order_acq_rel)) ++p;
    f.EmitDone.fetch_add(1, std::memory_order_acq_rel);
    Bump(f);
    return true;
}

// Output rows of the macroblock rows before k.
int OutRowsBefore(const TFrame& f, int k)
{
    return std::min(f.OutH, (16 * k) >> f.Shift);
}

// Hands the rows that became final on to OnRows, one thread at a time.
bool TryNotify(TFrame& f)
{
    if (!f.OnRows || f.Notifying.load(std::memory_order_acquire)) return false;
    if (f.Notifying.exchange(true, std::memory_order_acq_rel)) return false;
    const int p = f.EmitPrefix.load(std::memory_order_acquire);
    const bool any = p > f.Notified;
    if (any) {
        try {
            (*f.OnRows)(OutRowsBefore(f, p));
        } catch (...) {
            f.Failed.store(true, std::memory_order_release);  // the decode fails, no thread is left waiting
        }
        f.Notified = p;
    }
    const int done = f.Notified;
    f.Notifying.store(false, std::memory_order_release);
    // Rows that came out meanwhile: a thread that found this busy waits for a bump.
    if (any || f.EmitPrefix.load(std::memory_order_acquire) > done) Bump(f);
    return any;
}

// The parsing thread keeps to the modes and tokens (the longest stage, in
// row order) while other threads are in; alone, it does everything. The
// others take the tokens only while the parsing thread is not in.
void Work(TFrame& f, bool parser)
{
    f.Active.fetch_add(1, std::memory_order_acq_rel);
    if (parser) f.ParserIn.store(true, std::memory_order_release);
    for (;;) {
        const uint32_t seen = f.Progress.load(std::memory_order_acquire);
        if (f.Failed.load(std::memory_order_acquire)) break;
        if (f.EmitDone.load(std::memory_order_acquire) >= f.MbH) break;
        if (parser) {
            if (TryStage(f, kTokens) || TryStage(f, kModes)) continue;
            if (f.Active.load(std::memory_order_acquire) == 1
                && (TryStage(f, kRecon) || TryFilter(f) || TryEmit(f)))
                continue;
        } else if ((!f.ParserIn.load(std::memory_order_acquire) && TryStage(f, kTokens)) || TryStage(f, kModes)
                   || TryStage(f, kRecon) || TryFilter(f) || TryEmit(f) || TryNotify(f)) {
            continue;
        }
        if (f.Failed.load(std::memory_order_acquire)) break;
        if (f.EmitNext.load(std::memory_order_acquire) >= f.MbH
            && f.EmitDone.load(std::memory_order_acquire) >= f.MbH)
            break;
        f.Progress.wait(seen, std::memory_order_acquire);
    }
    if (parser) f.ParserIn.store(false, std::memory_order_release);
    f.Active.fetch_sub(1, std::memory_order_acq_rel);
    Bump(f);
}

bool Decode(const uint8_t* data, size_t size, TFrame& f, int threads)
{
    RVp8Data d;
    if (!FindVp8(data, size, d)) return false;
    if (!ParseHeaders(f, d)) return false;
    const size_t mbW = size_t(f.MbW), mbH = size_t(f.MbH);
    f.YStride = f.MbW * 16;
    f.UvStride = f.MbW * 8;
    f.IntraTop.reset(new (std::nothrow) uint8_t[mbW * 4]);
    f.NzTop.reset(new (std::nothrow) uint8_t[mbW]);
    f.NzDcTop.reset(new (std::nothrow) uint8_t[mbW]);
    f.PlaneRows = std::min(f.MbH, kPlaneRows);
    const size_t ringRows = size_t(f.PlaneRows);
    // Pieces of the block, each on a 64-byte boundary.
    const auto up = [](size_t n) { return (n + 63) & ~size_t(63); };
    const size_t ringBytes = up(size_t(kRingRows) * mbW * sizeof(RMbRecord));
    const size_t filterBytes = up(mbW * mbH * sizeof(RFilterInfo));
    const size_t yBytes = up(mbW * 16 * (ringRows * 16 + 4));
    const size_t uvBytes = up(mbW * 8 * (ringRows * 8 + 4));
    const size_t topBytes = up(mbW * 32) + 2 * up(mbW * 16);
    const size_t total = ringBytes + filterBytes + yBytes + 2 * uvBytes + topBytes;
    f.Arena.reset(static_cast<uint8_t*>(total >= (size_t(1) << 20) ? AllocHugePageBlock(total) : std::malloc(total)));
    if (f.Arena) {
        uint8_t* p = f.Arena.get();
        // The coefficients start at zero: the parser writes only those that are not.
        std::memset(p, 0, ringBytes);
        f.Ring = reinterpret_cast<RMbRecord*>(p);
        f.Filters = reinterpret_cast<RFilterInfo*>(p += ringBytes);
        f.YPlane = p += filterBytes;
        f.UPlane = p += yBytes;
        f.VPlane = p += uvBytes;
        f.TopY = p += uvBytes;
        f.TopU = p += up(mbW * 32);
        f.TopV = p + up(mbW * 16);
    }
    f.FilterMbs.reset(new (std::nothrow) std::atomic<int>[mbH]);
    if (f.FilterMbs)
        for (size_t i = 0; i < mbH; ++i) f.FilterMbs[i].store(0, std::memory_order_relaxed);
    f.EmitFlags.reset(new (std::nothrow) std::atomic<uint8_t>[mbH]);
    if (f.EmitFlags)
        for (size_t i = 0; i < mbH; ++i) f.EmitFlags[i].store(0, std::memory_order_relaxed);
    if (!f.IntraTop || !f.NzTop || !f.NzDcTop || !f.Arena || !f.FilterMbs || !f.EmitFlags) return false;
    std::memset(f.IntraTop.get(), B_DC, mbW * 4);
    std::memset(f.NzTop.get(), 0, mbW);
    std::memset(f.NzDcTop.get(), 0, mbW);
    if (threads == 1) {
        Work(f, true);
    } else {
        const int n = threads > 1 ? std::min(threads, WorkPool::kMaxWorkers + 1) : 4;
        WorkPool::RunSlices(n, [&f](int slice) { Work(f, slice == 0); });
    }
    const bool ok = !f.Failed.load() && f.EmitDone.load() >= f.MbH;
    if (ok && f.OnRows && f.Notified < f.MbH) (*f.OnRows)(f.OutH);  // on the caller's thread: may throw to it
    return ok;
}

}  // namespace

bool FastWebPProbe(const uint8_t* Data, size_t Size, int& Width, int& Height)
{
    RVp8Data d;
    if (!FindVp8(Data, Size, d)) return false;
    Width = d.Width;
    Height = d.Height;
    return true;
}

bool FastWebPDecodeBgra(const uint8_t* Data, size_t Size, int Shift, uint8_t* Out, ptrdiff_t Stride, int Threads,
                        const std::function<void(int)>& OnRows)
{
    if (Shift < 0 || Shift > 3 || !Out) return false;
    std::unique_ptr<TFrame> f(new (std::nothrow) TFrame);
    if (!f) return false;
    RVp8Data d;
    if (!FindVp8(Data, Size, d)) return false;
    f->Shift = Shift;
    f->Out = Out;
    f->OutStride = Stride;
    f->OutW = (d.Width + (1 << Shift) - 1) >> Shift;
    f->OutH = (d.Height + (1 << Shift) - 1) >> Shift;
    if (OnRows) f->OnRows = &OnRows;
    return Decode(Data, Size, *f, Threads);
}

bool FastWebPDecodeYuv(const uint8_t* Data, size_t Size, std::vector<uint8_t>& Y, std::vector<uint8_t>& U,
                       std::vector<uint8_t>& V, int& Width, int& Height, int Threads)
{
    auto f = std::make_unique<TFrame>();
    RVp8Data d;
    if (!FindVp8(Data, Size, d)) return false;
    const int cw = (d.Width + 1) / 2, ch = (d.Height + 1) / 2;
    Y.assign(size_t(d.Width) * size_t(d.Height), 0);
    U.assign(size_t(cw) * size_t(ch), 0);
    V.assign(size_t(cw) * size_t(ch), 0);
    f->OutY = Y.data();
    f->OutU = U.data();
    f->OutV = V.data();
    if (!Decode(Data, Size, *f, Threads)) return false;
    Width = f->Width;
    Height = f->Height;
    return true;
}
