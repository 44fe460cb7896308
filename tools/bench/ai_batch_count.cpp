// The AI batch's counting pass: 10,000 playlist files on two monitor sizes
// against a result cache of 300 entries, timed from Start to the end of the
// run (no provider, so the run ends right after counting). No peer: the
// figure is printed alone.
//   bench_ai_batch_count
#include "VmAIBatchProcessor.h"
#include "VmAICache.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const int kFiles = 10000, kCached = 300;
    QStringList paths;
    for (int i = 0; i < kFiles; ++i) {
        paths.append(dir.filePath(QStringLiteral("wall%1.jpg").arg(i, 5, 10, QLatin1Char('0'))));
        QFile f(paths.back());
        if (!f.open(QIODevice::WriteOnly))
            return 1;
    }
    const QList<TAIMonitorSize> sizes{{1920, 1080}, {2560, 1440}};
    TVmAIEngine engine(dir.filePath(QStringLiteral("cache")));
    TBitmap bmp;
    bmp.SetSize(8, 8);
    bmp.Image().fill(Qt::gray);
    for (int i = 0; i < kCached; ++i)
        engine.Cache()->Add(paths[i / 2 * 7], sizes[i % 2].MonW, sizes[i % 2].MonH, &bmp);

    std::vector<double> runs;
    for (int run = 0; run < 5; ++run) {
        TVmAIBatchProcessor batch(&engine);
        QElapsedTimer t;
        t.start();
        batch.Start(sizes, paths);
        while (batch.Running())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        runs.push_back(t.nsecsElapsed() / 1e6);
        if (batch.Total() + batch.Skipped() != kFiles * 2 || batch.Skipped() != kCached) {
            std::printf("wrong counts: total %d, skipped %d\n", batch.Total(), batch.Skipped());
            return 1;
        }
    }
    std::sort(runs.begin(), runs.end());
    std::printf("AI batch counting pass, %d files x 2 sizes, %d cached: median %.1f ms (min %.1f, max %.1f)\n",
                kFiles, kCached, runs[runs.size() / 2], runs.front(), runs.back());
    return 0;
}
