// Pictures to the X server on a private Xvfb: a 1920x1080 frame to the
// desktop window (until the server has drawn it) and a 5760x1440 picture to
// the root pixmap, each beside plain XPutImage of the same pixels and an
// XSync (what a straightforward Xlib program does). Run with --compare for
// the ratios.
#include "Platform/DesktopWallpaper.h"
#include "Platform/DesktopWindow.h"
#include "Platform/PlainXPut.h"
#include "support/TestXServer.h"
#include "BenchCompare.h"

#include <QElapsedTimer>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <algorithm>
#include <random>
#include <vector>
// Xlib last: it defines Bool and None as macros.

namespace {

TestXServer gServer;

QImage Noise(int w, int h, int seed)
{
    QImage img(w, h, QImage::Format_RGB32);
    std::mt19937 rng{uint32_t(seed)};
    for (int y = 0; y < h; ++y) {
        auto* p = reinterpret_cast<uint32_t*>(img.scanLine(y));
        for (int x = 0; x < w; ++x)
            p[x] = 0xFF000000u | (rng() & 0xFFFFFF);
    }
    return img;
}

void BM_FrameToDesktopWindow(benchmark::State& st)
{
    TDesktopWindow w(QRect(0, 0, 1920, 1080));
    w.Restack();
    const QImage frames[2] = {Noise(1920, 1080, 1), Noise(1920, 1080, 2)};
    int i = 0;
    for (auto _ : st) {
        w.Draw(QPoint(0, 0), frames[i++ & 1]);
        w.Finish();
    }
    st.SetBytesProcessed(int64_t(st.iterations()) * 1920 * 1080 * 4);
}
BENCHMARK(BM_FrameToDesktopWindow)->Unit(benchmark::kMillisecond);

void BM_FramePlainXPutImage(benchmark::State& st)
{
    TPlainXPut p(gServer.DisplayName());
    p.CreateWindow(1920, 1080);
    QImage frames[2] = {Noise(1920, 1080, 1), Noise(1920, 1080, 2)};
    int i = 0;
    for (auto _ : st)
        p.PutToWindow(frames[i++ & 1]);
    st.SetBytesProcessed(int64_t(st.iterations()) * 1920 * 1080 * 4);
}
BENCHMARK(BM_FramePlainXPutImage)->Unit(benchmark::kMillisecond);

void BM_PictureToRootPixmap(benchmark::State& st)
{
    const QImage pics[2] = {Noise(5760, 1440, 3), Noise(5760, 1440, 4)};
    int i = 0;
    for (auto _ : st)
        SetRootPicture(pics[i++ & 1]);
    st.SetBytesProcessed(int64_t(st.iterations()) * 5760 * 1440 * 4);
}
BENCHMARK(BM_PictureToRootPixmap)->Unit(benchmark::kMillisecond);

void BM_PicturePlainXPutImage(benchmark::State& st)
{
    TPlainXPut p(gServer.DisplayName());
    QImage pics[2] = {Noise(5760, 1440, 3), Noise(5760, 1440, 4)};
    int i = 0;
    for (auto _ : st)
        p.PutToNewPixmap(pics[i++ & 1]);
    st.SetBytesProcessed(int64_t(st.iterations()) * 5760 * 1440 * 4);
}
BENCHMARK(BM_PicturePlainXPutImage)->Unit(benchmark::kMillisecond);

// Median of Runs timings of F, in ms.
template <class F>
double Median(int runs, F f)
{
    std::vector<double> t;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer e;
        e.start();
        f(i);
        t.push_back(double(e.nsecsElapsed()) / 1e6);
    }
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

void Compare()
{
    QImage frames[2] = {Noise(1920, 1080, 1), Noise(1920, 1080, 2)};
    QImage pics[2] = {Noise(5760, 1440, 3), Noise(5760, 1440, 4)};
    double ours, plain;
    {
        TDesktopWindow w(QRect(0, 0, 1920, 1080));
        w.Restack();
        // Until the server has drawn it, as XSync waits for XPutImage.
        ours = Median(41, [&](int i) {
            w.Draw(QPoint(0, 0), frames[i & 1]);
            w.Finish();
        });
        TPlainXPut p(gServer.DisplayName());
        p.CreateWindow(1920, 1080);
        plain = Median(41, [&](int i) { p.PutToWindow(frames[i & 1]); });
    }
    std::printf("1920x1080 frame to the window: ours %.2f ms, plain XPutImage %.2f ms, ratio %.2f\n", ours, plain,
                ours / plain);
    ours = Median(11, [&](int i) { SetRootPicture(pics[i & 1]); });
    {
        TPlainXPut p(gServer.DisplayName());
        plain = Median(11, [&](int i) { p.PutToNewPixmap(pics[i & 1]); });
    }
    std::printf("5760x1440 picture to the root pixmap: ours %.2f ms (whole hand-over), plain XPutImage %.2f ms, "
                "ratio %.2f\n",
                ours, plain, ours / plain);
}

}  // namespace

int main(int argc, char** argv)
{
    const QString err = gServer.Start(QSize(5760, 1440), TestXServer::DefaultMonitors());
    if (!err.isEmpty()) {
        std::fprintf(stderr, "Xvfb: %s\n", qPrintable(err));
        return 1;
    }
    qputenv("DISPLAY", gServer.DisplayName());
    const int rc = RunBenchmarks(argc, argv, &Compare);
    gServer.Stop();
    return rc;
}
