// Time the AI border fill takes to act on a wallpaper change: a 4000x3000
// JPEG on a 2560x1440 monitor, TryExtendWallpaper on a cache miss (up to the
// hosted provider's request read whole by a local server, which then holds
// it: the picture decoded and masked on a worker, its PNG encoded and sent)
// and on a cache hit (up to the cached picture answered on the main thread:
// the cache is read on a worker), beside the plain change (the item loaded
// and fitted into the viewport as the slideshow does). A case whose event
// did not come prints no figure.
//   bench_ai_extend
#include "BenchCompare.h"
#include "BenchPictures.h"
#include "QuillVcl/Graph/BkgColor.h"
#include "VmAICache.h"
#include "VmAIEngineImpl.h"
#include "VmAIProviderStabilityAI.h"
#include "VmWallpaper.h"
#include "Platform/MainThread.h"
#include "support/LocalHttpServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <vector>

namespace {

constexpr int kMonW = 2560, kMonH = 1440, kRuns = 7;
// How long a request may take to reach the server, and a cached picture
// to be answered.
constexpr int kAnswerLimitMs = 60000;
constexpr char kMissLabel[] = "TryExtendWallpaper, cache miss (to the server)";
constexpr char kOutpaint[] = "/v2beta/stable-image/edit/outpaint";

QString MakeJpeg(const QString& Dir)
{
    SayBenchPhoto(QStringLiteral("photo.jpg ") + BenchPhotoText(0, QSize(4000, 3000), TBenchFormat::Jpeg));
    return BenchPhoto(Dir + QStringLiteral("/photo.jpg"), 0, QSize(4000, 3000));
}

TAIViewportResolver Resolver(TBitmap* Viewport, const QString& Path)
{
    return [Viewport, Path](const QString&) { return TAIViewport{Viewport, Path}; };
}

RAISettings On()
{
    RAISettings s;
    s.Enabled = true;
    s.APIKey = QStringLiteral("bench");
    return s;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QTemporaryDir dir;
    TWallpaperBase::DownloadFolder = dir.path() + QStringLiteral("/dl/");
    auto defaults = TWallpaper::CreateDefaultWallpaper();
    const QString path = MakeJpeg(dir.path());
    TWallpaper item(false);
    item.ChangeName(path);

    // The server notes when a request has come whole, wakes the main
    // thread, and holds the request until the client goes.
    QElapsedTimer clock;
    clock.start();
    std::atomic<qint64> arrivedNs{-1};
    LocalHttpServer srv;
    srv.SetHandler(QString::fromLatin1(kOutpaint), [&](const LocalHttpServer::Request&) {
        arrivedNs = clock.nsecsElapsed();
        QueueOnMainThread([] {});
        LocalHttpServer::Response held;
        held.HoldMs = 600000;
        return held;
    });
    TStabilityEndpoint ep;
    ep.BaseUrl = srv.BaseUrl();
    RegisterStabilityAIProvider(ep);

    TBitmap viewport(kMonW, kMonH);
    std::vector<double> plain, miss, hit;
    for (int i = 0; i < kRuns; ++i) {
        plain.push_back(TimeMs([&] {
            std::unique_ptr<TBitmap> fitted = item.LoadFromFile(kMonW, kMonH);
            if (!fitted)
                return false;
            FadeBorderAuto(fitted.get(), &viewport, *item.BkgClrParams);
            return true;
        }));
    }
    const QString cacheDir = dir.path() + QStringLiteral("/cache");
    for (int i = 0; i < kRuns; ++i) {
        QDir(cacheDir).removeRecursively();
        TVmAIEngine engine(cacheDir);
        engine.SetSettings(On());
        arrivedNs = -1;
        const int before = srv.Hits(QString::fromLatin1(kOutpaint));
        bool over = false;
        QTimer limit;
        limit.setSingleShot(true);
        QObject::connect(&limit, &QTimer::timeout, [&] { over = true; });
        limit.start(kAnswerLimitMs);
        const qint64 startNs = clock.nsecsElapsed();
        engine.TryExtendWallpaper(QStringLiteral("M"), &item, kMonW, kMonH, Resolver(&viewport, path), [] {});
        while (arrivedNs < 0 && !over)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        const bool one = arrivedNs >= 0 && srv.Hits(QString::fromLatin1(kOutpaint)) == before + 1;
        miss.push_back(one ? double(arrivedNs - startNs) / 1e6 : -1.0);
        if (!one)
            break;
    }
    {
        TVmAIEngine engine(cacheDir);
        engine.SetSettings(On());
        TBitmap result(kMonW, kMonH);
        QPainter(&result.Image()).fillRect(0, 0, kMonW, kMonH, QColor(90, 30, 200));
        engine.Cache()->Add(path, kMonW, kMonH, &result);
        for (int i = 0; i < kRuns; ++i) {
            int replaced = 0;
            hit.push_back(TimeMs([&] {
                engine.TryExtendWallpaper(QStringLiteral("M"), &item, kMonW, kMonH, Resolver(&viewport, path),
                                          [&] { ++replaced; });
                QElapsedTimer limit;
                limit.start();
                while (replaced == 0 && limit.elapsed() < kAnswerLimitMs) {
                    RunQueuedCalls();
                    QCoreApplication::processEvents(QEventLoop::AllEvents);
                }
                return replaced == 1;
            }));
        }
    }
    // A run whose event did not come (-1) leaves its row without a figure.
    const auto failed = [](const std::vector<double>& v) { return std::any_of(v.begin(), v.end(), [](double x) { return x < 0; }); };
    std::printf("4000x3000 JPEG on 2560x1440, median of %d\n", kRuns);
    if (failed(plain)) {
        std::printf("the plain change failed: no figures\n");
        return 1;
    }
    const double p = Median(plain);
    std::printf("%-48s %9s %9s %7s\n", "", "ours ms", "plain ms", "ratio");
    if (failed(miss))
        std::printf("%-48s no figure: a request did not reach the server within %d s\n", kMissLabel,
                    kAnswerLimitMs / 1000);
    else
        std::printf("%-48s %9.1f %9.1f %7.2f\n", kMissLabel, Median(miss), p,
                    Median(miss) / p);
    if (failed(hit))
        std::printf("%-48s no figure: the cached picture was not answered within %d s\n",
                    "TryExtendWallpaper, cache hit (to the answer)", kAnswerLimitMs / 1000);
    else
        std::printf("%-48s %9.1f %9.1f %7.2f\n", "TryExtendWallpaper, cache hit (to the answer)", Median(hit), p,
                    Median(hit) / p);
    return 0;
}
