/*
 * Tests the bitmap and text helpers: creating and filling bitmaps, predicting their memory size,
 * resizing under a memory limit with a warning box, centring, the average colour, colour
 * arithmetic, polygons, centred text, shadow text and shortening a string in the middle. At reads
 * a pixel straight from the scan line. Box collects the bounding box of the pixels that match a
 * predicate, so text tests can find where ink landed without depending on glyph shapes. Dialogs
 * are captured by RecordingDialogs, so the warning box can be checked instead of shown.
 */
#include <gtest/gtest.h>
#include "support/ErrorOf.h"

#include "Platform/Errors.h"
#include "QuillVcl/Common/EllipsisText.h"
#include "QuillVcl/Graph/Bitmap.h"
#include "QuillVcl/Graph/ShadowText.h"
#include "QuillVcl/Graph/Text.h"
#include "QuillVcl/Graph/Util.h"
#include "support/RecordingDialogs.h"

#include <QRect>
#include <memory>
#include <thread>

namespace {

// Treats the scan line as 32-bit words and converts the word at column x back to a TColor, with no
// bounds check.
TColor At(const TBitmap& b, int x, int y)
{
    return PixelToColor(reinterpret_cast<const uint32_t*>(b.ScanLine(y))[x]);
}

// Bounding box of the pixels for which pred holds.
template <typename Pred>
QRect Box(const TBitmap& b, Pred pred)
{
    // A null QRect united with a 1x1 rect becomes that rect; if no pixel matches, the result stays
    // invalid, which the tests check with isValid.
    QRect r;
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x)
            if (pred(At(b, x, y))) r |= QRect(x, y, 1, 1);
    return r;
}

}  // namespace

TEST(BitmapHelpers, CreateFillAndPredict)
{
    std::unique_ptr<TBitmap> b(CreateBitmap(7, 5, clRed));
    EXPECT_EQ(b->Width(), 7);
    EXPECT_EQ(b->PixelFormat(), pf24bit);
    EXPECT_EQ(At(*b, 6, 4), clRed);
    // pf24bit counts 3 bytes per pixel: 100000 * 100000 * 3 = 30,000,000,000, which needs a 64-bit
    // result.
    EXPECT_EQ(PredictBitmapRamSize(b.get(), 100000, 100000), 30000000000LL);
    b->SetPixelFormat(pf4bit);
    EXPECT_EQ(PredictBitmapRamSize(b.get(), 100, 100), 0);  // 4 div 8 = 0
    b->SetPixelFormat(pf32bit);
    // pf32bit counts 4 bytes per pixel: 10 * 10 * 4 = 400.
    EXPECT_EQ(PredictBitmapRamSize(b.get(), 10, 10), 400);
    EXPECT_THROW(PredictBitmapRamSize(b.get(), 2147483647, 2147483647), EIntOverflow);
}

TEST(BitmapHelpers, CreateWithAColourSetsEveryPixelOverUsedMemory)
{
    // Large pictures (huge-page blocks) and a small one: the memory of a
    // freed picture of the same size, full of another colour, comes back.
    const QSize sizes[] = {{1500, 1000}, {2560, 1440}, {33, 7}};
    for (const QSize& size : sizes)
        for (const TColor c : {clBlack, clRed}) {
            { std::unique_ptr<TBitmap> used(CreateBitmap(size.width(), size.height(), TColor(0x123456))); }
            std::unique_ptr<TBitmap> b(CreateBitmap(size.width(), size.height(), c));
            QImage want(size, b->Image().format());
            // The expected image is opaque, since the comparison also covers the alpha byte.
            want.fill(ColorToPixel(c) | 0xFF000000u);
            EXPECT_EQ(b->Image(), want) << size.width() << "x" << size.height() << " colour " << c;
        }
    // Sized again, a bitmap keeps its top-left pixels and the new ones are white.
    std::unique_ptr<TBitmap> b(CreateBitmap(4, 4, clRed));
    // The old 4x4 block stays at the top left; the new column 4..5 and row 4 come out white.
    b->SetSizeUnfilled(6, 5);
    EXPECT_EQ(At(*b, 3, 3), clRed);
    EXPECT_EQ(At(*b, 5, 4), clWhite);
    EXPECT_EQ(At(*b, 4, 0), clWhite);
}

TEST(BitmapHelpers, ErrorTexts)
{
    TBitmap b(2, 2);
    EXPECT_EQ(ErrorOf([] { SetLargeSize(nullptr, 1, 1); }), "SetLargeSize: BMP parameter cannot be nil");
    EXPECT_EQ(ErrorOf([&] { SetLargeSize(&b, 0, 1); }), "SetLargeSize: Width parameter is invalid: 0");
    EXPECT_EQ(ErrorOf([&] { SetLargeSize(&b, 1, -3); }), "SetLargeSize: Height parameter is invalid: -3");
    EXPECT_EQ(ErrorOf([] { FillBitmap(nullptr, 0); }), "FillBitmap: BMP parameter cannot be nil");
    EXPECT_EQ(ErrorOf([] { PredictBitmapRamSize(nullptr, 1, 1); }), "PredictBitmapRamSize: BMP parameter cannot be nil");
    EXPECT_EQ(ErrorOf([&] { CenterBitmap(nullptr, &b); }), "CenterBitmap: Source parameter cannot be nil");
    EXPECT_EQ(ErrorOf([&] { CenterBitmap(&b, nullptr); }), "CenterBitmap: InDest parameter cannot be nil");
    EXPECT_EQ(ErrorOf([] { CenterText(nullptr, "x"); }), "CenterText: BMP parameter cannot be nil");
    EXPECT_EQ(ErrorOf([] { CenterTextX(static_cast<TBitmap*>(nullptr), "x"); }), "CenterTextX: BMP is NIL");
    EXPECT_EQ(ErrorOf([] { CenterTextX(static_cast<TCanvas*>(nullptr), "x", QRect()); }), "CenterTextX: Canvas is NIL");
    EXPECT_EQ(ErrorOf([] { GetAverageColor(nullptr, false); }), "GetAverageColor: Bitmap cannot be nil");
    TBitmap p32(2, 2, pf32bit);
    EXPECT_EQ(ErrorOf([&] { GetAverageColor(&p32, false); }), "GetAverageColor: Bitmap must be pf24bit");
    EXPECT_EQ(ErrorOf([&] { DrawTextShadowBox(&p32, "x", true, clGray, 20, 2); }),
              "DrawTextShadowBox: Wrong pixel format! Expected pf24bit.");
    EXPECT_EQ(ErrorOf([] { DrawTextShadowBox(nullptr, "x", true, clGray, 20, 2); }), "DrawTextShadowBox: BMP is NIL");
    EXPECT_EQ(ErrorOf([] { DrawTextShadow3DSoft(nullptr, "x", 0, 0, 0); }), "DrawTextShadow3DSoft: aCanvas is NIL");
    EXPECT_EQ(ErrorOf([] { DrawShadowText(nullptr, "x", 0, 0, 0, 0, 1); }), "DrawShadowText: Canvas cannot be nil");
}

TEST(BitmapHelpers, SetLargeSizeOutOfMemoryWarnsAndReportsFailure)
{
    SetImageMemoryLimit(1ULL << 30);  // whatever the machine has, 100000 x 100000 does not fit
    SetApplicationTitle(QStringLiteral("Tool"));
    TBitmap b(40, 30);
    EXPECT_FALSE(SetLargeSize(&b, 100000, 100000));
    EXPECT_EQ(b.Width(), 40);
    EXPECT_EQ(b.Height(), 30);
    ASSERT_EQ(RecordingDialogs::Instance().Boxes.size(), 1);
    const MessageBoxRequest box = RecordingDialogs::Instance().Last();
    // 100000 * 100000 * 3 bytes is 3e10, which is 27.94 GB in units of 2^30 bytes.
    EXPECT_EQ(box.Text, QStringLiteral("Cannot set bitmap size to: 100000 x 100000pixels.\r\nRequired RAM: 27.94 GB"));
    EXPECT_EQ(box.Caption, QStringLiteral("Tool - Warning"));
    EXPECT_EQ(box.Flags & MB_ICONMASK, MB_ICONWARNING);
    // Creating such a bitmap fails instead of returning an empty one.
    EXPECT_THROW(CreateBitmap(100000, 100000, clBlack), EOutOfMemory);
    // After the failure the bitmap can still be resized normally.
    EXPECT_TRUE(SetLargeSize(&b, 300, 200));
    EXPECT_EQ(b.Width(), 300);
    // A worker thread reports the failure without a box.
    RecordingDialogs::Instance().Clear();
    bool ok = true;
    std::thread worker([&] { ok = SetLargeSize(&b, 100000, 100000); });
    worker.join();
    EXPECT_FALSE(ok);
    EXPECT_EQ(b.Width(), 300);
    EXPECT_TRUE(RecordingDialogs::Instance().Boxes.isEmpty());
    SetImageMemoryLimit(0);
}

TEST(BitmapHelpers, CenterBitmapIconIntoTallBitmap)
{
    TBitmap icon(192, 128);
    for (int y = 0; y < 128; ++y) {
        auto* p = reinterpret_cast<uint32_t*>(icon.ScanLine(y));
        for (int x = 0; x < 192; ++x) p[x] = ColorToPixel(RGBToColor(uint8_t(x), uint8_t(y), 7));
    }
    std::unique_ptr<TBitmap> dest(CreateBitmap(100, 200, clWhite));
    // The 192x128 icon is cropped to its middle 100 columns, starting at (192 - 100) / 2 = 46, and
    // placed at row (200 - 128) / 2 = 36, filling rows 36..163.
    CenterBitmap(&icon, dest.get());
    EXPECT_EQ(At(*dest, 0, 35), clWhite);
    EXPECT_EQ(At(*dest, 0, 36), RGBToColor(46, 0, 7));     // middle 100 columns start at 46
    // Column 99 maps to source column 46 + 99 = 145, and row 163 to source row 127.
    EXPECT_EQ(At(*dest, 99, 163), RGBToColor(145, 127, 7));
    EXPECT_EQ(At(*dest, 50, 164), clWhite);

    TBitmap same(192, 128);
    // At equal sizes the whole icon is copied unchanged.
    CenterBitmap(&icon, &same);
    EXPECT_EQ(At(same, 191, 127), RGBToColor(191, 127, 7));
}

TEST(BitmapHelpers, AverageColorOfRedAndBlueHalves)
{
    std::unique_ptr<TBitmap> b(CreateBitmap(10, 4, clRed));
    b->Canvas().Brush.Color = clBlue;
    b->Canvas().FillRect(QRect(0, 2, 10, 2));
    const TColor avg = GetAverageColor(b.get(), false);
    // Half of 255 is 127.5, and the result is 127, so the fraction is dropped.
    EXPECT_EQ(GetRValue(avg), 127);
    EXPECT_EQ(GetGValue(avg), 0);
    EXPECT_EQ(GetBValue(avg), 127);
    std::unique_ptr<TBitmap> two(CreateBitmap(5, 2, clRed));
    two->Canvas().Brush.Color = clBlue;
    two->Canvas().FillRect(QRect(0, 1, 5, 1));
    // With true only the second row (row 1) is averaged, and that row is blue.
    EXPECT_EQ(GetAverageColor(two.get(), true), clBlue);
    std::unique_ptr<TBitmap> one(CreateBitmap(5, 1, clRed));
    EXPECT_EQ(GetAverageColor(one.get(), true), clBlack);  // no odd row to average
    TBitmap empty;
    EXPECT_EQ(GetAverageColor(&empty, false), clBlack);
}

TEST(BitmapHelpers, ColourArithmetic)
{
    struct Case { TColor in; uint8_t pct; TColor out; };
    const Case cases[] = {
        {0xFFFFFF, 50, 0x808080},   // 127.5 to even 128
        {0x0A0A0A, 25, 0x020202},   // 2.5 to even 2
        {0x0E0E0E, 25, 0x040404},   // 3.5 to even 4
        {0x123456, 100, 0x123456},
        {0x123456, 0, 0x000000},
        {0xC8C8C8, 200, 0xFFFFFF},  // clamped
    };
    for (const Case& c : cases) EXPECT_EQ(ChangeBrightness(c.in, c.pct), c.out) << std::hex << c.in;
    // Channel differences of 4, 4 and 0 pass tolerance 5, while a difference of 5 in one channel
    // fails it.
    EXPECT_TRUE(SimilarColor(RGBToColor(10, 20, 30), RGBToColor(14, 16, 30), 5));
    EXPECT_FALSE(SimilarColor(RGBToColor(10, 20, 30), RGBToColor(15, 20, 30), 5));
    uint8_t r, g, b;
    // TColor keeps red in the low byte, so 0x112233 splits into R 0x33, G 0x22 and B 0x11.
    SplitColorRGB(0x112233, r, g, b);
    EXPECT_EQ(r, 0x33);
    EXPECT_EQ(g, 0x22);
    EXPECT_EQ(b, 0x11);
    // Wider gives 0, taller gives 1 and square gives 2; IsLandscape counts a square as landscape.
    EXPECT_EQ(GetOrientation(3, 2), 0);
    EXPECT_EQ(GetOrientation(2, 3), 1);
    EXPECT_EQ(GetOrientation(2, 2), 2);
    EXPECT_TRUE(IsLandscape(2, 2));
    EXPECT_FALSE(IsLandscape(1, 2));
    EXPECT_GT(GetScreenColorDepth(), 0);
}

TEST(BitmapHelpers, PolygonAndTriangle)
{
    std::unique_ptr<TBitmap> b(CreateBitmap(40, 40, clWhite));
    TCanvas& c = b->Canvas();
    c.Brush.Color = clYellow;
    // The values are read as x, y pairs, so four points form the square, and the brush fills it
    // while the pen outlines it in red.
    DrawPolygon(&c, clRed, {5, 5, 35, 5, 35, 35, 5, 35, 99}, 7);  // the 9th value is not a point
    EXPECT_EQ(At(*b, 20, 20), clYellow);
    EXPECT_EQ(At(*b, 5, 20), clRed);
    EXPECT_EQ(c.Pen.Color, clRed);
    EXPECT_EQ(At(*b, 2, 2), clWhite);
    // A single point is rejected with an assertion.
    EXPECT_THROW(DrawPolygon(&c, clRed, {1, 2}, 3), EAssertionFailed);

    std::unique_ptr<TBitmap> t(CreateBitmap(40, 40, clWhite));
    t->Canvas().Brush.Color = clBlack;
    t->Canvas().Pen.Color = clBlack;
    DrawTriangle(&t->Canvas(), 40, 40, 4);
    EXPECT_EQ(At(*t, 10, 20), clBlack);   // inside
    EXPECT_EQ(At(*t, 30, 6), clWhite);    // above the upper edge
    EXPECT_EQ(At(*t, 2, 20), clWhite);    // left of the margin
}

TEST(TextHelpers, CenterTextAndItsX)
{
    std::unique_ptr<TBitmap> b(CreateBitmap(200, 80, clWhite));
    // An empty string draws nothing, so no pixel differs from white.
    CenterText(b.get(), QString());
    EXPECT_FALSE(Box(*b, [](TColor c) { return c != clWhite; }).isValid());
    CenterText(b.get(), QStringLiteral("HHHH"), QStringLiteral("Sans"), 14, clBlack);
    const QRect ink = Box(*b, [](TColor c) { return c != clWhite; });
    ASSERT_TRUE(ink.isValid());
    const int tw = b->Canvas().TextWidth(QStringLiteral("HHHH"));
    // The X is (bitmap width - text width) / 2; in the QRect overload below, the result is offset
    // by the rect's left edge.
    EXPECT_EQ(CenterTextX(b.get(), QStringLiteral("HHHH")), (200 - tw) / 2);
    EXPECT_NEAR(ink.center().x(), 100, 3);
    EXPECT_NEAR(ink.center().y(), 40, 6);
    EXPECT_EQ(b->Canvas().Brush.Style, bsClear);
    EXPECT_EQ(CenterTextX(&b->Canvas(), QStringLiteral("HHHH"), QRect(10, 0, 100, 10)), 10 + (100 - tw) / 2);

    QSize avg;
    GetAverageCharSize(&b->Canvas(), avg);
    // The average width is the width of the 52 letters divided by 52, using integer division.
    EXPECT_EQ(avg.width(), b->Canvas().TextWidth(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) / 52);
    EXPECT_EQ(avg.height(), b->Canvas().TextHeight(QStringLiteral("A")));
}

TEST(TextHelpers, ShadowTextDrawsTwoPassesAndRestoresTheCanvas)
{
    std::unique_ptr<TBitmap> b(CreateBitmap(200, 60, clWhite));
    TCanvas& c = b->Canvas();
    c.Font.Size = 20;
    c.Font.Color = clGreen;
    c.Brush.Style = bsSolid;
    c.Brush.Color = clYellow;
    DrawShadowText(&c, QStringLiteral("IIII"), 10, 10, clBlue, clRed, 3);
    const QRect text = Box(*b, [](TColor x) { return x == clBlue; });
    const QRect shadow = Box(*b, [](TColor x) { return x == clRed; });
    ASSERT_TRUE(text.isValid());
    ASSERT_TRUE(shadow.isValid());
    // The shadow is the same text moved by the offset of 3, so its box extends 3 pixels further
    // right and down.
    EXPECT_EQ(shadow.right(), text.right() + 3);
    EXPECT_EQ(shadow.bottom(), text.bottom() + 3);
    EXPECT_EQ(At(*b, 199, 59), clWhite);  // transparent background, no brush fill
    // The font colour and brush style set before the call are back in place afterwards.
    EXPECT_EQ(c.Font.Color, clGreen);
    EXPECT_EQ(c.Brush.Style, bsSolid);

    std::unique_ptr<TBitmap> soft(CreateBitmap(200, 60, clWhite));
    soft->Canvas().Font.Size = 20;
    soft->Canvas().Font.Color = clBlue;
    DrawTextShadow3DSoft(&soft->Canvas(), QStringLiteral("IIII"), 10, 10, clRed);
    const QRect t2 = Box(*soft, [](TColor x) { return x == clBlue; });
    const QRect s2 = Box(*soft, [](TColor x) { return x == clRed; });
    ASSERT_TRUE(s2.isValid());
    // The soft 3D shadow reaches one pixel past the text.
    EXPECT_EQ(s2.right(), t2.right() + 1);
    EXPECT_EQ(soft->Canvas().Font.Color, clBlue);
}

TEST(TextHelpers, ShadowBoxDarkensTheBandOnly)
{
    for (bool atTop : {true, false}) {
        std::unique_ptr<TBitmap> b(CreateBitmap(300, 100, clWhite));
        b->Canvas().Font.Color = clYellow;
        b->Canvas().Font.Size = 12;
        const int th = b->Canvas().TextHeight(QStringLiteral("Wallpaper"));
        DrawTextShadowBox(b.get(), QStringLiteral("Wallpaper"), atTop, clGray, 20, 2);
        // The band is one text height tall, at the top or at the bottom of the bitmap.
        const int bandTop = atTop ? 0 : 100 - th;
        // 255 * 235 / 255 = 235 away from the text; outside the band untouched.
        EXPECT_EQ(At(*b, 1, bandTop + th / 2), RGBToColor(235, 235, 235)) << atTop;
        EXPECT_EQ(At(*b, 1, atTop ? th : bandTop - 1), clWhite) << atTop;
        const QRect ink = Box(*b, [](TColor c) { return c == clYellow; });
        ASSERT_TRUE(ink.isValid());
        EXPECT_GE(ink.top(), bandTop);
        EXPECT_LT(ink.bottom(), bandTop + th);
        // Blurred grey shadow somewhere in the band.
        const QRect shade = Box(*b, [](TColor c) { return GetRValue(c) < 200 && GetRValue(c) == GetBValue(c); });
        EXPECT_TRUE(shade.isValid());
    }
}

TEST(TextHelpers, ShortenStringMiddle)
{
    const QString name = QStringLiteral("abcdefghijklmnopqrstuvwxyz0123");
    // The result here is 19 characters: the first 8, two dots and the last 9.
    EXPECT_EQ(ShortenStringMiddle(name, 20), QStringLiteral("abcdefgh..vwxyz0123"));
    // A name that already fits the limit comes back unchanged.
    EXPECT_EQ(ShortenStringMiddle(name, 30), name);
    EXPECT_EQ(ShortenStringMiddle(name, 2), QStringLiteral(".."));
}
