// The AI cache's index from damaged bytes: the reader never raises, every
// entry it keeps has a plain cache file name and positive sizes, no two
// entries share a key or a file, and what it kept writes and reads back to
// the same entries.
#include "VmAICache.h"

#include <QByteArray>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    const QByteArray in(reinterpret_cast<const char*>(Data), qsizetype(Size));
    QStringList warnings;
    const QList<TAICacheEntry> entries = TVmAICache::ParseIndex(in, &warnings);
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const TAICacheEntry& e = entries[i];
        if (!TVmAICache::IsCacheFileName(e.CacheFile) || e.CacheFile.contains(QLatin1Char('/')) || e.TargetW <= 0
            || e.TargetH <= 0 || e.SourcePath.isEmpty())
            std::abort();
        for (qsizetype j = 0; j < i; ++j)
            if (entries[j].CacheFile == e.CacheFile
                || (entries[j].SourcePath == e.SourcePath && entries[j].TargetW == e.TargetW
                    && entries[j].TargetH == e.TargetH))
                std::abort();
    }
    const QList<TAICacheEntry> again = TVmAICache::ParseIndex(TVmAICache::BuildIndex(entries));
    if (again.size() != entries.size())
        std::abort();
    for (qsizetype i = 0; i < entries.size(); ++i)
        if (again[i].SourcePath != entries[i].SourcePath || again[i].CacheFile != entries[i].CacheFile
            || again[i].TargetW != entries[i].TargetW || again[i].FileSize != entries[i].FileSize)
            std::abort();
    return 0;
}
