/*
 * Tests the resizers of the Resample module against double-precision references built here.
 * RefAxis gives each output index its normalised source taps, using area share when shrinking and
 * Catmull-Rom when growing. Reference applies the two axes' taps separably to the three colour
 * bytes, and Psnr or MaxChannelDiff score a result against it. The tests also check that flat
 * inputs stay exact and that results do not depend on the count set by SetResampleThreads. They
 * check that row-by-row (TRowResampler) and windowed (ResampleWindow with WindowReads) output
 * equals the whole resize. Each test that changes the thread count sets it back to 0 before it
 * returns.
 */
#include "Platform/Resample.h"
#include "Platform/Color.h"
#include "Platform/Errors.h"

#include <QImage>
#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

using namespace Resample;

namespace {

// A photo-like test picture: gradients, a hard edge, fine stripes and noise.
QImage TestPicture(int w, int h, uint32_t seed = 7)
{
    // Pixels are written below as whole 32-bit words with the alpha in the top byte, so the image
    // must use a 4-byte-per-pixel format.
    QImage img(w, h, kWorkFormat);
    // A fixed seed makes the picture the same on every run, so exact comparisons between two
    // resizes of it are repeatable.
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> noise(-12, 12);
    for (int y = 0; y < h; ++y) {
        uint32_t* p = reinterpret_cast<uint32_t*>(img.scanLine(y));
        for (int x = 0; x < w; ++x) {
            // Red ramps across and green ramps down. Blue switches every three columns: x = 0..2
            // gives 40 and x = 3..5 gives 200, which makes the fine stripes.
            int r = 255 * x / w, g = 255 * y / h, b = ((x / 3) % 2) ? 200 : 40;
            // Mirroring red in the lower right makes a hard vertical edge at x = w/2 below y =
            // h/3.
            if (x > w / 2 && y > h / 3) r = 255 - r;
            // Noise of up to ±12 goes on red and green only and is clamped to a byte. Blue keeps
            // its exact stripe values.
            r = std::clamp(r + noise(rng), 0, 255);
            g = std::clamp(g + noise(rng), 0, 255);
            // Opaque pixel, with red, green and blue in bytes 2, 1 and 0 of the word.
            p[x] = 0xFF000000u | uint32_t(r << 16) | uint32_t(g << 8) | uint32_t(b);
        }
    }
    return img;
}

// Double-precision weights of one axis, written straight from the filter
// definitions: area share when shrinking, Catmull-Rom when growing.
std::vector<std::vector<std::pair<int, double>>> RefAxis(int in, int out)
{
    // One sparse tap list of (source index, weight) per output index.
    std::vector<std::vector<std::pair<int, double>>> r(static_cast<size_t>(out));
    // Source pixels per output pixel. It is above 1 when shrinking.
    const double s = double(in) / out;
    for (int i = 0; i < out; ++i) {
        // Dense weights over the whole input axis. Only the nonzero ones are kept at the end.
        std::vector<double> w(static_cast<size_t>(in), 0.0);
        if (in == out) {
            w[size_t(i)] = 1;
        } else if (in > out) {
            // Overlap of source pixel [j, j+1) with the output footprint [i·s, (i+1)·s). For in =
            // 5 and out = 2, s = 2.5, so output 0 gets weights 1, 1 and 0.5 on sources 0 to 2.
            for (int j = 0; j < in; ++j)
                w[size_t(j)] = std::max(0.0, std::min((i + 1) * s, j + 1.0) - std::max(i * s, double(j)));
        } else {
            // Output centre mapped into source coordinates, with pixel centres at half-integers.
            // For in = 2 and out = 4, s = 0.5, so i = 0 gives c = -0.25.
            const double c = (i + 0.5) * s - 0.5;
            // Four taps, floor(c)-1 to floor(c)+2, cover the kernel's support of |d| < 2.
            for (int j = int(std::floor(c)) - 1; j <= int(std::floor(c)) + 2; ++j) {
                const double d = std::fabs(c - j);
                // Catmull-Rom cubic: 1 at d = 0, 0 at d = 1 and d = 2, and 0.5625 at d = 0.5. The
                // outer lobe is negative, which can push results past 0 or 255.
                const double k = d < 1 ? (1.5 * d - 2.5) * d * d + 1 : d < 2 ? ((-0.5 * d + 2.5) * d - 4) * d + 2 : 0;
                // Taps past either edge are clamped onto the edge pixel, so their weight adds to
                // it.
                w[size_t(std::clamp(j, 0, in - 1))] += k;
            }
        }
        // Weights are normalised to sum to 1. Area shares otherwise sum to s (2.5 in the example
        // above).
        double sum = 0;
        for (double v : w) sum += v;
        for (int j = 0; j < in; ++j)
            if (w[size_t(j)] != 0) r[size_t(i)].push_back({j, w[size_t(j)] / sum});
    }
    return r;
}

// Separable reference: each output pixel sums wy·wx·source over every pair of row and column taps,
// per colour byte. Alpha is always written as opaque.
QImage Reference(const QImage& src, int ow, int oh)
{
    const auto ax = RefAxis(src.width(), ow), ay = RefAxis(src.height(), oh);
    QImage out(ow, oh, kWorkFormat);
    for (int y = 0; y < oh; ++y) {
        uint32_t* o = reinterpret_cast<uint32_t*>(out.scanLine(y));
        for (int x = 0; x < ow; ++x) {
            double c[3] = {0, 0, 0};
            // Row taps are taken from ay and column taps from ax, so both lists must come from the
            // matching axis sizes.
            for (auto [sy, wy] : ay[size_t(y)]) {
                const uint32_t* row = reinterpret_cast<const uint32_t*>(src.constScanLine(sy));
                for (auto [sx, wx] : ax[size_t(x)])
                    for (int ch = 0; ch < 3; ++ch) c[ch] += wy * wx * double((row[sx] >> (8 * ch)) & 0xFF);
            }
            uint32_t px = 0xFF000000u;
            // Round to nearest and clamp, because Catmull-Rom overshoot can leave the 0..255
            // range.
            for (int ch = 0; ch < 3; ++ch) px |= uint32_t(std::clamp(std::lround(c[ch]), 0L, 255L)) << (8 * ch);
            o[x] = px;
        }
    }
    return out;
}

// Peak signal-to-noise ratio over the colour bytes. Both images must have the same size and 4
// bytes per pixel.
double Psnr(const QImage& a, const QImage& b)
{
    double se = 0;
    for (int y = 0; y < a.height(); ++y) {
        const uchar* pa = a.constScanLine(y);
        const uchar* pb = b.constScanLine(y);
        for (int x = 0; x < a.width() * 4; ++x) {
            // Byte 3 of each 4-byte pixel is skipped, so only three bytes per pixel are scored.
            if (x % 4 == 3) continue;
            const double d = double(pa[x]) - double(pb[x]);
            se += d * d;
        }
    }
    // Mean over width·height·3 compared bytes.
    const double mse = se / (double(a.width()) * a.height() * 3);
    // Identical images give 99 rather than an infinite ratio. For example, mse = 1 gives
    // 10·log10(65025) ≈ 48.1 dB.
    return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

} // namespace

TEST(Resample, MatchesDoublePrecisionReference)
{
    struct Case { int iw, ih, ow, oh; };
    // Shrink, grow, mixed directions, and one unchanged axis.
    const Case cases[] = {
        {640, 480, 200, 150},  // shrink, non-integer factor
        {600, 400, 192, 108},  // the wallpaper case in small
        {97, 61, 300, 200},    // enlarge
        {300, 100, 150, 400},  // shrink one axis, grow the other
        {120, 90, 120, 45},    // one axis unchanged
    };
    for (const Case& c : cases) {
        const QImage src = TestPicture(c.iw, c.ih);
        const QImage got = ResampleImage(src, c.ow, c.oh);
        // Assertions stop the case before Psnr reads rows from an image of the wrong size.
        ASSERT_EQ(got.size(), QSize(c.ow, c.oh));
        ASSERT_EQ(got.format(), kWorkFormat);
        const double psnr = Psnr(got, Reference(src, c.ow, c.oh));
        // The score goes into the test report under a name built from the sizes, such as
        // psnr_640x480_200x150.
        RecordProperty("psnr_" + std::to_string(c.iw) + "x" + std::to_string(c.ih) + "_" + std::to_string(c.ow) + "x" + std::to_string(c.oh), std::to_string(psnr));
        // 45 dB allows a mean squared error of about 65025 / 10^4.5 ≈ 2.06 levels squared.
        EXPECT_GT(psnr, 45.0) << c.iw << "x" << c.ih << " -> " << c.ow << "x" << c.oh;
    }
}

TEST(Resample, FlatAndAveragedValuesAreExact)
{
    // A flat picture stays flat in every direction, the unused byte stays 0xFF.
    QImage flat(37, 23, kWorkFormat);
    // QColor(10, 200, 77) is stored as 0xFF0AC84D: 0x0A = 10, 0xC8 = 200, 0x4D = 77.
    flat.fill(QColor(10, 200, 77));
    // Shrink both axes, grow both axes, and keep the width while growing the height.
    for (QSize s : {QSize(5, 4), QSize(100, 90), QSize(37, 60)}) {
        const QImage r = ResampleImage(flat, s.width(), s.height());
        for (int y = 0; y < r.height(); ++y)
            for (int x = 0; x < r.width(); ++x)
                ASSERT_EQ(reinterpret_cast<const uint32_t*>(r.constScanLine(y))[x], 0xFF0AC84Du);
    }
    // Halving a 1-pixel checkerboard averages each 2x2 block: 127.5 rounds up.
    QImage chk(64, 32, kWorkFormat);
    // Opaque white where x + y is odd and opaque black where it is even.
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x)
            reinterpret_cast<uint32_t*>(chk.scanLine(y))[x] = ((x + y) & 1) ? 0xFFFFFFFFu : 0xFF000000u;
    // Each output pixel covers two white and two black pixels, giving 127.5 per channel. The
    // expected 0x80 = 128 shows halves round up.
    const QImage half = ResampleImage(chk, 32, 16);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 32; ++x)
            ASSERT_EQ(reinterpret_cast<const uint32_t*>(half.constScanLine(y))[x], 0xFF808080u);
    // Same size is a plain copy.
    const QImage pic = TestPicture(50, 40);
    // QImage equality compares every pixel, so the same-size path must reproduce the input bit for
    // bit.
    EXPECT_EQ(ResampleImage(pic, 50, 40), pic);
}

TEST(Resample, ThreadCountDoesNotChangeTheResult)
{
    // A large source gives the resampler many rows to split between threads.
    const QImage src = TestPicture(1500, 1000);
    SetResampleThreads(1);
    // Shrink on one thread.
    const QImage one = ResampleImage(src, 480, 270);
    // 1600x1100 is larger than the source, so this covers the enlarging path.
    const QImage upOne = ResampleImage(src, 1600, 1100);
    SetResampleThreads(6);
    // With six threads, both results must match the one-thread images exactly, not just closely.
    EXPECT_EQ(ResampleImage(src, 480, 270), one);
    EXPECT_EQ(ResampleImage(src, 1600, 1100), upOne);
    SetResampleThreads(0);
}

TEST(Resample, RowsResampledAsTheyArriveAreResampleIntosPixels)
{
    const struct {
        int inW, inH, outW, outH;
        QImage::Format format;
    } cases[] = {
        {2560, 1440, 1920, 1080, kWorkFormat},             // both sides shrink
        {1200, 300, 400, 300, kWorkFormat},                // across only
        {300, 900, 300, 200, kWorkFormat},                 // down only
        {640, 480, 1000, 700, QImage::Format_ARGB32_Premultiplied},  // enlarged: bicubic rows below too
        {333, 257, 101, 89, QImage::Format_ARGB32},
    };
    std::mt19937 rng(3);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.inW) + "x" + std::to_string(c.inH) + " to " + std::to_string(c.outW) + "x" +
                     std::to_string(c.outH));
        // Each case's picture is converted to its format first, so the expected image and the live
        // feed hold the same bytes.
        const QImage full = TestPicture(c.inW, c.inH).convertToFormat(c.format);
        QImage expected(c.outW, c.outH, c.format);
        // Expected output from the complete picture in one call.
        ResampleInto(full, expected);
        // Rows below those given hold junk, as a picture being decoded does.
        QImage live(c.inW, c.inH, c.format);
        // Rows not yet copied hold a fixed junk value, so reading any row before it is given would
        // change the output.
        live.fill(0xDEADBEEFu);
        QImage out(c.outW, c.outH, c.format);
        out.fill(0u);
        // The resampler keeps reading from live, which this loop fills in afterwards.
        TRowResampler rows(live, out);
        int given = 0, done = 0;
        while (given < c.inH) {
            // Random batches of 1 to 40 rows, never past the last row.
            const int next = std::min(c.inH, given + 1 + int(rng() % 40));
            // Rows are copied as raw bytes, 4 per pixel, into the image the resampler watches.
            for (int y = given; y < next; ++y) std::memcpy(live.scanLine(y), full.constScanLine(y), size_t(c.inW) * 4);
            given = next;
            // Advance returns how many output rows are finished. It must never go down and must
            // reach outH once every row is given.
            const int now = rows.Advance(given);
            ASSERT_GE(now, done);
            done = now;
        }
        EXPECT_EQ(done, c.outH);
        // Pixels finished early must not differ from the one-shot result.
        EXPECT_EQ(out, expected);
    }
}

TEST(Resample, OtherFormatsAndTinySizes)
{
    QImage idx(20, 10, QImage::Format_Indexed8);
    // Entry 0 is blue and entry 1 is red.
    idx.setColorTable({qRgb(0, 0, 255), qRgb(255, 0, 0)});
    // Every index is 1, so the whole picture is red.
    idx.fill(1);
    const QImage r = ResampleImage(idx, 7, 3);
    // Paletted input comes back in the working format.
    EXPECT_EQ(r.format(), kWorkFormat);
    EXPECT_EQ(r.pixel(3, 1), qRgb(255, 0, 0));
    // One pixel to many and many to one.
    QImage one(1, 1, kWorkFormat);
    one.fill(QColor(1, 2, 3));
    // A single pixel grown to 9x4 keeps its colour at the far corner.
    EXPECT_EQ(ResampleImage(one, 9, 4).pixel(8, 3), qRgb(1, 2, 3));
    // 300x200 down to 1x1 is checked only for its size.
    EXPECT_EQ(ResampleImage(TestPicture(300, 200), 1, 1).size(), QSize(1, 1));
    // Premultiplied pixels stay valid after a bicubic overshoot.
    QImage pm(8, 8, QImage::Format_ARGB32_Premultiplied);
    pm.fill(Qt::transparent);
    // A column of opaque white at x = 4 on transparent black gives the largest cubic overshoot
    // beside transparency.
    for (int y = 0; y < 8; ++y) reinterpret_cast<uint32_t*>(pm.scanLine(y))[4] = 0xFFFFFFFFu;
    const QImage up = ResampleImage(pm, 40, 40);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) {
            const uint32_t p = reinterpret_cast<const uint32_t*>(up.constScanLine(y))[x];
            // Premultiplied rule: a colour byte may not exceed the alpha. Only the red byte is
            // tested here.
            ASSERT_LE((p >> 16) & 0xFF, p >> 24);
        }
}

namespace {

// Largest difference of one colour channel between two pictures.
int MaxChannelDiff(const QImage& a, const QImage& b)
{
    // Largest absolute difference over the three low bytes of each pixel. Both images must have
    // the same size.
    int most = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            for (int ch = 0; ch < 3; ++ch) {
                const int pa = (reinterpret_cast<const uint32_t*>(a.constScanLine(y))[x] >> (8 * ch)) & 0xFF;
                const int pb = (reinterpret_cast<const uint32_t*>(b.constScanLine(y))[x] >> (8 * ch)) & 0xFF;
                most = std::max(most, std::abs(pa - pb));
            }
    return most;
}

} // namespace

TEST(Resample, AreaShrinkIsWithinOneLevelOfTheExactAverage)
{
    struct Case {
        int iw, ih, ow, oh;
        // Label printed with a failed expectation.
        const char* What;
    };
    const Case cases[] = {
        {1920, 1080, 432, 243, "the tile preview of a 1080p monitor (4.44x)"},
        {2560, 1440, 432, 243, "the tile preview of a 1440p monitor (5.93x)"},
        {800, 600, 200, 150, "an exact fourfold"},
        {403, 301, 100, 75, "odd sizes: the row tail is not a whole vector"},
        {130, 90, 65, 45, "exactly twofold, the smallest factor it takes"},
        {3000, 120, 20, 3, "very long taps: 150 columns and 40 rows a pixel"},
    };
    for (const Case& c : cases) {
        const QImage src = TestPicture(c.iw, c.ih, 11);
        QImage got(c.ow, c.oh, kWorkFormat);
        // The output size comes from got, which must be allocated in the working format
        // beforehand.
        AreaShrinkInto(src, got);
        // At most one level of difference from the exact area average in any channel.
        EXPECT_LE(MaxChannelDiff(got, Reference(src, c.ow, c.oh)), 1) << c.What;
        // The last pixel is where an odd-sized row tail ends, so its alpha shows the tail was
        // written opaque.
        EXPECT_EQ(got.pixel(c.ow - 1, c.oh - 1) >> 24, 0xFFu) << c.What;
    }
}

TEST(Resample, AreaShrinkWritesOnlyItsViewAndKeepsFlatValues)
{
    // Into the middle of a larger picture: the frame around stays as it was.
    const QImage src = TestPicture(1000, 500, 5);
    QImage canvas(300, 200, kWorkFormat);
    // The frame colour (1, 2, 3) marks any write outside the view.
    canvas.fill(QColor(1, 2, 3));
    const QRect at(37, 21, 200, 100);
    // This view shares the canvas's memory. It starts at top·bytesPerLine + 4·left and keeps the
    // canvas's stride, so it is a 200x100 window inside it.
    QImage view(canvas.bits() + canvas.bytesPerLine() * at.top() + 4 * at.left(), at.width(), at.height(),
                canvas.bytesPerLine(), kWorkFormat);
    AreaShrinkInto(src, view);
    int outside = 0;
    for (int y = 0; y < canvas.height(); ++y)
        for (int x = 0; x < canvas.width(); ++x)
            if (!at.contains(x, y) && canvas.pixel(x, y) != qRgb(1, 2, 3)) ++outside;
    EXPECT_EQ(outside, 0);
    // The part inside must still match the reference for a 200x100 shrink.
    EXPECT_LE(MaxChannelDiff(canvas.copy(at), Reference(src, at.width(), at.height())), 1);

    // Flat pictures stay exactly flat, the alpha channel included.
    struct Flat {
        QImage::Format Format;
        uint32_t Pixel;
        const char* What;
    };
    // The white case gives the largest per-tap sums, so overflow in accumulation would show as a
    // wrong value.
    const Flat flats[] = {
        {kWorkFormat, 0xFF0AC84Du, "opaque"},
        {QImage::Format_ARGB32, 0x80FF4000u, "half transparent"},
        {kWorkFormat, 0xFFFFFFFFu, "white: the largest sums"},
    };
    for (const Flat& f : flats) {
        QImage in(517, 311, f.Format);
        in.fill(f.Pixel);
        // 517x311 down to 101x60 is a shrink of about 5.1 times on each side.
        QImage out(101, 60, f.Format);
        AreaShrinkInto(in, out);
        int off = 0;
        for (int y = 0; y < out.height(); ++y)
            for (int x = 0; x < out.width(); ++x)
                off += reinterpret_cast<const uint32_t*>(out.constScanLine(y))[x] != f.Pixel;
        EXPECT_EQ(off, 0) << f.What;
    }

    // Less than twofold on one side: the same as the general resampler.
    const QImage small = TestPicture(300, 200, 3);
    // 300 down to 200 across is only 1.5 times, below twofold, while 200 down to 50 is fourfold.
    QImage a(200, 50, kWorkFormat), b(200, 50, kWorkFormat);
    AreaShrinkInto(small, a);
    ResampleInto(small, b);
    // Both calls must give bit-identical pixels for this case.
    EXPECT_EQ(a, b);

    // The thread count does not change the result, nor the calling thread alone.
    const QImage big = TestPicture(1500, 1000, 9);
    QImage one(300, 200, kWorkFormat), many(300, 200, kWorkFormat), caller(300, 200, kWorkFormat);
    SetResampleThreads(1);
    AreaShrinkInto(big, one);
    SetResampleThreads(6);
    AreaShrinkInto(big, many);
    // Called with a third argument of false; the result must still equal the one-thread run.
    AreaShrinkInto(big, caller, false);
    SetResampleThreads(0);
    EXPECT_EQ(one, many);
    EXPECT_EQ(one, caller);
}

TEST(Resample, AffineQuarterTurnIsExactAndKernelsAreNormalised)
{
    QImage src(5, 3, QImage::Format_ARGB32);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            reinterpret_cast<uint32_t*>(src.scanLine(y))[x] = 0xFF000000u | uint32_t(y * 16 + x);
    TAffine m;
    // Quarter turn about (2.5, 1.5), the centre of the 5x3 picture in edge coordinates.
    m.Rotate(2.5, 1.5, 90);
    double l, t;
    m.Map(0, 3, l, t); // the bottom-left corner becomes the top-left
    // The shift moves the rotated picture so it starts at the origin and fits the 3x5 target.
    m.Translate(-l, -t);
    QImage dst(3, 5, QImage::Format_ARGB32);
    for (TSampler s : {TSampler::Nearest, TSampler::Linear, TSampler::Kernel}) {
        // Nearest, Linear and Kernel sampling (with the Hermite kernel) must all be exact at the
        // checked pixels.
        AffineResample(src, dst, m, s, TKernel::Hermite);
        // Clockwise: target (x, y) is source (y, H - 1 - x); inner pixels are exact.
        EXPECT_EQ(reinterpret_cast<const uint32_t*>(dst.constScanLine(2))[1], 0xFF000000u | uint32_t(1 * 16 + 2));
        // Target (2, 0) is source (0, 3-1-2) = (0, 0), value 0.
        EXPECT_EQ(reinterpret_cast<const uint32_t*>(dst.constScanLine(0))[2], 0xFF000000u | uint32_t(0 * 16 + 0));
    }
    for (int k = 0; k < kKernelCount; ++k) {
        const TKernel kern = TKernel(k);
        double sum = 0;
        // Nine samples one unit apart, offset by 0.25. Weights of this kind sum to 1 when the
        // kernel reproduces a constant.
        for (int i = -4; i <= 4; ++i) sum += KernelValue(kern, 0.25 + i);
        const bool loose = kern == TKernel::Gaussian || kern == TKernel::Sinsh; // normalised when sampling
        EXPECT_NEAR(sum, 1.0, loose ? 0.3 : 0.05) << k;
        // Expected value at 0: 2/3 for Spline, 8/9 for Mitchell, and 1 for every other kernel.
        const double centre = kern == TKernel::Spline ? 2.0 / 3 : kern == TKernel::Mitchell ? 8.0 / 9 : 1.0;
        EXPECT_NEAR(KernelValue(kern, 0), centre, 1e-9) << k;
        // Each kernel is exactly 0 just beyond its reported radius.
        EXPECT_EQ(KernelValue(kern, KernelRadius(kern) + 0.01), 0.0) << k;
    }
}

namespace {

// Bilinear in double precision, straight from the definition: the target
// centre mapped into the source, clamped to the edge pixels' centres.
double LinearRef(const QImage& src, int ow, int oh, int x, int y, int ch)
{
    // Maps target index i to a source coordinate and clamps it to [0, in-1]. It then splits it
    // into i0, i1 = i0 + 1 capped at the edge, and fraction f. For in = 5, out = 10 and i = 3: c =
    // 1.75 - 0.5 = 1.25, so i0 = 1, i1 = 2 and f = 0.25.
    auto axis = [](int i, int in, int out, int& i0, int& i1, double& f) {
        const double c = std::clamp((i + 0.5) * in / out - 0.5, 0.0, double(in - 1));
        i0 = int(std::floor(c));
        i1 = std::min(i0 + 1, in - 1);
        f = c - i0;
    };
    int x0, x1, y0, y1;
    double fx, fy;
    axis(x, src.width(), ow, x0, x1, fx);
    axis(y, src.height(), oh, y0, y1, fy);
    auto at = [&](int sx, int sy) {
        return double((reinterpret_cast<const uint32_t*>(src.constScanLine(sy))[sx] >> (8 * ch)) & 0xFF);
    };
    // Blend across on both rows, then down between them.
    const double top = at(x0, y0) * (1 - fx) + at(x1, y0) * fx;
    const double bottom = at(x0, y1) * (1 - fx) + at(x1, y1) * fx;
    return top * (1 - fy) + bottom * fy;
}

} // namespace

TEST(Resample, LinearEnlargementIsWithinOneOfTheExactBlend)
{
    // Weights that are exact in 1/256 steps leave only the two roundings
    // (within 1); others add up to half a step's error per axis (within 2).
    struct Case { int iw, ih, ow, oh; double tolerance; const char* comment; };
    // Exact 2x and 4x enlargements give fractions such as 0.25 and 0.75 and get tolerance 1. Other
    // sizes get 2.
    const Case cases[] = {
        {37, 23, 74, 46, 1, "doubled both ways (the fire's default)"},
        {9, 4, 18, 8, 1, "doubled: narrower than the vector loop plus its edges"},
        {5, 3, 10, 6, 1, "doubled: only edge pixels"},
        {1, 1, 2, 2, 1, "doubled single pixel"},
        {20, 12, 80, 48, 1, "quadrupled"},
        {37, 23, 100, 61, 2, "non-integer factor"},
        {40, 30, 40, 90, 2, "width unchanged, height tripled"},
        {3, 50, 7, 50, 2, "height unchanged"},
        {37, 23, 74, 61, 2, "doubled width, other height"},
    };
    for (const Case& c : cases) {
        // The seed depends on the size, so each case draws its own noise.
        const QImage src = TestPicture(c.iw, c.ih, uint32_t(c.iw * 31 + c.ih));
        // One and five threads must both meet the tolerance.
        for (int threads : {1, 5}) {
            SetResampleThreads(threads);
            QImage dst(c.ow, c.oh, kWorkFormat);
            // A zero fill leaves alpha 0 in any pixel the resizer skips, which fails the opaque
            // check.
            dst.fill(0u);
            EnlargeLinearInto(src, dst);
            double worst = 0;
            bool opaque = true;
            for (int y = 0; y < c.oh; ++y)
                for (int x = 0; x < c.ow; ++x) {
                    const uint32_t p = reinterpret_cast<const uint32_t*>(dst.constScanLine(y))[x];
                    opaque = opaque && (p >> 24) == 0xFF;
                    for (int ch = 0; ch < 3; ++ch)
                        worst = std::max(worst, std::fabs(double((p >> (8 * ch)) & 0xFF) -
                                                          LinearRef(src, c.ow, c.oh, x, y, ch)));
                }
            EXPECT_LE(worst, c.tolerance) << c.comment << ", threads " << threads;
            EXPECT_TRUE(opaque) << c.comment << ", threads " << threads;
        }
    }
    SetResampleThreads(0);
}

TEST(Resample, LinearEnlargementKeepsPremultipliedValidAndShrinksLikeResample)
{
    // Hard transparent/opaque edges: every blended colour stays at or below its alpha.
    QImage pm(9, 7, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 9; ++x)
            reinterpret_cast<uint32_t*>(pm.scanLine(y))[x] = ((x + 2 * y) % 3) ? 0u : 0xC0C0A080u;
    for (QSize s : {QSize(18, 14), QSize(31, 20)}) {
        QImage up(s, QImage::Format_ARGB32_Premultiplied);
        // 9x7 grown to 18x14 and to 31x20.
        EnlargeLinearInto(pm, up);
        for (int y = 0; y < s.height(); ++y)
            for (int x = 0; x < s.width(); ++x) {
                const uint32_t p = reinterpret_cast<const uint32_t*>(up.constScanLine(y))[x];
                for (int ch = 0; ch < 3; ++ch)
                    ASSERT_LE((p >> (8 * ch)) & 0xFF, p >> 24) << s.width() << "x" << s.height() << " at " << x << "," << y;
            }
    }
    // A target smaller along an axis is the area average of ResampleInto.
    const QImage src = TestPicture(60, 40);
    // 60 to 30 across is a shrink and 40 to 80 down is a growth, so the target is smaller along
    // one axis.
    QImage small(30, 80, kWorkFormat), want(30, 80, kWorkFormat);
    EnlargeLinearInto(src, small);
    ResampleInto(src, want);
    // With one axis shrinking, EnlargeLinearInto must give exactly ResampleInto's pixels.
    EXPECT_EQ(small, want);
}

// A window of a resize, made from the part of the picture it reads, is the
// whole resize's pixels there; nothing outside the part is read.
TEST(Resample, WindowFromThePartItReadsIsTheWholeResizeCut)
{
    const QImage src = TestPicture(97, 61);
    const struct {
        const char* comment;
        QSize out;
        QRect window;
    } cases[] = {
        {"zoom 4, the centre", {388, 244}, {150, 90, 80, 60}},
        {"zoom 20, a few source pixels", {1940, 1220}, {900, 600, 96, 54}},
        {"fractional enlargement", {250, 157}, {37, 11, 120, 100}},
        {"enlargement at the edges", {300, 200}, {0, 0, 300, 40}},
        {"area shrink", {40, 25}, {5, 3, 20, 15}},
        {"wider, shorter", {300, 30}, {100, 4, 90, 20}},
        {"same size, shifted", {97, 61}, {20, 10, 30, 30}},
        {"the whole resize", {200, 120}, {0, 0, 200, 120}},
    };
    for (const auto& c : cases) {
        // The expected result is the whole resize, cut to the window.
        const QImage whole = ResampleImage(src, c.out.width(), c.out.height()).copy(c.window);
        // Source rectangle that the window's pixels depend on. It must lie inside the source.
        const QRect reads = WindowReads(src.size(), c.out, c.window);
        ASSERT_TRUE(src.rect().contains(reads)) << c.comment;
        // Only the part read.
        const QImage got = ResampleWindow(src.copy(reads), reads.topLeft(), src.size(), c.out, c.window);
        EXPECT_EQ(got, whole) << c.comment;
        // A part with a margin around it, from another place, gives the same.
        const QRect wider = reads.adjusted(-2, -2, 2, 2).intersected(src.rect());
        EXPECT_EQ(ResampleWindow(src.copy(wider), wider.topLeft(), src.size(), c.out, c.window), whole) << c.comment;
        // The part is no larger than the window needs: at most the window
        // over the scale and the filter's reach each way.
        const double sx = double(src.width()) / c.out.width(), sy = double(src.height()) / c.out.height();
        // For zoom 4, sx = 97/388 = 0.25, so an 80-wide window may read at most 20 + 4 = 24
        // columns.
        EXPECT_LE(reads.width(), int(std::ceil(c.window.width() * sx)) + 4) << c.comment;
        EXPECT_LE(reads.height(), int(std::ceil(c.window.height() * sy)) + 4) << c.comment;
    }
    // A part that lacks what the window reads is refused.
    EXPECT_THROW(ResampleWindow(src.copy(10, 10, 5, 5), QPoint(10, 10), src.size(), QSize(388, 244), QRect(150, 90, 80, 60)),
                 EAssertionFailed);
}

namespace {

// Every target row whose centre falls on a source row trims a zero tap:
// its first row is below the next one's. Each size here is resized whole
// on 1 to 8 threads and row by row, each against the plain reference, and
// thin windows of it against the whole resize cut.
struct TSizeCase {
    int iw, ih, ow, oh;
    const char* comment;
};

// Sizes where output centres land exactly on source rows (3x, 5x, 20x) or between them (2x), plus
// odd sizes, reductions back, and mixed directions.
const TSizeCase kSizeCases[] = {
    {1000, 300, 1600, 900, "a picture 3x high on a 1600x900 output: every third row on a source row"},
    {179, 243, 868, 1179, "the thumbnail's size enlarged about 4.85x"},
    {1001, 667, 3304, 2202, "zoom 3.3"},
    {50, 40, 150, 120, "exactly 3x: centres on source rows"},
    {64, 48, 320, 240, "exactly 5x"},
    {40, 30, 800, 600, "exactly 20x"},
    {33, 17, 66, 34, "exactly 2x: centres between rows"},
    {97, 61, 250, 157, "a fractional enlargement"},
    {1600, 900, 1000, 300, "the first case reduced back"},
    {868, 1179, 179, 243, "the second case reduced back"},
    {300, 100, 150, 400, "shrink across, grow down"},
    {100, 300, 400, 150, "grow across, shrink down"},
    {7, 5, 91, 3, "a few pixels to a thin strip"},
    {1, 1, 17, 9, "one pixel"},
    {120, 90, 120, 45, "width kept"},
};

// Thin windows of an Out-sized resize: single rows and columns, the edges,
// the centre; and the whole.
std::vector<QRect> ThinWindows(QSize Out)
{
    // Windows are built in output coordinates and always lie inside the output.
    const int w = Out.width(), h = Out.height();
    std::vector<QRect> r = {QRect(0, 0, w, 1), QRect(0, h - 1, w, 1), QRect(0, 0, 1, h), QRect(w - 1, 0, 1, h),
                            QRect(w / 2, 0, 1, h), QRect(0, h / 2, w, 1), QRect(w / 3, h / 3, std::max(1, w / 3), 2),
                            QRect(w / 3, h / 3, 2, std::max(1, h / 3)), QRect(w / 2, h / 2, 1, 1),
                            QRect(0, 0, w, h)};
    // Seeding by the size keeps each size's random windows the same on every run.
    std::mt19937 rng(uint32_t(w * 7 + h));
    for (int k = 0; k < 12; ++k) {
        const int x = int(rng() % uint32_t(w)), y = int(rng() % uint32_t(h));
        // Narrow windows: 1 to min(4, w-x) columns and any height that fits below y.
        r.emplace_back(x, y, 1 + int(rng() % uint32_t(std::min(4, w - x))), 1 + int(rng() % uint32_t(h - y)));
        // Short windows: any width that fits and 1 to min(4, h-y) rows.
        r.emplace_back(x, y, 1 + int(rng() % uint32_t(w - x)), 1 + int(rng() % uint32_t(std::min(4, h - y))));
    }
    return r;
}

}  // namespace

TEST(Resample, EverySizeMatchesThePlainReferenceOnAnyThreads)
{
    for (const TSizeCase& c : kSizeCases) {
        // The seed differs from the one in ThinWindowsAreTheWholeResizeCut, so the two tests use
        // different noise.
        const QImage src = TestPicture(c.iw, c.ih, uint32_t(c.iw + c.ih));
        const QImage ref = Reference(src, c.ow, c.oh);
        for (int threads : {1, 2, 3, 8}) {
            SetResampleThreads(threads);
            const QImage got = ResampleImage(src, c.ow, c.oh);
            // The whole resize may differ from the plain reference by up to 2 levels.
            EXPECT_LE(MaxChannelDiff(got, ref), 2) << c.comment << ", threads " << threads;
            // Row by row, as a picture decodes.
            QImage rows(c.ow, c.oh, kWorkFormat);
            // The source is already complete here. Advance is only told how many rows are present.
            TRowResampler r(src, rows);
            // Irregular steps: 1, 3, 7, 8, 10, 14, … The step is 1 + given % 7.
            for (int given = 1; given <= c.ih; given += 1 + given % 7) r.Advance(given);
            // The loop may stop short of ih, so a final call covers the last rows.
            r.Advance(c.ih);
            // Row-by-row output must equal the whole resize on the same thread count exactly.
            EXPECT_EQ(rows, got) << c.comment << ", row by row, threads " << threads;
        }
    }
    SetResampleThreads(0);
}

TEST(Resample, ThinWindowsAreTheWholeResizeCut)
{
    for (const TSizeCase& c : kSizeCases) {
        const QImage src = TestPicture(c.iw, c.ih, uint32_t(c.iw * 3 + c.ih));
        const QSize out(c.ow, c.oh);
        for (QImage::Format format : {kWorkFormat, QImage::Format_ARGB32_Premultiplied}) {
            QImage pic = src.convertToFormat(format);
            // Premultiplied pixels get a pattern instead of the test picture.
            if (format == QImage::Format_ARGB32_Premultiplied)
                // Dark opaque pixels beside transparent ones: the bicubic
                // overshoot of the colour past the alpha is clamped.
                for (int y = 0; y < pic.height(); ++y)
                    for (int x = 0; x < pic.width(); ++x) {
                        uint32_t& p = reinterpret_cast<uint32_t*>(pic.scanLine(y))[x];
                        // A third of the pixels along a diagonal pattern are transparent. The
                        // others are opaque, with each colour byte masked to 0x3F or below.
                        p = (x / 2 + y) % 3 == 0 ? 0u : 0xFF000000u | (p & 0x3F3F3Fu);
                    }
            // Whole resize in the same format, cut per window for comparison.
            const QImage whole = ResampleImage(pic, c.ow, c.oh);
            for (const QRect& window : ThinWindows(out)) {
                const QRect reads = WindowReads(pic.size(), out, window);
                // Each window is made from only the source part WindowReads names.
                const QImage got = ResampleWindow(pic.copy(reads), reads.topLeft(), pic.size(), out, window);
                EXPECT_EQ(got, whole.copy(window)) << c.comment << ", format " << int(format) << ", window "
                                                   << window.x() << "," << window.y() << " " << window.width() << "x"
                                                   << window.height();
            }
        }
    }
}
