// The loader on real wallpapers (the mate-backgrounds package), compared with
// Qt's own readers, and on WebP, JPEG 2000, GIF and BMP files made from them.
#include <gtest/gtest.h>

#include "PictureFiles.h"
#include "Platform/Bitmap.h"
#include "QuillVcl/Graph/Loader.h"
#include "QuillVcl/Graph/Loader/Decodes.h"

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QImageReader>
#include <QTemporaryDir>
#include <cmath>
#include <memory>

using namespace PictureFiles;

namespace {

const QString kWallpapers = QStringLiteral("/usr/share/backgrounds/mate");

QStringList Wallpapers()
{
    QStringList files;
    QDirIterator it(kWallpapers, {QStringLiteral("*.jpg"), QStringLiteral("*.png")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) files << it.next();
    files.sort();
    return files;
}

// Qt's decode, composed the way the loader keeps pictures (alpha kept).
QImage Reference(const QString& path)
{
    QImageReader r(path);
    r.setAutoTransform(false);
    QImageReader::setAllocationLimit(1024);
    QImage img = r.read();
    return img.hasAlphaChannel() ? img.convertToFormat(QImage::Format_ARGB32) : img.convertToFormat(QImage::Format_RGB32);
}

TEST(LoaderCorpus, WallpapersMatchQtsReaders)
{
    const QStringList files = Wallpapers();
    if (files.isEmpty()) GTEST_SKIP() << kWallpapers.toStdString() << " is missing (mate-backgrounds)";
    int jpegs = 0, pngs = 0, n = 0;
    for (const QString& f : files) {
        if (n++ % 4) continue;  // a quarter of them keeps the run short
        std::unique_ptr<TBitmap> bmp(LoadGraph(f, false, true));
        ASSERT_TRUE(bmp) << f.toStdString();
        const QImage ref = Reference(f);
        ASSERT_EQ(bmp->Image().size(), ref.size()) << f.toStdString();
        const Diff d = Compare(bmp->Image(), ref);
        if (f.endsWith(QLatin1String(".png"))) {
            EXPECT_EQ(d.Max, 0) << f.toStdString();
            if (ref.hasAlphaChannel()) {
                EXPECT_EQ(bmp->PixelFormat(), pf32bit);
                EXPECT_EQ(bmp->Image().pixel(ref.width() / 2, ref.height() / 2), ref.pixel(ref.width() / 2, ref.height() / 2));
            }
            ++pngs;
        } else {
            // Another JPEG decoder: the same picture within rounding and chroma interpolation.
            EXPECT_LT(d.Mean, 1.5) << f.toStdString();
            ++jpegs;
        }
    }
    EXPECT_GT(jpegs, 0);
    EXPECT_GT(pngs, 0);
}

TEST(LoaderCorpus, ThumbnailsReportTheStoredSize)
{
    const QStringList files = Wallpapers();
    if (files.isEmpty()) GTEST_SKIP() << kWallpapers.toStdString() << " is missing (mate-backgrounds)";
    int n = 0;
    for (const QString& f : files) {
        if (n++ % 4 != 1) continue;  // another quarter
        int w = 0, h = 0, frames = 0;
        std::unique_ptr<TBitmap> bmp(LoadThumbnail(f, 200, w, h, frames));
        ASSERT_TRUE(bmp) << f.toStdString();
        const QSize stored = QImageReader(f).size();
        EXPECT_EQ(QSize(w, h), stored) << f.toStdString();
        EXPECT_EQ(frames, 1);
        EXPECT_EQ(bmp->Width(), 200) << f.toStdString();
        EXPECT_NEAR(bmp->Height(), 200.0 * stored.height() / stored.width(), 1.0) << f.toStdString();
    }
}

// Pictures made from a wallpaper (or a synthetic one when the package is
// missing) in formats the package lacks; the encoders are lossless, so the
// loader must give back the source exactly.
TEST(LoaderCorpus, MadeFormatsGiveTheSourceBack)
{
    QImage src;
    const QStringList files = Wallpapers();
    if (!files.isEmpty()) {
        QImageReader r(files.first());
        r.setScaledSize(QSize(640, 360));
        src = r.read().convertToFormat(QImage::Format_RGB32);
    }
    if (src.isNull()) src = Ramp(640, 360);
    QTemporaryDir dir;
    QByteArray bmpData;
    {
        QBuffer b(&bmpData);
        b.open(QIODevice::WriteOnly);
        src.save(&b, "BMP");
    }
    const QImage pal = src.convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither);
    const struct {
        const char* name;
        QByteArray data;
        QImage expected;
    } cases[] = {
        {"w.webp", WebPLossless(src), src},
        {"w.jp2", Jpeg2000(src, true), src},
        {"w.j2k", Jpeg2000(src, false), src},
        {"w.gif", Gif({pal}), pal},
        {"w.bmp", bmpData, src},
    };
    for (const auto& c : cases) {
        const QString path = dir.filePath(QLatin1String(c.name));
        ASSERT_TRUE(WriteFile(path, c.data)) << c.name;
        std::unique_ptr<TBitmap> bmp(LoadGraph(path, true, true));
        ASSERT_TRUE(bmp) << c.name;
        EXPECT_EQ(Compare(bmp->Image(), c.expected).Max, 0) << c.name;
    }
}

}  // namespace
