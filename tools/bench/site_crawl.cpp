// A crawl of a generated local site (500 pages, 2,000 pictures of 20-300 KB)
// by the Sitesweep engine at ServerDelay 0 and 5, beside
// `wget --recursive --level=5 --accept jpg,png` on the same server:
// time, pages/s, pictures/s and peak memory. Run with --compare.
#include "BenchCompare.h"

#include "QuietSiteLog.h"
#include "cSiteStripper.h"
#include "support/LocalHttpServer.h"
#include "support/TestSite.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>

namespace {

// Counts every file below Dir, in all subdirectories, whose name matches one of Patterns; wget's
// pictures are counted this way from what it wrote to disk.
int CountFiles(const QString& dir, const QStringList& patterns)
{
    int n = 0;
    QDirIterator it(dir, patterns, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        ++n;
    }
    return n;
}

// Does no work per iteration; the figures this file prints all come from Compare.
void BM_Nothing(benchmark::State& state)
{
    for (auto _ : state) {
    }
}
BENCHMARK(BM_Nothing);

void Compare()
{
    LocalHttpServer srv;
    TestSite site(srv);
    site.BuildGenerated(500, 2000, 20, 300, 1);
    const QString start = site.Url(QStringLiteral("/p0.html"));

    // Set by the ServerDelay 0 run, which the loop takes first, so the drip ratio and the wget
    // ratio below both divide by it.
    double oursMs0 = 0;
    for (unsigned delay : {0u, 5u}) {
        QuietCrawl crawl(delay);
        TSiteStripper& e = crawl.E;
        // The resident size before the crawl and a reset peak, so VmHWM after it is this crawl's
        // peak and peak minus base its growth.
        const qint64 base = SelfStatusKb("VmRSS:");
        ResetPeakRss();
        QElapsedTimer t;
        t.start();
        e.Start(start);
        while (e.Busy())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        const double ms = double(t.nsecsElapsed()) / 1e6;
        const qint64 peak = SelfStatusKb("VmHWM:");
        if (delay == 0)
            oursMs0 = ms;
        int pages = 0;
        // Pages is the sum of each listed page's Downloaded rather than Pages.Count().
        for (int i = 0; i < e.Pages.Count(); ++i)
            pages += e.Pages[i].Downloaded;
        // Rates are per second from milliseconds: 500 pages in 2000 ms gives 500 * 1000 / 2000 =
        // 250/s; kB divided by 1024 in integers gives whole MiB.
        std::printf("Sitesweep, ServerDelay %u: %.0f ms, %d pages (%.1f/s), %d pictures (%.1f/s), "
                    "peak memory %lld MiB (%lld MiB above the start)\n",
                    delay, ms, pages, pages * 1000.0 / ms, e.TotalDown, e.TotalDown * 1000.0 / ms,
                    peak / 1024, (peak - base) / 1024);
    }

    // The same site with one picture that drips one byte a second: the
    // crawl gives it up and goes on.
    {
        LocalHttpServer dsrv;
        TestSite dsite(dsrv);
        dsite.BuildGenerated(500, 2000, 20, 300, 1);
        LocalHttpServer::Response drip;
        drip.Body = TestSite::Jpeg(64, 64);
        drip.FillBytes = 100000;
        drip.DripMs = 1000;
        drip.Headers = {{"Content-Type", "image/jpeg"}};
        // Only /img/7.jpg answers this way; the rest of the site is built as in the first crawl.
        dsite.Answer(QStringLiteral("/img/7.jpg"), drip);
        QuietCrawl crawl;
        TSiteStripper& e = crawl.E;
        QElapsedTimer t;
        t.start();
        e.Start(dsite.Url(QStringLiteral("/p0.html")));
        while (e.Busy())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        const double ms = double(t.nsecsElapsed()) / 1e6;
        // The ratio is against the ServerDelay 0 crawl without the drip: 2400 ms beside 2000 ms
        // gives 1.20, at the goal.
        std::printf("Sitesweep, ServerDelay 0, one dripping picture: %.0f ms, %d pictures, %d failed; "
                    "beside the crawl without it: ratio %.2f (goal <= 1.2)\n",
                    ms, e.TotalDown, e.FailedDown, ms / oursMs0);
    }

    // wget's downloads land here and are removed with the directory when Compare returns.
    QTemporaryDir wdir;
    // GNU time reports wget's own peak (the forked child's copy of this
    // process would count in getrusage).
    QElapsedTimer t;
    t.start();
    QProcess p;
    // -f %M has time print wget's peak resident size in KiB on stderr, -q keeps wget's own output
    // off it, and robots=off lets wget follow every link.
    p.start(QStringLiteral("/usr/bin/time"), {QStringLiteral("-f"), QStringLiteral("%M"), QStringLiteral("wget"), QStringLiteral("--recursive"), QStringLiteral("--level=5"),
                                     QStringLiteral("--accept"), QStringLiteral("jpg,png"), QStringLiteral("-q"),
                                     QStringLiteral("-e"), QStringLiteral("robots=off"), QStringLiteral("-P"),
                                     wdir.path(), start});
    // Ten minutes at most; past that no wget figures are printed.
    if (!p.waitForFinished(600000)) {
        std::printf("wget did not finish\n");
        return;
    }
    const double wms = double(t.nsecsElapsed()) / 1e6;
    const QList<QByteArray> err = p.readAllStandardError().trimmed().split('\n');
    // The peak is the last stderr line, after wget's; a line that is not a number reads as 0.
    const long peakKiB = err.isEmpty() ? -1 : err.last().trimmed().toLong();
    const int pictures = CountFiles(wdir.path(), {QStringLiteral("*.jpg"), QStringLiteral("*.png")});
    std::printf("wget --recursive --level=5: %.0f ms, %d pictures (%.1f/s), peak memory %ld MiB (exit %d)\n", wms,
                pictures, pictures * 1000.0 / wms, peakKiB / 1024, p.exitCode());
    // Below 1 means the Sitesweep crawl took less time than wget.
    std::printf("ServerDelay 0 beside wget: ratio %.2f (goal <= 1.5)\n", oursMs0 / wms);
}

}  // namespace

int main(int argc, char** argv) { return RunBenchmarks(argc, argv, Compare); }
