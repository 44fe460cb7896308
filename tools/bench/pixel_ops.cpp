// Pixel operations of the bitmap layer on a 1920 x 1080 working bitmap.
#include "Platform/Bitmap.h"
#include "Platform/PixelOps.h"
#include "QuillVcl/Graph/Text.h"
#include "QuillVcl/Graph/Util.h"

#include <benchmark/benchmark.h>
#include <QGuiApplication>
#include <random>

namespace {

QImage Noise(int w, int h)
{
    QImage img(w, h, kWorkFormat);
    std::mt19937 rng(1);
    for (int y = 0; y < h; ++y) {
        auto* p = reinterpret_cast<uint32_t*>(img.scanLine(y));
        for (int x = 0; x < w; ++x) p[x] = 0xFF000000u | (rng() & 0xFFFFFF);
    }
    return img;
}

void BM_AlphaBlendConst(benchmark::State& st)
{
    QImage dst = Noise(1920, 1080), src = Noise(1920, 1080);
    for (auto _ : st) {
        AlphaBlendConst(dst, 0, 0, src, src.rect(), 20);
        benchmark::DoNotOptimize(dst.constBits());
    }
    st.SetBytesProcessed(int64_t(st.iterations()) * 1920 * 1080 * 4);
}
BENCHMARK(BM_AlphaBlendConst)->Unit(benchmark::kMillisecond);

void BM_SplitBlur(benchmark::State& st)
{
    QImage img = Noise(1920, 1080);
    for (auto _ : st) {
        SplitBlur(img, int(st.range(0)));
        benchmark::DoNotOptimize(img.constBits());
    }
    st.SetBytesProcessed(int64_t(st.iterations()) * 1920 * 1080 * 4);
}
BENCHMARK(BM_SplitBlur)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);

void BM_GetAverageColor(benchmark::State& st)
{
    TBitmap bmp(Noise(1920, 1080));
    for (auto _ : st) benchmark::DoNotOptimize(GetAverageColor(&bmp, false));
    st.SetBytesProcessed(int64_t(st.iterations()) * 1920 * 1080 * 4);
}
BENCHMARK(BM_GetAverageColor)->Unit(benchmark::kMillisecond);

void BM_DrawTextShadowBox(benchmark::State& st)
{
    TBitmap bmp(Noise(1920, 1080));
    for (auto _ : st) DrawTextShadowBox(&bmp, QStringLiteral("Sunset over the lake.jpg"), true, clGray, 20, 2);
}
BENCHMARK(BM_DrawTextShadowBox)->Unit(benchmark::kMillisecond);

}  // namespace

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
    QImage img = Noise(1920, 1080);
    for (auto _ : st) {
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
