/*
 * Decodes the part of a layer PNG that can show, through libpng row by row, and holds the pixel
 * kernels that premultiply, copy and blend scan lines. ReadPngPart builds the libpng structures
 * inside a TRowReader and leaves the reading to DecodeRows, which runs under setjmp. On a libpng
 * fault, OnPngError stores the message and jumps back to it. ReadPngPart then frees libpng's state
 * and turns the reader's flags into a picture, a null image or an exception. The blend has a
 * scalar, an SSE and an AVX2 path chosen at run time, all with the rounding of Div255, so the
 * results agree pixel for pixel.
 */
#include "ParallaxPicture.h"

#include "Platform/Errors.h"
#include "Vcl/Imaging/PngChunks.h"

#include <QIODevice>
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
// Defined only on x86 targets; elsewhere the "#if VELORA_PARALLAX_SIMD" tests see an undefined
// name, which counts as 0, and only the scalar loops are built.
#define VELORA_PARALLAX_SIMD 1
#endif

namespace {

uint32_t ReadBE32(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// Adding 128 and then x >> 8 before the final shift divides by 255 with rounding. Example: 255 *
// 255 = 65025, plus 128 is 65153, plus 254 is 65407, and 65407 >> 8 = 255; 127 gives 0 and 128
// gives 1, as round(x / 255) does.
uint32_t Div255(uint32_t x)  // round(x / 255) for x <= 255 * 255
{
    x += 128;
    return (x + (x >> 8)) >> 8;
}

// ------------------------------------------------------------ row reading
//
// libpng reports faults with longjmp: everything that lives across a call
// into it sits in this record, made before the jump point, so nothing with
// a destructor is skipped and no local changes between the jump and its
// landing.

struct TRowReader {
    QIODevice* Dev = nullptr;
    char Message[200] = {};
    // Set when the picture has a transparency key or a gamma other than 45455; ReadPngPart then
    // returns a null image instead of raising.
    bool NotOurs = false;  // needs the whole-picture decoder
    bool Cancelled = false;
    bool NoMemory = false;  // the part could not be allocated
    png_structp Png = nullptr;
    png_infop Info = nullptr;
};

void OnPngError(png_structp Png, png_const_charp Msg)
{
    auto* r = static_cast<TRowReader*>(png_get_error_ptr(Png));
    std::snprintf(r->Message, sizeof(r->Message), "%s", Msg ? Msg : "unknown fault");
    // png_longjmp lands in DecodeRows' setjmp, which returns false; Message keeps at most 199
    // characters.
    png_longjmp(Png, 1);
}

void OnPngWarning(png_structp Png, png_const_charp Msg) { PngWarningLimit(Png, Msg); }

void OnPngRead(png_structp Png, png_bytep Data, size_t Length)
{
    auto* r = static_cast<TRowReader*>(png_get_io_ptr(Png));
    // A short read counts as damage, so a truncated file ends in a PNG error and never in
    // half-filled rows.
    if (r->Dev->read(reinterpret_cast<char*>(Data), qint64(Length)) != qint64(Length))
        png_error(Png, "Read Error");
}

// The rows of the picture into Out (Keep's size) and Row (one picture row
// of four bytes a pixel); false with Message set, or NotOurs, or Cancelled.
bool DecodeRows(TRowReader& R, const RPngHeader& H, const QRect& Keep, QImage& Out, uint8_t* Row,
                const std::function<bool()>& Cancelled)
{
    // A nonzero return means a png_error or a read fault jumped here; the flags and Message in R
    // say why.
    if (setjmp(png_jmpbuf(R.Png)))
        return false;
    png_set_read_fn(R.Png, &R, OnPngRead);
    // Lifts libpng's default size limits to the largest int. The caller's checks against the file
    // and the memory budget are what bound the picture.
    png_set_user_limits(R.Png, 0x7FFFFFFF, 0x7FFFFFFF);
    // A negative device size is passed as 0.
    LimitPngChunks(R.Png, uint64_t(std::max<qint64>(R.Dev->size(), 0)));
    png_read_info(R.Png, R.Info);
    // What libpng's simplified reader would change is left to it.
    png_fixed_point gamma = 0;
    // Either case makes the pixels differ from the plain 8-bit path, so the row decoder gives up
    // before reading any pixel.
    if (png_get_valid(R.Png, R.Info, PNG_INFO_tRNS)
        || (png_get_gAMA_fixed(R.Png, R.Info, &gamma) && gamma != 45455)) {
        R.NotOurs = true;
        return false;
    }
    // Row bytes come out as B, G, R, A; read as one uint32 on a little-endian machine they form
    // the 0xAARRGGBB that PremultiplyRow and the blends expect. RGB rows get an alpha byte of 255
    // after each pixel.
    png_set_bgr(R.Png);
    if (H.ColorType == PNG_COLOR_TYPE_RGB)
        png_set_filler(R.Png, 0xFF, PNG_FILLER_AFTER);
    png_read_update_info(R.Png, R.Info);
    // Each row must now be exactly four bytes a pixel, or the copy below would run past Row; a
    // mismatch ends as a PNG error through the jump.
    if (png_get_rowbytes(R.Png, R.Info) != size_t(H.Width) * 4)
        png_error(R.Png, "unexpected row size");
    const int last = Keep.bottom();
    // PNG rows only come in order, so the rows above Keep are read and thrown away, and the loop
    // stops at Keep's last row, never reading the rows below it.
    for (int y = 0; y <= last; ++y) {
        // Cancellation is checked every 64 rows, starting with row 0.
        if ((y & 63) == 0 && Cancelled && Cancelled()) {
            R.Cancelled = true;
            return false;
        }
        png_read_row(R.Png, Row, nullptr);
        if (y < Keep.top())
            continue;
        // The part once its first row is there: a header alone costs a row.
        if (y == Keep.top()) {
            Out = QImage(Keep.size(), QImage::Format_ARGB32_Premultiplied);
            if (Out.isNull()) {
                R.NoMemory = true;
                return false;
            }
        }
        auto* out = reinterpret_cast<uint32_t*>(Out.scanLine(y - Keep.top()));
        // Keep.left() pixels are skipped in the row; Keep lies inside the picture, as ReadPngPart
        // asserts.
        std::memcpy(out, Row + size_t(Keep.left()) * 4, size_t(Keep.width()) * 4);
        PremultiplyRow(out, Keep.width());
    }
    return true;
}

void BlendRowScalar(uint32_t* D, const uint32_t* S, int N)
{
    for (int x = 0; x < N; ++x) {
        const uint32_t sp = S[x];
        const uint32_t a = sp >> 24;
        // An opaque source replaces the destination, and a clear one leaves it alone; only the
        // rest needs the multiply. The min keeps each channel at or below 255, even for source
        // channels above their alpha.
        if (a == 255) {
            D[x] = sp | 0xFF000000u;
            continue;
        }
        if (a == 0)
            continue;
        const uint32_t na = 255 - a, dp = D[x];
        const uint32_t b = std::min<uint32_t>(255, (sp & 0xFF) + Div255((dp & 0xFF) * na));
        const uint32_t g = std::min<uint32_t>(255, ((sp >> 8) & 0xFF) + Div255(((dp >> 8) & 0xFF) * na));
        const uint32_t r = std::min<uint32_t>(255, ((sp >> 16) & 0xFF) + Div255(((dp >> 16) & 0xFF) * na));
        D[x] = 0xFF000000u | (r << 16) | (g << 8) | b;
    }
}

#if VELORA_PARALLAX_SIMD

// Four pixels at once, as BlendRowScalar: na is copied into both 16-bit halves of its lane, so
// after the unpack each channel is multiplied by its own pixel's 255 - alpha. The saturating byte
// add stands in for the min. Opaque pixels come out as the source, because na is 0. Pixels with
// alpha 0 keep D through the clear mask.
inline __m128i Blend4(__m128i S, __m128i D)
{
    const __m128i zero = _mm_setzero_si128(), round = _mm_set1_epi16(128);
    const __m128i a = _mm_srli_epi32(S, 24);
    __m128i na = _mm_sub_epi32(_mm_set1_epi32(255), a);
    na = _mm_or_si128(na, _mm_slli_epi32(na, 16));
    __m128i lo = _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(D, zero), _mm_unpacklo_epi32(na, na)), round);
    __m128i hi = _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(D, zero), _mm_unpackhi_epi32(na, na)), round);
    lo = _mm_srli_epi16(_mm_add_epi16(lo, _mm_srli_epi16(lo, 8)), 8);
    hi = _mm_srli_epi16(_mm_add_epi16(hi, _mm_srli_epi16(hi, 8)), 8);
    const __m128i over = _mm_or_si128(_mm_adds_epu8(S, _mm_packus_epi16(lo, hi)), _mm_set1_epi32(int(0xFF000000u)));
    const __m128i clear = _mm_cmpeq_epi32(a, zero);
    return _mm_or_si128(_mm_and_si128(clear, D), _mm_andnot_si128(clear, over));
}

// Eight pixels a step. A group that is wholly opaque is stored at once, and one that is wholly
// clear is skipped; a mixed group is blended, with blendv keeping d where alpha is 0. The unpacks
// and the pack work within each 128-bit half, so pixel order is kept. The four-pixel and scalar
// loops then handle the tail.
__attribute__((target("avx2"))) void BlendRowAvx2(uint32_t* D, const uint32_t* S, int N)
{
    const __m256i zero = _mm256_setzero_si256(), round = _mm256_set1_epi16(128);
    const __m256i alpha = _mm256_set1_epi32(int(0xFF000000u)), full = _mm256_set1_epi32(255);
    int x = 0;
    for (; x + 8 <= N; x += 8) {
        const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(S + x));
        const __m256i a = _mm256_srli_epi32(s, 24);
        const int opaque = _mm256_movemask_epi8(_mm256_cmpeq_epi32(a, full));
        if (opaque == -1) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(D + x), _mm256_or_si256(s, alpha));
            continue;
        }
        const __m256i clear = _mm256_cmpeq_epi32(a, zero);
        if (_mm256_movemask_epi8(clear) == -1)
            continue;
        const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(D + x));
        __m256i na = _mm256_sub_epi32(full, a);
        na = _mm256_or_si256(na, _mm256_slli_epi32(na, 16));
        __m256i lo = _mm256_add_epi16(
            _mm256_mullo_epi16(_mm256_unpacklo_epi8(d, zero), _mm256_unpacklo_epi32(na, na)), round);
        __m256i hi = _mm256_add_epi16(
            _mm256_mullo_epi16(_mm256_unpackhi_epi8(d, zero), _mm256_unpackhi_epi32(na, na)), round);
        lo = _mm256_srli_epi16(_mm256_add_epi16(lo, _mm256_srli_epi16(lo, 8)), 8);
        hi = _mm256_srli_epi16(_mm256_add_epi16(hi, _mm256_srli_epi16(hi, 8)), 8);
        const __m256i over = _mm256_or_si256(_mm256_adds_epu8(s, _mm256_packus_epi16(lo, hi)), alpha);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(D + x), _mm256_blendv_epi8(over, d, clear));
    }
    for (; x + 4 <= N; x += 4) {
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(S + x));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(D + x));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(D + x), Blend4(s, d));
    }
    BlendRowScalar(D + x, S + x, N - x);
}

bool HasAvx2()
{
    // Asked of the CPU once; the static's first initialisation is done once even when several
    // threads call it.
    static const bool yes = __builtin_cpu_supports("avx2") != 0;
    return yes;
}

#endif

}  // namespace

bool ReadPngHeader(const QByteArray& Head, RPngHeader& H)
{
    static const char kPng[] = "\x89PNG\r\n\x1a\n";
    // 29 bytes are the 8-byte signature, the IHDR chunk's length and type (8) and its 13 data
    // bytes. Width and height are big-endian at offsets 16 and 20, with bit depth, colour type and
    // interlace at 24, 25 and 28.
    if (Head.size() < 29 || std::memcmp(Head.constData(), kPng, 8) != 0
        || std::memcmp(Head.constData() + 12, "IHDR", 4) != 0)
        return false;
    const auto* p = reinterpret_cast<const uint8_t*>(Head.constData());
    H.Width = ReadBE32(p + 16);
    H.Height = ReadBE32(p + 20);
    H.BitDepth = p[24];
    H.ColorType = p[25];
    H.Interlace = p[28];
    return true;
}

bool PngRowsReadable(const RPngHeader& H)
{
    return H.BitDepth == 8 && (H.ColorType == PNG_COLOR_TYPE_RGB || H.ColorType == PNG_COLOR_TYPE_RGBA)
        && H.Interlace == 0;
}

QImage ReadPngPart(QIODevice& Dev, const RPngHeader& H, const QRect& Keep, const std::function<bool()>& Cancelled)
{
    Assert(PngRowsReadable(H) && Keep.left() >= 0 && Keep.top() >= 0 && Keep.right() < H.Width
               && Keep.bottom() < H.Height && !Keep.isEmpty(),
           QStringLiteral("ReadPngPart: rows or rectangle out of range"));
    const RPngChunks chunks = WalkPngChunks(Dev);
    if (!chunks.Fault.isEmpty())
        throw Exception(QStringLiteral("PNG error: ") + chunks.Fault);
    QImage out;
    // One decoded row of four bytes a pixel, with 16 bytes to spare.
    std::vector<uint8_t> row(size_t(H.Width) * 4 + 16);
    TRowReader r;
    r.Dev = &Dev;
    r.Png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &r, OnPngError, OnPngWarning);
    if (r.Png)
        r.Info = png_create_info_struct(r.Png);
    if (!r.Png || !r.Info) {
        // Also reached when only the info struct failed; the read struct made so far is freed
        // before raising.
        png_destroy_read_struct(&r.Png, &r.Info, nullptr);
        throw EOutOfMemory(QStringLiteral("No memory for the PNG reader"));
    }
    const bool ok = DecodeRows(r, H, Keep, out, row.data(), Cancelled);
    // libpng's state is freed here, on every outcome, before anything is returned or raised.
    png_destroy_read_struct(&r.Png, &r.Info, nullptr);
    if (ok)
        return out;
    // The checks run in this order, so a transparency key or odd gamma gives a null image rather
    // than an error.
    if (r.NotOurs)
        return QImage();
    if (r.NoMemory)
        throw EOutOfMemory(QStringLiteral("No memory for a layer picture of %1 x %2").arg(Keep.width()).arg(Keep.height()));
    if (r.Cancelled)
        throw Exception(QStringLiteral("Parallax scene load cancelled"));
    throw Exception(QStringLiteral("PNG error: ") + QString::fromLatin1(r.Message));
}

std::vector<uint8_t> OpaqueRowsOf(const QImage& Img)
{
    std::vector<uint8_t> rows(size_t(std::max(0, Img.height())), 0);
    if (Img.depth() != 32)
        return rows;
    // ANDing every pixel of the row leaves alpha 0xFF only if all of them are opaque. A picture
    // that is not 32-bit keeps every flag 0.
    for (int y = 0; y < Img.height(); ++y) {
        const auto* p = reinterpret_cast<const uint32_t*>(Img.constScanLine(y));
        uint32_t all = 0xFFFFFFFFu;
        for (int x = 0; x < Img.width(); ++x)
            all &= p[x];
        rows[size_t(y)] = (all >> 24) == 0xFF;
    }
    return rows;
}

void PremultiplyRow(uint32_t* P, int N)
{
    for (int x = 0; x < N; ++x) {
        const uint32_t px = P[x];
        const uint32_t a = px >> 24;
        if (a == 255)
            continue;
        // A fully transparent pixel becomes 0 in all four channels, which the blends skip.
        // Example: channel 200 at alpha 128 gives Div255(25600) = 100.
        if (a == 0) {
            P[x] = 0;
            continue;
        }
        const uint32_t b = Div255((px & 0xFF) * a), g = Div255(((px >> 8) & 0xFF) * a),
                       r = Div255(((px >> 16) & 0xFF) * a);
        P[x] = (a << 24) | (r << 16) | (g << 8) | b;
    }
}

void CopyOpaqueRow(uint32_t* D, const uint32_t* S, int N)
{
    int x = 0;
#if VELORA_PARALLAX_SIMD
    const __m128i alpha = _mm_set1_epi32(int(0xFF000000u));
    for (; x + 4 <= N; x += 4)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(D + x),
                         _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(S + x)), alpha));
#endif
    for (; x < N; ++x)
        D[x] = S[x] | 0xFF000000u;
}

void BlendRow(uint32_t* D, const uint32_t* S, int N)
{
#if VELORA_PARALLAX_SIMD
    // AVX2 is taken only for rows of at least 8 pixels; shorter rows and CPUs without it use
    // four-pixel SSE steps and a scalar tail.
    if (N >= 8 && HasAvx2()) {
        BlendRowAvx2(D, S, N);
        return;
    }
    int x = 0;
    for (; x + 4 <= N; x += 4) {
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(S + x));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(D + x));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(D + x), Blend4(s, d));
    }
    BlendRowScalar(D + x, S + x, N - x);
#else
    BlendRowScalar(D, S, N);
#endif
}
