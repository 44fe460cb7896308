/*
 * Turns the platform's raw uptime, memory, process and processor readings into the numbers and
 * texts shown to the user. Each call reads fresh figures and none are cached. Negative readings
 * mark a figure that could not be read, and they are clamped to zero before use.
 */
#include "QuillVcl/Common/SystemInfo.h"

#include "Platform/Errors.h"
#include "Platform/SystemInfo.h"
#include "QuillCore.h"
#include "QuillCore/CutDecimals.h"

#include <cmath>

double GetWindowsUptimeDays()
{
    // Milliseconds to days: 43,200,000 ms gives 0.5.
    return static_cast<double>(qMax<qint64>(0, SystemUptimeMs())) / 1000.0 / 86400.0;
}

QString FloatToStrDecimals(int Decimals, double Value) { return CutDecimals(Decimals, Value, true); }

QString FormatMemSize(int Decimals, qint64 Size)
{
    // FormatBytesWith picks the unit. Each scaled value is cut, not rounded, to Decimals digits,
    // and the last text stands for sizes beyond its units.
    return FormatBytesWith(Size, [Decimals](double v) { return FloatToStrDecimals(Decimals, v); },
                           QStringLiteral(" Huge size!"));
}

qint64 GetTotalRam()
{
    return qMax<qint64>(0, ReadMemoryFigures().TotalRam);
}

QString GetTotalRamStr()
{
    // Divides by 2^30, so the "GB" here is a binary gigabyte.
    return FloatToStrDecimals(2, static_cast<double>(GetTotalRam()) / 1073741824.0) + QStringLiteral(" GB");
}

QString GetFreeRamStr()
{
    return FormatMemSize(2, qMax<qint64>(0, ReadMemoryFigures().AvailableRam));
}

int GetMemoryLoad()
{
    const MemoryFigures m = ReadMemoryFigures();
    // Unreadable figures give 0 instead of a division by zero.
    if (m.TotalRam <= 0 || m.AvailableRam < 0)
        return 0;
    const qint64 used = qMax<qint64>(0, m.TotalRam - m.AvailableRam);
    // Gives an integer percent, truncated: total 3 and available 1 give 200/3 = 66.
    return static_cast<int>(used * 100 / m.TotalRam);
}

qint64 GetMemStatus(int Kind)
{
    const auto orZero = [](qint64 v) { return qMax<qint64>(0, v); };
    switch (Kind) {
    case 4: {
        const MemoryFigures m = ReadMemoryFigures();
        return orZero(m.TotalRam) + orZero(m.TotalSwap);
    }
    case 5: {
        const MemoryFigures m = ReadMemoryFigures();
        return orZero(m.AvailableRam) + orZero(m.FreeSwap);
    }
    case 6:
        return AddressSpaceSize();
    case 7:
        // A process larger than the address space still gives 0, not a negative figure.
        return qMax<qint64>(0, AddressSpaceSize() - orZero(ReadProcessMemory().VirtualSize));
    default:
        return 0;
    }
}

QString GetMemStatusStr(int Kind)
{
    return FloatToStrDecimals(1, static_cast<double>(GetMemStatus(Kind)) / 1048576.0) + QStringLiteral(" MB");
}

qint64 GetProcessMemCounter(int Kind)
{
    // Kinds outside 1..9 raise before anything is read.
    if (Kind < 1 || Kind > 9)
        throw Exception(QStringLiteral("A call to an OS function failed"));
    const ProcessMemory p = ReadProcessMemory();
    qint64 v = 0;
    switch (Kind) {
    case 1: v = p.Resident; break;
    case 2: v = p.PageFaults; break;
    case 3: v = p.PeakResident; break;
    case 8: v = p.Private; break;
    case 9: v = p.PeakPrivate; break;
    // Kinds 4 to 7 fall here.
    default: v = 0; break; // pool figures: none on Linux
    }
    return qMax<qint64>(0, v);
}

qint64 GetWorkingSet()
{
    return GetProcessMemCounter(1);
}

QString GetWorkingSetStr()
{
    return FormatMemSize(2, GetProcessMemCounter(1));
}

QString GetPeakWorkingSetStr()
{
    return FormatMemSize(2, GetProcessMemCounter(3));
}

QString GetCpuVendor()
{
    QString vendor;
    return CpuIdVendor(vendor) ? vendor : QStringLiteral("Unknown CPU vendor");
}

QString GetCpuIdentifier()
{
    return CpuIdentifierText(ReadCpuInfo(), MachineArchitecture());
}

int GetCpuSpeedMHz()
{
    return CpuNominalMHz();
}
