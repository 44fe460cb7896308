// The bytes a decode of a file reads and holds: every format as far as its
// own structure reaches (PictureBytes), the metadata the download check
// leaves out left out here too, never the junk that follows a picture.
#include <gtest/gtest.h>

#include "PictureFiles.h"
#include "Platform/Bitmap.h"
#include "QuillVcl/Graph/Loader.h"
#include "QuillVcl/Graph/Loader/Decodes.h"
#include "Vcl/Imaging/GifDecoder.h"
#include "Vcl/Imaging/Graphic.h"
#include "Vcl/Imaging/LibWebP.h"
#include "QuillVcl/Graph/Loader/PictureFile.h"
#include "support/AllocWatch.h"
#include "support/BigPng.h"
#include "support/BudgetAt.h"
#include "support/BytesRead.h"
#include "support/DecodeReserves.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <random>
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

namespace {

QByteArray RandomBytes(qsizetype N, uint32_t Seed)
{
    std::mt19937 gen(Seed);
    QByteArray b(N, Qt::Uninitialized);
    for (qsizetype i = 0; i < N; ++i) b[i] = char(gen() & 0xFF);
    return b;
}

}  // namespace

// The first half of a picture followed by 24 MB of other bytes: every path
// (load, thumbnail, check, the players' GIF decoder) reads it as far as its
// structure goes, where the junk stops being the picture's (runs no row
// holds, sub-blocks longer than the frame's pixels can take, a tile-part's
// end), never the junk, and holds no more in the decode budget.
TEST(LoaderBytes, CutPicturesAreReadAsFarAsTheirStructureGoes)
{
    const qsizetype junk = 24 << 20;
    const QByteArray spaces(junk, ' '), as(junk, 'A'), random = RandomBytes(junk, 121);
    const QImage img = Ramp(613, 397);
    const QByteArray rle8 = RleBmp(613, 397), rle4 = RleBmp(613, 397, 4), gif = Gif({img});
    const QByteArray j2k = Jpeg2000(img, false);
    const struct {
        const char* what;
        QByteArray cut;  // the picture's first half
        QByteArray after;
    } cases[] = {
        {"RLE8 BMP and spaces", rle8.left(rle8.size() / 2), spaces},
        {"RLE8 BMP and random bytes", rle8.left(rle8.size() / 2), random},
        {"RLE4 BMP and As", rle4.left(rle4.size() / 2), as},
        {"GIF and spaces (sub-blocks of 32 bytes)", gif.left(gif.size() / 2), spaces},
        {"GIF and As", gif.left(gif.size() / 2), as},
        {"J2K and spaces", j2k.left(j2k.size() / 2), spaces},
    };
    const struct {
        const char* what;
        std::function<void(const QString&)> read;
    } paths[] = {
        {"load", [](const QString& P) { LoadPicture(P, TPictureRequest::Whole()); }},
        {"thumbnail", [](const QString& P) { std::unique_ptr<TBitmap>(LoadThumbnail(P, 100)); }},
        {"check", [](const QString& P) { EXPECT_FALSE(WhyNoPicture(P).isEmpty()) << P.toStdString(); }},
        // The players' GIF decoder (a file of any other kind it refuses).
        {"frame decoder",
         [](const QString& P) {
             TGifDecoder gif;
             QString error;
             int ms = 0;
             if (gif.Open(P, error))
                 while (gif.Next(ms, error)) {}
         }},
    };
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("cut"));
    for (const auto& c : cases) {
        ASSERT_TRUE(WriteFile(path, c.cut + c.after)) << c.what;
        for (const auto& p : paths) {
            DecodeReserves reserves;
            const int64_t before = BytesRead();
            ASSERT_GE(before, 0) << "the process's count of bytes read";
            p.read(path);
            // The walk and the decode each read the half, in blocks.
            EXPECT_LT(BytesRead() - before, 4 * c.cut.size() + (2 << 20)) << c.what << ", " << p.what;
            EXPECT_LT(DecodeReserves::Largest().load(), int64_t(4) << 20) << c.what << ", " << p.what;
        }
    }
}

// A PNG is read as a stream: the decode budget holds its rows and its
// picture, not its file. A 12 MB photograph-like PNG (noise) shows reduced
// and in part within a budget of 8 MB, its largest allocation well below
// its file, and its structure is read once besides the decode.
TEST(LoaderBytes, PngIsReadAsAStreamWithinTheBudget)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("noise.png"));
    const int w = 2000, h = 2000;
    std::mt19937 gen(7);
    ASSERT_TRUE(BigPng::WriteRows(path, w, h, 1, PNG_FILTER_NONE, [&](int, png_bytep Row) {
        for (int x = 0; x < w * 3; ++x) Row[x] = png_byte(gen() & 0xFF);
    }));
    const int64_t file = QFileInfo(path).size();
    ASSERT_GT(file, int64_t(11) << 20);
    BudgetAt budget(int64_t(8) << 20);
    const struct {
        const char* what;
        TPictureRequest request;
        QSize size;
    } cases[] = {
        {"reduced to fit 500 x 500", TPictureRequest::Fit(QSize(500, 500)), {500, 500}},
        {"a part", TPictureRequest::Part(QRect(100, 1200, 640, 400)), {640, 400}},
        // An eighth, scaled by its caller.
        {"a thumbnail", TPictureRequest::Thumbnail(160), {250, 250}},
    };
    for (const auto& c : cases) {
        DecodeReserves reserves;
        const int64_t before = BytesRead();
        ASSERT_GE(before, 0) << "the process's count of bytes read";
        size_t largest = 0;
        TPicture p;
        {
            AllocWatch watch;
            p = LoadPicture(path, c.request);
            largest = watch.Largest();
        }
        const int64_t read = BytesRead() - before;
        ASSERT_TRUE(p.Bitmap) << c.what;
        EXPECT_EQ(p.Bitmap->Image().size(), c.size) << c.what;
        EXPECT_LT(DecodeReserves::Largest().load(), file / 4) << c.what;
        EXPECT_LT(largest, size_t(file / 4)) << c.what;
        // The walk of its chunks once, then the decode.
        EXPECT_LT(read, file * 5 / 2) << c.what << ": " << read << " bytes read of a file of " << file;
    }
}

// A WebP whose metadata past the bound is left out reads with its RIFF size
// and extended header set to what stays (as the download check writes it):
// libwebp's muxer's still with 5 MB of XMP, and with EXIF too, show as the
// still alone, lossy and lossless.
TEST(LoaderBytes, WebPMetadataLeftOutIsReadWithItsSizesSet)
{
    const QImage img = Ramp(200, 150);
    const QByteArray xmp(5 << 20, 'x'), exif = QByteArray("MM\0*", 4) + QByteArray(2000, 'e');
    const struct {
        const char* what;
        QByteArray still;
        QList<QPair<QByteArray, QByteArray>> chunks;
    } cases[] = {
        {"lossy, 5 MB of XMP", WebPLossy(img), {{"XMP ", xmp}}},
        {"lossless, 5 MB of XMP", WebPLossless(img), {{"XMP ", xmp}}},
        {"lossy, EXIF and 5 MB of XMP", WebPLossy(img), {{"EXIF", exif}, {"XMP ", xmp}}},
    };
    QTemporaryDir dir;
    const QString clean = dir.filePath(QStringLiteral("clean.webp")), path = dir.filePath(QStringLiteral("meta.webp"));
    for (const auto& c : cases) {
        const QByteArray file = WebPWithMetadata(c.still, c.chunks);
        ASSERT_GT(file.size(), 5 << 20) << c.what;
        ASSERT_TRUE(WriteFile(clean, c.still) && WriteFile(path, file)) << c.what;
        const QImage want = Shown(clean);
        ASSERT_FALSE(want.isNull()) << c.what;
        EXPECT_TRUE(Shown(path) == want) << c.what;
        const std::unique_ptr<TBitmap> thumb(LoadThumbnail(path, 100));
        EXPECT_TRUE(thumb) << c.what;
    }
}
