// Saving and loading a playlist of 10,000 items (a fifth with their own
// fitting parameters, a tenth online), through the whole-file routines.
#include "VmWallpaperListIO.h"

#include <benchmark/benchmark.h>
#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

namespace {

// Used both to build the list and to check every load.
constexpr int kItems = 10000;

struct TBenchEnv {
    QTemporaryDir Dir;
    std::unique_ptr<TWallpaperListIO> List;
    TBenchEnv()
    {
        // HOME and the XDG folders point into the temporary folder before the list exists, so
        // anything the list writes stays inside it.
        for (const char* v : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
            qputenv(v, QFile::encodeName(Dir.path()));
        TWallpaperBase::DownloadFolder = Dir.path() + QStringLiteral("/dl/");
        List = std::make_unique<TWallpaperListIO>();
        for (int i = 0; i < kItems; ++i) {
            // Every tenth item (i % 10 == 0) gets an online address. For example, i = 1200 gives
            // gallery/12/picture_1200.jpg, and i = 1201 gives Collection 2/IMG_1201.jpg.
            const QString address = i % 10 == 0
                ? QStringLiteral("https://images.example.com/gallery/%1/picture_%2.jpg").arg(i / 100).arg(i)
                : QStringLiteral("/home/someone/Pictures/Wallpapers/Collection %1/IMG_%2.jpg").arg(i / 500).arg(i);
            auto w = TWallpaper::MakeWallpaper(address, false);
            w->SetFileSize(1000000 + i);
            w->FrameCount = 1;
            w->ResolutionX = 3840;
            w->ResolutionY = 2160;
            // The decimal digits of i, hex-encoded and padded with '0' to 32 characters. For
            // example, i = 12 gives "3132" followed by 28 zeros.
            w->SetThumbID(QByteArray::number(i).toHex().leftJustified(32, '0'));
            if (i % 5 == 0) {
                w->SetInheritProp(false);
                w->ColEnhance->Brightness = 10;
            }
            List->Add(std::move(w));
        }
    }
    QString File() const { return Dir.path() + QStringLiteral("/big.Velora"); }
};

TBenchEnv& Env()
{
    // Built on first use inside a benchmark, after main's QCoreApplication exists. Both benchmarks
    // share it, so the 10,000 items are built outside the timed loops.
    static TBenchEnv env;
    return env;
}

void BM_SavePlaylist(benchmark::State& st)
{
    TBenchEnv& env = Env();
    for (auto _ : st)
        benchmark::DoNotOptimize(env.List->SavePlaylist(env.File(), 0, 0));
    // The size of the last file saved.
    st.counters["bytes"] = double(QFile(env.File()).size());
    st.SetItemsProcessed(int64_t(st.iterations()) * kItems);
}
BENCHMARK(BM_SavePlaylist)->Unit(benchmark::kMillisecond);

void BM_LoadPlaylist(benchmark::State& st)
{
    TBenchEnv& env = Env();
    // Saved once here, so the file exists even when this benchmark runs without the save
    // benchmark.
    env.List->SavePlaylist(env.File(), 0, 0);
    for (auto _ : st) {
        RPlaylistPosition pos;
        // This fails unless every load leaves exactly kItems items in the same list, so a load
        // that added to the existing items would be reported as an error.
        if (!env.List->LoadPlaylist(env.File(), pos) || env.List->Count() != kItems)
            st.SkipWithError("load failed");
    }
    st.SetItemsProcessed(int64_t(st.iterations()) * kItems);
}
BENCHMARK(BM_LoadPlaylist)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
