// LoadPicture: every kind of request decodes no larger than what it draws,
// in every format that can be reduced, and a picture whose whole decode the
// budget refuses is still shown.
#include <gtest/gtest.h>

#include "library/QuillVcl/Graph/PictureFiles.h"
#include "Platform/Bitmap.h"
#include "QuillVcl/Graph/Loader.h"
#include "QuillVcl/Graph/Loader/Decodes.h"
#include "Vcl/Imaging/DecodeBudget.h"
#include "support/AllocWatch.h"
#include "support/BudgetAt.h"
#include "Platform/Resample.h"

#include <QTemporaryDir>
#include <algorithm>
#include <memory>

using namespace PictureFiles;

TEST(PictureRequest, EachCallerGetsAReducedDecodeAndAPictureOverTheBudgetIsShown)
{
    QTemporaryDir dir;
    // 4000 x 4000 (64 MB whole) against a 24 MiB budget: the whole decode is
    // refused, as a 13000 x 13000 picture is against the usual budget.
    constexpr int kSide = 4000;
    const QImage src = Smooth(kSide, kSide);
    const struct {
        const char* what;
        QByteArray bytes;
        bool partDecode;  // a centre or a part decodes only that part
        bool bandFits = true;  // the 4000 x 800 part fits this budget
    } formats[] = {
        {"PNG", Png(src), true},
        {"JPEG", Jpeg(src, 85), true},
        // Its part holds 16 bytes a pixel (every sample in 32 bits): 51 MB
        // for the band.
        {"JPEG 2000", Jpeg2000(src, true), true, false},
        {"WebP", WebPLossy(src, 60), true},
    };
    using R = TPictureRequest;
    const struct {
        const char* who;
        TPictureRequest request;
        bool part;  // unscaled: needs a part decode
    } callers[] = {
        // Rain Drop, the AI engine, the downloaders' previews: at most a box.
        {"fit in a monitor", R::Fit({960, 540}), false},
        // The desktop filling a monitor.
        {"fill a monitor", R::Fill({960, 540}), false},
        // The wallpaper's framed size and velorass's preview.
        {"stretch", R::Stretch({320, 200}), false},
        // A custom zoom of 5 %.
        {"zoom 5 %", R::Scaled(0.05), false},
        {"thumbnail", R::Thumbnail(160), false},
        // velorass and Photo Pile's background, shown 1:1.
        {"centre 1:1", R::Centre({960, 540}), true},
        // Matrix's glyph rows.
        {"part", R::Part({0, 0, kSide, 800}), true},
    };
    int n = 0;
    for (const auto& f : formats) {
        const QString path = dir.filePath(QStringLiteral("p%1").arg(n++));
        ASSERT_TRUE(WriteFile(path, f.bytes)) << f.what;
        BudgetAt budget(int64_t(24) << 20);
        EXPECT_FALSE(LoadPicture(path, R::Whole()).Bitmap) << f.what << ": the whole decode is over the budget";
        for (const auto& c : callers) {
            if (c.part && (!f.partDecode || (c.request.Kind == R::prRegion && !f.bandFits))) continue;
            const TPicture got = LoadPicture(path, c.request);
            ASSERT_TRUE(got.Bitmap) << f.what << ", " << c.who << ": refused";
            EXPECT_EQ(got.Full, QSize(kSide, kSide)) << f.what << ", " << c.who;
            const QSize need = c.part ? c.request.Kind == R::prCentre ? c.request.Size : c.request.Region.size()
                                      : RequestedSize(c.request, got.Full);
            const QSize have(got.Bitmap->Width(), got.Bitmap->Height());
            EXPECT_TRUE(have.width() >= need.width() && have.height() >= need.height())
                << f.what << ", " << c.who << ": " << have.width() << "x" << have.height() << " below " << need.width()
                << "x" << need.height();
            // No more than twice what is drawn each way (a reduction step) or
            // the eighth, the last reduction; a part exactly.
            const int eighth = (kSide + 7) / 8;
            if (c.part)
                EXPECT_EQ(have, need) << f.what << ", " << c.who;
            else
                EXPECT_TRUE(have.width() <= std::max(2 * need.width() + 1, eighth)
                            && have.height() <= std::max(2 * need.height() + 1, eighth))
                    << f.what << ", " << c.who << ": " << have.width() << "x" << have.height() << " for "
                    << need.width() << "x" << need.height();
        }
    }
}

// What a caller draws, and the size it stretches a reduced decode to, come
// from the picture's own size: the same at any reduction.
TEST(PictureRequest, StretchToRequestFramesByThePicturesOwnSize)
{
    QTemporaryDir dir;
    using R = TPictureRequest;
    const struct {
        const char* what;
        int side;
        TPictureRequest request;
        QSize expected;
    } cases[] = {
        {"fit 3:2 box, whole decode", 600, R::Fit({450, 300}), {300, 300}},
        {"fit 3:2 box, half", 1300, R::Fit({450, 300}), {300, 300}},
        {"fit 3:2 box, eighth", 2500, R::Fit({450, 300}), {300, 300}},
        // The cover (450 x 450) cut to the box.
        {"fill, quarter", 2000, R::Fill({450, 300}), {450, 300}},
        {"zoom 10 %, eighth", 2400, R::Scaled(0.1), {240, 240}},
        {"thumbnail 100, eighth", 900, R::Thumbnail(100), {100, 100}},
        // Smaller than the box: as it is, never enlarged.
        {"fit, smaller", 200, R::Fit({450, 300}), {200, 200}},
    };
    int n = 0;
    for (const auto& c : cases) {
        const QString path = dir.filePath(QStringLiteral("s%1.png").arg(n++));
        ASSERT_TRUE(WriteFile(path, Png(Smooth(c.side, c.side)))) << c.what;
        TPicture got = LoadPicture(path, c.request);
        ASSERT_TRUE(got.Bitmap) << c.what;
        StretchToRequest(got, c.request);
        EXPECT_EQ(QSize(got.Bitmap->Width(), got.Bitmap->Height()), c.expected) << c.what;
    }
}

// A part of the picture stretched is the whole picture's stretch cut there,
// in every format, decoded only where it reads (a format that can decode a
// part) or whole (the others); outside the picture there is nothing.
TEST(PictureRequest, APartOfTheStretchedPictureIsTheWholeStretchCut)
{
    QTemporaryDir dir;
    const QImage src = Ramp(300, 200, 9);
    const struct {
        const char* what;
        QByteArray bytes;
    } formats[] = {
        {"PNG", Png(src)},
        {"JPEG", Jpeg(src, 95)},
        {"JPEG 2000", Jpeg2000(src, true)},
        {"WebP", WebPLossless(src)},
        {"BMP", Bmp(src)},
    };
    using R = TPictureRequest;
    const struct {
        const char* what;
        QSize scaled;
        QRect region;
    } parts[] = {
        {"zoom 4, the centre", {1200, 800}, {500, 350, 200, 100}},
        {"zoom 20, a corner", {6000, 4000}, {0, 0, 120, 90}},
        {"zoom 2.5, cut by the edge", {750, 500}, {700, 450, 100, 100}},
    };
    int n = 0;
    for (const auto& f : formats) {
        const QString path = dir.filePath(QStringLiteral("p%1").arg(n++));
        ASSERT_TRUE(WriteFile(path, f.bytes)) << f.what;
        std::unique_ptr<TBitmap> whole = LoadPicture(path, R::Whole()).Bitmap;
        ASSERT_TRUE(whole) << f.what;
        for (const auto& p : parts) {
            const R request = R::Part(p.region, p.scaled);
            const TPicture got = LoadPicture(path, request);
            ASSERT_TRUE(got.Bitmap) << f.what << ", " << p.what;
            EXPECT_EQ(got.Full, QSize(300, 200)) << f.what << ", " << p.what;
            const QRect cut = p.region.intersected(QRect(QPoint(0, 0), p.scaled));
            EXPECT_EQ(RequestedSize(request, got.Full), cut.size()) << f.what << ", " << p.what;
            const QImage want =
                Resample::ResampleImage(whole->Image(), p.scaled.width(), p.scaled.height()).copy(cut).convertToFormat(QImage::Format_RGB32);
            const Diff d = Compare(got.Bitmap->Image().convertToFormat(QImage::Format_RGB32), want);
            EXPECT_EQ(d.Max, 0) << f.what << ", " << p.what;
        }
        // Outside the picture, stretched or not: no bitmap, not the whole picture.
        EXPECT_FALSE(LoadPicture(path, R::Part(QRect(5000, 5000, 10, 10), QSize(1200, 800))).Bitmap) << f.what;
        EXPECT_FALSE(LoadPicture(path, R::Part(QRect(400, 0, 10, 10))).Bitmap) << f.what;
        EXPECT_FALSE(LoadPicture(path, R::Part(QRect(-20, -20, 10, 10))).Bitmap) << f.what;
    }
}

// A stretched part of a large picture holds what it reads, not the picture:
// zoom 20 of a 4000 x 4000 PNG or JPEG reserves and allocates about the part
// shown; a zoom below 1 that cuts decodes the reduced picture where that
// holds less than the part at full size.
TEST(PictureRequest, AStretchedPartHoldsWhatItReads)
{
    QTemporaryDir dir;
    const QImage src = Smooth(4000, 4000);
    using R = TPictureRequest;
    const struct {
        const char* what;
        QByteArray bytes;
    } formats[] = {{"PNG", Png(src)}, {"JPEG", Jpeg(src, 85)}};
    int n = 0;
    for (const auto& f : formats) {
        const QString path = dir.filePath(QStringLiteral("b%1").arg(n++));
        ASSERT_TRUE(WriteFile(path, f.bytes)) << f.what;
        // 2 MiB: a 1920 x 1080 output would not fit, its part at zoom 20 does.
        BudgetAt budget(int64_t(2) << 20);
        const R zoom20 = R::Part(QRect(39040, 39460, 1920, 1080), QSize(80000, 80000));
        EXPECT_EQ(RequestReduction(zoom20, QSize(4000, 4000)), 0) << f.what;
        size_t largest = 0;
        TPicture got;
        {
            AllocWatch watch;
            got = LoadPicture(path, zoom20);
            largest = watch.Largest();
        }
        ASSERT_TRUE(got.Bitmap) << f.what;
        EXPECT_EQ(QSize(got.Bitmap->Width(), got.Bitmap->Height()), QSize(1920, 1080)) << f.what;
        EXPECT_LE(largest, size_t(1920) * 1080 * 4 + (size_t(1) << 20)) << f.what;
        // Zoom 0.3 cut to 1920 x 1080: the part at full size (6400 x 3600 of
        // it, cut to 4000) holds more than the half picture.
        EXPECT_EQ(RequestReduction(R::Part(QRect(0, 0, 1920, 1080), QSize(1200, 1200)), QSize(4000, 4000)), 1) << f.what;
        // Zoom 0.9: the reduced picture would not cover it.
        EXPECT_EQ(RequestReduction(R::Part(QRect(0, 0, 1920, 1080), QSize(3600, 3600)), QSize(4000, 4000)), 0) << f.what;
    }
}

// What a fill or a stretched part draws is the picture decoded at the
// reduction the loader takes, stretched whole to the size computed here
// (a fill's cover: the side the box does not decide rounded to nearest),
// then cut (a fill: the cover's centre). A stretched part is made from the
// reduced picture only where that holds fewer pixels than the part it
// reads at full size.
TEST(PictureRequest, DrawnPixelsAreTheDecodeStretchedAndCut)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("ramp.png"));
    ASSERT_TRUE(WriteFile(path, Png(Ramp(400, 240, 5))));
    using R = TPictureRequest;
    const struct {
        const char* what;
        TPictureRequest request;
        int reduction;  // of the decode the pixels come from
        QSize stretched;
        QRect cut;
    } cases[] = {
        {"fill, the box decides the height: width 400 * 91 / 240 = 151.67 rounds to 152", R::Fill({101, 91}), 1,
         {152, 91}, {25, 0, 101, 91}},
        {"fill, the box decides the width: height 240 * 161 / 400 = 96.6 rounds to 97", R::Fill({161, 90}), 1,
         {161, 97}, {0, 3, 161, 90}},
        {"fill, not reduced: the half picture would not cover 300 x 180", R::Fill({300, 100}), 0, {300, 180},
         {0, 40, 300, 100}},
        {"zoom 0.45 cut to 160 x 90: the half picture (24,000 pixels) holds less than the part", R::Part({10, 9, 160, 90}, {180, 108}),
         1, {180, 108}, {10, 9, 160, 90}},
        {"zoom 0.45, a 20 x 20 window: the part at full size holds less", R::Part({80, 40, 20, 20}, {180, 108}), 0,
         {180, 108}, {80, 40, 20, 20}},
        {"zoom 0.9: the half picture does not cover it", R::Part({50, 30, 160, 90}, {360, 216}), 0, {360, 216},
         {50, 30, 160, 90}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RequestReduction(c.request, QSize(400, 240)), c.reduction) << c.what;
        std::unique_ptr<TBitmap> decoded(LoadGraph(path, true, true, TJPEGScale(c.reduction)));
        ASSERT_TRUE(decoded) << c.what;
        const QImage want = Resample::ResampleImage(decoded->Image(), c.stretched.width(), c.stretched.height())
                                .copy(c.cut)
                                .convertToFormat(QImage::Format_RGB32);
        TPicture got = LoadPicture(path, c.request);
        ASSERT_TRUE(got.Bitmap) << c.what;
        StretchToRequest(got, c.request);
        const QImage image = got.Bitmap->Image().convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(image.size(), c.cut.size()) << c.what;
        EXPECT_EQ(Compare(image, want).Max, 0) << c.what;
    }
}

// A fill draws the box: the centre of the cover, never the cover itself,
// however thin the picture.
TEST(PictureRequest, AFillDrawsTheBoxHoweverThinThePicture)
{
    using R = TPictureRequest;
    EXPECT_EQ(RequestedSize(R::Fill({1920, 1080}), QSize(1, 30000)), QSize(1920, 1080));
    EXPECT_EQ(RequestedSize(R::Fill({1920, 1080}), QSize(30000, 1)), QSize(1920, 1080));
    // The reduction still covers the cover: a 1 x 30000 picture is not reduced.
    EXPECT_EQ(RequestReduction(R::Fill({1920, 1080}), QSize(1, 30000)), 0);
    EXPECT_EQ(RequestReduction(R::Fill({960, 540}), QSize(4000, 4000)), 2);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("thin.png"));
    ASSERT_TRUE(WriteFile(path, Png(Smooth(2, 6000))));
    const R request = R::Fill({1920, 1080});
    TPicture got = LoadPicture(path, request);
    ASSERT_TRUE(got.Bitmap);
    size_t largest = 0;
    {
        AllocWatch watch;
        StretchToRequest(got, request);
        largest = watch.Largest();
    }
    EXPECT_EQ(QSize(got.Bitmap->Width(), got.Bitmap->Height()), QSize(1920, 1080));
    EXPECT_LE(largest, size_t(1920) * 1080 * 4 * 2);
}

// The loader's size probe tells every format's size from its header as
// LoadPicture shows it (a JPEG turned by its EXIF orientation).
TEST(PictureRequest, ShownSizeFromTheHeaderOfEveryFormat)
{
    QTemporaryDir dir;
    const QImage src = Smooth(300, 100);
    const struct {
        const char* what;
        QByteArray bytes;
        bool exif;
        QSize expected;
    } cases[] = {
        {"PNG", Png(src), true, {300, 100}},
        {"JPEG", Jpeg(src), true, {300, 100}},
        {"JPEG turned a quarter", Jpeg(src, 92, false, 6), true, {100, 300}},
        {"JPEG turned, unturned asked", Jpeg(src, 92, false, 6), false, {300, 100}},
        {"JPEG turned upside down", Jpeg(src, 92, false, 3), true, {300, 100}},
        {"GIF", Gif({src}), true, {300, 100}},
        {"BMP", Bmp(src), true, {300, 100}},
        {"WebP", WebPLossy(src), true, {300, 100}},
        {"JPEG 2000", Jpeg2000(src, true), true, {300, 100}},
        {"JPEG 2000 code stream", Jpeg2000(src, false), true, {300, 100}},
        {"TIFF", TiffHeader(300, 100), true, {300, 100}},
        {"no picture", QByteArray(100, 'x'), true, {-1, -1}},
    };
    int n = 0;
    for (const auto& c : cases) {
        const QString path = dir.filePath(QStringLiteral("s%1").arg(n++));
        ASSERT_TRUE(WriteFile(path, c.bytes)) << c.what;
        int w = 0, h = 0;
        EXPECT_EQ(PictureShownSize(path, c.exif, w, h), c.expected.width() > 0) << c.what;
        EXPECT_EQ(QSize(w, h), c.expected) << c.what;
    }
}
