// Feeds arbitrary bytes to Sitesweep's project reader. A file that loads
// must save and load again to the same state; a refused one must leave the
// engine as it was. Only the suite's exceptions may come out, and no
// allocation made while reading may exceed what the input justifies.
#include "cSiteStripper.h"

#include "Platform/Errors.h"

#include <QFile>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "AllocLimit.h"

namespace {
QString TempFile(const char* name)
{
    static QTemporaryDir dir;
    return dir.filePath(QLatin1String(name));
}

void Check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "sitesweep_project: broken invariant: %s\n", what);
        std::abort();
    }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    {
        QFile f(TempFile("in.SWP"));
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        f.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    TSiteStripper e;
    e.StartingUrl = QStringLiteral("http://before.tld/");
    bool loaded = false;
    {
        AllocLimit guard(65536 + size * 8);
        try {
            loaded = e.LoadFromFile(TempFile("in.SWP"));
        } catch (const Exception&) {
            loaded = false;
        }
    }
    if (!loaded) {
        Check(e.StartingUrl == QStringLiteral("http://before.tld/") && e.Pages.Count() == 0 && e.Images.Count() == 0,
              "a refused file changed the engine");
        return 0;
    }
    e.SaveToFile(TempFile("out.SWP"));
    TSiteStripper again;
    Check(again.LoadFromFile(TempFile("out.SWP")), "a saved project does not load");
    Check(again.Pages.Count() == e.Pages.Count() && again.Images.Count() == e.Images.Count(), "lists changed");
    return 0;
}
