#pragma once
// Pictures for tests: noise, so files are not tiny and do not compress away.

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QRect>
#include <cstdint>

// A w x h RGB32 picture of noise from the seed.
inline QImage NoiseImage(int w, int h, uint32_t seed = 12345)
{
    QImage img(w, h, QImage::Format_RGB32);
    uint32_t v = seed;
    for (int y = 0; y < h; ++y) {
        auto* p = reinterpret_cast<uint32_t*>(img.scanLine(y));
        for (int x = 0; x < w; ++x) {
            v = v * 1103515245u + 12345u;
            p[x] = 0xFF000000u | (v >> 8);
        }
    }
    return img;
}

// A w x h PNG of noise from the seed.
inline QByteArray NoisePngBytes(int w, int h, uint32_t seed = 12345)
{
    const QImage img = NoiseImage(w, h, seed);
    QByteArray out;
    QBuffer buf(&out);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    return out;
}

// A w x h picture of one colour with a light grain (within 8 of the colour),
// so a JPEG of it is not tiny and still reads back as that colour.
inline QImage GrainImage(int w, int h, QColor c)
{
    QImage img(w, h, QImage::Format_RGB32);
    auto ch = [](int v, int d) { return v + d < 0 ? 0 : (v + d > 255 ? 255 : v + d); };
    for (int y = 0; y < h; ++y) {
        auto* p = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const int d = ((x * 7 + y * 13) ^ (x * y)) % 17 - 8;
            p[x] = qRgb(ch(c.red(), d), ch(c.green(), d), ch(c.blue(), d));
        }
    }
    return img;
}

// Pixels of the part Part of Shown that differ in colour (the fourth byte
// ignored) from Want, a picture of Part's size; every pixel of Part counts
// as differing when Want has another size or Part is not wholly on Shown.
inline int PixelsDiffering(const QImage& Shown, const QRect& Part, const QImage& Want)
{
    if (Want.size() != Part.size() || !Shown.rect().contains(Part) || Shown.depth() != 32 || Want.depth() != 32)
        return Part.width() * Part.height();
    int differ = 0;
    for (int y = 0; y < Part.height(); ++y) {
        const auto* a = reinterpret_cast<const uint32_t*>(Shown.constScanLine(Part.top() + y)) + Part.left();
        const auto* b = reinterpret_cast<const uint32_t*>(Want.constScanLine(y));
        for (int x = 0; x < Part.width(); ++x) differ += ((a[x] ^ b[x]) & 0xFFFFFFu) != 0;
    }
    return differ;
}
