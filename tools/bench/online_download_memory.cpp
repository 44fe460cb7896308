// Peak memory while an online item's download meets an endless body (a
// JPEG head, then bytes without end) from a local server, through the same
// download as a playlist's online item and the URL checker, beside
// `wget -O file` of the same address (stopped after as many seconds as our
// download took, at least 2). Peak resident memory above the idle process
// (VmHWM after clear_refs). Goal: under 64 MB above idle. Run with --compare.
#include "BenchCompare.h"

#include "OnlineDownload.h"
#include "QuillCore/Download.h"
#include "support/LocalHttpServer.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>

namespace {

void BM_Nothing(benchmark::State& state)
{
    for (auto _ : state) {
    }
}
BENCHMARK(BM_Nothing);

void Compare()
{
    LocalHttpServer srv;
    LocalHttpServer::Response endless;
    endless.Body = QByteArray("\xFF\xD8\xFF\xE0", 4) + QByteArray(4096, 'j');
    endless.FillBytes = qint64(1) << 40;
    endless.NoLength = true;
    endless.Headers = {{"Content-Type", "image/jpeg"}};
    srv.Set(QStringLiteral("/endless.jpg"), endless);
    const QString url = srv.Url(QStringLiteral("/endless.jpg"));

    QTemporaryDir dir;
    const qint64 idle = SelfStatusKb("VmRSS:");
    ResetPeakRss();
    QElapsedTimer t;
    t.start();
    const bool ok = DownloadOnlineImage(url, dir.path(), nullptr);
    const double ms = double(t.nsecsElapsed()) / 1e6;
    const qint64 peak = SelfStatusKb("VmHWM:");
    const int left = int(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size());
    std::printf("online item download of an endless body: %s after %.0f ms (cap %lld MiB), %d file(s) left, "
                "peak %lld MiB, %.1f MiB above idle (goal < 64)\n",
                ok ? "kept (wrong)" : "refused", ms, MaxPictureDownloadSize >> 20, left, peak / 1024,
                double(peak - idle) / 1024.0);

    // wget streams to its file too: its peak for the same time.
    QTemporaryDir wdir;
    const int seconds = qMax(2, int(ms / 1000.0 + 0.999));
    QProcess p;
    p.start(QStringLiteral("/usr/bin/time"),
            {QStringLiteral("-f"), QStringLiteral("%M"), QStringLiteral("timeout"), QString::number(seconds),
             QStringLiteral("wget"), QStringLiteral("-q"), QStringLiteral("-O"), wdir.filePath(QStringLiteral("w.jpg")),
             url});
    if (!p.waitForFinished(120000)) {
        std::printf("wget did not finish\n");
        return;
    }
    const QList<QByteArray> err = p.readAllStandardError().trimmed().split('\n');
    const long wKiB = err.isEmpty() ? -1 : err.last().trimmed().toLong();
    std::printf("wget -O file, stopped after %d s: peak %.1f MiB (whole process)\n", seconds, wKiB / 1024.0);
    std::printf("ours above idle beside wget's whole peak: ratio %.2f\n", double(peak - idle) / double(qMax(1L, wKiB)));
}

}  // namespace

int main(int argc, char** argv) { return RunBenchmarks(argc, argv, Compare); }
