#pragma once
// Which programs use the processor and the memory: each Sample reads every
// running process (Platform/ProcessList.h), adds up the processes of one
// name, smooths each name's processor share over the samples and keeps the
// top five by processor share and by resident memory. The CPU overlay
// samples it every 1.5 s on the main thread. One thread only.

#include <QString>
#include <QVector>
#include <cstdint>
#include <functional>

struct RProcessInfo {
    QString Name;
    float CpuPercent = 0;        // percent of the whole machine
    qint64 WorkingSetBytes = 0;  // resident memory
};

// One process at the previous sample.
struct RPidSample {
    quint32 PID = 0;
    QString Name;
    qint64 KernelPlusUser = 0;  // 100 ns units
};
using TPidSamples = QVector<RPidSample>;

class TProcessListMonitor {
public:
    struct RAggregated {
        QString Name;
        float CpuPercent = 0;
        qint64 WorkingSetBytes = 0;
    };
    struct RSmoothed {
        QString Name;
        float SmoothedCpu = 0;
    };

    // Root: the proc folder; Clock: monotonic milliseconds (never 0 in use);
    // Processors: the online processor count (0 asks the system).
    explicit TProcessListMonitor(const QString& Root = QStringLiteral("/proc"),
                                 std::function<quint64()> Clock = {}, int Processors = 0);

    void Sample();
    int TopCpuCount() const { return FTopCpuCount; }
    int TopRamCount() const { return FTopRamCount; }
    // Descending; asserts "TopCpu index out of range" / "TopRam index out of range".
    RProcessInfo GetTopCpu(int Index) const;
    RProcessInfo GetTopRam(int Index) const;
    const QVector<RSmoothed>& Smoothed() const { return FSmoothed; }

    // A process name to leave out; empty means none. A name equal to it, or
    // equal to it once a final ".exe" is dropped, is left out.
    QString ExcludeName;

private:
    QString FRoot;
    std::function<quint64()> FClock;
    int FProcessors = 1;
    TPidSamples FPrevSamples;
    quint64 FPrevTickCount = 0;
    RProcessInfo FTopCpu[5];
    RProcessInfo FTopRam[5];
    int FTopCpuCount = 0;
    int FTopRamCount = 0;
    QVector<RSmoothed> FSmoothed;
};
