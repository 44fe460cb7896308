/*
 * Tests the geometry behind outpainting: whether a picture's aspect ratio differs enough from the
 * monitor's to need outpainting, what size to generate at, how ties are rounded, and how the
 * padded canvas and its mask are laid out. Each test runs a table of cases, and every failure
 * message carries the case's label. The size and mask functions are also checked to throw
 * EAssertionFailed when given null or non-positive arguments.
 */
#include <gtest/gtest.h>

#include "Platform/Errors.h"
#include "VmAIMaskGen.h"

#include <QColor>
#include <cstdlib>

// The labels' D values fit 1 minus the smaller aspect ratio over the larger. For example, 10x49
// against 1x5 gives ratios 0.2041 and 0.2, so D is 0.02, and that case sits on the boundary, where
// no outpaint is expected. Zero or negative sizes give false rather than an assertion.
TEST(AIMaskGen, NeedsOutpaint)
{
    struct Case {
        const char* what;
        int imgW, imgH, monW, monH;
        bool expected;
    };
    const Case cases[] = {
        {"16:10 picture on a 16:9 monitor (D about 0.1)", 1920, 1200, 1920, 1080, true},
        {"same ratio 1.5 at another size", 3000, 2000, 1500, 1000, false},
        {"D exactly 0.02 needs none", 10, 49, 1, 5, false},
        {"D of 0.0201 needs one", 9799, 10000, 1, 1, true},
        {"portrait monitor, landscape picture", 1920, 1080, 1080, 1920, true},
        {"zero picture width", 0, 100, 1920, 1080, false},
        {"negative monitor height", 100, 100, 1920, -1, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NeedsOutpaint(c.imgW, c.imgH, c.monW, c.monH), c.expected) << c.what;
}

// The picture's side that already fits is kept, and the other side is stretched to the monitor's
// ratio. A case capped by the limit is scaled to fit inside it, a very small result is raised to
// the 64 x 64 floor, and the odd sizes in the labels end up even.
TEST(AIMaskGen, GenerationSize)
{
    struct Case {
        const char* what;
        int imgW, imgH, monW, monH, maxW, maxH;
        QSize expected;
    };
    const Case cases[] = {
        {"16:10 on 16:9 without a limit: 2133.3 -> 2133 -> even 2132", 1920, 1200, 1920, 1080, 100000, 100000,
         QSize(2132, 1200)},
        {"the same at a 2048 limit: 2048.0 x 1152.8 -> 2048 x 1152", 1920, 1200, 1920, 1080, 2048, 2048,
         QSize(2048, 1152)},
        {"tiny picture raised to 64 x 64", 40, 30, 1920, 1080, 2048, 2048, QSize(64, 64)},
        {"portrait monitor: H = RoundEven(3000 / 0.5625) = 5333 -> 5332", 3000, 2000, 1080, 1920, 100000, 100000,
         QSize(3000, 5332)},
        {"already the monitor's shape", 1920, 1080, 1920, 1080, 4096, 4096, QSize(1920, 1080)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ComputeGenerationSize(c.imgW, c.imgH, c.monW, c.monH, c.maxW, c.maxH), c.expected) << c.what;
    // A zero picture width or a zero monitor height must raise an assertion here, unlike
    // NeedsOutpaint, which just answers false.
    EXPECT_THROW(ComputeGenerationSize(0, 10, 10, 10, 64, 64), EAssertionFailed);
    EXPECT_THROW(ComputeGenerationSize(10, 10, 10, 0, 64, 64), EAssertionFailed);
}

TEST(AIMaskGen, RoundEven)
{
    // Exact halves go to the even neighbour (2.5 to 2, 3.5 to 4, -2.5 to -2); every other value
    // goes to the nearest integer (1152.8 to 1153).
    const struct { double x; int expected; } cases[] = {{2.5, 2}, {3.5, 4}, {-2.5, -2}, {2133.33, 2133}, {1152.8, 1153}};
    for (const auto& c : cases)
        EXPECT_EQ(RoundEven(c.x), c.expected) << c.x;
}

// The picture's box in the mask is black and centred (the odd margin pixel
// on the right or bottom); the canvas holds the picture there and black
// elsewhere.
TEST(AIMaskGen, CanvasAndMask)
{
    struct Case {
        const char* what;
        int srcW, srcH, targetW, targetH;
        QRect box; // where the picture lands
    };
    // Box offsets come from splitting the spare pixels, with the smaller half first. For 200x101
    // against 100x50, the margins are 50 and 50 across, and 25 top and 26 bottom. For the tall
    // case, 284 - 90 = 194, giving 97 above and 97 below.
    const Case cases[] = {
        {"smaller picture, no enlargement", 100, 50, 200, 101, QRect(50, 25, 100, 50)},
        {"larger picture scaled down: 400x300 -> 135x101, margin 33 left, 34 right", 400, 300, 202, 101,
         QRect(33, 0, 135, 101)},
        {"exactly the target: black mask everywhere", 64, 48, 64, 48, QRect(0, 0, 64, 48)},
        {"tall canvas, landscape band in the middle", 160, 90, 160, 284, QRect(0, 97, 160, 90)},
    };
    for (const Case& c : cases) {
        TBitmap src(c.srcW, c.srcH);
        src.Image().fill(QColor(10, 200, 30));
        const TAIMaskResult r = GenerateOutpaintMask(&src, c.targetW, c.targetH);
        ASSERT_TRUE(r.PaddedImage && r.Mask) << c.what;
        ASSERT_EQ(r.PaddedImage->Width(), c.targetW) << c.what;
        ASSERT_EQ(r.Mask->Height(), c.targetH) << c.what;
        EXPECT_EQ(r.PaddedImage->PixelFormat(), pf24bit) << c.what;
        // Counts the failing pixels instead of asserting each one, so a bad case yields one
        // message rather than thousands.
        int wrong = 0;
        for (int y = 0; y < c.targetH; ++y)
            for (int x = 0; x < c.targetW; ++x) {
                const bool in = c.box.contains(x, y);
                // Alpha is masked off, so only RGB is compared: the mask must be exactly black
                // inside the box and exactly white outside.
                const QRgb m = r.Mask->Image().pixel(x, y) & 0xFFFFFF;
                const QRgb p = r.PaddedImage->Image().pixel(x, y) & 0xFFFFFF;
                const QRgb want = in ? qRgb(10, 200, 30) : qRgb(0, 0, 0);
                // The padded picture may differ by 1 per channel, which allows for rounding when
                // the source is scaled or converted to 24-bit.
                const bool near = std::abs(qRed(p) - qRed(want)) <= 1 && std::abs(qGreen(p) - qGreen(want)) <= 1
                                  && std::abs(qBlue(p) - qBlue(want)) <= 1;
                if (m != (in ? 0u : 0xFFFFFFu) || !near)
                    ++wrong;
            }
        EXPECT_EQ(wrong, 0) << c.what;
    }
}

// A null source, a zero width and a negative height must each raise EAssertionFailed.
TEST(AIMaskGen, Asserts)
{
    TBitmap src(10, 10);
    EXPECT_THROW(GenerateOutpaintMask(nullptr, 10, 10), EAssertionFailed);
    EXPECT_THROW(GenerateOutpaintMask(&src, 0, 10), EAssertionFailed);
    EXPECT_THROW(GenerateOutpaintMask(&src, 10, -1), EAssertionFailed);
}
