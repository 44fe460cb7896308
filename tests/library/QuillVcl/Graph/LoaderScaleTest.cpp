#include <gtest/gtest.h>

#include "PictureFiles.h"
#include "Platform/Bitmap.h"
#include "Platform/Resample.h"
#include "QuillVcl/Graph/Loader.h"
#include "QuillVcl/Graph/Loader/Decodes.h"
#include "QuillVcl/Graph/Resize.h"
#include "QuillVcl/Graph/ResizeParams.h"

#include <QTemporaryDir>
#include <memory>

using namespace PictureFiles;

namespace {

// libjpeg's size of a reduced decode: the stored side over 2^Scale, rounded up.
int Reduced(int Side, TJPEGScale Scale)
{
    const int d = 1 << int(Scale);
    return (Side + d - 1) / d;
}

// Each pixel of the result the mean of a Factor x Factor block.
QImage BoxShrink(const QImage& Src, int Factor)
{
    const QImage s = Src.convertToFormat(QImage::Format_RGB32);
    QImage out(s.width() / Factor, s.height() / Factor, QImage::Format_RGB32);
    for (int y = 0; y < out.height(); ++y)
        for (int x = 0; x < out.width(); ++x) {
            int r = 0, g = 0, b = 0;
            for (int j = 0; j < Factor; ++j)
                for (int i = 0; i < Factor; ++i) {
                    const QRgb p = s.pixel(x * Factor + i, y * Factor + j);
                    r += qRed(p);
                    g += qGreen(p);
                    b += qBlue(p);
                }
            const int n = Factor * Factor;
            out.setPixel(x, y, qRgb((r + n / 2) / n, (g + n / 2) / n, (b + n / 2) / n));
        }
    return out;
}

// The reduction a request decodes at: the largest whose picture still covers
// what the request draws, judged on the picture's own size.
TEST(LoaderScale, RequestReductionCoversWhatIsDrawn)
{
    using R = TPictureRequest;
    const struct {
        const char* what;
        TPictureRequest request;
        int picW, picH;
        TJPEGScale expected;
    } cases[] = {
        // 5K stretched onto 1080p: half is the last reduction still 1920 x 1080 or more.
        {"stretch 5K", R::Stretch({1920, 1080}), 5120, 2880, jsHalf},
        // Fill of a 3:2 picture keeps 1920 x 1280: 1500 wide at a quarter is too few.
        {"fill 3:2", R::Fill({1920, 1080}), 6000, 4000, jsHalf},
        // Fit of a 4:3 picture needs 1440 x 1080 only.
        {"fit 4:3", R::Fit({1920, 1080}), 8000, 6000, jsQuarter},
        {"fit, a smaller picture as it is", R::Fit({1920, 1080}), 1000, 800, jsFullSize},
        // Larger than the box one way only: fitted all the same (1920 x 270, 250 x 1080).
        {"fit, wider than the box only", R::Fit({1920, 1080}), 7680, 1080, jsQuarter},
        {"fit, taller than the box only", R::Fit({1920, 1080}), 1000, 4320, jsQuarter},
        {"fill 16K", R::Fill({1920, 1080}), 16000, 9000, jsEighth},
        // Odd sides: 3841 / 2 rounds up to 1921.
        {"odd sides", R::Stretch({1920, 1080}), 3841, 2161, jsHalf},
        {"one pixel short of half", R::Stretch({1920, 1080}), 3838, 2159, jsFullSize},
        {"half one pixel short in width only", R::Stretch({1920, 1080}), 3838, 4000, jsFullSize},
        {"half just covers a tall picture", R::Stretch({1920, 1080}), 3839, 4000, jsHalf},
        // Stretched wider than the picture: only shrunk in height.
        {"stretch enlarging one side", R::Stretch({6000, 1080}), 5120, 2880, jsFullSize},
        {"zoom 25 %", R::Scaled(0.25), 5120, 2880, jsQuarter},
        {"zoom 5 % of 20000", R::Scaled(0.05), 20000, 20000, jsEighth},
        {"zoom 300 %", R::Scaled(3), 5120, 2880, jsFullSize},
        {"thumbnail 200 of 20000", R::Thumbnail(200), 20000, 20000, jsEighth},
        {"thumbnail wider than the picture", R::Thumbnail(200), 300, 200, jsFullSize},
        // Unscaled: every pixel of what is shown.
        {"centre", R::Centre({1920, 1080}), 20000, 20000, jsFullSize},
        {"part", R::Part({0, 0, 100, 100}), 20000, 20000, jsFullSize},
        {"whole", R::Whole(), 20000, 20000, jsFullSize},
    };
    for (const auto& c : cases) {
        const auto s = TJPEGScale(RequestReduction(c.request, QSize(c.picW, c.picH)));
        EXPECT_EQ(s, c.expected) << c.what;
        if (s == jsFullSize) continue;
        const QSize need = RequestedSize(c.request, QSize(c.picW, c.picH));
        const int w = Reduced(c.picW, s), h = Reduced(c.picH, s);
        EXPECT_TRUE(w >= need.width() && h >= need.height()) << c.what << ": " << w << "x" << h;
        // One step further would no longer cover.
        if (s != jsEighth) {
            const auto next = TJPEGScale(int(s) + 1);
            EXPECT_TRUE(Reduced(c.picW, next) < need.width() || Reduced(c.picH, next) < need.height()) << c.what;
        }
    }
}

TEST(LoaderScale, ReducedDecodeAgreesWithFullDecodeShrunk)
{
    QTemporaryDir dir;
    // Tolerance: mean within 2 levels a channel, no channel beyond 16 (at
    // hard edges the reduction in the DCT domain rings slightly where the
    // box average does not; gradients agree within 2). Lossy WebP averages
    // its half-resolution chroma before the colour conversion, so 2-pixel
    // colour squares at a quarter differ more: mean 8, no channel beyond 24.
    constexpr double kMean = 2.0, kMeanWebPEdges = 8.0;
    constexpr int kMax = 16, kMaxWebPEdges = 24;
    const struct {
        const char* what;
        TJPEGScale scale;
        bool progressive;
        int orientation;
        bool edges;
        char format = 'j';  // j JPEG, w lossy WebP, l lossless WebP
    } cases[] = {
        {"half", jsHalf, false, 0, false},
        {"quarter", jsQuarter, false, 0, false},
        {"eighth", jsEighth, false, 0, false},
        {"half, progressive", jsHalf, true, 0, false},
        // EXIF turned a quarter: the reduced picture is turned too.
        {"quarter, orientation 6", jsQuarter, false, 6, false},
        // Hard edges (8-pixel squares) beside the gradients.
        {"half, edges", jsHalf, false, 0, true},
        {"quarter, edges", jsQuarter, false, 0, true},
        {"eighth, edges", jsEighth, false, 0, true},
        // WebP: libwebp averages while it decodes.
        {"webp half", jsHalf, false, 0, false, 'w'},
        {"webp quarter, edges", jsQuarter, false, 0, true, 'w'},
        {"webp lossless eighth, edges", jsEighth, false, 0, true, 'l'},
        // PNG: the rows averaged as they are read, the box average exactly.
        {"png half, edges", jsHalf, false, 0, true, 'p'},
        {"png eighth", jsEighth, false, 0, false, 'p'},
    };
    for (const auto& c : cases) {
        const QImage src = c.edges ? Ramp(1024, 768) : Smooth(1024, 768);
        const QString path = dir.filePath(QStringLiteral("%1.pic").arg(c.what));
        const QByteArray data = c.format == 'w' ? WebPLossy(src, 95)
                                : c.format == 'l' ? WebPLossless(src)
                                : c.format == 'p' ? Png(src)
                                                  : Jpeg(src, 95, c.progressive, c.orientation);
        ASSERT_TRUE(WriteFile(path, data)) << c.what;
        std::unique_ptr<TBitmap> full(LoadGraph(path, true, true));
        std::unique_ptr<TBitmap> reduced(LoadGraph(path, true, true, c.scale));
        ASSERT_TRUE(full && reduced) << c.what;
        const int factor = 1 << int(c.scale);
        EXPECT_EQ(reduced->Width(), full->Width() / factor) << c.what;
        EXPECT_EQ(reduced->Height(), full->Height() / factor) << c.what;
        const Diff d = Compare(reduced->Image().convertToFormat(QImage::Format_RGB32), BoxShrink(full->Image(), factor));
        const bool webpEdges = c.format == 'w' && c.edges;
        EXPECT_LE(d.Mean, webpEdges ? kMeanWebPEdges : kMean) << c.what;
        EXPECT_LE(d.Max, webpEdges ? kMaxWebPEdges : c.format == 'p' ? 0 : kMax) << c.what;
    }
}

// A still WebP is resampled while it decodes only for a stretch below its
// reduced picture.
TEST(LoaderScale, FitToOnlyForAStretchBelowTheReducedPicture)
{
    using R = TPictureRequest;
    const struct {
        const char* what;
        TPictureRequest request;
        QSize pic, expected;
    } cases[] = {
        {"stretch 5K, half", R::Stretch({1920, 1080}), {5120, 2880}, {1920, 1080}},
        {"stretch 3:2, full size", R::Stretch({1920, 1080}), {3000, 2000}, {1920, 1080}},
        // The reduced picture is the size asked for already: nothing left to fit.
        {"stretch 4K, half", R::Stretch({1920, 1080}), {3840, 2160}, {}},
        {"stretch larger than the picture", R::Stretch({1920, 1080}), {1280, 720}, {}},
        {"fit", R::Fit({1920, 1080}), {5120, 2880}, {}},
        {"centre", R::Centre({1920, 1080}), {5120, 2880}, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RequestFitTo(c.request, c.pic), c.expected) << c.what;
}

// A still WebP fitted while it decodes is the reduced decode stretched
// afterwards, pixel for pixel: by our decoder (lossy) and by libwebp (lossless).
TEST(LoaderScale, WebPFittedWhileItDecodesIsTheReducedDecodeStretched)
{
    QTemporaryDir dir;
    const struct {
        const char* what;
        QByteArray data;
        TJPEGScale scale;
        QSize fit;
    } cases[] = {
        {"lossy, half", WebPLossy(Ramp(1601, 901), 90), jsHalf, {600, 338}},
        {"lossy, full size", WebPLossy(Smooth(1000, 700), 90), jsFullSize, {640, 448}},
        {"lossy, a quarter and one row less", WebPLossy(Smooth(1280, 720), 90), jsQuarter, {320, 179}},
        {"lossless, half", WebPLossless(Ramp(900, 600)), jsHalf, {300, 200}},
    };
    for (const auto& c : cases) {
        const QString path = dir.filePath(QStringLiteral("%1.webp").arg(c.what));
        ASSERT_TRUE(WriteFile(path, c.data)) << c.what;
        std::unique_ptr<TBitmap> fitted(LoadGraph(path, true, true, c.scale, c.fit));
        std::unique_ptr<TBitmap> reduced(LoadGraph(path, true, true, c.scale));
        ASSERT_TRUE(fitted && reduced) << c.what;
        ASSERT_EQ(fitted->Image().size(), c.fit) << c.what;
        EXPECT_EQ(fitted->Image(), Resample::ResampleImage(reduced->Image(), c.fit.width(), c.fit.height())) << c.what;
    }
    // Other pictures come as they are.
    const QString jpg = dir.filePath(QStringLiteral("photo.jpg"));
    ASSERT_TRUE(WriteFile(jpg, Jpeg(Smooth(800, 600), 90, false, 0)));
    std::unique_ptr<TBitmap> j(LoadGraph(jpg, true, true, jsHalf, QSize(300, 200)));
    ASSERT_TRUE(j);
    EXPECT_EQ(j->Image().size(), QSize(400, 300));
}

// Thumbnails of still WebP pictures (and a JPEG under another name) come
// from a reduced decode: the stored size reported, the thumbnail of the
// stored proportions, and its pixels those of the full picture shrunk:
// mean within 2 levels a channel, none beyond 8 on smooth pictures; at hard
// edges the two averages' footprints fall differently, none beyond 40.
TEST(LoaderScale, ReducedThumbnailsAgreeWithFullDecodeShrunk)
{
    QTemporaryDir dir;
    const struct {
        const char* what;
        QByteArray data;
        int width;
        QSize stored, thumb;
        int max;
    } cases[] = {
        {"lossy WebP, an eighth", WebPLossy(Smooth(1601, 1000), 95), 200, {1601, 1000}, {200, 125}, 8},
        {"lossy WebP with edges, a quarter", WebPLossy(Ramp(1000, 700), 95), 200, {1000, 700}, {200, 140}, 40},
        {"lossless WebP with edges, a half", WebPLossless(Ramp(500, 333)), 200, {500, 333}, {200, 133}, 40},
        // Too small to reduce: decoded whole as before.
        {"lossy WebP, whole", WebPLossy(Smooth(300, 200), 95), 200, {300, 200}, {200, 133}, 0},
        {"JPEG named .webp, turned by EXIF", Jpeg(Smooth(1200, 800), 95, false, 6), 200, {800, 1200}, {200, 300}, 8},
        // PNG (under another name: the content decides).
        {"PNG, an eighth", Png(Smooth(1601, 1000)), 200, {1601, 1000}, {200, 125}, 8},
        {"PNG with edges, a quarter", Png(Ramp(1000, 700)), 200, {1000, 700}, {200, 140}, 40},
    };
    for (const auto& c : cases) {
        const QString path = dir.filePath(QStringLiteral("%1.webp").arg(c.what));
        ASSERT_TRUE(WriteFile(path, c.data)) << c.what;
        int w = 0, h = 0, frames = 0;
        std::unique_ptr<TBitmap> thumb(LoadThumbnail(path, c.width, w, h, frames));
        ASSERT_TRUE(thumb) << c.what;
        EXPECT_EQ(QSize(w, h), c.stored) << c.what;
        EXPECT_EQ(frames, 1) << c.what;
        EXPECT_EQ(thumb->Image().size(), c.thumb) << c.what;
        std::unique_ptr<TBitmap> full(LoadGraph(path, true, true));
        ASSERT_TRUE(full) << c.what;
        StretchProport(full.get(), c.width);
        ASSERT_EQ(full->Image().size(), thumb->Image().size()) << c.what;
        const Diff d = Compare(thumb->Image().convertToFormat(QImage::Format_RGB32),
                               full->Image().convertToFormat(QImage::Format_RGB32));
        EXPECT_LE(d.Mean, 2.0) << c.what;
        EXPECT_LE(d.Max, c.max) << c.what;
    }
}

TEST(LoaderScale, ShownSizeFollowsTheExifTurn)
{
    QTemporaryDir dir;
    const struct {
        int orientation;
        bool exifRotate;
        int w, h;
    } cases[] = {
        {0, true, 64, 48},
        {1, true, 64, 48},
        {3, true, 64, 48},
        {6, true, 48, 64},
        {8, true, 48, 64},
        {6, false, 64, 48},  // not turned when the item does not ask
    };
    for (const auto& c : cases) {
        const QString path = dir.filePath(QStringLiteral("o%1.jpg").arg(c.orientation));
        ASSERT_TRUE(WriteFile(path, Jpeg(Smooth(64, 48), 90, false, c.orientation)));
        int w = 0, h = 0;
        EXPECT_TRUE(ReducibleShownSize(path, c.exifRotate, w, h)) << c.orientation;
        EXPECT_EQ(QSize(w, h), QSize(c.w, c.h)) << "orientation " << c.orientation << " turn " << c.exifRotate;
    }
    const QString webp = dir.filePath(QStringLiteral("a.webp"));
    ASSERT_TRUE(WriteFile(webp, WebPLossy(Smooth(64, 48))));
    int ww = 0, wh = 0;
    EXPECT_TRUE(ReducibleShownSize(webp, true, ww, wh));
    EXPECT_EQ(QSize(ww, wh), QSize(64, 48));
    // Animations are decoded whole.
    const QString anim = dir.filePath(QStringLiteral("anim.webp"));
    ASSERT_TRUE(WriteFile(anim, WebPAnimated({Smooth(64, 48), Ramp(64, 48)}, 100)));
    EXPECT_FALSE(ReducibleShownSize(anim, true, ww, wh));
    // A PNG reduces as its rows are read: its header's size.
    const QString png = dir.filePath(QStringLiteral("a.png"));
    ASSERT_TRUE(WriteFile(png, Png(Smooth(8, 6))));
    int w = 0, h = 0;
    EXPECT_TRUE(ReducibleShownSize(png, true, w, h));
    EXPECT_EQ(QSize(w, h), QSize(8, 6));
    // Other formats are decoded whole.
    const QString bmp = dir.filePath(QStringLiteral("a.bmp"));
    ASSERT_TRUE(WriteFile(bmp, Bmp(Smooth(8, 6))));
    EXPECT_FALSE(ReducibleShownSize(bmp, true, w, h));
}

}  // namespace
