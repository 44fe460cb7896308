// Sitesweep's project with 5,000, 20,000 and 50,000 made folders and a
// journal naming as many more: its load (on the window thread, the journal's
// lines joining the list), beside the load of the same project without made
// folders. The folders' share grows with their count alone: 50,000 take
// about ten times 5,000.
#include "BenchCompare.h"
#include "QuietSiteLog.h"

#include "cMadeFolders.h"
#include "cSiteStripper.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <cstdio>

namespace {

// A project of 2,000 pages and 2,000 pictures with Count made folders, and a
// journal naming Count more of it.
struct Project {
    QTemporaryDir dir;
    QString file = dir.filePath(QStringLiteral("WebSite.SWP"));
    QString journal = dir.filePath(QStringLiteral("Made folders.txt"));
    explicit Project(int Count)
    {
        QuietSiteLog log;
        TSiteStripper e;
        e.SetLog(&log);
        e.Journal = journal;
        e.FileName = file;
        e.SiteRoot = QStringLiteral("http://www.d.tld");
        for (int i = 0; i < 2000; ++i) {
            e.Pages.AddUrl(QStringLiteral("http://www.d.tld/gallery/page%1.html").arg(i));
            e.Images.AddImg(QStringLiteral("http://www.d.tld/pics/%1.jpg").arg(i), QString(), 800, 600,
                            QStringLiteral("http://www.d.tld/"));
        }
        const QString root = dir.path() + QStringLiteral("/www.d.tld/gallery/");
        for (int i = 0; i < Count; ++i)
            e.MadeFolders.Add({root + QString::number(i), 2049, quint64(1000000 + i), 1797499235702553646 + i});
        e.Save();
        for (int i = 0; i < Count; ++i)
            NoteMadeFolder(journal, e.SecretsId, {root + QStringLiteral("j") + QString::number(i), 2049, quint64(2000000 + i), 0});
    }
};

double LoadMs(const Project& P)
{
    return TimeOurs([&] {
        QuietSiteLog log;
        TSiteStripper e;
        e.SetLog(&log);
        e.Journal = P.journal;
        return e.LoadFromFile(P.file) && e.MadeFolders.Count() >= 0;
    });
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const Project none(0);
    const double base = LoadMs(none);
    std::printf("%-34s %10s %10s %8s\n", "load of the project", "ours ms", "peer ms", "ratio");
    std::printf("%-34s %10.1f %10s %8s\n", "without made folders (the peer)", base, "-", "-");
    double first = -1;
    for (const int count : {5000, 20000, 50000}) {
        const Project p(count);
        const double ms = LoadMs(p);
        if (first < 0)
            first = ms - base;
        char what[64];
        std::snprintf(what, sizeof what, "with %d + %d in the journal", count, count);
        std::printf("%-34s %10.1f %10.1f %8.2f   (folders alone %.1f ms, %.1fx of 5,000)\n", what, ms, base, ms / base,
                    ms - base, (ms - base) / first);
    }
    return 0;
}
