// Cost of the power gate's pieces: one CPU sample (one read of /proc/stat),
// one read of the power-supply tree, and with "--idle <seconds>" the CPU
// time this process spends idling with a running count-down, its ring and
// the 2000 ms sampler, beside the same process with all three stopped and,
// for scale, with one empty timer that wakes it once a second.
// The peer is top's own sampling of /proc/stat where installed.
#include "BenchCompare.h"
#include "IdleLoad.h"
#include "Platform/PowerSupply.h"
#include "Platform/SystemInfo.h"
#include "QuillVcl/Common/PowerSettings.h"
#include "QuillVcl/Visual/ActivityIndicator.h"
#include "QuillVcl/Visual/CountDown.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QFile>
#include <QStandardPaths>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <unistd.h>

namespace {

void BM_CpuSample(benchmark::State& state)
{
    TCpuMonitor mon;
    for (auto _ : state) benchmark::DoNotOptimize(mon.GetCpuUsage());
}
BENCHMARK(BM_CpuSample);

void BM_PowerSupplies(benchmark::State& state)
{
    for (auto _ : state) benchmark::DoNotOptimize(ReadPowerSupplies().Source);
}
BENCHMARK(BM_PowerSupplies);

void MeasureIdle(int seconds)
{
    auto ring = std::make_unique<TActivityIndicatorC>();
    ring->resize(32, 32);
    ring->show();
    TQuillCountDown cd;
    cd.SetActivityIndicator(ring.get());
    cd.SetStartValue(50000);  // the default of a monitor: ring at 1000 ms, ticks of 1000 ms
    int ticks = 0;
    cd.OnTick = [&](QObject*) { ++ticks; };
    auto power = std::make_unique<TPowerSettings>();
    cd.Start();
    QApplication::processEvents();
    double runningNs = 0, noRingNs = 0, stoppedNs = 0;
    const double running = IdleLoad(seconds, runningNs);
    const int ticksRunning = ticks;
    ring->hide();  // the count-down and the sampler alone
    const double noRing = IdleLoad(seconds, noRingNs);
    cd.Stop();
    power.reset();
    QApplication::processEvents();
    const double stopped = IdleLoad(seconds, stoppedNs);
    // For scale: what one empty wake a second costs this machine.
    QTimer bare;
    bare.setTimerType(Qt::VeryCoarseTimer);
    bare.start(1000);
    double bareNs = 0;
    const double bareTicks = IdleLoad(seconds, bareNs);
    bare.stop();
    std::printf("idle over %d s each, %% of one core: count-down + ring + sampler %.4f, without the ring %.4f, "
                "all stopped %.4f; difference %.4f (goal <= 0.1)\n",
                seconds, running, noRing, stopped, running - stopped);
    std::printf("the same from the scheduler's ns clock: %.4f, %.4f, %.4f; difference %.4f\n",
                runningNs, noRingNs, stoppedNs, runningNs - stoppedNs);
    std::printf("an empty 1000 ms QTimer alone: %.4f (stat), %.4f (ns clock)\n", bareTicks, bareNs);
    std::printf("ring frame delay %d ms, count-down ticks in the first run %d\n", ring->FrameDelay(), ticksRunning);
}

void Compare()
{
    const QString top = QStandardPaths::findExecutable(QStringLiteral("top"));
    if (top.isEmpty()) return;
    const double topMs = TimeCommand(top, {QStringLiteral("-b"), QStringLiteral("-n"), QStringLiteral("1")}, 5);
    QElapsedTimer t;
    t.start();
    TCpuMonitor mon;
    for (int i = 0; i < 1000; ++i) mon.GetCpuUsage();
    const double oursMs = double(t.nsecsElapsed()) / 1e6 / 1000;
    std::printf("one CPU sample: ours %.4f ms, top -b -n 1 %.2f ms, ratio %.4f\n", oursMs, topMs, oursMs / topMs);
}

}  // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--idle") == 0) {
            QApplication app(argc, argv);
            MeasureIdle(std::max(1, std::atoi(argv[i + 1])));
            return 0;
        }
    return RunBenchmarks(argc, argv, Compare);
}
