/*
 * Tests the header probes used before any image is decoded: image size from JPEG, PNG, GIF, BMP
 * and WebP headers, GIF and WebP animation checks, and bits per pixel of a bitmap. The helpers in
 * the anonymous namespace build small files byte by byte, so each test can place a field at a
 * known offset and then break it. The ImageProbes fixture writes them into a temporary folder that
 * lives as long as one test and reads them back through GetImageResolution. A size of -1 x -1 is
 * the "unknown" answer that every malformed or unreadable case is expected to give.
 */
#include <gtest/gtest.h>

#include "Vcl/Imaging/GifProperties.h"
#include "Vcl/Imaging/LibWebP.h"
#include "Platform/Bitmap.h"
#include "Platform/Errors.h"
#include "QuillVcl/Graph/Loader/Resolution.h"
#include "QuillVcl/Graph/Util.h"

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>
#include <webp/encode.h>
#include <webp/demux.h>

namespace {

class ImageProbes : public ::testing::Test {
protected:
    QTemporaryDir dir;

    // The QFile is destroyed when this returns, so the data is flushed and closed before the
    // caller probes the path.
    QString Write(const QString& name, const QByteArray& data)
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
        return path;
    }
    QSize Res(const QString& path)
    {
        // Both start at 0; the expected -1 results in the tests show that the probe itself writes
        // the failure value rather than leaving these untouched.
        int w = 0, h = 0;
        GetImageResolution(path, w, h);
        return QSize(w, h);
    }
};

// BE16 writes the high byte first and LE16 the low byte first; LE24 and LE32 are built from LE16
// pieces, so each keeps little-endian order.
QByteArray BE16(int v) { return QByteArray() + char(v >> 8) + char(v & 0xFF); }
QByteArray LE16(int v) { return QByteArray() + char(v & 0xFF) + char(v >> 8); }
QByteArray LE24(int v) { return LE16(v & 0xFFFF) + char((v >> 16) & 0xFF); }
QByteArray LE32(uint32_t v) { return LE16(int(v & 0xFFFF)) + LE16(int(v >> 16)); }

// Markers up to a baseline start of frame of the given size, two fill bytes before it.
QByteArray JpegHeader(int width, int height)
{
    QByteArray j("\xFF\xD8", 2);
    // Bytes 4 and 5 hold this first segment's length, the field that HostileHeadersGiveUnknown
    // overwrites.
    j += QByteArray("\xFF\xE0", 2) + BE16(16) + QByteArray("JFIF\0\1\1\0\0\1\0\1\0\0", 14);
    // Height is written before width, which is why JpegHeader(4000, 3000) probes as 4000 x 3000;
    // the two leading 0xFF bytes are the fill bytes.
    j += QByteArray("\xFF\xFF\xFF\xC0", 4) + BE16(17) + char(8) + BE16(height) + BE16(width) + char(3);
    // The declared length of 17 covers the 2 length bytes, 6 bytes of precision and size, and 9
    // bytes for three components; these 15 zeros supply those 9 and more.
    j += QByteArray(15, '\0');
    return j;
}

QByteArray GifHeader(int w, int h, bool globalTable)
{
    // When globalTable is set, the flags byte 0x80 has a size field of 0, meaning 2^(0+1) = 2
    // entries of 3 bytes, hence the 6-byte table that follows.
    return QByteArray("GIF89a") + LE16(w) + LE16(h) + char(globalTable ? 0x80 : 0) + char(0) + char(0)
         + (globalTable ? QByteArray(6, '\0') : QByteArray());
}

// One 2x2 image with a tiny LZW stream.
QByteArray GifImage(int w, int h)
{
    // The packed byte 0 means no local table. The closing four bytes are one data sub-block of two
    // bytes plus its zero terminator; GifWalksReadSubBlocksWithoutASeekEach splits the same two
    // bytes into one-byte sub-blocks.
    return QByteArray(1, ',') + LE16(0) + LE16(0) + LE16(w) + LE16(h) + char(0) + char(2)
         + QByteArray("\x02\x44\x01\x00", 4);
}

QByteArray Comment(const QByteArray& text)
{
    // The text goes in a single sub-block whose length byte is text.size(), followed by the zero
    // terminator.
    return QByteArray("\x21\xFE", 2) + char(text.size()) + text + char(0);
}

QByteArray Chunk(const QByteArray& fourcc, const QByteArray& body)
{
    // The size field counts the body only; an odd body gets one pad byte that the size does not
    // include.
    QByteArray c = fourcc + LE32(uint32_t(body.size())) + body;
    if (body.size() & 1) c += char(0);
    return c;
}

// An animated WebP with `frames` lossless frames of w x h.
QByteArray AnimatedWebP(int w, int h, int frames)
{
    QByteArray pixels(w * h * 4, char(0x80));
    uint8_t* out = nullptr;
    const size_t n = WebPEncodeLosslessBGRA(reinterpret_cast<const uint8_t*>(pixels.constData()), w, h, w * 4, &out);
    const QByteArray still(reinterpret_cast<const char*>(out), qsizetype(n));
    WebPFree(out);
    // The 12 bytes skipped are "RIFF", the 4-byte size and "WEBP", so the slice starts at the VP8L
    // chunk header and can be nested whole inside each frame.
    const QByteArray vp8l = still.mid(12);  // the VP8L chunk after "RIFF" size "WEBP"
    QByteArray body = "WEBP";
    // VP8X body: a flags byte, three zero bytes, then canvas width and height, each stored minus
    // one in 24 bits.
    body += Chunk("VP8X", QByteArray(1, char(0x02)) + QByteArray(3, '\0') + LE24(w - 1) + LE24(h - 1));
    body += Chunk("ANIM", LE32(0) + LE16(0));
    for (int i = 0; i < frames; ++i)
        body += Chunk("ANMF", LE24(0) + LE24(0) + LE24(w - 1) + LE24(h - 1) + LE24(100) + char(0) + vp8l);
    return "RIFF" + LE32(uint32_t(body.size())) + body;
}

}  // namespace

TEST_F(ImageProbes, JpegSizeFromStartOfFrameWithFillBytes)
{
    EXPECT_EQ(Res(Write("big.jpg", JpegHeader(4000, 3000))), QSize(4000, 3000));
    QImage img(37, 21, kWorkFormat);
    img.fill(Qt::gray);
    const QString real = dir.filePath("real.JPEG");
    ASSERT_TRUE(img.save(real, "JPG"));
    EXPECT_EQ(Res(real), QSize(37, 21));
    // Arithmetic-coded frames (SOF9, progressive SOF10) give their size too.
    for (const char m : {char(0xC9), char(0xCA)}) {
        QByteArray arith = JpegHeader(10, 12);
        // The marker byte follows the first 0xFF of the pair found, so this swaps only the 0xC0.
        arith[arith.indexOf("\xFF\xC0") + 1] = m;
        EXPECT_EQ(Res(Write("arith.jpg", arith)), QSize(10, 12)) << int(uint8_t(m));
    }
}

TEST_F(ImageProbes, PngGifBmpHeaders)
{
    QImage img(64, 48, kWorkFormat);
    img.fill(Qt::red);
    const QString png = dir.filePath("a.png"), bmp = dir.filePath("a.bmp");
    ASSERT_TRUE(img.save(png, "PNG"));
    ASSERT_TRUE(img.save(bmp, "BMP"));
    EXPECT_EQ(Res(png), QSize(64, 48));
    EXPECT_EQ(Res(bmp), QSize(64, 48));

    // Top-down BMP: negative height.
    QFile f(bmp);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QByteArray data = f.readAll();
    f.close();
    // Offset 22 is the 14-byte file header plus the 4-byte info header size and the 4-byte width,
    // which puts it at the height field.
    data.replace(22, 4, LE32(uint32_t(-600)));
    EXPECT_EQ(Res(Write("topdown.bmp", data)), QSize(64, 600));

    // The first image's size, not the logical screen; an extension holding
    // a comma before the image does not fool the walk.
    const QByteArray gif = GifHeader(500, 400, true) + Comment("a,b,c,d,e,f,g,h,i,j") + GifImage(2, 3) + ";";
    EXPECT_EQ(Res(Write("a.gif", gif)), QSize(2, 3));

    // The content is a valid JPEG header, but a .txt name gives unknown.
    EXPECT_EQ(Res(Write("a.txt", JpegHeader(10, 10))), QSize(-1, -1));
    EXPECT_EQ(Res(dir.filePath("missing.png")), QSize(-1, -1));
}

TEST_F(ImageProbes, JpegExtensionOnAnotherKindGoesByContent)
{
    QImage img(30, 20, kWorkFormat);
    img.fill(Qt::blue);
    const QString png = dir.filePath("p.png");
    ASSERT_TRUE(img.save(png, "PNG"));
    QFile::copy(png, dir.filePath("lies.jpg"));
    EXPECT_EQ(Res(dir.filePath("lies.jpg")), QSize(30, 20));
    // But a .png that is a JPEG is not read as one.
    EXPECT_EQ(Res(Write("lies.png", JpegHeader(10, 10))), QSize(-1, -1));
}

TEST_F(ImageProbes, HostileHeadersGiveUnknown)
{
    const QByteArray jpeg = JpegHeader(4000, 3000);
    QByteArray bigSegment = jpeg;
    // 0xFFFF runs far past the 40-odd bytes of the file; a length of 1 is shorter than the two
    // bytes of the length field itself.
    bigSegment.replace(4, 2, BE16(0xFFFF));       // APP0 length past the end
    QByteArray shortLen = jpeg;
    shortLen.replace(4, 2, BE16(1));
    QByteArray bigTable = GifHeader(5, 5, false);
    // 0x87 sets the size field to 7: 2^(7+1) entries of 3 bytes each is 768 bytes.
    bigTable[10] = char(0x87);                    // 768-byte global table in a 13-byte file
    QByteArray pngZero("\x89PNG\r\n\x1A\n", 8);
    // The width is zero whatever byte order the reader uses.
    pngZero += LE32(13) + "IHDR" + LE32(0) + QByteArray("\x00\x00\x00\x10", 4);
    QByteArray pngNeg("\x89PNG\r\n\x1A\n", 8);
    // The width's top bit is set, so the value is negative when read as a signed 32-bit number.
    pngNeg += LE32(13) + "IHDR" + QByteArray("\x80\x00\x00\x01\x00\x00\x00\x10", 8);
    QByteArray bmpZero = QByteArray("BM") + QByteArray(52, '\0');
    const struct { const char* name; QByteArray data; } cases[] = {
        {"empty.jpg", QByteArray()},
        {"cut.jpg", jpeg.left(jpeg.indexOf("\xFF\xC0") + 5)},
        {"seg.jpg", bigSegment},
        {"len.jpg", shortLen},
        {"zero.jpg", JpegHeader(0, 10)},
        {"table.gif", bigTable},
        {"cut.gif", GifHeader(5, 5, true) + Comment("x").left(3)},
        {"noimage.gif", GifHeader(5, 5, true) + ";"},
        {"zero.png", pngZero},
        {"neg.png", pngNeg},
        {"short.png", pngZero.left(20)},
        {"zero.bmp", bmpZero},
        {"short.bmp", QByteArray("BM") + QByteArray(30, '\x10')},
    };
    for (const auto& c : cases) EXPECT_EQ(Res(Write(c.name, c.data)), QSize(-1, -1)) << c.name;
}

TEST_F(ImageProbes, AnimatedGifCountsImages)
{
    const QByteArray one = GifHeader(5, 5, true) + Comment("hello") + GifImage(2, 2) + ";";
    const QByteArray two = GifHeader(5, 5, true) + QByteArray("\x21\xF9\x04\x00\x0A\x00\x00\x00", 8)
                         + GifImage(2, 2) + GifImage(2, 2) + ";";
    QByteArray localTable = GifImage(2, 2);
    // Offset 9 is the packed byte after ',' and the four 16-bit fields; 0x81 declares a local
    // table of 2^(1+1) x 3 = 12 bytes, filled with commas that a byte-by-byte scan would mistake
    // for image separators.
    localTable[9] = char(0x81);  // 12-byte local colour table holding commas
    localTable.insert(10, QByteArray(12, ','));
    const QByteArray twoLocal = GifHeader(5, 5, false) + localTable + GifImage(2, 2);
    EXPECT_FALSE(IsAnimatedGif(Write("one.gif", one)));
    EXPECT_TRUE(IsAnimatedGif(Write("two.gif", two)));
    EXPECT_TRUE(IsAnimatedGif(Write("local.gif", twoLocal)));
    // Each GifImage is 15 bytes, so dropping the trailer and 7 more bytes cuts the second image
    // short, leaving one complete image.
    EXPECT_FALSE(IsAnimatedGif(Write("cut.gif", two.left(two.size() - 8))));
    // Same bytes as two, but version 87a gives false.
    EXPECT_FALSE(IsAnimatedGif(Write("old.gif", QByteArray("GIF88a") + two.mid(6))));
    EXPECT_FALSE(IsAnimatedGif(Write("tiny.gif", QByteArray("GIF89a123456"))));
    EXPECT_FALSE(IsAnimatedGif(dir.filePath("missing.gif")));
}

// A GIF giflib wrote with a global colour table of 256 greys (bytes that
// read as an extension, an image and the trailer when the table is not
// passed over whole): three frames, animated, 64 x 48.
TEST_F(ImageProbes, GifWithAGlobalTableIsReadPastIt)
{
    const QString path = QStringLiteral(VELORA_TEST_DATA "/pictures/giflib-grey-3-frames.gif");
    // Fails early if the data file is absent, so the checks below do not report a missing file as
    // a wrong answer.
    ASSERT_TRUE(QFileInfo(path).isFile());
    EXPECT_TRUE(IsAnimatedGif(path));
    EXPECT_EQ(Res(path), QSize(64, 48));
}

// WebP: the picture's size of a simple file (lossy, lossless), the canvas
// of an extended one (alpha, animation), so that size bounds see an
// animation's canvas before anything decodes it.
TEST_F(ImageProbes, WebPCanvasAndPictureSizes)
{
    QByteArray rgba(37 * 21 * 4, char(0x7F));
    uint8_t* out = nullptr;
    size_t n = WebPEncodeBGRA(reinterpret_cast<const uint8_t*>(rgba.constData()), 37, 21, 37 * 4, 80, &out);
    const QByteArray lossyAlpha(reinterpret_cast<const char*>(out), qsizetype(n));
    WebPFree(out);
    n = WebPEncodeRGB(reinterpret_cast<const uint8_t*>(rgba.constData()), 37, 21, 37 * 3, 80, &out);
    const QByteArray lossy(reinterpret_cast<const char*>(out), qsizetype(n));
    WebPFree(out);
    n = WebPEncodeLosslessBGRA(reinterpret_cast<const uint8_t*>(rgba.constData()), 37, 21, 37 * 4, &out);
    const QByteArray lossless(reinterpret_cast<const char*>(out), qsizetype(n));
    WebPFree(out);
    QByteArray huge = AnimatedWebP(16, 16, 1);
    // Offset 24 is the 12-byte RIFF header, the 8-byte VP8X chunk header and the 4 flag and zero
    // bytes, so this rewrites the canvas: 16383 + 1 = 16384 on each side.
    huge.replace(24, 6, LE24(16383) + LE24(16383));  // the VP8X canvas: 16384 squared
    const struct {
        const char* Name;
        QByteArray Data;
        QSize Want;
    } cases[] = {
        {"lossy", lossy, QSize(37, 21)},
        {"lossless", lossless, QSize(37, 21)},
        {"lossy with alpha (VP8X)", lossyAlpha, QSize(37, 21)},
        {"animated", AnimatedWebP(48, 30, 3), QSize(48, 30)},
        {"one 16x16 frame on a 16384 squared canvas", huge, QSize(16384, 16384)},
        {"no chunk", QByteArray("RIFF\x04\0\0\0WEBP", 12), QSize(-1, -1)},
        {"VP8 chunk cut before the size", lossy.left(24), QSize(-1, -1)},
        {"VP8X chunk cut", AnimatedWebP(16, 16, 1).left(26), QSize(-1, -1)},
        {"not a WebP", QByteArray("RIFF\x04\0\0\0WAVEfmt ", 16), QSize(-1, -1)},
    };
    // Guards the labels of the first three cases: the encoder must give a simple lossy, a simple
    // lossless and an extended file.
    ASSERT_TRUE(lossy.mid(12, 4) == "VP8 " && lossless.mid(12, 4) == "VP8L" && lossyAlpha.mid(12, 4) == "VP8X");
    for (const auto& c : cases) {
        QBuffer buf;
        buf.setData(c.Data);
        ASSERT_TRUE(buf.open(QIODevice::ReadOnly));
        int w = 0, h = 0;
        // The returned bool must be true exactly when a positive size is expected.
        EXPECT_EQ(ProbeAnySize(buf, w, h), c.Want.width() > 0) << c.Name;
        EXPECT_EQ(QSize(w, h), c.Want) << c.Name;
    }
}

TEST_F(ImageProbes, BitsPerPixelOfFormats)
{
    const struct { TPixelFormat pf; int bits; } cases[] = {
        {pf1bit, 1}, {pf4bit, 4}, {pf8bit, 8}, {pf15bit, 15}, {pf16bit, 16}, {pf24bit, 24}, {pf32bit, 32},
        {pfCustom, -1},
    };
    for (const auto& c : cases) {
        TBitmap b;
        b.SetPixelFormat(c.pf);
        EXPECT_EQ(GetBitsPerPixel(&b), c.bits) << c.pf;
    }
    TBitmap dev;
    dev.SetPixelFormat(pfDevice);
    // pfDevice has no fixed depth; it reports whatever depth the screen has.
    EXPECT_EQ(GetBitsPerPixel(&dev), GetScreenColorDepth());
    EXPECT_THROW(GetBitsPerPixel(nullptr), EAssertionFailed);
}

TEST_F(ImageProbes, WebPFrameCountAndBinding)
{
    EXPECT_TRUE(LoadWebPLibraries(dir.path() + "/"));
    const int uses = WebPLibrariesUseCount();
    // A second successful load raises the use count by exactly one.
    EXPECT_TRUE(LoadWebPLibraries(dir.path() + "/"));
    EXPECT_EQ(WebPLibrariesUseCount(), uses + 1);
    EXPECT_TRUE(WebPDemuxLoaded());

    const QByteArray anim = AnimatedWebP(8, 6, 3);
    const QString animPath = Write("anim.webp", anim);
    EXPECT_EQ(GetWebPFrameCount(animPath), 3);
    // Every file that cannot be read as an animation, including a cut three-frame file, an empty
    // file, a missing path and a folder, counts as one frame.
    EXPECT_EQ(GetWebPFrameCount(Write("cut.webp", anim.left(anim.size() - 10))), 1);
    EXPECT_EQ(GetWebPFrameCount(Write("empty.webp", QByteArray())), 1);
    EXPECT_EQ(GetWebPFrameCount(dir.filePath("missing.webp")), 1);
    EXPECT_EQ(GetWebPFrameCount(dir.path()), 1);

    // The animation decoder through the bound entry points agrees.
    WebPAnimDecoderOptions opts{};
    ASSERT_TRUE(LibWebP::WebPAnimDecoderOptionsInit(&opts));
    opts.color_mode = MODE_BGRA;
    const WebPData data{reinterpret_cast<const uint8_t*>(anim.constData()), size_t(anim.size())};
    WebPAnimDecoder* dec = LibWebP::WebPAnimDecoderNew(&data, &opts);
    ASSERT_NE(dec, nullptr);
    WebPAnimInfo info{};
    EXPECT_TRUE(WebPAnimDecoderGetInfo(dec, &info));
    EXPECT_EQ(info.frame_count, 3u);
    EXPECT_EQ(info.canvas_width, 8u);
    WebPAnimDecoderDelete(dec);

    // Thumbnail threads ask at the same time.
    QList<QFuture<int>> runs;
    for (int i = 0; i < 8; ++i)
        runs << QtConcurrent::run([&] {
            LoadWebPLibraries(QString());
            return GetWebPFrameCount(animPath);
        });
    for (auto& r : runs) EXPECT_EQ(r.result(), 3);
}

namespace {

// A buffer that counts the seeks made on it.
class TSeekCounter : public QBuffer {
public:
    using QBuffer::QBuffer;
    bool seek(qint64 Pos) override
    {
        // Only seeks that go through this override are counted, so the reset at 668 followed by
        // the seek at 669 charges one seek to the animation test.
        ++Seeks;
        return QBuffer::seek(Pos);
    }
    int Seeks = 0;
};

// Sub-blocks of one byte each, as many as Bytes holds, then the terminator.
QByteArray OneByteSubBlocks(const QByteArray& Bytes)
{
    QByteArray out;
    for (const char c : Bytes) out.append('\x01').append(c);
    return out.append('\0');
}

}  // namespace

// The size probe and the animation test read the blocks forward in large
// reads: a file of 1-byte sub-blocks costs a few seeks, not one a sub-block.
TEST_F(ImageProbes, GifWalksReadSubBlocksWithoutASeekEach)
{
    // 200000 comment bytes become 400001 bytes of sub-blocks; even one seek per block would far
    // exceed the limit of 20.
    const QByteArray comment = QByteArray("\x21\xFE", 2) + OneByteSubBlocks(QByteArray(200000, 'c'));
    // The 2x2 image's codes, each byte its own sub-block.
    const QByteArray image = QByteArray(1, ',') + LE16(0) + LE16(0) + LE16(2) + LE16(2) + char(0) + char(2)
                           + OneByteSubBlocks(QByteArray("\x44\x01", 2));
    const struct {
        const char* what;
        QByteArray bytes;
        QSize size;
        bool animated;
    } cases[] = {
        {"a still picture after a comment", GifHeader(5, 5, true) + comment + image + ";", {2, 2}, false},
        {"two pictures after a comment", GifHeader(5, 5, true) + comment + image + image + ";", {2, 2}, true},
        {"a comment running off the file", GifHeader(5, 5, true) + comment.chopped(1000), {-1, -1}, false},
    };
    for (const auto& c : cases) {
        QByteArray bytes = c.bytes;
        TSeekCounter dev(&bytes);
        ASSERT_TRUE(dev.open(QIODevice::ReadOnly));
        int w = 0, h = 0;
        ProbeGifSize(dev, w, h);
        EXPECT_EQ(QSize(w, h), c.size) << c.what;
        EXPECT_LT(dev.Seeks, 20) << c.what << ": the size probe";
        dev.Seeks = 0;
        ASSERT_TRUE(dev.seek(0));
        EXPECT_EQ(IsAnimatedGif(dev), c.animated) << c.what;
        EXPECT_LT(dev.Seeks, 20) << c.what << ": the animation test";
    }
}
