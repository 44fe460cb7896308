// Selection and order on a playlist of 10,000 local pictures (empty files in
// a temporary folder: only their existence is looked at).
#include "VmWallpaperList.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

// Both the number of pictures and the modulus that scrambles their names below.
constexpr int kItems = 10000;

struct Playlist {
    QTemporaryDir Dir;
    std::unique_ptr<TWallpaperList> List;
    Playlist()
    {
        // Set before the list is built, to a folder inside Dir, so nothing the list makes lands
        // outside the temporary folder.
        TWallpaperBase::DownloadFolder = Dir.path() + QStringLiteral("/dl/");
        List = std::make_unique<TWallpaperList>();
        for (int i = 0; i < kItems; ++i) {
            // 7919 shares no factor with 10000 (2^4 x 5^4), so i -> i*7919 mod 10000 is a
            // permutation: every name is distinct but added out of order (i=1 gives pic07919, i=2
            // gives pic05838). Five-digit zero padding makes filename order equal numeric order.
            const QString p = Dir.path() + QStringLiteral("/pic%1.jpg").arg((i * 7919) % kItems, 5, 10, QLatin1Char('0'));
            QFile f(p);
            // Only creates an empty file, so that each picture exists on disk.
            f.open(QIODevice::WriteOnly);
            List->Add(TWallpaper::MakeWallpaper(p, false));
        }
    }
    ~Playlist()
    {
        // The list goes while DownloadFolder still points into Dir; Dir, declared first, is
        // destroyed last and removes the files.
        List.reset();
        TWallpaperBase::DownloadFolder.clear();
    }
};

// A function-local static, built on first use: the first benchmark pays for the 10,000 files, and
// all benchmarks share one list, so each one puts back the flags it changes.
Playlist& Shared()
{
    static Playlist p;
    return p;
}

void BM_NextPosTrySequential(benchmark::State& state)
{
    TWallpaperList& l = *Shared().List;
    l.SetShuffle(false);
    int cursor = 0;
    // The result is fed back, so each call starts from the previous pick.
    for (auto _ : state)
        benchmark::DoNotOptimize(cursor = l.NextPosTry(cursor, false));
}
BENCHMARK(BM_NextPosTrySequential);

void BM_ShuffleRandom(benchmark::State& state)
{
    TWallpaperList& l = *Shared().List;
    l.SetShuffle(true);
    l.SetPlayJustOnce(false);
    for (auto _ : state)
        benchmark::DoNotOptimize(l.NextPos(0));
    l.SetShuffle(false);
}
BENCHMARK(BM_ShuffleRandom);

// One whole play-once pass: 10,000 picks, each item shown once.
void BM_PlayOncePass(benchmark::State& state)
{
    TWallpaperList& l = *Shared().List;
    l.SetShuffle(true);
    l.SetPlayJustOnce(true);
    int cursor = 0;
    for (auto _ : state) {
        for (int k = 0; k < kItems; ++k) {
            cursor = l.NextPosTry(cursor, false);
            // Play counts carry over between iterations, since the cursor and the counts persist;
            // they are reset only after the loop.
            l.Items(cursor)->IncPlayed();
        }
    }
    l.ResetPlayed();
    l.SetMinPlayed(0);
    l.SetShuffle(false);
    l.SetPlayJustOnce(false);
    // Counts picks rather than passes, so the reported rate is per pick.
    state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_PlayOncePass)->Unit(benchmark::kMillisecond);

void BM_Randomize(benchmark::State& state)
{
    TWallpaperList& l = *Shared().List;
    int cursor = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(cursor = l.Randomize(cursor));
}
BENCHMARK(BM_Randomize)->Unit(benchmark::kMicrosecond);

void BM_SortByFilename(benchmark::State& state)
{
    TWallpaperList& l = *Shared().List;
    for (auto _ : state) {
        // Randomize runs outside the timing; without it every iteration after the first would sort
        // a list that is already sorted.
        state.PauseTiming();
        l.Randomize(0);
        state.ResumeTiming();
        l.SortByFilename();
    }
}
BENCHMARK(BM_SortByFilename)->Unit(benchmark::kMillisecond);

void BM_DeleteDuplicates(benchmark::State& state)
{
    TWallpaperList& l = *Shared().List;
    for (auto _ : state)
        l.DeleteDuplicates();  // none to delete: the cost of the scan
}
BENCHMARK(BM_DeleteDuplicates)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
