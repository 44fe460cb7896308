#include "cGraphics.h"

#include "Platform/Bitmap.h"
#include "Vcl/Imaging/Jpeg.h"
#include "library/QuillVcl/Graph/PictureFiles.h"

#include <QBuffer>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

using namespace PictureFiles;

namespace {

class PictureLoad : public ::testing::Test {
protected:
    QString Put(const QString& name, const QByteArray& data)
    {
        const QString path = Dir.path() + QLatin1Char('/') + name;
        EXPECT_TRUE(WriteFile(path, data));
        return path;
    }
    QTemporaryDir Dir;
};

}  // namespace

// Every format the loader reads loads, told by its content (the loader's
// one entry point), never by its name.
TEST_F(PictureLoad, EveryFormatLoadsAs24Bit)
{
    const QImage img = Smooth(64, 48);
    const QByteArray jpg = Jpeg(img, 95);
    const struct {
        const char* name;
        QByteArray data;
    } files[] = {
        {"p.bmp", Bmp(img)},
        {"p.png", Png(img)},
        {"p.gif", Gif({img})},
        {"p.jpg", jpg},
        {"p.jp2", Jpeg2000(img, true)},
        {"p.j2k", Jpeg2000(img, false)},
        {"p.wb1", Wb1(jpg, "WWBB0000", 0x5A)},
        {"p.webp", WebPLossless(img)},
        {"p.tif", QtEncoded(img, "TIFF")},
        // a PNG under a JPEG's or a JPEG 2000's name
        {"png-named.jpg", Png(img)},
        {"png-named.jp2", Png(img)},
    };
    for (const auto& f : files) {
        std::unique_ptr<TBitmap> b(LoadPictureFile(Put(QString::fromLatin1(f.name), f.data)));
        ASSERT_TRUE(b) << f.name;
        EXPECT_TRUE(b->Width() == 64 && b->Height() == 48 && b->PixelFormat() == pf24bit &&
                    Compare(b->Image(), img).Mean <= 16.0)  // the GIF palette is the coarsest
            << f.name << ": " << b->Width() << "x" << b->Height() << " mean difference "
            << Compare(b->Image(), img).Mean;
    }
}

// Stored as it is: an EXIF orientation does not turn the picture.
TEST_F(PictureLoad, AJpegIsNotTurnedByItsOrientation)
{
    std::unique_ptr<TBitmap> b(LoadPictureFile(Put(QStringLiteral("r.jpg"), Jpeg(Ramp(60, 20), 90, false, 6))));
    ASSERT_TRUE(b);
    EXPECT_EQ(QSize(b->Width(), b->Height()), QSize(60, 20));  // orientation 6 would turn it
}

// The loader's bounds hold for Scalora: a BMP of any size, other formats up
// to 32768 a side.
TEST_F(PictureLoad, TheLoadersSideLimitsHold)
{
    QImage wide(40000, 1, QImage::Format_RGB32);
    wide.fill(Qt::gray);
    // The JPEG 2000 encoder needs some height for its resolution levels.
    QImage wideBand(40000, 64, QImage::Format_RGB32);
    wideBand.fill(Qt::gray);
    const struct { const char* what; const char* name; QByteArray data; bool loads; } cases[] = {
        {"PNG 40000 wide is past its 32768", "wide.png", Png(wide), false},
        {"BMP 40000 wide loads", "wide.bmp", Bmp(wide), true},
        {"JPEG 2000 40000 wide is past its 32768", "wide.j2k", Jpeg2000(wideBand, false), false},
    };
    for (const auto& c : cases) {
        std::unique_ptr<TBitmap> b(LoadPictureFile(Put(QString::fromLatin1(c.name), c.data)));
        EXPECT_EQ(bool(b), c.loads) << c.what;
        if (b)
            EXPECT_EQ(b->Width(), 40000) << c.what;
    }
}

TEST_F(PictureLoad, BadFilesAndHugeSidesGiveNothing)
{
    QImage wide(40000, 1, QImage::Format_RGB32);
    wide.fill(Qt::gray);
    EXPECT_EQ(LoadPictureFile(Put(QStringLiteral("wide.png"), Png(wide))), nullptr);
    QImage edge(32767, 1, QImage::Format_RGB32);
    edge.fill(Qt::gray);
    std::unique_ptr<TBitmap> ok(LoadPictureFile(Put(QStringLiteral("edge.png"), Png(edge))));
    EXPECT_TRUE(ok);
    for (const auto& [name, data] : {std::pair{"junk.png", QByteArray("\x89PNG\r\n\x1A\n garbage", 17)},
                                     std::pair{"junk.bmp", QByteArray("BMxxxxxxxxxxxxxxxxxxxxxxxxx")},
                                     std::pair{"junk.jp2", QByteArray("nothing")}, std::pair{"x.emf", QByteArray("EMF")}})
        EXPECT_EQ(LoadPictureFile(Put(QString::fromLatin1(name), data)), nullptr) << name;
    // A cut JPEG may give what was decoded or nothing; it never raises.
    QByteArray cut = Jpeg(Ramp(80, 80));
    cut.truncate(cut.size() / 3);
    EXPECT_NO_THROW(delete LoadPictureFile(Put(QStringLiteral("cut.jpg"), cut)));
    EXPECT_THROW(LoadPictureFile(Dir.path() + QStringLiteral("/none.png")), EAssertionFailed);
}

TEST(JpegSize, GrowsWithQualityAndReloadsThePicture)
{
    TJPEGImage jpg;
    jpg.Assign(Ramp(200, 150));
    const qint64 low = JpegSizeAtQuality(jpg, 10);
    EXPECT_EQ(jpg.Width(), 200);
    EXPECT_FALSE(jpg.Empty());
    const qint64 high = JpegSizeAtQuality(jpg, 95);
    EXPECT_GT(low, 0);
    EXPECT_GT(high, low);
    EXPECT_ANY_THROW(JpegSizeAtQuality(jpg, 0));
    EXPECT_ANY_THROW(JpegSizeAtQuality(jpg, 101));
}
