/*
 * Each Sample reads the process list and matches every process to its previous reading by PID and
 * name to get its processor share over the elapsed time. It then sums processes of the same name,
 * blends each name's share into an exponentially smoothed value and refills the top-five tables
 * for processor and memory. Three things carry over between calls: the per-PID times, the previous
 * clock value and the smoothed list. A sample with no usable previous one leaves the processor
 * table empty but still fills the memory table.
 */
#include "QuillVcl/Common/ProcessList.h"

#include "Platform/Errors.h"
#include "Platform/ProcessList.h"

#include <QElapsedTimer>
#include <QHash>
#include <algorithm>

namespace {

quint64 MonotonicMs()
{
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    // The +1 keeps every reading above 0, which FPrevTickCount reserves for "no sample yet".
    return quint64(clock.elapsed()) + 1;  // 0 means "no sample yet"
}

QString WithoutExe(const QString& Name)
{
    // The size check keeps a name that is just ".exe" whole.
    if (Name.size() > 4 && Name.endsWith(QStringLiteral(".exe"), Qt::CaseInsensitive))
        return Name.left(Name.size() - 4);
    return Name;
}

// Selection sort of the first min(count, 5) positions, descending by Key;
// ties keep the earlier entry.
template <class T, class K> void SelectTop5(QVector<T>& A, K Key)
{
    const int n = int(A.size());
    // Only the first min(n, 5) positions are settled, and the rest stay in any order; the strict >
    // keeps the earlier of equal keys.
    for (int i = 0; i < std::min(n, 5); ++i) {
        int best = i;
        for (int j = i + 1; j < n; ++j)
            if (Key(A[j]) > Key(A[best]))
                best = j;
        if (best != i)
            std::swap(A[i], A[best]);
    }
}

}  // namespace

TProcessListMonitor::TProcessListMonitor(const QString& Root, std::function<quint64()> Clock, int Processors)
    : FRoot(Root), FClock(Clock ? std::move(Clock) : std::function<quint64()>(&MonotonicMs)),
      FProcessors(Processors > 0 ? Processors : OnlineProcessorCount())
{
}

void TProcessListMonitor::Sample()
{
    const quint64 now = FClock();
    const quint64 elapsed = now - FPrevTickCount;
    // Two samples in the same millisecond count as having no previous one, so the division below
    // never gets a zero elapsed time.
    const bool havePrev = FPrevTickCount != 0 && elapsed != 0;

    QVector<RProcEntry> procs;
    // A failed read changes nothing: the previous samples, the clock value and both tables keep
    // their last contents.
    if (!ReadProcessList(FRoot, procs))
        return;

    QHash<quint32, int> prevByPid;
    prevByPid.reserve(FPrevSamples.size());
    for (int i = 0; i < FPrevSamples.size(); ++i)
        prevByPid.insert(FPrevSamples[i].PID, i);

    TPidSamples samples;
    samples.reserve(procs.size());
    QVector<RAggregated> agg;
    QHash<QString, int> aggIndex;
    const QString exclude = ExcludeName;
    for (const RProcEntry& e : procs) {
        const qint64 cpu = e.KernelPlusUser;
        float p = 0;
        if (havePrev && cpu > 0) {
            const auto it = prevByPid.constFind(e.PID);
            // Requiring the same name keeps a reused PID of another program from inheriting the
            // old time.
            if (it != prevByPid.constEnd() && FPrevSamples[*it].Name == e.Name) {
                const qint64 delta = cpu - FPrevSamples[*it].KernelPlusUser;
                if (delta > 0)
                    p = std::clamp(float(double(delta) / (double(elapsed) * 100.0 * FProcessors)), 0.0f, 100.0f);
            }
        }
        // Excluded processes are still recorded so their next delta can be taken; they are only
        // kept out of the totals.
        samples.append(RPidSample{e.PID, e.Name, cpu});
        if (!exclude.isEmpty() && (e.Name == exclude || WithoutExe(e.Name) == exclude))
            continue;
        const auto it = aggIndex.constFind(e.Name);
        if (it != aggIndex.constEnd()) {
            agg[*it].CpuPercent += p;
            agg[*it].WorkingSetBytes += e.ResidentBytes;
        } else {
            aggIndex.insert(e.Name, int(agg.size()));
            agg.append(RAggregated{e.Name, p, e.ResidentBytes});
        }
    }
    // The clock value and samples are replaced only after a successful read, so the next delta
    // spans back to it.
    FPrevTickCount = now;
    FPrevSamples = std::move(samples);

    if (havePrev) {
        QHash<QString, int> smoothIndex;
        for (int i = 0; i < FSmoothed.size(); ++i)
            smoothIndex.insert(FSmoothed[i].Name, i);
        QVector<bool> seen(FSmoothed.size(), false);
        for (const RAggregated& a : agg) {
            const auto it = smoothIndex.constFind(a.Name);
            if (it != smoothIndex.constEnd()) {
                // A quarter of the new share is blended in; e.g. smoothed 40 and new 80 give 30 +
                // 20 = 50.
                FSmoothed[*it].SmoothedCpu = 0.75f * FSmoothed[*it].SmoothedCpu + 0.25f * a.CpuPercent;
                seen[*it] = true;
            } else {
                // A name seen for the first time starts at its raw share, not at zero.
                FSmoothed.append(RSmoothed{a.Name, a.CpuPercent});
                seen.append(true);
            }
        }
        for (int i = 0; i < FSmoothed.size(); ++i)
            if (!seen[i])
                FSmoothed[i].SmoothedCpu *= 0.75f;
        for (int i = 0; i < FSmoothed.size();) {
            if (FSmoothed[i].SmoothedCpu < 0.01f) {
                // Swap-and-remove changes the order, which only lookups by name depend on; i is
                // not advanced, so the moved entry is checked too.
                FSmoothed[i] = FSmoothed.last();
                FSmoothed.removeLast();
            } else {
                ++i;
            }
        }
    }

    FTopCpuCount = 0;
    if (havePrev) {
        QHash<QString, float> smoothed;
        for (const RSmoothed& s : FSmoothed)
            smoothed.insert(s.Name, s.SmoothedCpu);
        for (RAggregated& a : agg) {
            const auto it = smoothed.constFind(a.Name);
            if (it != smoothed.constEnd())
                a.CpuPercent = *it;
        }
        SelectTop5(agg, [](const RAggregated& a) { return a.CpuPercent; });
        for (int i = 0; i < std::min(int(agg.size()), 5); ++i)
            if (agg[i].CpuPercent > 0)
                FTopCpu[FTopCpuCount++] = RProcessInfo{WithoutExe(agg[i].Name), agg[i].CpuPercent, agg[i].WorkingSetBytes};
    }
    // This second sort reorders agg after the processor table was copied; the memory entries carry
    // the smoothed shares set above.
    SelectTop5(agg, [](const RAggregated& a) { return a.WorkingSetBytes; });
    FTopRamCount = 0;
    for (int i = 0; i < std::min(int(agg.size()), 5); ++i)
        if (agg[i].WorkingSetBytes > 0)
            FTopRam[FTopRamCount++] = RProcessInfo{WithoutExe(agg[i].Name), agg[i].CpuPercent, agg[i].WorkingSetBytes};
}

RProcessInfo TProcessListMonitor::GetTopCpu(int Index) const
{
    // The index must be below TopCpuCount from the last Sample, not below 5.
    Assert(Index >= 0 && Index < FTopCpuCount, QStringLiteral("TopCpu index out of range"));
    return FTopCpu[Index];
}

RProcessInfo TProcessListMonitor::GetTopRam(int Index) const
{
    Assert(Index >= 0 && Index < FTopRamCount, QStringLiteral("TopRam index out of range"));
    return FTopRam[Index];
}
