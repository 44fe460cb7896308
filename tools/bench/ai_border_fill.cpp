// The AI border fill's local work: canvas and mask of a 6000x4000 picture
// for a 2048x1152 generation, and storing a 3840x2160 result in the cache.
//   bench_ai_border_fill             Google Benchmark runs
//   bench_ai_border_fill --compare   also vips resize + vips embed, and
//                                    vips pngsave, on the same pixels stored
//                                    uncompressed (when vips is installed)
#include "BenchCompare.h"
#include "BenchPictures.h"
#include "VmAICache.h"
#include "VmAIMaskGen.h"

#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cstdio>

namespace {

// Times the border fill's local steps: making the 2048x1152 canvas and mask from a 6000x4000
// picture, and storing a 3840x2160 result in the AI cache. Each step runs beside a vips command on
// the same pixels, which are written as uncompressed PPM to a temporary folder. A missing or
// failed vips run leaves its figure at -1 and its ratio at 0.
const TBitmap& Source()
{
    // Built once, on the first call, and shared by every run after it.
    static const TBitmap pic(MakePicture(6000, 4000, 1).convertToFormat(kWorkFormat));
    return pic;
}

void BM_OutpaintMask6000x4000To2048x1152(benchmark::State& state)
{
    for (auto _ : state) {
        TAIMaskResult r = GenerateOutpaintMask(&Source(), 2048, 1152);
        // Keeps the mask alive, so the generation is not optimised away.
        benchmark::DoNotOptimize(r.Mask.get());
    }
}
BENCHMARK(BM_OutpaintMask6000x4000To2048x1152)->Unit(benchmark::kMillisecond)->UseRealTime();

void Compare()
{
    const QString vips = QStandardPaths::findExecutable(QStringLiteral("vips"));
    QTemporaryDir dir;
    const QString big = dir.filePath(QStringLiteral("big.ppm"));
    Source().Image().save(big, "PPM");
    const double ours = TimeOurs([] { return GenerateOutpaintMask(&Source(), 2048, 1152).Mask != nullptr; });
    double peer = -1;
    if (!vips.isEmpty()) {
        // The scale fits the height exactly: 4000 * 0.288 = 1152, and 6000 * 0.288 = 1728 wide.
        const double a = TimeCommand(vips, {QStringLiteral("resize"), big, dir.filePath(QStringLiteral("s.v")),
                                            QStringLiteral("0.288")});
        // The embed centres the 1728-wide picture on the 2048x1152 canvas: (2048 - 1728) / 2 = 160
        // columns on each side.
        const double b = TimeCommand(vips, {QStringLiteral("embed"), dir.filePath(QStringLiteral("s.v")),
                                            dir.filePath(QStringLiteral("e.v")), QStringLiteral("160"),
                                            QStringLiteral("0"), QStringLiteral("2048"), QStringLiteral("1152")});
        // The peer figure counts only when both commands ran.
        if (a >= 0 && b >= 0)
            peer = a + b;
    }
    std::printf("canvas+mask 6000x4000 -> 2048x1152: ours %.1f ms, vips resize+embed %.1f ms, ratio %.2f\n", ours,
                peer, peer > 0 ? ours / peer : 0.0);

    const TBitmap result(MakePicture(3840, 2160, 2).convertToFormat(kWorkFormat));
    const QString uhd = dir.filePath(QStringLiteral("uhd.ppm"));
    result.Image().save(uhd, "PPM");
    TVmAICache cache(dir.filePath(QStringLiteral("cache")));
    // Every timed run adds the same key and size, so each run writes over the entry before it.
    const double add = TimeOurs([&] {
        cache.Add(QStringLiteral("/bench/pic.jpg"), 3840, 2160, &result);
        return true;
    });
    // Measures the size of the stored entry so it can be set beside vips's PNG.
    const qint64 ourSize = QFileInfo(cache.TryGet(QStringLiteral("/bench/pic.jpg"), 3840, 2160)).size();
    double save = -1;
    qint64 peerSize = -1;
    if (!vips.isEmpty()) {
        const QString png = dir.filePath(QStringLiteral("v.png"));
        save = TimeCommand(vips, {QStringLiteral("pngsave"), uhd, png});
        peerSize = QFileInfo(png).size();
    }
    std::printf("cache Add 3840x2160: ours %.1f ms %lld bytes, vips pngsave %.1f ms %lld bytes, time ratio %.2f\n",
                add, (long long)ourSize, save, (long long)peerSize, save > 0 ? add / save : 0.0);
}

} // namespace

int main(int argc, char** argv)
{
    return RunBenchmarks(argc, argv, Compare);
}
