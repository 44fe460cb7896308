#include <gtest/gtest.h>

#include "Platform/Color.h"
#include "Platform/Errors.h"
#include "Platform/PixelOps.h"

#include <QImage>
#include <algorithm>

namespace {

QImage Filled(int w, int h, QRgb c)
{
    QImage img(w, h, kWorkFormat);
    img.fill(c);
    return img;
}

struct ChannelCase {
    const char* Name;
    void (*Op)(QImage&, int);
    int Amount;
    int In;
    int Out;
};

TEST(PixelEffects, ChannelFormulas)
{
    const ChannelCase cases[] = {
        {"contrast up, bright", ApplyContrast, 100, 200, 200 + 72 * 100 / 255},
        {"contrast up, dark", ApplyContrast, 100, 50, 50 - 78 * 100 / 255},
        {"contrast clamps", ApplyContrast, 255, 250, 255},
        {"contrast down", ApplyContrast, -255, 0, 128},
        {"lighter", ApplyLightness, 51, 0, 51},
        {"lightness full", ApplyLightness, 255, 17, 255},
        {"lightness negative", ApplyLightness, -255, 200, 0},
        {"darker", ApplyDarkness, 15, 250, 250 - 250 * 15 / 255},
        {"darkness negative clamps", ApplyDarkness, -255, 200, 255},
        {"neutral contrast", ApplyContrast, 0, 77, 77},
    };
    for (const ChannelCase& c : cases) {
        QImage img = Filled(3, 2, qRgb(c.In, c.In, c.In));
        c.Op(img, c.Amount);
        EXPECT_EQ(img.pixel(2, 1), qRgb(c.Out, c.Out, c.Out)) << c.Name;
    }
}

TEST(PixelEffects, SaturationMovesTowardsGrey)
{
    QImage img = Filled(2, 2, qRgb(240, 120, 0));  // grey 120
    QImage same = img;
    ApplySaturation(same, 255);
    EXPECT_EQ(same.pixel(0, 0), qRgb(240, 120, 0));
    ApplySaturation(img, 0);
    EXPECT_EQ(img.pixel(1, 1), qRgb(120, 120, 120));
    QImage more = Filled(1, 1, qRgb(240, 120, 0));
    ApplySaturation(more, 510);
    EXPECT_EQ(more.pixel(0, 0), qRgb(255, 120, 0));
}

TEST(PixelEffects, AntiAliasAveragesTheFourNeighbours)
{
    QImage img = Filled(5, 5, qRgb(0, 0, 0));
    img.setPixel(2, 2, qRgb(200, 100, 40));
    AntiAlias(img);
    EXPECT_EQ(img.pixel(2, 2), qRgb(0, 0, 0));
    EXPECT_EQ(img.pixel(1, 2), qRgb(50, 25, 10));
    EXPECT_EQ(img.pixel(2, 3), qRgb(50, 25, 10));
    EXPECT_EQ(img.pixel(1, 1), qRgb(0, 0, 0));
    // Edges stay as they were.
    QImage edge = Filled(4, 4, qRgb(0, 0, 0));
    edge.setPixel(0, 1, qRgb(255, 255, 255));
    AntiAlias(edge);
    EXPECT_EQ(edge.pixel(0, 1), qRgb(255, 255, 255));
    EXPECT_EQ(edge.pixel(1, 1), qRgb(63, 63, 63));
}

TEST(PixelEffects, RightHalfMirrorsTheLeft)
{
    for (int w : {4, 5}) {
        QImage img(w, 1, kWorkFormat);
        for (int x = 0; x < w; ++x) img.setPixel(x, 0, qRgb(x * 10, 0, 0));
        MirrorRightHalf(img);
        for (int x = 0; x < w; ++x)
            EXPECT_EQ(qRed(img.pixel(x, 0)), std::min(x, w - 1 - x) * 10) << w << " " << x;
    }
}

TEST(PixelEffects, ShrinkHalfAveragesEachTwoByTwoBlock)
{
    struct Case {
        QSize In, Out;
        const char* What;
    };
    const Case cases[] = {
        {{4, 2}, {2, 1}, "even sides"},
        {{5, 3}, {2, 1}, "odd sides: the last column and row are left out"},
        {{1, 4}, {1, 2}, "one pixel wide: the column is kept"},
        {{1, 1}, {1, 1}, "one pixel"},
    };
    for (const Case& c : cases) {
        QImage img(c.In, QImage::Format_ARGB32);
        for (int y = 0; y < c.In.height(); ++y)
            for (int x = 0; x < c.In.width(); ++x) img.setPixel(x, y, qRgba(x * 50 + y, 255 - x * 40, y * 90 + 1, 200 + x + y));
        const QImage out = ShrinkHalf(img);
        ASSERT_EQ(out.size(), c.Out) << c.What;
        EXPECT_EQ(out.format(), img.format()) << c.What;
        for (int y = 0; y < c.Out.height(); ++y)
            for (int x = 0; x < c.Out.width(); ++x) {
                // The rounded mean of the block's (clamped) pixels, per byte.
                const int x0 = std::min(2 * x, c.In.width() - 1), x1 = std::min(2 * x + 1, c.In.width() - 1);
                const int y0 = std::min(2 * y, c.In.height() - 1), y1 = std::min(2 * y + 1, c.In.height() - 1);
                const QRgb p[4] = {img.pixel(x0, y0), img.pixel(x1, y0), img.pixel(x0, y1), img.pixel(x1, y1)};
                auto mean = [&](int (*f)(QRgb)) { return (f(p[0]) + f(p[1]) + f(p[2]) + f(p[3]) + 2) / 4; };
                EXPECT_EQ(out.pixel(x, y), qRgba(mean(qRed), mean(qGreen), mean(qBlue), mean(qAlpha)))
                    << c.What << " at " << x << "," << y;
            }
    }
    EXPECT_THROW(ShrinkHalf(QImage(4, 4, QImage::Format_RGB888)), EAssertionFailed);
    EXPECT_TRUE(ShrinkHalf(QImage()).isNull());
}

TEST(PixelEffects, OnlyFourByteFormats)
{
    QImage img(4, 4, QImage::Format_RGB888);
    img.fill(Qt::red);
    EXPECT_THROW(ApplyContrast(img, 10), EAssertionFailed);
    EXPECT_THROW(AntiAlias(img), EAssertionFailed);
    QImage null;
    ApplySaturation(null, 0);
    MirrorRightHalf(null);
}

}  // namespace
