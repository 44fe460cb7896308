#pragma once
// Pictures the benchmarks share: real photographs of the distribution's
// wallpaper packages (mate-backgrounds, plasma-workspace-wallpapers),
// cropped to the size a row asks for, scaled and written as JPEG, PNG or
// WebP, and the folder of 50 pictures (40 JPEG photos of 2 to 12
// megapixels, 10 PNG) that the loader and thumbnail benchmarks time.
// Every benchmark names the photographs it used (BenchPhotoText); without
// the packages it says so and stops (RequireBenchPhotos).

#include "Platform/Bitmap.h"
#include "Vcl/Imaging/Jpeg.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <utility>
#include <webp/encode.h>

// The photographs, in the order an index picks them; the first ones have
// the most detail.
inline const QStringList& BenchPhotoCandidates()
{
    static const QStringList files = {
        QStringLiteral("/usr/share/wallpapers/Path/contents/images/2560x1600.jpg"),
        QStringLiteral("/usr/share/wallpapers/OneStandsOut/contents/images/2560x1600.jpg"),
        QStringLiteral("/usr/share/wallpapers/EveningGlow/contents/images/2560x1600.jpg"),
        QStringLiteral("/usr/share/backgrounds/mate/nature/TwoWings.jpg"),
        QStringLiteral("/usr/share/backgrounds/mate/nature/LadyBird.jpg"),
        QStringLiteral("/usr/share/wallpapers/FallenLeaf/contents/images/2560x1600.jpg"),
        QStringLiteral("/usr/share/backgrounds/mate/nature/RainDrops.jpg"),
        QStringLiteral("/usr/share/wallpapers/BytheWater/contents/images/2560x1600.jpg"),
        QStringLiteral("/usr/share/backgrounds/mate/nature/Storm.jpg"),
        QStringLiteral("/usr/share/wallpapers/ColorfulCups/contents/images/2560x1600.jpg"),
        QStringLiteral("/usr/share/backgrounds/mate/nature/Wood.jpg"),
        QStringLiteral("/usr/share/backgrounds/mate/nature/Garden.jpg"),
    };
    return files;
}

// The candidates present on this machine.
inline const QStringList& BenchPhotoSources()
{
    static const QStringList present = [] {
        QStringList out;
        for (const QString& f : BenchPhotoCandidates())
            if (QFileInfo(f).isFile()) out << f;
        return out;
    }();
    return present;
}

// Says on stderr that the photographs are missing and how to get them, and
// ends the benchmark (status 2) when none is installed.
inline void RequireBenchPhotos()
{
    if (!BenchPhotoSources().isEmpty()) return;
    std::fprintf(stderr,
                 "No photographs of the distribution's wallpapers are installed (mate-backgrounds,"
                 " plasma-workspace-wallpapers):\nthe benchmarks time real photographs only. Install them with"
                 " scripts/install-deps.sh --bench.\n");
    std::exit(2);
}

// A short name of photograph Index: "Path (2560x1600)".
inline QString BenchPhotoName(int Index)
{
    RequireBenchPhotos();
    const QStringList& src = BenchPhotoSources();
    const QString f = src.at(Index % src.size());
    QString name = QFileInfo(f).completeBaseName();
    if (f.contains(QLatin1String("/contents/images/"))) name = f.section(QLatin1Char('/'), -4, -4);
    const QSize s = QImageReader(f).size();
    return QStringLiteral("%1 (%2x%3)").arg(name).arg(s.width()).arg(s.height());
}

// Photograph Index (of the sources present, round again past the last)
// cropped to the aspect ratio of Size about its centre and scaled to Size
// (kWorkFormat). Decoded sources are kept for the process.
inline QImage BenchPhotoImage(int Index, QSize Size)
{
    RequireBenchPhotos();
    const QStringList& src = BenchPhotoSources();
    const QString f = src.at(Index % src.size());
    static QMutex lock;
    static std::map<QString, QImage> decoded;
    QImage full;
    {
        QMutexLocker l(&lock);
        QImage& d = decoded[f];
        if (d.isNull()) d = QImage(f).convertToFormat(kWorkFormat);
        full = d;
    }
    const double want = double(Size.width()) / Size.height();
    QRect crop = full.rect();
    if (double(full.width()) / full.height() > want)
        crop.setWidth(int(full.height() * want + 0.5));
    else
        crop.setHeight(int(full.width() / want + 0.5));
    crop.moveCenter(full.rect().center());
    QImage part = full.copy(crop);
    if (part.size() != Size) part = part.scaled(Size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return part.convertToFormat(kWorkFormat);
}

enum class TBenchFormat { Jpeg, ProgressiveJpeg, Png, WebP };

inline const char* BenchFormatName(TBenchFormat F)
{
    switch (F) {
    case TBenchFormat::Jpeg: return "JPEG q90";
    case TBenchFormat::ProgressiveJpeg: return "progressive JPEG q90";
    case TBenchFormat::Png: return "PNG";
    case TBenchFormat::WebP: return "WebP q80";
    }
    return "";
}

inline QByteArray WebPBytes(const QImage& Img, int Quality = 80)
{
    const QImage img = Img.convertToFormat(kWorkFormat);
    uint8_t* out = nullptr;
    const size_t n = WebPEncodeBGRA(img.constBits(), img.width(), img.height(), int(img.bytesPerLine()), float(Quality), &out);
    QByteArray data(reinterpret_cast<const char*>(out), qsizetype(n));
    WebPFree(out);
    return data;
}

inline void SaveJpeg(const QImage& img, const QString& path, bool Progressive = false)
{
    TJPEGImage j;
    j.CompressionQuality = 90;
    j.ProgressiveEncoding = Progressive;
    j.Assign(img);
    j.SaveToFile(path);
}

// Writes Img to Path in Format; false when it could not.
inline bool SaveBenchPicture(const QImage& Img, const QString& Path, TBenchFormat Format)
{
    switch (Format) {
    case TBenchFormat::Jpeg:
    case TBenchFormat::ProgressiveJpeg:
        SaveJpeg(Img, Path, Format == TBenchFormat::ProgressiveJpeg);
        return QFileInfo(Path).size() > 0;
    case TBenchFormat::Png: return Img.save(Path, "PNG");
    case TBenchFormat::WebP: {
        QFile f(Path);
        return f.open(QIODevice::WriteOnly) && f.write(WebPBytes(Img)) > 0;
    }
    }
    return false;
}

// What a benchmark prints of the picture it made: "Path (2560x1600) as
// 5120x2880 JPEG q90, upscaled".
inline QString BenchPhotoText(int Index, QSize Size, TBenchFormat Format)
{
    const QStringList& src = BenchPhotoSources();
    const QSize from = QImageReader(src.at(Index % src.size())).size();
    const bool up = Size.width() > from.width() || Size.height() > from.height();
    return QStringLiteral("%1 as %2x%3 %4%5")
        .arg(BenchPhotoName(Index))
        .arg(Size.width())
        .arg(Size.height())
        .arg(QLatin1String(BenchFormatName(Format)))
        .arg(up ? QStringLiteral(", upscaled") : QString());
}

// Photograph Index at Size written to Path in Format; returns Path (ends the
// benchmark with a message when it cannot be written).
inline QString BenchPhoto(const QString& Path, int Index, QSize Size, TBenchFormat Format = TBenchFormat::Jpeg)
{
    QDir().mkpath(QFileInfo(Path).absolutePath());
    if (!SaveBenchPicture(BenchPhotoImage(Index, Size), Path, Format)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(Path));
        std::exit(2);
    }
    return Path;
}

// Prints "photographs: ..." once for each different text.
inline void SayBenchPhoto(const QString& Text)
{
    static QMutex lock;
    static QStringList said;
    QMutexLocker l(&lock);
    if (said.contains(Text)) return;
    said << Text;
    std::printf("photograph: %s\n", qPrintable(Text));
    std::fflush(stdout);
}

// Photograph Seed at w x h (kWorkFormat), the picture of the benchmarks
// that work in memory.
inline QImage MakePicture(int w, int h, int seed)
{
    SayBenchPhoto(BenchPhotoName(seed) + QStringLiteral(" at %1x%2").arg(w).arg(h));
    return BenchPhotoImage(seed, QSize(w, h));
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
            BenchPhoto(path, i, QSize(1920, 1080), TBenchFormat::Png);
        } else {
            const int w = 1920 + (i % 4) * 700, h = w * 2 / 3;
            path = Folder + QStringLiteral("/p%1.jpg").arg(i, 2, 10, QLatin1Char('0'));
            BenchPhoto(path, i, QSize(w, h));
        }
        files << path;
    }
    SayBenchPhoto(QStringLiteral("50 pictures: the %1 photographs in turn as 1920x1080 PNG and 1920 to 4020 wide JPEG q90")
                      .arg(std::min<qsizetype>(50, BenchPhotoSources().size())));
    return files;
}
