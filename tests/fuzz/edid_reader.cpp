// Fuzz target of the EDID reader: any bytes give a result within the block,
// texts of printable ASCII only, and an ID fit for an INI section.
#include "AllocLimit.h"

#include "Platform/Edid.h"
#include "Platform/Monitors.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    AllocLimit limit(64 * 1024);
    const TEdidInfo e = ParseEdid(bytes);
    if (e.Valid && size < 128)
        std::abort();
    if (e.Name.size() > 13 || e.SerialText.size() > 13 || (e.Valid && e.Maker.size() != 3))
        std::abort();
    for (const QString& s : {e.Name, e.SerialText, e.Maker})
        for (const QChar c : s)
            if (c.unicode() < 0x20 || c.unicode() >= 0x7F)
                std::abort();
    const QString id = MonitorDeviceId(&e, QStringLiteral("DP-1"), QString(), 0);
    if (id.isEmpty() || id.contains(QLatin1Char(']')) || id.contains(QLatin1Char('[')) || id.contains(QLatin1Char('='))
        || id.contains(QLatin1Char('\n')))
        std::abort();
    return 0;
}
