// Fuzzes the /proc/stat reader with outside text: no crash, and a parsed
// line gives times that cannot make the load leave 0..100.
#include "Platform/SystemInfo.h"
#include "QuillVcl/Common/PowerSettings.h"

#include <QByteArray>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray text(reinterpret_cast<const char*>(data), qsizetype(size));
    CpuTimes first, second;
    if (!ParseCpuTimes(text, first)) return 0;
    if (first.Idle < 0 || first.Total < first.Idle) std::abort();
    // The same text once more, then shifted: both samples stay in range.
    TCpuMonitor mon;
    mon.GetCpuUsage(first.Idle, first.Total);
    const qsizetype cut = text.indexOf('\n');
    second = first;
    ParseCpuTimes(cut > 0 ? text.left(cut) : text, second);
    const int load = mon.GetCpuUsage(second.Idle + (first.Idle & 7), second.Total + (first.Total & 15));
    if (load < 0 || load > 100) std::abort();
    return 0;
}
