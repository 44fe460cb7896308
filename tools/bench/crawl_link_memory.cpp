// Peak memory of Sitesweep's crawl on pages that name very many pictures:
// one 31 MB page of 1,200,000 distinct `<img src>` (under the page cap), and
// a crawl of a start page linking three such pages, through the engine with
// its real caps ("Collect images" off: the lists are built, nothing is
// downloaded). Beside it `wget -r -l 1 -p` of the same page, stopped after
// as many seconds as our crawl took (at least 5). Peak resident memory
// above the idle process (VmHWM after clear_refs; the server's copy of the
// pages is in idle). Goal: under 300 MB whatever a page names. Run with
// --compare.
#include "BenchCompare.h"

#include "QuietSiteLog.h"
#include "cSiteStripper.h"
#include "support/LocalHttpServer.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <cstdio>
#include <malloc.h>

namespace {

void BM_Nothing(benchmark::State& state)
{
    for (auto _ : state) {
    }
}
BENCHMARK(BM_Nothing);

// Count distinct pictures under Folder, as img tags.
QByteArray FloodPage(const QByteArray& Folder, int Count)
{
    QByteArray page = "<html><body>\n";
    page.reserve(qsizetype(Count) * 27 + 64);
    for (int i = 0; i < Count; ++i)
        page += "<img src=\"/" + Folder + "/" + QByteArray::number(1000000 + i) + ".jpg\">";
    return page + "</body></html>";
}

void Wget(const LocalHttpServer& Srv, const QString& Url, double OursMs)
{
    const qsizetype before = Srv.Requests().size();
    QTemporaryDir wdir;
    const int seconds = qMax(5, int(OursMs / 1000.0 + 0.999));
    QProcess p;
    p.setWorkingDirectory(wdir.path());
    p.start(QStringLiteral("/usr/bin/time"),
            {QStringLiteral("-f"), QStringLiteral("%M"), QStringLiteral("timeout"), QString::number(seconds),
             QStringLiteral("wget"), QStringLiteral("-q"), QStringLiteral("-r"), QStringLiteral("-l"), QStringLiteral("1"),
             QStringLiteral("-p"), Url});
    if (!p.waitForFinished(600000)) {
        std::printf("  wget did not finish\n");
        return;
    }
    const QList<QByteArray> err = p.readAllStandardError().trimmed().split('\n');
    const long kib = err.isEmpty() ? -1 : err.last().trimmed().toLong();
    std::printf("  wget -r -l 1 -p, stopped after %d s: %lld requests, peak %.1f MiB (whole process)\n", seconds,
                qint64(Srv.Requests().size() - before), kib / 1024.0);
}

void Compare()
{
    constexpr int kLinks = 1200000;
    LocalHttpServer srv;
    const QByteArray big = FloodPage("a", kLinks);
    srv.SetHtml(QStringLiteral("/flood.html"), big);
    for (const char* f : {"b", "c", "d"})
        srv.SetHtml(QStringLiteral("/%1.html").arg(QLatin1String(f)), FloodPage(f, kLinks));
    srv.SetHtml(QStringLiteral("/start.html"),
                "<html><body><a href=\"/b.html\">b</a> <a href=\"/c.html\">c</a> <a href=\"/d.html\">d</a></body></html>");
    std::printf("A page of %d distinct img tags: %.1f MB\n", kLinks, big.size() / 1e6);

    struct Case { const char* Name; const char* Path; };
    for (const Case& c : {Case{"one page of 1,200,000 pictures", "/flood.html"},
                          Case{"a crawl of three such pages", "/start.html"}}) {
        QTemporaryDir dir;
        QuietSiteLog log;
        TSiteStripper e;
        e.SetLog(&log);
        e.FileName = dir.filePath(QStringLiteral("Project.SWP"));
        e.ServerDelay = 0;
        e.SaveImages = false;
        // What the case before freed goes back to the system first.
        ::malloc_trim(0);
        const qint64 idle = SelfStatusKb("VmRSS:");
        ResetPeakRss();
        QElapsedTimer t;
        t.start();
        e.Start(srv.Url(QString::fromLatin1(c.Path)));
        while (e.Busy())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        const double ms = double(t.nsecsElapsed()) / 1e6;
        const qint64 peak = SelfStatusKb("VmHWM:");
        std::printf("Sitesweep, %s: %.0f ms, %d pictures kept in the list, %d pages, "
                    "peak %.1f MiB above idle (goal < 300)\n",
                    c.Name, ms, e.Images.Count(), e.Pages.Count(), double(peak - idle) / 1024.0);
        Wget(srv, srv.Url(QString::fromLatin1(c.Path)), ms);
    }
}

}  // namespace

int main(int argc, char** argv) { return RunBenchmarks(argc, argv, Compare); }
