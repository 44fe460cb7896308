#pragma once
// A made picture for the benchmarks that need sizes no photograph has
// (BenchPictures.h has the photographs): smooth photo-like waves.

#include <QImage>
#include <cmath>

// Photo-like waves, W x H (RGB32).
inline QImage BenchWaves(int W, int H)
{
    QImage img(W, H, QImage::Format_RGB32);
    for (int y = 0; y < H; ++y) {
        auto* row = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < W; ++x) {
            const int v = int(128 + 50 * std::sin(x / 61.0) * std::cos(y / 47.0) + 40 * std::sin((x + y) / 23.0));
            row[x] = qRgb(v, 255 - v, x * 255 / W);
        }
    }
    return img;
}
