// The log viewer over a million lines: main-thread time of one refresh at
// lvHints, with and without four threads logging 100,000 lines meanwhile,
// and its memory beside a QListWidget that holds the same lines.
//   bench_log_window [--compare]
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QListWidget>
#include <atomic>
#include <malloc.h>
#include <cstdio>
#include <thread>

#include "BenchCompare.h"
#include "QuillVcl/Common/LogViewer.h"
#include "Platform/MainThread.h"

namespace {

constexpr int kLines = 1000000;

// Heap in use, in KiB (resident memory would hide reused free blocks).
long HeapKiB() { return long(mallinfo2().uordblks / 1024); }

QString LineText(int i) { return QStringLiteral("Wallpaper %1 applied on monitor 1: /home/user/Pictures/forest.jpg").arg(i); }

void Fill(TRamLog& log, int n)
{
    for (int i = 0; i < n; ++i) {
        switch (i % 4) {
        case 0: log.AddVerb(LineText(i)); break;  // below lvHints
        case 1: log.AddHint(LineText(i)); break;
        case 2: log.AddInfo(LineText(i)); break;
        default: log.AddImpo(LineText(i)); break;
        }
    }
}

TRamLog* NewLog()
{
    auto* log = new TRamLog(false, nullptr, true);
    log->SetMaxEntries(100000000);
    return log;
}

void BM_LogViewerRefresh(benchmark::State& state)
{
    std::unique_ptr<TRamLog> log(NewLog());
    Fill(*log, int(state.range(0)));
    TLogViewer viewer;
    viewer.resize(900, 600);
    viewer.SetVerbosity(lvHints);
    viewer.show();
    viewer.AssignExternalRamLog(log.get());
    // Each refresh follows 100 new lines, as when a program logs steadily.
    int n = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < 100; ++i) log->AddHint(LineText(n++));
        state.ResumeTiming();
        viewer.Populate();
    }
    state.counters["rows"] = viewer.FilteredRowCount();
}
BENCHMARK(BM_LogViewerRefresh)->Arg(100000)->Arg(kLines)->Unit(benchmark::kMillisecond);

// The first refresh of a viewer over a full log counts every line.
void BM_LogViewerFirstRefresh(benchmark::State& state)
{
    std::unique_ptr<TRamLog> log(NewLog());
    Fill(*log, int(state.range(0)));
    for (auto _ : state) {
        TLogViewer viewer;
        viewer.resize(900, 600);
        viewer.SetVerbosity(lvHints);
        viewer.AssignExternalRamLog(log.get());  // populates
    }
}
BENCHMARK(BM_LogViewerFirstRefresh)->Arg(kLines)->Unit(benchmark::kMillisecond);

// Paints Widget and its children now, as its window would: no event loop
// turn, which also delivers no expose to an unexposed window.
void PaintNow(QWidget* Widget)
{
    static QImage canvas;
    if (canvas.size() != Widget->size()) canvas = QImage(Widget->size(), QImage::Format_ARGB32_Premultiplied);
    Widget->render(&canvas);
}

struct TRefreshFigures {
    double AvgMs = 0, MaxMs = 0, PopulateAvgMs = 0;
    int Refreshes = 0;
    long AddedMs = 0;
};

// A million lines, then four threads add 100,000 while the loop refreshes.
TRefreshFigures RefreshUnderLoad(TLogViewer& viewer, TRamLog& log)
{
    TRefreshFigures f;
    std::atomic<int> running{4};
    QElapsedTimer all;
    all.start();
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t)
        workers.emplace_back([&log, &running, t] {
            for (int i = 0; i < 25000; ++i) log.AddHint(LineText(t * 25000 + i));
            --running;
        });
    double total = 0, populate = 0;
    while (running > 0) {
        QElapsedTimer one;
        one.start();
        // The coalesced refreshes (our queued calls) and the painting.
        RunQueuedCalls();
        PaintNow(&viewer);
        QElapsedTimer pop;
        pop.start();
        viewer.Populate();
        populate += double(pop.nsecsElapsed()) / 1e6;
        const double ms = double(one.nsecsElapsed()) / 1e6;
        total += ms;
        f.MaxMs = std::max(f.MaxMs, ms);
        ++f.Refreshes;
    }
    for (auto& w : workers) w.join();
    f.AddedMs = long(all.elapsed());
    f.AvgMs = f.Refreshes ? total / f.Refreshes : 0;
    f.PopulateAvgMs = f.Refreshes ? populate / f.Refreshes : 0;
    return f;
}

void Compare()
{
    std::printf("\n== Log window, %d lines, verbosity lvHints ==\n", kLines);
    std::unique_ptr<TRamLog> log(NewLog());
    Fill(*log, kLines);

    // Ours.
    const long beforeViewer = HeapKiB();
    auto* viewer = new TLogViewer;
    viewer->resize(900, 600);
    viewer->SetVerbosity(lvHints);
    viewer->show();
    viewer->AssignExternalRamLog(log.get());
    PaintNow(viewer);
    QElapsedTimer t;
    t.start();
    const int reps = 50;
    int next = kLines;
    for (int i = 0; i < reps; ++i) {
        for (int j = 0; j < 100; ++j) log->AddHint(LineText(next++));
        viewer->Populate();
    }
    const double oursRefresh = double(t.nsecsElapsed()) / 1e6 / reps;  // with adding 100 lines
    const long viewerKiB = HeapKiB() - beforeViewer;
    const TRefreshFigures load = RefreshUnderLoad(*viewer, *log);

    // The peer: a QListWidget with the same (filtered) lines, coloured.
    const long beforeList = HeapKiB();
    t.restart();
    auto* list = new QListWidget;
    list->resize(900, 600);
    list->setUniformItemSizes(true);
    // Its fastest fill: the texts in one call, then the colours.
    QStringList texts;
    std::vector<TLogVerbLvl> levels;
    log->Lines()->ForEachLocked([&](PLogLine line) {
        if (line->Level < lvHints) return;
        texts.append(line->Msg);
        levels.push_back(line->Level);
    });
    list->addItems(texts);
    for (int i = 0; i < list->count(); ++i)
        list->item(i)->setForeground(ToQColor(TLogViewer::Verbosity2Color(levels[size_t(i)], false)));
    texts.clear();
    list->show();
    list->scrollToBottom();
    PaintNow(list);
    const double listFillMs = double(t.nsecsElapsed()) / 1e6;
    const long listKiB = HeapKiB() - beforeList;
    // Its refresh for new lines: append 100 and scroll to the end.
    t.restart();
    for (int r = 0; r < 10; ++r) {
        for (int i = 0; i < 100; ++i) list->addItem(LineText(i));
        list->scrollToBottom();
        PaintNow(list);
    }
    const double listRefresh = double(t.nsecsElapsed()) / 1e6 / 10;

    std::printf("%-36s %12s %12s %8s\n", "", "TLogViewer", "QListWidget", "ratio");
    std::printf("%-36s %12.2f %12.2f %8.2f\n", "refresh (ms, main thread)", oursRefresh, listRefresh, listRefresh / oursRefresh);
    std::printf("%-36s %12ld %12ld %8.1f\n", "heap added (KiB)", viewerKiB, listKiB,
                viewerKiB > 0 ? double(listKiB) / double(viewerKiB) : 0.0);
    std::printf("%-36s %12s %12.0f\n", "first fill (ms)", "-", listFillMs);
    std::printf("under 4 threads x 25,000 lines: %d loop turns, avg %.2f ms (refresh alone %.3f ms), max %.2f ms;"
                " lines added in %ld ms\n",
                load.Refreshes, load.AvgMs, load.PopulateAvgMs, load.MaxMs, load.AddedMs);
    delete list;
    delete viewer;
}

}  // namespace

int main(int argc, char** argv) { return RunBenchmarks(argc, argv, Compare, true); }
