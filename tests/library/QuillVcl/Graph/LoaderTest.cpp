#include <gtest/gtest.h>

#include "Vcl/Imaging/DecodeBudget.h"
#include "Vcl/Imaging/FastJpegDecHelper.h"
#include "PictureFiles.h"
#include "Platform/Bitmap.h"
#include "Platform/Errors.h"
#include "QuillCore/AppData.h"
#include "QuillVcl/Graph/Loader.h"
#include "QuillVcl/Graph/Loader/Decodes.h"
#include "QuillVcl/Graph/Loader/PictureFile.h"
#include "QuillVcl/Graph/Loader/WB1.h"
#include "QuillVcl/Graph/RainShelter.h"
#include "Vcl/Imaging/Wic.h"
#include "support/AllocWatch.h"
#include "support/BudgetAt.h"
#include "support/BytesRead.h"
#include "support/RecordingDialogs.h"
#include "support/TestJpeg.h"

#include "QuillCore/StreamMem.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QTemporaryDir>
#include <QtConcurrent/QtConcurrentRun>
#include <cstdio>
#include <libexif/exif-data.h>
#include <functional>
#include <memory>
#include <thread>

using namespace PictureFiles;

namespace {

class Loader : public ::testing::Test {
protected:
    QTemporaryDir dir;
    void SetUp() override { RecordingDialogs::Instance().Clear(); }
    QString Put(const QString& name, const QByteArray& data)
    {
        const QString path = dir.filePath(name);
        EXPECT_TRUE(WriteFile(path, data));
        return path;
    }
};

using BmpPtr = std::unique_ptr<TBitmap>;

// Colour stored as R, G, B (Adobe transform 0, ids 'R', 'G', 'B'), as
// cjpeg -rgb writes it.
QByteArray RgbStoredJpeg(const QImage& Img)
{
    TestJpeg::EncodeOpts o;
    o.quality = 95;
    o.rgb = true;
    return TestJpeg::Encode(TestJpeg::Of(Img), o);
}

TEST_F(Loader, SignatureDecidesBeforeTheExtension)
{
    const QByteArray png = Png(Ramp(8, 8));
    const struct {
        const char* name;
        QByteArray data;
        const char* kind;
    } cases[] = {
        {"photo.jpg", png, ".png"},
        {"a.png", QByteArray("BM") + QByteArray(20, 0), ".bmp"},
        {"a.bin", QByteArray("GIF89a") + QByteArray(10, 0), ".gif"},
        {"a.png", QByteArray("\xFF\xD8\xFF\xE0", 4), ".jpg"},
        {"a", QByteArray("%PDF-1.4"), ".pdf"},
        {"a", QByteArray("II\x2A\0", 4), ".tif"},
        {"a", QByteArray("MM\0\x2A", 4), ".tif"},
        {"a", QByteArray("\xFF\x4F\xFF\x51", 4), ".jp2"},
        {"a", QByteArray("\0\0\0\x0CjP  \r\n\x87\n", 12), ".jp2"},
        {"a", QByteArray("RIFF\0\0\0\0WEBP", 12), ".webp"},
        {"a.wb1", QByteArray("RIFF\0\0\0\0WEBX", 12), ".wb1"},
        {"x.wb1", QByteArray("abc"), ".wb1"},               // too short for a signature
        {"x.RAINDROP", QByteArray("ab"), ".RainDrop"},
        {"x.bin", QByteArray("ab"), ""},
        // 00 00 00 0C is a JPEG 2000 box only with its 8 bytes; 4 to 7 bytes need the extension.
        {"short.bin", QByteArray("\0\0\0\x0CjP", 6), ""},
        {"short.J2K", QByteArray("\0\0\0\x0CjP", 6), ".jp2"},
        {"pic.jpc", QByteArray("unknown data"), ".jp2"},
        {"doc.RainDrop", QByteArray("QuOn and more"), ".RainDrop"},
        {"plain.txt", QByteArray("hello world"), ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DetectGraphSignature(Put(QLatin1String(c.name), c.data)), QLatin1String(c.kind)) << c.name;
    EXPECT_EQ(DetectGraphSignature(dir.filePath(QStringLiteral("missing.png"))), QString());
}

TEST_F(Loader, PngNamedJpgDecodesAsPng)
{
    const QImage src = Ramp(61, 37);
    const QString path = Put(QStringLiteral("photo.jpg"), Png(src));
    for (bool wic : {true, false}) {
        BmpPtr bmp(LoadGraph(path, true, wic));
        ASSERT_TRUE(bmp);
        EXPECT_EQ(bmp->PixelFormat(), pf24bit);
        EXPECT_EQ(Compare(bmp->Image(), src).Max, 0);
    }
    EXPECT_TRUE(CanLoadGraph(path));
}

TEST_F(Loader, EveryDecoderGivesThePicture)
{
    const QImage src = Ramp(90, 50, 1);
    const struct {
        const char* name;
        QByteArray data;
        int tolerance;  // lossy: compared with Qt's decode of the same file
    } cases[] = {
        {"a.bmp", [&] { QByteArray b; QBuffer buf(&b); buf.open(QIODevice::WriteOnly); src.save(&buf, "BMP"); return b; }(), 0},
        {"a.png", Png(src), 0},
        {"a.webp", WebPLossless(src), 0},
        {"a.jp2", Jpeg2000(src, true), 0},
        {"a.j2k", Jpeg2000(src, false), 0},
        // Smooth content: the fast decoder interpolates chroma differently from
        // libjpeg at hard edges.
        {"a.jpg", Jpeg(Smooth(90, 50), 95), 6},
        {"p.jpg", Jpeg(Smooth(90, 50), 95, true), 6},  // progressive: not the fast decoder's kind
    };
    for (const auto& c : cases) {
        ASSERT_FALSE(c.data.isEmpty()) << c.name;
        const QString path = Put(QLatin1String(c.name), c.data);
        BmpPtr bmp(LoadGraph(path, true, true));
        ASSERT_TRUE(bmp) << c.name;
        const Diff d = Compare(bmp->Image(), c.tolerance ? QImage::fromData(c.data) : src);
        EXPECT_LE(d.Max, c.tolerance) << c.name;
        if (c.tolerance) {
            EXPECT_LT(d.Mean, 1.5) << c.name;
        }
    }
    // A palette picture: the GIF keeps its colours exactly, frame count 3.
    QImage pal = Ramp(40, 30).convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither);
    const QString gif = Put(QStringLiteral("a.gif"), Gif({pal, pal.mirrored(), pal}));
    int frames = -1;
    BmpPtr g(LoadGif(gif, frames));
    ASSERT_TRUE(g);
    EXPECT_EQ(frames, 3);
    EXPECT_EQ(Compare(g->Image(), pal).Max, 0);
    BmpPtr g2(LoadGraph(gif, true, false));
    ASSERT_TRUE(g2);
    EXPECT_EQ(Compare(g2->Image(), pal).Max, 0);
}

// The frame kind, read from the marker headers, decides whether the fast
// decoder is tried: a progressive file goes straight to libjpeg and gives
// what the general reader gives; a baseline file behind a large EXIF block
// (or with a damaged marker chain) still goes to the fast decoder first.
TEST_F(Loader, JpegFramesReachTheirDecoder)
{
    const QImage src = Ramp(77, 45, 2);
    const QByteArray prog = Jpeg(src, 90, true, 6), base = Jpeg(src, 90, false, 6);
    QByteArray junkBeforeSof = base;
    junkBeforeSof.insert(2, QByteArray("\xFF\xFE\x00\x01", 4));  // comment of impossible length
    const struct {
        const char* name;
        QByteArray data;
        bool fast;  // the fast decoder's picture, else libjpeg's
        int fromSource = 255;  // largest difference from the source picture
    } cases[] = {
        {"prog.jpg", prog, false},
        {"base.jpg", base, true},
        {"junk.jpg", junkBeforeSof, false},  // the fast decoder refuses it, libjpeg too: nil
        // Colour stored as RGB, full resolution: libjpeg's, close to the source.
        {"rgb.jpg", RgbStoredJpeg(src), false, 16},
    };
    for (const auto& c : cases) {
        const QString path = Put(QLatin1String(c.name), c.data);
        BmpPtr bmp(LoadGraph(path, false, true));
        const QImage fast = LoadJpegFast(path);
        BmpPtr general(LoadGraphWic(path));
        if (!c.fast && !general) {
            EXPECT_FALSE(bmp) << c.name;
            continue;
        }
        ASSERT_TRUE(bmp) << c.name;
        const QImage& expected = c.fast ? fast : general->Image();
        ASSERT_FALSE(expected.isNull()) << c.name;
        EXPECT_EQ(Compare(bmp->Image(), expected).Max, 0) << c.name;
        EXPECT_EQ(bmp->Image().size(), QSize(77, 45)) << c.name;
        if (!c.fast) {
            EXPECT_TRUE(fast.isNull()) << c.name;
        }
        EXPECT_LE(Compare(bmp->Image(), src).Max, c.fromSource) << c.name << ": the picture's colours";
    }
}

TEST_F(Loader, LargeFilesReadWhole)
{
    // Noise does not compress: a PNG of several megabytes, read into a
    // buffer of its own, gives the source back exactly.
    QImage noise(1400, 1000, QImage::Format_RGB32);
    uint32_t state = 12345;
    for (int y = 0; y < noise.height(); ++y) {
        auto* row = reinterpret_cast<uint32_t*>(noise.scanLine(y));
        for (int x = 0; x < noise.width(); ++x) row[x] = 0xFF000000u | ((state = state * 1664525u + 1013904223u) >> 8);
    }
    const QByteArray png = Png(noise);
    ASSERT_GT(png.size(), 2 << 20);
    BmpPtr bmp(LoadGraph(Put(QStringLiteral("noise.png"), png), true, true));
    ASSERT_TRUE(bmp);
    EXPECT_EQ(Compare(bmp->Image(), noise).Max, 0);
}

// The bytes past a picture's own are not read, nor counted in the decode
// budget: an 800 x 600 JPEG followed by 32 MB of zeros loads whole and as
// a thumbnail under a budget of 12 MB, reading the JPEG alone; a RainDrop
// document's thumbnail reads its picture, not its mask.
TEST_F(Loader, BytesPastThePictureAreNotRead)
{
    const QByteArray jpeg = Jpeg(Ramp(800, 600));
    const QString trailed = Put(QStringLiteral("trailed.jpg"), jpeg + QByteArray(32 << 20, '\0'));
    // A 1000 x 1000 document: a flat picture of a few KB, a mask of 1 MB.
    TRainShelter doc;
    doc.OrigImage = new TBitmap(Smooth(1000, 1000));
    TBitmap mask(1000, 1000);
    mask.Image().fill(Qt::white);
    const QString raindrop = dir.filePath(QStringLiteral("doc.RainDrop"));
    doc.SaveToFile(raindrop, &mask);
    const int64_t maskBytes = 1000 * 1000;
    const struct {
        const char* what;
        std::function<TBitmap*()> load;
        QSize size;
        int64_t mostRead;
    } cases[] = {
        {"a JPEG and zeros, whole", [&] { return LoadGraph(trailed, true, true); }, {800, 600}, 1 << 20},
        {"a JPEG and zeros, thumbnail", [&] { return LoadThumbnail(trailed, 200); }, {200, 150}, 1 << 20},
        {"a RainDrop document, thumbnail", [&] { return TRainShelter::LoadBitmap(raindrop); }, {1000, 1000},
         QFileInfo(raindrop).size() - maskBytes / 2},
    };
    BudgetAt budget(int64_t(12) << 20);
    for (const auto& c : cases) {
        const int64_t before = BytesRead();
        ASSERT_GE(before, 0) << "the process's count of bytes read";
        const BmpPtr bmp(c.load());
        const int64_t read = BytesRead() - before;
        ASSERT_TRUE(bmp) << c.what;
        EXPECT_EQ(bmp->Image().size(), c.size) << c.what;
        EXPECT_LT(read, c.mostRead) << c.what;
    }
}

// A JPEG without its end-of-image marker decodes no more than before (not
// at all), and reads no more than its frame's data can take: 32 MB of
// spaces after its header or its scan are not read, by a load or a
// thumbnail.
TEST_F(Loader, AJpegWithoutItsEndIsNotReadToTheFilesEnd)
{
    const QByteArray jpeg = Jpeg(Ramp(200, 150));
    ASSERT_TRUE(jpeg.endsWith("\xFF\xD9"));
    const QByteArray spaces(32 << 20, ' ');
    const QString header = Put(QStringLiteral("header.jpg"), jpeg.left(jpeg.indexOf("\xFF\xDA")) + spaces);
    const QString scan = Put(QStringLiteral("scan.jpg"), jpeg.left(jpeg.size() - 2) + spaces);
    const struct {
        const char* what;
        std::function<TBitmap*()> load;
    } cases[] = {
        {"a header and spaces, whole", [&] { return LoadGraph(header, true, true); }},
        {"a header and spaces, thumbnail", [&] { return LoadThumbnail(header, 100); }},
        {"a scan and spaces, whole", [&] { return LoadGraph(scan, true, true); }},
        {"a scan and spaces, thumbnail", [&] { return LoadThumbnail(scan, 100); }},
    };
    for (const auto& c : cases) {
        const int64_t before = BytesRead();
        ASSERT_GE(before, 0) << "the process's count of bytes read";
        const BmpPtr bmp(c.load());
        const int64_t read = BytesRead() - before;
        EXPECT_FALSE(bmp) << c.what;
        EXPECT_LT(read, 16 << 20) << c.what;
    }
}

// A WB1 picture is rebuilt over the file's bytes: one copy of them, not one
// for the file, one for its bytes and one for the JPEG.
TEST_F(Loader, Wb1HoldsOneCopyOfItsFile)
{
    QByteArray jpg = Jpeg(Ramp(64, 48), 90);
    // 4 MB of comments: the file is its bytes, the picture small.
    QByteArray comment("\xFF\xFE\xFF\xF0", 4);
    comment.append(QByteArray(0xFFF0 - 2, 'c'));
    jpg.insert(2, comment.repeated(64));
    const QString path = Put(QStringLiteral("big.wb1"), Wb1(jpg, "WWBB0000", 0x5A));
    TWb1Obj wb1;
    AllocWatch watch;
    ASSERT_TRUE(wb1.LoadFromFile(path));
    EXPECT_LT(watch.Total(), size_t(jpg.size()) * 3 / 2);
    EXPECT_EQ(wb1.JpgStream->ToByteArray(), jpg);
}

TEST_F(Loader, AlphaPicturesKeepTheirAlpha)
{
    QImage src(20, 10, QImage::Format_ARGB32);
    src.fill(qRgba(10, 200, 30, 128));
    for (const auto& [name, data] : {std::pair{"a.png", Png(src)}, std::pair{"a.webp", WebPLossless(src)}}) {
        BmpPtr bmp(LoadGraph(Put(QLatin1String(name), data), true, true));
        ASSERT_TRUE(bmp) << name;
        EXPECT_EQ(bmp->PixelFormat(), pf32bit) << name;
        EXPECT_EQ(bmp->Image().pixel(5, 5), qRgba(10, 200, 30, 128)) << name;
    }
}

TEST_F(Loader, SizeLimitRefusesBeforeDecoding)
{
    QImage wide(40000, 100, QImage::Format_RGB32);
    wide.fill(Qt::darkCyan);
    // PNG is limited to 32768 a side; the bitmap path only needs sides above 0.
    EXPECT_FALSE(BmpPtr(LoadGraph(Put(QStringLiteral("wide.png"), Png(wide)), true, true)));
    EXPECT_FALSE(BmpPtr(LoadPng(dir.filePath(QStringLiteral("wide.png")))));
    QByteArray bmpData;
    {
        QBuffer buf(&bmpData);
        buf.open(QIODevice::WriteOnly);
        wide.save(&buf, "BMP");
    }
    BmpPtr b(LoadGraph(Put(QStringLiteral("wide.bmp"), bmpData), true, true));
    ASSERT_TRUE(b);
    EXPECT_EQ(b->Width(), 40000);

    // Headers that claim more than their data can hold are refused at once.
    QByteArray png = Png(Ramp(4, 4));
    png[16] = 0; png[17] = 0; png[18] = 0x75; png[19] = 0x30;  // width 30000
    png[20] = 0; png[21] = 0; png[22] = 0x75; png[23] = 0x30;  // height 30000
    EXPECT_FALSE(BmpPtr(LoadGraph(Put(QStringLiteral("huge.png"), png), true, true)));
    QByteArray jpg = Jpeg(Ramp(16, 16));
    int w, h;
    ASSERT_TRUE(JpegDataSize(jpg, w, h));
    const int sof = jpg.indexOf(QByteArray("\xFF\xC0", 2));
    ASSERT_GT(sof, 0);
    jpg[sof + 5] = char(0x75); jpg[sof + 6] = char(0x30); jpg[sof + 7] = char(0x75); jpg[sof + 8] = char(0x30);
    EXPECT_FALSE(BmpPtr(LoadGraph(Put(QStringLiteral("huge.jpg"), jpg), true, true)));
    EXPECT_FALSE(BmpPtr(LoadJpeg(dir.filePath(QStringLiteral("huge.jpg")), jsFullSize)));
}

TEST_F(Loader, ExifOrientationTurnsJpegsOnEveryPath)
{
    const QImage src = Ramp(64, 32);
    for (bool progressive : {false, true}) {
        const QString path = Put(QStringLiteral("turned.jpg"), Jpeg(src, 90, progressive, 6));
        BmpPtr turned(LoadGraph(path, true, true));
        BmpPtr stored(LoadGraph(path, false, true));
        BmpPtr vcl(LoadGraph(path, true, false));
        ASSERT_TRUE(turned && stored && vcl);
        EXPECT_EQ(turned->Image().size(), QSize(32, 64)) << progressive;
        EXPECT_EQ(vcl->Image().size(), QSize(32, 64)) << progressive;
        EXPECT_EQ(stored->Image().size(), QSize(64, 32)) << progressive;
        // Orientation 6: the stored top-left corner ends top-right.
        EXPECT_LT(Compare(turned->Image(), stored->Image().transformed(QTransform().rotate(90))).Mean, 1.0);
        TExifData* exif = LoadExif(path);
        ASSERT_NE(exif, nullptr);
        exif_data_unref(exif);
    }
    EXPECT_EQ(LoadExif(Put(QStringLiteral("plain.jpg"), Jpeg(src))), nullptr);
    // The thumbnail maker gives the picture's size as shown, as it does for
    // the other kinds, and a thumbnail of its proportions.
    for (int orientation : {1, 3, 5, 6, 7, 8}) {
        const QSize shown = orientation >= 5 ? src.size().transposed() : src.size();
        int w = 0, h = 0, frames = 0;
        BmpPtr thumb(LoadThumbnail(Put(QStringLiteral("turned.jpg"), Jpeg(src, 90, false, orientation)), 16, w, h, frames));
        ASSERT_TRUE(thumb) << orientation;
        EXPECT_EQ(QSize(w, h), shown) << orientation;
        EXPECT_EQ(thumb->Image().size(), QSize(16, 16 * shown.height() / shown.width())) << orientation;
    }
}

TEST_F(Loader, UnsupportedAndDamagedFilesGiveNil)
{
    const char* const names[] = {"doc.pdf", "scan.tif", "empty.png", "cut.png", "cut.jpg", "noise.bin"};
    const QByteArray png = Png(Ramp(50, 50));
    const QByteArray data[] = {QByteArray("%PDF-1.4\n%\xE2\xE3\n"), QByteArray("II\x2A\0garbage", 11), QByteArray(),
                               png.left(60), Jpeg(Ramp(50, 50)).left(30), QByteArray(300, '\x5A')};
    for (int i = 0; i < 6; ++i) {
        const QString path = Put(QLatin1String(names[i]), data[i]);
        EXPECT_FALSE(BmpPtr(LoadGraph(path, true, true))) << names[i];
        EXPECT_FALSE(CanLoadGraph(path)) << names[i];
    }
    EXPECT_TRUE(RecordingDialogs::Instance().Boxes.isEmpty());
}

TEST_F(Loader, MissingFileGivesNilWithABoxOnlyOnTheMainThread)
{
    const QString gone = dir.filePath(QStringLiteral("vanished.jpg"));
    EXPECT_FALSE(BmpPtr(LoadGraph(gone, true, true)));
    ASSERT_EQ(RecordingDialogs::Instance().Boxes.size(), 1);
    EXPECT_EQ(RecordingDialogs::Instance().Last().Text, QStringLiteral("File does not exist!\r\n") + gone);
    EXPECT_FALSE(BmpPtr(LoadGraph(QString(), true, true)));
    EXPECT_EQ(RecordingDialogs::Instance().Last().Text, QStringLiteral("No file specified!"));
    // A path holding an address (a folder named after a page) is shown
    // without its password.
    const QString named = dir.filePath(QStringLiteral("https:/u:PW1@h.example/x.jpg"));
    EXPECT_FALSE(BmpPtr(LoadGraph(named, true, true)));
    EXPECT_FALSE(RecordingDialogs::Instance().Last().Text.contains(QStringLiteral("PW1")))
        << RecordingDialogs::Instance().Last().Text.toStdString();
    EXPECT_TRUE(RecordingDialogs::Instance().Last().Text.contains(QStringLiteral("h.example/x.jpg")));

    RecordingDialogs::Instance().Clear();
    // A thread of its own: a pool task that has not started yet is run by
    // the thread that waits for its result, the main thread.
    bool ok = false;
    std::thread worker([&] {
        int w = 0, h = 0, f = 9;
        TBitmap* a = LoadGraph(gone, true, true);
        TBitmap* b = LoadThumbnail(gone, 100, w, h, f);
        ok = !a && !b && w == -1 && h == -1 && f == 0 && !LoadExif(gone);
        delete a;
        delete b;
    });
    worker.join();
    EXPECT_TRUE(ok);
    for (const auto& box : RecordingDialogs::Instance().Boxes)
        ADD_FAILURE() << "box from a worker: " << box.Text.toStdString();
}

// Faults reach the application log as "<class>: <message> - <file>". The core
// exists once per process, so the check runs in a child process.
TEST_F(Loader, FaultsAreLoggedWithClassMessageAndFile)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const QString home = dir.filePath(QStringLiteral("home"));
    const QString cut = Put(QStringLiteral("cut.png"), Png(Ramp(50, 50)).left(60));
    const QString gone = dir.filePath(QStringLiteral("gone.gif"));
    // A header that claims more than the data can hold: one line with the claimed size.
    QByteArray big = Jpeg(Ramp(64, 48));
    const int sof = big.indexOf(QByteArray("\xFF\xC0", 2));
    big[sof + 5] = char(0x80), big[sof + 6] = 0, big[sof + 7] = char(0x80), big[sof + 8] = 0;
    const QString raised = Put(QStringLiteral("raised.jpg"), big);
    auto child = [&] {
        for (const char* var : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
            qputenv(var, QFile::encodeName(home + QLatin1Char('/') + QLatin1String(var)));
        AppData = TAppDataCore::Create(QStringLiteral("VeloraLoaderTest"), QString(), false);
        auto loaded = QtConcurrent::run(
            [&] { return LoadGraph(cut, true, true) || LoadThumbnail(gone, 50) || LoadGraph(raised, true, true); });
        if (loaded.result()) std::_Exit(3);
        const QString log = AppData->RamLog->GetAsText();
        for (const QString& e : {QStringLiteral("Exception: PNG error: "), QStringLiteral(" - ") + cut,
                                 QStringLiteral("File does not exist!"),
                                 QStringLiteral("Exception: JPEG error: data too short for a picture of 32768 x 32768 - ")
                                     + raised})
            if (!log.contains(e)) {
                std::fprintf(stderr, "missing log text: %s\n%s\n", qPrintable(e), qPrintable(log));
                std::_Exit(4);
            }
        std::_Exit(0);
    };
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
}

TEST_F(Loader, JpegThumbnailDecodesAtTheLargestReduction)
{
    const struct {
        int w, h, width, height;
        TJPEGScale scale;
    } cases[] = {
        {4000, 3000, 200, -1, jsEighth},    // R = 20
        {399, 300, 200, -1, jsFullSize},    // R = 1
        {400, 300, 200, -1, jsHalf},        // R = 2
        {799, 300, 200, -1, jsHalf},        // R = 3
        {800, 300, 100, -1, jsEighth},      // R = 8
        {1400, 300, 200, -1, jsQuarter},    // R = 7
        {4000, 3000, 200, 1000, jsHalf},    // the height decides: R = 3
    };
    for (const auto& c : cases)
        EXPECT_EQ(ThumbnailScale(c.w, c.h, c.width, c.height), c.scale) << c.w << "x" << c.h << " / " << c.width;

    const QString path = Put(QStringLiteral("big.jpg"), Jpeg(Ramp(4000, 3000), 80));
    int w = 0, h = 0, frames = 0;
    BmpPtr bmp(LoadThumbnail(path, 200, w, h, frames));
    ASSERT_TRUE(bmp);
    EXPECT_EQ(QSize(w, h), QSize(4000, 3000));
    EXPECT_EQ(frames, 1);
    EXPECT_EQ(bmp->Image().size(), QSize(200, 150));
    // Left edge dark red, right edge bright red: the picture, not a blank.
    EXPECT_LT(qRed(bmp->Image().pixel(1, 75)), 30);
    EXPECT_GT(qRed(bmp->Image().pixel(198, 75)), 220);

    // A portrait EXIF photo is turned, its size given as shown and its
    // thumbnail of those proportions.
    const QString turned = Put(QStringLiteral("turned.jpg"), Jpeg(Ramp(400, 300), 80, false, 6));
    BmpPtr t(LoadThumbnail(turned, 100, w, h, frames));
    ASSERT_TRUE(t);
    EXPECT_EQ(QSize(w, h), QSize(300, 400));
    EXPECT_EQ(t->Image().size(), QSize(100, 133));
}

TEST_F(Loader, ThumbnailsOfOtherKinds)
{
    int w = 0, h = 0, frames = 0;
    // Video: the placeholder, scaled; the file need not be read.
    BmpPtr video(LoadThumbnail(dir.filePath(QStringLiteral("clip.MP4")), 96, w, h, frames));
    ASSERT_TRUE(video);
    EXPECT_EQ(video->Image().size(), QSize(96, 64));
    EXPECT_EQ(QSize(w, h), QSize(192, 128));
    EXPECT_EQ(frames, 2);

    BmpPtr gif(LoadThumbnail(Put(QStringLiteral("anim.gif"), Gif({Ramp(40, 20), Ramp(40, 20, 1)})), 20, w, h, frames));
    ASSERT_TRUE(gif);
    EXPECT_EQ(QSize(w, h), QSize(40, 20));
    EXPECT_EQ(frames, 2);
    EXPECT_EQ(gif->Image().size(), QSize(20, 10));

    BmpPtr bad(LoadThumbnail(Put(QStringLiteral("bad.gif"), QByteArray("GIF89a garbage")), 20, w, h, frames));
    EXPECT_FALSE(bad);
    EXPECT_EQ(QSize(w, h), QSize(-1, -1));
    EXPECT_EQ(frames, 0);

    // A PNG under a JPEG name still gives its thumbnail.
    BmpPtr png(LoadThumbnail(Put(QStringLiteral("misnamed.jpg"), Png(Ramp(300, 100))), 150, w, h, frames));
    ASSERT_TRUE(png);
    EXPECT_EQ(QSize(w, h), QSize(300, 100));
    EXPECT_EQ(png->Image().size(), QSize(150, 50));
}

TEST_F(Loader, VideoPlaceholderHasIconAndCaption)
{
    BmpPtr bmp(GetVideoPlaceholder());
    ASSERT_TRUE(bmp);
    EXPECT_EQ(bmp->Image().size(), QSize(192, 128));
    EXPECT_EQ(bmp->PixelFormat(), pf24bit);
    EXPECT_EQ(bmp->Image().pixel(0, 127), qRgb(0, 0, 0));
    // The icon in the System folder beside the program is copied to the centre.
    BmpPtr icon(LoadGraph(TAppDataCore::AppSysDir() + QStringLiteral("video_player_icon.png"), false, true));
    ASSERT_TRUE(icon) << "System folder missing beside the test program";
    const QPoint off((192 - icon->Width()) / 2, (128 - icon->Height()) / 2);
    EXPECT_EQ(bmp->Image().pixel(off + QPoint(icon->Width() / 2, icon->Height() / 2)),
              icon->Image().pixel(icon->Width() / 2, icon->Height() / 2));
    // Lime text in the top rows.
    int lime = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 192; ++x) {
            const QRgb c = bmp->Image().pixel(x, y);
            if (qGreen(c) > 200 && qRed(c) < 80 && qBlue(c) < 80) ++lime;
        }
    EXPECT_GT(lime, 10);
}

TEST_F(Loader, Wb1RebuildsTheJpegWithTheDerivedKey)
{
    const QImage src = Ramp(120, 80);
    const QByteArray jpg = Jpeg(src, 90);
    const QImage expected = QImage::fromData(jpg, "JPG");
    for (const auto& [marker, key] : {std::pair{QByteArray("WWBB0000"), uint8_t(0x5A)},
                                      std::pair{QByteArray("WWBB1111"), uint8_t(0xC3)}}) {
        const QString path = Put(QStringLiteral("pic.wb1"), Wb1(jpg, marker, key));
        TWb1Obj wb1;
        ASSERT_TRUE(wb1.LoadFromFile(path));
        EXPECT_EQ(wb1.FileName(), path);
        EXPECT_EQ(wb1.JpgStream->ToByteArray(), jpg);
        const QString out = dir.filePath(QStringLiteral("out.jpg"));
        wb1.SaveAsJpg(out);
        EXPECT_EQ(ReadFile(out), jpg);
        BmpPtr bmp(LoadGraph(path, true, true));
        ASSERT_TRUE(bmp);
        EXPECT_LT(Compare(bmp->Image(), expected).Mean, 1.0);
    }
    // Another marker, a lower-case marker, or a head that is not FF D8 FF: refused.
    TWb1Obj wb1;
    EXPECT_FALSE(wb1.LoadFromData(Wb1(jpg, "wwbb0000", 1)));
    EXPECT_TRUE(wb1.InternalJPG->Empty());
    QByteArray broken = Wb1(jpg, "WWBB0000", 7);
    broken[9] = char(broken[9] ^ 0x40);
    EXPECT_FALSE(wb1.LoadFromData(broken));
    EXPECT_FALSE(BmpPtr(LoadGraph(Put(QStringLiteral("broken.wb1"), broken), true, true)));
    // Shorter than the scrambled head: the stream's read error, nil from the loader.
    EXPECT_THROW(wb1.LoadFromData(QByteArray("WWBB0000") + QByteArray(50, 1)), EReadError);
    EXPECT_THROW(wb1.LoadFromData(QByteArray("abc")), EReadError);
    EXPECT_FALSE(BmpPtr(LoadGraph(Put(QStringLiteral("x.wb1"), QByteArray("abc")), true, true)));
    EXPECT_EQ(TWb1Obj::DeriveKey(0x00, 0x00), 0x00);
    EXPECT_EQ(TWb1Obj::DeriveKey(0x12, 0x34), uint8_t(~0x12 ^ 0x34 ^ 0xFF));
}

}  // namespace

// A 12-bit JPEG (which libjpeg-turbo's 8-bit build does not read) gives one
// answer on every path: shown, reduced for the check and the thumbnail.
TEST_F(Loader, TwelveBitJpegGivesOneAnswerOnEveryPath)
{
    const QByteArray eightBit = Jpeg(Ramp(80, 60));
    const QString path = Put(QStringLiteral("twelve.jpg"), TestJpeg::To12Bit(eightBit));
    BmpPtr shown(LoadGraph(path, true, true));
    BmpPtr full(LoadJpeg(path, jsFullSize));
    BmpPtr eighth(LoadJpeg(path, jsEighth));
    int w = 0, h = 0, frames = 0;
    BmpPtr thumb(LoadThumbnail(path, 40, w, h, frames));
    ASSERT_TRUE(shown && full && eighth && thumb);
    EXPECT_EQ(shown->Image().size(), QSize(80, 60));
    EXPECT_EQ(full->Image().convertToFormat(QImage::Format_RGB32), shown->Image().convertToFormat(QImage::Format_RGB32));
    EXPECT_EQ(eighth->Image().size(), QSize(10, 8));
    // As libjpeg reduces the same picture stored at 8 bits.
    BmpPtr eighthOf8(LoadJpeg(Put(QStringLiteral("eight.jpg"), eightBit), jsEighth));
    ASSERT_TRUE(eighthOf8);
    EXPECT_LT(Compare(eighth->Image(), eighthOf8->Image()).Mean, 3.0);
    EXPECT_EQ(QSize(w, h), QSize(80, 60));
    EXPECT_EQ(thumb->Image().size(), QSize(40, 30));
    EXPECT_EQ(WhyNoPicture(path), QString());
}

// A 12-bit picture larger than the decode budget: the fast decoder holds
// the whole picture, so its size is reserved before it runs, on every path;
// one larger than the whole budget is refused at once, nothing allocated.
TEST_F(Loader, TwelveBitJpegIsReservedBeforeItsDecode)
{
    const QString path = Put(QStringLiteral("big12.jpg"), TestJpeg::To12Bit(Jpeg(Ramp(2400, 2400))));
    SetDecodeBudgetBytes(int64_t(16) << 20);  // the whole decode takes 22 MB
    struct Restore {
        ~Restore() { SetDecodeBudgetBytes(0); }
    } restore;
    AllocWatch watch;
    BmpPtr shown(LoadGraph(path, true, true));
    BmpPtr eighth(LoadJpeg(path, jsEighth));
    int w = 0, h = 0, frames = 0;
    BmpPtr thumb(LoadThumbnail(path, 40, w, h, frames));
    EXPECT_TRUE(!shown || shown->Empty());
    EXPECT_TRUE(!eighth || eighth->Empty());
    EXPECT_TRUE(!thumb || thumb->Empty());
    EXPECT_LT(watch.Largest(), size_t(16) << 20);
}

TEST_F(Loader, TiffGoesToTheGeneralReader)
{
    if (!QImageReader::supportedImageFormats().contains("tiff"))
        GTEST_SKIP() << "no TIFF reader installed";
    QImage src(64, 40, QImage::Format_RGB32);
    for (int y = 0; y < src.height(); ++y)
        for (int x = 0; x < src.width(); ++x)
            src.setPixel(x, y, qRgb(x * 4, y * 6, 128));
    const QString path = dir.filePath(QStringLiteral("scan.tif"));
    ASSERT_TRUE(src.save(path, "TIFF"));
    EXPECT_EQ(DetectGraphSignature(path), QStringLiteral(".tif"));
    BmpPtr bmp(LoadGraph(path, true, true));
    ASSERT_TRUE(bmp);
    ASSERT_EQ(bmp->Width(), 64);
    ASSERT_EQ(bmp->Height(), 40);
    EXPECT_EQ(bmp->Image().convertToFormat(QImage::Format_RGB32), src);
}

// Qt's MNG and ICNS readers cannot tell a picture's size before decoding
// it, and libmng allocates whatever the header claims: such files are
// refused by the loader and the general reader alike.
TEST_F(Loader, ReadersThatCannotTellTheSizeFirstAreRefused)
{
    // 60 bytes whose frame libmng allocated 16 MB for (a fuzzer's find).
    const QByteArray mng = QByteArray::fromHex(
        "8a4d4e470d0a1a0a00fbff80000029000000000021fe036121fe03612c620021f914000a0000002c2c620021ef04000a0000020244"
        "0100474946003b");
    QByteArray icns;
    {
        QImage icon(64, 48, QImage::Format_RGB32);
        icon.fill(Qt::darkYellow);
        QBuffer buf(&icns);
        buf.open(QIODevice::WriteOnly);
        QImageWriter(&buf, "icns").write(icon);
    }
    const struct { const char* Name; QByteArray Format, Data; } cases[] = {
        {"anim.mng", "mng", mng},
        {"icon.icns", "icns", icns},
    };
    for (const auto& c : cases) {
        if (c.Data.isEmpty())
            continue;  // no ICNS writer here: nothing to read either
        EXPECT_FALSE(BmpPtr(LoadGraph(Put(QLatin1String(c.Name), c.Data), true, true))) << c.Name;
        TWICImage general;
        QString error;
        try {
            general.LoadFromData(c.Data);
        } catch (const Exception& e) {
            error = e.Message();
        }
        if (QImageReader::supportedImageFormats().contains(c.Format))
            EXPECT_TRUE(error.contains(QStringLiteral(" picture is not known before it is decoded"))) << c.Name << ": "
                                                                                                     << error.toStdString();
        else
            EXPECT_FALSE(error.isEmpty()) << c.Name;
    }
}

TEST_F(Loader, AnimatedWebPShowsItsFirstFrame)
{
    QImage red(48, 32, QImage::Format_RGB32), blue(48, 32, QImage::Format_RGB32);
    red.fill(qRgb(255, 0, 0));
    blue.fill(qRgb(0, 0, 255));
    const QString path = Put(QStringLiteral("anim.webp"), WebPAnimated({red, blue}, 100));
    BmpPtr bmp(LoadGraph(path, true, true));
    ASSERT_TRUE(bmp);
    EXPECT_EQ(bmp->Width(), 48);
    EXPECT_EQ(bmp->Height(), 32);
    EXPECT_EQ(bmp->Image().pixel(10, 10) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(bmp->Image().pixel(47, 31) & 0xFFFFFF, 0xFF0000u);
}

// Every still path that decodes a frame of an animated GIF or WebP (the
// slideshow's, the thumbnail maker's, the general reader the catalogue's
// thumbnails go through) refuses a canvas its frames and bytes do not
// justify before allocating it, and shows the others' first frame.
TEST_F(Loader, AnimatedCanvasRuleOnEveryStillPath)
{
    for (const AnimCanvasCase& c : AnimCanvasCases()) {
        const std::string name = c.Name.toStdString();
        const QString path = Put(c.Gif ? QStringLiteral("anim.gif") : QStringLiteral("anim.webp"), c.Data);
        AllocWatch watch;
        int w = 0, h = 0, frames = 0;
        BmpPtr wic(LoadGraph(path, true, true));
        BmpPtr own(LoadGraph(path, true, false));
        BmpPtr reduced(LoadGraph(path, true, true, jsQuarter, QSize(64, 64)));
        BmpPtr thumb(LoadThumbnail(path, 96, w, h, frames));
        TWICImage general;
        bool raised = false;
        try {
            general.LoadFromData(c.Data);
        } catch (const std::exception&) {
            raised = true;
        }
        if (!c.Justified && !c.StillJustified) {
            EXPECT_FALSE(wic) << name;
            EXPECT_FALSE(own) << name;
            EXPECT_FALSE(reduced) << name;
            EXPECT_FALSE(thumb) << name;
            EXPECT_EQ(frames, 0) << name;
            EXPECT_TRUE(raised) << name;
            EXPECT_LT(watch.Largest(), size_t(4) << 20) << name;
            continue;
        }
        for (const BmpPtr* b : {&wic, &own, &reduced}) {
            ASSERT_TRUE(*b) << name;
            EXPECT_EQ((*b)->Image().size(), c.Canvas) << name;
        }
        ASSERT_TRUE(thumb) << name;
        EXPECT_EQ(QSize(w, h), c.Canvas) << name;
        EXPECT_EQ(frames, c.Gif ? c.Frames : 1) << name;
        EXPECT_FALSE(raised) << name;
        EXPECT_EQ(general.Image().size(), c.Canvas) << name;
    }
    EXPECT_TRUE(RecordingDialogs::Instance().Boxes.isEmpty());
}

namespace {

// Bmp(Img) stored top-down: the rows first to last, the height negative.
QByteArray TopDownBmp(const QImage& Img)
{
    QByteArray b = Bmp(Img);
    const auto le32 = [&](int At) {
        return int32_t(uint32_t(uint8_t(b[At])) | uint32_t(uint8_t(b[At + 1])) << 8 | uint32_t(uint8_t(b[At + 2])) << 16
                       | uint32_t(uint8_t(b[At + 3])) << 24);
    };
    const int offset = le32(10), w = le32(18), h = le32(22), bpp = uint8_t(b[28]) | uint8_t(b[29]) << 8;
    const int stride = ((w * bpp + 31) / 32) * 4;
    QByteArray out = b.left(offset);
    for (int row = h - 1; row >= 0; --row) out.append(b.mid(offset + row * stride, stride));
    const uint32_t neg = uint32_t(-h);
    for (int i = 0; i < 4; ++i) out[22 + i] = char(neg >> (8 * i));
    return out;
}

}  // namespace

// A BMP stored top-down (its height negative) is the picture, the right way
// up, on every path.
TEST_F(Loader, TopDownBmpDecodesOnEveryPath)
{
    const QImage src = Ramp(48, 30);
    const QString path = Put(QStringLiteral("topdown.bmp"), TopDownBmp(src));
    BmpPtr bmp(LoadBmp(path));
    BmpPtr graph(LoadGraph(path, true, true));
    int w = 0, h = 0, frames = 0;
    BmpPtr thumb(LoadThumbnail(path, 24, w, h, frames));
    ASSERT_TRUE(bmp && graph && thumb);
    EXPECT_LT(Compare(bmp->Image(), src).Mean, 1.0);
    EXPECT_LT(Compare(graph->Image(), src).Mean, 1.0);
    EXPECT_EQ(QSize(w, h), src.size());
    EXPECT_EQ(thumb->Image().size(), QSize(24, 15));
    EXPECT_EQ(WhyNoPicture(path), QString());
}

// A thumbnail Width wide fits a picture more than four times taller than
// wide into Width x 4 Width: a thin picture of a few hundred bytes never
// becomes a bitmap of gigabytes, whichever decoder reads it. The
// proportions of others are kept.
TEST_F(Loader, ThumbnailOfAThinPictureStaysInItsBox)
{
    const struct {
        const char* what;
        const char* name;
        QByteArray data;
        QSize shown, thumb;
    } cases[] = {
        {"PNG 1 x 30000", "a.png", Png(Ramp(1, 30000)), {1, 30000}, {1, 640}},
        {"PNG 2 x 30000", "b.png", Png(Ramp(2, 30000)), {2, 30000}, {1, 640}},
        {"GIF 30 x 3000", "c.gif", Gif({Ramp(30, 3000)}), {30, 3000}, {6, 640}},
        {"BMP 2 x 30000", "d.bmp", Bmp(Ramp(2, 30000)), {2, 30000}, {1, 640}},
        {"JPEG 100 x 3000 (its own path)", "e.jpg", Jpeg(Ramp(100, 3000)), {100, 3000}, {21, 640}},
        {"PNG 400 x 8000 (decoded reduced)", "f.png", Png(Ramp(400, 8000)), {400, 8000}, {32, 640}},
        {"PNG 100 x 400 (just within)", "g.png", Png(Ramp(100, 400)), {100, 400}, {160, 640}},
        {"PNG 300 x 450 (a portrait)", "h.png", Png(Ramp(300, 450)), {300, 450}, {160, 240}},
        {"PNG 30000 x 2 (wide)", "i.png", Png(Ramp(30000, 2)), {30000, 2}, {160, 1}},
    };
    for (const auto& c : cases) {
        const QString path = Put(QLatin1String(c.name), c.data);
        int w = 0, h = 0, frames = 0;
        AllocWatch watch;
        BmpPtr thumb(LoadThumbnail(path, 160, w, h, frames));
        const size_t largest = watch.Largest();
        ASSERT_TRUE(thumb) << c.what;
        EXPECT_EQ(QSize(w, h), c.shown) << c.what;
        EXPECT_EQ(thumb->Image().size(), c.thumb) << c.what;
        EXPECT_LT(largest, size_t(8) << 20) << c.what;
    }
}

// A JPEG turned a quarter by its EXIF orientation (5 to 8), decoded
// reduced: its thumbnail is as wide as asked, its height by the header's
// proportions (the reduced decode's rounding plays no part).
TEST_F(Loader, TurnedJpegThumbnailIsAsWideAsAsked)
{
    for (const QSize stored : {QSize(2003, 1327), QSize(3000, 1999), QSize(1605, 1071), QSize(1297, 863)})
        for (int orientation : {5, 6, 7, 8}) {
            const QString path = Put(QStringLiteral("turned.jpg"), Jpeg(Smooth(stored.width(), stored.height()), 80, false, orientation));
            int w = 0, h = 0, frames = 0;
            BmpPtr thumb(LoadThumbnail(path, 160, w, h, frames));
            ASSERT_TRUE(thumb) << orientation;
            EXPECT_EQ(QSize(w, h), stored.transposed()) << orientation;
            const int height = int((int64_t(160) * stored.width() * 2 + stored.height()) / (int64_t(stored.height()) * 2));
            EXPECT_EQ(thumb->Image().size(), QSize(160, height))
                << stored.width() << " x " << stored.height() << ", orientation " << orientation;
        }
}
