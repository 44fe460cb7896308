#pragma once
// Pictures with an alpha channel for the tests of what shows through them,
// and what they look like over a colour (computed with QPainter, not the
// code under test).
//
//   const QImage pic = HalfTransparent(QSize(640, 360), qRgb(255, 255, 255));
//   const QImage want = ShownOver(pic, qRgb(30, 90, 200));

#include <QImage>
#include <QPainter>
#include <QSize>

// A picture (Format_ARGB32) whose left half is fully transparent with the
// colour Stored under it, the top of its right half half transparent
// (alpha 128) and the rest opaque; the colours of both right quarters are
// gradients, so that a turned or moved picture shows.
inline QImage HalfTransparent(QSize Size, QRgb Stored)
{
    const int w = Size.width(), h = Size.height();
    QImage img(Size, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (x < w / 2) {
                img.setPixel(x, y, Stored & 0x00FFFFFFu);
                continue;
            }
            const int a = y < h / 2 ? 128 : 255;
            img.setPixel(x, y, qRgba(40 + x * 180 / w, 220 - y * 160 / h, 60 + (x + 2 * y) % 120, a));
        }
    return img;
}

// Img drawn over a picture of the colour Under: what a viewer shows of it
// (opaque, Format_RGB32).
inline QImage ShownOver(const QImage& Img, QRgb Under)
{
    QImage out(Img.size(), QImage::Format_RGB32);
    out.fill(Under);
    QPainter p(&out);
    p.drawImage(0, 0, Img);
    p.end();
    return out;
}
