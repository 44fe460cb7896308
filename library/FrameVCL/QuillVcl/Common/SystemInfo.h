#pragma once
// System and process figures for display (about window, hardware overlay,
// monitors) and size formatting. Figures come
// from /proc, /sys and sysconf (Platform/SystemInfo.h).

#include <QString>

// Days since the system started.
double GetWindowsUptimeDays();

// Shortest text of Value with at most Decimals digits behind the point
// (cut, not rounded; "." as separator). Asserts "Float number is NAN!".
QString FloatToStrDecimals(int Decimals, double Value);
// "0 Bytes", "<n> bytes", "<x> KB", "<x> MB", "<x> GB" or " Huge size!".
QString FormatMemSize(int Decimals, qint64 Size);

// Physical memory
qint64 GetTotalRam();          // bytes
QString GetTotalRamStr();      // "15.55 GB"
QString GetFreeRamStr();       // available memory, FormatMemSize with 2 decimals
int GetMemoryLoad();           // percent of physical memory in use

// Commit and address-space figures: 4 total page file (RAM + swap),
// 5 available page file (available RAM + free swap), 6 total virtual
// (this process's address space), 7 available virtual; other kinds 0.
qint64 GetMemStatus(int Kind);
QString GetMemStatusStr(int Kind);   // MB with 1 decimal

// Memory counters of this process: 1 working set (resident), 2 page faults,
// 3 peak working set, 4..7 pool usage (Linux keeps none: 0), 8 private
// memory (anonymous, in RAM or swap), 9 its peak as seen by these queries.
// 0 when the figure cannot be read; any other kind raises.
qint64 GetProcessMemCounter(int Kind);
qint64 GetWorkingSet();
QString GetWorkingSetStr();
QString GetPeakWorkingSetStr();

// Processor
QString GetCpuVendor();        // "GenuineIntel", or "Unknown CPU vendor"
QString GetCpuIdentifier();    // "Intel64 Family 6 Model 158 Stepping 10"; empty when unknown
int GetCpuSpeedMHz();          // nominal speed; -1 when unknown
