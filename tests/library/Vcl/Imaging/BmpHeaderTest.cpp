// BMP headers against the bytes of the file: an uncompressed picture whose
// rows the file cannot hold is refused before Qt's reader allocates it,
// whatever sizes the header claims.
#include <gtest/gtest.h>

#include "Platform/Errors.h"
#include "Vcl/Imaging/QtReader.h"

#include <QBuffer>
#include <QImage>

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

}  // namespace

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
        {"every row but the last", five.left(54 + 48), false},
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
