/*
 * Pixel operations on 32-bit-a-pixel QImages: constant-alpha and premultiplied blending, a
 * four-corner blur, per-channel tables for contrast, lightness, darkness and saturation, a
 * neighbour-average smoothing, flattening over a colour, and mirroring. Constant-alpha blends
 * first clip the source against both pictures (ClipBlend), then BlendRows hands each row to a
 * single row function. That function is picked once from the processor's AVX2 or SSE2 support, or
 * replaced through ForceBlendForm, whose choice stays in one global that every blend reads. Each
 * operation that reads pixels as words checks the format through CheckFormat first.
 */
#include "Platform/PixelOps.h"

#include "Platform/Bitmap.h"
#include "Platform/Errors.h"
#include "Platform/PixelOpsBlend.h"

#include <algorithm>
#include <cstring>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <emmintrin.h>
#endif

namespace {

// The message handed to Assert names the calling operation.
void CheckFormat(const QImage& img, const char* who)
{
    Assert(IsFourByteFormat(img.format()),
           QString::fromLatin1(who) + QStringLiteral(": the image must have 4 bytes a pixel"));
}

using namespace PixelBlend;

#if defined(__x86_64__) || defined(__i386__)

// Operations for BlendRowVec on four pixels per 128-bit register: Lo and Hi widen bytes to 16-bit
// lanes by unpacking against zero, and PackUs narrows them back with saturation.
struct Sse2 {
    using T = __m128i;
    static constexpr int L = 4;
    static T Zero() { return _mm_setzero_si128(); }
    static T Set16(short v) { return _mm_set1_epi16(v); }
    static T Set32(int v) { return _mm_set1_epi32(v); }
    static T Load(const uint32_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
    static void Store(uint32_t* p, T v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
    static T Lo(T v, T z) { return _mm_unpacklo_epi8(v, z); }
    static T Hi(T v, T z) { return _mm_unpackhi_epi8(v, z); }
    static T Mul16(T a, T b) { return _mm_mullo_epi16(a, b); }
    static T Add16(T a, T b) { return _mm_add_epi16(a, b); }
    static T Srl8(T v) { return _mm_srli_epi16(v, 8); }
    static T Or(T a, T b) { return _mm_or_si128(a, b); }
    static T PackUs(T a, T b) { return _mm_packus_epi16(a, b); }
};

void BlendRowSse2(const TBlendRow& r)
{
    BlendRowVec<Sse2>(r);
}

#endif

using TBlendRowFn = void (*)(const TBlendRow&);

// Plain code for the whole row: the tail routine starting at pixel 0.
void BlendRowScalar(const TBlendRow& r)
{
    BlendTail(r, 0);
}

// Chosen once from what the processor offers.
TBlendRowFn BlendRowFn()
{
    // The static is initialised once, on the first call; AVX2 is preferred over SSE2, and other
    // architectures always get the scalar row.
    static const TBlendRowFn fn = [] {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_cpu_init();
        if (__builtin_cpu_supports("avx2"))
            return &BlendRowAvx2;
        if (__builtin_cpu_supports("sse2"))
            return &BlendRowSse2;
#endif
        return &BlendRowScalar;
    }();
    return fn;
}

// Set by ForceBlendForm; null leaves the choice to BlendRowFn.
TBlendRowFn gForcedBlendRow = nullptr;

// The part of srcRect of src that lands on dst at (dx, dy): D in dst, its
// top-left (Sx, Sy) in src. Empty D when nothing lands.
struct TBlendClip {
    QRect D;
    int Sx = 0, Sy = 0;
};

// Example: src is 10x10, srcRect is src.rect(), dx is -3 and dy is 0. Then s0 is (0,0,10,10), at
// is (-3,0), D is (0,0,7,10) and Sx is 3, so the three columns left of dst are skipped.
TBlendClip ClipBlend(const QImage& dst, int dx, int dy, const QImage& src, const QRect& srcRect)
{
    TBlendClip c;
    const QRect s0 = srcRect.intersected(src.rect());
    if (s0.isEmpty()) return c;
    // The offset of s0 inside srcRect is kept, so trimming srcRect on the left moves the landing
    // point right by the same amount.
    const QPoint at(dx + s0.left() - srcRect.left(), dy + s0.top() - srcRect.top());
    c.D = QRect(at, s0.size()).intersected(dst.rect());
    c.Sx = s0.left() + (c.D.left() - at.x());
    c.Sy = s0.top() + (c.D.top() - at.y());
    return c;
}

// Blends over the clip, row by row; Under (or, when null, Color) below.
// Under is either dst itself or a picture of Over's size.
void BlendRows(QImage& dst, const TBlendClip& c, const QImage& over, const QImage* under, QRgb color, uint8_t alpha)
{
    TBlendRow r{};
    r.A = alpha;
    // For RGB32 targets Keep is ORed into written pixels, so their alpha byte is 0xFF; other
    // formats get no forced alpha.
    r.Keep = dst.format() == QImage::Format_RGB32 ? 0xFF000000u : 0;
    r.Color = color;
    r.N = c.D.width();
    // Read on every call, so a ForceBlendForm change applies from the next blend.
    const TBlendRowFn fn = gForcedBlendRow ? gForcedBlendRow : BlendRowFn();
    for (int row = 0; row < c.D.height(); ++row) {
        r.O = reinterpret_cast<const uint32_t*>(over.constScanLine(c.Sy + row)) + c.Sx;
        r.D = reinterpret_cast<uint32_t*>(dst.scanLine(c.D.top() + row)) + c.D.left();
        // Under's rows are indexed like Over's (Sy, Sx) because it has Over's size; when Under is
        // dst, the target's own pixels are the lower layer.
        if (under == &dst)
            r.U = r.D;
        else
            r.U = under ? reinterpret_cast<const uint32_t*>(under->constScanLine(c.Sy + row)) + c.Sx : nullptr;
        // Full alpha copies Over unchanged apart from Keep and never reads Under or Color.
        if (alpha == 255) {
            for (int i = 0; i < r.N; ++i) r.D[i] = r.O[i] | r.Keep;
            continue;
        }
        fn(r);
    }
}

}  // namespace

// Returns false when the processor lacks the instruction set, or when Form has no case on this
// architecture; the previous choice then stays.
bool ForceBlendForm(TBlendForm Form)
{
    switch (Form) {
    case TBlendForm::Auto: gForcedBlendRow = nullptr; return true;
    case TBlendForm::Scalar: gForcedBlendRow = &BlendRowScalar; return true;
#if defined(__x86_64__) || defined(__i386__)
    case TBlendForm::Sse2:
        if (!__builtin_cpu_supports("sse2")) return false;
        gForcedBlendRow = &BlendRowSse2;
        return true;
    case TBlendForm::Avx2:
        if (!__builtin_cpu_supports("avx2")) return false;
        gForcedBlendRow = &BlendRowAvx2;
        return true;
#endif
    default: return false;
    }
}

// srcRect may reach outside src: only the overlap is blended, over dst's own pixels.
void AlphaBlendConst(QImage& dst, int dx, int dy, const QImage& src, const QRect& srcRect, uint8_t alpha)
{
    if (dst.isNull() || src.isNull()) return;
    CheckFormat(dst, "AlphaBlendConst");
    CheckFormat(src, "AlphaBlendConst");
    const TBlendClip c = ClipBlend(dst, dx, dy, src, srcRect);
    if (c.D.isEmpty()) return;
    BlendRows(dst, c, src, &dst, 0, alpha);
}

namespace {

// x * a / 255 per byte, with QPainter's rounding: (t + (t >> 8) + 128) >> 8.
inline uint32_t ByteMulQt(uint32_t x, uint32_t a)
{
    // Red and blue share one word, and so do alpha and green after the shift; 0x800080 adds the
    // rounding 128 to each lane. Example: byte 255 with a = 128 gives t = 32640, then 32640 + 127
    // + 128 = 32895, and >> 8 gives 128.
    uint32_t t = (x & 0xFF00FFu) * a;
    t = ((t + ((t >> 8) & 0xFF00FFu) + 0x800080u) >> 8) & 0xFF00FFu;
    x = ((x >> 8) & 0xFF00FFu) * a;
    // These lanes already sit one byte up, so the mask 0xFF00FF00 replaces shifting down and back.
    x = (x + ((x >> 8) & 0xFF00FFu) + 0x800080u) & 0xFF00FF00u;
    return x | t;
}

}  // namespace

// Source over target with a premultiplied source: each of the four bytes becomes s +
// t*(255-a)/255. With valid premultiplied bytes (each at most a), a lane reaches at most a + (255
// - a) and never carries.
void BlendPremultiplied(QImage& dst, int dx, int dy, const QImage& src)
{
    if (dst.isNull() || src.isNull()) return;
    CheckFormat(dst, "BlendPremultiplied");
    Assert(src.format() == QImage::Format_ARGB32_Premultiplied,
           QStringLiteral("BlendPremultiplied: the source is not premultiplied"));
    const QRect d = QRect(QPoint(dx, dy), src.size()).intersected(dst.rect());
    if (d.isEmpty()) return;
    const int sx = d.left() - dx, sy = d.top() - dy, n = d.width();
    for (int row = 0; row < d.height(); ++row) {
        const auto* s = reinterpret_cast<const uint32_t*>(src.constScanLine(sy + row)) + sx;
        auto* t = reinterpret_cast<uint32_t*>(dst.scanLine(d.top() + row)) + d.left();
        for (int i = 0; i < n; ++i) {
            const uint32_t p = s[i], a = p >> 24;
            // Transparent pixels leave the target as it is; opaque ones replace it without the
            // multiply.
            if (a == 0) continue;
            t[i] = a == 255 ? p : p + ByteMulQt(t[i], 255 - a);
        }
    }
}

// Under is a separate lower layer of Over's size, read at the same offsets as Over; dst only
// receives the result.
void AlphaBlendConstOver(QImage& dst, int dx, int dy, const QImage& over, const QImage& under, uint8_t alpha)
{
    if (dst.isNull() || over.isNull()) return;
    CheckFormat(dst, "AlphaBlendConstOver");
    CheckFormat(over, "AlphaBlendConstOver");
    CheckFormat(under, "AlphaBlendConstOver");
    Assert(under.size() == over.size(), QStringLiteral("AlphaBlendConstOver: the pictures differ in size"));
    const TBlendClip c = ClipBlend(dst, dx, dy, over, over.rect());
    if (c.D.isEmpty()) return;
    BlendRows(dst, c, over, &under, 0, alpha);
}

// The lower layer is the single colour Under, passed as Color with no Under picture.
void AlphaBlendConstOnColor(QImage& dst, int dx, int dy, const QImage& over, QRgb under, uint8_t alpha)
{
    if (dst.isNull() || over.isNull()) return;
    CheckFormat(dst, "AlphaBlendConstOnColor");
    CheckFormat(over, "AlphaBlendConstOnColor");
    const TBlendClip c = ClipBlend(dst, dx, dy, over, over.rect());
    if (c.D.isEmpty()) return;
    BlendRows(dst, c, over, nullptr, under, alpha);
}

// Each pixel becomes the rounded mean of the four source pixels at (x±amount, y±amount), clamped
// to the edges. Reading from a copy keeps results already written out of later pixels.
void SplitBlur(QImage& img, int amount)
{
    if (img.isNull() || amount < 1) return;
    CheckFormat(img, "SplitBlur");
    const int w = img.width(), h = img.height();
    const QImage src = img.copy();
    if (src.isNull()) throw EOutOfMemory(QStringLiteral("Out of memory"));
    // Column indexes clamped once for the whole picture.
    std::vector<int> left(static_cast<size_t>(w)), right(static_cast<size_t>(w));
    for (int x = 0; x < w; ++x) {
        left[size_t(x)] = std::max(0, x - amount);
        right[size_t(x)] = std::min(w - 1, x + amount);
    }
    const uint32_t keep = img.format() == QImage::Format_RGB32 ? 0xFF000000u : 0;
    // RGB32 gets alpha 0xFF; other formats average alpha like the colours.
    const bool alpha = keep == 0;
    for (int y = 0; y < h; ++y) {
        const uint32_t* up = reinterpret_cast<const uint32_t*>(src.constScanLine(std::max(0, y - amount)));
        const uint32_t* dn = reinterpret_cast<const uint32_t*>(src.constScanLine(std::min(h - 1, y + amount)));
        uint32_t* out = reinterpret_cast<uint32_t*>(img.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const uint32_t p0 = up[left[size_t(x)]], p1 = up[right[size_t(x)]];
            const uint32_t p2 = dn[left[size_t(x)]], p3 = dn[right[size_t(x)]];
            // Red and blue in 16-bit lanes, green (and alpha) in the others.
            const uint32_t rb = (p0 & 0x00FF00FF) + (p1 & 0x00FF00FF) + (p2 & 0x00FF00FF) + (p3 & 0x00FF00FF);
            const uint32_t g = ((p0 >> 8) & 0xFF) + ((p1 >> 8) & 0xFF) + ((p2 >> 8) & 0xFF) + ((p3 >> 8) & 0xFF);
            uint32_t px = (((rb + 0x00020002) >> 2) & 0x00FF00FF) | (((g + 2) >> 2) << 8);
            if (alpha) px |= ((((p0 >> 24) + (p1 >> 24) + (p2 >> 24) + (p3 >> 24) + 2) >> 2) << 24);
            out[x] = px | keep;
        }
    }
}

// A passes value of 0 or less leaves the picture unchanged.
void BlurPasses(QImage& img, int passes, int amount)
{
    for (int i = 0; i < passes; ++i) SplitBlur(img, amount);
}

// Sums bytes 0, 1 and 2 (blue, green and red) of every step-th row from first, with a negative
// first taken as 0; alpha is skipped. Pixels counts what was summed, for averaging.
RChannelSums SumChannels(const QImage& img, int first, int step)
{
    RChannelSums s;
    if (img.isNull() || step < 1) return s;
    CheckFormat(img, "SumChannels");
    const int w = img.width();
    for (int y = std::max(0, first); y < img.height(); y += step) {
        const uint8_t* p = img.constScanLine(y);
        uint64_t b = 0, g = 0, r = 0;
        for (int x = 0; x < w; ++x, p += 4) {
            b += p[0];
            g += p[1];
            r += p[2];
        }
        s.B += b;
        s.G += g;
        s.R += r;
        s.Pixels += w;
    }
    return s;
}

namespace {

// Applies one 256-entry table to blue, green and red.
void ApplyTable(QImage& img, const uint8_t* lut, const char* who)
{
    if (img.isNull()) return;
    CheckFormat(img, who);
    const int w = img.width();
    for (int y = 0; y < img.height(); ++y) {
        uint8_t* p = img.scanLine(y);
        for (int x = 0; x < w; ++x, p += 4) {
            p[0] = lut[p[0]];
            p[1] = lut[p[1]];
            p[2] = lut[p[2]];
        }
    }
}

inline uint8_t Clamp255(int v) { return uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v)); }

}  // namespace

// Moves each channel away from 128 by amount/255 of its distance; a negative amount pulls it
// toward 128. With 255: c=200 gives 272, clamped to 255, and c=50 gives -28, clamped to 0.
void ApplyContrast(QImage& img, int amount)
{
    if (amount == 0) return;
    uint8_t lut[256];
    for (int c = 0; c < 256; ++c) lut[c] = Clamp255(c + (c - 128) * amount / 255);
    ApplyTable(img, lut, "ApplyContrast");
}

// A positive amount moves toward 255 by amount/255 of the way, a negative one toward 0. Example:
// amount 128 and c=100 give 100 + 155*128/255 = 177.
void ApplyLightness(QImage& img, int amount)
{
    if (amount == 0) return;
    uint8_t lut[256];
    for (int c = 0; c < 256; ++c)
        lut[c] = Clamp255(amount > 0 ? c + (255 - c) * amount / 255 : c + c * amount / 255);
    ApplyTable(img, lut, "ApplyLightness");
}

// Scales each channel by 1 - amount/255: amount 64 turns 200 into 200 - 50 = 150, and 255 gives
// black.
void ApplyDarkness(QImage& img, int amount)
{
    if (amount == 0) return;
    uint8_t lut[256];
    for (int c = 0; c < 256; ++c) lut[c] = Clamp255(c - c * amount / 255);
    ApplyTable(img, lut, "ApplyDarkness");
}

// 255 is the identity, 0 gives the plain grey average, and larger values push channels away from
// grey. Example: bytes 30, 60, 90 have grey 60; amount 510 gives 0, 60, 120.
void ApplySaturation(QImage& img, int amount)
{
    if (amount == 255 || img.isNull()) return;
    CheckFormat(img, "ApplySaturation");
    // (c - g) * amount / 255 for every difference, and the grey of every sum.
    int scaled[511];
    for (int d = -255; d <= 255; ++d) scaled[d + 255] = d * amount / 255;
    // A sum of three bytes is at most 765, and each difference lies in -255..255, so both tables
    // cover every index.
    uint8_t grey[766];
    for (int t = 0; t < 766; ++t) grey[t] = uint8_t(t / 3);
    const int w = img.width();
    for (int y = 0; y < img.height(); ++y) {
        uint8_t* p = img.scanLine(y);
        for (int x = 0; x < w; ++x, p += 4) {
            const int g = grey[p[0] + p[1] + p[2]];
            p[0] = Clamp255(g + scaled[p[0] - g + 255]);
            p[1] = Clamp255(g + scaled[p[1] - g + 255]);
            p[2] = Clamp255(g + scaled[p[2] - g + 255]);
        }
    }
}

// Each interior pixel becomes the truncated mean of its left, right, upper and lower neighbours
// and keeps its own alpha; border rows and columns are left. Pictures under 3x3 stay unchanged.
void AntiAlias(QImage& img)
{
    if (img.isNull()) return;
    CheckFormat(img, "AntiAlias");
    const int w = img.width(), h = img.height();
    if (w < 3 || h < 3) return;
    // Original of the row above and of the current row.
    std::vector<uint32_t> above(static_cast<size_t>(w)), cur(static_cast<size_t>(w));
    std::memcpy(above.data(), img.constScanLine(0), size_t(w) * 4);
    std::memcpy(cur.data(), img.constScanLine(1), size_t(w) * 4);
    for (int y = 1; y < h - 1; ++y) {
        uint32_t* out = reinterpret_cast<uint32_t*>(img.scanLine(y));
        const uint32_t* below = reinterpret_cast<const uint32_t*>(img.constScanLine(y + 1));
        for (int x = 1; x < w - 1; ++x) {
            const uint32_t a = cur[size_t(x - 1)], b = cur[size_t(x + 1)], c = above[size_t(x)], d = below[x];
            const uint32_t rb = (a & 0x00FF00FF) + (b & 0x00FF00FF) + (c & 0x00FF00FF) + (d & 0x00FF00FF);
            const uint32_t g = ((a >> 8) & 0xFF) + ((b >> 8) & 0xFF) + ((c >> 8) & 0xFF) + ((d >> 8) & 0xFF);
            out[x] = (cur[size_t(x)] & 0xFF000000u) | ((rb >> 2) & 0x00FF00FF) | ((g >> 2) << 8);
        }
        // The current row's original becomes the row above, and the next row is copied before it
        // is overwritten, so every pixel reads original neighbours.
        above.swap(cur);
        std::memcpy(cur.data(), below, size_t(w) * 4);
    }
}

// Composites the picture over the colour Under and leaves it RGB32 and opaque. Pictures without
// alpha are only converted.
void FlattenOver(QImage& img, QRgb under)
{
    if (img.isNull()) return;
    const QImage::Format f = img.format();
    if (!img.hasAlphaChannel()) {
        if (f != QImage::Format_RGB32) img = img.convertToFormat(QImage::Format_RGB32);
        if (img.isNull()) throw EOutOfMemory(QStringLiteral("Out of memory"));
        return;
    }
    // Other alpha formats are converted to premultiplied first; a null result means the conversion
    // ran out of memory.
    if (f != QImage::Format_ARGB32 && f != QImage::Format_ARGB32_Premultiplied)
        img = img.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (img.isNull()) throw EOutOfMemory(QStringLiteral("Out of memory"));
    const bool straight = img.format() == QImage::Format_ARGB32;
    const uint32_t u[3] = {uint32_t(qBlue(under)), uint32_t(qGreen(under)), uint32_t(qRed(under))};
    const uint32_t bare = 0xFF000000u | (under & 0xFFFFFFu);
    const int w = img.width();
    for (int y = 0; y < img.height(); ++y) {
        auto* p = reinterpret_cast<uint32_t*>(img.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const uint32_t px = p[x], a = px >> 24, rest = 255 - a;
            // Transparent pixels become the bare colour whatever they store, and opaque ones stay
            // as they are.
            if (a == 255 || a == 0) {
                p[x] = a == 0 ? bare : px;
                continue;
            }
            uint32_t out = 0xFF000000u;
            for (int c = 0; c < 3; ++c) {
                const uint32_t v = (px >> (8 * c)) & 0xFF;
                // Straight: 200 at a=128 over 0 gives (25600 + 127)/255 = 100. Premultiplied: 100
                // at a=128 over 255 gives 100 + (32385 + 127)/255 = 227; min caps bytes that are
                // above alpha.
                const uint32_t mixed = straight ? (v * a + u[c] * rest + 127) / 255 : std::min<uint32_t>(255, v + (u[c] * rest + 127) / 255);
                out |= mixed << (8 * c);
            }
            p[x] = out;
        }
    }
    // All pixels now have alpha 0xFF, so relabelling as RGB32 needs no conversion.
    img.reinterpretAsFormat(QImage::Format_RGB32);
}

// Column x takes column w-1-x for the right half. With w=5, columns 3 and 4 take columns 1 and 0,
// and the middle column keeps its own pixels.
void MirrorRightHalf(QImage& img)
{
    if (img.isNull()) return;
    CheckFormat(img, "MirrorRightHalf");
    const int w = img.width();
    for (int y = 0; y < img.height(); ++y) {
        uint32_t* p = reinterpret_cast<uint32_t*>(img.scanLine(y));
        for (int x = w / 2; x < w; ++x) p[x] = p[w - 1 - x];
    }
}
