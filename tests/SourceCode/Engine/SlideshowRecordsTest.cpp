// The slideshow's and the Ken Burns motion's settings records, the easing
// curves, the random path, the supersampling factor, the frame renderer and
// the transitions' frame sequences.
#include "QuillCore/INIFile.h"
#include "VmKenBurns.h"
#include "VmSlideTransition.h"
#include "pluginSlideshow.h"
#include "Platform/Resample.h"
#include "support/ErrorOf.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <cmath>
#include <deque>
#include <random>

namespace {

// Each test case builds its own Ini, so every case starts from an empty file. Dir is declared
// before File, so the directory exists when the file object is made and is still there when File
// is destroyed, because members are destroyed in reverse order.
struct Ini {
    QTemporaryDir Dir;
    std::unique_ptr<TIniFileEx> File;
    Ini() : File(std::make_unique<TIniFileEx>(QStringLiteral("DISPLAY-1"), Dir.filePath(QStringLiteral("t.ini")))) {}
    TIniFileEx& operator*() { return *File; }
};

// A source of fixed random numbers, in order.
TRandomSource Fixed(std::deque<double> Values)
{
    // The queue sits behind a shared_ptr, so every copy of the returned function draws from the
    // same sequence. The caller must supply at least as many values as the code under test draws,
    // because front() on an empty deque is undefined.
    return [v = std::make_shared<std::deque<double>>(std::move(Values))]() {
        const double r = v->front();
        v->pop_front();
        return r;
    };
}

// Format_RGB32 makes pixel() return opaque values, so results compare directly with qRgb colours.
QImage Flat(int W, int H, QRgb C)
{
    QImage img(W, H, QImage::Format_RGB32);
    img.fill(C);
    return img;
}

}  // namespace

// Each case writes a few keys to a fresh INI file, loads, and checks the result. The cases show
// that Load leaves TimingType at ttNone and SlideDir at sdDownTop when the stored value is out of
// range. They also show that SlideSpeed is raised to at least 1, so 0 and -7 both become 1.
TEST(SlideParams, LoadClampsAndDefaults)
{
    struct Case {
        const char* Why;
        std::function<void(TIniFileEx&)> Stored;
        std::function<void(const RSlideParams&)> Check;
    } cases[] = {
        {"no TimingType key: all defaults, even with other keys",
         [](TIniFileEx& i) {
             i.Write(QStringLiteral("RSlideParams.SlideDir"), 5);
             i.Write(QStringLiteral("RSlideParams.ShowCPU"), true);
         },
         [](const RSlideParams& p) {
             EXPECT_EQ(p.TimingType, ttNone);
             EXPECT_EQ(p.SlideDir, sdDownTop);
             EXPECT_EQ(p.SlideSpeed, 35);
             EXPECT_DOUBLE_EQ(p.SunriseTime, 7.0 / 24);
             EXPECT_DOUBLE_EQ(p.SunsetTime, 21.0 / 24);
             EXPECT_FALSE(p.ShowCPU);
         }},
        {"out-of-range values",
         [](TIniFileEx& i) {
             i.Write(QStringLiteral("RSlideParams.TimingType"), 5);
             i.Write(QStringLiteral("RSlideParams.SlideDir"), 9);
             i.Write(QStringLiteral("RSlideParams.SlideSpeed"), 0);
         },
         [](const RSlideParams& p) {
             EXPECT_EQ(p.TimingType, ttNone);
             EXPECT_EQ(p.SlideDir, sdDownTop);
             EXPECT_EQ(p.SlideSpeed, 1);
         }},
        {"negative speed and direction",
         [](TIniFileEx& i) {
             i.Write(QStringLiteral("RSlideParams.TimingType"), 2);
             i.Write(QStringLiteral("RSlideParams.SlideDir"), -1);
             i.Write(QStringLiteral("RSlideParams.SlideSpeed"), -7);
         },
         [](const RSlideParams& p) {
             EXPECT_EQ(p.TimingType, ttFileName);
             EXPECT_EQ(p.SlideDir, sdDownTop);
             EXPECT_EQ(p.SlideSpeed, 1);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Why);
        Ini ini;
        c.Stored(*ini);
        RSlideParams p;
        // Presetting 99 shows that Load replaces the field in every case: with the default 35 when
        // TimingType is absent, and with the clamped stored value otherwise.
        p.SlideSpeed = 99;
        p.Load(*ini);
        c.Check(p);
    }
}

TEST(SlideParams, SaveLoadRoundTrip)
{
    Ini ini;
    RSlideParams p;
    p.TimingType = ttDayNight;
    p.SlideDir = sdKenBurns;
    p.SlideSpeed = 12;
    p.SunriseTime = 0.25;
    // 0.25 and 0.8125 are exact binary fractions, so EXPECT_DOUBLE_EQ can require the saved text
    // to read back without drift.
    p.SunsetTime = 0.8125;
    p.ShowCPU = true;
    p.Save(*ini);
    RSlideParams q;
    q.Load(*ini);
    EXPECT_EQ(q.TimingType, ttDayNight);
    EXPECT_EQ(q.SlideDir, sdKenBurns);
    EXPECT_EQ(q.SlideSpeed, 12);
    EXPECT_DOUBLE_EQ(q.SunriseTime, 0.25);
    EXPECT_DOUBLE_EQ(q.SunsetTime, 0.8125);
    EXPECT_TRUE(q.ShowCPU);
}

// The cases show the rules of RKenBurnsParams::Load. DurationMs is kept within 3000..60000. Keys
// under RSlideParams.KB* are read only where the KenBurns.* key is missing. An easing outside the
// enum falls back to etSmoothStep, and a frame interval of 0 falls back to 33.
TEST(KenBurnsParams, LoadClampsAndReadsOlderKeys)
{
    struct Case {
        const char* Why;
        QList<QPair<QString, int>> Stored;
        std::function<void(const RKenBurnsParams&)> Check;
    } cases[] = {
        {"nothing stored", {}, [](const RKenBurnsParams& p) {
             EXPECT_EQ(p.ZoomPercent, 30);
             EXPECT_EQ(p.PanPercent, 25);
             EXPECT_EQ(p.FrameInterval, 33);
             EXPECT_EQ(p.Easing, etSmoothStep);
             EXPECT_EQ(p.DurationMs, 15000u);
         }},
        {"duration below the range", {{"KenBurns.DurationMs", 1000}}, [](const RKenBurnsParams& p) { EXPECT_EQ(p.DurationMs, 3000u); }},
        {"duration above the range", {{"KenBurns.DurationMs", 100000}}, [](const RKenBurnsParams& p) { EXPECT_EQ(p.DurationMs, 60000u); }},
        {"negative duration is huge unsigned", {{"KenBurns.DurationMs", -5}}, [](const RKenBurnsParams& p) { EXPECT_EQ(p.DurationMs, 60000u); }},
        {"only the older zoom key", {{"RSlideParams.KBZoomPercent", 55}}, [](const RKenBurnsParams& p) { EXPECT_EQ(p.ZoomPercent, 55); }},
        {"the new key wins over the older one",
         {{"RSlideParams.KBPanPercent", 70}, {"KenBurns.PanPercent", 10}},
         [](const RKenBurnsParams& p) { EXPECT_EQ(p.PanPercent, 10); }},
        {"easing out of range", {{"KenBurns.Easing", 7}}, [](const RKenBurnsParams& p) { EXPECT_EQ(p.Easing, etSmoothStep); }},
        {"older easing key", {{"RSlideParams.KBEasing", 3}}, [](const RKenBurnsParams& p) { EXPECT_EQ(p.Easing, etEaseIn); }},
        {"frame interval of zero", {{"RSlideParams.KBFrameInterval", 0}}, [](const RKenBurnsParams& p) { EXPECT_EQ(p.FrameInterval, 33); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Why);
        Ini ini;
        for (const auto& kv : c.Stored)
            (*ini).Write(kv.first, kv.second);
        RKenBurnsParams p;
        p.Load(*ini);
        c.Check(p);
    }
    // After the table, a round trip with values inside the ranges must come back unchanged,
    // including the easing and duration.
    Ini ini;
    RKenBurnsParams p;
    p.ZoomPercent = 40;
    p.Easing = etEaseOut;
    p.DurationMs = 20000;
    p.Save(*ini);
    RKenBurnsParams q;
    q.Load(*ini);
    EXPECT_EQ(q.ZoomPercent, 40);
    EXPECT_EQ(q.Easing, etEaseOut);
    EXPECT_EQ(q.DurationMs, 20000u);
}

TEST(KenBurns, EasingCurvesAndNames)
{
    // The expected values fit these curves. EaseIn is x², so 0.5 gives 0.25. EaseOut is 1-(1-x)²,
    // so 0.5 gives 0.75. SmoothStep is 3x²-2x³, so 0.25 gives 0.1875-0.03125 = 0.15625. EaseInOut
    // is 2x² below one half and mirrored above it, giving 0.125 and 0.875. Inputs outside 0..1 are
    // clamped first. An unknown kind passes x through and is named "Unknown".
    struct Case {
        TEasingType Kind;
        float X, E;
        const char* Name;
    } cases[] = {
        {etEaseInOut, 0.5f, 0.5f, "Ease In/Out"},
        {etEaseIn, 0.5f, 0.25f, "Ease In"},
        {etEaseOut, 0.5f, 0.75f, "Ease Out"},
        {etSmoothStep, 0.5f, 0.5f, "Smooth"},
        {etSmoothStep, 0.25f, 0.15625f, "Smooth"},
        {etLinear, 0.3f, 0.3f, "Linear"},
        {etEaseInOut, 0.25f, 0.125f, "Ease In/Out"},
        {etEaseInOut, 0.75f, 0.875f, "Ease In/Out"},
        {etEaseIn, 2.0f, 1.0f, "Ease In"},     // clamped
        {etEaseOut, -1.0f, 0.0f, "Ease Out"},  // clamped
        {TEasingType(9), 0.4f, 0.4f, "Unknown"},
    };
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(Easing(c.Kind, c.X), c.E) << int(c.Kind) << " at " << c.X;
        EXPECT_EQ(EasingToStr(c.Kind), QString::fromUtf8(c.Name)) << int(c.Kind);
    }
    EXPECT_EQ(IntToEasing(2), etEaseInOut);
    // IntToEasing maps 2 to etEaseInOut and a negative number to the default etSmoothStep.
    EXPECT_EQ(IntToEasing(-1), etSmoothStep);
}

TEST(KenBurns, SupersamplingFactor)
{
    struct Case {
        int W, H;
        double F;
    } cases[] = {
        {3000, 1000, 4096.0 / 3000},
        {1000, 1000, 2},
        {1920, 1080, 2},
        {1000, 3000, 4096.0 / 3000},
        {8000, 6000, 1},  // never below 1
        {1, 1, 2},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(KenBurnsSupersampling(c.W, c.H), c.F) << c.W << "x" << c.H;
}

TEST(KenBurns, RandomPathStaysSquareInTheUnitSquare)
{
    // Zoom in (R3 <= 0.5): start near the whole picture, end at a part.
    RKenBurnsPath p = MakeKenBurnsPath(0.3, 0.25, Fixed({0.5, 0.5, 0.2, 0.5, 0.5, 0.5, 0.5}));
    // The start width falls short of the whole picture by half the third random draw times the
    // zoom: 1 - 0.5·0.2·0.3 = 0.97.
    EXPECT_FLOAT_EQ(p.StartRect.Right - p.StartRect.Left, 1 - 0.5f * 0.2f * 0.3f);
    // The end width here is 1 - 0.3·(0.6 + 0.4·0.5) = 0.76. With every other draw at 0.5, Left +
    // Right equals 1, so the end rectangle is centred.
    EXPECT_FLOAT_EQ(p.EndRect.Right - p.EndRect.Left, 1 - 0.3f * (0.6f + 0.4f * 0.5f));
    EXPECT_FLOAT_EQ(p.EndRect.Left + p.EndRect.Right, 1.0f);  // centred
    // Zoom out (R3 > 0.5) swaps them; a centre pushed off the edge is moved in.
    p = MakeKenBurnsPath(0.3, 1.0, Fixed({0.5, 0.5, 0.9, 0.0, 0.99, 0.0, 0.99}));
    EXPECT_FLOAT_EQ(p.EndRect.Right - p.EndRect.Left, 1 - 0.5f * 0.2f * 0.3f);
    // Whatever the draws, both rectangles stay inside the unit square and stay square, within
    // float error.
    for (const RKenBurnsRect& r : {p.StartRect, p.EndRect}) {
        EXPECT_GE(r.Left, 0);
        EXPECT_GE(r.Top, 0);
        EXPECT_LE(r.Right, 1);
        EXPECT_LE(r.Bottom, 1);
        EXPECT_NEAR(r.Right - r.Left, r.Bottom - r.Top, 1e-6);
    }
    // A rectangle pushed over an edge is moved back so that it touches the edge. It is not shrunk,
    // so its size is kept.
    EXPECT_FLOAT_EQ(p.StartRect.Left, 0);     // pushed in from the left
    EXPECT_FLOAT_EQ(p.StartRect.Bottom, 1);   // and from the bottom
    // Zoom and pan 0: both the whole picture.
    p = MakeKenBurnsPath(0, 0, Fixed({0.1, 0.2, 0.3, 0.4, 0.6, 0.7, 0.8}));
    for (const RKenBurnsRect& r : {p.StartRect, p.EndRect}) {
        EXPECT_FLOAT_EQ(r.Left, 0);
        EXPECT_FLOAT_EQ(r.Top, 0);
        EXPECT_FLOAT_EQ(r.Right, 1);
        EXPECT_FLOAT_EQ(r.Bottom, 1);
    }
}

TEST(KenBurns, FrameDrawsOnlyOnceMovedAThirdOfAPixel)
{
    // The gradient stores red = 2x and green = 2y, so a pixel's colour shows which source column
    // and row it was sampled from.
    TBitmap src(100, 100), out(50, 50);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x)
            src.Image().setPixel(x, y, qRgb(x * 2, y * 2, 0));
    out.Image().fill(qRgb(0, 0, 255));
    RKenBurnsPath path{{0, 0, 1, 1}, {0.5f, 0.5f, 1, 1}};  // 50 source pixels right and down, half size
    RKenBurnsState st;
    // The first call only records the starting rectangle in st. It draws nothing, so the blue fill
    // stays.
    KenBurnsFrame(&src, &out, path, st, etLinear, 0);
    EXPECT_TRUE(st.Initialized);
    EXPECT_FALSE(st.FrameChanged);
    EXPECT_EQ(out.Image().pixel(0, 0), qRgb(0, 0, 255)) << "frame 0 draws nothing";
    // Linear progress p moves the left edge p·50 source pixels: 0.005 gives 0.25 px and 0.007
    // gives 0.35 px. A frame is drawn only once the move passes a third of a pixel.
    KenBurnsFrame(&src, &out, path, st, etLinear, 0.005f);  // 0.25 px: still below
    EXPECT_FALSE(st.FrameChanged);
    KenBurnsFrame(&src, &out, path, st, etLinear, 0.007f);  // 0.35 px
    EXPECT_TRUE(st.FrameChanged);
    EXPECT_NE(out.Image().pixel(0, 0), qRgb(0, 0, 255));
    // Progress above 1 is capped, so the rectangle ends at x = 50 and width 50, exactly the end
    // rectangle.
    KenBurnsFrame(&src, &out, path, st, etLinear, 1.5f);  // capped at the end rectangle
    EXPECT_FLOAT_EQ(st.PrevSrcX, 50);
    EXPECT_FLOAT_EQ(st.PrevSrcW, 50);
    // The end frame shows the bottom-right quarter: one source pixel per output pixel.
    EXPECT_NEAR(qRed(out.Image().pixel(0, 0)), 100, 2);
    EXPECT_NEAR(qGreen(out.Image().pixel(49, 49)), 198, 2);
    // Bad input is reported as an error with a fixed message. A null source and an output of zero
    // width are each rejected with their own text.
    EXPECT_EQ(ErrorOf([&] { KenBurnsFrame(nullptr, &out, path, st, etLinear, 0); }),
              QStringLiteral("KenBurnsFrame: Source bitmap is nil"));
    TBitmap empty;
    EXPECT_EQ(ErrorOf([&] { KenBurnsFrame(&src, &empty, path, st, etLinear, 0); }),
              QStringLiteral("KenBurnsFrame: Output has zero width"));
}

TEST(KenBurns, SamplerIsBilinearOnFractionalRectangles)
{
    QImage src(97, 61, QImage::Format_RGB32);
    std::mt19937 rng(5);
    for (int y = 0; y < src.height(); ++y)
        for (int x = 0; x < src.width(); ++x)
            src.setPixel(x, y, 0xFF000000u | (rng() & 0xFFFFFF));
    // The plain formula: sample centres map to centres, clamped to the picture.
    auto want = [&](double X, double Y, double W, double H, int ow, int oh, int i, int j, int sh) {
        const double fx = std::clamp(X + (i + 0.5) * W / ow - 0.5, 0.0, double(src.width() - 1));
        const double fy = std::clamp(Y + (j + 0.5) * H / oh - 0.5, 0.0, double(src.height() - 1));
        const int x0 = std::min(int(fx), src.width() - 2), y0 = std::min(int(fy), src.height() - 2);
        const double ax = fx - x0, ay = fy - y0;
        auto c = [&](int x, int y) { return double((src.pixel(x, y) >> sh) & 0xFF); };
        return (c(x0, y0) * (1 - ax) + c(x0 + 1, y0) * ax) * (1 - ay) + (c(x0, y0 + 1) * (1 - ax) + c(x0 + 1, y0 + 1) * ax) * ay;
    };
    struct Case {
        const char* Why;
        float X, Y, W, H;
        int OW, OH;
    } cases[] = {
        {"zoomed in on a fractional part", 10.3f, 7.6f, 40.25f, 25.5f, 130, 83},
        {"zoomed out over the whole picture", 0, 0, 97, 61, 45, 29},
        {"one pixel wide output at the right edge", 80.9f, 3.1f, 16.1f, 50, 1, 40},
        {"odd sizes, scale near 1", 0.49f, 0.51f, 95.5f, 59.7f, 97, 61},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Why);
        QImage out(c.OW, c.OH, QImage::Format_RGB32);
        DrawSourceRect(src, out, c.X, c.Y, c.W, c.H);
        double worst = 0;
        for (int j = 0; j < c.OH; ++j)
            for (int i = 0; i < c.OW; ++i)
                for (int sh : {0, 8, 16})
                    worst = std::max(worst, std::fabs(((out.pixel(i, j) >> sh) & 0xFF) - want(c.X, c.Y, c.W, c.H, c.OW, c.OH, i, j, sh)));
        // Weights in 1/256 and two roundings: at most 1.5 levels off.
        EXPECT_LE(worst, 1.5);
    }
    // Rows split over threads give the same picture as one thread.
    QImage one(500, 300, QImage::Format_RGB32), many(500, 300, QImage::Format_RGB32);
    // The same rectangle is drawn with one thread and with four, and the two images must match bit
    // for bit. The count is set back to 0 afterwards so later tests do not run with four threads.
    Resample::SetResampleThreads(1);
    DrawSourceRect(src, one, 3.7f, 2.2f, 60.1f, 36.3f);
    Resample::SetResampleThreads(4);
    DrawSourceRect(src, many, 3.7f, 2.2f, 60.1f, 36.3f);
    Resample::SetResampleThreads(0);
    EXPECT_EQ(one, many);
}

// The sampler's fixed point worked out pixel by pixel: columns and rows
// with 1/256 weights, a row blend first, then across. Every output pixel
// must be exactly that, whichever way the processor fills eight at a time
// (picked from the row, gathered when the eight span more than eight
// columns, the picture's right edge, a tail under eight).
TEST(KenBurns, EightAtATimeGivesExactlyThePlainFixedPointSum)
{
    QImage src(203, 77, QImage::Format_RGB32);
    std::mt19937 rng(9);
    for (int y = 0; y < src.height(); ++y)
        for (int x = 0; x < src.width(); ++x) src.setPixel(x, y, rng());
    // This reproduces the sampler's blend on every byte. Weights are in 256ths and 128 is added
    // before the shift to round. For example a=0, b=255, w1=128 gives (32640+128)>>8 = 128.
    auto lerp = [](uint32_t a, uint32_t b, uint32_t w1) {
        uint32_t out = 0;
        for (int sh = 0; sh < 32; sh += 8)
            out |= ((((a >> sh) & 0xFF) * (256 - w1) + ((b >> sh) & 0xFF) * w1 + 128) >> 8) << sh;
        return out;
    };
    struct Case {
        const char* Why;
        float X, Y, W, H;
        int OW, OH;
    } cases[] = {
        {"enlarged: eight outputs within eight columns", 12.4f, 3.3f, 150.2f, 60.1f, 231, 83},
        {"shrunk: eight outputs over sixteen columns", 0.2f, 0.7f, 202.5f, 76.0f, 101, 39},
        {"up to the right edge of the picture", 180.3f, 10.1f, 22.7f, 30.2f, 61, 29},
        {"narrower than eight", 40.5f, 20.5f, 5.2f, 6.1f, 7, 9},
    };
    for (const Case& c : cases) {
        QImage out(c.OW, c.OH, QImage::Format_RGB32);
        DrawSourceRect(src, out, c.X, c.Y, c.W, c.H);
        const int sw = src.width(), sh = src.height();
        const double sx = double(c.W) / c.OW, sy = double(c.H) / c.OH;
        int wrong = 0;
        for (int j = 0; j < c.OH; ++j) {
            const double fy = std::clamp(c.Y + (j + 0.5) * sy - 0.5, 0.0, double(sh - 1));
            const int iy = std::max(std::min(int(fy), sh - 2), 0);
            // wy can reach 256 when fy sits on the last row, because iy is capped at sh-2. The min
            // keeps the weight inside the 0..256 range that lerp expects.
            const uint32_t wy = std::min<uint32_t>(256, uint32_t(std::lround((fy - iy) * 256)));
            for (int i = 0; i < c.OW; ++i) {
                const double fx = std::clamp(c.X + (i + 0.5) * sx - 0.5, 0.0, double(sw - 1));
                const int ix = std::min(int(fx), sw - 2);
                const uint32_t wx = uint32_t(std::lround((fx - ix) * 256));
                // Each column is first blended between rows iy and iy+1. The two blended columns
                // are then blended across with wx, the same order as the sampler uses.
                auto row = [&](int x) { return lerp(src.pixel(x, iy), src.pixel(x, std::min(iy + 1, sh - 1)), wy); };
                // Only the low 24 bits are compared: the random fill also sets alpha bits, which
                // are not part of the result being tested.
                wrong += (out.pixel(i, j) & 0xFFFFFF) != (lerp(row(ix), row(ix + 1), wx) & 0xFFFFFF);
            }
        }
        EXPECT_EQ(wrong, 0) << c.Why;
    }
}

TEST(KenBurns, PanInTenthsOfAPixelMovesThePictureSmoothly)
{
    // A ramp of 4 levels a pixel: the mean of a frame follows the rectangle's
    // left edge; a tenth of a pixel is 0.4 levels, never a jump or a stall.
    // 37 columns from 32 pixels, so that the roundings differ from column to column.
    QImage src(64, 8, QImage::Format_RGB32);
    // The ramp peaks at 4·56 = 224 for the widest sample, so no channel saturates and the mean
    // stays linear in x.
    for (int x = 0; x < 64; ++x)
        for (int y = 0; y < 8; ++y)
            src.setPixel(x, y, qRgb(4 * x, 0, 0));
    QImage out(37, 4, QImage::Format_RGB32);
    double prev = -1;
    for (int k = 0; k <= 40; ++k) {
        const float x = 20 + 0.1f * k;
        DrawSourceRect(src, out, x, 2, 32, 4);
        double sum = 0, expected = 0;
        for (int i = 0; i < 37; ++i) {
            sum += qRed(out.pixel(i, 1));
            // Each output column i samples source x + (i+0.5)·32/37 - 0.5, so 4 times that is the
            // exact red value a perfect sampler would give.
            expected += 4 * (x + (i + 0.5) * 32 / 37 - 0.5);
        }
        EXPECT_NEAR(sum / 37, expected / 37, 0.15) << "left edge at " << x;
        // Each step of 0.1 px raises the ideal mean by 0.4. Requiring a rise above 0.25 rejects
        // both a stall and a step that lags and then jumps.
        EXPECT_GT(sum / 37, prev + 0.25) << "left edge at " << x;
        prev = sum / 37;
    }
}

TEST(KenBurns, MotionWithoutZoomOrPanSkipsEveryFrame)
{
    // A run is driven by hand. Elapsed returns the test's own clock, so each Tick sees exactly the
    // time set before it.
    TVmKenBurns kb;
    kb.Params.ZoomPercent = 0;
    kb.Params.PanPercent = 0;
    kb.Params.DurationMs = 3000;
    qint64 now = 0;
    kb.Elapsed = [&] { return now; };
    int frames = 0, completes = 0;
    kb.OnFrame = [&](QObject*) { ++frames; };
    kb.OnComplete = [&](QObject*) { ++completes; };
    TBitmap bmp(64, 48);
    bmp.Image().fill(qRgb(10, 200, 30));
    const QImage before = bmp.Image().copy();
    kb.Start(&bmp, &bmp);
    EXPECT_TRUE(kb.Active());
    // The picture is 64 wide, so 4096/64 caps the factor at 2 and the path is measured on a 128x96
    // grid. With the output the same size as the picture, no supersampled copy is made, as the
    // next check shows.
    EXPECT_EQ(kb.SourceSize(), QSize(128, 96)) << "the rectangles count in supersampled pixels";
    EXPECT_EQ(kb.SourceBMP()->Width(), 64) << "no frame shrinks the picture: drawn from the picture itself";
    for (now = 100; now < 3000; now += 100)
        kb.Tick();
    // Without zoom or pan the rectangle never moves, so every frame after the first is counted as
    // skipped. The input and output are one bitmap, and the final check shows it is left
    // unchanged.
    EXPECT_EQ(kb.SkippedCount, kb.FrameCount - 1);  // all but frame 0
    EXPECT_EQ(completes, 0);
    now = 3000;
    // Reaching DurationMs fires OnComplete exactly once, stops the motion and releases the source
    // bitmap. OnFrame has been called once per counted frame, skipped ones included.
    kb.Tick();
    EXPECT_EQ(completes, 1);
    EXPECT_FALSE(kb.Active());
    EXPECT_EQ(kb.SourceBMP(), nullptr);
    EXPECT_EQ(frames, kb.FrameCount);
    EXPECT_EQ(bmp.Image().convertToFormat(QImage::Format_RGB32), before.convertToFormat(QImage::Format_RGB32));
}

TEST(KenBurns, SupersampledCopyOnlyWhereAFrameShrinksThePicture)
{
    // whole starts at the full picture and part never shows more than half of it. The difference
    // decides whether the shown region is larger than the output.
    const RKenBurnsPath whole{{0, 0, 1, 1}, {0.2f, 0.2f, 0.8f, 0.8f}};
    const RKenBurnsPath part{{0.1f, 0.1f, 0.6f, 0.6f}, {0.3f, 0.3f, 0.8f, 0.8f}};
    struct Case {
        const char* Why;
        QSize In, Out;
        RKenBurnsPath Path;
        bool Needed;
    } cases[] = {
        {"the slideshow: picture of the output's size", {1920, 1080}, {1920, 1080}, whole, false},
        {"a larger picture shown whole", {3000, 2000}, {1500, 1000}, whole, true},
        {"a larger picture, only half of it shown", {3000, 2000}, {1500, 1000}, part, false},
        {"taller than the output only", {100, 300}, {100, 200}, whole, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KenBurnsNeedsSupersampling(c.In, c.Out, c.Path), c.Needed) << c.Why;

    // A picture twice the output's size is drawn from its supersampled copy.
    TVmKenBurns kb;
    kb.Params.ZoomPercent = 0;
    kb.Params.PanPercent = 0;
    TBitmap in(64, 48), out(32, 24);
    in.Image().fill(qRgb(1, 2, 3));
    // Here the picture is twice the output's size, so Start draws from a copy upscaled by the
    // factor 2: 128 wide, matching the 128x96 grid.
    kb.Start(&in, &out);
    EXPECT_EQ(kb.SourceBMP()->Width(), 128);
    EXPECT_EQ(kb.SourceSize(), QSize(128, 96));
    kb.Stop();
}

TEST(KenBurns, PictureOfTheOutputsSizeLooksAsFromTheSupersampledCopy)
{
    // A smooth picture: frames sampled from it match those of its
    // supersampled copy on the same path within a level or two.
    TBitmap pic(160, 90);
    for (int y = 0; y < 90; ++y)
        for (int x = 0; x < 160; ++x)
            pic.Image().setPixel(x, y, qRgb(x + 40, 2 * y + 20, (x + y) / 2 + 60));
    TBitmap out(160, 90);
    TVmKenBurns kb;
    // Fixed draws give a known path, so the reference below can follow the same rectangles.
    kb.Random = Fixed({0.5, 0.5, 0.2, 0.4, 0.6, 0.8, 0.3});
    qint64 now = 0;
    kb.Elapsed = [&] { return now; };
    kb.Params.DurationMs = 10000;
    kb.Start(&pic, &out);
    ASSERT_EQ(kb.SourceBMP()->Width(), 160);
    // super is the 2x copy that the motion would otherwise use. Its size equals SourceSize, so the
    // path maps onto it the same way, and PrevSrcX can be compared directly.
    const TBitmap super(Resample::ResampleImage(pic.Image(), 320, 180));
    TBitmap ref(160, 90);
    RKenBurnsState st;
    // Ticks at 1000, 4000, 7000 and 10000 ms. The last one lands on DurationMs, so the final frame
    // is included.
    for (now = 1000; now <= 10000; now += 3000) {
        kb.Tick();
        KenBurnsFrame(&super, &ref, kb.Path(), st, kb.Params.Easing, kb.Progress);
        ASSERT_EQ(st.FrameChanged, kb.State.FrameChanged) << now;
        EXPECT_FLOAT_EQ(st.PrevSrcX, kb.State.PrevSrcX) << now;
        int worst = 0;
        // The one-pixel border is skipped because the two sources treat edge samples differently.
        // Inside it, a smooth picture keeps the two within 2 levels.
        for (int y = 1; y < 89; ++y)
            for (int x = 1; x < 159; ++x)
                for (int sh : {0, 8, 16})
                    worst = std::max(worst, std::abs(int((out.Image().pixel(x, y) >> sh) & 0xFF) -
                                                     int((ref.Image().pixel(x, y) >> sh) & 0xFF)));
        EXPECT_LE(worst, 2) << "at " << now << " ms";
    }
}

TEST(KenBurns, StopFiresNoCompletionAndKeepsTheLastFrame)
{
    TVmKenBurns kb;
    kb.Random = Fixed({0.5, 0.5, 0.2, 0.5, 0.5, 0.9, 0.9});
    qint64 now = 0;
    kb.Elapsed = [&] { return now; };
    int completes = 0;
    kb.OnComplete = [&](QObject*) { ++completes; };
    TBitmap in(200, 100), out(200, 100);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 200; ++x)
            in.Image().setPixel(x, y, qRgb(x, y * 2, 128));
    kb.Start(&in, &out);
    now = 7000;
    kb.Tick();
    // The frame drawn at 7000 ms is kept to show that Stop leaves the output as it was.
    const QImage last = out.Image().copy();
    kb.Stop();
    EXPECT_FALSE(kb.Active());
    now = 20000;
    // After Stop a later Tick must neither complete the run nor draw again.
    kb.Tick();  // nothing runs after Stop
    EXPECT_EQ(completes, 0);
    EXPECT_EQ(out.Image(), last);
    EXPECT_EQ(ErrorOf([&] { kb.Start(nullptr, &out); }), QStringLiteral("TVmKenBurns.Start: input bitmap is nil"));
    TBitmap empty;
    EXPECT_EQ(ErrorOf([&] { kb.Start(&in, &empty); }), QStringLiteral("TVmKenBurns.Start: output has zero width"));
}

TEST(SlideTransition, FrameCountsAndFinalPicture)
{
    struct Case {
        const char* Why;
        TSlideDirection Dir;
        int Speed, W, H;
        int Frames;
    } cases[] = {
        {"fade through black, speed 35: steps of 3, 85 out and 85 in", sdFadeBlack, 35, 40, 30, 170},
        {"cross-fade, speed 5: steps of 1", sdCrossfade, 5, 40, 30, 255},
        {"cross-fade, speed 35", sdCrossfade, 35, 40, 30, 85},
        {"venetian on 10 rows: bands of 1 row, one step", sdVenetian, 35, 40, 10, 1},
        {"venetian on 200 rows, speed 2: bands of 10, 3 steps a frame", sdVenetian, 2, 40, 200, 4},
        {"rows top down, 36 rows a frame", sdDownTop, 35, 40, 100, 3},
        {"interlaced: 50 rows a pass, 36 a frame", sdInterlaced, 35, 40, 100, 4},
        {"interlaced, speed 4: 5 rows a frame per pass", sdInterlaced, 4, 40, 21, 3 + 2},
        {"slide from the right, 35 px a step", sdRightLeft, 35, 100, 20, 3},
        {"wipe from the left, exact steps", sdLeftRight, 25, 100, 20, 4},
        {"none", sdNone, 35, 40, 30, 0},
    };
    for (const Case& c : cases) {
        const QImage old = Flat(c.W, c.H, qRgb(200, 10, 10));
        QImage neu = Flat(c.W, c.H, qRgb(10, 20, 220));
        // A single different pixel in the last corner makes sure the final frame copies the very
        // last pixel and does not stop a step short.
        neu.setPixel(c.W - 1, c.H - 1, qRgb(1, 2, 3));
        QImage target = Flat(c.W + 20, c.H + 10, qRgb(0, 255, 0));
        const QPoint at(10, 5);
        {
            // The old picture is written into the target at the viewport. The 40-byte offset is 10
            // pixels of 4 bytes each, and rows start 5 lines down, matching at.
            QImage view = old;
            for (int y = 0; y < c.H; ++y)
                std::memcpy(target.scanLine(y + 5) + 40, view.constScanLine(y), size_t(c.W) * 4);
        }
        TSlideTransition t(c.Dir, c.Speed, old, neu);
        int frames = 0;
        QRect dirty;
        bool blackSeen = false;
        // NextFrame draws one frame and reports the rectangle it changed. That rectangle must lie
        // inside the viewport. The 1000-frame limit ends a loop that would never finish.
        while (t.NextFrame(target, at, dirty)) {
            ++frames;
            ASSERT_TRUE(QRect(at, neu.size()).contains(dirty)) << c.Why;
            // On the first fully black frame of a fade through black, the viewport's corner must
            // be black.
            if (c.Dir == sdFadeBlack && t.LastAlpha() == 0 && !blackSeen) {
                blackSeen = true;
                EXPECT_EQ(target.pixel(at), qRgb(0, 0, 0)) << c.Why;
            }
            ASSERT_LT(frames, 1000) << c.Why;
        }
        EXPECT_EQ(frames, c.Frames) << c.Why;
        EXPECT_TRUE(t.Done());
        if (c.Dir != sdNone) {
            // Once Done, the viewport holds exactly the new picture. sdNone draws no frame, so it
            // is left out of this check.
            EXPECT_EQ(target.copy(QRect(at, neu.size())), neu) << c.Why;
        }
        // The green border outside the viewport must never be written.
        EXPECT_EQ(target.pixel(0, 0), qRgb(0, 255, 0)) << c.Why << ": outside the viewport untouched";
        if (c.Dir == sdFadeBlack) {
            EXPECT_TRUE(blackSeen);
        }
    }
}

TEST(SlideTransition, SlidesMoveTheNewPictureInFromTheirSide)
{
    QImage neu(100, 10, QImage::Format_RGB32);
    for (int x = 0; x < 100; ++x)
        for (int y = 0; y < 10; ++y)
            neu.setPixel(x, y, qRgb(x, 0, 0));
    QImage target = Flat(100, 10, qRgb(0, 0, 200));
    QRect dirty;
    // The first frame of a slide from the right at speed 30 changes columns 70..99 only. They hold
    // the new picture's columns 0..29, so red runs from 0 up to 29, and column 69 still shows the
    // old blue.
    TSlideTransition rl(sdRightLeft, 30, target.copy(), neu);
    ASSERT_TRUE(rl.NextFrame(target, QPoint(0, 0), dirty));
    EXPECT_EQ(dirty, QRect(70, 0, 30, 10));
    EXPECT_EQ(qRed(target.pixel(70, 0)), 0);   // the new picture's left edge at the right
    EXPECT_EQ(qRed(target.pixel(99, 0)), 29);
    EXPECT_EQ(target.pixel(69, 0), qRgb(0, 0, 200));
    QImage t2 = Flat(100, 10, qRgb(0, 0, 200));
    // From the left, the first frame shows the new picture's own columns 0..29 in place: column 29
    // holds red 29 and column 30 is still old.
    TSlideTransition lr(sdLeftRight, 30, t2.copy(), neu);
    ASSERT_TRUE(lr.NextFrame(t2, QPoint(0, 0), dirty));
    EXPECT_EQ(qRed(t2.pixel(29, 0)), 29);
    EXPECT_EQ(t2.pixel(30, 0), qRgb(0, 0, 200));
}
