// Peak memory of Sitesweep's crawl on a page of 8 endless pictures (a JPEG
// head, then bytes without end) and of Feedpull's grabber on a post whose
// picture is endless, from a local server, through the programs' own engine
// and grabber with their real caps, beside `wget -O file` of the same
// address (stopped after as many seconds as our download took, at least 2).
// Peak resident memory above the idle process (VmHWM after clear_refs).
// Goal: under 100 MB above idle each. Run with --compare.
#include "BenchCompare.h"

#include "QuietSiteLog.h"
#include "cSiteStripper.h"
#include "cThumbler.h"
#include "support/LocalHttpServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <cstdio>

namespace {

void BM_Nothing(benchmark::State& state)
{
    for (auto _ : state) {
    }
}
BENCHMARK(BM_Nothing);

// wget's whole peak for Seconds of the same endless address.
void Wget(const QString& Url, double OursMs)
{
    QTemporaryDir wdir;
    const int seconds = qMax(2, int(OursMs / 1000.0 + 0.999));
    QProcess p;
    p.start(QStringLiteral("/usr/bin/time"),
            {QStringLiteral("-f"), QStringLiteral("%M"), QStringLiteral("timeout"), QString::number(seconds),
             QStringLiteral("wget"), QStringLiteral("-q"), QStringLiteral("-O"), wdir.filePath(QStringLiteral("w.jpg")), Url});
    if (!p.waitForFinished(600000)) {
        std::printf("  wget did not finish\n");
        return;
    }
    const QList<QByteArray> err = p.readAllStandardError().trimmed().split('\n');
    const long kib = err.isEmpty() ? -1 : err.last().trimmed().toLong();
    std::printf("  wget -O file, stopped after %d s: peak %.1f MiB (whole process)\n", seconds, kib / 1024.0);
}

void Compare()
{
    LocalHttpServer srv;
    LocalHttpServer::Response endless;
    endless.Body = QByteArray("\xFF\xD8\xFF\xE0", 4) + QByteArray(4096, 'j');
    endless.FillBytes = qint64(1) << 40;
    endless.NoLength = true;
    endless.Headers = {{"Content-Type", "image/jpeg"}};
    QByteArray page = "<html><body>";
    for (int i = 0; i < 8; ++i) {
        srv.Set(QStringLiteral("/e%1.jpg").arg(i), endless);
        page += "<img src=\"/e" + QByteArray::number(i) + ".jpg\">";
    }
    srv.SetHtml(QStringLiteral("/page.html"), page + "</body></html>");
    srv.SetHtml(QStringLiteral("/post"), "<html><head><meta name=\"twitter:image\" content=\"" +
                                             srv.Url(QStringLiteral("/e0.jpg")).toLatin1() + "\" /></head></html>");

    {
        QuietCrawl crawl;
        TSiteStripper& e = crawl.E;
        const qint64 idle = SelfStatusKb("VmRSS:");
        ResetPeakRss();
        QElapsedTimer t;
        t.start();
        e.Start(srv.Url(QStringLiteral("/page.html")));
        while (e.Busy())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        const double ms = double(t.nsecsElapsed()) / 1e6;
        const qint64 peak = SelfStatusKb("VmHWM:");
        std::printf("Sitesweep, a page of 8 endless pictures (cap %lld MiB each): %.0f ms, %d saved, %d failed, "
                    "%d file(s) left beside the project, peak %lld MiB, %.1f MiB above idle (goal < 100)\n",
                    e.PictureCap >> 20, ms, e.TotalDown, e.FailedDown,
                    int(QDir(crawl.Dir.filePath(QStringLiteral("127.0.0.1"))).entryList(QDir::Files | QDir::Hidden).size()),
                    peak / 1024, double(peak - idle) / 1024.0);
        Wget(srv.Url(QStringLiteral("/e1.jpg")), ms / 8);
    }
    {
        QTemporaryDir dir;
        QuietSiteLog log;
        const qint64 idle = SelfStatusKb("VmRSS:");
        ResetPeakRss();
        QElapsedTimer t;
        t.start();
        QString name;
        int tries = 0;
        {
            TThumbler g(srv.Url(QStringLiteral("/post")), dir.path(), &log);
            g.DeadlineMs = 600000;
            name = g.DownloadImage();
            tries = TThumbler::Attempts;
        }
        const double ms = double(t.nsecsElapsed()) / 1e6;
        const qint64 peak = SelfStatusKb("VmHWM:");
        std::printf("Feedpull, a post whose picture is endless (cap %lld MiB, %d attempts): %.0f ms, %s, "
                    "peak %lld MiB, %.1f MiB above idle (goal < 100)\n",
                    MaxPictureDownloadSize >> 20, tries, ms, name.isEmpty() ? "nothing saved" : "saved (wrong)",
                    peak / 1024, double(peak - idle) / 1024.0);
        Wget(srv.Url(QStringLiteral("/e2.jpg")), ms / tries);
    }
}

}  // namespace

int main(int argc, char** argv) { return RunBenchmarks(argc, argv, Compare); }
