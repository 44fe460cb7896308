// Window-thread time per finished AI border extension: a 3840x2160 monitor,
// a provider that answers at once with a 3840x2160 picture, and the engine's
// whole completion (cache, viewport, next request). The main thread's CPU
// time from the submit's return until the engine is idle is the cost of one
// result to the window (the provider's worker and the result worker run on
// their own threads); the longest single main-thread event is shown beside
// it. For comparison: storing the same picture in the cache (resample check,
// PNG encode and write), which the main thread did itself before.
//   bench_ai_result
#include "BenchCompare.h"
#include "BenchPictures.h"
#include "VmAICache.h"
#include "VmAIEngineImpl.h"
#include "VmAIProvider.h"
#include "VmWallpaper.h"

#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

constexpr int kMonW = 3840, kMonH = 2160, kRuns = 7;

double ThreadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// Photograph Seed at W x H, the provider's answer and the cache's picture.
QImage Photo(int W, int H, int Seed) { return MakePicture(W, H, Seed); }

// Answers every request at once with a picture of the canvas size.
class InstantProvider : public TVmAIProvider {
public:
    explicit InstantProvider(const RAISettings& s) : TVmAIProvider(s) {}
    bool IsAvailable() override { return true; }
    bool SupportsOutpainting() override { return true; }
    QSize MaxResolution() override { return QSize(4096, 4096); }
    double EstimatedCostUSD() override { return 0; }
    QString ProviderName() override { return QStringLiteral("Instant"); }
    QString TestConnection() override { return {}; }
    void SubmitOutpaint(const TBitmap*, const TBitmap*, int TargetW, int TargetH, const QString&, const QString&, int,
                        TAIResultCallback OnComplete) override
    {
        StartRequest(
            [TargetW, TargetH](const TAIWorkerContext&) {
                static const QImage answer = Photo(TargetW, TargetH, 7);
                TAIWorkResult r;
                r.Bitmap = std::make_unique<TBitmap>(answer.size() == QSize(TargetW, TargetH) ? answer.copy()
                                                                                             : Photo(TargetW, TargetH, 7));
                return r;
            },
            std::move(OnComplete), QStringLiteral("Instant: "));
    }
};

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QTemporaryDir dir;
    TWallpaperBase::DownloadFolder = dir.path() + QStringLiteral("/dl/");
    auto defaults = TWallpaper::CreateDefaultWallpaper();
    const QString path = dir.path() + QStringLiteral("/four-three.png");
    Photo(1600, 1200, 3).save(path, "PNG");
    TWallpaper item(false);
    item.ChangeName(path);
    RegisterAIProvider(ptStabilityAI,
                       [](const RAISettings& s) -> std::unique_ptr<TVmAIProvider> { return std::make_unique<InstantProvider>(s); });

    RAISettings on;
    on.Enabled = true;
    on.APIKey = QStringLiteral("bench");
    TBitmap viewport(kMonW, kMonH);
    const QString cacheDir = dir.path() + QStringLiteral("/cache");
    std::vector<double> window, longest;
    for (int i = 0; i < kRuns; ++i) {
        QDir(cacheDir).removeRecursively();
        TVmAIEngine engine(cacheDir);
        engine.SetSettings(on);
        int replaced = 0;
        engine.TryExtendWallpaper(QStringLiteral("M"), &item, kMonW, kMonH,
                                  [&](const QString&) { return TAIViewport{&viewport, path}; }, [&] { ++replaced; });
        if (!engine.Generating()) {
            std::fprintf(stderr, "no request was started\n");
            return 1;
        }
        const double start = ThreadCpuMs();
        double worst = 0;
        QElapsedTimer wall;
        wall.start();
        QTimer tick; // wakes the wait now and then
        tick.start(500);
        while (engine.Generating() && wall.elapsed() < 60000) {
            const double before = ThreadCpuMs();
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents); // sleeps without events
            worst = std::max(worst, ThreadCpuMs() - before);
        }
        window.push_back(ThreadCpuMs() - start);
        longest.push_back(worst);
        if (replaced != 1 || engine.Cache()->TryGet(path, kMonW, kMonH).isEmpty()) {
            std::fprintf(stderr, "the result was not shown and cached\n");
            return 1;
        }
    }

    const TBitmap result(Photo(kMonW, kMonH, 7));
    TVmAICache cache(dir.path() + QStringLiteral("/store"));
    std::vector<double> store;
    for (int i = 0; i < kRuns; ++i)
        store.push_back(TimeMs([&] {
            cache.Add(path, kMonW, kMonH, &result);
            return true;
        }));

    const double w = Median(window), l = Median(longest), s = Median(store);
    std::printf("finished AI result at %dx%d, median of %d runs\n", kMonW, kMonH, kRuns);
    std::printf("%-52s %9s\n", "", "ms");
    std::printf("%-52s %9.2f\n", "window thread per result (CPU, goal < 5)", w);
    std::printf("%-52s %9.2f\n", "longest single window-thread event", l);
    std::printf("%-52s %9.2f\n", "cache store of the result (now on a worker)", s);
    std::printf("%-52s %9.3f\n", "ratio window thread / former window-thread store", s > 0 ? w / s : 0);
    RegisterAIProvider(ptStabilityAI, nullptr);
    return 0;
}
