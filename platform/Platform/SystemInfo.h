#pragma once
// Machine, memory, processor and process figures from /proc, /sys and
// sysconf. Every reader returns -1 / empty for what the system does not tell.
// The Parse* functions take the file's text so that tests can feed samples.

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <vector>

// Milliseconds since boot, suspended time included (CLOCK_BOOTTIME).
qint64 SystemUptimeMs();

// Physical memory and swap, bytes (from /proc/meminfo; sysconf when missing).
struct MemoryFigures {
    qint64 TotalRam = -1;
    qint64 AvailableRam = -1;   // MemAvailable: what new programs can get without swapping
    qint64 TotalSwap = -1;
    qint64 FreeSwap = -1;
};
MemoryFigures ReadMemoryFigures();
MemoryFigures ParseMemInfo(const QByteArray& procMeminfo);

// Memory of the running process, bytes (from /proc/self/status and stat).
struct ProcessMemory {
    qint64 Resident = -1;       // VmRSS
    qint64 PeakResident = -1;   // VmHWM
    qint64 PageFaults = -1;     // minor + major faults
    qint64 Private = -1;        // anonymous memory in RAM or swap: RssAnon + VmSwap
    qint64 PeakPrivate = -1;    // largest Private seen by this process's queries
    qint64 VirtualSize = -1;    // VmSize
    qint64 PageTables = -1;     // VmPTE: kernel memory held for the process
};
ProcessMemory ReadProcessMemory();
ProcessMemory ParseProcessStatus(const QByteArray& procStatus, const QByteArray& procStat);

// Size of the user address space of this process (RLIMIT_AS when set).
qint64 AddressSpaceSize();

// Processors this process may keep busy: the CPUs of its affinity mask
// (sched_getaffinity), fewer when the cgroup's CPU quota allows less time
// (rounded up); at least 1. Worker pools size themselves by it.
int UsableCpuCount();
// CPUs a cgroup v2 "cpu.max" text ("quota period" or "max period") allows,
// rounded up; -1 when unlimited or unreadable.
int ParseCgroupCpuMax(const QByteArray& cpuMax);

// Processor 0 as /proc/cpuinfo describes it.
struct CpuInfo {
    QString VendorId;           // "GenuineIntel"
    QString ModelName;          // "Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz"
    int Family = -1;
    int Model = -1;
    int Stepping = -1;
    int MHz = -1;               // "cpu MHz", rounded
};
CpuInfo ReadCpuInfo();
CpuInfo ParseCpuInfo(const QByteArray& procCpuinfo);
// "Intel64 Family 6 Model 158 Stepping 10" (the Windows processor identifier
// form); empty without family and model.
QString CpuIdentifierText(const CpuInfo& info, const QString& machine);
QString MachineArchitecture(); // uname machine, "x86_64"
// Nominal speed: cpufreq's maximum of cpu0, else cpuinfo's "cpu MHz"; -1 when unknown.
int CpuNominalMHz();
// The 12-character vendor text of CPUID leaf 0; false where there is no CPUID.
bool CpuIdVendor(QString& vendor);

// Host name (gethostname); empty on failure.
QString HostName();
// Login name of the effective user; empty when unknown.
QString LogonUserName();

// System-wide processor time from the first line of /proc/stat, in clock
// ticks: Idle is idle + iowait, Total the first eight fields (user, nice,
// system, idle, iowait, irq, softirq, steal; guest time is already inside
// user and nice).
struct CpuTimes {
    qint64 Idle = 0;
    qint64 Total = 0;
};
// Processor time this process has used so far, all its threads, in ns.
int64_t ProcessCpuNs();
// Processor time so far of one thread of this process (its kernel id), ns;
// -1 when it has ended.
int64_t ThreadCpuNs(int Tid);
// Kernel ids of this process's threads now.
std::vector<int> ProcessThreadIds();

// False unless the text starts with a "cpu" line of at least four numbers.
bool ParseCpuTimes(const QByteArray& procStat, CpuTimes& out);
// One non-blocking read of /proc/stat; false when it cannot be read or parsed.
bool ReadCpuTimes(CpuTimes& out);
