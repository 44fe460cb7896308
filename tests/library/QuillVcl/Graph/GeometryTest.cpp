/*
 * Tests crop, flip, mirrored tiling, rotation by angle and by EXIF orientation, the kernel
 * rotation onto a destination, and the stretch family. It fills images with pixels that carry
 * their own coordinates and checks where chosen pixels land. Coded builds such an image and Px
 * reads the stored word, so a check like Px(b, x, y) == Code(sx, sy) says which source pixel ended
 * up at (x, y). Each test also checks the error text that ErrorOf captures for null or
 * out-of-range arguments. The last two tests run the same operations on TBitmap to check the pixel
 * format it reports, and compare one custom zoom size across PercentSizeX, RResizeParams and
 * StretchPercentX.
 */
#include "QuillVcl/Graph/FX.h"
#include "QuillVcl/Graph/FX/Rotate.h"
#include "QuillVcl/Graph/FX/RotateGr32.h"
#include "QuillVcl/Graph/Resize.h"
#include "QuillVcl/Graph/ResizeParams.h"
#include "QuillVcl/Graph/ResizeWinBlt.h"
#include "Platform/Color.h"

#include <QImage>
#include <gtest/gtest.h>

#include "support/ErrorOf.h"
#include <functional>
#include <memory>

namespace {

// Every pixel encodes its own position: x in red/green, y in blue... kept unique below 4096.
uint32_t Code(int x, int y) { return 0xFF000000u | (uint32_t(x & 0xFFF) << 12) | uint32_t(y & 0xFFF); }
// Writes raw 32-bit words through each scan line, so later reads see exactly the value Code
// produced, alpha 0xFF included.
QImage Coded(int w, int h)
{
    QImage img(w, h, kWorkFormat);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) reinterpret_cast<uint32_t*>(img.scanLine(y))[x] = Code(x, y);
    return img;
}
// Reads the stored word directly instead of through QImage::pixel, so comparisons with Code are
// bit for bit.
uint32_t Px(const QImage& img, int x, int y) { return reinterpret_cast<const uint32_t*>(img.constScanLine(y))[x]; }

} // namespace

TEST(Crop, CentredAndPlacedAreas)
{
    QImage bmp = Coded(300, 800);
    // The width of 300 is already within 500, so it stays. The height is cut about the centre,
    // dropping (800 - 500) / 2 = 150 rows from the top, so (0,0) holds source (0,150) and
    // (299,499) holds source (299,649).
    CropBitmap(&bmp, 500, 500);
    ASSERT_EQ(bmp.size(), QSize(300, 500));
    EXPECT_EQ(Px(bmp, 0, 0), Code(0, 150));
    EXPECT_EQ(Px(bmp, 299, 499), Code(299, 649));

    // An area reaching past the edge: the part it does not cover keeps its pixels.
    QImage b2 = Coded(100, 60);
    // From x = 70 only columns 70..99 exist, so columns 0..29 of the result hold them and rows
    // 10..29. From column 30 on, the result holds the pixel that sat at the same place before,
    // hence Code(30,0) at (30,0).
    CropBitmap(&b2, 70, 10, 50, 20);
    ASSERT_EQ(b2.size(), QSize(50, 20));
    EXPECT_EQ(Px(b2, 0, 0), Code(70, 10));
    EXPECT_EQ(Px(b2, 29, 19), Code(99, 29));
    EXPECT_EQ(Px(b2, 30, 0), Code(30, 0));

    EXPECT_EQ(ErrorOf([] { CropBitmap(static_cast<QImage*>(nullptr), 1, 1); }), "CropBitmap: BMP is nil");
    EXPECT_EQ(ErrorOf([&] { CropBitmap(&b2, 0, 1); }), "CropBitmap: W must be > 0");
    EXPECT_EQ(ErrorOf([&] { CropBitmap(&b2, -1, 0, 1, 1); }), "CropBitmap: X must be >= 0");
}

TEST(Flip, RowsAndColumnsAndFormats)
{
    QImage b = Coded(7, 5);
    // Reverses the row order: row 0 receives row 4, and row 2, the middle of 5, stays where it is.
    FlipDown(&b);
    EXPECT_EQ(Px(b, 3, 0), Code(3, 4));
    EXPECT_EQ(Px(b, 3, 2), Code(3, 2));
    // FlipDown followed by FlipRight amounts to a half turn, so (0,0) now holds the old
    // bottom-right pixel (6,4).
    FlipRight(&b);
    EXPECT_EQ(Px(b, 0, 0), Code(6, 4));
    EXPECT_EQ(b.format(), kWorkFormat);

    QImage idx(4, 2, QImage::Format_Indexed8);
    idx.setColorTable({qRgb(255, 0, 0), qRgb(0, 0, 255)});
    idx.fill(0);
    idx.setPixel(0, 0, 1);
    // Index 1 (blue) sat at column 0. After the flip it is at column 3, read back through the
    // 32-bit format.
    FlipRight(&idx);
    EXPECT_EQ(idx.format(), QImage::Format_ARGB32); // an 8-bit bitmap ends up 32-bit
    EXPECT_EQ(idx.pixel(3, 0), qRgb(0, 0, 255));

    QImage s16(4, 1, QImage::Format_RGB16);
    s16.fill(Qt::black);
    s16.setPixel(0, 0, qRgb(255, 255, 255));
    // White sets every bit of a 16-bit pixel, so it compares exactly after the flip.
    FlipRight(&s16);
    EXPECT_EQ(s16.format(), QImage::Format_RGB16);
    EXPECT_EQ(s16.pixel(3, 0), qRgb(255, 255, 255));

    // 24-bit pixels are reversed in place, in their own format: odd widths
    // keep their middle column, even ones swap the middle pair too.
    for (const int w : {1, 2, 4, 5, 6}) {
        for (QImage::Format f : {QImage::Format_RGB888, QImage::Format_BGR888}) {
            QImage s24(w, 2, f);
            for (int y = 0; y < 2; ++y)
                for (int x = 0; x < w; ++x) s24.setPixel(x, y, qRgb(x * 40, 255 - x * 40, y * 100 + x));
            // The buffer address is kept so the flip can be shown to work in the same storage,
            // with no copy.
            const uchar* bits = s24.constBits();
            FlipRight(&s24);
            EXPECT_EQ(s24.format(), f);
            EXPECT_EQ(s24.constBits(), bits);
            for (int y = 0; y < 2; ++y)
                for (int x = 0; x < w; ++x) {
                    // Mirror position: for w = 5, x = 1 reads from column 3, and the middle column
                    // 2 reads from itself.
                    const int from = w - 1 - x;
                    EXPECT_EQ(s24.pixel(x, y), qRgb(from * 40, 255 - from * 40, y * 100 + from))
                        << "width " << w << ", format " << f << ", " << x << "," << y;
                }
        }
    }
    EXPECT_EQ(ErrorOf([] { FlipDown(static_cast<QImage*>(nullptr)); }), "FlipDown: Bmp is nil");
    EXPECT_EQ(ErrorOf([] { FlipRight(static_cast<QImage*>(nullptr)); }), "FlipRight: Bmp is nil");
}

TEST(TileMirror, OneRowAndFullGrid)
{
    const QImage tile = Coded(100, 50);
    QImage b = tile;
    // With these flags one row of tiles is laid, vertically centred: (120 - 50) / 2 = 35 puts it
    // on rows 35..84, with tiles starting at x 0, 100 and 200.
    TileBitmapMirror(&b, 250, 120, RTileType{true, false, true});
    ASSERT_EQ(b.size(), QSize(250, 120));
    EXPECT_EQ(Px(b, 0, 35), Code(0, 0));
    EXPECT_EQ(Px(b, 100, 35), Code(99, 0));  // middle tile mirrored
    EXPECT_EQ(Px(b, 249, 84), Code(49, 49)); // third tile cut at 250
    EXPECT_EQ(Px(b, 10, 34), 0xFF000000u);   // above the row: the new bitmap's black
    EXPECT_EQ(Px(b, 10, 85), 0xFF000000u);

    QImage g = tile;
    // These flags fill the whole grid, mirroring tiles in odd columns and odd rows. Tile (2,2) at
    // (200,100) has even indices, so it is not mirrored.
    TileBitmapMirror(&g, 250, 120, RTileType{true, true, false});
    EXPECT_EQ(Px(g, 0, 0), Code(0, 0));
    EXPECT_EQ(Px(g, 100, 0), Code(99, 0));    // odd column
    EXPECT_EQ(Px(g, 0, 50), Code(0, 49));     // odd row
    EXPECT_EQ(Px(g, 100, 50), Code(99, 49));  // both
    EXPECT_EQ(Px(g, 200, 100), Code(0, 0));   // third row, third column
    QImage plain = tile;
    // No flags gives a plain repeat: each tile's top-left at (100,50) is the source's (0,0).
    TileBitmapMirror(&plain, 250, 120, RTileType{false, false, false});
    EXPECT_EQ(Px(plain, 100, 50), Code(0, 0));
    EXPECT_EQ(ErrorOf([&] { TileBitmapMirror(&plain, 0, 5, {}); }), "TileBitmapMirror: OutWidth must be > 0");
}

TEST(Rotate, QuarterTurnsAnglesAndExif)
{
    QImage b = Coded(400, 200);
    // A quarter turn of 400x200 gives 200x400. Source (0,0) goes to (199,0) and source (399,199)
    // to (0,399).
    RotateBitmap(&b, 90, true, clWhite);
    ASSERT_EQ(b.size(), QSize(200, 400));
    EXPECT_EQ(Px(b, 199, 0), Code(0, 0));     // clockwise: top-left goes to top-right
    EXPECT_EQ(Px(b, 0, 399), Code(399, 199));
    QImage same = Coded(400, 200);
    // Angle 0 must leave every pixel as it was.
    RotateBitmap(&same, 0, true, clWhite);
    EXPECT_EQ(same, Coded(400, 200));
    QImage half = Coded(30, 20);
    RotateBitmap(&half, 180, false, clWhite);
    EXPECT_EQ(Px(half, 0, 0), Code(29, 19));
    QImage left = Coded(30, 20);
    // A counter-clockwise quarter turn sends the top-left to the bottom-left, (0,29) in the 20x30
    // result.
    RotateBitmap(&left, -90, true, clWhite);
    ASSERT_EQ(left.size(), QSize(20, 30));
    EXPECT_EQ(Px(left, 0, 29), Code(0, 0));

    // 45 degrees: the bitmap grows, the centre stays, the corners get the background.
    QImage flat(100, 60, kWorkFormat);
    flat.fill(QColor(0, 0, 255));
    // The turned 100x60 rectangle does not fill its bounding square, so the square's corners take
    // the red background while its centre (56,56) stays blue.
    RotateBitmap(&flat, 45, true, RGBToColor(255, 0, 0));
    EXPECT_EQ(flat.size(), QSize(113, 113)); // Round(100 cos 45 + 60 sin 45) = 113
    EXPECT_EQ(flat.pixel(56, 56), qRgb(0, 0, 255));
    EXPECT_EQ(flat.pixel(0, 0), qRgb(255, 0, 0));
    EXPECT_EQ(flat.pixel(112, 112), qRgb(255, 0, 0));
    EXPECT_EQ(ErrorOf([] { RotateBitmap(static_cast<QImage*>(nullptr), 1, true, 0); }), "RotateBitmap: BMP cannot be NIL");

    // EXIF: where the stored first pixel and the end of the stored first row
    // must appear once the picture is upright.
    struct Case { int o; QSize size; QPoint first, rowEnd; };
    const int W = 6, H = 4;
    // Orientations 1 to 4 keep W x H and 5 to 8 swap to H x W. For example, 6 puts the first
    // stored pixel at the top-right (H-1,0) and the end of the first row at the bottom-right
    // (H-1,W-1).
    const Case cases[] = {
        {1, {W, H}, {0, 0}, {W - 1, 0}},         {2, {W, H}, {W - 1, 0}, {0, 0}},
        {3, {W, H}, {W - 1, H - 1}, {0, H - 1}}, {4, {W, H}, {0, H - 1}, {W - 1, H - 1}},
        {5, {H, W}, {0, 0}, {0, W - 1}},         {6, {H, W}, {H - 1, 0}, {H - 1, W - 1}},
        {7, {H, W}, {H - 1, W - 1}, {H - 1, 0}}, {8, {H, W}, {0, W - 1}, {0, 0}},
    };
    for (const Case& c : cases) {
        QImage e = Coded(W, H);
        RotateExif(&e, c.o);
        ASSERT_EQ(e.size(), c.size) << c.o;
        EXPECT_EQ(Px(e, c.first.x(), c.first.y()), Code(0, 0)) << c.o;
        EXPECT_EQ(Px(e, c.rowEnd.x(), c.rowEnd.y()), Code(W - 1, 0)) << c.o;
    }
    EXPECT_EQ(ErrorOf([] { RotateExif(static_cast<QImage*>(nullptr), 1); }), "RotateExif: BMP cannot be NIL");
    QImage e0 = Coded(W, H);
    // The overload taking EXIF data checks for null separately from the bitmap.
    EXPECT_EQ(ErrorOf([&] { RotateExif(&e0, static_cast<const ExifData*>(nullptr)); }), "RotateExif: Exif cannot be NIL");
}

TEST(Rotate, KernelTurnBlendsOntoDestination)
{
    QImage src(40, 40, kWorkFormat);
    src.fill(QColor(255, 255, 0));
    QImage dst(100, 80, kWorkFormat);
    dst.fill(QColor(0, 0, 0));
    RotateBitmapGR32(&src, &dst, 10, 5, 30, 3, 13); // kernel resampler, Hermite kernel
    EXPECT_EQ(dst.format(), kWorkFormat);
    // Turned 40x40 spans about 54.6 px; its centre lands near (10 + 27.3, 5 + 27.3).
    EXPECT_EQ(dst.pixel(37, 32), qRgb(255, 255, 0));
    // (5,2) lies above and left of the offset (10,5), and (95,75) lies past 10 + 54.6, so both
    // keep the destination's black.
    EXPECT_EQ(dst.pixel(5, 2), qRgb(0, 0, 0));
    EXPECT_EQ(dst.pixel(95, 75), qRgb(0, 0, 0));
    // The transparent frame softens the edge: some pixel on the border is a mix.
    bool mixed = false;
    // Scans row 20 across the square's span for a red value strictly between 0 and 255, which can
    // only be a blend of yellow over black.
    for (int x = 10; x < 70 && !mixed; ++x) {
        const QRgb p = dst.pixel(x, 20);
        mixed = qRed(p) > 0 && qRed(p) < 255;
    }
    EXPECT_TRUE(mixed);
    QImage d2(50, 50, kWorkFormat);
    d2.fill(Qt::black);
    // With zero offset and zero angle, the expected pixels show the outer ring at 0 and 39 left
    // black while (1,1) is yellow.
    RotateBitmapGR32(&src, &d2, 0, 0, 0, 0, 0); // nearest, no turn: the frame stays out
    EXPECT_EQ(d2.pixel(0, 0), qRgb(0, 0, 0));
    EXPECT_EQ(d2.pixel(1, 1), qRgb(255, 255, 0));
    EXPECT_EQ(d2.pixel(39, 39), qRgb(0, 0, 0));
    EXPECT_EQ(ErrorOf([&] { RotateBitmapGR32(static_cast<const QImage*>(nullptr), &d2, 0, 0, 0, 0, 0); }),
              "RotateBitmapGR32: Source bitmap cannot be nil");
    EXPECT_EQ(ErrorOf([&] { RotateBitmapGR32(&src, static_cast<QImage*>(nullptr), 0, 0, 0, 0, 0); }),
              "RotateBitmapGR32: Destination bitmap cannot be nil");
}

TEST(Stretch, SizesFormatsAndTinyPictures)
{
    QImage tiny(10, 10, kWorkFormat); // below 12 px: still stretched
    tiny.fill(QColor(9, 8, 7));
    // A 10x10 uniform image stretched to 25x3 still has the same colour in its far corner.
    Stretch(&tiny, 25, 3);
    ASSERT_EQ(tiny.size(), QSize(25, 3));
    EXPECT_EQ(tiny.pixel(24, 2), qRgb(9, 8, 7));
    QImage s16(30, 20, QImage::Format_RGB16);
    s16.fill(Qt::white);
    // StretchF returns a new image. Its format is kept for 16-bit and ARGB32 but becomes
    // kWorkFormat for the indexed source.
    EXPECT_EQ(StretchF(&s16, 15, 10).format(), QImage::Format_RGB16);
    QImage idx(30, 20, QImage::Format_Indexed8);
    idx.setColorTable({qRgb(1, 2, 3)});
    idx.fill(0);
    EXPECT_EQ(StretchF(&idx, 15, 10).format(), kWorkFormat);
    QImage a32(30, 20, QImage::Format_ARGB32);
    a32.fill(Qt::transparent);
    EXPECT_EQ(StretchF(&a32, 60, 10).format(), QImage::Format_ARGB32);
    EXPECT_EQ(ErrorOf([] { StretchF(static_cast<QImage*>(nullptr), 1, 1); }), "StretchF: BMP parameter cannot be nil");
    EXPECT_EQ(ErrorOf([&] { StretchF(&idx, 0, 1); }), "StretchF: OutWidth must be > 0");
    EXPECT_EQ(ErrorOf([] { Stretch(static_cast<QImage*>(nullptr), 1, 1); }), "Stretch: BMP parameter cannot be nil");
    QImage empty;
    // An empty image throws the library's Exception type. Only the type is checked here, not the
    // message.
    EXPECT_THROW(Stretch(&empty, 5, 5), Exception);

    QImage pic = Coded(800, 200);
    // 800x200 fitted to width 192 gives 192x48. With 10 % more, 211.2 rounds to 211 and 52.8 to
    // 53.
    SmartStretch(&pic, 192, 120); // fit 192x48 plus 10 %
    EXPECT_EQ(pic.size(), QSize(211, 53));
    QImage same = Coded(192, 120);
    // A picture already of the requested size comes back unchanged.
    SmartStretch(&same, 192, 120);
    EXPECT_EQ(same, Coded(192, 120));
    QImage crop = Coded(800, 200);
    // The crop variant fills the box exactly, whatever the aspect ratio.
    SmartStretchCrop(&crop, 192, 120);
    EXPECT_EQ(crop.size(), QSize(192, 120));
    EXPECT_EQ(ErrorOf([&] { SmartStretch(&crop, 0, 5); }), "SmartStretch: MaxWidth must be > 0");
    EXPECT_EQ(ErrorOf([&] { SmartStretchCrop(static_cast<QImage*>(nullptr), 5, 5); }), "SmartStretchCrop: BMP parameter cannot be nil");
}

TEST(Stretch, ProportionalAndPercent)
{
    struct Case { QSize in, box, out; };
    // Last case: 100 / 333 scales the height of 100 to 30.03, which gives 30.
    const Case cases[] = {
        {{400, 200}, {100, 100}, {100, 50}}, {{200, 400}, {100, 100}, {50, 100}},
        {{300, 200}, {150, 100}, {150, 100}}, {{333, 100}, {100, 1000}, {100, 30}},
    };
    for (const Case& c : cases) {
        QImage b(c.in, kWorkFormat);
        b.fill(Qt::gray);
        // StretchProportF returns a new image, and the next check shows the source keeps its size.
        EXPECT_EQ(StretchProportF(&b, c.box.width(), c.box.height()).size(), c.out) << c.in.width();
        EXPECT_EQ(b.size(), c.in);
    }
    QImage w(400, 200, kWorkFormat);
    w.fill(Qt::gray);
    // Given only a width, 400x200 becomes 300 wide and 150 high, keeping 2:1.
    StretchProport(&w, 300);
    EXPECT_EQ(w.size(), QSize(300, 150));
    EXPECT_EQ(ErrorOf([&] { StretchProport(&w, 0, 5); }), "StretchProport: MaxWidth must be > 0");

    QImage p(101, 11, kWorkFormat);
    p.fill(Qt::gray);
    // The added amount is rounded: 50.5 rounds to 50, giving 151, and 5.5 rounds to 6, giving 17.
    StretchPercent(&p, 50); // 50.5 and 5.5 round to even
    EXPECT_EQ(p.size(), QSize(151, 17));
    // A zero percentage leaves the size as it is.
    StretchPercent(&p, 0);
    EXPECT_EQ(p.size(), QSize(151, 17));
    EXPECT_EQ(ErrorOf([&] { StretchPercent(&p, -100); }),
              "StretchPercent: ResizePercent must be > -100 (cannot reduce to zero or negative size)");
    QImage x(80, 40, kWorkFormat);
    x.fill(Qt::gray);
    // A factor of 1.005 is treated as unchanged, while 0.5 halves both sides.
    StretchPercentX(&x, 1.005f);
    EXPECT_EQ(x.size(), QSize(80, 40));
    StretchPercentX(&x, 0.5f);
    EXPECT_EQ(x.size(), QSize(40, 20));
    EXPECT_EQ(ErrorOf([&] { StretchPercentX(&x, 0); }), "StretchPercentX: ResizeTimes must be > 0");
    QImage one(1, 1, kWorkFormat);
    // 1 px at -99 % would be 0.01 px, and the size is held at one pixel.
    StretchPercent(&one, -99); // cannot shrink below one pixel
    EXPECT_EQ(one.size(), QSize(1, 1));

    QImage a(400, 200, kWorkFormat);
    // The picture's aspect is 400/200 = 2. It is smaller than 300/100 = 3 but not than 200/100 =
    // 2, since equal does not count.
    EXPECT_TRUE(AspectIsSmaller(&a, 300, 100));
    EXPECT_FALSE(AspectIsSmaller(&a, 200, 100));
    EXPECT_EQ(ErrorOf([] { AspectIsSmaller(static_cast<QImage*>(nullptr), 1, 1); }), "AspectIsSmaller: SrcBMP parameter cannot be nil");
    EXPECT_EQ(ErrorOf([&] { AspectIsSmaller(&a, 1, 0); }), "AspectIsSmaller: Height parameters must be greater than zero");
}

// The suite's bitmap goes through the same operations and its pixel format
// follows what they make of the picture.
TEST(BitmapOverloads, PixelFormatFollowsThePicture)
{
    // A pf8bit bitmap reports pf32bit after the flip, matching the conversion the plain image goes
    // through.
    TBitmap gray(16, 8, pf8bit);
    FlipRight(&gray);
    EXPECT_EQ(gray.PixelFormat(), pf32bit);
    EXPECT_EQ(gray.Image().format(), ImageFormatOf(pf32bit));

    TBitmap tile(100, 50, pf32bit);
    // Tiling replaces the bitmap with a new kWorkFormat image, which the bitmap reports as
    // pf24bit.
    TileBitmapMirror(&tile, 250, 120, RTileType());
    EXPECT_EQ(tile.PixelFormat(), pf24bit);
    EXPECT_EQ(tile.Image().format(), kWorkFormat);
    EXPECT_EQ(tile.Width(), 250);

    TBitmap turn(400, 200);
    turn.Image() = Coded(400, 200);
    RotateBitmap(&turn, 90, true, clWhite);
    ASSERT_EQ(QSize(turn.Width(), turn.Height()), QSize(200, 400));
    EXPECT_EQ(turn.PixelFormat(), pf24bit);
    EXPECT_EQ(Px(turn.Image(), 199, 0), Code(0, 0));  // clockwise: the top-left goes top-right

    TBitmap crop(300, 800, pf32bit);
    CropBitmap(&crop, 500, 500);
    EXPECT_EQ(QSize(crop.Width(), crop.Height()), QSize(300, 500));
    // Cropping keeps the 32-bit format the bitmap started with.
    EXPECT_EQ(crop.PixelFormat(), pf32bit);

    TBitmap src(40, 30, pf16bit);
    // StretchF hands back a new TBitmap owned by the caller. The unique_ptr frees it, and it keeps
    // pf16bit.
    std::unique_ptr<TBitmap> big(StretchF(&src, 80, 60));
    EXPECT_EQ(QSize(big->Width(), big->Height()), QSize(80, 60));
    EXPECT_EQ(big->PixelFormat(), pf16bit);
    // 80x60 limited to width 40 keeps 4:3 and gives 40x30.
    StretchProport(big.get(), 40);
    EXPECT_EQ(QSize(big->Width(), big->Height()), QSize(40, 30));
    // 40/30 is about 1.33, below the box's 100/10 = 10.
    EXPECT_TRUE(AspectIsSmaller(big.get(), 100, 10));

    EXPECT_EQ(ErrorOf([] { FlipDown(static_cast<TBitmap*>(nullptr)); }), "FlipDown: Bmp is nil");
    EXPECT_EQ(ErrorOf([] { Stretch(static_cast<TBitmap*>(nullptr), 1, 1); }), "Stretch: BMP parameter cannot be nil");
    // The result is deleted so the lambda frees whatever the call returns.
    EXPECT_EQ(ErrorOf([] { delete StretchF(static_cast<const TBitmap*>(nullptr), 1, 1); }),
              "StretchF: BMP parameter cannot be nil");
}

// A custom zoom makes the same size whichever path asks for it: the
// wallpaper's framing and the resize parameters' output size.
TEST(Geometry, CustomZoomSizeIsTheSameOnEveryPath)
{
    // Each case gives a picture size, a zoom and the size every path must produce. 101 x 0.5 =
    // 50.5 rounds up to 51 here, and 3 x 0.05 = 0.15 is held at 1.
    const struct {
        const char* comment;
        QSize picture;
        float zoom;
        QSize expected;
    } cases[] = {
        {"the smallest zoom: 5 %", {20000, 20000}, 0.05f, {1000, 1000}},
        {"30 %", {20000, 20000}, 0.3f, {6000, 6000}},
        {"30 % of a 5K picture", {5120, 2880}, 0.3f, {1536, 864}},
        {"a half rounds half up", {101, 11}, 0.5f, {51, 6}},
        {"enlarged twice", {5120, 2880}, 2, {10240, 5760}},
        {"the largest zoom", {5120, 2880}, 20, {102400, 57600}},
        {"within 1 % of 1: unchanged", {1000, 500}, 1.005f, {1000, 500}},
        {"never below a pixel", {3, 1}, 0.05f, {1, 1}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PercentSizeX(c.picture, c.zoom), c.expected) << c.comment;
        RResizeParams rp;
        rp.ResizeOpp = roCustom;
        rp.CustomZoom = c.zoom;
        rp.ResizePanoram = true;
        rp.ComputeOutputSize(c.picture.width(), c.picture.height());
        EXPECT_EQ(QSize(rp.OutW, rp.OutH), c.expected) << c.comment;
        // The test image is capped at 400 per side. The large cases are therefore checked only
        // through the two size computations, not by StretchPercentX.
        QImage img(std::min(c.picture.width(), 400), std::min(c.picture.height(), 400), kWorkFormat);
        if (c.picture.width() <= 400 && c.picture.height() <= 400) {
            img.fill(Qt::gray);
            StretchPercentX(&img, c.zoom);
            EXPECT_EQ(img.size(), c.expected) << c.comment;
        }
    }
}
