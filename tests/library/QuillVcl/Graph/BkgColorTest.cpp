/*
 * Tests the border fill and detection routines: the fade and solid fills around a centred picture,
 * automatic placement, detection of black frames and border colours, frames drawn around or inside
 * a bitmap, and the error texts. The anonymous-namespace helpers build bitmaps pixel by pixel,
 * either from a function or from seeded noise. RefChannel, RefPixel and RefFadeEdges recompute the
 * fade the slow way. The fade tests first render a bitmap with ftSolid to get the fill, then run
 * the reference fade over it in place, and compare the result bit for bit with what the library
 * drew using ftFade.
 */
#include <gtest/gtest.h>
#include "support/ErrorOf.h"

#include "Platform/Errors.h"
#include "QuillVcl/Graph/Bitmap.h"
#include "QuillVcl/Graph/BkgColor.h"
#include "QuillVcl/Graph/Util.h"

#include <QColor>
#include <cmath>
#include <functional>
#include <memory>
#include <random>

namespace {

// Reads each scan line as an array of 32-bit pixel words and converts the word at column x through
// PixelToColor; nothing is bounds-checked, so x and y must lie inside the bitmap.
TColor At(const TBitmap& b, int x, int y)
{
    return PixelToColor(reinterpret_cast<const uint32_t*>(b.ScanLine(y))[x]);
}

// Mirror of At: writes the converted colour straight into the scan line, with no bounds check.
void Put(TBitmap& b, int x, int y, TColor c)
{
    reinterpret_cast<uint32_t*>(b.ScanLine(y))[x] = ColorToPixel(c);
}

// Fills row by row, calling fn once per pixel; the caller owns the returned bitmap.
std::unique_ptr<TBitmap> Make(int w, int h, const std::function<TColor(int, int)>& fn)
{
    auto b = std::make_unique<TBitmap>(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) Put(*b, x, y, fn(x, y));
    return b;
}

// A fixed seed gives the same bitmap every time it is called with the same arguments, so failures
// can be reproduced; lo and hi bound every channel, e.g. 20..235 keeps channels away from 0 and
// 255.
std::unique_ptr<TBitmap> Noise(int w, int h, unsigned seed, int lo = 0, int hi = 255)
{
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> d(lo, hi);
    return Make(w, h, [&](int, int) { return RGBToColor(uint8_t(d(rng)), uint8_t(d(rng)), uint8_t(d(rng))); });
}

std::unique_ptr<TBitmap> Solid(int w, int h, TColor c)
{
    return Make(w, h, [c](int, int) { return c; });
}

// Compares width pixels from column x0 of row ya in a against row yb in b, so a picture shifted
// vertically can be checked against its source; it stops at the first difference.
bool SameRow(const TBitmap& a, int ya, const TBitmap& b, int yb, int x0, int width)
{
    for (int x = 0; x < width; ++x)
        if (At(a, x0 + x, ya) != At(b, x0 + x, yb)) return false;
    return true;
}

// Every field not set here keeps its RBkgColorParams default.
RBkgColorParams Params(TFillType fill, TEffectShape shape, TEffectColor color)
{
    RBkgColorParams p;
    p.FillType = fill;
    p.EffectShape = shape;
    p.EffectColor = color;
    return p;
}

// The fade written out plainly: one pixel and one channel at a time, in
// double precision, rounding half to even.
uint8_t RefChannel(int l, int c, int r, int target, const RBkgColorParams& p)
{
    // NeighborWeight and FadeSpeed are percentages, so the defaults of 100 and 200 become a weight
    // of 1.0 and a step of 2.0 levels.
    const double w = p.NeighborWeight / 100.0, s = p.FadeSpeed / 100.0;
    // The sum is always divided by 3, whatever the weight: with weight 0.37 and l = c = r = 100
    // the average is (37 + 100 + 37) / 3 = 58.
    double a = (w * l + c + w * r) / 3;
    // Clamping keeps weights such as 400 or -100 in range; nearbyint in the default rounding mode
    // rounds halves to even, so 127.5 becomes 128 and 2.5 becomes 2.
    a = std::nearbyint(std::clamp(a, 0.0, 255.0));
    // The band around the target is cut to 0..255; with EdgeSmear 0 it holds only the target
    // itself.
    const int lo = std::max(0, target - p.EdgeSmear), hi = std::min(255, target + p.EdgeSmear);
    // An average inside the band is kept as it is, with no step, so EdgeSmear 255 turns the fade
    // into a pure blur.
    if (a >= lo && a <= hi) return uint8_t(a);
    // Otherwise the value moves one step towards the target: 100 towards 0 with step 2 gives 98. A
    // value equal to the target never gets here, because it lies in the band.
    a = target < a ? a - s : a + s;
    // A step of 0.5 leaves halves, which are rounded to even here like the average.
    return uint8_t(std::nearbyint(std::clamp(a, 0.0, 255.0)));
}

TColor RefPixel(TColor l, TColor c, TColor r, TColor target, const RBkgColorParams& p)
{
    return RGBToColor(RefChannel(GetRValue(l), GetRValue(c), GetRValue(r), GetRValue(target), p),
                      RefChannel(GetGValue(l), GetGValue(c), GetGValue(r), GetGValue(target), p),
                      RefChannel(GetBValue(l), GetBValue(c), GetBValue(r), GetBValue(target), p));
}

// Works in place on out, where the picture covers columns xoff..xend-1 and rows yoff..yend-1. Each
// new row or column is computed from the one written just before it, so the fade spreads outwards
// one line at a time. colors holds the targets for the top, bottom, left and right sides, in that
// order.
void RefFadeEdges(TBitmap& out, const RBkgColorParams& p, TBorderSides sides, const TColor (&colors)[4], int xoff,
                  int yoff, int xend, int yend)
{
    const int D = p.NeighborDist, W = out.Width(), H = out.Height();
    auto row = [&](int cur, int nw, TColor t) {
        // Only columns whose neighbours x - D and x + D stay inside the picture span are written,
        // so D columns at each end keep the fill that was there.
        for (int x = xoff + D; x <= xend - D - 1; ++x)
            Put(out, x, nw, RefPixel(At(out, x - D, cur), At(out, x, cur), At(out, x + D, cur), t, p));
    };
    auto col = [&](int cur, int nw, TColor t) {
        for (int y = yoff + D; y <= yend - D - 1; ++y)
            Put(out, nw, y, RefPixel(At(out, cur, y - D), At(out, cur, y), At(out, cur, y + D), t, p));
    };
    // The top side runs from the picture's first row outwards: with yoff 200, row 200 gives row
    // 199, and so on until row 1 gives row 0.
    if (sides & sdTop)
        for (int r = yoff; r >= 1; --r) row(r, r - 1, colors[0]);
    // The bottom side starts from the picture's last row (yend - 1) and writes each row below it,
    // down to H - 1.
    if (sides & sdBottom)
        for (int r = yend - 1; r <= H - 2; ++r) row(r, r + 1, colors[1]);
    // Columns are computed after the rows, and only for rows yoff + D .. yend - D - 1, so the side
    // bands never read the top or bottom bands.
    if (sides & sdLeft)
        for (int c = xoff; c >= 1; --c) col(c, c - 1, colors[2]);
    if (sides & sdRight)
        for (int c = xend - 1; c <= W - 2; ++c) col(c, c + 1, colors[3]);
}

}  // namespace

// ------------------------------------------------------------------ fade

TEST(FadeBorder, LetterboxWritesOnlyTheBandsOutwards)
{
    // Vertical colour bands: a blur keeps them, so every written row differs
    // from the plain fill.
    auto inp = Make(1920, 800, [](int x, int y) {
        // R changes every 7 columns, and G and B change with x, so every row of the picture holds
        // bands of different colours.
        return RGBToColor(uint8_t((x / 7) * 13), uint8_t(x * 255 / 1919), uint8_t((y * 3 + x) & 0xFF));
    });
    RBkgColorParams p = Params(ftFade, esRectangles, ecUserColor);
    p.EdgeSmear = 255;  // every average lies in the band: pure blur
    TBitmap faded(1920, 1200), plain(1920, 1200);
    {
        // Each run gets a fresh copy, because FadeBorderAuto may change its input (the frame test
        // below sees it crop the picture and change its format).
        TBitmap copy;
        copy.Assign(*inp);
        FadeBorderAuto(&copy, &faded, p);
        // The second run, with ftSolid, gives the plain fill: the comparison target for the
        // written rows, and the base the reference fade starts from.
        p.FillType = ftSolid;
        copy.Assign(*inp);
        FadeBorderAuto(&copy, &plain, p);
    }
    // A 1920x800 picture in a 1920x1200 output is centred at yoff = (1200 - 800) / 2 = 200, so
    // output row y holds input row y - 200.
    for (int y = 200; y < 1000; ++y) ASSERT_TRUE(SameRow(faded, y, *inp, y - 200, 0, 1920)) << "row " << y;
    for (int y : {0, 1, 100, 199, 1000, 1001, 1100, 1199})
        EXPECT_FALSE(SameRow(faded, y, plain, y, 0, 1920)) << "row " << y;
    // Corners (NeighborDist columns each side) keep the shape.
    for (int y : {0, 199, 1000, 1199}) {
        EXPECT_EQ(At(faded, 0, y), At(plain, 0, y));
        EXPECT_EQ(At(faded, 1919, y), At(plain, 1919, y));
    }

    // Row by row from the picture outwards, as the plain formula says.
    const TColor colors[4] = {p.Color, p.Color, p.Color, p.Color};
    p.FillType = ftFade;
    // The picture is as wide as the output, so only the top and bottom are faded. The picture
    // spans rows 200..999 over the full width (xoff 0, xend 1920).
    RefFadeEdges(plain, p, sdTop | sdBottom, colors, 0, 200, 1920, 1000);
    EXPECT_EQ(faded.Image(), plain.Image());
}

TEST(FadeBorder, FastLoopsMatchThePlainFormula)
{
    // One fade configuration, with the input and output sizes.
    struct Case {
        const char* name;
        int fadeSpeed, weight, dist, smear;
        TEffectColor color;
        int inpW, inpH, outW, outH;
    };
    // The cases cover rounding ties (step 50, weight 50), weights that push the average out of
    // range, a smear band, D = 0 and an input as wide as the output.
    const Case cases[] = {
        {"defaults", 200, 100, 2, 0, ecUserColor, 20, 16, 40, 30},
        {"fractional weight", 200, 37, 2, 0, ecUserColor, 20, 16, 41, 31},
        {"half steps tie to even", 50, 100, 1, 0, ecUserColor, 20, 16, 40, 30},
        {"weight with ties", 150, 50, 1, 0, ecAutoDetBorder, 20, 16, 40, 30},
        {"smear band", 300, 100, 3, 40, ecAutoDetBorder, 24, 20, 50, 44},
        {"no neighbours", 200, 100, 0, 0, ecImageAverage, 20, 16, 40, 30},
        {"heavy weight clamps", 200, 400, 2, 0, ecUserColor, 20, 16, 40, 30},
        {"negative weight clamps", 200, -100, 2, 0, ecUserColor, 20, 16, 40, 30},
        {"width only", 200, 100, 2, 0, ecUserColor, 40, 16, 40, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RBkgColorParams p = Params(ftSolid, esTriangles, c.color);
        p.FadeSpeed = c.fadeSpeed;
        p.NeighborWeight = c.weight;
        p.NeighborDist = c.dist;
        p.EdgeSmear = uint8_t(c.smear);
        p.Color = RGBToColor(30, 200, 121);
        auto inp = Noise(c.inpW, c.inpH, 7, 20, 235);
        // A picture as wide as the output (the "width only" case) has no side bands, so only the
        // top and bottom are filled.
        const TBorderSides sides = c.inpW < c.outW ? kAllSides : TBorderSides(sdTop | sdBottom);

        TBitmap expected(c.outW, c.outH);
        // The solid render gives exactly the fill the ftFade run starts from; the reference then
        // fades it in place.
        FadeBorder(inp.get(), &expected, p, sides);
        TColor colors[4];
        // The side targets are picked per source: the user colour, the picture average, or the
        // dominant colour of side i, with i in the same top, bottom, left, right order as
        // RefFadeEdges.
        for (int i = 0; i < 4; ++i)
            colors[i] = c.color == ecUserColor      ? p.Color
                      : c.color == ecImageAverage ? GetAverageColor(inp.get(), false)
                                                  : GetBorderDominantColor(inp.get(), i, p.Tolerance);
        // Integer halving puts an odd extra pixel after the picture: output width 41 with input 20
        // gives xoff 10 and leaves 11 columns on the right.
        const int xoff = (c.outW - c.inpW) / 2, yoff = (c.outH - c.inpH) / 2;
        RefFadeEdges(expected, p, sides, colors, xoff, yoff, xoff + c.inpW, yoff + c.inpH);

        p.FillType = ftFade;
        TBitmap out(c.outW, c.outH);
        FadeBorder(inp.get(), &out, p, sides);
        EXPECT_EQ(out.Image(), expected.Image());
    }
}

TEST(FadeBorder, DefaultsFadeTowardsTheSideColour)
{
    // A 200x40 picture in a 200x80 output lands on rows 20..59, with the default step of 2 and
    // weight 100.
    auto inp = Solid(200, 40, RGBToColor(100, 100, 100));
    RBkgColorParams p = Params(ftFade, esOneColor, ecUserColor);
    p.Color = RGBToColor(0, 100, 200);
    TBitmap out(200, 80);
    FadeBorder(inp.get(), &out, p, sdTop | sdBottom);
    // Row 19 is the first step from the picture: 2 levels towards the colour.
    EXPECT_EQ(At(out, 100, 19), RGBToColor(98, 100, 102));
    EXPECT_EQ(At(out, 100, 60), RGBToColor(98, 100, 102));
    // Row 0 is 20 steps from row 20: R goes 100 - 2*20 = 60 and B 100 + 2*20 = 140, while G
    // already equals the target and stays at 100.
    EXPECT_EQ(At(out, 100, 0), RGBToColor(60, 100, 140));   // 20 steps
    EXPECT_EQ(At(out, 100, 79), RGBToColor(60, 100, 140));
    // Columns 1 and 198 lie within NeighborDist (2) of the edges, so they are never written by the
    // fade.
    EXPECT_EQ(At(out, 1, 0), p.Color);                      // corners keep the fill
    EXPECT_EQ(At(out, 198, 79), p.Color);
}

// ------------------------------------------------------------- placement

TEST(FadeBorderAuto, APictureOfTheOutputsSizeIsHandedOnAndEachSideKeepsItsLaterDrawing)
{
    auto pic = Noise(64, 48, 9);
    // A deep copy, so the later drawing on pic cannot change the reference.
    const QImage original = pic->Image().copy();
    auto out = Solid(64, 48, clLime);
    FadeBorderAuto(pic.get(), out.get(), Params(ftFade, esOneColor, ecUserColor));
    EXPECT_EQ(out->Image(), original);
    EXPECT_EQ(out->Image().constBits(), pic->Image().constBits()) << "shared, not copied";
    // A drawing on either one changes that one only.
    Put(*pic, 3, 3, clRed);
    Put(*out, 5, 5, clBlue);
    EXPECT_EQ(At(*out, 3, 3), PixelToColor(reinterpret_cast<const uint32_t*>(original.constScanLine(3))[3]));
    EXPECT_EQ(At(*pic, 5, 5), PixelToColor(reinterpret_cast<const uint32_t*>(original.constScanLine(5))[5]));
    EXPECT_EQ(At(*out, 5, 5), clBlue);
    EXPECT_EQ(At(*pic, 3, 3), clRed);
}

TEST(FadeBorderAuto, TheBandsASmallerPictureLeavesTakeTheBackgroundOverAnOlderPicture)
{
    // The output held another picture before: every pixel outside the new
    // one is the background colour, every pixel inside is the picture's.
    struct Case {
        QSize Pic;
        const char* What;
    } cases[] = {
        {{120, 80}, "narrower and lower"},
        {{200, 60}, "as wide, lower"},
        {{90, 150}, "narrower, as high"},
    };
    for (const Case& c : cases) {
        auto pic = Noise(c.Pic.width(), c.Pic.height(), 11, 20, 200);
        // Noise stands for the earlier picture that the new fill has to cover.
        auto out = Noise(200, 150, 12);
        RBkgColorParams p = Params(ftSolid, esOneColor, ecUserColor);
        p.Color = RGBToColor(7, 77, 177);
        FadeBorderAuto(pic.get(), out.get(), p);
        // The picture is centred with integer halves: 120x80 in 200x150 starts at (40, 35).
        const QRect inside(QPoint((200 - c.Pic.width()) / 2, (150 - c.Pic.height()) / 2), c.Pic);
        // Counts the mismatches instead of asserting per pixel, so a failure prints one number
        // rather than thousands of lines.
        int wrong = 0;
        for (int y = 0; y < 150; ++y)
            for (int x = 0; x < 200; ++x) {
                const TColor want =
                    inside.contains(x, y) ? At(*pic, x - inside.x(), y - inside.y()) : p.Color;
                wrong += At(*out, x, y) != want;
            }
        EXPECT_EQ(wrong, 0) << c.What;
    }
}

TEST(FadeBorderAuto, SmallOrLargerPicturesOnlyDraw)
{
    // Too small to fill: the output stays as it was.
    auto tiny = Noise(10, 10, 3);
    auto out = Solid(50, 50, clLime);
    const QImage before = out->Image().copy();
    FadeBorderAuto(tiny.get(), out.get(), Params(ftFade, esOneColor, ecUserColor));
    EXPECT_EQ(out->Image(), before);

    // Narrower but taller: drawn centred and cropped, side bands untouched.
    auto tall = Noise(100, 300, 4);
    out = Solid(200, 200, clLime);
    FadeBorderAuto(tall.get(), out.get(), Params(ftFade, esOneColor, ecUserColor));
    EXPECT_EQ(At(*out, 0, 0), clLime);
    EXPECT_EQ(At(*out, 49, 199), clLime);
    EXPECT_EQ(At(*out, 150, 100), clLime);
    EXPECT_EQ(out->Image().copy(50, 0, 100, 200), tall->Image().copy(0, 50, 100, 200));

    // Wider but less high: the same along the other axis.
    auto wide = Noise(300, 100, 5);
    out = Solid(200, 200, clLime);
    FadeBorderAuto(wide.get(), out.get(), Params(ftFade, esRectangles, ecImageAverage));
    EXPECT_EQ(At(*out, 100, 49), clLime);
    EXPECT_EQ(At(*out, 100, 150), clLime);
    EXPECT_EQ(out->Image().copy(0, 50, 200, 100), wide->Image().copy(50, 0, 200, 100));

    // Larger in both directions: centred crop, no fill.
    auto big = Noise(301, 260, 6);
    out = Solid(200, 200, clLime);
    FadeBorderAuto(big.get(), out.get(), Params(ftFade, esOneColor, ecUserColor));
    EXPECT_EQ(out->Image(), big->Image().copy(50, 30, 200, 200));
}

TEST(FadeBorderAuto, CutsAThinBlackFrameAndMakesBothPf24bit)
{
    auto inp = Make(200, 150, [](int x, int y) {
        if (x == 0 || y == 0 || x == 199 || y == 149) return clBlack;
        return RGBToColor(uint8_t(60 + x % 100), uint8_t(80 + y), 90);
    });
    EXPECT_TRUE(HasBlackBorder(inp.get(), 6));
    // Taken before FadeBorderAuto crops inp, so the picture's inner part can still be checked
    // afterwards.
    auto keep = Make(200, 150, [&](int x, int y) { return At(*inp, x, y); });
    // Both bitmaps start as pf32bit, to check that each one comes out as pf24bit.
    inp->SetPixelFormat(pf32bit);
    TBitmap out(400, 300, pf32bit);
    FadeBorderAuto(inp.get(), &out, Params(ftSolid, esOneColor, ecUserColor));
    EXPECT_EQ(inp->PixelFormat(), pf24bit);
    EXPECT_EQ(out.PixelFormat(), pf24bit);
    // A one-pixel frame is cut from each side: 200 - 2 = 198 and 150 - 2 = 148.
    ASSERT_EQ(inp->Width(), 198);
    ASSERT_EQ(inp->Height(), 148);
    // 198 x 148 centred: offsets 101 and 76.
    EXPECT_EQ(out.Image().copy(101, 76, 198, 148), keep->Image().copy(1, 1, 198, 148));
    // Column 100 lies left of the picture, which starts at 101, so it holds the default background
    // colour.
    EXPECT_EQ(At(out, 100, 150), RBkgColorParams().Color);

    // Letterbox bars of 100 pixels are picture content, not a frame.
    auto letterbox = Make(400, 400, [](int x, int y) {
        return (y < 100 || y >= 300 || x == 0 || x == 399) ? clBlack : RGBToColor(120, 130, 140);
    });
    EXPECT_FALSE(HasBlackBorder(letterbox.get(), 6));
    TBitmap out2(800, 500);
    FadeBorderAuto(letterbox.get(), &out2, Params(ftSolid, esOneColor, ecUserColor));
    // The width is unchanged, so nothing was cut from the letterboxed picture.
    EXPECT_EQ(letterbox->Width(), 400);
}

TEST(FadeBorder, ShapesAndColourSources)
{
    // Edges in four colours; the left and right columns decide the halves.
    auto inp = Make(100, 200, [](int x, int y) {
        if (y == 0) return clRed;
        if (y == 199) return clBlue;
        if (x == 0) return clLime;
        if (x == 99) return clYellow;
        return RGBToColor(128, 128, 128);
    });
    TBitmap out(300, 200);
    // A 100x200 picture in 300x200 sits at columns 100..199, leaving side bands 0..99 and
    // 200..299.
    FadeBorder(inp.get(), &out, Params(ftSolid, esRectangles, ecAutoDetBorder), sdLeft | sdRight);
    EXPECT_EQ(At(out, 10, 100), clLime);
    EXPECT_EQ(At(out, 98, 10), clLime);
    EXPECT_EQ(At(out, 201, 10), clYellow);
    EXPECT_EQ(At(out, 290, 190), clYellow);
    // Column 100 is the picture's first column, which is lime apart from the corners.
    EXPECT_EQ(At(out, 100, 100), At(*inp, 0, 100));

    // One colour: the first side that is filled (left here).
    FadeBorder(inp.get(), &out, Params(ftSolid, esOneColor, ecAutoDetBorder), sdLeft | sdRight);
    EXPECT_EQ(At(out, 290, 190), clLime);

    // Triangles: each side's wedge in its own colour.
    auto land = Make(100, 50, [](int x, int y) {
        if (y == 0) return clRed;
        if (y == 49) return clBlue;
        if (x == 0) return clLime;
        if (x == 99) return clYellow;
        return RGBToColor(128, 128, 128);
    });
    // A 100x50 picture in 200x150 sits at offset (50, 50), leaving a band on all four sides.
    TBitmap tri(200, 150);
    FadeBorder(land.get(), &tri, Params(ftSolid, esTriangles, ecAutoDetBorder), kAllSides);
    EXPECT_EQ(At(tri, 100, 10), clRed);
    EXPECT_EQ(At(tri, 100, 140), clBlue);
    EXPECT_EQ(At(tri, 10, 75), clLime);
    EXPECT_EQ(At(tri, 190, 75), clYellow);

    // Picture average.
    auto two = Make(20, 20, [](int x, int) { return x < 10 ? RGBToColor(100, 0, 50) : RGBToColor(201, 10, 50); });
    TBitmap avg(40, 20);
    FadeBorder(two.get(), &avg, Params(ftSolid, esOneColor, ecImageAverage), sdLeft | sdRight);
    // R averages (100 + 201) / 2 = 150.5 and ends at 150; G is (0 + 10) / 2 = 5.
    EXPECT_EQ(At(avg, 0, 0), RGBToColor(150, 5, 50));
}

// ------------------------------------------------------------- detection

TEST(BorderDetection, DominantColour)
{
    auto half = Make(10, 10, [](int x, int) { return x < 5 ? clRed : clBlue; });
    // The side index runs top, bottom, left, right. Here the left column is red and the right
    // column blue, while the top row is half of each.
    EXPECT_EQ(GetBorderDominantColor(half.get(), 0, 8), clRed);  // tie: red came first
    EXPECT_EQ(GetBorderDominantColor(half.get(), 2, 8), clRed);
    EXPECT_EQ(GetBorderDominantColor(half.get(), 3, 8), clBlue);
    auto flipped = Make(10, 10, [](int x, int) { return x < 5 ? clBlue : clRed; });
    EXPECT_EQ(GetBorderDominantColor(flipped.get(), 1, 8), clBlue);

    // Similar colours join the first group; the group keeps its first colour.
    auto near = Make(10, 4, [](int x, int) {
        const uint8_t v[10] = {10, 14, 18, 200, 200, 200, 21, 22, 23, 24};
        return RGBToColor(v[x], v[x], v[x]);
    });
    // With tolerance 20, the values 10, 14, 18 and 21..24 all fall within 20 of 10.
    EXPECT_EQ(GetBorderDominantColor(near.get(), 0, 20), RGBToColor(10, 10, 10));    // 7 against 3
    // Groups 10, 14, 18, 200 (3), 21 (21, 22, 23), 24: the older of the two threes.
    EXPECT_EQ(GetBorderDominantColor(near.get(), 0, 3), RGBToColor(200, 200, 200));
    EXPECT_EQ(GetBorderDominantColor(Solid(3, 10, clRed).get(), 0, 8), kNoBorderColor);
}

TEST(BorderDetection, BlackLinesAndFrames)
{
    // Channel sums divide separately, then the mean of the three.
    auto row = Make(4, 4, [](int, int y) { return y == 1 ? RGBToColor(7, 7, 5) : RGBToColor(9, 9, 9); });
    // Row 1 averages (7 + 7 + 5) / 3 = 6, which passes threshold 6 but fails 5; row 0 averages 9,
    // which is above 8.
    EXPECT_TRUE(LineIsBlack(row.get(), 1, 6));
    EXPECT_FALSE(LineIsBlack(row.get(), 1, 5));
    EXPECT_FALSE(LineIsBlack(row.get(), 0, 8));
    // In column 2, R and G sum to 34 / 4 = 8 and B to 32 / 4 = 8, so the mean of 8 is within 9.
    EXPECT_TRUE(ColumnIsBlack(row.get(), 2, 9));

    auto frame = [](int w, int h, int thickness) {
        return Make(w, h, [=](int x, int y) {
            const bool edge = x < thickness || y < thickness || x >= w - thickness || y >= h - thickness;
            return edge ? RGBToColor(3, 3, 3) : RGBToColor(90, 100, 110);
        });
    };
    EXPECT_TRUE(HasBlackBorder(frame(20, 20, 1).get(), 6));
    EXPECT_TRUE(HasBlackBorder(frame(20, 20, 3).get(), 6));
    EXPECT_FALSE(HasBlackBorder(frame(20, 20, 4).get(), 6));  // row 3 is black too
    // A bitmap only 3 pixels wide is not taken as framed, even though every pixel of it is frame.
    EXPECT_FALSE(HasBlackBorder(frame(3, 20, 1).get(), 6));
    EXPECT_FALSE(HasBlackBorder(Noise(20, 20, 9, 100, 200).get(), 6));

    auto b = frame(20, 10, 1);
    // Strips one pixel from every side: 20x10 becomes 18x8, and (0, 0) is the old (1, 1).
    RemoveBorder(b.get());
    EXPECT_EQ(b->Width(), 18);
    EXPECT_EQ(b->Height(), 8);
    EXPECT_EQ(At(*b, 0, 0), RGBToColor(90, 100, 110));
    EXPECT_EQ(At(*b, 17, 7), RGBToColor(90, 100, 110));
}

// ---------------------------------------------------------------- frames

TEST(BorderFrames, OutsideAndInside)
{
    const TColor c = RGBToColor(200, 100, 50);
    auto pic = Solid(100, 50, clWhite);
    // Grows the bitmap by the width on every side (100 + 2*2 = 104) and makes it pf24bit. The
    // outer ring takes the colour, the next ring 50% brightness, and the picture's own outermost
    // pixels 40%.
    ApplyBorderRectOut(pic.get(), 2, c, true);
    ASSERT_EQ(pic->Width(), 104);
    ASSERT_EQ(pic->Height(), 54);
    EXPECT_EQ(pic->PixelFormat(), pf24bit);
    EXPECT_EQ(At(*pic, 0, 0), c);
    EXPECT_EQ(At(*pic, 1, 27), ChangeBrightness(c, 50));
    EXPECT_EQ(At(*pic, 102, 52), ChangeBrightness(c, 50));
    EXPECT_EQ(At(*pic, 2, 2), ChangeBrightness(c, 40));     // picture's own outline
    EXPECT_EQ(At(*pic, 101, 51), ChangeBrightness(c, 40));
    EXPECT_EQ(At(*pic, 3, 3), clWhite);
    EXPECT_EQ(At(*pic, 100, 50), clWhite);

    auto flat = Solid(10, 10, clWhite);
    ApplyBorderRectOut(flat.get(), 1, c, false);
    EXPECT_EQ(At(*flat, 0, 0), c);
    EXPECT_EQ(At(*flat, 1, 1), ChangeBrightness(c, 40));
    // Width 0 adds nothing, so the bitmap keeps the 12 pixels it got from the call above.
    ApplyBorderRectOut(flat.get(), 0, c, false);
    EXPECT_EQ(flat->Width(), 12);

    auto in = Solid(100, 50, clWhite);
    // Draws 3 rings inside the bitmap without resizing it, and leaves the brush colour set to c.
    ApplyBorderRectIn(in.get(), 3, c);
    for (int x : {0, 1, 2, 97, 98, 99}) EXPECT_EQ(At(*in, x, 25), c) << x;
    for (int x : {3, 50, 96}) EXPECT_EQ(At(*in, x, 25), clWhite) << x;
    for (int y : {0, 1, 2, 47, 48, 49}) EXPECT_EQ(At(*in, 50, y), c) << y;
    EXPECT_EQ(At(*in, 50, 3), clWhite);
    EXPECT_EQ(in->Canvas().Brush.Color, c);

    // More frames than fit: they stop where they meet.
    auto narrow = Solid(6, 40, clWhite);
    // 1 << 30 rings stop where they meet in the middle, so the whole 6-wide bitmap takes the
    // colour.
    ApplyBorderRectIn(narrow.get(), 1 << 30, c);
    EXPECT_EQ(narrow->Image(), Solid(6, 40, c)->Image());
}

// ---------------------------------------------------------------- errors

TEST(BorderFill, ErrorTexts)
{
    auto pic = Solid(20, 20, clRed);
    TBitmap out(40, 40);
    auto p32 = Solid(20, 20, clRed);
    p32->SetPixelFormat(pf32bit);
    TBitmap out32(40, 40, pf32bit);
    RFadeState st;
    // ProcessColumn needs a prepared fade state, so one is built once for its two cases.
    PrepareFadeColor(clRed, RBkgColorParams(), st);
    const RBkgColorParams p;

    const std::pair<std::function<void()>, QString> cases[] = {
        {[&] { FadeBorderAuto(nullptr, &out, p); }, "FadeBorderAuto: InpBmp parameter cannot be nil"},
        {[&] { FadeBorderAuto(pic.get(), nullptr, p); }, "FadeBorderAuto: OutBMP parameter cannot be nil"},
        {[&] { FadeBorder(nullptr, &out, p, kAllSides); }, "FadeBorder: InpBmp parameter cannot be nil"},
        {[&] { FadeBorder(pic.get(), nullptr, p, kAllSides); }, "FadeBorder: OutBMP parameter cannot be nil"},
        {[&] { FadeBorder(p32.get(), &out, p, kAllSides); }, "FadeBorder: InpBMP must be pf24bit"},
        {[&] { FadeBorder(pic.get(), &out32, p, kAllSides); }, "FadeBorder: OutBMP must be pf24bit"},
        {[&] { GetBorderDominantColor(nullptr, 0, 8); }, "GetBorderDominantColor: BMP parameter cannot be nil"},
        {[&] { HasBlackBorder(nullptr, 6); }, "HasBlackBorder: BMP parameter cannot be nil"},
        {[&] { HasBlackBorder(p32.get(), 6); }, "HasBlackBorder: BMP must be pf24bit"},
        {[&] { LineIsBlack(nullptr, 0, 6); }, "LineIsBlack: BMP parameter cannot be nil"},
        {[&] { LineIsBlack(pic.get(), -1, 6); }, "LineIsBlack: RowNo is out of range: -1"},
        {[&] { LineIsBlack(pic.get(), 20, 6); }, "LineIsBlack: RowNo is out of range: 20"},
        {[&] { ColumnIsBlack(nullptr, 0, 6); }, "ColumnIsBlack: BMP parameter cannot be nil"},
        {[&] { ColumnIsBlack(pic.get(), -3, 6); }, "ColumnIsBlack: ColNo is out of range: -3"},
        {[&] { ColumnIsBlack(pic.get(), 20, 6); }, "ColumnIsBlack: ColNo is out of range: 20"},
        {[&] { ProcessColumn(&out, -1, 0, 0, 40, st); }, "ProcessColumn: Invalid CurColumn: -1"},
        {[&] { ProcessColumn(&out, 40, 39, 0, 40, st); }, "ProcessColumn: Invalid CurColumn: 40. OutBMP.Width: 40"},
        {[&] { ApplyBorderRectOut(nullptr, 2, clRed, true); }, "ApplyBorderRectOut: BMP parameter cannot be nil"},
        {[&] { ApplyBorderRectIn(nullptr, 2, clRed); }, "ApplyBorderRectIn: BMP parameter cannot be nil"},
    };
    // ErrorOf runs the call and yields the text of the exception it throws.
    for (const auto& [fn, text] : cases) EXPECT_EQ(ErrorOf(fn), text);

    // The checks run before anything is drawn.
    const QImage before = out.Image().copy();
    // The pixel format check must throw before FadeBorder writes anything, so out must match the
    // snapshot.
    EXPECT_THROW(FadeBorder(p32.get(), &out, p, kAllSides), EAssertionFailed);
    EXPECT_EQ(out.Image(), before);
}
