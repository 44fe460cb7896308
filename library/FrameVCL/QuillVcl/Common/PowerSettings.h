#pragma once
// The power gate that still-picture plug-ins ask before every automatic
// wallpaper change, and the system-wide CPU-load sampler it and the CPU
// overlay use. The main window owns one TPowerSettings and hands it down to
// the monitors and plug-ins; the power window edits its fields. It has no
// timer of its own: the load is sampled when asked, at most every 2000 ms,
// by the count-downs' ticks while the load gate is on and by the power page
// while it shows the load, so it never wakes the program by itself. Main
// thread; it reads or writes no file.

#include <QString>
#include <QtGlobal>
#include <functional>

// System-wide CPU load between two samples, with the last 10 loads. An
// all-zero record is the start state; the first sample only primes it.
struct TCpuMonitor {
    qint64 FPrevIdle = 0;    // idle + iowait at the previous sample, clock ticks
    qint64 FPrevTotal = 0;   // all processor time at the previous sample
    int FHistory[10] = {};   // loads in percent
    int FCount = 0;          // filled slots, 0..10
    int FIndex = 0;          // next slot, 0..9

    // Load in percent since the previous call (0 on the first); -1 when the
    // system's times cannot be read, which changes nothing. One read of
    // /proc/stat; never blocks.
    int GetCpuUsage();
    // The same from given times (what GetCpuUsage does after reading them).
    int GetCpuUsage(qint64 Idle, qint64 Total);
    // Average of the filled slots (integer division); 0 when none is filled.
    int GetAverageCpuUsage() const;
};

class TPowerSettings {
public:
    TPowerSettings();
    TPowerSettings(const TPowerSettings&) = delete;
    TPowerSettings& operator=(const TPowerSettings&) = delete;

    // Defaults: battery counts, power changes announced, threshold 80 %, load 0.
    void Reset();
    // True when the last load is at or above the threshold, or, with
    // CheckBatteries on, when the computer runs on battery. The power source
    // is read only when the load does not decide; an unknown power source
    // counts as not on battery. Never raises.
    bool CpuIsBusy() const;
    // Why CpuIsBusy says busy, as a clause for the log and the tile ("the
    // CPU load is 93 %, at or above ..."); empty when not busy.
    QString BusyReason() const;

    // Stores the load since the previous sample unless the sample failed.
    void Sample();
    // Sample() when none was taken yet or the last one is kSampleMs old.
    void SampleIfDue();
    // Whether the load can stop a change (a threshold of 101 never trips).
    bool LoadGateOn() const { return HighCpuThreshold <= 100; }
    static constexpr qint64 kSampleMs = 2000;

    bool CheckBatteries = true;
    bool NotifyPowerChange = true;   // read by the power window
    int HighCpuThreshold = 80;       // percent; 101 never trips
    int LastCpuUsage = 0;            // percent
    std::function<qint64()> Clock;   // monotonic milliseconds; tests replace it

private:
    TCpuMonitor FCpuMon;
    qint64 FLastSampleMs = 0;
    bool FSampled = false;
};
