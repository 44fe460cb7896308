/*
 * Builds the memory-use sentence from this process's resident size and the machine's RAM.
 */
#include "MemUsage.h"

#include "Platform/SystemInfo.h"
#include "QuillCore.h"

QString MemUsageText(qint64 Resident, qint64 TotalRam)
{
    // Example: 200 of 8000 units gives 2.5. Zero or negative input gives 0.
    const double percent = TotalRam > 0 && Resident >= 0 ? double(Resident) * 100.0 / double(TotalRam) : 0.0;
    return QStringLiteral("Right now Velora uses less than ") + Real2Str(percent, 2, true)
           + QStringLiteral("% of your computer memory. When minimized it takes even less.");
}

QString MemUsageText() { return MemUsageText(ReadProcessMemory().Resident, ReadMemoryFigures().TotalRam); }
