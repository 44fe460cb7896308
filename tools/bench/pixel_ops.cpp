// Pixel operations of the bitmap layer on a 1920 x 1080 working bitmap.
#include "Platform/Bitmap.h"
#include "Platform/PixelOps.h"
#include "QuillVcl/Graph/Text.h"
#include "QuillVcl/Graph/Util.h"

#include "BenchPictures.h"
#include <benchmark/benchmark.h>
#include <QGuiApplication>
#include <random>

namespace {

// Two photographs in turn at w x h (the blends take two).
QImage Photo(int w, int h)
{
    // One counter shared by every benchmark here, so successive calls alternate between the two
    // pictures (0, 1, 0, …). The two calls in BM_AlphaBlendConst therefore always get different
    // pictures, while which one a later single call gets depends on how many calls came before it.
    static int n = 0;
    return MakePicture(w, h, n++ % 2);
}

void BM_AlphaBlendConst(benchmark::State& st)
{
    QImage dst = Photo(1920, 1080), src = Photo(1920, 1080);
    for (auto _ : st) {
        // The whole of src is blended onto dst at its origin with the constant 20 on every
        // iteration. dst is never restored, so each iteration starts from the previous iteration's
        // result.
        AlphaBlendConst(dst, 0, 0, src, src.rect(), 20);
        benchmark::DoNotOptimize(dst.constBits());
    }
    // Four bytes for each 1920 x 1080 pixel per iteration, which is 8,294,400 bytes.
    st.SetBytesProcessed(int64_t(st.iterations()) * 1920 * 1080 * 4);
}
BENCHMARK(BM_AlphaBlendConst)->Unit(benchmark::kMillisecond);

void BM_SplitBlur(benchmark::State& st)
{
    QImage img = Photo(1920, 1080);
    for (auto _ : st) {
        // The radius comes from the registered arguments, 1 and 3.
        SplitBlur(img, int(st.range(0)));
        benchmark::DoNotOptimize(img.constBits());
    }
    st.SetBytesProcessed(int64_t(st.iterations()) * 1920 * 1080 * 4);
}
BENCHMARK(BM_SplitBlur)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);

void BM_GetAverageColor(benchmark::State& st)
{
    TBitmap bmp(Photo(1920, 1080));
    for (auto _ : st) benchmark::DoNotOptimize(GetAverageColor(&bmp, false));
    st.SetBytesProcessed(int64_t(st.iterations()) * 1920 * 1080 * 4);
}
BENCHMARK(BM_GetAverageColor)->Unit(benchmark::kMillisecond);

void BM_DrawTextShadowBox(benchmark::State& st)
{
    TBitmap bmp(Photo(1920, 1080));
    for (auto _ : st) DrawTextShadowBox(&bmp, QStringLiteral("Sunset over the lake.jpg"), true, clGray, 20, 2);
}
BENCHMARK(BM_DrawTextShadowBox)->Unit(benchmark::kMillisecond);

}  // namespace

// The offscreen platform is set before QGuiApplication is built, so the text benchmark can run
// without a display. BM_ColourEffects below still runs, because BENCHMARK registers it at static
// initialisation, before main.
int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

namespace {

void BM_ColourEffects(benchmark::State& st)
{
    QImage img = Photo(1920, 1080);
    for (auto _ : st) {
        // Each range value applies one effect to the same picture again and again, so the results
        // compound from one iteration to the next.
        switch (st.range(0)) {
        case 0: ApplyContrast(img, 40); break;
        case 1: ApplyLightness(img, 30); break;
        case 2: ApplyDarkness(img, 15); break;
        case 3: ApplySaturation(img, 200); break;
        case 4: AntiAlias(img); break;
        default: MirrorRightHalf(img); break;
        }
        benchmark::DoNotOptimize(img.constBits());
    }
    st.SetBytesProcessed(int64_t(st.iterations()) * 1920 * 1080 * 4);
}
// 0 contrast, 1 lightness, 2 darkness, 3 saturation, 4 anti-alias, 5 mirror
BENCHMARK(BM_ColourEffects)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);

}  // namespace
