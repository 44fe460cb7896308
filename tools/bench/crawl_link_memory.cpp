// Peak memory of Sitesweep's crawl on pages that name very many pictures:
// one 31 MB page of 1,200,000 distinct `<img src>` (under the page cap), and
// a crawl of a start page linking three such pages, through the engine with
// its real caps ("Collect images" off: the lists are built, nothing is
// downloaded). Beside it `wget -r -l 1 -p` of the same page, stopped after
// as many seconds as our crawl took (at least 5). Each case runs in a
// process of its own; peak resident memory above the idle process (VmHWM
// after clear_refs; the server's copy of the pages is in idle) and of the
// whole process. Goal: under 300 MB whatever a page names. Run with
// --compare.
#include "BenchCompare.h"

#include "QuietSiteLog.h"
#include "cSiteStripper.h"
#include "support/LocalHttpServer.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <cstdio>
#include <iterator>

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

struct Case {
    const char* Name;
    const char* Path;
};
const Case kCases[] = {
    {"one page of 1,200,000 pictures", "/flood.html"},
    {"a crawl of three such pages", "/start.html"},
    {"a crawl of 12 pages of 20,000 pictures", "/many.html"},
};

// One case in this process, its pages served from here.
void RunCase(const Case& c)
{
    constexpr int kLinks = 1200000;
    LocalHttpServer srv;
    if (c.Path == kCases[0].Path) {
        const QByteArray big = FloodPage("a", kLinks);
        std::printf("A page of %d distinct img tags: %.1f MB\n", kLinks, big.size() / 1e6);
        srv.SetHtml(QStringLiteral("/flood.html"), big);
    } else if (c.Path == kCases[1].Path) {
        for (const char* f : {"b", "c", "d"})
            srv.SetHtml(QStringLiteral("/%1.html").arg(QLatin1String(f)), FloodPage(f, kLinks));
        srv.SetHtml(QStringLiteral("/start.html"),
                    "<html><body><a href=\"/b.html\">b</a> <a href=\"/c.html\">c</a> <a href=\"/d.html\">d</a></body></html>");
    } else {
        QByteArray many = "<html><body>";
        for (int i = 0; i < 12; ++i) {
            const QByteArray name = "g" + QByteArray::number(i);
            srv.SetHtml(QStringLiteral("/%1.html").arg(QLatin1String(name)), FloodPage(name, 20000));
            many += "<a href=\"/" + name + ".html\">" + name + "</a> ";
        }
        srv.SetHtml(QStringLiteral("/many.html"), many + "</body></html>");
    }
    double ms = 0;
    {
        QuietCrawl crawl;
        TSiteStripper& e = crawl.E;
        e.SaveImages = false;
        const qint64 idle = SelfStatusKb("VmRSS:");
        ResetPeakRss();
        QElapsedTimer t;
        t.start();
        e.Start(srv.Url(QString::fromLatin1(c.Path)));
        while (e.Busy())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        ms = double(t.nsecsElapsed()) / 1e6;
        const qint64 peak = SelfStatusKb("VmHWM:");
        std::printf("Sitesweep, %s: %.0f ms, %d pictures kept in the list (estimated %.1f MiB), %d pages, "
                    "peak %.1f MiB above idle, %.1f MiB whole process (goal < 300)\n",
                    c.Name, ms, e.Images.Count(), double(e.Images.Bytes()) / 1048576.0, e.Pages.Count(),
                    double(peak - idle) / 1024.0, double(peak) / 1024.0);
    }
    Wget(srv, srv.Url(QString::fromLatin1(c.Path)), ms);
}

// Each case in a process of its own, so that none inherits what another freed.
void Compare()
{
    const QByteArray which = qgetenv("CRAWL_LINK_CASE");
    if (!which.isEmpty()) {
        RunCase(kCases[which.toInt()]);
        return;
    }
    for (int i = 0; i < int(std::size(kCases)); ++i) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("CRAWL_LINK_CASE"), QString::number(i));
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::ForwardedChannels);
        p.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--compare"), QStringLiteral("--benchmark_filter=^$")});
        if (!p.waitForFinished(1800000))
            std::printf("%s: did not finish\n", kCases[i].Name);
        std::fflush(stdout);
    }
}

}  // namespace

int main(int argc, char** argv) { return RunBenchmarks(argc, argv, Compare); }
