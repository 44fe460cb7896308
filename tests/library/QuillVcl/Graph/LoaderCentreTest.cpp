#include <gtest/gtest.h>

#include "PictureFiles.h"
#include "Platform/Bitmap.h"
#include "QuillVcl/Graph/Loader.h"
#include "QuillVcl/Graph/Loader/Decodes.h"
#include "Vcl/Imaging/DecodeBudget.h"
#include "support/BudgetAt.h"
#include "support/TestJpeg.h"

#include <QTemporaryDir>
#include <cstdio>
#include <memory>

using namespace PictureFiles;

namespace {

// A JPEG whose luminance is sampled H x V times as densely as its chroma
// (1 x 1: 4:4:4, 2 x 1: 4:2:2, 2 x 2: 4:2:0); Grey: one component.
QByteArray JpegSampled(const QImage& Img, int H, int V, bool Progressive, bool Grey = false)
{
    TestJpeg::EncodeOpts o;
    o.quality = 88;
    o.hY = H;
    o.vY = V;
    o.progressive = Progressive;
    o.grey = Grey;
    return TestJpeg::Encode(TestJpeg::Of(Img), o);
}

// Data with an EXIF orientation block in front of the rest.
QByteArray WithOrientation(const QByteArray& Data, int Orientation)
{
    if (Orientation <= 0) return Data;
    const QByteArray tagged = Jpeg(Smooth(8, 8), 90, false, Orientation);
    // Jpeg puts the APP1 block right after the start marker.
    const int len = (uint8_t(tagged[4]) << 8) | uint8_t(tagged[5]);
    return Data.left(2) + tagged.mid(2, 2 + len) + Data.mid(2);
}

// The whole decode's centre: what a Cover-sized window shows of it.
QImage Centre(const QImage& Whole, QSize Cover)
{
    const int w = std::min(Whole.width(), Cover.width()), h = std::min(Whole.height(), Cover.height());
    return Whole.copy((Whole.width() - w) / 2, (Whole.height() - h) / 2, w, h).convertToFormat(QImage::Format_RGB32);
}

QImage Opaque(const QImage& Img) { return Img.convertToFormat(QImage::Format_RGB32); }

}  // namespace

// The centre decode against the whole decode cut to its centre: the same
// pixels, for every kind of JPEG, subsampling, orientation and offset.
TEST(LoaderCentre, SamePixelsAsTheWholeDecodesCentre)
{
    QTemporaryDir dir;
    const struct {
        const char* what;
        int w, h, H, V;
        bool progressive, grey;
        int orientation;
        QSize cover;
    } cases[] = {
        {"4:2:0 wide, offsets off the MCU grid", 517, 301, 2, 2, false, false, 0, QSize(203, 117)},
        {"4:2:0 odd cover", 640, 480, 2, 2, false, false, 0, QSize(321, 241)},
        {"4:4:4", 333, 222, 1, 1, false, false, 0, QSize(101, 99)},
        {"4:2:2", 401, 263, 2, 1, false, false, 0, QSize(150, 77)},
        {"grey", 299, 301, 1, 1, false, true, 0, QSize(80, 90)},
        {"progressive 4:2:0", 517, 301, 2, 2, true, false, 0, QSize(203, 117)},
        {"progressive 4:4:4", 333, 222, 1, 1, true, false, 0, QSize(101, 99)},
        {"progressive 4:2:2", 401, 263, 2, 1, true, false, 0, QSize(150, 77)},
        {"progressive grey", 299, 301, 1, 1, true, true, 0, QSize(80, 90)},
        {"progressive, orientation 7", 517, 301, 2, 2, true, false, 7, QSize(203, 117)},
        {"progressive, the last rows", 300, 200, 2, 2, true, false, 0, QSize(299, 199)},
        {"orientation 2", 517, 301, 2, 2, false, false, 2, QSize(203, 117)},
        {"orientation 3", 517, 301, 2, 2, false, false, 3, QSize(203, 117)},
        {"orientation 4", 517, 301, 2, 2, false, false, 4, QSize(203, 117)},
        {"orientation 5", 517, 301, 2, 2, false, false, 5, QSize(203, 117)},
        {"orientation 6", 517, 301, 2, 2, false, false, 6, QSize(203, 117)},
        {"orientation 7", 517, 301, 2, 2, false, false, 7, QSize(203, 117)},
        {"orientation 8", 517, 301, 2, 2, false, false, 8, QSize(203, 117)},
        {"orientation 6, 4:4:4, odd", 333, 223, 1, 1, false, false, 6, QSize(101, 99)},
        // Odd margins: the centre of a turned picture is not that of the stored one.
        {"orientation 2, odd margins", 518, 302, 2, 2, false, false, 2, QSize(203, 117)},
        {"orientation 3, odd margins", 518, 302, 2, 2, false, false, 3, QSize(203, 117)},
        {"orientation 4, odd margins", 518, 302, 2, 2, false, false, 4, QSize(203, 117)},
        {"orientation 5, odd margins", 518, 302, 2, 2, false, false, 5, QSize(203, 117)},
        {"orientation 6, odd margins", 518, 302, 2, 2, false, false, 6, QSize(203, 117)},
        {"orientation 7, odd margins", 518, 302, 2, 2, false, false, 7, QSize(203, 117)},
        {"orientation 8, odd margins", 518, 302, 2, 2, false, false, 8, QSize(203, 117)},
        {"larger one way only", 517, 301, 2, 2, false, false, 0, QSize(203, 900)},
        {"turned, larger one way only", 517, 301, 2, 2, false, false, 6, QSize(900, 117)},
        {"the last rows", 300, 200, 2, 2, false, false, 0, QSize(300, 199)},
        {"smaller than the window: whole", 200, 150, 2, 2, false, false, 0, QSize(1920, 1080)},
        {"smaller, turned: whole", 200, 150, 2, 2, false, false, 6, QSize(160, 210)},
        {"exactly the window", 200, 150, 2, 2, false, false, 0, QSize(200, 150)},
        {"no cover: whole", 200, 150, 2, 2, false, false, 0, QSize()},
    };
    int n = 0;
    for (const auto& c : cases) {
        const QString path = dir.filePath(QStringLiteral("c%1.jpg").arg(n++));
        ASSERT_TRUE(WriteFile(path, WithOrientation(JpegSampled(Ramp(c.w, c.h, n), c.H, c.V, c.progressive, c.grey),
                                                    c.orientation)));
        std::unique_ptr<TBitmap> whole(LoadGraph(path, true, true));
        std::unique_ptr<TBitmap> centre(LoadPicture(path, TPictureRequest::Centre(c.cover)).Bitmap.release());
        ASSERT_TRUE(whole && centre) << c.what;
        const QImage expected = c.cover.isEmpty() ? Opaque(whole->Image()) : Centre(whole->Image(), c.cover);
        const QImage got = Opaque(centre->Image());
        const Diff d = got.size() == expected.size() ? Compare(got, expected) : Diff{999, 999};
        EXPECT_TRUE(got.size() == expected.size() && d.Max == 0)
            << c.what << ": " << got.width() << "x" << got.height() << " against " << expected.width() << "x"
            << expected.height() << ", largest difference " << d.Max;
    }
}

// Other formats decode whole and give the same centre; a damaged or missing
// file gives nothing, as the whole decode does.
TEST(LoaderCentre, OtherFilesAsTheWholeDecode)
{
    QTemporaryDir dir;
    const QString png = dir.filePath(QStringLiteral("a.png")), webp = dir.filePath(QStringLiteral("a.webp"));
    ASSERT_TRUE(WriteFile(png, Png(Ramp(301, 203))));
    ASSERT_TRUE(WriteFile(webp, WebPLossless(Ramp(301, 203, 3))));
    for (const QString& path : {png, webp}) {
        std::unique_ptr<TBitmap> whole(LoadGraph(path, true, true));
        std::unique_ptr<TBitmap> centre(LoadPicture(path, TPictureRequest::Centre(QSize(99, 77))).Bitmap.release());
        ASSERT_TRUE(whole && centre) << path.toStdString();
        const QImage got = Opaque(centre->Image()), expected = Centre(whole->Image(), QSize(99, 77));
        EXPECT_TRUE(got.size() == expected.size() && Compare(got, expected).Max == 0) << path.toStdString();
    }
    const QString cut = dir.filePath(QStringLiteral("cut.jpg"));
    const QByteArray jpeg = JpegSampled(Ramp(400, 300), 2, 2, false);
    ASSERT_TRUE(WriteFile(cut, jpeg.left(600)));
    std::unique_ptr<TBitmap> none(LoadPicture(cut, TPictureRequest::Centre(QSize(100, 100))).Bitmap.release());
    EXPECT_FALSE(none) << "a JPEG cut off above the centre";
    std::unique_ptr<TBitmap> missing(LoadPicture(dir.filePath(QStringLiteral("nothing.jpg")), TPictureRequest::Centre(QSize(100, 100))).Bitmap.release());
    EXPECT_FALSE(missing);
}

// A file damaged below its centre: the fast decoder refuses it whole, and
// the centre comes from the decoder the whole decode takes (the same
// answer, the same pixels), never from the fast decoder's part.
TEST(LoaderCentre, DamageBelowTheCentreGivesTheWholeDecodesAnswer)
{
    QTemporaryDir dir;
    const QByteArray jpeg = JpegSampled(Ramp(400, 300), 2, 2, false);
    QByteArray garbled = jpeg;
    for (qsizetype i = jpeg.size() * 85 / 100; i < jpeg.size() * 90 / 100; ++i) garbled[i] = char(0xFF);
    QByteArray stray = jpeg;
    stray.insert(jpeg.size() * 85 / 100, QByteArray("\xFF\xC4\x00\x03\x10", 5));
    const struct {
        const char* what;
        QByteArray bytes;
    } cases[] = {
        {"cut off below the centre", jpeg.left(jpeg.size() * 85 / 100)},
        {"0xFF bytes below the centre", garbled},
        {"a table segment inside the scan below the centre", stray},
    };
    int n = 0;
    for (const auto& c : cases) {
        const QString path = dir.filePath(QStringLiteral("d%1.jpg").arg(n++));
        ASSERT_TRUE(WriteFile(path, c.bytes));
        std::unique_ptr<TBitmap> whole(LoadGraph(path, true, true));
        std::unique_ptr<TBitmap> centre(LoadPicture(path, TPictureRequest::Centre(QSize(100, 80))).Bitmap.release());
        EXPECT_EQ(bool(whole), bool(centre)) << c.what;
        if (whole && centre) {
            const QImage got = Opaque(centre->Image()), expected = Centre(whole->Image(), QSize(100, 80));
            EXPECT_TRUE(got.size() == expected.size() && Compare(got, expected).Max == 0) << c.what;
        }
    }
}

// A JPEG 2000 and a still WebP whose whole decode is over the budget give
// their centre or part, decoded alone: the pixels the whole decode (made
// before the budget is lowered) has there, the picture's own size as Full,
// and the budget given back.
TEST(LoaderCentre, JpegTwoThousandAndWebPDecodeOnlyThePart)
{
    QTemporaryDir dir;
    using R = TPictureRequest;
    // Each whole decode needs over 18 MiB (a JPEG 2000 16 bytes a pixel, a
    // lossy WebP 4, a lossless one 8), each part under the 16 MiB that
    // pass uncounted.
    const QImage jp2Pic = Ramp(1201, 1203, 1);
    const QByteArray jp2 = Jpeg2000(jp2Pic, true), lossy = WebPLossy(Smooth(2401, 2403), 80);
    const struct {
        const char* what;
        QByteArray bytes;
        TPictureRequest request;
    } cases[] = {
        {"JPEG 2000, centre", jp2, R::Centre({400, 300})},
        // Odd margins: the centre starts on odd pixels.
        {"JPEG 2000, odd centre", jp2, R::Centre({403, 301})},
        // The part crosses tile borders.
        {"JPEG 2000 code stream in tiles, part", Jpeg2000(jp2Pic, false, 6, 256), R::Part({251, 253, 300, 200})},
        {"JPEG 2000 with 2 levels, part at the corner", Jpeg2000(jp2Pic, true, 2), R::Part({1000, 1000, 400, 400})},
        {"JPEG 2000, part from the origin", jp2, R::Part({0, 0, 333, 222})},
        {"lossy WebP, centre", lossy, R::Centre({640, 480})},
        // A lossy crop starts on even pixels and upsamples its edges alone.
        {"lossy WebP, odd centre", lossy, R::Centre({641, 479})},
        {"lossy WebP, odd part", lossy, R::Part({333, 777, 101, 99})},
        {"lossy WebP, part at the corner", lossy, R::Part({2201, 2203, 500, 500})},
        {"lossy WebP, part from the origin", lossy, R::Part({0, 0, 301, 201})},
        {"lossless WebP, odd part", WebPLossless(Ramp(1603, 1601, 2)), R::Part({101, 301, 301, 303})},
    };
    int n = 0;
    for (const auto& c : cases) {
        const QString path = dir.filePath(QStringLiteral("r%1").arg(n++));
        ASSERT_TRUE(WriteFile(path, c.bytes)) << c.what;
        std::unique_ptr<TBitmap> whole(LoadGraph(path, true, true));
        ASSERT_TRUE(whole) << c.what;
        const QSize full(whole->Width(), whole->Height());
        const QRect part = c.request.Kind == R::prCentre
                               ? QRect(QPoint((full.width() - std::min(full.width(), c.request.Size.width())) / 2,
                                              (full.height() - std::min(full.height(), c.request.Size.height())) / 2),
                                       c.request.Size.boundedTo(full))
                               : c.request.Region.intersected(QRect(QPoint(0, 0), full));
        const QImage expected = Opaque(whole->Image().copy(part));
        whole.reset();
        BudgetAt budget(int64_t(18) << 20);
        EXPECT_FALSE(std::unique_ptr<TBitmap>(LoadGraph(path, true, true))) << c.what << ": the whole decode is over the budget";
        const TPicture got = LoadPicture(path, c.request);
        EXPECT_EQ(DecodeBytesReserved(), 0) << c.what;
        ASSERT_TRUE(got.Bitmap) << c.what << ": refused";
        EXPECT_EQ(got.Full, full) << c.what;
        const QImage have = Opaque(got.Bitmap->Image());
        const Diff d = have.size() == expected.size() ? Compare(have, expected) : Diff{999, 999};
        EXPECT_TRUE(have.size() == expected.size() && d.Max == 0)
            << c.what << ": " << have.width() << "x" << have.height() << " against " << expected.width() << "x"
            << expected.height() << ", largest difference " << d.Max;
    }
}

// A part planned on the header of a file that is then replaced by a
// picture of another size comes from the picture as it now is: Full is the
// size the decode met, a part stretched is cut from that picture (never an
// assertion on what the part holds), a centre is that picture's centre.
TEST(LoaderCentre, APlanMadeBeforeTheFileChangedGivesThePictureAsItNowIs)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("changing.png"));
    const QImage before = Ramp(800, 800, 1), after = Ramp(800, 348, 2);
    const struct {
        const char* what;
        TPictureRequest request;
    } cases[] = {
        {"a centre", TPictureRequest::Centre(QSize(384, 216))},
        {"a part", TPictureRequest::Part(QRect(100, 500, 300, 200))},
        // The window of an 800 x 800 picture zoomed 2 times.
        {"a part stretched", TPictureRequest::Part(QRect(608, 692, 384, 216), QSize(1600, 1600))},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(WriteFile(path, Png(before))) << c.what;
        const TPictureDecode plan = PlanPicture(path, c.request);
        ASSERT_EQ(plan.Full, QSize(800, 800)) << c.what;
        ASSERT_TRUE(WriteFile(path, Png(after))) << c.what;
        const TPicture got = LoadPlannedPicture(path, c.request, plan);
        const TPicture now = LoadPicture(path, c.request);
        EXPECT_EQ(got.Full, QSize(800, 348)) << c.what;
        ASSERT_EQ(bool(got.Bitmap), bool(now.Bitmap)) << c.what;
        if (!now.Bitmap) continue;
        ASSERT_EQ(got.Bitmap->Image().size(), now.Bitmap->Image().size()) << c.what;
        EXPECT_EQ(Compare(got.Bitmap->Image(), now.Bitmap->Image()).Max, 0) << c.what;
    }
}
