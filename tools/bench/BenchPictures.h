#pragma once
// Pictures the benchmarks share: photograph-like content written as JPEG or
// PNG, and the folder of 50 pictures (40 JPEG photos of 2 to 12 megapixels,
// 10 PNG screenshots) that the loader and thumbnail benchmarks time.

#include "Platform/Bitmap.h"
#include "Vcl/Imaging/Jpeg.h"

#include <QDir>
#include <QImage>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <random>

// Gradients, edges and a little noise.
inline QImage MakePicture(int w, int h, int seed)
{
    QImage img(w, h, kWorkFormat);
    std::mt19937 rng{uint32_t(seed)};
    for (int y = 0; y < h; ++y) {
        uint32_t* p = reinterpret_cast<uint32_t*>(img.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const uint32_t n = rng() & 0x0F;
            const uint32_t r = (x * 255 / w + n + seed * 7) & 0xFF, g = (y * 255 / h + n) & 0xFF,
                           b = (((x / 64) ^ (y / 64)) & 1) ? 180 + n : 60 + n;
            p[x] = 0xFF000000u | (r << 16) | (g << 8) | b;
        }
    }
    return img;
}

inline void SaveJpeg(const QImage& img, const QString& path)
{
    TJPEGImage j;
    j.CompressionQuality = 90;
    j.Assign(img);
    j.SaveToFile(path);
}

// Writes the 50 pictures into Folder; returns their paths.
inline QStringList MakeFiftyPictures(const QString& Folder)
{
    QDir().mkpath(Folder);
    QStringList files;
    for (int i = 0; i < 50; ++i) {
        QString path;
        if (i % 5 == 4) {
            path = Folder + QStringLiteral("/p%1.png").arg(i, 2, 10, QLatin1Char('0'));
            MakePicture(1920, 1080, i).save(path, "PNG");
        } else {
            const int w = 1920 + (i % 4) * 700, h = w * 2 / 3;
            path = Folder + QStringLiteral("/p%1.jpg").arg(i, 2, 10, QLatin1Char('0'));
            SaveJpeg(MakePicture(w, h, i), path);
        }
        files << path;
    }
    return files;
}
