/*
 * Checks the per-pixel image effects by filling small images in the working format with one
 * colour, running a single effect and comparing chosen pixels with expected values. The channel
 * formulas are table-driven: each row names an operation, its amount, a grey input and the grey
 * output every channel must reach. Separate tests cover saturation toward grey, four-neighbour
 * averaging with untouched borders, mirroring for even and odd widths, and the rejection of a
 * three-byte format.
 */
#include <gtest/gtest.h>

#include "Platform/Color.h"
#include "Platform/Errors.h"
#include "Platform/PixelOps.h"

#include <QImage>

namespace {

// Every pixel starts equal, so any pixel can be sampled after an effect that works pixel by pixel.
QImage Filled(int w, int h, QRgb c)
{
    QImage img(w, h, kWorkFormat);
    img.fill(c);
    return img;
}

// Op is called with Amount on a uniform grey image of value In; red, green and blue must all come
// out as Out.
struct ChannelCase {
    const char* Name;
    void (*Op)(QImage&, int);
    int Amount;
    int In;
    int Out;
};

TEST(PixelEffects, ChannelFormulas)
{
    // Expected values are integer formulas: contrast 100 on 200 moves 72 away from 128 by
    // 72*100/255 = 28, giving 228; on 50 it moves 78*100/255 = 30 down, giving 20; darkness 15 on
    // 250 subtracts 250*15/255 = 14, giving 236.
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
        // Sampling the last pixel of the 3×2 image catches an effect that stops before the final
        // row or column.
        EXPECT_EQ(img.pixel(2, 1), qRgb(c.Out, c.Out, c.Out)) << c.Name;
    }
}

TEST(PixelEffects, SaturationMovesTowardsGrey)
{
    // Amount 255 leaves the colour as is, 0 gives the grey (240+120+0)/3 = 120, and 510 doubles
    // each distance from grey: 240 becomes 360 and is clamped to 255, while 0 becomes -120 and is
    // clamped to 0.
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
    // With one lit pixel on black, the centre becomes the average of its four black neighbours,
    // each direct neighbour gets a quarter of it (200/4 = 50, 100/4 = 25, 40/4 = 10) and a
    // diagonal stays black. Pixel (2,3) is processed after the centre yet still gets 50, so
    // neighbours are read from the unchanged input.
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
    // Pixel (1,1) has the white border pixel as one of four neighbours: 255/4 = 63 with integer
    // division.
    EXPECT_EQ(edge.pixel(1, 1), qRgb(63, 63, 63));
}

TEST(PixelEffects, RightHalfMirrorsTheLeft)
{
    // Red is set to x*10 and must become min(x, w-1-x)*10: width 5 gives 0,10,20,10,0 with the
    // middle column kept, width 4 gives 0,10,10,0.
    for (int w : {4, 5}) {
        QImage img(w, 1, kWorkFormat);
        for (int x = 0; x < w; ++x) img.setPixel(x, 0, qRgb(x * 10, 0, 0));
        MirrorRightHalf(img);
        for (int x = 0; x < w; ++x)
            EXPECT_EQ(qRed(img.pixel(x, 0)), std::min(x, w - 1 - x) * 10) << w << " " << x;
    }
}

// An RGB888 image must make contrast and anti-alias throw EAssertionFailed; on a null image
// saturation and mirroring must return without throwing, since an escaping exception would fail
// the test.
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
