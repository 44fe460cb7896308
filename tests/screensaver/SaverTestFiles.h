#pragma once
// What the screen-saver tests share: grainy one-colour pictures, a playlist
// written by the playlist writer (which names it as the last playlist),
// colour checks and a surface that keeps its picture in memory.

#include "VmScreenSaverObj.h"
#include "VmWallpaperListIO.h"
#include "support/TestPictures.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QStringList>
#include <cstdlib>

namespace SaverTest {

inline QString MakePicture(const QString& Path, QColor Color, QSize Size = QSize(200, 150))
{
    QDir().mkpath(QFileInfo(Path).path());
    GrainImage(Size.width(), Size.height(), Color).save(Path, "JPG", 95);
    return Path;
}

// Saves Files as a playlist (in this order, no filters) and names it as the last playlist.
inline QString MakePlaylist(const QString& Path, const QStringList& Files)
{
    if (TWallpaperBase::DownloadFolder.isEmpty())
        TWallpaperBase::DownloadFolder = QFileInfo(Path).path() + QStringLiteral("/Downloaded wallpapers/");
    TWallpaperListIO list;
    for (const QString& f : Files)
        list.Add(TWallpaper::MakeWallpaper(f, false));
    return list.SavePlaylist(Path, 0, 0);
}

inline bool Near(QRgb a, QColor b, int Tolerance = 30)
{
    return std::abs(qRed(a) - b.red()) < Tolerance && std::abs(qGreen(a) - b.green()) < Tolerance &&
           std::abs(qBlue(a) - b.blue()) < Tolerance;
}

inline QString Describe(QRgb c)
{
    return QStringLiteral("rgb(%1,%2,%3)").arg(qRed(c)).arg(qGreen(c)).arg(qBlue(c));
}

inline bool IsRed(QRgb c) { return qRed(c) > 180 && qGreen(c) < 80 && qBlue(c) < 80; }
inline bool IsLime(QRgb c) { return qGreen(c) > 180 && qRed(c) < 80 && qBlue(c) < 80; }

// Rows of Img holding at least one pixel that Test accepts, as bands
// (first row, last row) of consecutive rows.
template <class F> QList<QPair<int, int>> Bands(const QImage& Img, F Test)
{
    QList<QPair<int, int>> out;
    bool in = false;
    for (int y = 0; y < Img.height(); ++y) {
        bool hit = false;
        for (int x = 0; x < Img.width() && !hit; ++x)
            hit = Test(Img.pixel(x, y));
        if (hit && !in)
            out.append({y, y});
        if (hit)
            out.last().second = y;
        in = hit;
    }
    return out;
}

// Width of the columns holding a pixel Test accepts (last - first + 1; 0 when none).
template <class F> int Span(const QImage& Img, F Test)
{
    int first = -1, last = -1;
    for (int x = 0; x < Img.width(); ++x)
        for (int y = 0; y < Img.height(); ++y)
            if (Test(Img.pixel(x, y))) {
                if (first < 0)
                    first = x;
                last = x;
                break;
            }
    return first < 0 ? 0 : last - first + 1;
}

}  // namespace SaverTest

// A surface that keeps its picture in memory.
class TMemorySurface : public TSaverSurface {
public:
    explicit TMemorySurface(QSize Size) : FSize(Size) {}
    QSize SurfaceSize() const override { return FSize; }
    void Present() override { ++Presented; }
    void SetSize(QSize Size) { FSize = Size; }
    int Presented = 0;

private:
    QSize FSize;
};
