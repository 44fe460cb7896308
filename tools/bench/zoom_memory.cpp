// Peak memory and time of a wallpaper's custom zoom on a 1920 x 1080
// output (TWallpaper::LoadFromFile, to the fitted bitmap it returns) for
// zooms 0.05, 0.3, 2, 4 and 20 of a 5120 x 2880 JPEG, a 6000 x 6000 JPEG
// 2000 and an 11000 x 11000 PNG, with the size shown; beside it the whole
// decode of the same file (LoadGraph), the picture a viewer holds. Then the
// size the AI engine decodes a 3000 x 1000 picture at for a 1024 x 576
// generation on 1920 x 1080, as PNG, WebP and JPEG 2000. Peak resident
// memory above the process before the call (VmHWM after clear_refs). Then
// flipped zooms of 11000, 13000 and 20000 square PNGs beside the same zoom
// unflipped. Run with --compare.
#include "BenchCompare.h"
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
