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

// The loader's bounds hold for Scalora: a BMP or a JPEG 2000 of any size
// (the decode budget bounds it), other formats up to 32768 a side; one
// shrunk is read at the size its output needs where the format allows.
TEST_F(PictureLoad, TheLoadersSideLimitsHold)
{
    QImage wide(40000, 1, QImage::Format_RGB32);
    wide.fill(Qt::gray);
    // The JPEG 2000 encoder needs some height for its resolution levels.
    QImage wideBand(40000, 64, QImage::Format_RGB32), thin(40000, 16, QImage::Format_RGB32);
    wideBand.fill(Qt::gray);
    thin.fill(qRgb(30, 60, 90));
    const QSize half(20000, 8);
    const struct {
        const char* what;
        const char* name;
        QByteArray data;
        bool loads;
        QSize shrunkTo;  // empty: read whole
    } cases[] = {
        {"PNG 40000 wide is past its 32768", "wide.png", Png(wide), false, {}},
        {"BMP 40000 wide loads", "wide.bmp", Bmp(wide), true, {}},
        {"JPEG 2000 40000 x 64 loads", "wide.j2k", Jpeg2000(wideBand, false), true, {}},
        {"JPEG 2000 40000 x 16 loads", "thin.j2k", Jpeg2000(thin, false, 4), true, {}},
        {"JP2 40000 x 16 loads", "thin.jp2", Jpeg2000(thin, true, 4), true, {}},
        {"JPEG 2000 40000 x 16 shrunk to half loads", "half.j2k", Jpeg2000(thin, false, 4), true, half},
    };
    for (const auto& c : cases) {
        ASSERT_FALSE(c.data.isEmpty()) << c.what;
        const QString path = Put(QString::fromLatin1(c.name), c.data);
        QSize own;
        std::unique_ptr<TBitmap> b(c.shrunkTo.isEmpty() ? LoadPictureFile(path)
                                                        : LoadPictureFile(path, [&](QSize) { return c.shrunkTo; }, own));
        EXPECT_EQ(bool(b), c.loads) << c.what;
        if (!b) continue;
        EXPECT_EQ(b->Width(), c.shrunkTo.isEmpty() ? 40000 : c.shrunkTo.width()) << c.what;
        if (!c.shrunkTo.isEmpty()) EXPECT_EQ(own, QSize(40000, 16)) << c.what;
        // The picture itself, not some grey: the thin one's colour.
        if (c.name[0] != 'w') EXPECT_EQ(b->Image().pixel(b->Width() - 1, 0) & 0xFFFFFF, 0x1E3C5Au) << c.what;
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
