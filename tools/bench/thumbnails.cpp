// Thumbnail generation of the loader benchmark's 50 pictures (192 px,
// JPEG quality 70, files written, empty thumbnail folder and cache each run).
//   bench_thumbnails             Google Benchmark runs
//   bench_thumbnails --compare   beside vipsthumbnail: the pool against
//                                xargs -P8, one thread against one
//                                vipsthumbnail call, and peak memory
#include "BenchCompare.h"
#include "BenchPictures.h"
#include "VmThumbnails.h"
#include "VmWallpaperListIO.h"
#include "Platform/LongWorkPool.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr int kWidth = 192;

// Holds the temporary folder, the fifty pictures and one wallpaper item per picture. It is built
// once and shared, and Cold resets the outputs between runs.
struct TSetup {
    QTemporaryDir Dir;
    QString Pictures, Thumbs, VipsOut;
    QStringList Files;
    std::unique_ptr<TWallpaperListIO> List;  // the default wallpaper the items inherit
    std::vector<std::unique_ptr<TWallpaper>> Items;
    TSetup()
    {
        Pictures = Dir.filePath(QStringLiteral("folder"));
        Thumbs = Dir.filePath(QStringLiteral("Thumbs/"));
        VipsOut = Dir.filePath(QStringLiteral("vips"));
        Files = MakeFiftyPictures(Pictures);
        TWallpaperBase::DownloadFolder = Dir.filePath(QStringLiteral("dl/"));
        List = std::make_unique<TWallpaperListIO>();
        // The thumbnail folder and width are set before any item is made or generated.
        SetThumbFolder(Thumbs);
        SetThumbWidth(kWidth);
        for (const QString& f : Files)
            Items.push_back(TWallpaper::MakeWallpaper(f, false));
    }
    // A cold start: no thumbnail files, nothing cached.
    void Cold()
    {
        // Removing the folder and clearing ThumbCache makes every run start cold. VipsOut is
        // recreated empty so the vipsthumbnail output folder exists.
        QDir(Thumbs).removeRecursively();
        ThumbCache().Clear();
        QDir(VipsOut).removeRecursively();
        QDir().mkpath(VipsOut);
    }
    bool Pool()
    {
        // blockingMap runs the lambda on Qt's global thread pool and returns when all items are
        // done, so the counter must be atomic. With 49 successes out of 50, the result is false.
        std::atomic<int> ok{0};
        QtConcurrent::blockingMap(Items, [&](std::unique_ptr<TWallpaper>& w) { ok += w->GenerateThumbnail(true); });
        return ok == int(Items.size());
    }
    bool OneThread()
    {
        // Stops at the first failed item and returns false.
        for (auto& w : Items)
            if (!w->GenerateThumbnail(true))
                return false;
        return true;
    }
};

TSetup& Setup()
{
    // As a function-local static, this is built on first use, so both benchmarks and Compare share
    // one set of pictures made only once.
    static TSetup s;
    return s;
}

void BM_Thumbnails50Pool(benchmark::State& state)
{
    for (auto _ : state) {
        // Pausing keeps the cleanup in Cold out of the measured time.
        state.PauseTiming();
        Setup().Cold();
        state.ResumeTiming();
        if (!Setup().Pool())
            state.SkipWithError("generation failed");
    }
}
// Real time is used because the work runs on pool threads, which the calling thread's CPU time
// would not include.
BENCHMARK(BM_Thumbnails50Pool)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_Thumbnails50OneThread(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        Setup().Cold();
        state.ResumeTiming();
        if (!Setup().OneThread())
            state.SkipWithError("generation failed");
    }
}
BENCHMARK(BM_Thumbnails50OneThread)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

void ResetPeak()
{
    // Writing 5 to clear_refs resets the process's peak resident memory (VmHWM) on Linux. A failed
    // open is ignored.
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

// Sum of the resident memory of every running process named Name, in kB.
long SumRssOf(const QByteArray& Name)
{
    long sum = 0;
    // Only directories with numeric names are processes.
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        if (pid.isEmpty() || !pid[0].isDigit())
            continue;
        QFile comm(QStringLiteral("/proc/") + pid + QStringLiteral("/comm"));
        if (!comm.open(QIODevice::ReadOnly) || comm.readAll().trimmed() != Name)
            continue;
        QFile st(QStringLiteral("/proc/") + pid + QStringLiteral("/status"));
        if (!st.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& line : st.readAll().split('\n'))
            if (line.startsWith("VmRSS:"))
                sum += line.mid(6).trimmed().split(' ').first().toLong();
    }
    return sum;
}

// Best wall-clock time of the command and the largest summed resident
// memory of its vipsthumbnail processes, sampled every 5 ms.
double TimeWithPeak(const QString& Program, const QStringList& Args, long& PeakKb, int Runs = 3)
{
    std::atomic<bool> stop{false};
    std::atomic<long> peak{0};
    // The sampler runs through every run, including Cold, and keeps only the largest sum it has
    // seen.
    std::thread sampler([&] {
        while (!stop) {
            const long s = SumRssOf("vipsthumbnail");
            if (s > peak)
                peak = s;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    double ms = -1;
    for (int i = 0; i < Runs; ++i) {
        Setup().Cold();
        // A negative time makes the whole result -1 and ends the runs early. Otherwise the
        // smallest time is kept, and the first run sets it because ms starts below 0.
        const double t = TimeCommand(Program, Args, 1);
        if (t < 0) {
            ms = -1;
            break;
        }
        if (ms < 0 || t < ms)
            ms = t;
    }
    // The sampler is stopped and joined before peak is read, so no sample can land afterwards.
    stop = true;
    sampler.join();
    PeakKb = peak;
    return ms;
}

void Compare()
{
    TSetup& s = Setup();
    const QString vips = QStandardPaths::findExecutable(QStringLiteral("vipsthumbnail"));
    const int threads = LongWorkPool().maxThreadCount();

    // The baseline is read before ResetPeak. After the reset, VmHWM minus this baseline gives the
    // growth caused by the pool run alone.
    const long before = SelfStatusKb("VmRSS:");
    ResetPeak();
    const double pool = TimeOurs([&] {
        s.Cold();
        return s.Pool();
    });
    const long oursPeak = SelfStatusKb("VmHWM:") - before;
    const double one = TimeOurs([&] {
        s.Cold();
        return s.OneThread();
    }, 2);

    // The %s is passed through unchanged to vipsthumbnail and is not formatted here.
    const QString out = s.VipsOut + QStringLiteral("/%s.jpg[Q=70]");
    double xargs = -1, single = -1;
    long xargsPeak = -1, singlePeak = -1;
    if (!vips.isEmpty()) {
        // 50 files over 8 processes of 7, as a shell user would run it.
        const QString cmd = QStringLiteral("printf '%s\\n' \"$@\" | xargs -P8 -n7 ") + vips +
                            QStringLiteral(" --size %1 -o '%2'").arg(kWidth).arg(out);
        // With sh -c, the extra "sh" becomes $0 and the files become "$@", which printf writes one
        // per line into xargs.
        xargs = TimeWithPeak(QStringLiteral("sh"), QStringList{QStringLiteral("-c"), cmd, QStringLiteral("sh")} + s.Files,
                             xargsPeak);
        // All 50 files go to a single vipsthumbnail process, timed over 2 runs.
        QStringList args = s.Files;
        args << QStringLiteral("--size") << QString::number(kWidth) << QStringLiteral("-o") << out;
        single = TimeWithPeak(vips, args, singlePeak, 2);
    }
    std::printf("\n50 pictures (40 JPEG of 2 to 12 Mpx, 10 PNG 1920x1080) -> %d-px JPEG thumbnails written;\n"
                "best wall-clock times (ms), cold thumbnail folder and cache; pool = %d threads:\n", kWidth, threads);
    std::printf("%-36s %10s %14s %8s\n", "task", "velora", "vipsthumbnail", "ratio");
    auto row = [](const char* task, double ours, double theirs) {
        // The ratio is ours over theirs, so 400 ms against 800 ms prints 0.50. It prints -1 when
        // theirs is not positive.
        std::printf("%-36s %10.1f %14.1f %8.2f\n", task, ours, theirs, theirs > 0 ? ours / theirs : -1.0);
    };
    row("pool vs xargs -P8 vipsthumbnail", pool, xargs);
    row("one thread vs one vipsthumbnail call", one, single);
    std::printf("%-36s %10ld %14ld   (pool run over the process before it /\n"
                "%-36s %10s %14ld    summed vipsthumbnail processes)\n",
                "peak memory, kB (parallel)", oursPeak, xargsPeak, "peak memory, kB (one call)", "", singlePeak);
    std::printf("(-1: vipsthumbnail not installed or failed)\n");
}

}  // namespace

int main(int argc, char** argv)
{
    return RunBenchmarks(argc, argv, Compare);
}
