/*
 * Tests the rain-drop document: its settings, its picture (stored as a JPEG, so compared within a
 * small mean) and a per-pixel map built from a mask's magenta pixels, written and read back.
 * Further tests check the byte layout, the clamping of settings on load, the exact message each
 * damaged file raises, and how Save picks the file's name. The fixture builds documents with every
 * setting off its default and writes settings blocks field by field, so damaged files can be made
 * on purpose. A last test covers the bitmap-to-JPEG converters and the messages they raise on nil
 * or empty arguments.
 */
#include <gtest/gtest.h>
#include "support/ErrorOf.h"

#include "PictureFiles.h"
#include "Platform/Bitmap.h"
#include "Platform/Errors.h"
#include "QuillCore/StreamMem.h"
#include "QuillVcl/Graph/Convert.h"
#include "QuillVcl/Graph/Loader.h"
#include "QuillVcl/Graph/Loader/Decodes.h"
#include "QuillVcl/Graph/RainShelter.h"
#include "Vcl/Imaging/Jpeg.h"

#include <QFileInfo>
#include <QtEndian>
#include <QTemporaryDir>
#include <memory>

using namespace PictureFiles;

namespace {

// Each test gets its own temporary folder, removed when the test ends.
class RainShelter : public ::testing::Test {
protected:
    QTemporaryDir dir;

    // A document of w x h with every setting away from its default.
    std::unique_ptr<TRainShelter> Doc(int w, int h)
    {
        auto doc = std::make_unique<TRainShelter>();
        doc->OrigImage = new TBitmap(Smooth(w, h));
        RRaindropParams& p = doc->Params;
        p.TargetFPS = 60; p.WaveAplitude = 3; p.WaveTravelDist = 77; p.DropInterval = 250;
        p.Damping = 42; p.AdvancedMode = true; p.MouseDrops = true; p.MouseDropInterv = 33;
        return doc;
    }
    // A white w x h bitmap with the given points magenta; after a save and load, exactly those
    // points are set in PixelMap, as the round-trip test counts.
    static std::unique_ptr<TBitmap> Mask(int w, int h, QList<QPoint> magenta)
    {
        auto m = std::make_unique<TBitmap>(w, h);
        m->Image().fill(Qt::white);
        for (const QPoint& p : magenta) m->Image().setPixel(p, qRgb(255, 0, 255));
        return m;
    }
    // The settings block of a file, written field by field.
    static QByteArray File(uint32_t w, uint32_t h, int32_t damping, int32_t fps, const QByteArray& jpeg,
                           uint32_t marker, const QByteArray& mask, uint16_t version = 5)
    {
        TBrixMemStream s;
        s.WriteHeader("TRainShelter", version);
        // Width and height are Cardinals of 4 bytes each, so the layout test finds 16 and 8
        // little-endian just after the header.
        s.WriteCardinal(w); s.WriteCardinal(h);
        // Damping comes before TargetFPS, the order the layout test checks at head + 8.
        s.WriteInteger(damping); s.WriteInteger(fps);
        s.WriteInteger(1); s.WriteInteger(50); s.WriteInteger(150);
        // Three 4-byte Integers, two 1-byte Booleans and one more Integer: with the two above, 26
        // bytes of settings, the offset the layout test adds.
        s.WriteBoolean(false); s.WriteBoolean(false); s.WriteInteger(100);
        // Two 64-byte padding blocks: the 128 bytes the layout test skips before the JPEG length.
        s.WritePaddingValidation(64);
        s.WritePaddingValidation(64);
        s.WriteInteger(int32_t(jpeg.size()));
        s.WriteChars(jpeg);
        // The valid cases pass 0x50505050; the layout test reads these four bytes of a saved file
        // back as "PPPP".
        s.WriteCardinal(marker);
        // One byte per pixel, w * h in all, column by column.
        s.WriteChars(mask);
        return s.ToByteArray();
    }
};

TEST_F(RainShelter, WrittenAndReadBackKeepsEveryField)
{
    auto doc = Doc(40, 30);
    const auto mask = Mask(40, 30, {{3, 7}, {39, 29}, {0, 0}});
    const QString path = dir.filePath(QStringLiteral("pic.RainDrop"));
    // SaveToFile also makes the saved path the document's FileName.
    doc->SaveToFile(path, mask.get());
    EXPECT_EQ(doc->FileName, path);

    TRainShelter back;
    ASSERT_TRUE(back.LoadFromFile(path));
    EXPECT_EQ(back.FileName, path);
    EXPECT_EQ(back.Params, doc->Params);
    ASSERT_TRUE(back.OrigImage);
    EXPECT_EQ(back.OrigImage->Image().size(), QSize(40, 30));
    // The picture went through JPEG, so it is compared by mean difference, not exactly.
    EXPECT_LT(Compare(back.OrigImage->Image(), doc->OrigImage->Image()).Mean, 2.0);
    ASSERT_EQ(back.PixelMap.size(), 40u);
    int marked = 0;
    for (const auto& column : back.PixelMap) {
        ASSERT_EQ(column.size(), 30u);
        for (bool b : column) marked += b;
    }
    EXPECT_EQ(marked, 3);
    EXPECT_TRUE(back.PixelMap[3][7]);
    EXPECT_TRUE(back.PixelMap[39][29]);
    // The point {3, 7} transposed must stay unmarked, which catches columns and rows swapped.
    EXPECT_FALSE(back.PixelMap[7][3]);

    // The loader shows the document's picture.
    std::unique_ptr<TBitmap> bmp(LoadGraph(path, true, true));
    ASSERT_TRUE(bmp);
    // The loader's picture is the same JPEG decode as the document's picture, so not a single
    // level differs.
    EXPECT_EQ(Compare(bmp->Image(), back.OrigImage->Image()).Max, 0);
    std::unique_ptr<TBitmap> copy(TRainShelter::LoadBitmap(path));
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->Image().size(), QSize(40, 30));
}

TEST_F(RainShelter, FileLayoutAndOutOfRangeSettings)
{
    auto doc = Doc(16, 8);
    const auto mask = Mask(16, 8, {{1, 2}});
    const QString path = dir.filePath(QStringLiteral("a.RainDrop"));
    doc->SaveToFile(path, mask.get());
    const QByteArray bytes = ReadFile(path);
    // Header "QuOn" + signature + version 5, then width and height.
    const int head = 4 + 4 + 12 + 2;
    EXPECT_EQ(bytes.mid(8, 12), QByteArray("TRainShelter"));
    EXPECT_EQ(bytes.mid(20, 2), QByteArray("\x05\x00", 2));
    // Width 16 (0x10) and height 8, both little-endian.
    EXPECT_EQ(bytes.mid(head, 8), QByteArray("\x10\0\0\0\x08\0\0\0", 8));
    EXPECT_EQ(bytes.mid(head + 8, 4), QByteArray("\x2A\0\0\0", 4));  // Damping first, as Integer
    // The JPEG's length sits after the header, width and height, the 26 settings bytes and the 128
    // padding bytes.
    const int jpegLen = qFromLittleEndian<int32_t>(bytes.constData() + head + 8 + 26 + 128);
    const int markerAt = head + 8 + 26 + 128 + 4 + jpegLen;
    EXPECT_EQ(bytes.mid(markerAt, 4), QByteArray("PPPP"));
    // The file ends right after the mask, 16 * 8 bytes.
    ASSERT_EQ(bytes.size(), markerAt + 4 + 16 * 8);
    // The mask's offset is column * height + row: 1 * 8 + 2 = 10.
    EXPECT_EQ(bytes[markerAt + 4 + 1 * 8 + 2], char(1));  // column 1, row 2

    // Damping 0 and TargetFPS 500 come back in range.
    const QByteArray jpeg = Jpeg(Smooth(16, 8), 70);
    const QString odd = dir.filePath(QStringLiteral("odd.RainDrop"));
    // Out of range at the low end of Damping and the high end of TargetFPS; the second file below
    // tries the other ends, so Damping is kept within 1..99 and TargetFPS within 1..100.
    WriteFile(odd, File(16, 8, 0, 500, jpeg, 0x50505050, QByteArray(128, 0)));
    TRainShelter back;
    ASSERT_TRUE(back.LoadFromFile(odd));
    EXPECT_EQ(back.Params.Damping, 1);
    EXPECT_EQ(back.Params.TargetFPS, 100);
    WriteFile(odd, File(16, 8, 1000, -5, jpeg, 0x50505050, QByteArray(128, 0)));
    ASSERT_TRUE(back.LoadFromFile(odd));
    EXPECT_EQ(back.Params.Damping, 99);
    EXPECT_EQ(back.Params.TargetFPS, 1);
}

TEST_F(RainShelter, DamagedFilesFailWithTheirMessages)
{
    const QByteArray jpeg = Jpeg(Smooth(16, 8), 70);
    const QByteArray mask(128, 0);
    const QString path = dir.filePath(QStringLiteral("bad.RainDrop"));
    TRainShelter doc;

    // An older version 4 header: LoadFromFile returns false instead of raising, and no picture is
    // kept.
    WriteFile(path, File(16, 8, 15, 24, jpeg, 0x50505050, mask, 4));
    EXPECT_FALSE(doc.LoadFromFile(path));
    EXPECT_FALSE(doc.OrigImage);

    const struct {
        QByteArray data;
        const char* message;
    } cases[] = {
        {File(16, 8, 15, 24, QByteArray(), 0x50505050, mask), "RainDrop file corrupted: invalid JPG stream size"},
        {File(17, 8, 15, 24, jpeg, 0x50505050, mask), "RainDrop file corrupted: image dimensions mismatch"},
        {File(16, 8, 15, 24, jpeg, 0x50505051, mask), "RainDrop file corrupted: verification marker invalid"},
        {File(16, 8, 15, 24, jpeg, 0x50505050, mask.left(100)), "Stream read error"},
        // A size the data cannot hold: refused before anything is allocated.
        {File(16, 8, 15, 24, jpeg, 0x50505050, mask).left(300), "Stream read error"},
        {File(60000, 60000, 15, 24, jpeg, 0x50505050, mask), "RainDrop file corrupted: image dimensions mismatch"},
    };
    // Every case must raise an Exception carrying exactly its message; a load that returns instead
    // is a failure.
    for (const auto& c : cases) {
        WriteFile(path, c.data);
        try {
            doc.LoadFromFile(path);
            ADD_FAILURE() << "no fault for: " << c.message;
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), QLatin1String(c.message));
        }
        // The loader turns every fault into nil.
        EXPECT_FALSE(std::unique_ptr<TBitmap>(LoadGraph(path, true, true))) << c.message;
    }
}

TEST_F(RainShelter, SaveNamesTheFileRainDrop)
{
    const auto mask = Mask(8, 8, {});
    const struct {
        const char* name;
        const char* written;
    } cases[] = {{"photo.jpg", "photo.RainDrop"}, {"LOUD.RAINDROP", "LOUD.RAINDROP"}, {"plain", "plain.RainDrop"}};
    for (const auto& c : cases) {
        auto doc = Doc(8, 8);
        doc->FileName = dir.filePath(QLatin1String(c.name));
        // Save writes to FileName under the adjusted name and keeps that name as FileName.
        doc->Save(mask.get());
        EXPECT_TRUE(QFileInfo::exists(dir.filePath(QLatin1String(c.written)))) << c.name;
        EXPECT_EQ(doc->FileName, dir.filePath(QLatin1String(c.written)));
    }
    // The test is on the last extension only, ignoring case.
    EXPECT_TRUE(TRainShelter::IsRainShelterFile(QStringLiteral("/a/b.raindrop")));
    EXPECT_FALSE(TRainShelter::IsRainShelterFile(QStringLiteral("/a/b.RainDrop.jpg")));

    TRainShelter empty;
    try {
        empty.SaveToFile(dir.filePath(QStringLiteral("x.RainDrop")), mask.get());
        ADD_FAILURE();
    } catch (const EAssertionFailed& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("TRainShelter.SaveToFile: OrigImage cannot be nil"));
    }
    auto doc = Doc(8, 8);
    // A nil mask fails the same assertion path as a nil picture.
    EXPECT_THROW(doc->SaveToFile(dir.filePath(QStringLiteral("x.RainDrop")), nullptr), EAssertionFailed);

    // Import takes the loader's picture.
    const QString png = dir.filePath(QStringLiteral("in.png"));
    WriteFile(png, Png(Smooth(12, 6)));
    // Import keeps the source path as FileName and the loader's bitmap as OrigImage, and leaves
    // PixelMap empty.
    ASSERT_TRUE(doc->ImportImage(png, LoadPicture(png, TPictureRequest::Whole()).Bitmap));
    EXPECT_EQ(doc->FileName, png);
    EXPECT_EQ(doc->OrigImage->Image().size(), QSize(12, 6));
    EXPECT_TRUE(doc->PixelMap.empty());
}

TEST(JpegConverters, StreamsObjectsAndFiles)
{
    QTemporaryDir dir;
    TBitmap bmp(Smooth(64, 48));
    std::unique_ptr<TBrixMemStream> s(Bmp2JpgStream(&bmp, 80));
    // The stream is left at its end, so a reader must seek back before reading it.
    EXPECT_EQ(s->Position(), s->Size());
    const QByteArray data = s->ToByteArray();
    // A JPEG begins with the start-of-image marker followed by another marker.
    EXPECT_TRUE(data.startsWith("\xFF\xD8\xFF"));
    EXPECT_EQ(QImage::fromData(data).size(), QSize(64, 48));

    std::unique_ptr<TJPEGImage> j(Bmp2Jpg(&bmp, 30));
    EXPECT_EQ(j->CompressionQuality, 30);
    // Quality 30 encodes smaller than the quality-80 stream above.
    EXPECT_LT(j->Encode().size(), data.size());

    // The missing folders "new" and "sub" are created on the way.
    const QString out = dir.filePath(QStringLiteral("new/sub/out.jpg"));
    Bmp2Jpg(&bmp, out, 90);
    EXPECT_LT(Compare(QImage(out), bmp.Image()).Mean, 2.0);
    const QString g = dir.filePath(QStringLiteral("g.jpg"));
    TJPEGImage src;
    src.Assign(Smooth(10, 10));
    Graph2Jpg(&src, g, 90);
    EXPECT_EQ(QImage(g).size(), QSize(10, 10));

    EXPECT_EQ(ErrorOf([] { delete Bmp2JpgStream(nullptr, 80); }), "Bmp2JpgStream: BMP parameter cannot be nil");
    EXPECT_EQ(ErrorOf([] { delete Bmp2Jpg(nullptr, 80); }), "Bmp2Jpg: BMP parameter cannot be nil");
    EXPECT_EQ(ErrorOf([&] { Bmp2Jpg(&bmp, QString(), 80); }), "Bmp2Jpg: OutputFile parameter cannot be empty");
    EXPECT_EQ(ErrorOf([&] { Graph2Jpg(nullptr, g, 80); }), "Graph2Jpg: Graph parameter cannot be nil");
    EXPECT_EQ(ErrorOf([&] { Graph2Jpg(&src, QString(), 80); }), "Graph2Jpg: OutputFile parameter cannot be empty");
    WriteFile(dir.filePath(QStringLiteral("file")), "x");
    // "file" is a regular file, so "file/sub" cannot be created; the message gives that folder
    // after a CRLF.
    EXPECT_EQ(ErrorOf([&] { Bmp2Jpg(&bmp, dir.filePath(QStringLiteral("file/sub/o.jpg")), 80); }),
              QStringLiteral("Cannot create output folder!\r\n") + dir.filePath(QStringLiteral("file/sub")));
}

}  // namespace
