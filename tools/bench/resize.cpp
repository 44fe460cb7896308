// Resizing a 6000x4000 picture to 1920x1080.
//   bench_resize                 Google Benchmark runs of the resampler
//   bench_resize --compare       also times ImageMagick's convert -resize and
//                                vipsthumbnail on the same file (when installed)
//                                beside our own load + resize + save.
#include "Platform/Color.h"
#include "Platform/Resample.h"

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
#include <random>

namespace {

// Built on the first call only, then shared by every benchmark and by Compare.
const QImage& Picture()
{
    static const QImage pic = MakePicture(6000, 4000, 0);
    return pic;
}

void BM_Resize6000x4000To1920x1080(benchmark::State& state)
{
    // Argument 1 runs on one thread, and argument 0 passes 0, the same setting restored at the
    // end, so later benchmarks start as the others do.
    Resample::SetResampleThreads(int(state.range(0)));
    const QImage& src = Picture();
    // The target is allocated once outside the loop, so each pass times only the resampling into
    // it.
    QImage dst(1920, 1080, kWorkFormat);
    for (auto _ : state) {
        Resample::ResampleInto(src, dst);
        benchmark::DoNotOptimize(dst.constBits());
    }
    Resample::SetResampleThreads(0);
}
BENCHMARK(BM_Resize6000x4000To1920x1080)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Enlarge1920x1080To3840x2160(benchmark::State& state)
{
    // The top-left 1920x1080 region is copied, so the enlargement is exactly twice in each
    // direction.
    const QImage src = Picture().copy(0, 0, 1920, 1080);
    QImage dst(3840, 2160, kWorkFormat);
    for (auto _ : state) {
        Resample::ResampleInto(src, dst);
        benchmark::DoNotOptimize(dst.constBits());
    }
}
BENCHMARK(BM_Enlarge1920x1080To3840x2160)->Unit(benchmark::kMillisecond)->UseRealTime();

// An effect's half-size frame to the monitor on one thread: the bicubic
// resampler (0) beside the bilinear enlargement (1); the second argument is
// the target width (1920 doubles the width, 1600 does not).
void BM_EnlargeFrame960x540(benchmark::State& state)
{
    Resample::SetResampleThreads(1);
    const QImage src = Picture().copy(0, 0, 960, 540);
    const int w = int(state.range(1));
    // The height keeps a 16:9 shape: 1920 gives 1080 and 1600 gives 900.
    QImage dst(w, w * 9 / 16, kWorkFormat);
    for (auto _ : state) {
        if (state.range(0))
            Resample::EnlargeLinearInto(src, dst);
        else
            Resample::ResampleInto(src, dst);
        benchmark::DoNotOptimize(dst.constBits());
    }
    Resample::SetResampleThreads(0);
}
BENCHMARK(BM_EnlargeFrame960x540)
    ->Args({0, 1920})->Args({1, 1920})->Args({0, 1600})->Args({1, 1600})
    ->Unit(benchmark::kMillisecond);

// Times the whole file-to-file path (load, conversion, resize and save) and keeps the fastest run;
// it returns -1 as soon as a load or save fails, so -1 means failure, not a time.
double TimeOurs(const QString& in, const QString& out, int runs = 3)
{
    double best = -1;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        QImage img(in);
        if (img.isNull()) return -1;
        const QImage r = Resample::ResampleImage(img.convertToFormat(kWorkFormat), 1920, 1080);
        if (!r.save(out)) return -1;
        const double ms = double(t.nsecsElapsed()) / 1e6;
        // best starts at -1, so the first run's time is always kept.
        if (best < 0 || ms < best) best = ms;
    }
    return best;
}

void Compare()
{
    QTemporaryDir dir;
    const QString convert = QFile::exists("/usr/bin/convert") ? QStringLiteral("/usr/bin/convert")
                                                              : QStandardPaths::findExecutable("convert");
    const QString vips = QStandardPaths::findExecutable("vipsthumbnail");
    std::printf("\nFile to file, 6000x4000 -> 1920x1080, best of 3 (ms):\n");
    std::printf("%-6s %10s %16s %16s\n", "file", "velora", "convert -resize", "vipsthumbnail");
    for (const char* ext : {"ppm", "jpg"}) {
        const QString in = dir.filePath(QStringLiteral("in.") + ext);
        // Each format's input is written once before any timing, so all three tools read the same
        // file.
        Picture().save(in, nullptr, 92);
        const double ours = TimeOurs(in, dir.filePath(QStringLiteral("ours.") + ext));
        const double im = convert.isEmpty() ? -1
            : TimeCommand(convert, {in, "-resize", "1920x1080!", dir.filePath(QStringLiteral("im.") + ext)});
        const double vp = vips.isEmpty() ? -1
            : TimeCommand(vips, {in, "--size", "1920x1080!", "-o", dir.filePath(QStringLiteral("vips.") + ext)});
        std::printf("%-6s %10.1f %16.1f %16.1f\n", ext, ours, im, vp);
    }
    std::printf("(-1: tool not installed or failed)\n");
}

} // namespace

int main(int argc, char** argv)
{
    return RunBenchmarks(argc, argv, Compare);
}
