// BMP headers against the bytes of the file: an uncompressed picture whose
// pixels the file cannot hold is refused before Qt's reader allocates it,
// whatever sizes the header claims; 16-bit pixels by the header's masks.
#include <gtest/gtest.h>

#include "Platform/Errors.h"
#include "Vcl/Imaging/QtReader.h"

#include <QBuffer>
#include <QImage>
#include <vector>

namespace {

void PutLE32(QByteArray& B, int At, uint32_t V)
{
    for (int i = 0; i < 4; ++i) B[At + i] = char((V >> (8 * i)) & 0xFF);
}

// A 40-byte info header (54 bytes in front of the pixels) and Pixels bytes.
QByteArray Header(uint32_t Width, uint32_t Height, int Bpp, int Pixels)
{
    QByteArray b(54 + Pixels, '\x40');
    b[0] = 'B';
    b[1] = 'M';
    PutLE32(b, 2, uint32_t(b.size()));
    PutLE32(b, 6, 0);
    PutLE32(b, 10, 54);
    PutLE32(b, 14, 40);
    PutLE32(b, 18, Width);
    PutLE32(b, 22, Height);
    b[26] = 1;
    b[27] = 0;
    b[28] = char(Bpp);
    b[29] = 0;
    PutLE32(b, 30, 0);  // no compression
    for (int i = 34; i < 54; ++i) b[i] = 0;
    return b;
}

QByteArray SavedBmp(int W, int H)
{
    QImage img(W, H, QImage::Format_RGB888);
    img.fill(QColor(10, 120, 230));
    QByteArray b;
    QBuffer buf(&b);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "BMP");
    return b;
}

// A 16-bit BMP of W x H (top-down when TopDown) holding Pixels row by row
// from the top; Masks as bit fields: red, green, blue after a 40-byte
// header, and alpha too inside a 108-byte one; none: 5 bits each.
QByteArray Bmp16(int W, int H, const std::vector<uint16_t>& Pixels, const std::vector<uint32_t>& Masks = {},
                 bool TopDown = false)
{
    const int extra = Masks.size() == 4 ? 108 - 40 : 4 * int(Masks.size());
    const int stride = (W * 2 + 3) / 4 * 4, offset = 54 + extra;
    QByteArray b = Header(uint32_t(W), TopDown ? uint32_t(-H) : uint32_t(H), 16, extra + stride * H);
    PutLE32(b, 10, uint32_t(offset));
    PutLE32(b, 14, Masks.size() == 4 ? 108 : 40);
    PutLE32(b, 30, Masks.empty() ? 0 : 3);
    for (int i = 54; i < offset; ++i) b[i] = 0;
    for (size_t i = 0; i < Masks.size(); ++i) PutLE32(b, 54 + 4 * int(i), Masks[i]);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const uint16_t v = Pixels[size_t(y * W + x)];
            const int at = offset + stride * (TopDown ? y : H - 1 - y) + 2 * x;
            b[at] = char(v & 0xFF);
            b[at + 1] = char(v >> 8);
        }
    return b;
}

}  // namespace

// Each channel's field scaled to the whole of 0..255 (as PIL and
// ImageMagick read it): a 5- or 6-bit white is 255, never 248 or 252.
TEST(BmpHeader, SixteenBitChannelsSpanTheirRange)
{
    const std::vector<uint32_t> m565 = {0xF800, 0x07E0, 0x001F}, m4444 = {0x0F00, 0x00F0, 0x000F, 0xF000};
    const struct {
        const char* what;
        QByteArray bmp;
        QRgb first, last;  // the top row's first pixel, the bottom row's last
    } cases[] = {
        // 5-5-5 without masks: white, and 16 of 31 each.
        {"5-5-5 white and middle grey", Bmp16(3, 2, {0x7FFF, 0, 0, 0, 0, 0x4210}), qRgb(255, 255, 255),
         qRgb(132, 132, 132)},
        // 5-6-5 bit fields: white; pure red, then pure green's 6 bits.
        {"5-6-5 white and green", Bmp16(2, 2, {0xFFFF, 0xF800, 0x001F, 0x07E0}, m565), qRgb(255, 255, 255),
         qRgb(0, 255, 0)},
        {"5-6-5 red, top-down", Bmp16(2, 2, {0xF800, 0, 0, 0x0020}, m565, true), qRgb(255, 0, 0), qRgb(0, 4, 0)},
        // 4-4-4-4 with alpha: 15 of 15 is opaque, 8 of 15 is 136.
        {"4-4-4-4 with alpha", Bmp16(2, 1, {0xFFFF, 0x8F00}, m4444), qRgba(255, 255, 255, 255), qRgba(255, 0, 0, 136)},
    };
    for (const auto& c : cases) {
        TQtReaderImage img("bmp");
        img.AnySize = true;
        QString error;
        try {
            img.LoadFromData(c.bmp);
        } catch (const Exception& e) {
            error = e.Message();
        }
        const QImage& i = img.Image();
        ASSERT_FALSE(i.isNull()) << c.what << ": " << error.toStdString();
        const QRgb first = i.pixel(0, 0), last = i.pixel(i.width() - 1, i.height() - 1);
        EXPECT_TRUE(first == c.first && last == c.last)
            << c.what << ": " << std::hex << first << " " << last << ", expected " << c.first << " " << c.last;
    }
}

TEST(BmpHeader, RowsTheFileCannotHoldAreRefused)
{
    const QByteArray five = SavedBmp(5, 4);  // 24 bits: rows of 16 bytes
    const struct {
        const char* why;
        QByteArray data;
        bool refused;
    } cases[] = {
        // 70 bytes; 2147483647 x 2147483648 at 32 bits: stride times rows
        // wraps to a negative number in 64 bits.
        {"70 bytes claiming 2^31 - 1 x 2^31 at 32 bits", Header(0x7FFFFFFF, 0x80000000, 32, 16), true},
        {"70 bytes claiming 2^31 - 1 x 2^31 - 1 at 64 bits", Header(0x7FFFFFFF, 0x7FFFFFFF, 64, 16), true},
        {"70 bytes claiming 65536 x 65536 at 32 bits", Header(65536, 65536, 32, 16), true},
        {"top-down 2^31 - 1 rows of one byte", Header(1, 0x80000001, 8, 16), true},
        {"a 5 x 4 picture with two rows", five.left(54 + 32), true},
        {"the whole 5 x 4 picture", five, false},
        {"the last row's padding missing", five.left(five.size() - 1), false},
        {"the last row cut inside its pixels", five.left(54 + 48 + 14), true},
        {"every row but the last", five.left(54 + 48), true},
        {"one byte of the third row missing", five.left(54 + 47), true},
    };
    for (const auto& c : cases) {
        TQtReaderImage img("bmp");
        QString error;
        try {
            img.LoadFromData(c.data);
        } catch (const Exception& e) {
            error = e.Message();
        }
        const bool short_ = error.startsWith(QStringLiteral("Picture error: data too short for a picture of "));
        EXPECT_EQ(short_, c.refused) << c.why << ": " << error.toStdString();
        if (!c.refused && c.data == five) {
            EXPECT_EQ(img.Width(), 5) << c.why;
        }
    }
}
