// File reads for one decode: small files in a byte array, large ones on a
// huge-page block. Both sides of the switch must give the file as it is; a
// JPEG is read as far as a decoder can read it.
#include <gtest/gtest.h>

#include "Platform/Errors.h"
#include "Vcl/Imaging/Graphic.h"
#include "support/BytesRead.h"
#include "support/TestJpeg.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>


TEST(FileBytes, GivesTheWholeFileOnEitherSideOfTheLargeBlock)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const qsizetype size : {qsizetype(0), qsizetype(1), qsizetype(1 << 20) - 1, qsizetype(1 << 20),
                                 qsizetype(5 << 19) + 3}) {
        QByteArray data(size, Qt::Uninitialized);
        for (qsizetype i = 0; i < size; ++i) data[i] = char((i * 131 + i / 4099) & 0xFF);
        const QString path = dir.filePath(QStringLiteral("f%1.bin").arg(size));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(data), size);
        f.close();
        const TFileBytes bytes(path);
        EXPECT_TRUE(bytes.Bytes() == data) << size;
    }
}

TEST(FileBytes, RefusesMissingAndOversizedFiles)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    EXPECT_THROW(TFileBytes(dir.filePath(QStringLiteral("none"))), EFOpenError);
    const QString path = dir.filePath(QStringLiteral("big.bin"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(3 << 20, 'x'));
    f.close();
    EXPECT_THROW(TFileBytes(path, int64_t(2) << 20), Exception);
}

namespace {

// Noise of W x H at quality 100, colour sampled at full resolution: some
// 130 bytes of scan data a block, megabytes for a picture of this size.
QByteArray NoiseJpeg(int W, int H, const TestJpeg::EncodeOpts& Opts)
{
    TestJpeg::Picture pic;
    pic.w = W;
    pic.h = H;
    pic.px.resize(size_t(W) * H * 3);
    uint32_t state = 777;
    for (uint8_t& v : pic.px) v = uint8_t((state = state * 1664525u + 1013904223u) >> 24);
    TestJpeg::EncodeOpts o = Opts;
    o.quality = 100;
    o.hY = o.vY = 1;
    return TestJpeg::Encode(pic, o);
}

QByteArray SmallJpeg(int Restart = 0, bool Arith = false)
{
    TestJpeg::Picture pic;
    pic.w = 200;
    pic.h = 150;
    pic.px.resize(size_t(pic.w) * pic.h * 3);
    for (size_t i = 0; i < pic.px.size(); ++i) pic.px[i] = uint8_t(i * 7 / 3);
    TestJpeg::EncodeOpts o;
    o.restart = Restart;
    o.arith = Arith;
    return TestJpeg::Encode(pic, o);
}

}  // namespace

// A JPEG's bytes for a decode end at its end-of-image marker, and without
// one where more bytes follow a marker (from the frame header on) than the
// frame's data can take: 32 MB of spaces or fill bytes after a header or a
// scan are not read, nor held. Scans of megabytes, progressive or not, with
// restart markers or arithmetic coding, restart intervals with junk between
// them, and megabytes of junk before the frame header are read whole up to
// their end marker.
TEST(FileBytes, JpegsAreReadNoFurtherThanTheirDataCanReach)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    TestJpeg::EncodeOpts progressive, restarts, arithmetic;
    progressive.progressive = true;
    restarts.restart = 1;
    arithmetic.arith = true;
    const QByteArray noise = NoiseJpeg(1024, 768, {});
    const QByteArray small = SmallJpeg();
    const QByteArray header = small.left(small.indexOf("\xFF\xDA"));
    const QByteArray cut = small.left(small.size() - 2);  // no end marker
    ASSERT_TRUE(small.endsWith("\xFF\xD9"));
    ASSERT_TRUE(small.startsWith(QByteArray("\xFF\xD8\xFF\xE0\x00\x10", 6))) << "APP0 ends at byte 20";
    // Restart intervals with 900 KB of junk before three of their markers.
    QByteArray spread = SmallJpeg(1);
    for (int i = 0, at = spread.indexOf("\xFF\xDA"); i < 3; ++i) {
        at = spread.indexOf("\xFF\xD0", at + 2);
        ASSERT_GT(at, 0);
        spread.insert(at, QByteArray(900 << 10, ' '));
        at += 900 << 10;
    }
    // An arithmetic-coded 200 x 150 picture (780 blocks) with 3 MB of junk
    // before its end marker: within what its frame's data can take, far
    // past what Huffman codes of as many blocks can (0.4 MB).
    QByteArray arithJunk = SmallJpeg(0, true);
    arithJunk.insert(arithJunk.size() - 2, QByteArray(3 << 20, ' '));
    constexpr qsizetype kJunk = 32 << 20;
    constexpr int64_t kFar = 3 << 20;  // the frame's data and the junk allowance, with room
    const struct {
        const char* what;
        QByteArray bytes;
        int64_t whole;  // the bytes read up to the end marker; 0: none, less than kFar read
    } cases[] = {
        {"noise", noise, noise.size()},
        {"noise, progressive", NoiseJpeg(1536, 1152, progressive), -1},
        {"noise, a restart marker each MCU", NoiseJpeg(1024, 768, restarts), -1},
        {"noise, arithmetic", NoiseJpeg(1024, 768, arithmetic), -1},
        {"noise and zeros after the end", noise + QByteArray(4 << 20, '\0'), noise.size()},
        {"restart intervals apart by junk", spread, spread.size()},
        // Before the frame header libjpeg passes over any number of them,
        // as the walk to the picture's size does.
        {"2 MB of fill bytes before the frame header", QByteArray(small).insert(small.indexOf("\xFF\xC0"), QByteArray(2 << 20, '\xFF')),
         small.size() + (2 << 20)},
        {"2 MB of zeros after APP0", QByteArray(small).insert(20, QByteArray(2 << 20, '\0')), small.size() + (2 << 20)},
        {"arithmetic coding, 3 MB of junk before the end marker", arithJunk, arithJunk.size()},
        {"a header and spaces", header + QByteArray(kJunk, ' '), 0},
        {"a scan without its end and spaces", cut + QByteArray(kJunk, ' '), 0},
        {"a scan without its end and fill bytes", cut + QByteArray(kJunk, '\xFF'), 0},
    };
    for (const auto& c : cases) {
        const int64_t whole = c.whole < 0 ? c.bytes.size() : c.whole;  // -1: the file
        if (whole > 0) {
            ASSERT_GT(whole, int64_t(1) << 20) << c.what << ": beyond the junk allowance";
        }
        const QString path = dir.filePath(QStringLiteral("f.jpg"));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(f.write(c.bytes), c.bytes.size());
        f.close();
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const int64_t bytes = PictureBytes(f);
        f.close();
        const int64_t before = BytesRead();
        ASSERT_GE(before, 0) << "the process's count of bytes read";
        const TFileBytes held(path);
        const int64_t read = BytesRead() - before;
        if (whole > 0) {
            EXPECT_EQ(bytes, whole) << c.what;
            EXPECT_TRUE(held.Bytes() == c.bytes.left(whole)) << c.what;
        } else {
            EXPECT_LT(bytes, kFar) << c.what;
            EXPECT_LT(read, 2 * kFar) << c.what;
            EXPECT_EQ(held.Bytes().size(), bytes) << c.what;
        }
    }
}
