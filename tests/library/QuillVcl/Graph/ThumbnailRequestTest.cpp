// LoadThumbnail is LoadPicture's thumbnail request stretched to its size:
// every kind of file gives the same picture both ways, decoded at the
// reduction that covers the width, turned by its EXIF orientation, with the
// size and frame count a thumbnail reports.
#include <gtest/gtest.h>

#include "library/QuillVcl/Graph/PictureFiles.h"
#include "Platform/Bitmap.h"
#include "QuillVcl/Graph/Loader.h"

#include <QTemporaryDir>
#include <QTransform>
#include <memory>

using namespace PictureFiles;

namespace {

QSize SizeOf(const TBitmap& Bmp)
{
    return QSize(Bmp.Width(), Bmp.Height());
}

// Src as EXIF Orientation shows it.
QImage Shown(const QImage& Src, int Orientation)
{
    switch (Orientation) {
    case 6: return Src.transformed(QTransform().rotate(90));
    case 8: return Src.transformed(QTransform().rotate(270));
    default: return Src;
    }
}

}  // namespace

TEST(ThumbnailRequest, LoadThumbnailIsTheThumbnailRequestOnEveryPath)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QImage photo = Smooth(803, 601);
    // Its palette's colours, as Qt's reader shows them.
    const QByteArray gif = Gif({Smooth(120, 80), Ramp(120, 80, 1)});
    const QImage video = [] {
        std::unique_ptr<TBitmap> v(GetVideoPlaceholder());
        return v->Image();
    }();
    const struct {
        const char* what;
        const char* name;
        QByteArray data;
        int width;
        QSize shown;    // PicWidth x PicHeight
        QSize decoded;  // LoadPicture's bitmap before the stretch
        QSize thumb;
        int frames;
        QImage looks;   // what the thumbnail shows, before its scaling
    } cases[] = {
        // 803 / 100: the eighth.
        {"JPEG, EXIF 1", "o1.jpg", Jpeg(photo, 85, false, 1), 100, {803, 601}, {101, 76}, {100, 75}, 1, photo},
        // Turned: 601 / 100 wide as shown, the quarter; exactly 100 wide.
        {"JPEG, EXIF 6", "o6.jpg", Jpeg(photo, 85, false, 6), 100, {601, 803}, {151, 201}, {100, 134}, 1, Shown(photo, 6)},
        {"JPEG, EXIF 8", "o8.jpg", Jpeg(photo, 85, false, 8), 100, {601, 803}, {151, 201}, {100, 134}, 1, Shown(photo, 8)},
        // Under twice the width: decoded whole by the JPEG decoder.
        {"JPEG, whole, EXIF 6", "w6.jpg", Jpeg(Smooth(150, 100), 90, false, 6), 90, {100, 150}, {100, 150}, {90, 135}, 1,
         Shown(Smooth(150, 100), 6)},
        // A progressive one: 640 / 160, the quarter.
        {"JPEG, progressive", "p.jpg", Jpeg(Smooth(640, 480), 85, true), 160, {640, 480}, {160, 120}, {160, 120}, 1,
         Smooth(640, 480)},
        // A JPEG under a PNG name: its content decides.
        {"JPEG named .png", "j.png", Jpeg(photo, 85), 100, {803, 601}, {101, 76}, {100, 75}, 1, photo},
        // Reduced as its rows are read: 640 / 100, the quarter.
        {"PNG", "a.png", Png(Smooth(640, 480)), 100, {640, 480}, {160, 120}, {100, 75}, 1, Smooth(640, 480)},
        // Far thinner than 4 : 1: fitted into 160 x 640.
        {"PNG 1 x 30000", "thin.png", Png(Smooth(1, 30000)), 160, {1, 30000}, {1, 30000}, {1, 640}, 1, Smooth(1, 30000)},
        // Its first image, its image count.
        {"GIF, two images", "anim.gif", gif, 60, {120, 80}, {120, 80}, {60, 40}, 2, QImage::fromData(gif, "GIF")},
        // Not reducible: decoded whole.
        {"BMP", "a.bmp", Bmp(Smooth(200, 100)), 64, {200, 100}, {200, 100}, {64, 32}, 1, Smooth(200, 100)},
        // Reduced while it decodes: 800 / 96, the eighth.
        {"WebP", "a.webp", WebPLossy(Smooth(800, 600), 80), 96, {800, 600}, {100, 75}, {96, 72}, 1, Smooth(800, 600)},
        // The placeholder with its icon, the file never read.
        {"video", "clip.mp4", QByteArray("not a picture"), 96, {192, 128}, {192, 128}, {96, 64}, 2, video},
    };
    for (const auto& c : cases) {
        const QString path = dir.filePath(QLatin1String(c.name));
        ASSERT_TRUE(WriteFile(path, c.data)) << c.what;
        int w = 0, h = 0, frames = 0;
        std::unique_ptr<TBitmap> thumb(LoadThumbnail(path, c.width, w, h, frames));
        const TPictureRequest request = TPictureRequest::Thumbnail(c.width);
        TPicture picture = LoadPicture(path, request);
        ASSERT_TRUE(thumb && picture.Bitmap) << c.what;
        EXPECT_EQ(QSize(w, h), c.shown) << c.what;
        EXPECT_EQ(frames, c.frames) << c.what;
        EXPECT_EQ(SizeOf(*thumb), c.thumb) << c.what;
        EXPECT_EQ(picture.Full, c.shown) << c.what;
        EXPECT_EQ(picture.Frames, c.frames) << c.what;
        EXPECT_EQ(SizeOf(*picture.Bitmap), c.decoded) << c.what;
        StretchToRequest(picture, request);
        EXPECT_EQ(picture.Bitmap->Image().convertToFormat(QImage::Format_RGB32),
                  thumb->Image().convertToFormat(QImage::Format_RGB32))
            << c.what;
        // The picture the right way up, not another one.
        const QImage want = c.looks.scaled(c.thumb, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        EXPECT_LT(Compare(thumb->Image(), want).Mean, 8.0) << c.what;
    }
}
