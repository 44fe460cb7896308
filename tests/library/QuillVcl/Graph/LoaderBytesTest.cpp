// The bytes a decode of a file reads and holds: every format as far as its
// own structure reaches (PictureBytes), the metadata the download check
// leaves out left out here too, never the junk that follows a picture.
#include <gtest/gtest.h>

#include "PictureFiles.h"
#include "Platform/Bitmap.h"
#include "QuillVcl/Graph/Loader.h"
#include "QuillVcl/Graph/Loader/Decodes.h"
#include "Vcl/Imaging/Graphic.h"
#include "Vcl/Imaging/LibWebP.h"
#include "support/BytesRead.h"
#include "support/DecodeReserves.h"

#include <QFile>
#include <QTemporaryDir>
#include <memory>
#include <zlib.h>

using namespace PictureFiles;

namespace {

QByteArray BE32(uint32_t V)
{
    return QByteArray(1, char(V >> 24)).append(char(V >> 16)).append(char(V >> 8)).append(char(V));
}

// Png with a chunk of Type holding Data inserted before its first Before chunk.
QByteArray WithPngChunk(const QByteArray& Png, const char* Before, const char* Type, const QByteArray& Data)
{
    const QByteArray body = QByteArray(Type, 4) + Data;
    const uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.constData()), uInt(body.size())));
    return QByteArray(Png).insert(Png.indexOf(Before) - 4, BE32(uint32_t(Data.size())) + body + BE32(crc));
}

QImage Shown(const QString& Path)
{
    const TPicture p = LoadPicture(Path, TPictureRequest::Whole());
    return p.Bitmap ? p.Bitmap->Image() : QImage();
}

}  // namespace

// A picture of any format followed by 24 MB of junk, or holding 24 MB of
// text: a load and a thumbnail read the picture's own bytes and no more,
// hold them alone in the decode budget, and show what the picture alone
// shows.
TEST(LoaderBytes, EachFormatIsReadAsFarAsItsStructureReaches)
{
    const QImage img = Ramp(200, 150);
    const qsizetype junk = 24 << 20;
    const QByteArray spaces(junk, ' '), as(junk, 'A'), zeros(junk, '\0'), text(junk, 't');
    const QByteArray png = Png(img), j2k = Jpeg2000(img, false);
    const struct {
        const char* what;
        QByteArray picture;  // the picture's own bytes
        QByteArray file;     // the file it is in
    } cases[] = {
        {"BMP and spaces", Bmp(img), Bmp(img) + spaces},
        // A v5 header's colour profile after the pixels is read too.
        {"v5 BMP, a colour profile of 200 KB after its pixels, and spaces",
         BmpV5WithProfile(Bmp(img), QByteArray(200 * 1024, 'p')),
         BmpV5WithProfile(Bmp(img), QByteArray(200 * 1024, 'p')) + spaces},
        {"GIF and spaces", Gif({img}), Gif({img}) + spaces},
        {"PNG and spaces", png, png + spaces},
        {"PNG, text before its image data", png, WithPngChunk(png, "IDAT", "tEXt", QByteArray("Comment\0", 8) + text)},
        {"PNG, international text before its end",
         png, WithPngChunk(png, "IEND", "iTXt", QByteArray("Comment\0\0\0\0\0", 12) + text)},
        {"J2K and spaces", j2k, j2k + spaces},
        // OpenJPEG reads a tile-part of length 0 up to the end of what it is given.
        {"J2K whose last tile-part runs to its end marker, and spaces", LastTilePartToTheEnd(j2k),
         LastTilePartToTheEnd(j2k) + spaces},
        {"JP2 and As", Jpeg2000(img, true), Jpeg2000(img, true) + as},
        {"TIFF and spaces", QtEncoded(img, "TIFF"), QtEncoded(img, "TIFF") + spaces},
        {"lossy WebP and spaces", WebPLossy(img), WebPLossy(img) + spaces},
        {"lossless WebP and As", WebPLossless(img), WebPLossless(img) + as},
        {"animated WebP and zeros", WebPAnimated({img, img.mirrored()}, 100),
         WebPAnimated({img, img.mirrored()}, 100) + zeros},
        {"JPEG and spaces", Jpeg(img), Jpeg(img) + spaces},
    };
    QTemporaryDir dir;
    const QString clean = dir.filePath(QStringLiteral("clean")), path = dir.filePath(QStringLiteral("file"));
    for (const auto& c : cases) {
        ASSERT_FALSE(c.picture.isEmpty()) << c.what;
        ASSERT_TRUE(WriteFile(clean, c.picture) && WriteFile(path, c.file)) << c.what;
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(PictureBytes(f), c.picture.size()) << c.what;
        f.close();
        const int64_t before = BytesRead();
        ASSERT_GE(before, 0) << "the process's count of bytes read";
        {
            const TFileBytes held(path);
            EXPECT_TRUE(held.Bytes() == c.picture) << c.what << ": " << held.Bytes().size() << " bytes held";
        }
        EXPECT_LT(BytesRead() - before, c.picture.size() + (1 << 20)) << c.what;
        const QImage want = Shown(clean);
        ASSERT_FALSE(want.isNull()) << c.what;
        DecodeReserves reserves;
        EXPECT_TRUE(Shown(path) == want) << c.what;
        const std::unique_ptr<TBitmap> thumb(LoadThumbnail(path, 100));
        EXPECT_TRUE(thumb) << c.what;
        EXPECT_LT(DecodeReserves::Largest().load(), int64_t(4) << 20) << c.what;
    }
}

// The fast JPEG decoder reserves its rows and the bytes it reads, the
// JPEG's own: a JPEG followed by 32 MB of zeros reserves what the JPEG
// alone does, whole or in part.
TEST(LoaderBytes, FastJpegDecodeReservesThePicturesBytes)
{
    const QByteArray jpeg = Jpeg(Ramp(800, 600));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("trailed.jpg"));
    ASSERT_TRUE(WriteFile(path, jpeg + QByteArray(32 << 20, '\0')));
    const int64_t whole = int64_t(816) * 616 * 4 + jpeg.size();
    const struct {
        const char* what;
        TPictureRequest request;
        QSize size;
    } cases[] = {
        {"whole", TPictureRequest::Whole(), {800, 600}},
        {"a part", TPictureRequest::Part(QRect(100, 100, 300, 200)), {300, 200}},
    };
    for (const auto& c : cases) {
        DecodeReserves reserves;
        const TPicture p = LoadPicture(path, c.request);
        ASSERT_TRUE(p.Bitmap) << c.what;
        EXPECT_EQ(p.Bitmap->Image().size(), c.size) << c.what;
        EXPECT_GT(DecodeReserves::Largest().load(), 0) << c.what << ": no decode seen";
        EXPECT_LE(DecodeReserves::Largest().load(), whole) << c.what;
    }
}

// An animated WebP's frames are counted from its own bytes: 24 MB of zeros
// after it are not read.
TEST(LoaderBytes, WebPFramesAreCountedFromThePicturesBytes)
{
    const QByteArray anim = WebPAnimated({Ramp(200, 150), Ramp(200, 150).mirrored()}, 100);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.webp"));
    ASSERT_TRUE(WriteFile(path, anim + QByteArray(24 << 20, '\0')));
    const int64_t before = BytesRead();
    ASSERT_GE(before, 0) << "the process's count of bytes read";
    EXPECT_EQ(GetWebPFrameCount(path), 2);
    EXPECT_LT(BytesRead() - before, anim.size() + (1 << 20));
}

// Frames are counted from the file's structure, never from the decode
// budget: a 4-frame WebP of more than the budget's free size for a file
// (16 MB) counts 4 whether the budget is free or all but a few megabytes
// of it are held by other decodes (an answer of 1 would show it still).
TEST(LoaderBytes, WebPFramesAreCountedWhateverTheBudgetHolds)
{
    // Noise at quality 100: some 5 MB a frame.
    QList<QImage> frames;
    uint32_t seed = 12345;
    for (int f = 0; f < 4; ++f) {
        QImage img(2000, 1500, QImage::Format_RGB32);
        for (int y = 0; y < img.height(); ++y) {
            auto* row = reinterpret_cast<QRgb*>(img.scanLine(y));
            for (int x = 0; x < img.width(); ++x) {
                seed = seed * 1664525u + 1013904223u;
                row[x] = 0xFF000000u | (seed >> 8);
            }
        }
        frames << img;
    }
    const QByteArray anim = WebPAnimatedWith(frames, 100, {.Quality = 100, .Method = 0});
    ASSERT_GT(anim.size(), kSmallDecodeBytes) << "a file the budget counts";
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.webp"));
    ASSERT_TRUE(WriteFile(path, anim));
    const struct {
        const char* what;
        int64_t held;  // by other decodes
    } cases[] = {
        {"the budget free", 0},
        {"all but 4 MB of the budget held", DecodeBudgetBytes() - (4 << 20)},
    };
    for (const auto& c : cases) {
        TDecodeReservation others;
        QString why;
        if (c.held > 0) ASSERT_TRUE(others.Reserve(c.held, why, 0)) << c.what << ": " << why.toStdString();
        EXPECT_EQ(GetWebPFrameCount(path), 4) << c.what;
    }
}
