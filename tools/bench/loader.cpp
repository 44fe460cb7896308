// The image loader: load-and-fit of large pictures into a 1920x1080 viewport
// and 200-px thumbnails of a folder of 50 pictures.
//   bench_loader             Google Benchmark runs
//   bench_loader --compare   also times vipsthumbnail and convert -thumbnail
//                            on the same files (when installed)
#include "Platform/Bitmap.h"
#include "Platform/Color.h"
#include "QuillVcl/Graph/Loader.h"
#include "QuillVcl/Graph/Resize.h"
#include "Vcl/Imaging/Jpeg.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include "BenchCompare.h"
#include "BenchPictures.h"
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>

namespace {

struct Files {
    QTemporaryDir dir;
    QString jpeg6000, png3840, folder;
    QStringList thumbs;
    Files()
    {
        jpeg6000 = dir.filePath(QStringLiteral("big.jpg"));
        SaveJpeg(MakePicture(6000, 4000, 1), jpeg6000);
        png3840 = dir.filePath(QStringLiteral("uhd.png"));
        MakePicture(3840, 2160, 2).save(png3840, "PNG");
        folder = dir.filePath(QStringLiteral("folder"));
        thumbs = MakeFiftyPictures(folder);
    }
};

Files& TheFiles()
{
    static Files f;
    return f;
}

void LoadAndFit(const QString& path, benchmark::State& state)
{
    for (auto _ : state) {
        std::unique_ptr<TBitmap> bmp(LoadGraph(path, true, true));
        if (!bmp) {
            state.SkipWithError("load failed");
            return;
        }
        SmartStretch(&bmp->Image(), 1920, 1080);
        benchmark::DoNotOptimize(bmp->Image().constBits());
    }
}

void BM_LoadFitJpeg6000x4000(benchmark::State& state) { LoadAndFit(TheFiles().jpeg6000, state); }
BENCHMARK(BM_LoadFitJpeg6000x4000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LoadFitPng3840x2160(benchmark::State& state) { LoadAndFit(TheFiles().png3840, state); }
BENCHMARK(BM_LoadFitPng3840x2160)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Thumbnails50(benchmark::State& state)
{
    for (auto _ : state)
        for (const QString& f : TheFiles().thumbs) {
            std::unique_ptr<TBitmap> bmp(LoadThumbnail(f, 200));
            benchmark::DoNotOptimize(bmp.get());
        }
}
BENCHMARK(BM_Thumbnails50)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void Compare()
{
    Files& files = TheFiles();
    const QString out = files.dir.filePath(QStringLiteral("out"));
    QDir().mkpath(out);
    const QString convert = QStandardPaths::findExecutable(QStringLiteral("convert"));
    const QString vips = QStandardPaths::findExecutable(QStringLiteral("vipsthumbnail"));
    std::printf("\nBest of 3 wall-clock times (ms); the tools also write their result file:\n");
    std::printf("%-28s %10s %18s %16s\n", "task", "velora", "convert -thumbnail", "vipsthumbnail");
    for (const QString& in : {files.jpeg6000, files.png3840}) {
        const double ours = TimeOurs([&] {
            std::unique_ptr<TBitmap> bmp(LoadGraph(in, true, true));
            if (!bmp) return false;
            SmartStretch(&bmp->Image(), 1920, 1080);
            return true;
        });
        const QString o = out + QStringLiteral("/fit.ppm");
        const double im = convert.isEmpty() ? -1 : TimeCommand(convert, {in, "-thumbnail", "1920x1080", o});
        const double vp = vips.isEmpty() ? -1 : TimeCommand(vips, {in, "--size", "1920x1080", "-o", o});
        std::printf("%-28s %10.1f %18.1f %16.1f\n", qPrintable(QFileInfo(in).fileName() + " fit 1920x1080"), ours, im, vp);
    }
    const double ours = TimeOurs([&] {
        for (const QString& f : files.thumbs) {
            std::unique_ptr<TBitmap> bmp(LoadThumbnail(f, 200));
            if (!bmp) return false;
        }
        return true;
    });
    QStringList imArgs, vpArgs;
    for (const QString& f : files.thumbs) vpArgs << f;
    vpArgs << "--size" << "200" << "-o" << out + QStringLiteral("/%s_tn.ppm");
    double im = -1;
    if (!convert.isEmpty()) {
        // One process a picture, as a thumbnailer would call it.
        im = TimeOurs([&] {
            for (const QString& f : files.thumbs)
                if (TimeCommand(convert, {f, "-thumbnail", "200x", out + QStringLiteral("/im_tn.ppm")}, 1) < 0) return false;
            return true;
        }, 1);
    }
    const double vp = vips.isEmpty() ? -1 : TimeCommand(vips, vpArgs);
    std::printf("%-28s %10.1f %18.1f %16.1f\n", "50 pictures, 200-px thumbs", ours, im, vp);
    std::printf("(-1: tool not installed or failed)\n");
}

}  // namespace

int main(int argc, char** argv)
{
    return RunBenchmarks(argc, argv, Compare);
}
