// Damaged and hostile pictures made at test time from a real wallpaper:
// sizes raised in the header, files cut inside their data, malformed JPEG
// markers. Each load gives nil (the fast JPEG decoder a refusal), and the
// largest heap request stays near the size of the real picture.
#include <gtest/gtest.h>

#include "Vcl/Imaging/FastJpegDec.h"
#include "PictureFiles.h"
#include "Platform/Bitmap.h"
#include "QuillVcl/Graph/Loader.h"
#include "QuillVcl/Graph/Loader/Decodes.h"
#include "support/AllocWatch.h"
#include "support/TestAppData.h"

#include <QElapsedTimer>
#include <QImageReader>
#include <QTemporaryDir>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>
#include <zlib.h>

using namespace PictureFiles;

namespace {

// The source: a wallpaper scaled to 640 x 400 (a ramp when none is installed).
QImage Source()
{
    QImageReader r(QStringLiteral("/usr/share/backgrounds/mate/nature/Aqua.jpg"));
    r.setScaledSize(QSize(640, 400));
    QImage img = r.read();
    return img.isNull() ? Ramp(640, 400) : img.convertToFormat(QImage::Format_RGB32);
}

// Offset of the first JPEG segment with the marker, or -1.
int Segment(const QByteArray& j, uint8_t marker)
{
    for (int i = 2; i + 4 <= j.size();) {
        if (uint8_t(j[i]) != 0xFF) return -1;
        if (uint8_t(j[i + 1]) == marker) return i;
        if (uint8_t(j[i + 1]) == 0xDA) return -1;
        i += 2 + ((uint8_t(j[i + 2]) << 8) | uint8_t(j[i + 3]));
    }
    return -1;
}

int SegmentEnd(const QByteArray& j, int at) { return at + 2 + ((uint8_t(j[at + 2]) << 8) | uint8_t(j[at + 3])); }

void Put16(QByteArray& b, int at, int v)
{
    b[at] = char(v >> 8);
    b[at + 1] = char(v & 0xFF);
}

// Frame header's height and width raised (baseline, progressive or
// arithmetic-coded).
QByteArray JpegRaised(QByteArray j, int side)
{
    int sof = -1;
    for (uint8_t m : {0xC0, 0xC2, 0xC9, 0xCA})
        if (sof < 0) sof = Segment(j, m);
    Put16(j, sof + 5, side);
    Put16(j, sof + 7, side);
    return j;
}

// IHDR's size raised, its checksum made right again.
QByteArray PngRaised(QByteArray p, int side)
{
    for (int at : {16, 20}) {
        p[at] = 0;
        p[at + 1] = 0;
        Put16(p, at + 2, side);
    }
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(p.constData() + 12), 17);
    for (int i = 0; i < 4; ++i) p[29 + i] = char(crc >> (24 - 8 * i));
    return p;
}

// The VP8 or VP8L frame header's size raised to 16383 x 16383.
QByteArray WebPRaised(QByteArray w)
{
    if (w.mid(12, 4) == "VP8 ") {
        for (int at : {26, 28}) {
            w[at] = char(0xFF);
            w[at + 1] = char(0x3F);
        }
    } else {
        w[21] = char(0xFF);
        w[22] = char(0xFF);
        w[23] = char(0xFF);
        w[24] = char(uint8_t(w[24]) | 0x0F);
    }
    return w;
}

// A 167-byte JPEG 2000 code stream whose header claims Side x Side in one
// tile of one 8-bit component; it ends long before the tile's data.
QByteArray J2kClaiming(int Side)
{
    QByteArray b;
    auto u8 = [&](int v) { b.append(char(v)); };
    auto u16 = [&](int v) { u8(v >> 8); u8(v & 0xFF); };
    auto u32 = [&](uint32_t v) { u16(int(v >> 16)); u16(int(v & 0xFFFF)); };
    u16(0xFF4F);                                            // SOC
    u16(0xFF51); u16(41); u16(0);                           // SIZ, capabilities
    u32(Side); u32(Side); u32(0); u32(0);                   // picture size and origin
    u32(Side); u32(Side); u32(0); u32(0);                   // one tile
    u16(1); u8(7); u8(1); u8(1);                            // one 8-bit component
    u16(0xFF52); u16(12); u8(0); u8(0); u16(1); u8(0);      // COD: LRCP, one layer
    u8(5); u8(4); u8(4); u8(0); u8(1);                      // five levels, 64 x 64 blocks, 5-3
    u16(0xFF5C); u16(19); u8(0x40);                         // QCD: no quantization
    for (int i = 0; i < 16; ++i) u8(0x40);
    u16(0xFF90); u16(10); u16(0); u32(100000); u8(0); u8(1);   // SOT: a tile part of 100000 bytes
    u16(0xFF93);                                            // SOD
    while (b.size() < 167) u8(0);
    return b;
}

// The malformed-marker variants of a baseline JPEG.
QByteArray WithoutQuantTables(QByteArray j)
{
    for (int at; (at = Segment(j, 0xDB)) >= 0;) j.remove(at, SegmentEnd(j, at) - at);
    return j;
}
QByteArray ScanNamesMissingComponent(QByteArray j)
{
    j[Segment(j, 0xDA) + 5] = char(9);
    return j;
}
QByteArray WithMarkerBeforeScan(QByteArray j, const QByteArray& marker)
{
    j.insert(Segment(j, 0xDA), marker);
    return j;
}
QByteArray QuantTableIndex4(QByteArray j)
{
    const int at = Segment(j, 0xDB);
    j[at + 4] = char(uint8_t(j[at + 4]) | 0x04);
    return j;
}
QByteArray HuffTableIndex4(QByteArray j)
{
    const int at = Segment(j, 0xC4);
    j[at + 4] = char(uint8_t(j[at + 4]) | 0x04);
    return j;
}
QByteArray ScanTableIndex4(QByteArray j)
{
    j[Segment(j, 0xDA) + 6] = char(0x44);
    return j;
}
QByteArray TwoFrameHeaders(QByteArray j)
{
    const int sof = Segment(j, 0xC0);
    j.insert(SegmentEnd(j, sof), j.mid(sof, SegmentEnd(j, sof) - sof));
    return j;
}

struct Case {
    std::string name;
    std::string file;
    QByteArray data;
    bool boundByLimit = false;  // its claim may cost up to the memory limit, not more
};

class LoaderDamage : public ::testing::Test {
protected:
    QTemporaryDir dir;
};

TEST_F(LoaderDamage, DamagedPicturesGiveNilWithinSmallAllocations)
{
    const QImage src = Source();
    const QByteArray jpg = Jpeg(src, 90), prog = Jpeg(src, 90, true), png = Png(src);
    const QByteArray lossy = WebPLossy(src), lossless = WebPLossless(src);
    // The bitmap of the real picture and the decoders' own buffers stay far
    // below this; a header that is believed asks for gigabytes.
    const size_t kLargest = 16u << 20;

    std::vector<Case> cases = {
        // Sizes raised in the header: refused from what the data can hold.
        {"baseline JPEG claiming 32768 x 32768", "raised.jpg", JpegRaised(jpg, 32768)},
        {"progressive JPEG claiming 32768 x 32768", "raised-prog.jpg", JpegRaised(prog, 32768)},
        {"baseline JPEG claiming 20000 x 20000", "raised2.jpg", JpegRaised(jpg, 20000)},
        {"PNG claiming 32768 x 32768, checksum fixed", "raised.png", PngRaised(png, 32768)},
        {"lossy WebP claiming 16383 x 16383", "raised.webp", WebPRaised(lossy)},
        // Lossless WebP codes a flat picture in almost no data: only the
        // memory limit bounds it.
        {"lossless WebP claiming 16383 x 16383", "raised-ll.webp", WebPRaised(lossless), true},
        // Its code stream ends before the tile's data: refused in strict mode.
        {"167-byte J2K claiming 20000 x 20000 in one tile", "claim.j2k", J2kClaiming(20000)},
        // Malformed markers: libjpeg-turbo refuses them, so must the fast decoder.
        {"no quantization table", "nodqt.jpg", WithoutQuantTables(jpg)},
        {"scan names a component the frame lacks", "scancomp.jpg", ScanNamesMissingComponent(jpg)},
        {"JPG0 marker segment", "jpg0.jpg", WithMarkerBeforeScan(jpg, QByteArray("\xFF\xF0\x00\x04xx", 6))},
        {"reserved standalone marker", "ff05.jpg", WithMarkerBeforeScan(jpg, QByteArray("\xFF\x05", 2))},
        {"quantization table index 4", "dqt4.jpg", QuantTableIndex4(jpg)},
        {"Huffman table index 4", "dht4.jpg", HuffTableIndex4(jpg)},
        {"scan table index 4", "sos4.jpg", ScanTableIndex4(jpg)},
        {"two frame headers", "twosof.jpg", TwoFrameHeaders(jpg)},
    };
    // Files cut inside their data at several points.
    const struct {
        const char* kind;
        const char* ext;
        const QByteArray* data;
    } whole[] = {{"baseline JPEG", "jpg", &jpg}, {"progressive JPEG", "jpg", &prog}, {"PNG", "png", &png},
                 {"lossy WebP", "webp", &lossy}, {"lossless WebP", "webp", &lossless}};
    for (const auto& w : whole)
        for (int percent : {2, 25, 50, 90, 99}) {
            const qsizetype at = std::max<qsizetype>(w.data->size() * percent / 100, 600);
            cases.push_back({std::string(w.kind) + " cut at " + std::to_string(percent) + "%",
                             "cut" + std::to_string(percent) + "." + w.ext, w.data->left(at)});
        }

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QString::fromStdString(c.file));
        ASSERT_TRUE(WriteFile(path, c.data));
        // Every row under the default limit.
        SetImageMemoryLimit(0);
        size_t largest = 0;
        QElapsedTimer clock;
        clock.start();
        {
            AllocWatch watch;
            std::unique_ptr<TBitmap> bmp(LoadGraph(path, true, true));
            EXPECT_FALSE(bmp);
            if (path.endsWith(QLatin1String(".jpg"))) {
                RJpegImage* img = nullptr;
                EXPECT_NE(JpegDecode(c.data.constData(), int32_t(c.data.size()), img), JPEG_OK);
                JpegFree(img);
                int w, h, frames;
                std::unique_ptr<TBitmap> thumb(LoadThumbnail(path, 200, w, h, frames));
                EXPECT_FALSE(thumb) << "thumbnail";
            }
            largest = watch.Largest();
        }
        const qint64 ms = clock.elapsed();
        std::printf("[ %-48s ] largest request %zu KB, %lld ms\n", c.name.c_str(), largest >> 10, (long long)ms);
        EXPECT_LE(largest, c.boundByLimit ? ImageMemoryLimit() : kLargest);
        if (c.file.ends_with(".j2k"))
            EXPECT_LT(ms, 1000);
    }
}

// A small arithmetic JPEG claiming a picture its data cannot hold (a byte
// every 64 blocks) is refused before it allocates or decodes, and the log
// says so; a flat one that large from a real encoder is refused alike.
TEST_F(LoaderDamage, ArithmeticClaimsBeyondTheirDataAreRefused)
{
    TestAppData();
    const QImage src = Source();
    const QByteArray arith = JpegCoded(src, true, false), arithProg = JpegCoded(src, true, true);
    QImage flat(1024, 768, QImage::Format_RGB32);
    flat.fill(qRgb(128, 128, 128));
    const struct {
        const char* what;
        const char* file;
        QByteArray data;
    } cases[] = {
        {"arithmetic JPEG claiming 20000 x 20000", "raised-arith.jpg", JpegRaised(arith, 20000)},
        {"progressive arithmetic JPEG claiming 20000 x 20000", "raised-arith-prog.jpg", JpegRaised(arithProg, 20000)},
        {"WB1 of an arithmetic JPEG claiming 20000 x 20000", "raised.wb1", Wb1(JpegRaised(arith, 20000), "WWBB0000", 0x5A)},
        {"flat arithmetic JPEG 1024 x 768", "flat-arith.jpg", JpegCoded(flat, true, false)},
    };
    for (const auto& c : cases) {
        const QString path = dir.filePath(QString::fromLatin1(c.file));
        ASSERT_TRUE(WriteFile(path, c.data));
        const qsizetype before = TestLogText().size();
        AllocWatch watch;
        const std::unique_ptr<TBitmap> bmp(LoadGraph(path, true, true));
        const size_t largest = watch.Largest();
        const bool said = TestLogText().mid(before).contains(QStringLiteral("data too short for a picture of"));
        EXPECT_TRUE(!bmp && said && largest < (size_t(16) << 20))
            << c.what << ": " << (bmp ? "decoded" : "nil") << ", reason " << (said ? "said" : "not said")
            << ", largest request " << (largest >> 10) << " KB";
    }
}

// The sources themselves load, so every refusal above is the damage's.
TEST_F(LoaderDamage, UndamagedSourcesLoad)
{
    const QImage src = Source();
    const struct {
        const char* file;
        QByteArray data;
    } cases[] = {{"a.jpg", Jpeg(src, 90)},      {"p.jpg", Jpeg(src, 90, true)},
                 {"ar.jpg", JpegCoded(src, true, false)}, {"arp.jpg", JpegCoded(src, true, true)},
                 {"a.wb1", Wb1(JpegCoded(src, true, false), "WWBB0000", 0x5A)},
                 {"a.png", Png(src)},           {"a.webp", WebPLossy(src)},
                 {"l.webp", WebPLossless(src)}};
    for (const auto& c : cases) {
        const QString path = dir.filePath(QLatin1String(c.file));
        ASSERT_TRUE(WriteFile(path, c.data));
        AllocWatch watch;
        std::unique_ptr<TBitmap> bmp(LoadGraph(path, true, true));
        ASSERT_TRUE(bmp) << c.file;
        EXPECT_EQ(bmp->Image().size(), src.size()) << c.file;
        EXPECT_LE(watch.Largest(), 16u << 20) << c.file;
    }
}

}  // namespace
