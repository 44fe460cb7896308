// Loads arbitrary bytes as a ".logbin" file into single- and multi-threaded
// logs. Only the suite's exceptions may come out; a failed load leaves the
// lines as they were, and a loaded file saves and loads back to the same text.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "Platform/Errors.h"
#include "QuillCore/LogRam.h"

namespace {
QTemporaryDir* gDir = nullptr;

void Check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "logbin fuzz: %s\n", what);
        std::abort();
    }
}

void LoadInto(TRamLog& log, const QString& path)
{
    log.Clear();
    log.AddInfo("sentinel");
    bool loaded = false;
    try {
        loaded = log.LoadFromFile(path);
    } catch (const Exception&) {
        Check(log.Count(false, lvDebug) == 1, "a failed load changed the lines");
        return;
    }
    if (!loaded) {
        Check(log.Count(false, lvDebug) == 1, "a refused file changed the lines");
        return;
    }
    const QString text = log.GetAsText();
    log.Count(true, lvWarnings);
    const QString again = gDir->filePath("again.logbin");
    log.SaveToFile(again);
    TRamLog back(false, nullptr, false);
    Check(back.LoadFromFile(again), "a saved log does not load");
    Check(back.GetAsText() == text, "a saved log loads back different");
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!gDir) {
        // Memory-backed when available: the input goes through a real file each run.
        const bool shm = QDir(QStringLiteral("/dev/shm")).exists();
        gDir = shm ? new QTemporaryDir(QStringLiteral("/dev/shm/velora-logbin-XXXXXX")) : new QTemporaryDir;
    }
    static TRamLog single(false, nullptr, false);
    static TRamLog multi(false, nullptr, true);
    const QString path = gDir->filePath("in.logbin");
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 0;
        f.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    LoadInto(single, path);
    LoadInto(multi, path);
    return 0;
}
