/*
 * Tests the bitmap wrapper, its canvas and the pixel routines against worked numbers, Qt's own
 * painter and per-pixel formulas. Helpers read raw 32-bit pixels straight from scan lines, build
 * seeded random opaque pictures, and scope the process-wide picture memory limit so that it
 * returns to zero. Most tests set a fast path beside a reference: the work-format canvas beside a
 * 32-bit one, each forced blend form beside the rounded source-over formula, and the premultiplied
 * blend beside QPainter. The test that forces blend forms sets the automatic form back before it
 * ends.
 */
#include <gtest/gtest.h>

#include <QImageReader>
#include <QPainter>

#include "Platform/Bitmap.h"
#include "Platform/Errors.h"
#include "Platform/PaintWatch.h"
#include "Platform/PixelOps.h"

#include <random>

namespace {

// Reads the pixel at (x, y) as one 32-bit word in memory order. It suits only 32-bit-per-pixel
// formats and in-range coordinates, because it indexes the scan line with no bounds check.
uint32_t Px(const QImage& img, int x, int y)
{
    return reinterpret_cast<const uint32_t*>(img.constScanLine(y))[x];
}

// Each pixel gets a seeded random colour with the top byte forced to 0xFF. The same seed always
// gives the same picture, and the alpha byte never varies.
QImage RandomImage(int w, int h, unsigned seed)
{
    QImage img(w, h, kWorkFormat);
    std::mt19937 rng(seed);
    for (int y = 0; y < h; ++y) {
        auto* p = reinterpret_cast<uint32_t*>(img.scanLine(y));
        for (int x = 0; x < w; ++x) p[x] = 0xFF000000u | (rng() & 0xFFFFFF);
    }
    return img;
}

// Sets the picture memory limit for one scope and writes 0 back on destruction, so a failed
// assertion partway through a test still clears the limit before later tests run.
struct LimitGuard {
    explicit LimitGuard(uint64_t bytes) { SetImageMemoryLimit(bytes); }
    ~LimitGuard() { SetImageMemoryLimit(0); }
};

}  // namespace

TEST(Bitmap, Pf24bitIsTheWorkFormatWithBgrBytes)
{
    TBitmap bmp(3, 2);
    EXPECT_EQ(bmp.PixelFormat(), pf24bit);
    EXPECT_EQ(bmp.Image().format(), kWorkFormat);
    bmp.Image().fill(ColorToPixel(RGBToColor(10, 20, 30)));
    // Reading row 1 rather than row 0 also checks that ScanLine honours the row index.
    const uint8_t* p = bmp.ScanLine(1);
    EXPECT_EQ(p[0], 30);  // blue
    EXPECT_EQ(p[1], 20);  // green
    EXPECT_EQ(p[2], 10);  // red
}

TEST(Bitmap, SetSizeKeepsTopLeftAndFillsNewAreaWhite)
{
    TBitmap bmp(4, 4);
    bmp.Image().fill(ColorToPixel(clRed));
    // Width grows to 6 and height shrinks to 3 at once. Pixel (3, 2) lies inside the old 4 x 4
    // area and keeps its red, while (5, 0) lies in a new column and must be white.
    bmp.SetSize(6, 3);
    EXPECT_EQ(bmp.Width(), 6);
    EXPECT_EQ(bmp.Height(), 3);
    EXPECT_EQ(PixelToColor(Px(bmp.Image(), 3, 2)), clRed);
    EXPECT_EQ(PixelToColor(Px(bmp.Image(), 5, 0)), clWhite);
    // A zero dimension makes the bitmap empty even though the other dimension is 5.
    bmp.SetSize(0, 5);
    EXPECT_TRUE(bmp.Empty());
}

TEST(Bitmap, OutOfMemoryRaisesAndKeepsTheOldPicture)
{
    // 64 << 20 is 64 MiB. At 4 bytes per pixel, 100000 x 100000 needs about 40 GB and 20000 x
    // 20000 needs 1.6 GB, so both are far over the limit.
    LimitGuard limit(64 << 20);
    TBitmap bmp(10, 10);
    bmp.Image().fill(ColorToPixel(clBlue));
    // The failed resize throws without touching the current picture, so the width stays 10 and the
    // last pixel stays blue.
    EXPECT_THROW(bmp.SetSize(100000, 100000), EOutOfMemory);
    EXPECT_EQ(bmp.Width(), 10);
    EXPECT_EQ(PixelToColor(Px(bmp.Image(), 9, 9)), clBlue);
    // AllocImage enforces the same limit directly, not only through SetSize.
    EXPECT_THROW(AllocImage(20000, 20000, kWorkFormat), EOutOfMemory);
}

TEST(Bitmap, LargePicturesSitOnHugePageAlignedMemory)
{
    // 1920 x 1080 x 4 bytes: 2 MB-aligned, and an ordinary picture otherwise.
    QImage big = AllocImage(1920, 1080, kWorkFormat);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(big.constBits()) % (2u << 20), 0u);
    // Rows carry no padding: bytes per line is exactly the width times 4.
    EXPECT_EQ(big.bytesPerLine(), 1920 * 4);
    big.fill(ColorToPixel(clRed));
    QImage copy = big;
    copy.setPixel(5, 5, 0xFF0000FFu);  // detaches: the original keeps its pixel
    EXPECT_EQ(PixelToColor(Px(big, 5, 5)), clRed);
    EXPECT_EQ(copy.pixel(5, 5), 0xFF0000FFu);
    // A small request still yields an ordinary picture of the requested size.
    const QImage small = AllocImage(64, 64, kWorkFormat);
    EXPECT_EQ(small.size(), QSize(64, 64));

    // A limit set for pictures is Qt's readers' limit too.
    const int qtDefault = QImageReader::allocationLimit();
    {
        LimitGuard limit(64 << 20);
        // Qt's reader limit is counted in megabytes, so 64 << 20 bytes reads back as 64.
        EXPECT_EQ(QImageReader::allocationLimit(), 64);
    }
    // Leaving the guard's scope sets the limit to 0, and Qt's reader limit must then return to its
    // earlier value rather than become 0.
    EXPECT_EQ(QImageReader::allocationLimit(), qtDefault);
}

TEST(Bitmap, PixelFormatsMapToImageFormats)
{
    TBitmap bmp;
    // The format is set before the size, so the new 5 x 5 picture is created indexed and its
    // corner still reads white.
    bmp.SetPixelFormat(pf8bit);
    bmp.SetSize(5, 5);
    EXPECT_EQ(bmp.Image().format(), QImage::Format_Indexed8);
    EXPECT_EQ(bmp.Image().pixelColor(4, 4), QColor(Qt::white));
    // Changing the format of an existing picture converts it to ARGB32 and keeps its white pixels.
    bmp.SetPixelFormat(pf32bit);
    EXPECT_EQ(bmp.Image().format(), QImage::Format_ARGB32);
    EXPECT_EQ(bmp.Image().pixelColor(4, 4), QColor(Qt::white));

    // An RGB888 picture handed in is converted to the work format and reported as pf24bit.
    TBitmap fromRgb888(QImage(4, 4, QImage::Format_RGB888));
    EXPECT_EQ(fromRgb888.PixelFormat(), pf24bit);
    EXPECT_EQ(fromRgb888.Image().format(), kWorkFormat);
}

TEST(Canvas, FontPenAndBrushPersistBetweenCalls)
{
    TBitmap bmp(200, 60);
    TCanvas& c = bmp.Canvas();
    c.Brush.Color = clYellow;
    c.FillRect(QRect(0, 0, 200, 60));
    c.Font.Color = clBlue;
    c.Font.Size = 20;
    c.Brush.Style = bsClear;
    c.TextOut(5, 5, QStringLiteral("MMMM"));
    // The state is still there for the next call.
    EXPECT_EQ(c.Font.Color, clBlue);
    EXPECT_EQ(c.Brush.Style, bsClear);
    bool blue = false;
    // The loop looks for any blue pixel and stops the outer loop at the first row that has one.
    // This proves the font colour reached the picture without depending on glyph shapes.
    for (int y = 0; y < 60 && !blue; ++y)
        for (int x = 0; x < 200; ++x)
            if (PixelToColor(Px(bmp.Image(), x, y)) == clBlue) blue = true;
    EXPECT_TRUE(blue);
    EXPECT_EQ(PixelToColor(Px(bmp.Image(), 199, 59)), clYellow);  // transparent text background
    // Width grows with the text, which shows TextWidth measures with the canvas font.
    EXPECT_GT(c.TextWidth(QStringLiteral("MMMM")), c.TextWidth(QStringLiteral("MM")));
    // Bigger font, taller text.
    const int h20 = c.TextHeight(QStringLiteral("X"));
    c.Font.Size = 10;
    // TextHeight follows the current font size, so dropping from 20 to 10 must lower it.
    EXPECT_LT(c.TextHeight(QStringLiteral("X")), h20);
}

TEST(Canvas, OpaqueTextFillsItsCellWithTheBrush)
{
    TBitmap bmp(100, 40);
    bmp.Image().fill(ColorToPixel(clBlack));
    TCanvas& c = bmp.Canvas();
    c.Brush.Color = clLime;
    c.Font.Color = clRed;
    // With the brush style left as the canvas starts, the cell behind "i" is filled lime from (0,
    // 0). The far corner (99, 39) lies outside that cell and stays black.
    c.TextOut(0, 0, QStringLiteral("i"));
    EXPECT_EQ(PixelToColor(Px(bmp.Image(), 0, 0)), clLime);
    EXPECT_EQ(PixelToColor(Px(bmp.Image(), 99, 39)), clBlack);
}

TEST(Canvas, CopyRectMatchesPainterPathAndClips)
{
    // The pf24bit bitmap uses the work format and the pf32bit one a 32-bit format. The per-pixel
    // comparison masks off the top byte, because only the colour must agree.
    const QImage src = RandomImage(50, 40, 7);
    TBitmap fast(30, 30), slow(30, 30, pf32bit);
    // The destination starts at x = -5, so 5 source columns fall off the left edge. Destination
    // (0, 10) therefore receives source (10 + 5, 5) = (15, 5).
    fast.Canvas().CopyRect(QRect(-5, 10, 20, 25), src, QRect(10, 5, 20, 25));
    slow.Canvas().CopyRect(QRect(-5, 10, 20, 25), src, QRect(10, 5, 20, 25));
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 30; ++x)
            ASSERT_EQ(Px(fast.Image(), x, y) & 0xFFFFFF, Px(slow.Image(), x, y) & 0xFFFFFF) << x << "," << y;
    EXPECT_EQ(Px(fast.Image(), 0, 10), Px(src, 15, 5));
    // Row 9 lies above the destination rectangle, so it keeps the bitmap's initial white.
    EXPECT_EQ(PixelToColor(Px(fast.Image(), 0, 9)), clWhite);
}

TEST(PixelOps, AlphaBlendConstIsRoundedSourceOverAndClips)
{
    QImage dst(4, 4, kWorkFormat), src(4, 4, kWorkFormat);
    dst.fill(ColorToPixel(RGBToColor(200, 100, 0)));
    src.fill(ColorToPixel(RGBToColor(0, 0, 255)));
    // The 4 x 4 source placed at (2, -2) overlaps only destination columns 2..3 and rows 0..1.
    // Every other pixel keeps its old colour.
    AlphaBlendConst(dst, 2, -2, src, src.rect(), 20);
    // 200 * 235 / 255 = 184.3; 100 * 235 / 255 = 92.2; 255 * 20 / 255 = 20
    EXPECT_EQ(PixelToColor(Px(dst, 2, 0)), RGBToColor(184, 92, 20));
    EXPECT_EQ(PixelToColor(Px(dst, 3, 1)), RGBToColor(184, 92, 20));
    EXPECT_EQ(PixelToColor(Px(dst, 1, 0)), RGBToColor(200, 100, 0));
    EXPECT_EQ(PixelToColor(Px(dst, 2, 2)), RGBToColor(200, 100, 0));
    // The top byte of a blended pixel stays 0xFF.
    EXPECT_EQ(Px(dst, 2, 0) >> 24, 0xFFu);

    // Against the formula on random data, every alpha edge.
    const QImage a = RandomImage(16, 3, 1), b = RandomImage(16, 3, 2);
    // These alphas cover both ends and the middle, where rounding of halves matters.
    for (int alpha : {0, 1, 127, 128, 254, 255}) {
        QImage d = a.copy();
        AlphaBlendConst(d, 0, 0, b, b.rect(), uint8_t(alpha));
        for (int x = 0; x < 16; ++x)
            for (int sh : {0, 8, 16}) {
                const int s = (Px(b, x, 1) >> sh) & 0xFF, t = (Px(a, x, 1) >> sh) & 0xFF;
                // The reference is the weighted mean of source and target, rounded to nearest by
                // adding 0.5. For example, s = 200, t = 0 and alpha = 128 give 25600 / 255 =
                // 100.39, which rounds to 100.
                const int want = int((s * alpha + t * (255 - alpha)) / 255.0 + 0.5);
                ASSERT_EQ(int((Px(d, x, 1) >> sh) & 0xFF), want) << alpha;
            }
    }
    // A 24-bit-per-pixel destination is rejected by an assertion instead of being read as 32-bit.
    QImage wrong(2, 2, QImage::Format_RGB888);
    EXPECT_THROW(AlphaBlendConst(wrong, 0, 0, src, src.rect(), 1), EAssertionFailed);
}

TEST(PixelOps, PremultipliedBlendGivesThePainterBytes)
{
    // Every alpha over every under value, in colours from none to the
    // alpha itself, against QPainter's source-over of the same picture.
    QImage over(256, 256, QImage::Format_ARGB32_Premultiplied), under(256, 256, kWorkFormat);
    std::mt19937 rng(5);
    for (int y = 0; y < 256; ++y) {
        auto* o = reinterpret_cast<uint32_t*>(over.scanLine(y));
        auto* u = reinterpret_cast<uint32_t*>(under.scanLine(y));
        for (int x = 0; x < 256; ++x) {
            const uint32_t a = uint32_t(x);
            // No colour component may exceed alpha, as premultiplied data requires. Here c is at
            // most a, a - c is at most a, and (c + a) / 2 is at most a.
            const uint32_t c = a == 0 ? 0 : uint32_t(rng() % (a + 1));
            o[x] = a << 24 | c << 16 | (a - c) << 8 | (c + a) / 2;
            // Red equals the row and green equals 255 minus the row, so the rows sweep every under
            // value in those two channels.
            u[x] = 0xFF000000u | uint32_t(y) << 16 | uint32_t(255 - y) << 8 | uint32_t(rng() & 0xFF);
        }
    }
    // The third placement leaves only 256 - 250 = 6 rows and 256 - 9 = 247 columns on the picture.
    const struct {
        const char* Comment;
        QPoint At;
    } cases[] = {
        {"in place", QPoint(0, 0)},
        {"moved, clipped at the right and bottom", QPoint(7, 3)},
        {"moved, clipped at the left and top", QPoint(-9, -250)},
    };
    for (const auto& c : cases) {
        QImage ours = under.copy(), painter = under.copy();
        BlendPremultiplied(ours, c.At.x(), c.At.y(), over);
        // QPainter draws onto a copy with its default source-over mode, which gives the reference
        // bytes.
        QPainter(&painter).drawImage(c.At, over);
        // Whole-picture equality means every pixel outside the overlap must also be unchanged.
        EXPECT_TRUE(ours == painter) << c.Comment;
    }
    // A straight, non-premultiplied ARGB32 source is rejected.
    QImage straight(2, 2, QImage::Format_ARGB32);
    EXPECT_THROW(BlendPremultiplied(under, 0, 0, straight), EAssertionFailed);
}

TEST(Canvas, PaintWatchReportsEveryCallOnItsPictureOnly)
{
    // Both pictures have the same size, so the watch must tell them apart by picture, not by
    // geometry.
    TBitmap watched(200, 100), other(200, 100);
    std::vector<QRect> areas;
    {
        // The callback runs while the watch is alive, once for each drawing call on the watched
        // picture, with the area that call touched.
        const TPaintWatch watch(&watched.Image(), [&](const QRect& r) { areas.push_back(r); });
        TCanvas& c = watched.Canvas();
        c.Brush.Style = bsClear;
        c.TextOut(10, 10, QStringLiteral("Wg"));
        QRect r(5, 40, 100, 30);
        c.DrawText(QStringLiteral("x"), r, DT_SINGLELINE);
        c.Brush.Style = bsSolid;
        c.FillRect(QRect(1, 2, 3, 4));
        c.Rectangle(10, 10, 20, 20);
        c.MoveTo(0, 0);
        c.LineTo(50, 60);
        c.Polygon({QPoint(1, 1), QPoint(9, 1), QPoint(5, 8)});
        other.Canvas().TextOut(0, 0, QStringLiteral("not watched"));
        other.Canvas().FillRect(QRect(0, 0, 5, 5));
    }
    watched.Canvas().FillRect(QRect(0, 0, 5, 5));  // after the watch
    // The count is six because TextOut, DrawText, FillRect, Rectangle, LineTo and Polygon each
    // report once. MoveTo, the calls on the other picture and the fill after the watch ends add
    // nothing.
    ASSERT_EQ(areas.size(), 6u);
    // Each area holds what its call drew.
    EXPECT_TRUE(areas[0].contains(QRect(10, 10, watched.Canvas().TextWidth(QStringLiteral("Wg")), 10)));
    EXPECT_TRUE(areas[1].contains(QRect(5, 40, 100, 30)));
    // FillRect reports exactly its own rectangle.
    EXPECT_EQ(areas[2], QRect(1, 2, 3, 4));
    // Rectangle takes two corners, so (10, 10, 20, 20) spans a 10 by 10 box.
    EXPECT_TRUE(areas[3].contains(QRect(10, 10, 10, 10)));
    // A line from (0, 0) to (50, 60) includes both ends, so it covers 51 by 61 pixels.
    EXPECT_TRUE(areas[4].contains(QRect(0, 0, 51, 61)));
    // The polygon's vertices span x 1..9 and y 1..8, which gives a 9 by 8 box at (1, 1).
    EXPECT_TRUE(areas[5].contains(QRect(1, 1, 9, 8)));
}

TEST(PixelOps, VectorBlendsMatchTheFormulaOnEveryAlphaAndWidth)
{
    // Random bytes in all four channels; the fourth is blended too unless the
    // target is RGB32, which keeps it 0xFF.
    auto noise = [](int w, int h, QImage::Format f, unsigned seed) {
        QImage img(w, h, f);
        std::mt19937 rng(seed);
        for (int y = 0; y < h; ++y) {
            auto* p = reinterpret_cast<uint32_t*>(img.scanLine(y));
            for (int x = 0; x < w; ++x) p[x] = rng();
        }
        return img;
    };
    // For RGB32 targets, keep ORs 0xFF000000 over the blended top byte. For other formats keep is
    // 0, so all four bytes are blended.
    auto formula = [](uint32_t s, uint32_t t, int alpha, uint32_t keep) {
        uint32_t out = 0;
        for (int sh : {0, 8, 16, 24}) {
            const int a = (s >> sh) & 0xFF, b = (t >> sh) & 0xFF;
            out |= uint32_t(int((a * alpha + b * (255 - alpha)) / 255.0 + 0.5)) << sh;
        }
        return out | keep;
    };
    struct Case {
        const char* Why;
        QImage::Format Format;
        int W;
        QPoint At;  // where the source lands; partly outside clips
    } cases[] = {
        {"one pixel", kWorkFormat, 1, {0, 0}},
        {"odd width below one vector", kWorkFormat, 3, {1, 1}},
        {"odd width past two vectors", kWorkFormat, 19, {2, 0}},
        {"odd width, clipped left and top", kWorkFormat, 37, {-5, -1}},
        {"odd width, clipped right", kWorkFormat, 41, {9, 2}},
        {"ARGB32 blends the alpha byte", QImage::Format_ARGB32, 23, {0, 1}},
        {"even width of whole vectors", QImage::Format_ARGB32, 32, {1, 0}},
    };
    struct Form {
        TBlendForm Kind;
        const char* Name;
    } forms[] = {{TBlendForm::Scalar, "scalar"}, {TBlendForm::Sse2, "SSE2"}, {TBlendForm::Avx2, "AVX2"}};
    // Each blend form is forced for every case in turn, and a form this processor lacks is skipped
    // rather than failed.
    for (const Form& f : forms)
    for (const Case& c : cases) {
        if (!ForceBlendForm(f.Kind)) continue;  // not on this processor
        SCOPED_TRACE(f.Name);
        SCOPED_TRACE(c.Why);
        const QImage over = noise(c.W, 3, c.Format, 11), under = noise(c.W, 3, c.Format, 12);
        // The base picture is 4 columns wider and 2 rows taller than the source, so every case has
        // pixels outside the source that must stay unchanged.
        const QImage base = noise(c.W + 4, 5, c.Format, 13);
        const uint32_t keep = c.Format == QImage::Format_RGB32 ? 0xFF000000u : 0;
        const QRgb color = qRgba(30, 160, 250, 200);
        // Every alpha from 0 to 255 is tried, not only the edge values.
        for (int alpha = 0; alpha <= 255; ++alpha) {
            QImage onto = base.copy(), both = base.copy(), onColor = base.copy();
            AlphaBlendConst(onto, c.At.x(), c.At.y(), over, over.rect(), uint8_t(alpha));
            // Inside the overlap, the target gets the blend of over onto under, and its own
            // earlier pixels there play no part.
            AlphaBlendConstOver(both, c.At.x(), c.At.y(), over, under, uint8_t(alpha));
            // The fixed colour acts as the under value for every pixel.
            AlphaBlendConstOnColor(onColor, c.At.x(), c.At.y(), over, color, uint8_t(alpha));
            for (int y = 0; y < base.height(); ++y)
                for (int x = 0; x < base.width(); ++x) {
                    // This maps the target pixel into source coordinates, and the pixel counts as
                    // inside when that point lies in the source rectangle.
                    const QPoint s = QPoint(x, y) - c.At;
                    const bool inside = over.rect().contains(s);
                    const uint32_t was = Px(base, x, y);
                    ASSERT_EQ(Px(onto, x, y), inside ? formula(Px(over, s.x(), s.y()), was, alpha, keep) : was)
                        << "onto, alpha " << alpha << " at " << x << "," << y;
                    ASSERT_EQ(Px(both, x, y),
                              inside ? formula(Px(over, s.x(), s.y()), Px(under, s.x(), s.y()), alpha, keep) : was)
                        << "over under, alpha " << alpha << " at " << x << "," << y;
                    ASSERT_EQ(Px(onColor, x, y), inside ? formula(Px(over, s.x(), s.y()), color, alpha, keep) : was)
                        << "on a colour, alpha " << alpha << " at " << x << "," << y;
                }
        }
    }
    // The automatic form is restored before the cross-check and again after it, so later tests run
    // with the default.
    ForceBlendForm(TBlendForm::Auto);
    // The processor's own form gives the plain formula's bytes on a wide picture.
    const QImage over = RandomImage(1001, 2, 21);
    QImage fast = RandomImage(1001, 2, 22), slow = fast.copy();
    AlphaBlendConst(fast, 0, 0, over, over.rect(), 77);
    ForceBlendForm(TBlendForm::Scalar);
    AlphaBlendConst(slow, 0, 0, over, over.rect(), 77);
    ForceBlendForm(TBlendForm::Auto);
    EXPECT_EQ(fast, slow);
    QImage small(3, 3, kWorkFormat);
    // The under picture must match the over picture's size, so a 3 x 3 under beside a 1001 x 2
    // over is rejected.
    EXPECT_THROW(AlphaBlendConstOver(fast, 0, 0, over, small, 1), EAssertionFailed);
}

TEST(PixelOps, SplitBlurAveragesFourDiagonalNeighbours)
{
    const QImage orig = RandomImage(23, 17, 3);
    for (int amount : {1, 3}) {
        QImage img = orig.copy();
        // Each output pixel is the rounded mean of the four pixels that lie amount steps away
        // diagonally, with coordinates clamped to the edges. For example, at (0, 0) with amount 3
        // it averages (0, 0), (3, 0), (0, 3) and (3, 3).
        SplitBlur(img, amount);
        for (int y = 0; y < 17; ++y)
            for (int x = 0; x < 23; ++x) {
                const int xl = std::max(0, x - amount), xr = std::min(22, x + amount);
                const int yu = std::max(0, y - amount), yd = std::min(16, y + amount);
                for (int sh : {0, 8, 16}) {
                    const int sum = int((Px(orig, xl, yu) >> sh) & 0xFF) + int((Px(orig, xr, yu) >> sh) & 0xFF)
                                  + int((Px(orig, xl, yd) >> sh) & 0xFF) + int((Px(orig, xr, yd) >> sh) & 0xFF);
                    // (sum + 2) / 4 rounds to nearest: a sum of 10 gives 3 and a sum of 9 gives 2.
                    ASSERT_EQ(int((Px(img, x, y) >> sh) & 0xFF), (sum + 2) / 4) << x << "," << y;
                }
            }
    }
    QImage flat(8, 8, kWorkFormat);
    flat.fill(ColorToPixel(RGBToColor(9, 99, 199)));
    // A flat picture stays flat through repeated blurs, because every average is taken over equal
    // values.
    BlurPasses(flat, 5, 1);
    EXPECT_EQ(PixelToColor(Px(flat, 4, 4)), RGBToColor(9, 99, 199));
}

TEST(PixelOps, SumChannelsOverChosenRows)
{
    QImage img(3, 4, kWorkFormat);
    for (int y = 0; y < 4; ++y) {
        auto* p = reinterpret_cast<uint32_t*>(img.scanLine(y));
        for (int x = 0; x < 3; ++x) p[x] = ColorToPixel(RGBToColor(uint8_t(y), uint8_t(10 * y), 1));
    }
    // The last two arguments are a first row and a step: (0, 1) sums all four rows, and (1, 2)
    // sums rows 1 and 3.
    const RChannelSums all = SumChannels(img, 0, 1);
    EXPECT_EQ(all.Pixels, 12);
    // Red is the row index on 3 pixels per row, so the red sum is 3 * (0 + 1 + 2 + 3) = 18, and
    // green is ten times that.
    EXPECT_EQ(all.R, 3u * (0 + 1 + 2 + 3));
    EXPECT_EQ(all.G, 30u * (0 + 1 + 2 + 3));
    // Blue is 1 everywhere, so its sum equals the pixel count of 12.
    EXPECT_EQ(all.B, 12u);
    const RChannelSums odd = SumChannels(img, 1, 2);
    EXPECT_EQ(odd.Pixels, 6);
    EXPECT_EQ(odd.R, 3u * (1 + 3));
}
