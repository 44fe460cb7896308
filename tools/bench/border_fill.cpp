// Border fill with the fade: a letterboxed and a pillarboxed picture fitted
// into 1920 x 1200.
#include "Platform/Bitmap.h"
#include "QuillVcl/Graph/BkgColor.h"

#include "BenchPictures.h"
#include <benchmark/benchmark.h>
#include <random>

namespace {

// A photograph at w x h.
QImage Picture(int w, int h) { return MakePicture(w, h, 0); }

void RunFade(benchmark::State& st, int inpW, int inpH, TEffectColor color)
{
    const QImage src = Picture(inpW, inpH);
    RBkgColorParams p;
    p.FillType = ftFade;
    p.EffectShape = esRectangles;
    p.EffectColor = color;
    TBitmap out(1920, 1200);
    for (auto _ : st) {
        TBitmap inp(src);
        FadeBorderAuto(&inp, &out, p);
        benchmark::DoNotOptimize(out.Image().constBits());
    }
}

void BM_FadeTopBottom(benchmark::State& st) { RunFade(st, 1920, 800, TEffectColor(st.range(0))); }
void BM_FadeLeftRight(benchmark::State& st) { RunFade(st, 1200, 1200, TEffectColor(st.range(0))); }

// 0: colours from the border lines; 1: the picture's average.
BENCHMARK(BM_FadeTopBottom)->Arg(ecAutoDetBorder)->Arg(ecImageAverage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FadeLeftRight)->Arg(ecAutoDetBorder)->Arg(ecImageAverage)->Unit(benchmark::kMillisecond);

void BM_FadeFractionalWeight(benchmark::State& st)
{
    const QImage src = Picture(1920, 800);
    RBkgColorParams p;
    p.FillType = ftFade;
    p.NeighborWeight = 75;  // no whole-number sums: the double path
    TBitmap out(1920, 1200);
    for (auto _ : st) {
        TBitmap inp(src);
        FadeBorderAuto(&inp, &out, p);
        benchmark::DoNotOptimize(out.Image().constBits());
    }
}
BENCHMARK(BM_FadeFractionalWeight)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
