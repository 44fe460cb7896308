#include "Vcl/Imaging/Png.h"

#include "Platform/Color.h"
#include "Platform/Errors.h"
#include "Platform/ImageBlock.h"
#include "Platform/WorkPool.h"
#include "Vcl/Imaging/DecodeBudget.h"
#include "Vcl/Imaging/PngChunks.h"
#include "Vcl/Imaging/PngDirect.h"

#include <QBuffer>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Deflate packs at most 1032 bytes into one; a header that claims more raw
// data than that is refused before the picture is allocated.
constexpr uint64_t kMaxDeflateRatio = 1032;

uint32_t ReadBE32(const uint8_t* p) { return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]; }

// The signature and the header chunk: the first 33 bytes of a PNG.
constexpr int kHeadBytes = 33;

// Filtered bytes the header's picture needs (bit depth and colour type give
// the bits of a pixel; every row starts with a filter byte). False when the
// header is not a PNG's.
bool PngRaw(const uint8_t* Head, uint64_t& Raw)
{
    if (std::memcmp(Head + 12, "IHDR", 4) != 0) return false;
    const uint64_t w = ReadBE32(Head + 16), h = ReadBE32(Head + 20);
    const int depth = Head[24], type = Head[25], interlace = Head[28];
    int channels;
    switch (type) {
    case 0: channels = 1; break;  // grey
    case 2: channels = 3; break;  // RGB
    case 3: channels = 1; break;  // palette
    case 4: channels = 2; break;  // grey + alpha
    case 6: channels = 4; break;  // RGBA
    default: return false;
    }
    const uint64_t bpp = uint64_t(channels) * uint64_t(depth);
    // An interlaced picture spreads the same pixels over seven passes with
    // more filter bytes: its pixel bits alone are a lower bound.
    Raw = interlace ? (w * h * bpp + 7) / 8 : h * (1 + (w * bpp + 7) / 8);
    return true;
}

// The PNG's bytes read forward through one buffer, from memory or from a
// file as a stream: the decode holds this buffer of the file, never the
// file. It keeps its own position, so readers of one device take turns.
class TPngReader {
public:
    explicit TPngReader(QIODevice& Dev, int64_t From = 0) : FDev(Dev), FPos(From), FBuf(kBlock) {}
    TPngReader(const TPngReader&) = delete;
    TPngReader& operator=(const TPngReader&) = delete;

    // Exactly N bytes into Out; false at the end.
    bool Read(void* Out, size_t N)
    {
        auto* to = static_cast<uint8_t*>(Out);
        while (N > 0) {
            const uint8_t* p;
            const size_t n = Piece(p, N);
            if (n == 0) return false;
            std::memcpy(to, p, n);
            to += n;
            N -= n;
        }
        return true;
    }
    // Up to Max bytes where they lie in the buffer; 0 at the end.
    size_t Piece(const uint8_t*& P, size_t Max)
    {
        if (FAt == FHave && !Fill(0)) return 0;
        const size_t n = std::min(Max, FHave - FAt);
        P = FBuf.data() + FAt;
        FAt += n;
        return n;
    }
    // The next N bytes (N at most a block) in the buffer without taking
    // them; null when the data holds fewer.
    const uint8_t* Peek(size_t N)
    {
        if (FHave - FAt < N) {
            std::memmove(FBuf.data(), FBuf.data() + FAt, FHave - FAt);
            FHave -= FAt;
            FAt = 0;
            if (!Fill(FHave) || FHave < N) return nullptr;
        }
        return FBuf.data() + FAt;
    }

private:
    static constexpr size_t kBlock = size_t(256) << 10;

    // Reads on after the Keep bytes held; false when nothing more came.
    bool Fill(size_t Keep)
    {
        if (Keep == 0) FAt = FHave = 0;
        if ((FDev.pos() != FPos && !FDev.seek(FPos))) return false;
        const qint64 n = FDev.read(reinterpret_cast<char*>(FBuf.data()) + Keep, qint64(kBlock - Keep));
        if (n <= 0) return false;
        FPos += n;
        FHave = Keep + size_t(n);
        return true;
    }

    QIODevice& FDev;
    int64_t FPos;
    std::vector<uint8_t> FBuf;
    size_t FAt = 0, FHave = 0;
};

// ---------------------------------------------------------------- fast path
//
// 8-bit RGB and RGBA pictures without interlacing, transparency chunk or a
// gamma other than sRGB's are what photographs and screenshots are: libpng's
// simplified reader hands their bytes through unchanged (only reordered to
// B, G, R, A). These are inflated here with zlib into the picture's own
// memory and unfiltered row by row straight into the final rows (large
// ones on two threads at once, see below). Anything unusual (a damaged
// chunk, a stream that does not give exactly the rows, a zlib window
// smaller than the rows) is left to libpng, which then decides as before:
// the fast path only ever gives what libpng gives. The chunks are read
// once, as the rows are inflated, each checked against its checksum.

struct RPngLayout {
    uint32_t Width = 0, Height = 0;
    bool Alpha = false;
};

// The chunks as the fast path reads them: those before the image data
// when it opens, the image data's payload piece by piece, then those after
// it up to IEND.
class TDirectChunks {
public:
    explicit TDirectChunks(QIODevice& Dev) : FIn(Dev) {}

    // True when the file is of the kind above, its chunks before the image
    // data sound, and its zlib window holds the rows (a smaller one is left
    // to libpng, which treats the header's window its own way).
    bool Open(RPngLayout& L)
    {
        uint8_t h[kHeadBytes];
        if (!FIn.Read(h, 8) || std::memcmp(h, "\x89PNG\r\n\x1a\n", 8) != 0) return false;
        if (!Header(h + 8) || std::memcmp(h + 12, "IHDR", 4) != 0 || ReadBE32(h + 8) != 13 || !Payload(h + 12, 13, h + 16))
            return false;
        L.Width = ReadBE32(h + 16);
        L.Height = ReadBE32(h + 20);
        const int depth = h[24], type = h[25], interlace = h[28];
        if (depth != 8 || (type != 2 && type != 6) || interlace != 0) return false;
        L.Alpha = type == 6;
        for (;;) {
            if (!Header(FNext)) return false;
            const uint32_t len = ReadBE32(FNext);
            const uint8_t* type4 = FNext + 4;
            if (std::memcmp(type4, "IDAT", 4) == 0 && len > 0) break;
            if (std::memcmp(type4, "IEND", 4) == 0 || std::memcmp(type4, "tRNS", 4) == 0) return false;
            uint8_t gamma[4];
            const bool gAMA = std::memcmp(type4, "gAMA", 4) == 0;
            if (gAMA && len != 4) return false;
            if (!Payload(type4, len, gAMA ? gamma : nullptr)) return false;
            if (gAMA && ReadBE32(gamma) != 45455) return false;
        }
        FLeft = ReadBE32(FNext);
        FCrc = uint32_t(crc32(0, FNext + 4, 4));
        FInData = true;
        const uint8_t* first = FIn.Peek(2);
        if (FLeft < 2 || !first || (first[0] & 0x0F) != 8 || (first[0] >> 4) > 7) return false;
        const uint64_t raw = (uint64_t(L.Width) * (L.Alpha ? 4 : 3) + 1) * L.Height;
        return (first[0] >> 4) == 7 || raw <= (uint64_t(1) << ((first[0] >> 4) + 8));
    }

    // The next piece of the image data (N > 0), or its end (N = 0); false
    // when a chunk is unsound or the file ends first.
    bool Next(const uint8_t*& P, size_t& N)
    {
        N = 0;
        while (FInData) {
            if (FLeft > 0) {
                N = FIn.Piece(P, size_t(std::min<uint64_t>(FLeft, uint64_t(1) << 30)));
                if (N == 0) return false;
                FCrc = uint32_t(crc32(FCrc, P, uInt(N)));
                FLeft -= N;
                return true;
            }
            uint8_t crc[4];
            if (!FIn.Read(crc, 4) || ReadBE32(crc) != FCrc || !Header(FNext)) return false;
            FInData = std::memcmp(FNext + 4, "IDAT", 4) == 0;
            if (FInData) {
                FLeft = ReadBE32(FNext);
                FCrc = uint32_t(crc32(0, FNext + 4, 4));
            }
        }
        return true;
    }

    // After the stream's end: no image data left, and the chunks after it
    // sound up to IEND.
    bool Finish()
    {
        const uint8_t* p;
        size_t n;
        if (!Next(p, n) || n != 0) return false;
        for (;;) {
            const uint32_t len = ReadBE32(FNext);
            if (std::memcmp(FNext + 4, "IDAT", 4) == 0 || !Payload(FNext + 4, len, nullptr)) return false;
            if (std::memcmp(FNext + 4, "IEND", 4) == 0) return true;
            if (!Header(FNext)) return false;
        }
    }

private:
    // A chunk's length and type; false past the end or for a length no
    // chunk has.
    bool Header(uint8_t* H) { return FIn.Read(H, 8) && ReadBE32(H) <= 0x7FFFFFFFu; }
    // A chunk's payload of Len bytes and its checksum (Type: its type's
    // four bytes); Out (when given) gets the payload.
    bool Payload(const uint8_t* Type, uint32_t Len, uint8_t* Out)
    {
        uint32_t crc = uint32_t(crc32(0, Type, 4));
        for (uint32_t left = Len; left > 0;) {
            const uint8_t* p;
            const size_t n = FIn.Piece(p, left);
            if (n == 0) return false;
            crc = uint32_t(crc32(crc, p, uInt(n)));
            if (Out) std::memcpy(Out + (Len - left), p, n);
            left -= uint32_t(n);
        }
        uint8_t stored[4];
        return FIn.Read(stored, 4) && ReadBE32(stored) == crc;
    }

    TPngReader FIn;
    uint8_t FNext[8] = {};
    uint64_t FLeft = 0;
    uint32_t FCrc = 0;
    bool FInData = false;
};

#if defined(__SSE2__)
// Bpp is a constant, so the copies below compile to plain loads and stores.
template <int Bpp>
inline __m128i LoadPixel(const uint8_t* p)
{
    uint32_t v = 0;
    std::memcpy(&v, p, Bpp);
    return _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(v)), _mm_setzero_si128());
}

// Four bytes from p: the lane past a 3-byte pixel is never used.
inline __m128i LoadPixel4(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(v)), _mm_setzero_si128());
}

// Stores four bytes: the fourth goes to the slack or the next pixel, which
// is written afterwards.
inline void StorePixel4(uint8_t* p, __m128i v)
{
    const uint32_t x = uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(v, v)));
    std::memcpy(p, &x, 4);
}

inline __m128i Abs16(__m128i v) { return _mm_max_epi16(v, _mm_sub_epi16(_mm_setzero_si128(), v)); }
#endif

#if defined(__SSE2__)
// Sub, average and Paeth rows of Bpp-byte pixels (3 or 4). Out and Prev
// have at least one byte of slack after N.
template <int Bpp, int Type>
void UnfilterSse2(const uint8_t* In, uint8_t* Out, const uint8_t* Prev, size_t N)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i mask = _mm_set1_epi16(0xFF);
    __m128i a = zero, c = zero;
    for (size_t x = 0; x < N; x += Bpp) {
        const __m128i in = x + 4 <= N ? LoadPixel4(In + x) : LoadPixel<Bpp>(In + x);
        __m128i out;
        if constexpr (Type == 1) {
            out = _mm_and_si128(_mm_add_epi16(in, a), mask);
        } else if constexpr (Type == 3) {
            const __m128i b = LoadPixel4(Prev + x);
            out = _mm_and_si128(_mm_add_epi16(in, _mm_srli_epi16(_mm_add_epi16(a, b), 1)), mask);
        } else {
            const __m128i b = LoadPixel4(Prev + x);
            const __m128i pv = _mm_sub_epi16(b, c), qv = _mm_sub_epi16(a, c);
            const __m128i pa = Abs16(pv), pb = Abs16(qv), pc = Abs16(_mm_add_epi16(pv, qv));
            const __m128i smallest = _mm_min_epi16(pc, _mm_min_epi16(pa, pb));
            const __m128i useA = _mm_cmpeq_epi16(pa, smallest), useB = _mm_cmpeq_epi16(pb, smallest);
            const __m128i bc = _mm_or_si128(_mm_and_si128(useB, b), _mm_andnot_si128(useB, c));
            const __m128i pred = _mm_or_si128(_mm_and_si128(useA, a), _mm_andnot_si128(useA, bc));
            out = _mm_and_si128(_mm_add_epi16(in, pred), mask);
            c = b;
        }
        StorePixel4(Out + x, out);
        a = out;
    }
}
#endif

// Out = In + prediction (PNG filter Type); Prev is the unfiltered row above
// (zeros for the first row). False for an unknown filter type.
bool Unfilter(int Type, const uint8_t* In, uint8_t* Out, const uint8_t* Prev, size_t N, int Bpp)
{
    switch (Type) {
    case 0: std::memcpy(Out, In, N); return true;
    case 2:
        for (size_t x = 0; x < N; ++x) Out[x] = uint8_t(In[x] + Prev[x]);
        return true;
    case 1:
    case 3:
    case 4: break;
    default: return false;
    }
#if defined(__SSE2__)
    if (Bpp == 3) {
        if (Type == 1) UnfilterSse2<3, 1>(In, Out, Prev, N);
        else if (Type == 3) UnfilterSse2<3, 3>(In, Out, Prev, N);
        else UnfilterSse2<3, 4>(In, Out, Prev, N);
    } else {
        if (Type == 1) UnfilterSse2<4, 1>(In, Out, Prev, N);
        else if (Type == 3) UnfilterSse2<4, 3>(In, Out, Prev, N);
        else UnfilterSse2<4, 4>(In, Out, Prev, N);
    }
#else
    for (size_t x = 0; x < N; ++x) {
        const int a = x >= size_t(Bpp) ? Out[x - Bpp] : 0, b = Prev[x], c = x >= size_t(Bpp) ? Prev[x - Bpp] : 0;
        int pred;
        if (Type == 1) {
            pred = a;
        } else if (Type == 3) {
            pred = (a + b) >> 1;
        } else {
            const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
            pred = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
        }
        Out[x] = uint8_t(In[x] + pred);
    }
#endif
    return true;
}

// R, G, B(, A) bytes to the picture's B, G, R, A words (A 0xFF when absent).
void Swizzle(const uint8_t* In, uint32_t* Out, uint32_t Width, bool Alpha)
{
    if (Alpha) {
        for (uint32_t x = 0; x < Width; ++x, In += 4)
            Out[x] = (uint32_t(In[3]) << 24) | (uint32_t(In[0]) << 16) | (uint32_t(In[1]) << 8) | In[2];
    } else {
        for (uint32_t x = 0; x < Width; ++x, In += 3)
            Out[x] = 0xFF000000u | (uint32_t(In[0]) << 16) | (uint32_t(In[1]) << 8) | In[2];
    }
}

// ------------------------------------------------- inflate beside unfilter
//
// Large pictures are inflated on one thread while a second unfilters the
// rows already inflated, so the two passes overlap. The inflating side
// never waits; the rows are taken in order by whichever thread holds the
// second role (the same thread after the first when no worker is free).

// Filtered bytes from which the two passes run side by side.
constexpr uint64_t kOverlapBytes = uint64_t(4) << 20;
// Bytes inflated between two hand-overs.
constexpr uint64_t kHandOverBytes = uint64_t(1) << 20;
// Deflate copies from at most this far behind the byte it writes.
constexpr uint64_t kDeflateWindow = 32768;

std::atomic<TPngHandOverHook> gHandOverHook{nullptr};

struct ROverlap {
    // Filtered bytes inflated so far; the top bits tell the end.
    std::atomic<uint64_t> Progress{0};
    std::atomic<bool> Stop{false};  // the unfiltering side failed
    std::atomic<int> Roles{0};
    static constexpr uint64_t kFinished = uint64_t(1) << 63, kFailed = uint64_t(1) << 62;
    static constexpr uint64_t kBytes = kFailed - 1;

    void Publish(uint64_t Value)
    {
        Progress.store(Value, std::memory_order_release);
        Progress.notify_all();
    }
};

// Inflates the stream of the image data chunks into exactly OutSize bytes
// at Out: no byte left over on either side, the chunks after it sound.
// With O, publishes the bytes inflated about every kHandOverBytes.
bool InflateChunks(TDirectChunks& C, uint8_t* Out, uint64_t OutSize, ROverlap* O)
{
    z_stream z{};
    if (inflateInit(&z) != Z_OK) {
        if (O) O->Publish(ROverlap::kFailed);
        return false;
    }
    constexpr uint64_t kStep = uint64_t(1) << 30;
    uint64_t outLeft = OutSize, published = 0;
    bool more = true;  // image data left to read
    z.next_out = Out;
    int rc = Z_OK;
    while (rc == Z_OK && !(O && O->Stop.load(std::memory_order_relaxed))) {
        if (z.avail_in == 0 && more) {
            const uint8_t* p = nullptr;
            size_t n = 0;
            if (!C.Next(p, n)) break;
            more = n > 0;
            z.next_in = const_cast<Bytef*>(p);
            z.avail_in = uInt(n);
        }
        if (z.avail_out == 0 && outLeft) {
            z.avail_out = uInt(std::min(outLeft, kStep));
            outLeft -= z.avail_out;
        }
        rc = inflate(&z, more ? Z_NO_FLUSH : Z_FINISH);
        const uint64_t done = OutSize - outLeft - z.avail_out;
        if (O && rc == Z_OK && done - published >= kHandOverBytes) {
            O->Publish(done);
            published = done;
            if (const TPngHandOverHook hook = gHandOverHook.load(std::memory_order_relaxed)) hook(done, false, false);
        }
    }
    const bool ok = rc == Z_STREAM_END && z.avail_in == 0 && z.avail_out == 0 && outLeft == 0 && C.Finish();
    inflateEnd(&z);
    if (O) {
        O->Publish(ok ? ROverlap::kFinished | OutSize : ROverlap::kFailed);
        if (const TPngHandOverHook hook = gHandOverHook.load(std::memory_order_relaxed)) hook(OutSize, true, ok);
    }
    return ok;
}

// Unfilters the rows of Filtered (at FilteredAt bytes into Block) into the
// picture's rows as they are inflated. A final row is written only once the
// inflating side is past it by more than the deflate window, as the rows
// overlap the filtered bytes in the same block (zlib copies bytes of its
// earlier calls from a window of its own; the margin does not count on it).
bool UnfilterHandedOver(const RPngLayout& L, uint8_t* Block, qsizetype Stride, uint64_t FilteredAt, ROverlap& O,
                        uint8_t* Prev, uint8_t* Cur)
{
    const int bpp = L.Alpha ? 4 : 3;
    const size_t rowBytes = size_t(L.Width) * size_t(bpp);
    const uint8_t* filtered = Block + FilteredAt;
    uint64_t seen = O.Progress.load(std::memory_order_acquire);
    for (uint32_t y = 0; y < L.Height; ++y) {
        const uint64_t need = uint64_t(y + 1) * (rowBytes + 1);
        const uint64_t rowEnd = uint64_t(Stride) * y + uint64_t(L.Width) * 4;
        for (;;) {
            if (seen & ROverlap::kFailed) return false;
            const uint64_t done = seen & ROverlap::kBytes;
            if (seen & ROverlap::kFinished) break;
            if (done >= need && FilteredAt + done >= rowEnd + kDeflateWindow) break;
            O.Progress.wait(seen, std::memory_order_acquire);
            seen = O.Progress.load(std::memory_order_acquire);
        }
        const uint8_t* f = filtered + size_t(y) * (rowBytes + 1);
        if (!Unfilter(f[0], f + 1, Cur, Prev, rowBytes, bpp)) {
            O.Stop.store(true, std::memory_order_relaxed);
            return false;
        }
        Swizzle(Cur, reinterpret_cast<uint32_t*>(Block + Stride * qsizetype(y)), L.Width, L.Alpha);
        std::swap(Prev, Cur);
    }
    return true;
}

// Decodes into a new picture; a null image when libpng is to decide.
QImage FastPngDecode(TDirectChunks& C, const RPngLayout& L)
{
    const int bpp = L.Alpha ? 4 : 3;
    const size_t rowBytes = size_t(L.Width) * size_t(bpp);
    const uint64_t raw = uint64_t(rowBytes + 1) * L.Height;
    const uint64_t bitmap = uint64_t(L.Width) * 4 * L.Height;
    const bool overlap = raw >= kOverlapBytes;
    // The filtered rows are inflated into the picture's own block: at its
    // end when they are smaller than the picture (RGB), so that each final
    // row only covers filtered rows already used; at its start otherwise.
    QImage img = AllocImage(int(L.Width), int(L.Height), L.Alpha ? QImage::Format_ARGB32 : kWorkFormat,
                            size_t(std::max(bitmap, raw)));
    uint8_t* block = img.bits();
    uint8_t* filtered = block + (raw < bitmap ? bitmap - raw : 0);
    std::vector<uint8_t> rows(2 * (rowBytes + 16), 0);
    uint8_t* prev = rows.data();
    uint8_t* cur = rows.data() + rowBytes + 16;
    const qsizetype stride = img.bytesPerLine();
    if (overlap) {
        ROverlap o;
        bool inflated = false, unfiltered = false;
        WorkPool::RunSlices(2, [&](int) {
            if (o.Roles.fetch_add(1, std::memory_order_relaxed) == 0)
                inflated = InflateChunks(C, filtered, raw, &o);
            else
                unfiltered = UnfilterHandedOver(L, block, stride, uint64_t(filtered - block), o, prev, cur);
        });
        return inflated && unfiltered ? img : QImage();
    }
    if (!InflateChunks(C, filtered, raw, nullptr)) return QImage();
    for (uint32_t y = 0; y < L.Height; ++y) {
        const uint8_t* f = filtered + size_t(y) * (rowBytes + 1);
        if (!Unfilter(f[0], f + 1, cur, prev, rowBytes, bpp)) return QImage();
        Swizzle(cur, reinterpret_cast<uint32_t*>(block + stride * qsizetype(y)), L.Width, L.Alpha);
        std::swap(prev, cur);
    }
    return img;
}

// ------------------------------------------------ libpng's full interface
//
// 16-bit pictures: libpng's simplified reader gives wrong pixels for
// interlaced ones and takes samples without a gamma chunk as linear light,
// so they are read with the transforms named here, to 8-bit B, G, R, A (255
// where the picture has no alpha), the samples scaled (not cut) to 8 bits as
// Qt's reader and ImageMagick do. A gamma chunk other than sRGB's is
// corrected as for 8-bit pictures (the same picture at either depth
// decodes alike).

void ReadFromReader(png_structp Png, png_bytep Out, png_size_t N)
{
    if (!static_cast<TPngReader*>(png_get_io_ptr(Png))->Read(Out, N)) png_error(Png, "Read Error: data ended");
}

struct RPngError {
    char Message[200] = "";
};

[[noreturn]] void OnPngError(png_structp Png, png_const_charp Msg)
{
    auto* e = static_cast<RPngError*>(png_get_error_ptr(Png));
    std::snprintf(e->Message, sizeof e->Message, "%s", Msg);
    png_longjmp(Png, 1);
}

void OnPngWarning(png_structp Png, png_const_charp Msg) { PngWarningLimit(Png, Msg); }

// The transforms above, after png_read_info; raises libpng's error when the
// rows they give are not W pixels of four bytes. Whole: libpng interlaces
// the passes into whole rows (png_read_image).
void SetUpTransforms(png_structp Png, png_infop Info, bool Alpha, int W, int H, bool Whole)
{
    // A gamma chunk's samples corrected to the screen's sRGB, as libpng's
    // simplified reader corrects 8-bit ones; without one: sRGB, nothing to
    // correct.
    png_fixed_point fileGamma = 0;
    if (!png_get_gAMA_fixed(Png, Info, &fileGamma) || fileGamma <= 0) fileGamma = PNG_DEFAULT_sRGB;
    png_set_gamma_fixed(Png, PNG_DEFAULT_sRGB, fileGamma);
    png_set_expand(Png);  // palette and small greys to 8 bits, a transparent colour to alpha
    png_set_scale_16(Png);
    png_set_gray_to_rgb(Png);
    png_set_bgr(Png);
    if (!Alpha) png_set_filler(Png, 0xFF, PNG_FILLER_AFTER);
    if (Whole) png_set_interlace_handling(Png);
    png_read_update_info(Png, Info);
    if (png_get_image_width(Png, Info) != png_uint_32(W) || png_get_image_height(Png, Info) != png_uint_32(H)
        || png_get_rowbytes(Png, Info) != size_t(W) * 4)
        png_error(Png, "unexpected row layout");
}

// Reads Data's header with libpng, sets up the transforms above and hands
// the reader to Read; the message of libpng's error, empty on success.
// Read keeps nothing on the heap across libpng's jump.
template <class FRead>
QString ReadWithLibpng(QIODevice& Data, bool Alpha, int W, int H, bool Whole, FRead&& Read)
{
    RPngError err;
    TPngReader src(Data);
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &err, OnPngError, OnPngWarning);
    if (!png) return QStringLiteral("out of memory");
    png_infop info = png_create_info_struct(png);
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
        return QString::fromLatin1(err.Message[0] ? err.Message : "out of memory");
    }
    png_set_read_fn(png, &src, ReadFromReader);
    LimitPngChunks(png, uint64_t(Data.size()));
    png_read_info(png, info);
    SetUpTransforms(png, info, Alpha, W, H, Whole);
    Read(png);
    png_destroy_read_struct(&png, &info, nullptr);
    return QString();
}

// Decodes Data into Img (its size and format already set); the message of
// libpng's error, empty on success.
QString ReadTransformed(QIODevice& Data, QImage& Img, bool Alpha)
{
    std::vector<png_bytep> rows(size_t(Img.height()));
    for (int y = 0; y < Img.height(); ++y) rows[size_t(y)] = Img.scanLine(y);
    return ReadWithLibpng(Data, Alpha, Img.width(), Img.height(), true, [&](png_structp Png) { png_read_image(Png, rows.data()); });
}

// ------------------------------------------------------- reduced decode
//
// A picture decoded at 1/D of its sides: the rows come from libpng one at
// a time (with the transforms above) and are summed into the blocks of D x D
// stored pixels each output pixel stands for. Sums are kept for one band of
// output rows; an interlaced picture, whose passes each cover the whole
// picture, keeps them for the whole output. Colour is averaged weighted by
// alpha, so that transparent pixels lend the average no colour.

struct RReducer {
    int W, H, D, OutW, OutH;
    bool Alpha;
    uint32_t* Sums;  // four per output pixel: B, G, R (times alpha), A

    // Adds the pixel x of a BGRA row to its block's sums in Band.
    void Add(const uint8_t* Px, int X, uint32_t* Band) const
    {
        if (Alpha) AddTo<4, true, 0>(Px, Band + size_t(X / D) * 4);
        else AddTo<4, false, 0>(Px, Band + size_t(X / D) * 4);
    }

    // Adds a whole row W pixels wide: B, G, R, A (the transforms' rows) or
    // the file's R, G, B(, A).
    void AddRow(const uint8_t* Row, uint32_t* Band, bool FileOrder) const
    {
        if (FileOrder) {
            if (Alpha) AddRowOf<4, true, 2>(Row, Band);
            else AddRowOf<3, false, 2>(Row, Band);
        } else {
            if (Alpha) AddRowOf<4, true, 0>(Row, Band);
            else AddRowOf<4, false, 0>(Row, Band);
        }
    }

    // Blue is byte Blue of a pixel, red byte 2 - Blue.
    template <int Bpp, bool A, int Blue>
    static void AddTo(const uint8_t* Px, uint32_t* s)
    {
        const uint32_t a = A ? Px[3] : 1;
        s[0] += Px[Blue] * a;
        s[1] += Px[1] * a;
        s[2] += Px[2 - Blue] * a;
        if (A) s[3] += a;
    }

    template <int Bpp, bool A, int Blue>
    void AddRowOf(const uint8_t* Row, uint32_t* Band) const
    {
        for (int x0 = 0; x0 < W; x0 += D, Band += 4) {
            const int x1 = std::min(W, x0 + D);
            for (int x = x0; x < x1; ++x) AddTo<Bpp, A, Blue>(Row + size_t(x) * Bpp, Band);
        }
    }

    // Writes output row Y from its sums (Band) into Out.
    void Emit(const uint32_t* Band, int Y, QImage& Out) const
    {
        const uint32_t rows = uint32_t(std::min(D, H - Y * D));
        auto* out = reinterpret_cast<uint32_t*>(Out.scanLine(Y));
        for (int x = 0; x < OutW; ++x, Band += 4) {
            const uint32_t n = rows * uint32_t(std::min(D, W - x * D));
            uint32_t b, g, r, a = 255;
            if (Alpha) {
                const uint32_t sa = Band[3];
                a = (sa + n / 2) / n;
                b = sa ? (Band[0] + sa / 2) / sa : 0;
                g = sa ? (Band[1] + sa / 2) / sa : 0;
                r = sa ? (Band[2] + sa / 2) / sa : 0;
            } else {
                b = (Band[0] + n / 2) / n;
                g = (Band[1] + n / 2) / n;
                r = (Band[2] + n / 2) / n;
            }
            out[x] = (a << 24) | (r << 16) | (g << 8) | b;
        }
    }
};

// The rows of a file FastPngLayout takes, inflated and unfiltered one at a
// time (as the fast path decodes them whole) and handed to Take(Row, Y) in
// the file's R, G, B(, A) order; false when the stream does not give
// exactly the rows (libpng then decides).
template <class F> bool RowsDirect(TDirectChunks& C, const RPngLayout& L, F&& Take)
{
    const int bpp = L.Alpha ? 4 : 3;
    const size_t rowBytes = size_t(L.Width) * size_t(bpp);
    std::vector<uint8_t> filtered(rowBytes + 1), rows(2 * (rowBytes + 16), 0);
    uint8_t* prev = rows.data();
    uint8_t* cur = rows.data() + rowBytes + 16;
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return false;
    bool more = true, sound = true;  // image data left to read; its chunks sound so far
    int rc = Z_OK;
    // Inflates into Out until it is full, the stream ends or fails.
    const auto fill = [&](uint8_t* To, size_t N) {
        z.next_out = To;
        z.avail_out = uInt(N);
        while (z.avail_out > 0 && rc == Z_OK) {
            if (z.avail_in == 0) {
                const uint8_t* p = nullptr;
                size_t n = 0;
                if (!more) break;
                sound = C.Next(p, n);
                more = sound && n > 0;
                if (!more) break;
                z.next_in = const_cast<Bytef*>(p);
                z.avail_in = uInt(n);
            }
            rc = inflate(&z, Z_NO_FLUSH);
        }
        return z.avail_out == 0;
    };
    bool ok = true;
    for (int y = 0; ok && y < int(L.Height); ++y) {
        ok = fill(filtered.data(), rowBytes + 1) && Unfilter(filtered[0], filtered.data() + 1, cur, prev, rowBytes, bpp);
        if (!ok) break;
        Take(cur, y);
        std::swap(prev, cur);
    }
    // Nothing after the rows but the stream's end, the chunks after it sound.
    uint8_t extra;
    ok = ok && !fill(&extra, 1) && rc == Z_STREAM_END && z.avail_in == 0 && sound && C.Finish();
    inflateEnd(&z);
    return ok;
}

// The rows R's stored sides hold summed into R.Sums and emitted into Out.
bool ReduceDirect(TDirectChunks& C, const RPngLayout& L, const RReducer& R, QImage& Out)
{
    const size_t bandWords = size_t(R.OutW) * 4;
    return RowsDirect(C, L, [&](const uint8_t* Row, int Y) {
        R.AddRow(Row, R.Sums, true);
        if ((Y + 1) % R.D == 0 || Y + 1 == R.H) {
            R.Emit(R.Sums, Y / R.D, Out);
            std::memset(R.Sums, 0, bandWords * sizeof(uint32_t));
        }
    });
}

// Reads the W x H picture in Data row by row through libpng with the
// transforms above: Take(Row, Y) gets each B, G, R, A row of a picture not
// interlaced, Pixel(Px, X, Y) each pixel of an interlaced one's passes in
// turn. The message of libpng's error, empty on success. Row (W x 4 bytes
// and more) is allocated by the caller, and what the callbacks change:
// nothing on the heap changes hands across libpng's jump.
template <class FRow, class FPixel>
QString ReadRows(QIODevice& Data, int W, int H, bool Alpha, bool Interlaced, uint8_t* Row, FRow&& Take, FPixel&& Pixel)
{
    return ReadWithLibpng(Data, Alpha, W, H, false, [&](png_structp png) {
        if (!Interlaced) {
            for (int y = 0; y < H; ++y) {
                png_read_row(png, Row, nullptr);
                Take(static_cast<const uint8_t*>(Row), y);
            }
        } else {
            // Each pass's rows in turn, at their own width; libpng skips the
            // empty passes of small pictures as this loop does.
            for (int pass = 0; pass < 7; ++pass) {
                const int rows = int(PNG_PASS_ROWS(png_uint_32(H), pass)), cols = int(PNG_PASS_COLS(png_uint_32(W), pass));
                if (rows == 0 || cols == 0) continue;
                for (int r = 0; r < rows; ++r) {
                    png_read_row(png, Row, nullptr);
                    const int y = int(PNG_ROW_FROM_PASS_ROW(png_uint_32(r), pass));
                    for (int c = 0; c < cols; ++c)
                        Pixel(static_cast<const uint8_t*>(Row) + size_t(c) * 4, int(PNG_COL_FROM_PASS_COL(png_uint_32(c), pass)), y);
                }
            }
        }
    });
}

// Decodes Data reduced into Out (its size and format set: the stored size
// over D, rounded up); the message of libpng's error, empty on success.
QString ReadReduced(QIODevice& Data, QImage& Out, const RReducer& R, bool Interlaced, uint8_t* Row)
{
    const size_t bandWords = size_t(R.OutW) * 4;
    const QString error = ReadRows(
        Data, R.W, R.H, R.Alpha, Interlaced, Row,
        [&](const uint8_t* In, int Y) {
            R.AddRow(In, R.Sums, false);
            if ((Y + 1) % R.D == 0 || Y + 1 == R.H) {
                R.Emit(R.Sums, Y / R.D, Out);
                std::memset(R.Sums, 0, bandWords * sizeof(uint32_t));
            }
        },
        [&](const uint8_t* Px, int X, int Y) { R.Add(Px, X, R.Sums + size_t(Y / R.D) * bandWords); });
    if (error.isEmpty() && Interlaced)
        for (int y = 0; y < R.OutH; ++y) R.Emit(R.Sums + size_t(y) * bandWords, y, Out);
    return error;
}

// Decodes the Part of Data into Out (its size and format set): rows above and
// below the part are read and dropped, the columns beside it dropped as each
// row comes; an interlaced picture's passes are placed pixel by pixel.
QString ReadPart(QIODevice& Data, QImage& Out, int W, int H, bool Alpha, const QRect& Part, bool Interlaced, uint8_t* Row)
{
    return ReadRows(
        Data, W, H, Alpha, Interlaced, Row,
        [&](const uint8_t* In, int Y) {
            if (Y >= Part.top() && Y <= Part.bottom())
                std::memcpy(Out.scanLine(Y - Part.top()), In + size_t(Part.left()) * 4, size_t(Part.width()) * 4);
        },
        [&](const uint8_t* Px, int X, int Y) {
            if (Part.contains(X, Y)) std::memcpy(Out.scanLine(Y - Part.top()) + size_t(X - Part.left()) * 4, Px, 4);
        });
}

}  // namespace

void SetPngHandOverHook(TPngHandOverHook Hook) { gHandOverHook.store(Hook, std::memory_order_relaxed); }

bool PngDecodesDirect(const QByteArray& Data)
{
    QBuffer dev;
    dev.setData(Data);
    if (!dev.open(QIODevice::ReadOnly)) return false;
    TDirectChunks chunks(dev);
    RPngLayout layout;
    if (!chunks.Open(layout)) return false;
    // Every chunk sound: the image data read through, then those after it.
    const uint8_t* p = nullptr;
    for (size_t n = 1; n > 0;)
        if (!chunks.Next(p, n)) return false;
    return chunks.Finish();
}

namespace {

// A stdio stream over R for libpng's simplified reader.
FILE* OpenStdio(TPngReader& R)
{
    cookie_io_functions_t io{};
    io.read = [](void* Cookie, char* Out, size_t N) -> ssize_t {
        auto* r = static_cast<TPngReader*>(Cookie);
        size_t got = 0;
        while (got < N) {
            const uint8_t* p;
            const size_t n = r->Piece(p, N - got);
            if (n == 0) break;
            std::memcpy(Out + got, p, n);
            got += n;
        }
        return ssize_t(got);
    };
    return fopencookie(&R, "r", io);
}

}  // namespace

void TPngImage::LoadFromData(const QByteArray& Data)
{
    Clear();
    FHasAlpha = false;
    // libpng's simplified reader takes no chunk limit: the walk is its bound.
    const RPngChunks chunks = WalkPngChunks(Data);
    if (!chunks.Fault.isEmpty()) throw Exception(QStringLiteral("PNG error: ") + chunks.Fault);
    QBuffer dev;
    dev.setData(Data);
    if (!dev.open(QIODevice::ReadOnly)) throw Exception(QStringLiteral("PNG error: ") + dev.errorString());
    Load(dev, uint64_t(std::max<int64_t>(chunks.ImageBytes, 0)));
}

void TPngImage::LoadFromFile(const QString& FileName)
{
    Clear();
    FHasAlpha = false;
    TPictureStream file(FileName);
    // The walk's fault is that of the bytes read: the whole file's when
    // its end is not found, none when the bytes end at a chunk's end.
    const RPictureEnd& walk = file.Walk();
    if (walk.End <= 0 && !walk.ChunkFault.isEmpty()) throw Exception(QStringLiteral("PNG error: ") + walk.ChunkFault);
    Load(file, uint64_t(std::max<int64_t>(walk.ImageBytes, 0)));
    file.CheckRead();
}

void TPngImage::Load(QIODevice& Data, uint64_t Idat)
{
    uint8_t head[kHeadBytes] = {};
    const bool headRead = Data.seek(0) && Data.read(reinterpret_cast<char*>(head), kHeadBytes) == kHeadBytes;
    TPngReader reader(Data);
    png_image image;
    std::memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    struct Guard {
        png_image* p;
        FILE* f;
        ~Guard()
        {
            png_image_free(p);
            if (f) std::fclose(f);
        }
    } guard{&image, OpenStdio(reader)};
    if (!guard.f) throw EOutOfMemory(QStringLiteral("PNG error: out of memory"));
    if (!png_image_begin_read_from_stdio(&image, guard.f))
        throw Exception(QStringLiteral("PNG error: ") + QString::fromLatin1(image.message));
    if (!AcceptSize(image.width, image.height)) return;
    uint64_t raw = 0;
    if (!headRead || !PngRaw(head, raw)) throw Exception(QStringLiteral("PNG error: damaged header"));
    if (raw > (Idat + 16) * kMaxDeflateRatio)
        throw Exception(QStringLiteral("PNG error: ")
                        + CountRuleRefusal(QStringLiteral("data too short for a picture of ") + QString::number(FWidth)
                                           + QStringLiteral(" x ") + QString::number(FHeight)));
    FHasAlpha = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
    const bool interlaced = head[28] != 0;
    const int d = 1 << std::clamp(Reduction, 0, 3);
    if (d > 1) {
        LoadReduced(Data, interlaced, d);
        return;
    }
    const QRect part = Part.intersected(QRect(0, 0, FWidth, FHeight));
    if (!Part.isNull() && part != QRect(0, 0, FWidth, FHeight)) {
        if (part.isEmpty()) throw Exception(QStringLiteral("PNG error: the part asked lies outside the picture"));
        LoadPart(Data, interlaced, part);
        return;
    }
    // The picture, or the filtered rows inflated into its block when larger.
    ReserveDecode(std::max(uint64_t(FWidth) * uint64_t(FHeight) * 4, raw));
    {
        TDirectChunks chunks(Data);
        RPngLayout layout;
        if (chunks.Open(layout) && layout.Alpha == FHasAlpha && int64_t(layout.Width) == FWidth
            && int64_t(layout.Height) == FHeight) {
            QImage fast = FastPngDecode(chunks, layout);
            if (!fast.isNull()) {
                FImage = std::move(fast);
                return;
            }
        }
    }
    QImage img = AllocImage(FWidth, FHeight, FHasAlpha ? QImage::Format_ARGB32 : kWorkFormat);
    if (head[24] == 16) {
        const QString error = ReadTransformed(Data, img, FHasAlpha);
        if (!error.isEmpty()) throw Exception(QStringLiteral("PNG error: ") + error);
        FImage = std::move(img);
        return;
    }
    image.format = PNG_FORMAT_BGRA;
    if (!png_image_finish_read(&image, nullptr, img.bits(), png_int_32(img.bytesPerLine()), nullptr))
        throw Exception(QStringLiteral("PNG error: ") + QString::fromLatin1(image.message));
    FImage = std::move(img);
}

void TPngImage::LoadReduced(QIODevice& Data, bool Interlaced, int D)
{
    RReducer r{FWidth, FHeight, D, (FWidth + D - 1) / D, (FHeight + D - 1) / D, FHasAlpha, nullptr};
    const size_t bandWords = size_t(r.OutW) * 4;
    const size_t sumWords = Interlaced ? bandWords * size_t(r.OutH) : bandWords;
    const uint64_t bytes = uint64_t(r.OutW) * uint64_t(r.OutH) * 4 + sumWords * 4 + uint64_t(FWidth) * 4;
    const uint64_t limit = ImageMemoryLimit();
    if (limit != 0 && bytes > limit)
        throw EOutOfMemory(QStringLiteral("PNG error: not enough memory for a picture of ") + QString::number(FWidth)
                           + QStringLiteral(" x ") + QString::number(FHeight));
    ReserveDecode(bytes);
    QImage out = AllocImage(r.OutW, r.OutH, FHasAlpha ? QImage::Format_ARGB32 : kWorkFormat);
    std::vector<uint32_t> sums(sumWords, 0);
    std::vector<uint8_t> row(size_t(FWidth) * 4 + 16);
    r.Sums = sums.data();
    RPngLayout layout;
    TDirectChunks chunks(Data);
    if (chunks.Open(layout) && layout.Alpha == FHasAlpha && ReduceDirect(chunks, layout, r, out)) {
        FImage = std::move(out);
        FWidth = r.OutW;
        FHeight = r.OutH;
        return;
    }
    std::fill(sums.begin(), sums.end(), 0u);
    const QString error = ReadReduced(Data, out, r, Interlaced, row.data());
    if (!error.isEmpty()) throw Exception(QStringLiteral("PNG error: ") + error);
    FImage = std::move(out);
    FWidth = r.OutW;
    FHeight = r.OutH;
}

void TPngImage::LoadPart(QIODevice& Data, bool Interlaced, const QRect& P)
{
    // The part and the rows passing through: a stored row and, on the direct
    // path, two unfiltered ones.
    const uint64_t bytes = uint64_t(P.width()) * uint64_t(P.height()) * 4 + uint64_t(FWidth) * 12;
    const uint64_t limit = ImageMemoryLimit();
    if (limit != 0 && bytes > limit)
        throw EOutOfMemory(QStringLiteral("PNG error: not enough memory for a part of ") + QString::number(FWidth)
                           + QStringLiteral(" x ") + QString::number(FHeight));
    ReserveDecode(bytes);
    QImage out = AllocImage(P.width(), P.height(), FHasAlpha ? QImage::Format_ARGB32 : kWorkFormat);
    std::vector<uint8_t> row(size_t(FWidth) * 4 + 16);
    RPngLayout layout;
    TDirectChunks chunks(Data);
    const int bpp = FHasAlpha ? 4 : 3;
    if (chunks.Open(layout) && layout.Alpha == FHasAlpha
        && RowsDirect(chunks, layout, [&](const uint8_t* In, int Y) {
               if (Y >= P.top() && Y <= P.bottom())
                   Swizzle(In + size_t(P.left()) * bpp, reinterpret_cast<uint32_t*>(out.scanLine(Y - P.top())),
                           uint32_t(P.width()), FHasAlpha);
           })) {
        FImage = std::move(out);
        FWidth = P.width();
        FHeight = P.height();
        return;
    }
    const QString error = ReadPart(Data, out, FWidth, FHeight, FHasAlpha, P, Interlaced, row.data());
    if (!error.isEmpty()) throw Exception(QStringLiteral("PNG error: ") + error);
    FImage = std::move(out);
    FWidth = P.width();
    FHeight = P.height();
}
