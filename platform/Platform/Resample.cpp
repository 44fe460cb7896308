/*
 * Resizes 32-bit pixel images with separable fixed-point filters: area averaging along an axis
 * that shrinks and Catmull-Rom bicubic along one that grows, each axis described by a TAxis table
 * of start index, tap count and 14-bit weights. TResamplePlan joins the two axes with a pass order
 * and can compute any band of target rows from the source alone; ResampleInto spreads those bands
 * over the work pool through ParallelRanges, TRowResampler produces rows as source rows become
 * ready, and ResampleWindow computes a sub-rectangle with the whole resize's tables. Alongside are
 * a resumable bilinear enlarger, a faster area shrinker for at least twofold reductions, a set of
 * filter kernels and an affine resampler that samples a kernel table at each mapped target pixel.
 */
#include "Platform/Resample.h"

#include "Platform/SystemInfo.h"
#include "Platform/Bitmap.h"
#include "Platform/Color.h"
#include "Platform/Errors.h"
#include "Platform/WorkPool.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <sched.h>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Resample {

namespace {

// Weights carry 14 fraction bits: kOne = 16384 stands for 1.0 and fits a signed 16-bit weight with
// room for bicubic weights slightly above one.
constexpr int kShift = 14;
constexpr int kOne = 1 << kShift;
constexpr double kPi = 3.14159265358979323846;

// When positive, it is the count ResampleThreads returns; 0 selects the automatic count.
std::atomic<int> gThreadOverride{0};

// The three 32-bit-per-pixel layouts the filters read directly; channels are filtered as four
// plain bytes whichever of them it is.
bool IsQuadFormat(QImage::Format f)
{
    return f == QImage::Format_RGB32 || f == QImage::Format_ARGB32 ||
           f == QImage::Format_ARGB32_Premultiplied;
}

// Per-axis filter: for each target index the first source index, the tap
// count and the fixed-point weights (Stride entries per target).
struct TAxis {
    // Set only when the axis maps every index to itself over the whole picture; Start, Count and W
    // then stay empty and the passes copy instead of filtering.
    bool Identity = false;
    // The largest tap count of any target; each target's weight row is padded with zeros to this
    // width.
    int Stride = 0;
    std::vector<int> Start, Count;
    std::vector<int16_t> W;
    // Mean tap count over the targets, used only to choose the pass order.
    double AvgTaps = 0;
};

double CatmullRom(double x)
{
    x = std::fabs(x);
    if (x < 1) return (1.5 * x - 2.5) * x * x + 1;
    if (x < 2) return ((-0.5 * x + 2.5) * x - 4) * x + 2;
    return 0;
}

// The weights of target I of an InN to OutN resize (InN != OutN), zero taps
// trimmed at both ends, into W; returns the source index of the first.
int TargetWeights(int InN, int OutN, int I, std::vector<double>& W)
{
    // scale is source pixels per target pixel; above 1 the axis shrinks, below 1 it grows.
    const double scale = double(InN) / OutN;
    W.clear();
    int first;
    if (InN > OutN) {
        // Area average: the share of each source pixel in [lo, hi).
        const double lo = I * scale, hi = (I + 1) * scale;
        // E.g. 5 to 2 (scale 2.5): target 0 covers [0, 2.5) and gets weights 1, 1, 0.5 from
        // sources 0 to 2; target 1 covers [2.5, 5) and gets 0.5, 1, 1 from sources 2 to 4.
        // MakeAxis normalises them afterwards.
        first = std::clamp(int(std::floor(lo)), 0, InN - 1);
        const int last = std::clamp(int(std::ceil(hi)) - 1, first, InN - 1);
        for (int j = first; j <= last; ++j)
            W.push_back(std::max(0.0, std::min(hi, j + 1.0) - std::max(lo, double(j))));
    } else {
        // Bicubic around the mapped centre, edge pixels repeated.
        const double c = (I + 0.5) * scale - 0.5;
        // E.g. 2 to 4 (scale 0.5): target 0 has c = -0.25, base -1, and the three taps left of the
        // picture all land on source 0, giving about 1.0703 there and -0.0703 on source 1.
        const int base = int(std::floor(c));
        first = std::clamp(base - 1, 0, InN - 1);
        const int last = std::clamp(base + 2, 0, InN - 1);
        W.assign(size_t(last - first + 1), 0.0);
        for (int j = base - 1; j <= base + 2; ++j)
            W[size_t(std::clamp(j, 0, InN - 1) - first)] += CatmullRom(c - j);
    }
    while (W.size() > 1 && W.back() == 0) W.pop_back();
    // Exact zero weights are trimmed from both ends, at least one being kept, and first advances
    // with every weight dropped from the front.
    while (W.size() > 1 && W.front() == 0) {
        W.erase(W.begin());
        ++first;
    }
    return first;
}

// Average taps a target of the whole InN to OutN resize reads; 0 where the
// axis is left as it is.
double AxisTaps(int InN, int OutN)
{
    // Builds every target's weights only to count them, so the cost grows with OutN;
    // ResampleWindow uses it to obtain the whole resize's figures.
    if (InN == OutN) return 0;
    std::vector<double> w;
    double taps = 0;
    for (int i = 0; i < OutN; ++i) {
        TargetWeights(InN, OutN, i, w);
        taps += double(w.size());
    }
    return taps / OutN;
}

// Whether the vertical pass goes first for a whole In to Out resize: when it
// saves horizontal work (shrinking height); a vertical tap costs about a
// quarter of a horizontal one (4 pixels a vector). A window of the resize
// takes its whole resize's order: the two round differently.
bool VerticalFirst(QSize In, QSize Out, double TapsX, double TapsY)
{
    // Vertical first filters OutH rows of InW pixels down and then OutH by OutW pixels across;
    // horizontal first filters InH rows across and then OutH by OutW pixels down. E.g. 1000x1000
    // to 500x500 with 2 taps each way costs 1.0e6 + 2.0e6 against 4.0e6 + 0.5e6, so vertical goes
    // first; equal costs also choose vertical.
    const double costVFirst = double(Out.height()) * In.width() * TapsY + double(Out.height()) * Out.width() * TapsX * 4;
    const double costHFirst = double(In.height()) * Out.width() * TapsX * 4 + double(Out.height()) * Out.width() * TapsY;
    return costVFirst <= costHFirst;
}

// The axis of an InN to OutN resize, for the OutCount targets from OutFirst
// on, read from the source indices SrcFirst on (every tap must lie in them).
TAxis MakeAxis(int InN, int OutN, int OutFirst, int OutCount, int SrcFirst)
{
    TAxis a;
    // Only a full, unshifted same-size axis is an identity; a window of a same-size axis still
    // gets one-tap tables offset by SrcFirst.
    if (InN == OutN && OutFirst == SrcFirst && OutFirst == 0 && OutCount == OutN) {
        a.Identity = true;
        return a;
    }
    std::vector<std::vector<double>> ws(OutCount);
    a.Start.resize(OutCount);
    a.Count.resize(OutCount);
    for (int k = 0; k < OutCount; ++k) {
        const int i = OutFirst + k;
        std::vector<double>& w = ws[k];
        if (InN == OutN) {
            // Same size but windowed or shifted: each target reads exactly its own source index in
            // the part's coordinates, at weight 1.
            a.Start[k] = i - SrcFirst;
            a.Count[k] = 1;
            a.Stride = 1;
            w.assign(1, 1.0);
            continue;
        }
        // Start is made relative to SrcFirst so the tables index a cut-out source directly; a tap
        // before SrcFirst would give a negative Start.
        a.Start[k] = TargetWeights(InN, OutN, i, w) - SrcFirst;
        a.Count[k] = int(w.size());
        a.Stride = std::max(a.Stride, int(w.size()));
    }
    // Weight rows are Stride entries apart and zero padded; only the first Count entries of each
    // are read.
    a.W.assign(size_t(a.Stride) * OutCount, 0);
    double taps = 0;
    for (int i = 0; i < OutCount; ++i) {
        const std::vector<double>& w = ws[i];
        double sum = 0;
        for (double v : w) sum += v;
        int16_t* dst = &a.W[size_t(i) * a.Stride];
        int isum = 0, big = 0;
        for (size_t k = 0; k < w.size(); ++k) {
            // Each weight is divided by the row's sum before rounding, then the rounding error
            // goes to the largest weight in magnitude; e.g. three equal thirds round to 5461 each,
            // 16383 in all, and the first becomes 5462.
            dst[k] = int16_t(std::lround(w[k] / sum * kOne));
            isum += dst[k];
            if (std::abs(dst[k]) > std::abs(dst[big])) big = int(k);
        }
        dst[big] = int16_t(dst[big] + (kOne - isum)); // weights add up to exactly one
        taps += double(w.size());
    }
    // max(1, ...) keeps an empty window from dividing by zero.
    a.AvgTaps = taps / std::max(1, OutCount);
    return a;
}

TAxis MakeAxis(int InN, int OutN) { return MakeAxis(InN, OutN, 0, OutN, 0); }

// The source indices [First, End) the targets [OutFirst, OutEnd) of an InN
// to OutN resize read.
void AxisReads(int InN, int OutN, int OutFirst, int OutEnd, int& First, int& End)
{
    // Built with SrcFirst 0 so Start holds absolute source indices; the union of every target's
    // taps is the range read.
    const TAxis a = MakeAxis(InN, OutN, OutFirst, OutEnd - OutFirst, 0);
    if (a.Identity) {
        First = OutFirst;
        End = OutEnd;
        return;
    }
    // Starts from bounds that the first target's taps overwrite, then widens them over all
    // targets.
    First = InN;
    End = 0;
    for (size_t k = 0; k < a.Start.size(); ++k) {
        First = std::min(First, a.Start[k]);
        End = std::max(End, a.Start[k] + a.Count[k]);
    }
}

// Saturates a filtered channel, which negative bicubic lobes can push below 0 or above 255.
inline uint8_t Clamp8(int v) { return uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// One target row from one source row along x.
void HorzRow(const uint32_t* Src, uint32_t* Dst, const TAxis& A, int OutW)
{
    // Each accumulator starts at half a unit (8192) so the final shift by 14 rounds to nearest.
    for (int x = 0; x < OutW; ++x) {
        const uint32_t* s = Src + A.Start[x];
        const int16_t* w = &A.W[size_t(x) * A.Stride];
        const int n = A.Count[x];
#if defined(__SSE2__)
        const __m128i zero = _mm_setzero_si128();
        __m128i acc = _mm_set1_epi32(1 << (kShift - 1));
        int k = 0;
        for (; k + 1 < n; k += 2) {
            // Two source pixels are interleaved bytewise and widened to 16 bits, so each 32-bit
            // lane holds one channel of both; madd with the pair (w[k] low, w[k+1] high) adds both
            // products into that channel's lane.
            const __m128i p = _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(s[k])), _mm_cvtsi32_si128(int(s[k + 1])));
            const __m128i wv = _mm_set1_epi32(int(uint16_t(w[k])) | (int(w[k + 1]) * 65536));
            acc = _mm_add_epi32(acc, _mm_madd_epi16(_mm_unpacklo_epi8(p, zero), wv));
        }
        // An odd tap left over is widened alone and multiplied with a zero high weight.
        if (k < n) {
            const __m128i p = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(int(s[k])), zero), zero);
            acc = _mm_add_epi32(acc, _mm_madd_epi16(p, _mm_set1_epi32(int(uint16_t(w[k])))));
        }
        // The arithmetic shift keeps negative sums negative; the signed and then unsigned
        // saturating packs clamp each channel to 0..255 as Clamp8 does.
        acc = _mm_srai_epi32(acc, kShift);
        acc = _mm_packs_epi32(acc, acc);
        Dst[x] = uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(acc, acc)));
#else
        // Same arithmetic channel by channel for builds without SSE2.
        int c0 = 1 << (kShift - 1), c1 = c0, c2 = c0, c3 = c0;
        for (int k = 0; k < n; ++k) {
            const uint32_t p = s[k];
            c0 += int(p & 0xFF) * w[k];
            c1 += int((p >> 8) & 0xFF) * w[k];
            c2 += int((p >> 16) & 0xFF) * w[k];
            c3 += int(p >> 24) * w[k];
        }
        Dst[x] = uint32_t(Clamp8(c0 >> kShift)) | (uint32_t(Clamp8(c1 >> kShift)) << 8) |
                 (uint32_t(Clamp8(c2 >> kShift)) << 16) | (uint32_t(Clamp8(c3 >> kShift)) << 24);
#endif
    }
}

// One target row as the weighted sum of N source rows, byte by byte.
void VertRow(const uint8_t* const* Rows, const int16_t* W, int N, uint8_t* Dst, int Bytes)
{
    // Works 16 bytes at a time: rows are taken in pairs and interleaved so each madd lane adds two
    // rows' products for one byte position, four 32-bit accumulators covering bytes 0-3, 4-7, 8-11
    // and 12-15; the remaining bytes go through the scalar loop with the same rounding.
    int x = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i round = _mm_set1_epi32(1 << (kShift - 1));
    for (; x + 16 <= Bytes; x += 16) {
        __m128i a0 = round, a1 = round, a2 = round, a3 = round;
        for (int k = 0; k < N; k += 2) {
            const __m128i r0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Rows[k] + x));
            __m128i r1;
            __m128i wv;
            // With an odd row count the last row is paired with zeros and a zero high weight.
            if (k + 1 < N) {
                r1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Rows[k + 1] + x));
                wv = _mm_set1_epi32(int(uint16_t(W[k])) | (int(W[k + 1]) * 65536));
            } else {
                r1 = zero;
                wv = _mm_set1_epi32(int(uint16_t(W[k])));
            }
            const __m128i lo = _mm_unpacklo_epi8(r0, r1), hi = _mm_unpackhi_epi8(r0, r1);
            a0 = _mm_add_epi32(a0, _mm_madd_epi16(_mm_unpacklo_epi8(lo, zero), wv));
            a1 = _mm_add_epi32(a1, _mm_madd_epi16(_mm_unpackhi_epi8(lo, zero), wv));
            a2 = _mm_add_epi32(a2, _mm_madd_epi16(_mm_unpacklo_epi8(hi, zero), wv));
            a3 = _mm_add_epi32(a3, _mm_madd_epi16(_mm_unpackhi_epi8(hi, zero), wv));
        }
        a0 = _mm_srai_epi32(a0, kShift);
        a1 = _mm_srai_epi32(a1, kShift);
        a2 = _mm_srai_epi32(a2, kShift);
        a3 = _mm_srai_epi32(a3, kShift);
        // The packs saturate to 0..255 and keep bytes 0 to 15 in order, matching the scalar
        // Clamp8.
        const __m128i out = _mm_packus_epi16(_mm_packs_epi32(a0, a1), _mm_packs_epi32(a2, a3));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(Dst + x), out);
    }
#endif
    for (; x < Bytes; ++x) {
        int acc = 1 << (kShift - 1);
        for (int k = 0; k < N; ++k) acc += int(Rows[k][x]) * W[k];
        Dst[x] = Clamp8(acc >> kShift);
    }
}

// Colour above alpha cannot be premultiplied; bicubic overshoot can make it.
void ClampPremultiplied(QImage& Img)
{
    for (int y = 0; y < Img.height(); ++y) {
        uint32_t* p = reinterpret_cast<uint32_t*>(Img.scanLine(y));
        for (int x = 0; x < Img.width(); ++x) {
            const uint32_t v = p[x], a = v >> 24;
            // Each colour channel is capped at the pixel's alpha, e.g. 0x80FF4020 becomes
            // 0x80804020.
            const uint32_t r = std::min((v >> 16) & 0xFF, a), g = std::min((v >> 8) & 0xFF, a),
                           b = std::min(v & 0xFF, a);
            p[x] = (a << 24) | (r << 16) | (g << 8) | b;
        }
    }
}

} // namespace

int ResampleThreads()
{
    const int o = gThreadOverride.load();
    if (o > 0) return o;
    // The usable count reads the cgroup files as well as the calling
    // thread's affinity: asked again when the affinity differs or after a
    // second, not for every picture.
    static std::atomic<int> cached{0}, cachedAffinity{0};
    static std::atomic<int64_t> askedAt{0};
    cpu_set_t set;
    CPU_ZERO(&set);
    // The affinity count serves only as part of the cache test, never as the result; it is 0 when
    // sched_getaffinity fails.
    const int affinity = sched_getaffinity(0, sizeof(set), &set) == 0 ? CPU_COUNT(&set) : 0;
    const int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now().time_since_epoch()).count();
    int n = cached.load();
    // The count is asked again when nothing is cached yet, when the affinity count changed or when
    // a second has passed; concurrent callers may each ask.
    if (n <= 0 || affinity != cachedAffinity.load() || now - askedAt.load() >= 1000) {
        n = std::clamp(UsableCpuCount(), 1, 16);
        cached.store(n);
        cachedAffinity.store(affinity);
        askedAt.store(now);
    }
    return n;
}

// A negative count becomes 0, which returns to the automatic count.
void SetResampleThreads(int Count) { gThreadOverride.store(std::max(0, Count)); }

// Splits [0, Count) into at most Count / MinPerSlice slices, capped by ResampleThreads; fewer than
// two runs Fn once on the calling thread. E.g. Count 10, MinPerSlice 3 and 4 threads give 3
// slices: [0, 3), [3, 6), [6, 10).
void ParallelRanges(int Count, int MinPerSlice, const std::function<void(int, int)>& Fn)
{
    if (Count <= 0) return;
    const int most = Count / std::max(1, MinPerSlice);
    const int slices = most <= 1 ? 1 : std::clamp(most, 1, ResampleThreads());
    if (slices == 1) {
        Fn(0, Count);
        return;
    }
    // The pool's waiting workers: no thread is made per call.
    WorkPool::RunSlices(slices, [&](int s) {
        // Slice s covers [Count * s / slices, Count * (s + 1) / slices), so slices differ by at
        // most one index and cover each exactly once; the products are taken in 64 bits so they
        // cannot overflow int.
        Fn(int(int64_t(Count) * s / slices), int(int64_t(Count) * (s + 1) / slices));
    });
}

namespace {

// What ResampleInto does for one pair of pictures, target rows at a time:
// each target row is computed from the source alone, so rows made in any
// order or band are the same pixels.
struct TResamplePlan {
    const QImage* Src;
    QImage* Dst;
    const uchar* srcBits;
    qsizetype srcBpl;
    uchar* dstBits;  // taken once: bits() would detach on every call
    qsizetype dstBpl;
    int inW, inH, outW, outH;
    TAxis ax, ay;
    // True: each target row is filtered down the source rows, then across; false: source rows are
    // filtered across into a band, then down.
    bool vFirst;
    bool opaque;
    // Smallest band per parallel slice, about 200000 pixels of source plus target width, e.g. 1000
    // to 500 pixels wide gives 133 rows.
    int minRows;

    // Plan for a whole picture: full axes and the cheaper pass order.
    TResamplePlan(const QImage& S, QImage& D)
        : TResamplePlan(S, D, MakeAxis(S.width(), D.width()), MakeAxis(S.height(), D.height()), std::nullopt)
    {
    }
    // VFirst: the order of the passes (of the whole resize a window is
    // part of); by default the cheaper one for these axes.
    TResamplePlan(const QImage& S, QImage& D, TAxis Ax, TAxis Ay, std::optional<bool> VFirst)
        : Src(&S), Dst(&D), srcBits(S.constBits()), srcBpl(S.bytesPerLine()), dstBits(D.bits()),
          dstBpl(D.bytesPerLine()), inW(S.width()), inH(S.height()), outW(D.width()), outH(D.height()),
          ax(std::move(Ax)), ay(std::move(Ay))
    {
        // An identity axis counts as zero taps in the cost comparison.
        vFirst = VFirst ? *VFirst
                        : VerticalFirst(S.size(), D.size(), ax.Identity ? 0 : ax.AvgTaps, ay.Identity ? 0 : ay.AvgTaps);
        minRows = std::max(1, int(200000 / std::max(1, inW + outW)));
        // The unused byte of the working format stays 0xFF.
        opaque = D.format() == QImage::Format_RGB32;
    }
    const uchar* SrcRow(int y) const { return srcBits + srcBpl * y; }
    uchar* DstRow(int y) const { return dstBits + dstBpl * y; }
    // For an RGB32 target the top byte is forced to 0xFF after filtering, since filtering writes
    // that byte too, from the source's top bytes.
    void FinishRow(int y) const
    {
        if (!opaque) return;
        uint32_t* p = reinterpret_cast<uint32_t*>(DstRow(y));
        for (int x = 0; x < outW; ++x) p[x] |= 0xFF000000u;
    }
    // Every scratch buffer is local to the call, so calls on separate bands write nothing in
    // common except their own target rows.
    void Rows(int y0, int y1) const
    {
        if (y0 >= y1) return;
        // Both axes identity: rows are copied byte for byte.
        if (ax.Identity && ay.Identity) {
            for (int y = y0; y < y1; ++y) std::memcpy(DstRow(y), SrcRow(y), size_t(outW) * 4);
            return;
        }
        if (vFirst) {
            // tmp holds one source-width row filtered down; with an identity x axis that result
            // goes straight into the target row.
            std::vector<uint32_t> tmp(ax.Identity ? 0 : size_t(inW));
            std::vector<const uint8_t*> rows(size_t(std::max(1, ay.Stride)));
            for (int y = y0; y < y1; ++y) {
                const uint32_t* line;
                uint32_t* out = reinterpret_cast<uint32_t*>(DstRow(y));
                uint32_t* target = ax.Identity ? out : tmp.data();
                if (ay.Identity) {
                    line = reinterpret_cast<const uint32_t*>(SrcRow(y));
                } else {
                    // ay is indexed by target row y of this plan, so its tables must cover every
                    // row Rows is asked for.
                    const int n = ay.Count[y];
                    for (int k = 0; k < n; ++k) rows[k] = SrcRow(ay.Start[y] + k);
                    VertRow(rows.data(), &ay.W[size_t(y) * ay.Stride], n, reinterpret_cast<uint8_t*>(target), inW * 4);
                    line = target;
                }
                if (!ax.Identity) HorzRow(line, out, ax, outW);
                FinishRow(y);
            }
            return;
        }
        // Horizontal first with an identity y axis: each source row filters across straight into
        // the same target row.
        if (ay.Identity) {
            for (int y = y0; y < y1; ++y) {
                HorzRow(reinterpret_cast<const uint32_t*>(SrcRow(y)), reinterpret_cast<uint32_t*>(DstRow(y)), ax, outW);
                FinishRow(y);
            }
            return;
        }
        // Trimmed taps leave Start out of order: the band spans every row read.
        int lo = ay.Start[y0], hi = lo;
        // The band holds each source row the requested targets read, filtered across once and
        // shared by neighbouring targets; e.g. targets reading rows 4-7 and 5-8 make a band of
        // rows 4 to 8.
        for (int y = y0; y < y1; ++y) {
            lo = std::min(lo, ay.Start[y]);
            hi = std::max(hi, ay.Start[y] + ay.Count[y]);
        }
        const size_t stride = size_t(outW);
        // Band rows are outW pixels wide, indexed by source row minus lo; with an identity x axis
        // source rows are read in place instead.
        std::vector<uint32_t> band(ax.Identity ? 0 : stride * size_t(hi - lo));
        auto bandRow = [&](int r) -> const uint8_t* {
            if (ax.Identity) return SrcRow(r);
            return reinterpret_cast<const uint8_t*>(band.data() + stride * size_t(r - lo));
        };
        if (!ax.Identity)
            for (int r = lo; r < hi; ++r)
                HorzRow(reinterpret_cast<const uint32_t*>(SrcRow(r)), band.data() + stride * size_t(r - lo), ax, outW);
        // Each target row is then the weighted sum of its band rows.
        std::vector<const uint8_t*> rows(size_t(ay.Stride));
        for (int y = y0; y < y1; ++y) {
            const int n = ay.Count[y];
            for (int k = 0; k < n; ++k) rows[k] = bandRow(ay.Start[y] + k);
            VertRow(rows.data(), &ay.W[size_t(y) * ay.Stride], n, DstRow(y), outW * 4);
            FinishRow(y);
        }
    }
    // Only enlarging on some axis uses bicubic weights, whose overshoot can lift colour above
    // alpha; shrinking averages with non-negative weights.
    void Finish() const
    {
        if (Dst->format() == QImage::Format_ARGB32_Premultiplied && (outW > inW || outH > inH)) ClampPremultiplied(*Dst);
    }
};

} // namespace

// Dst's size is the target size and every target pixel is written; the bytes are filtered as they
// are, with no conversion between Src's and Dst's formats. An all-identity plan is copied on this
// thread, where Finish would do nothing since the sizes match.
void ResampleInto(const QImage& Src, QImage& Dst)
{
    Assert(!Src.isNull() && IsQuadFormat(Src.format()), QStringLiteral("ResampleInto: unsupported source"));
    Assert(!Dst.isNull() && IsQuadFormat(Dst.format()), QStringLiteral("ResampleInto: unsupported target"));
    const TResamplePlan plan(Src, Dst);
    if (plan.ax.Identity && plan.ay.Identity) {
        plan.Rows(0, plan.outH);
        return;
    }
    ParallelRanges(plan.outH, plan.minRows, [&](int y0, int y1) { plan.Rows(y0, y1); });
    plan.Finish();
}

struct TRowResampler::TImpl {
    TResamplePlan Plan;
    std::vector<int> Need;  // source rows target row y and those above read
    // Target rows already written; each Advance continues from here, so rows are produced in
    // order.
    int Done = 0;
    TImpl(const QImage& S, QImage& D) : Plan(S, D)
    {
        Need.resize(size_t(Plan.outH));
        // The running maximum keeps Need non-decreasing even where Start goes out of order, so
        // Advance can stop at the first row still waiting.
        int hi = 0;
        for (int y = 0; y < Plan.outH; ++y) {
            hi = std::max(hi, Plan.ay.Identity ? y + 1 : Plan.ay.Start[y] + Plan.ay.Count[y]);
            Need[size_t(y)] = hi;
        }
    }
};

// The plan is driven only through Advance, which runs Rows on the calling thread.
TRowResampler::TRowResampler(const QImage& Src, QImage& Dst)
{
    Assert(!Src.isNull() && IsQuadFormat(Src.format()), QStringLiteral("TRowResampler: unsupported source"));
    Assert(!Dst.isNull() && IsQuadFormat(Dst.format()), QStringLiteral("TRowResampler: unsupported target"));
    FImpl = std::make_unique<TImpl>(Src, Dst);
}

TRowResampler::~TRowResampler() = default;

// SrcRows is how many source rows, from the top, are ready. Target rows are made in order up to
// the first one needing more, and the number of finished target rows is returned; Finish runs once
// the last row is done. E.g. enlarging 4 rows to 8, two ready source rows give one target row and
// three give three.
int TRowResampler::Advance(int SrcRows)
{
    TImpl& m = *FImpl;
    int y1 = m.Done;
    while (y1 < m.Plan.outH && m.Need[size_t(y1)] <= SrcRows) ++y1;
    m.Plan.Rows(m.Done, y1);
    m.Done = y1;
    if (m.Done == m.Plan.outH) m.Plan.Finish();
    return m.Done;
}

// Found axis by axis in whole-picture coordinates; e.g. shrinking 10 to 5 wide, window columns 1
// and 2 read source columns 2 to 5.
QRect WindowReads(QSize Whole, QSize Out, const QRect& Window)
{
    Assert(!Whole.isEmpty() && !Out.isEmpty() && !Window.isEmpty(), QStringLiteral("WindowReads: empty size"));
    int x0, x1, y0, y1;
    AxisReads(Whole.width(), Out.width(), Window.left(), Window.left() + Window.width(), x0, x1);
    AxisReads(Whole.height(), Out.height(), Window.top(), Window.top() + Window.height(), y0, y1);
    return QRect(x0, y0, x1 - x0, y1 - y0);
}

// Part holds a piece of the whole source with its corner at At and must contain every source pixel
// the window reads. The weights are the whole resize's restricted to the window, and the pass
// order is the whole resize's, rather than those of a small resize of the piece on its own.
QImage ResampleWindow(const QImage& Part, QPoint At, QSize Whole, QSize Out, const QRect& Window)
{
    Assert(!Part.isNull(), QStringLiteral("ResampleWindow: source is empty"));
    Assert(!Window.isEmpty() && QRect(QPoint(0, 0), Out).contains(Window),
           QStringLiteral("ResampleWindow: the window is outside the picture"));
    const QRect reads = WindowReads(Whole, Out, Window);
    Assert(QRect(At, Part.size()).contains(reads), QStringLiteral("ResampleWindow: the part does not hold what the window reads"));
    const QImage quad = IsQuadFormat(Part.format()) ? Part : Part.convertToFormat(kWorkFormat);
    if (quad.isNull()) throw EOutOfMemory(QStringLiteral("Out of memory"));
    // Read in place, cut to what the window reads.
    const QImage src(quad.constBits() + quad.bytesPerLine() * (reads.top() - At.y()) + size_t(reads.left() - At.x()) * 4,
                     reads.width(), reads.height(), quad.bytesPerLine(), quad.format());
    // The result has exactly the window's size and is allocated per call; failure throws
    // EOutOfMemory.
    QImage dst = AllocImage(Window.width(), Window.height(), src.format());
    if (dst.isNull()) throw EOutOfMemory(QStringLiteral("Out of memory"));
    // Passing the read rectangle's corner as SrcFirst turns absolute source indices into rows and
    // columns of the cut-out view.
    const TResamplePlan plan(src, dst, MakeAxis(Whole.width(), Out.width(), Window.left(), Window.width(), reads.left()),
                             MakeAxis(Whole.height(), Out.height(), Window.top(), Window.height(), reads.top()),
                             VerticalFirst(Whole, Out, AxisTaps(Whole.width(), Out.width()),
                                           AxisTaps(Whole.height(), Out.height())));
    ParallelRanges(plan.outH, plan.minRows, [&](int y0, int y1) { plan.Rows(y0, y1); });
    // The clamp is decided by the whole picture's sizes, not by the window and cut-out sizes that
    // Finish compares.
    if (dst.format() == QImage::Format_ARGB32_Premultiplied && (Out.width() > Whole.width() || Out.height() > Whole.height()))
        ClampPremultiplied(dst);
    return dst;
}

QImage ResampleImage(const QImage& Src, int OutW, int OutH)
{
    Assert(!Src.isNull(), QStringLiteral("ResampleImage: source is empty"));
    Assert(OutW > 0 && OutH > 0, QStringLiteral("ResampleImage: target size must be > 0"));
    // Other formats are converted to kWorkFormat; a 32-bit source is used as it is and the result
    // keeps its format.
    const QImage src = IsQuadFormat(Src.format()) ? Src : Src.convertToFormat(kWorkFormat);
    // Same size: the same pixels, shared.
    if (src.width() == OutW && src.height() == OutH) return src;
    // Every pixel of the target is written: no fill, and large targets on
    // huge-page memory.
    QImage dst = AllocImage(OutW, OutH, src.format());
    ResampleInto(src, dst);
    return dst;
}

// ------------------------------------------------------- bilinear enlarging

namespace {

// Per target index along one axis: the two source indices and the second
// one's weight in 1/256 (centres mapped, edges repeated).
struct TLinearAxis {
    std::vector<int> I0, I1;
    // The second source's weight, 0..255; 0 means the first source alone.
    std::vector<uint16_t> F;
};

// Centres are mapped exactly with 64-bit integers; a centre left of source pixel 0 reads pixel 0
// alone, and one at or past the last pixel reads the last alone. E.g. 2 to 5: target 0 has num -3
// and reads pixel 0; target 2 has num 5, den 10, so i0 0 and F 128; target 4 has num 13, so i0 1
// and F 0.
TLinearAxis MakeLinearAxis(int InN, int OutN)
{
    TLinearAxis a;
    a.I0.resize(size_t(OutN));
    a.I1.resize(size_t(OutN));
    a.F.resize(size_t(OutN));
    for (int i = 0; i < OutN; ++i) {
        // Exact rational centre: ((2i + 1) * InN - OutN) / (2 * OutN).
        const int64_t num = (2 * int64_t(i) + 1) * InN - OutN, den = 2 * int64_t(OutN);
        int i0 = 0, f = 0;
        if (num > 0) {
            i0 = int(num / den);
            // The remainder is rounded to 1/256; a round-up to 256 moves to the next pixel with
            // weight 0.
            f = int(((num % den) * 256 + den / 2) / den);
            if (f == 256) {
                ++i0;
                f = 0;
            }
        }
        if (i0 >= InN - 1) {
            i0 = InN - 1;
            f = 0;
        }
        a.I0[size_t(i)] = i0;
        a.I1[size_t(i)] = std::min(i0 + 1, InN - 1);
        a.F[size_t(i)] = uint16_t(f);
    }
    return a;
}

// Two channels per 16-bit lane: (A (256 - F) + B F + 128) / 256 per byte.
inline uint32_t LerpPixel(uint32_t A, uint32_t B, uint32_t F)
{
    // Red and blue blend in one 32-bit multiply and alpha and green in another, each channel in
    // its own 16-bit half; e.g. 10 and 20 at F 128 give (1280 + 2560 + 128) >> 8 = 15. The
    // alpha-green half is masked in place instead of shifted back.
    const uint32_t g = 256 - F;
    const uint32_t rb = (((A & 0x00FF00FFu) * g + (B & 0x00FF00FFu) * F + 0x00800080u) >> 8) & 0x00FF00FFu;
    const uint32_t ag = (((A >> 8) & 0x00FF00FFu) * g + ((B >> 8) & 0x00FF00FFu) * F + 0x00800080u) & 0xFF00FF00u;
    return rb | ag;
}

// Sources are read through the tables, so Src must hold the full source width.
void LinearRow(const uint32_t* Src, uint32_t* Dst, const TLinearAxis& A, int OutW)
{
    for (int x = 0; x < OutW; ++x)
        Dst[x] = LerpPixel(Src[A.I0[size_t(x)]], Src[A.I1[size_t(x)]], A.F[size_t(x)]);
}

// An exact doubling: target 2i blends i-1 and i as 1:3, target 2i+1 blends i
// and i+1 as 3:1 (the same sums as LinearRow's 64/192 weights).
void DoubleRow(const uint32_t* Src, uint32_t* Dst, int InW)
{
    // Edges repeat: target 0 equals source 0, and target 1 is 3/4 of source 0 plus 1/4 of source
    // 1.
    auto one = [&](int i) {
        const uint32_t l = Src[std::max(i - 1, 0)], c = Src[i], r = Src[std::min(i + 1, InW - 1)];
        Dst[2 * i] = LerpPixel(l, c, 192);
        Dst[2 * i + 1] = LerpPixel(c, r, 64);
    };
    int i = 0;
    // Pixel 0 goes first so the vector loop's load at i - 1 never reads before the row.
    if (InW > 0) one(i++);
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128(), two = _mm_set1_epi16(2);
    // Four source pixels per step need right neighbours up to i + 4, hence i + 5 <= InW; the rest,
    // the last pixel included, goes through the scalar path.
    for (; i + 5 <= InW; i += 4) {
        const __m128i l = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Src + i - 1));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Src + i));
        const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Src + i + 1));
        auto half = [&](__m128i L, __m128i C, __m128i R, __m128i& E, __m128i& O) {
            // Computes (3C + L + 2) >> 2 and (3C + R + 2) >> 2 per byte, exactly LerpPixel's 1:3
            // rounding; e.g. L 0 and C 100 give 75 both ways.
            const __m128i c3 = _mm_add_epi16(_mm_add_epi16(C, _mm_add_epi16(C, C)), two);
            E = _mm_srli_epi16(_mm_add_epi16(c3, L), 2);
            O = _mm_srli_epi16(_mm_add_epi16(c3, R), 2);
        };
        __m128i e0, o0, e1, o1;
        half(_mm_unpacklo_epi8(l, zero), _mm_unpacklo_epi8(c, zero), _mm_unpacklo_epi8(r, zero), e0, o0);
        half(_mm_unpackhi_epi8(l, zero), _mm_unpackhi_epi8(c, zero), _mm_unpackhi_epi8(r, zero), e1, o1);
        const __m128i e = _mm_packus_epi16(e0, e1), o = _mm_packus_epi16(o0, o1);
        // Interleaving even and odd results puts targets 2i to 2i + 7 in order.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(Dst + 2 * i), _mm_unpacklo_epi32(e, o));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(Dst + 2 * i + 4), _mm_unpackhi_epi32(e, o));
    }
#endif
    for (; i < InW; ++i) one(i);
}

// One target row from two source rows, byte by byte.
void BlendRows(const uint8_t* __restrict A, const uint8_t* __restrict B, uint8_t* __restrict Out, int Bytes,
               unsigned F)
{
    int k = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128(), round = _mm_set1_epi16(128);
    // F is 1..255 here: EnlargeLinearInto copies rows whose F is 0 instead of blending them.
    const __m128i wa = _mm_set1_epi16(short(256 - F)), wb = _mm_set1_epi16(short(F));
    for (; k + 16 <= Bytes; k += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(A + k));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(B + k));
        auto mix = [&](__m128i X, __m128i Y) {
            // At most 255 * 256 + 128: fits an unsigned 16-bit lane.
            return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(X, wa), _mm_mullo_epi16(Y, wb)), round),
                                  8);
        };
        const __m128i lo = mix(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero));
        const __m128i hi = mix(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(Out + k), _mm_packus_epi16(lo, hi));
    }
#endif
    for (; k < Bytes; ++k)
        Out[k] = uint8_t((unsigned(A[k]) * (256 - F) + unsigned(B[k]) * F + 128) >> 8);
}

} // namespace

// Bilinear enlargement that can resume: only target rows that read FromSrcRow or a later source
// row are rewritten, and the first rewritten target row is returned (outH when none). If either
// axis shrinks, the work goes to ResampleInto, which rewrites every row, and 0 is returned.
int EnlargeLinearInto(const QImage& Src, QImage& Dst, int FromSrcRow)
{
    Assert(!Src.isNull() && IsQuadFormat(Src.format()), QStringLiteral("EnlargeLinearInto: unsupported source"));
    Assert(!Dst.isNull() && IsQuadFormat(Dst.format()), QStringLiteral("EnlargeLinearInto: unsupported target"));
    const int inW = Src.width(), inH = Src.height(), outW = Dst.width(), outH = Dst.height();
    if (outW < inW || outH < inH) {
        ResampleInto(Src, Dst);
        return 0;
    }
    // An exact doubling across uses DoubleRow and leaves ax empty; the vertical axis always uses
    // the table.
    const bool doubled = outW == 2 * inW;
    const TLinearAxis ax = doubled ? TLinearAxis() : MakeLinearAxis(inW, outW), ay = MakeLinearAxis(inH, outH);
    // The first target row that reads a source row at or below FromSrcRow
    // (the rows a target reads only grow downwards).
    const int firstY = int(std::lower_bound(ay.I1.begin(), ay.I1.end(), std::max(0, FromSrcRow)) - ay.I1.begin());
    if (firstY >= outH)
        return outH;
    const uchar* srcBits = Src.constBits();
    const qsizetype srcBpl = Src.bytesPerLine();
    uchar* dstBits = Dst.bits();
    const qsizetype dstBpl = Dst.bytesPerLine();
    // The unused byte of an opaque target stays 0xFF; blends of 0xFF keep it.
    const uint32_t alpha = Dst.format() == QImage::Format_RGB32 ? 0xFF000000u : 0;
    // At least about 400000 target pixels per slice, e.g. 2000 wide gives 200 rows.
    const int minRows = std::max(1, int(400000 / std::max(1, outW)));
    // Slices are counted from firstY, so only the rows from there down are recomputed.
    ParallelRanges(outH - firstY, minRows, [&](int From, int To) {
        const int Y0 = firstY + From, Y1 = firstY + To;
        // The source rows enlarged along x, two kept: most are used twice.
        std::vector<uint32_t> rows[2] = {std::vector<uint32_t>(size_t(outW)), std::vector<uint32_t>(size_t(outW))};
        // Each slice keeps its own two across-filtered source rows; held names the source row in
        // each slot, -1 for none.
        int held[2] = {-1, -1}, last = 1;
        // The slot not handed out last is refilled, so the pair in use survives.
        auto row = [&](int Sy) -> const uint8_t* {
            for (int k = 0; k < 2; ++k)
                if (held[k] == Sy) {
                    last = k;
                    return reinterpret_cast<const uint8_t*>(rows[k].data());
                }
            const int k = 1 - last;
            last = k;
            const auto* s = reinterpret_cast<const uint32_t*>(srcBits + srcBpl * Sy);
            uint32_t* d = rows[k].data();
            if (doubled)
                DoubleRow(s, d, inW);
            else
                LinearRow(s, d, ax, outW);
            if (alpha)
                for (int x = 0; x < outW; ++x) d[x] |= alpha;
            held[k] = Sy;
            return reinterpret_cast<const uint8_t*>(d);
        };
        for (int y = Y0; y < Y1; ++y) {
            const int y0 = ay.I0[size_t(y)], y1 = ay.I1[size_t(y)];
            const uint8_t* a = row(y0);
            // When both indices coincide, as at the last source row, the row is fetched once.
            const uint8_t* b = y1 == y0 ? a : row(y1);
            uint8_t* out = dstBits + dstBpl * y;
            // F 0 (a source row hit exactly or the clamped bottom edge) copies the enlarged row
            // instead of blending.
            if (ay.F[size_t(y)] == 0)
                std::memcpy(out, a, size_t(outW) * 4);
            else
                BlendRows(a, b, out, outW * 4, ay.F[size_t(y)]);
        }
    });
    return firstY;
}

// ---------------------------------------------------------------- area shrink

namespace {

// Area weights of one axis shrinking at least twofold, in fixed point adding
// up to exactly Total per target. Overlaps are exact integers: target i
// spans [i * In, (i + 1) * In) and source j spans [j * Out, (j + 1) * Out),
// both in units of 1 / Out source pixel.
struct TShrinkAxis {
    std::vector<int> Start, Count, W; // W: Stride entries per target
    int Stride = 0;
};

// E.g. In 5, Out 2, Total 32768: target 0 spans [0, 5) in half-pixel units and overlaps sources 0,
// 1 and 2 by 2, 2 and 1, giving 13107, 13107 and 6554, which already add up to 32768.
TShrinkAxis MakeShrinkAxis(int In, int Out, int Total)
{
    TShrinkAxis a;
    a.Start.resize(size_t(Out));
    a.Count.resize(size_t(Out));
    // At most ceil(In / Out) + 1 sources overlap one target, e.g. 5 / 2 gives 4.
    a.Stride = (In + Out - 1) / Out + 1;
    a.W.assign(size_t(a.Stride) * size_t(Out), 0);
    for (int i = 0; i < Out; ++i) {
        const int64_t lo = int64_t(i) * In, hi = lo + In;
        const int first = int(lo / Out), last = int((hi - 1) / Out);
        int* w = &a.W[size_t(i) * size_t(a.Stride)];
        int sum = 0, big = 0;
        for (int j = first; j <= last; ++j) {
            const int64_t ov = std::min<int64_t>(hi, int64_t(j + 1) * Out) - std::max<int64_t>(lo, int64_t(j) * Out);
            // Rounded to nearest: adding In before dividing by 2 In adds one half.
            w[j - first] = int((ov * Total * 2 + In) / (int64_t(2) * In));
            sum += w[j - first];
            if (w[j - first] > w[big]) big = j - first;
        }
        // The rounding leftover goes to the largest weight so each target sums to Total exactly.
        w[big] += Total - sum;
        a.Start[size_t(i)] = first;
        a.Count[size_t(i)] = last - first + 1;
    }
    return a;
}

// Vertical weights add up to 1 << 16, horizontal ones to 1 << 15.
constexpr int kDownTotal = 1 << 16, kAcrossTotal = 1 << 15;

// One row of sums down N source rows, byte by byte: each byte times 256
// times its weight, top 16 bits kept, then halved (128 per level, at most
// 32640, so the pass across can treat it as signed). Two rows at a time,
// each read straight through while the sums stay in the first-level cache.
void ShrinkDown(const uint8_t* const* Rows, const int* W, int N, uint16_t* Dst, int Bytes)
{
    // E.g. two rows of byte 200 at weights 32768: each gives (200 * 256 * 32768) >> 16 = 25600,
    // summing to 51200 and halved to 25600 = 200 * 128. Before halving the truncated sums stay
    // within 255 * 256 = 65280, so the 16-bit adds cannot wrap.
    for (int k = 0; k < N; k += 2) {
        const uint8_t* ra = Rows[k];
        // An odd last row is paired with itself at weight zero.
        const uint8_t* rb = k + 1 < N ? Rows[k + 1] : Rows[k];
        const uint32_t wa = uint32_t(W[k]), wb = k + 1 < N ? uint32_t(W[k + 1]) : 0u;
        // The first pair overwrites Dst instead of adding to it; the last pair halves the total in
        // place.
        const bool first = k == 0, last = k + 2 >= N;
        int x = 0;
#if defined(__SSE2__)
        const __m128i va = _mm_set1_epi16(int16_t(uint16_t(wa))), vb = _mm_set1_epi16(int16_t(uint16_t(wb)));
        const __m128i zero = _mm_setzero_si128();
        for (; x + 16 <= Bytes; x += 16) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ra + x));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rb + x));
            __m128i lo = _mm_add_epi16(_mm_mulhi_epu16(_mm_unpacklo_epi8(zero, a), va),
                                       _mm_mulhi_epu16(_mm_unpacklo_epi8(zero, b), vb));
            __m128i hi = _mm_add_epi16(_mm_mulhi_epu16(_mm_unpackhi_epi8(zero, a), va),
                                       _mm_mulhi_epu16(_mm_unpackhi_epi8(zero, b), vb));
            __m128i* d = reinterpret_cast<__m128i*>(Dst + x);
            if (!first) {
                lo = _mm_add_epi16(lo, _mm_loadu_si128(d));
                hi = _mm_add_epi16(hi, _mm_loadu_si128(d + 1));
            }
            if (last) {
                lo = _mm_srli_epi16(lo, 1);
                hi = _mm_srli_epi16(hi, 1);
            }
            _mm_storeu_si128(d, lo);
            _mm_storeu_si128(d + 1, hi);
        }
#endif
        for (; x < Bytes; ++x) {
            uint32_t v = ((uint32_t(ra[x]) * 256u * wa) >> 16) + ((uint32_t(rb[x]) * 256u * wb) >> 16);
            if (!first) v += Dst[x];
            // Masking to 16 bits mirrors the vector path's 16-bit lanes.
            Dst[x] = uint16_t(last ? (v & 0xFFFF) >> 1 : v);
        }
    }
}

// One target row across the summed row (4 lanes a pixel, zero pixels after
// its end): Pairs pairs of source pixels for every target, the weights past
// a target's own sources being zero, so the loop never varies.
template <int Fixed>
void ShrinkAcross(const uint16_t* Src, const int32_t* PairW, const int* Start, int Pairs, int OutW, uint32_t* Dst,
                  uint32_t Or)
{
    // Fixed above 0 makes the pair count a compile-time constant; 0 takes it from Pairs. Sums are
    // 128 per level and horizontal weights total 1 << 15, so the result is shifted by 7 + 15 = 22,
    // with 1 << 21 added for rounding.
    const int pairs = Fixed > 0 ? Fixed : Pairs;
    for (int x = 0; x < OutW; ++x) {
        // Each step loads 8 sums, two pixels of four channels, and interleaves them so a madd with
        // the packed pair weight adds both pixels per channel; pairs past a target's own sources
        // carry weight zero.
        const uint16_t* s = Src + size_t(Start[x]) * 4;
        const int32_t* w = PairW + size_t(x) * size_t(pairs);
#if defined(__SSE2__)
        __m128i acc = _mm_set1_epi32(1 << 21);
        for (int k = 0; k < pairs; ++k) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 8 * k));
            acc = _mm_add_epi32(acc, _mm_madd_epi16(_mm_unpacklo_epi16(v, _mm_srli_si128(v, 8)), _mm_set1_epi32(w[k])));
        }
        acc = _mm_srai_epi32(acc, 22);
        acc = _mm_packs_epi32(acc, acc);
        Dst[x] = uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(acc, acc))) | Or;
#else
        int c[4] = {1 << 21, 1 << 21, 1 << 21, 1 << 21};
        for (int k = 0; k < pairs; ++k) {
            const int w0 = int16_t(w[k] & 0xFFFF), w1 = int16_t(uint32_t(w[k]) >> 16);
            for (int ch = 0; ch < 4; ++ch) c[ch] += int(s[8 * k + ch]) * w0 + int(s[8 * k + 4 + ch]) * w1;
        }
        uint32_t px = 0;
        for (int ch = 0; ch < 4; ++ch) px |= uint32_t(Clamp8(c[ch] >> 22)) << (8 * ch);
        Dst[x] = px | Or;
#endif
    }
}

} // namespace

// Needs at least a twofold shrink on both axes, else hands the work to ResampleInto. Each target
// row sums its source rows down into one 16-bit row, then weights that row across, so each slice
// needs a single scratch row. With Parallel false all rows run on the calling thread.
void AreaShrinkInto(const QImage& Src, QImage& Dst, bool Parallel)
{
    Assert(!Src.isNull() && IsQuadFormat(Src.format()), QStringLiteral("AreaShrinkInto: unsupported source"));
    Assert(!Dst.isNull() && IsQuadFormat(Dst.format()), QStringLiteral("AreaShrinkInto: unsupported target"));
    const int inW = Src.width(), inH = Src.height(), outW = Dst.width(), outH = Dst.height();
    if (inW < 2 * outW || inH < 2 * outH) {
        ResampleInto(Src, Dst);
        return;
    }
    const TShrinkAxis ay = MakeShrinkAxis(inH, outH, kDownTotal), ax = MakeShrinkAxis(inW, outW, kAcrossTotal);
    // Horizontal weights two by two, the odd one out paired with zero.
    const int pairs = (ax.Stride + 1) / 2;
    std::vector<int32_t> pairW(size_t(pairs) * size_t(outW), 0);
    for (int x = 0; x < outW; ++x)
        for (int k = 0; k < ax.Count[size_t(x)]; ++k) {
            const uint32_t w = uint32_t(ax.W[size_t(x) * size_t(ax.Stride) + size_t(k)]) & 0xFFFFu;
            pairW[size_t(x) * size_t(pairs) + size_t(k / 2)] |= int32_t(w << (16 * (k & 1)));
        }
    const uchar* srcBits = Src.constBits();
    const qsizetype srcBpl = Src.bytesPerLine();
    uchar* dstBits = Dst.bits();
    const qsizetype dstBpl = Dst.bytesPerLine();
    const uint32_t alpha = Dst.format() == QImage::Format_RGB32 ? 0xFF000000u : 0u;
    // A version of ShrinkAcross specialised for 2, 3 or 4 pairs, the generic one otherwise.
    auto across = pairs == 2 ? &ShrinkAcross<2> : pairs == 3 ? &ShrinkAcross<3> : pairs == 4 ? &ShrinkAcross<4>
                                                                                              : &ShrinkAcross<0>;
    // Bound by memory reads: up to three slices, each reading at least about
    // a quarter of a megabyte of the source; more threads only queue for it.
    const int64_t perRow = std::max<int64_t>(1, int64_t(srcBpl) * (inH / outH));
    // E.g. outH 300 gives at least 100 rows a slice.
    const int minRows = std::max({1, (outH + 2) / 3, int(std::min<int64_t>(outH, (int64_t(1) << 18) / perRow))});
    auto slice = [&](int y0, int y1) {
        // The sums row has 2 * pairs pixels of zero padding past inW, read with zero weights by
        // the last targets.
        std::vector<uint16_t> sums((size_t(inW) + 2 * size_t(pairs)) * 4, 0);
        std::vector<const uint8_t*> rows(size_t(ay.Stride));
        for (int y = y0; y < y1; ++y) {
            const int n = ay.Count[size_t(y)];
            for (int k = 0; k < n; ++k) rows[size_t(k)] = srcBits + srcBpl * (ay.Start[size_t(y)] + k);
            ShrinkDown(rows.data(), &ay.W[size_t(y) * size_t(ay.Stride)], n, sums.data(), inW * 4);
            across(sums.data(), pairW.data(), ax.Start.data(), pairs, outW,
                   reinterpret_cast<uint32_t*>(dstBits + dstBpl * y), alpha);
        }
    };
    if (Parallel)
        ParallelRanges(outH, minRows, slice);
    else
        slice(0, outH);
}

// ---------------------------------------------------------------- kernels

double KernelRadius(TKernel Kernel)
{
    // Half-width of each kernel's support in source pixels; kernels not listed, such as Lanczos
    // and the windowed sincs, get 3.
    switch (Kernel) {
    case TKernel::Box: return 0.5;
    case TKernel::Linear:
    case TKernel::Cosine:
    case TKernel::Hermite: return 1;
    case TKernel::Spline:
    case TKernel::Cubic:
    case TKernel::Mitchell:
    case TKernel::Gaussian:
    case TKernel::Sinsh: return 2;
    default: return 3;
    }
}

// Zero beyond the radius; the windowed sincs multiply sinc(x) by a window of phase t = pi x / r,
// which reaches pi at the edge of the support.
double KernelValue(TKernel Kernel, double X)
{
    const double x = std::fabs(X);
    const double r = KernelRadius(Kernel);
    if (x > r) return 0;
    auto sinc = [](double v) { return v == 0 ? 1.0 : std::sin(kPi * v) / (kPi * v); };
    const double t = kPi * x / r; // window phase, 0 .. pi
    switch (Kernel) {
    case TKernel::Box: return 1;
    case TKernel::Linear: return 1 - x;
    case TKernel::Cosine: return (std::cos(kPi * x) + 1) * 0.5;
    case TKernel::Hermite: return (2 * x - 3) * x * x + 1;
    case TKernel::Spline:
        // Spline is 2/3 at 0 and 1/6 at 1, so it smooths rather than passing samples through
        // exactly.
        if (x < 1) return (0.5 * x - 1) * x * x + 2.0 / 3;
        return (2 - x) * (2 - x) * (2 - x) / 6;
    case TKernel::Cubic: return CatmullRom(x);
    case TKernel::Mitchell:
        // Mitchell with B = C = 1/3: 8/9 at 0.
        if (x < 1) return ((7 * x - 12) * x * x + 16.0 / 3) / 6;
        return (((-7.0 / 3) * x + 12) * x * x - 20 * x + 32.0 / 3) / 6;
    case TKernel::Gaussian: return std::exp(-2 * x * x);
    case TKernel::Sinsh: return x == 0 ? 1.0 : std::sin(kPi * x) / std::sinh(kPi * x);
    case TKernel::Lanczos: return sinc(x) * sinc(x / r);
    case TKernel::Blackman: return sinc(x) * (0.42 + 0.5 * std::cos(t) + 0.08 * std::cos(2 * t));
    case TKernel::Hann: return sinc(x) * (0.5 + 0.5 * std::cos(t));
    case TKernel::Hamming: return sinc(x) * (0.54 + 0.46 * std::cos(t));
    case TKernel::Albrecht: // four-term cosine-sum window
        return sinc(x) * (0.35875 + 0.48829 * std::cos(t) + 0.14128 * std::cos(2 * t) +
                          0.01168 * std::cos(3 * t));
    }
    return 0;
}

// ---------------------------------------------------------------- affine

void TAffine::Rotate(double Cx, double Cy, double Degrees)
{
    // Composes a rotation about (Cx, Cy) after the current mapping: move the centre to the origin,
    // rotate linear part and offset, move back. For an identity mapping, 90 degrees about the
    // origin sends (1, 0) to (0, 1), one pixel down.
    const double a = Degrees * kPi / 180;
    double c = std::cos(a), s = std::sin(a);
    // Exact quarter turns keep pixel grids aligned.
    if (std::fabs(c) < 1e-12) c = 0;
    if (std::fabs(s) < 1e-12) s = 0;
    Translate(-Cx, -Cy);
    // y grows downwards, so this turns clockwise on the screen.
    const TAffine m = *this;
    M11 = c * m.M11 - s * m.M12;
    M12 = s * m.M11 + c * m.M12;
    M21 = c * m.M21 - s * m.M22;
    M22 = s * m.M21 + c * m.M22;
    Dx = c * m.Dx - s * m.Dy;
    Dy = s * m.Dx + c * m.Dy;
    Translate(Cx, Cy);
}

void TAffine::Translate(double X, double Y)
{
    Dx += X;
    Dy += Y;
}

// Row-vector convention: (M11, M12) is the image of the x unit and (M21, M22) that of the y unit.
void TAffine::Map(double X, double Y, double& OutX, double& OutY) const
{
    OutX = M11 * X + M21 * Y + Dx;
    OutY = M12 * X + M22 * Y + Dy;
}

// Inverts the 2x2 part by its adjugate over the determinant and maps the offset back through it; a
// determinant under 1e-300 in magnitude counts as singular, and Out is then left as it was.
bool TAffine::Invert(TAffine& Out) const
{
    const double det = M11 * M22 - M12 * M21;
    if (std::fabs(det) < 1e-300) return false;
    Out.M11 = M22 / det;
    Out.M12 = -M12 / det;
    Out.M21 = -M21 / det;
    Out.M22 = M11 / det;
    Out.Dx = -(Out.M11 * Dx + Out.M21 * Dy);
    Out.Dy = -(Out.M12 * Dx + Out.M22 * Dy);
    return true;
}

// Works backwards: each target pixel centre is mapped into the source and filtered there, so every
// target pixel is written. Both images must be ARGB32; a singular map or a null source gives a
// fully transparent target. Colour is weighted by alpha and divided back, so transparent pixels do
// not tint their neighbours.
void AffineResample(const QImage& Src, QImage& Dst, const TAffine& Map, TSampler Sampler, TKernel Kernel)
{
    Assert(Src.format() == QImage::Format_ARGB32 && Dst.format() == QImage::Format_ARGB32,
           QStringLiteral("AffineResample: ARGB32 bitmaps expected"));
    TAffine inv;
    if (!Map.Invert(inv) || Src.isNull()) {
        Dst.fill(Qt::transparent);
        return;
    }
    // Linear and Draft samplers force the linear kernel whatever Kernel says.
    if (Sampler == TSampler::Linear || Sampler == TSampler::Draft) Kernel = TKernel::Linear;
    const bool nearest = Sampler == TSampler::Nearest;
    const double radius = nearest ? 0.5 : KernelRadius(Kernel);
    const int sw = Src.width(), sh = Src.height();
    // Kernel table: 256 phases per unit distance.
    constexpr int kPhases = 256;
    // Kernel values at steps of 1/256 out to the radius, plus two spare entries so the
    // interpolation's i + 1 stays inside; e.g. radius 2 gives 514 entries.
    const int tableLen = int(std::ceil(radius * kPhases)) + 2;
    std::vector<float> table(static_cast<size_t>(tableLen));
    for (int i = 0; i < tableLen; ++i) table[size_t(i)] = float(KernelValue(Kernel, double(i) / kPhases));
    auto weight = [&](double d) {
        const double p = std::fabs(d) * kPhases;
        const int i = int(p);
        // Distances past the table weigh 0; between entries the value is interpolated linearly.
        if (i + 1 >= tableLen) return 0.0f;
        const float f = float(p - i);
        return table[size_t(i)] + (table[size_t(i) + 1] - table[size_t(i)]) * f;
    };
    const uchar* sBits = Src.constBits();
    const qsizetype sBpl = Src.bytesPerLine();
    uchar* dBits = Dst.bits();
    const qsizetype dBpl = Dst.bytesPerLine();
    // The integers within [uc - r, uc + r] number at most ceil(2 r) + 1, so nx and ny never exceed
    // this buffer size.
    const int maxTaps = int(std::ceil(2 * radius)) + 2;

    // Bands of at least 32 target rows, each with its own weight buffers.
    ParallelRanges(Dst.height(), 32, [&](int y0, int y1) {
        std::vector<float> wx(size_t(maxTaps) + 1), wy(size_t(maxTaps) + 1);
        for (int y = y0; y < y1; ++y) {
            uint32_t* out = reinterpret_cast<uint32_t*>(dBits + dBpl * y);
            for (int x = 0; x < Dst.width(); ++x) {
                double u, v;
                // Pixel centres are mapped, so for nearest an identity map returns each pixel
                // unchanged.
                inv.Map(x + 0.5, y + 0.5, u, v);
                if (nearest) {
                    const int ix = int(std::floor(u)), iy = int(std::floor(v));
                    out[x] = (ix >= 0 && iy >= 0 && ix < sw && iy < sh)
                                 ? reinterpret_cast<const uint32_t*>(sBits + sBpl * iy)[ix]
                                 : 0u;
                    continue;
                }
                // uc and vc put source pixel centres on integers; targets so far outside that no
                // tap reaches the picture become transparent.
                const double uc = u - 0.5, vc = v - 0.5;
                if (uc < -radius - 1 || vc < -radius - 1 || uc > sw + radius || vc > sh + radius) {
                    out[x] = 0;
                    continue;
                }
                const int x0 = int(std::ceil(uc - radius)), x1 = int(std::floor(uc + radius));
                const int y0t = int(std::ceil(vc - radius)), y1t = int(std::floor(vc + radius));
                const int nx = std::min(x1 - x0 + 1, maxTaps), ny = std::min(y1t - y0t + 1, maxTaps);
                float sumW = 0, sx = 0, sy = 0;
                for (int i = 0; i < nx; ++i) { wx[size_t(i)] = weight(uc - (x0 + i)); sx += wx[size_t(i)]; }
                for (int j = 0; j < ny; ++j) { wy[size_t(j)] = weight(vc - (y0t + j)); sy += wy[size_t(j)]; }
                // The full product of weight sums, including taps outside the picture, is the
                // divisor, so outside taps count as transparent and borders fade out instead of
                // stretching edge pixels.
                sumW = sx * sy;
                if (sumW <= 0) { out[x] = 0; continue; }
                float a = 0, r = 0, g = 0, b = 0;
                for (int j = 0; j < ny; ++j) {
                    const int sy2 = y0t + j;
                    if (sy2 < 0 || sy2 >= sh || wy[size_t(j)] == 0) continue;
                    const uint32_t* row = reinterpret_cast<const uint32_t*>(sBits + sBpl * sy2);
                    for (int i = 0; i < nx; ++i) {
                        const int sx2 = x0 + i;
                        if (sx2 < 0 || sx2 >= sw) continue;
                        const float w = wx[size_t(i)] * wy[size_t(j)];
                        const uint32_t p = row[sx2];
                        const float wa = w * float(p >> 24);
                        a += wa;
                        r += wa * float((p >> 16) & 0xFF);
                        g += wa * float((p >> 8) & 0xFF);
                        b += wa * float(p & 0xFF);
                    }
                }
                // Results with alpha at or below 0.5 / 255 on the source's 0..255 alpha scale are
                // written as 0, which also keeps the division by a away from zero.
                const float alpha = a / sumW;
                if (alpha <= 0.5f / 255) { out[x] = 0; continue; }
                const float inva = 1.0f / a;
                auto c8 = [](float f) { return uint32_t(std::clamp(int(std::lround(f)), 0, 255)); };
                // Dividing by the summed weighted alpha undoes the alpha weighting; each channel
                // is rounded and clamped to 0..255, since negative kernel lobes can overshoot.
                out[x] = (c8(alpha) << 24) | (c8(r * inva) << 16) | (c8(g * inva) << 8) | c8(b * inva);
            }
        }
    });
}

} // namespace Resample
