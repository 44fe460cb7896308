// Fuzzes the rich log's RTF reader with any bytes (a damaged or foreign
// "Download log.rtf"): no crash, and no line longer than the input.
#include "QuillVcl/Visual/RichLog.h"

#include <QByteArray>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray rtf(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto lines = ParseRtfLines(rtf, 0);
    qsizetype total = 0;
    for (const auto& l : lines)
        total += l.Text.size();
    if (total > rtf.size() || lines.size() > rtf.size() + 1)
        std::abort();
    return 0;
}
