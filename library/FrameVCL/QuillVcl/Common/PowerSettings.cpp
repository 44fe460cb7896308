/*
 * TCpuMonitor turns cumulative idle and total tick counts into the load over the interval since
 * its previous reading, and keeps the last 10 loads in a ring. TPowerSettings samples it only when
 * asked, rate-limited by its Clock to one sample per kSampleMs. It answers busy queries from the
 * last stored load first and the power source second.
 */
#include "QuillVcl/Common/PowerSettings.h"

#include "QuillVcl/Common/Power.h"
#include "Platform/SystemInfo.h"

#include <QElapsedTimer>
#include <algorithm>
#include <cmath>

int TCpuMonitor::GetCpuUsage()
{
    CpuTimes t;
    if (!ReadCpuTimes(t)) return -1;
    return GetCpuUsage(t.Idle, t.Total);
}

int TCpuMonitor::GetCpuUsage(qint64 Idle, qint64 Total)
{
    // A zero previous total marks an unprimed monitor: the first reading is stored, 0 is returned
    // and the history stays empty.
    if (FPrevTotal == 0) {
        FPrevIdle = Idle;
        FPrevTotal = Total;
        return 0;
    }
    const qint64 idleDelta = Idle - FPrevIdle;
    const qint64 totalDelta = Total - FPrevTotal;
    FPrevIdle = Idle;
    FPrevTotal = Total;
    // Counters that did not advance or went backwards give 0 and leave the history untouched.
    if (totalDelta <= 0) return 0;
    // Example: idle 100→150 and total 1000→1200 give idleDelta 50, totalDelta 200, share =
    // 150·100/200 = 75.
    const double share = double(totalDelta - idleDelta) * 100.0 / double(totalDelta);
    // With the default rounding mode 62.5 becomes 62 and 63.5 becomes 64; the clamp keeps odd
    // deltas inside 0..100.
    const int load = int(std::clamp(std::nearbyint(share), 0.0, 100.0));  // ties to even
    FHistory[FIndex] = load;
    FIndex = (FIndex + 1) % 10;
    if (FCount < 10) ++FCount;
    return load;
}

int TCpuMonitor::GetAverageCpuUsage() const
{
    if (FCount == 0) return 0;
    int sum = 0;
    // Slots 0..FCount-1 are exactly the filled ones, because FIndex starts at 0; integer division
    // truncates, so 33 and 34 average to 33.
    for (int i = 0; i < FCount; ++i) sum += FHistory[i];
    return sum / FCount;
}

TPowerSettings::TPowerSettings()
{
    Reset();
    Clock = [] {
        // The static lives in the lambda, so every TPowerSettings shares one epoch, started by the
        // first Clock call.
        static const QElapsedTimer start = [] {
            QElapsedTimer t;
            t.start();
            return t;
        }();
        return start.elapsed();
    };
}

void TPowerSettings::Reset()
{
    CheckBatteries = true;
    NotifyPowerChange = true;
    HighCpuThreshold = 80;
    LastCpuUsage = 0;
}

void TPowerSettings::Sample()
{
    const int load = FCpuMon.GetCpuUsage();
    // A failed read keeps the previous load, but the time stamp below still moves on, so the read
    // is not retried before kSampleMs.
    if (load >= 0) LastCpuUsage = load;
    FLastSampleMs = Clock();
    FSampled = true;
}

void TPowerSettings::SampleIfDue()
{
    // Example: last sample at 5000 ms; a call at 6999 does nothing and one at 7000 samples.
    if (!FSampled || Clock() - FLastSampleMs >= kSampleMs) Sample();
}

bool TPowerSettings::CpuIsBusy() const
{
    return !BusyReason().isEmpty();
}

QString TPowerSettings::BusyReason() const
{
    if (LastCpuUsage >= HighCpuThreshold)
        return QStringLiteral("the CPU load is %1 %, at or above the %2 % set in the power settings")
            .arg(LastCpuUsage)
            .arg(HighCpuThreshold);
    // Only reached when the load did not decide, so the power source is not read on a busy CPU.
    if (CheckBatteries && GetPowerStatus() == pwTypeBat)
        return QStringLiteral("the computer runs on battery and the power settings hold changes back on battery");
    return QString();
}
