// Fuzzes the per-process /proc readers with outside text: the stat line
// (a name may hold anything, the fields follow the last ")") and the
// command line. No crash; a parsed line gives non-negative figures and a
// name taken from inside the text.
#include "Platform/ProcessList.h"

#include <QByteArray>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray text(reinterpret_cast<const char*>(data), qsizetype(size));
    RProcStat s;
    if (ParseProcStat(text, s)) {
        if (s.UTimeTicks < 0 || s.STimeTicks < 0 || s.RssPages < 0) std::abort();
        if (s.Comm.size() > text.size()) std::abort();
    }
    const QString name = CommandName(text);
    if (name.contains(QLatin1Char('/'))) std::abort();
    return 0;
}
