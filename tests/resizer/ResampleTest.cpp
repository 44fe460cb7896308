#include "cGraphics.h"
#include "cIO.h"
#include "cResample.h"

#include "Platform/Bitmap.h"
#include "Platform/Resample.h"
#include "support/ErrorOf.h"

#include <QRandomGenerator>
#include <gtest/gtest.h>
#include <memory>

namespace {

std::unique_ptr<TBitmap> Filled(int w, int h, const std::function<int(int, int)>& value)
{
    auto b = std::make_unique<TBitmap>(w, h, pf24bit);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = b->ScanLine(y) + x * 4;
            p[0] = p[1] = p[2] = uint8_t(value(x, y));
            p[3] = 0xFF;
        }
    return b;
}

int Blue(const TBitmap& b, int x, int y) { return b.ScanLine(y)[x * 4]; }

}  // namespace

TEST(SmoothResize, HalvingSamplesColumn97WithFx624)
{
    // Only columns 98 and 99 are bright: column 49 of the half picture reads
    // 97 and 98 with weight 624 / 32768 on 98; column 99 is never read.
    auto src = Filled(100, 100, [](int x, int) { return x >= 98 ? 255 : 0; });
    TBitmap dst(50, 50, pf24bit);
    SmoothResize(src.get(), &dst);
    for (int y : {0, 25, 49}) {
        EXPECT_EQ(Blue(dst, 49, y), (255 * 624) >> 15);
        EXPECT_EQ(Blue(dst, 48, y), 0);
    }
}

TEST(SmoothResize, TwoRowsToTenInterpolateWithFy3276Steps)
{
    auto src = Filled(16, 2, [](int, int y) { return y == 0 ? 0 : 255; });
    TBitmap dst(16, 10, pf24bit);
    SmoothResize(src.get(), &dst);
    const int expected[10] = {0, 25, 50, 76, 101, 127, 152, 178, 203, 229};  // 255 * 3276k >> 15
    for (int y = 0; y < 10; ++y)
        for (int x : {0, 7, 15}) EXPECT_EQ(Blue(dst, x, y), expected[y]) << "row " << y;
}

TEST(SmoothResize, UniformGreyStaysExact)
{
    for (auto [ws, hs, wd, hd] : {std::array{37, 23, 100, 71}, std::array{400, 300, 13, 9}, std::array{12, 12, 1, 1},
                                  std::array{1, 5, 7, 3}}) {
        auto src = Filled(ws, hs, [](int, int) { return 137; });
        TBitmap dst(wd, hd, pf24bit);
        SmoothResize(src.get(), &dst);
        for (int y = 0; y < hd; ++y)
            for (int x = 0; x < wd; ++x) ASSERT_EQ(Blue(dst, x, y), 137) << ws << "x" << hs << " -> " << wd << "x" << hd;
    }
}

TEST(SmoothResize, BandsGiveTheSamePixelsAsOneThread)
{
    QRandomGenerator rnd(7);
    auto src = Filled(1013, 707, [&](int, int) { return int(rnd.bounded(256)); });
    TBitmap one(731, 1517, pf24bit), many(731, 1517, pf24bit);
    Resample::SetResampleThreads(1);
    SmoothResize(src.get(), &one);
    Resample::SetResampleThreads(8);
    SmoothResize(src.get(), &many);
    Resample::SetResampleThreads(0);
    EXPECT_EQ(one.Image(), many.Image());
}

TEST(ResizeBitmap, PercentSizesRoundHalvesToEven)
{
    struct Case { int w, h, percent, ew, eh; };
    for (const Case& c : {Case{101, 101, 50, 151, 151}, Case{103, 103, 50, 155, 155}, Case{1000, 750, 25, 1250, 938},
                          Case{1000, 250, 25, 1250, 312}, Case{200, 100, -20, 160, 80}, Case{100, 100, -99, 1, 1}}) {
        auto src = Filled(c.w, c.h, [](int x, int y) { return (x + y) & 255; });
        std::unique_ptr<TBitmap> out(ResizeBitmapPercent(src.get(), c.percent));
        ASSERT_TRUE(out) << c.w << " " << c.percent;
        EXPECT_EQ(out->Width(), c.ew) << c.w << "x" << c.h << " " << c.percent << "%";
        EXPECT_EQ(out->Height(), c.eh) << c.w << "x" << c.h << " " << c.percent << "%";
        EXPECT_EQ(out->PixelFormat(), pf24bit);
    }
}

TEST(ResizeBitmap, ZeroPercentCopiesAndBelowMinus99Raises)
{
    auto src = Filled(5, 5, [](int x, int) { return x * 40; });
    std::unique_ptr<TBitmap> copy(ResizeBitmapPercent(src.get(), 0));
    ASSERT_TRUE(copy);  // no size test for a plain copy
    EXPECT_EQ(copy->Image(), src->Image());
    EXPECT_EQ(ErrorOf([&] { delete ResizeBitmapPercent(src.get(), -100); }), QStringLiteral("Invalid ResizePercent parameter!"));
}

TEST(ResizeBitmap, SmallSourcesGiveNothingAndBadTargetsRaise)
{
    auto eleven = Filled(11, 300, [](int, int) { return 1; });
    EXPECT_EQ(ResizeBitmapTo(eleven.get(), 100, 100), nullptr);
    auto twelve = Filled(12, 12, [](int, int) { return 1; });
    std::unique_ptr<TBitmap> ok(ResizeBitmapTo(twelve.get(), 1, 32768));
    EXPECT_TRUE(ok);
    for (auto [w, h] : {std::pair{0, 10}, std::pair{10, -5}, std::pair{32769, 10}})
        EXPECT_THROW(delete ResizeBitmapTo(twelve.get(), w, h), EResizeSize) << w << "x" << h;
    SetImageMemoryLimit(1 << 20);
    EXPECT_THROW(delete ResizeBitmapTo(twelve.get(), 30000, 30000), EResizeSize);
    SetImageMemoryLimit(0);
}

TEST(ResizeBitmap, SameWidthHeightsRoundUpFrom051)
{
    struct Case { int w, h, expected; };
    for (const Case& c : {Case{4000, 3000, 600}, Case{3000, 2001, 534}, Case{1600, 1001, 500}}) {
        const long double ratio = static_cast<long double>(c.w) / c.h;
        EXPECT_EQ(Scalora::RoundEx(double(800 / ratio)), c.expected) << c.w << "x" << c.h;
    }
    EXPECT_EQ(Scalora::RoundEx(-2.7), -2);
    EXPECT_EQ(Scalora::RoundEx(2.509), 2);
    EXPECT_EQ(Scalora::RoundEx(2.51), 3);
}
