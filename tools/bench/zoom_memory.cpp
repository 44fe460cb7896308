// Peak memory and time of a wallpaper's custom zoom on a 1920 x 1080
// output (TWallpaper::LoadFromFile, to the fitted bitmap it returns) for
// zooms 0.05, 0.3, 2, 4 and 20 of a 5120 x 2880 JPEG, a 6000 x 6000 JPEG
// 2000 and an 11000 x 11000 PNG, with the size shown; beside it the whole
// decode of the same file (LoadGraph), the picture a viewer holds. Then the
// size the AI engine decodes a 3000 x 1000 picture at for a 1024 x 576
// generation on 1920 x 1080, as PNG, WebP and JPEG 2000. Peak resident
// memory above the process before the call (VmHWM after clear_refs). Then
// flipped zooms of 11000, 13000 and 20000 square PNGs beside the same zoom
// unflipped. Then a photograph PNG of hundreds of MB at zoom 2 beside
// vips' thumbnail of it to 1920 x 1080 (when vips is installed). Run with
// --compare.
#include "BenchCompare.h"
#include "BenchPictures.h"
#include "BenchWaves.h"

#include "Platform/Bitmap.h"
#include "QuillVcl/Graph/Loader.h"
#include "QuillVcl/Graph/Loader/Decodes.h"
#include "VmAIEngineImpl.h"
#include "VmWallpaper.h"
#include "library/QuillVcl/Graph/PictureFiles.h"
#include "support/BigPng.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <functional>
#include <malloc.h>
#include <memory>

namespace {

void BM_Nothing(benchmark::State& state)
{
    for (auto _ : state) {
    }
}
BENCHMARK(BM_Nothing);

// Peak resident memory above the present, in MiB, of F; Seconds its time.
double PeakMiB(const std::function<void()>& F, double& Seconds)
{
    malloc_trim(0);
    ResetPeakRss();
    const long before = SelfStatusKb("VmRSS:");
    const auto start = std::chrono::steady_clock::now();
    F();
    Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return double(SelfStatusKb("VmHWM:") - before) / 1024.0;
}

// The size File shows at Zoom on a 1920 x 1080 output (flipped when Flip),
// "none" or the fault.
QString ZoomShown(const QString& File, float Zoom, bool Flip)
{
    auto w = TWallpaper::MakeWallpaper(File, false);
    w->SetInheritProp(false);
    w->ResizeParams->ResizeOpp = roCustom;
    w->ResizeParams->CustomZoom = Zoom;
    w->SpatialParams->Flip = Flip;
    try {
        const std::unique_ptr<TBitmap> b = w->LoadFromFile(1920, 1080);
        return b ? QStringLiteral("%1x%2").arg(b->Width()).arg(b->Height()) : QStringLiteral("none");
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
}

// Photograph 0 scaled up to Side x Side (bilinear, row by row: never whole
// in memory) with a camera's grain of a few levels, so that it deflates no
// better than a photograph of that size.
bool WritePhotoPng(const QString& Path, int Side)
{
    const QImage photo = BenchPhotoImage(0, QSize(Side / 4, Side / 4));
    const int pw = photo.width(), ph = photo.height();
    uint32_t grain = 12345;
    return BigPng::WriteRows(Path, Side, Side, -1, PNG_ALL_FILTERS, [&](int y, png_byte* Row) {
        const double fy = std::clamp((y + 0.5) * ph / Side - 0.5, 0.0, ph - 1.0);
        const int y0 = int(fy), y1 = std::min(y0 + 1, ph - 1);
        const double wy = fy - y0;
        const QRgb* r0 = reinterpret_cast<const QRgb*>(photo.constScanLine(y0));
        const QRgb* r1 = reinterpret_cast<const QRgb*>(photo.constScanLine(y1));
        for (int x = 0; x < Side; ++x) {
            const double fx = std::clamp((x + 0.5) * pw / Side - 0.5, 0.0, pw - 1.0);
            const int x0 = int(fx), x1 = std::min(x0 + 1, pw - 1);
            const double wx = fx - x0;
            for (int c = 0; c < 3; ++c) {
                const int shift = 16 - 8 * c;
                const auto at = [&](QRgb p) { return double((p >> shift) & 0xFF); };
                const double v = (at(r0[x0]) * (1 - wx) + at(r0[x1]) * wx) * (1 - wy)
                                 + (at(r1[x0]) * (1 - wx) + at(r1[x1]) * wx) * wy;
                grain ^= grain << 13;
                grain ^= grain >> 17;
                grain ^= grain << 5;
                Row[size_t(x) * 3 + c] = png_byte(std::clamp(int(v + 0.5) + int(grain % 15) - 7, 0, 255));
            }
        }
    });
}

void Compare()
{
    QTemporaryDir dir;
    const std::unique_ptr<TWallpaper> defaults = TWallpaper::CreateDefaultWallpaper();
    TWallpaperBase::DownloadFolder = dir.filePath(QStringLiteral("dl/"));
    const QString jpg = dir.filePath(QStringLiteral("5k.jpg"));
    const QString jp2 = dir.filePath(QStringLiteral("6000.jp2"));
    const QString png = dir.filePath(QStringLiteral("11000.png"));
    PictureFiles::WriteFile(jpg, PictureFiles::Jpeg(BenchWaves(5120, 2880), 90));
    {
        // One colour: a few KB, as a small file of a huge picture.
        QImage flat(6000, 6000, QImage::Format_RGB32);
        flat.fill(qRgb(70, 120, 180));
        PictureFiles::WriteFile(jp2, PictureFiles::Jpeg2000(flat, true));
    }
    BigPng::Write(png, 11000, 11000, QColor(90, 140, 60));
    std::printf("%-22s %6s %12s %10s %8s %12s %10s %7s\n", "file", "zoom", "shown", "ours MiB", "ours s", "whole MiB",
                "whole s", "ratio");
    for (const QString& file : {jpg, jp2, png}) {
        double wholeS = 0;
        const double whole = PeakMiB([&] { delete LoadGraph(file, true, true); }, wholeS);
        for (const float zoom : {0.05f, 0.3f, 2.f, 4.f, 20.f}) {
            auto w = TWallpaper::MakeWallpaper(file, false);
            w->SetInheritProp(false);
            w->ResizeParams->ResizeOpp = roCustom;
            w->ResizeParams->CustomZoom = zoom;
            QSize shown;
            QString fault;
            double s = 0;
            const double ours = PeakMiB(
                [&] {
                    try {
                        std::unique_ptr<TBitmap> b = w->LoadFromFile(1920, 1080);
                        if (b) shown = QSize(b->Width(), b->Height());
                    } catch (const std::exception& e) {
                        fault = QString::fromUtf8(e.what());
                    }
                },
                s);
            const QString size = !fault.isEmpty() ? fault
                                 : shown.isEmpty() ? QStringLiteral("none")
                                                   : QStringLiteral("%1x%2").arg(shown.width()).arg(shown.height());
            std::printf("%-22s %6.2f %12s %10.1f %8.2f %12.1f %10.2f %7.2f\n", qPrintable(QFileInfo(file).fileName()),
                        double(zoom), qPrintable(size), ours, s, whole, wholeS, whole > 0 ? ours / whole : 0.0);
        }
    }

    // Flipped ("Flip wallpaper horizontally"), beside the same zoom unflipped.
    const QString png13 = dir.filePath(QStringLiteral("13000.png"));
    const QString png20 = dir.filePath(QStringLiteral("20000.png"));
    BigPng::Write(png13, 13000, 13000, QColor(60, 90, 140));
    BigPng::Write(png20, 20000, 20000, QColor(140, 60, 90));
    std::printf("\nFlipped, 1920x1080\n%-22s %6s %12s %10s %8s %12s %10s %7s\n", "file", "zoom", "shown", "flip MiB",
                "flip s", "no flip MiB", "no flip s", "ratio");
    const struct {
        QString File;
        float Zoom;
    } flips[] = {{png, 4}, {png, 20}, {png13, 0.3f}, {png13, 0.5f}, {png13, 1}, {png13, 2}, {png20, 2}};
    for (const auto& f : flips) {
        double flipS = 0, plainS = 0;
        QString shown;
        const double plain = PeakMiB([&] { ZoomShown(f.File, f.Zoom, false); }, plainS);
        const double flip = PeakMiB([&] { shown = ZoomShown(f.File, f.Zoom, true); }, flipS);
        std::printf("%-22s %6.2f %12s %10.1f %8.2f %12.1f %10.2f %7.2f\n", qPrintable(QFileInfo(f.File).fileName()),
                    double(f.Zoom), qPrintable(shown), flip, flipS, plain, plainS, plain > 0 ? flip / plain : 0.0);
    }

    // What a photograph PNG of hundreds of MB costs, whole file read included.
    {
        const QString photo = dir.filePath(QStringLiteral("photo11000.png"));
        if (!WritePhotoPng(photo, 11000)) {
            std::printf("\ncannot write the photograph PNG\n");
        } else {
            std::printf("\nPhotograph PNG: %s, 11000x11000 with grain, %.0f MB\n",
                        qPrintable(BenchPhotoName(0)), double(QFileInfo(photo).size()) / 1e6);
            double s = 0;
            QString shown;
            const double ours = PeakMiB([&] { shown = ZoomShown(photo, 2, false); }, s);
            std::printf("  ours, zoom 2 on 1920x1080:      %10.1f MiB %8.2f s (%s)\n", ours, s, qPrintable(shown));
            const QString vips = QStandardPaths::findExecutable(QStringLiteral("vips"));
            double vipsMs = 0, vipsMiB = 0;
            if (vips.isEmpty()) {
                std::printf("  vips: not installed\n");
            } else if (!MeasureCommand(vips, {QStringLiteral("thumbnail"), photo, dir.filePath(QStringLiteral("vips.png")),
                                              QStringLiteral("1920"), QStringLiteral("--height"), QStringLiteral("1080"),
                                              QStringLiteral("--crop"), QStringLiteral("centre")},
                                       vipsMs, vipsMiB)) {
                std::printf("  vips thumbnail failed\n");
            } else {
                std::printf("  vips thumbnail to 1920x1080:   %10.1f MiB %8.2f s; ours / vips: memory %.2f, time %.2f\n",
                            vipsMiB, vipsMs / 1000, vipsMiB > 0 ? ours / vipsMiB : 0.0,
                            vipsMs > 0 ? s * 1000 / vipsMs : 0.0);
            }
            QFile::remove(photo);
        }
    }

    std::printf("\nAI generation decode, 3000x1000 on 1920x1080, provider max 1024x576\n");
    const QImage wide = BenchWaves(3000, 1000);
    const struct {
        const char* What;
        const char* Name;
        QByteArray Bytes;
    } formats[] = {
        {"PNG", "wide.png", PictureFiles::Png(wide)},
        {"WebP", "wide.webp", PictureFiles::WebPLossy(wide, 80)},
        {"JPEG 2000", "wide.jp2", PictureFiles::Jpeg2000(wide, true)},
    };
    for (const auto& f : formats) {
        const QString path = dir.filePath(QLatin1String(f.Name));
        PictureFiles::WriteFile(path, f.Bytes);
        QSize own;
        std::unique_ptr<TBitmap> got = AILoadForGeneration(path, 1920, 1080, QSize(1024, 576), own);
        std::printf("  %-10s %s\n", f.What,
                    got ? qPrintable(QStringLiteral("%1x%2").arg(got->Width()).arg(got->Height())) : "none");
    }
}

}  // namespace

int main(int argc, char** argv) { return RunBenchmarks(argc, argv, Compare); }
