#include "QuillVcl/Common/SystemInfo.h"

#include "Platform/Errors.h"
#include "Platform/SystemInfo.h"

#include <cmath>

double GetWindowsUptimeDays()
{
    return static_cast<double>(qMax<qint64>(0, SystemUptimeMs())) / 1000.0 / 86400.0;
}

QString FloatToStrDecimals(int Decimals, double Value)
{
    Assert(!std::isnan(Value), QStringLiteral("Float number is NAN!"));
    if (std::isinf(Value))
        return Value > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
    // General format with 15 significant digits, exponent as "E-5".
    QString s = QString::number(Value, 'g', 15);
    QString exponent;
    const qsizetype e = s.indexOf(QLatin1Char('e'));
    if (e >= 0) {
        exponent = QStringLiteral("E") + QString::number(s.mid(e + 1).toInt());
        s.truncate(e);
    }
    s.replace(QLatin1Char(','), QLatin1Char('.'));
    const qsizetype dot = s.indexOf(QLatin1Char('.'));
    if (dot >= 0) {
        s.truncate(dot + 1 + qMax(0, Decimals));
        if (s.endsWith(QLatin1Char('.')))
            s.chop(1);
    }
    return s + exponent;
}

QString FormatMemSize(int Decimals, qint64 Size)
{
    constexpr qint64 KB = 1024, MB = KB * 1024, GB = MB * 1024, TB = GB * 1024;
    if (Size == 0)
        return QStringLiteral("0 Bytes");
    if (Size < KB)
        return QString::number(Size) + QStringLiteral(" bytes");
    if (Size < MB)
        return FloatToStrDecimals(Decimals, static_cast<double>(Size) / KB) + QStringLiteral(" KB");
    if (Size < GB)
        return FloatToStrDecimals(Decimals, static_cast<double>(Size) / MB) + QStringLiteral(" MB");
    if (Size < TB)
        return FloatToStrDecimals(Decimals, static_cast<double>(Size) / GB) + QStringLiteral(" GB");
    return QStringLiteral(" Huge size!");
}

qint64 GetTotalRam()
{
    return qMax<qint64>(0, ReadMemoryFigures().TotalRam);
}

QString GetTotalRamStr()
{
    return FloatToStrDecimals(2, static_cast<double>(GetTotalRam()) / 1073741824.0) + QStringLiteral(" GB");
}

QString GetFreeRamStr()
{
    return FormatMemSize(2, qMax<qint64>(0, ReadMemoryFigures().AvailableRam));
}

int GetMemoryLoad()
{
    const MemoryFigures m = ReadMemoryFigures();
    if (m.TotalRam <= 0 || m.AvailableRam < 0)
        return 0;
    const qint64 used = qMax<qint64>(0, m.TotalRam - m.AvailableRam);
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
