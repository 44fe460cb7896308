// Adding lines to the multi-threaded in-memory log from 1, 2 and 4 threads
// (lines per second), and the single-threaded store for comparison. The log
// lives in a core whose data folder is a temporary folder.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include "QuillCore/AppData.h"

namespace {
TRamLog* gMulti = nullptr;
TRamLog* gSingle = nullptr;

void AddLines(benchmark::State& state, TRamLog* log)
{
    const QString msg = QStringLiteral("Wallpaper changed on monitor 1: /home/user/Pictures/forest.jpg");
    for (auto _ : state) {
        log->AddVerb(msg);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_RamLogAddMulti(benchmark::State& state)
{
    if (state.thread_index() == 0) gMulti->Clear();
    AddLines(state, gMulti);
}
BENCHMARK(BM_RamLogAddMulti)->Threads(1)->Threads(2)->Threads(4)->UseRealTime();

void BM_RamLogAddSingle(benchmark::State& state)
{
    if (state.thread_index() == 0) gSingle->Clear();
    AddLines(state, gSingle);
}
BENCHMARK(BM_RamLogAddSingle)->UseRealTime();
}  // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.path().toUtf8());
    QCoreApplication app(argc, argv);
    AppData = TAppDataCore::Create(QStringLiteral("VeloraBench"), QString(), true);
    gMulti = AppData->RamLog;
    gMulti->SetSaveInterval(3600);
    gMulti->SetMaxEntries(100000000);
    gSingle = new TRamLog(false, nullptr, false);
    gSingle->SetSaveInterval(3600);
    gSingle->SetMaxEntries(100000000);

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    delete gSingle;
    delete AppData;
    AppData = nullptr;
    return 0;
}
