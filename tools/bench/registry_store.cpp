// Registry store reads and writes on a store of typical size (the
// suite keeps a few dozen values), and local names built from URLs.
#include "Platform/Registry.h"
#include "QuillCore/Internet.h"

#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

// Makes a temporary folder the config home and fills it with the given number of values, spread
// over eight keys K0 to K7; the folder member is built before the constructor body runs, so its
// path already exists when the environment is set.
struct Store {
    QTemporaryDir dir;
    Store(int values)
    {
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.path()));
        // Each value name V0, V1 and so on is distinct, so the store ends up holding exactly this
        // many values; with 50, key K3 holds V3, V11, V19, V27, V35 and V43.
        for (int i = 0; i < values; ++i)
            RegStore::WriteString(QStringLiteral("Software\\Bench\\K%1").arg(i % 8), QStringLiteral("V%1").arg(i),
                                  QStringLiteral("/home/user/Pictures/Playlist %1.Velora").arg(i));
    }
};

void BM_RegRead(benchmark::State& state)
{
    // The store is filled outside the timed loop, and K3/V3 exists at both sizes.
    Store s(static_cast<int>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(RegStore::ReadString(QStringLiteral("Software\\Bench\\K3"), QStringLiteral("V3")));
}
BENCHMARK(BM_RegRead)->Arg(50)->Arg(1000);

void BM_RegWrite(benchmark::State& state)
{
    Store s(static_cast<int>(state.range(0)));
    int i = 0;
    // Writes to a key the store was never filled with, storing a different number on each pass.
    for (auto _ : state)
        RegStore::WriteInteger(QStringLiteral("Software\\Brix\\ZRQ"), QStringLiteral("Counter"), ++i);
}
BENCHMARK(BM_RegWrite)->Arg(50)->Arg(1000);

void BM_UrlToLocalFileName(benchmark::State& state)
{
    const QString url = QStringLiteral("https://images.example.com/wallpapers/2024/nature/Green%20Valley_3840x2160.jpg?w=3840");
    for (auto _ : state)
        benchmark::DoNotOptimize(UrlToLocalFileName(url, 0));
}
BENCHMARK(BM_UrlToLocalFileName);

} // namespace

BENCHMARK_MAIN();
