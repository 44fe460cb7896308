// Fast JPEG decoder against libjpeg-turbo, full-scale decode to B, G, R, X.
// Fixtures: a photograph of the distribution's wallpapers (BenchPictures.h)
// scaled to 6000x4000, 3840x2160 and 1920x1080 and encoded 4:2:0 at quality
// 90 by libjpeg-turbo.
//   bench_fast_jpeg --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
//   bench_fast_jpeg --compare --benchmark_filter=none
//        the table: ours (SSE2, AVX2, AVX-512 where the processor has them)
//        against libjpeg-turbo for 4:2:0, 4:2:2 and 4:4:4, interleaved runs
//        pinned to one CPU, medians, output buffer reused; then the
//        1920x1080 centre of a 5120x2880 picture (what velorass decodes of
//        it) by each decoder, against the whole picture
#include <benchmark/benchmark.h>

#include "BenchCompare.h"
#include "BenchPictures.h"

#include "Vcl/Imaging/FastJpegDec.h"
#include "Vcl/Imaging/FastJpegDecHelper.h"
#include "Platform/Color.h"
#include "Vcl/Imaging/Jpeg.h"
#include "support/TestJpeg.h"

#include <QByteArray>
#include <QFile>
#include <QImage>

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <vector>

#include <jpeglib.h>

namespace {

// Decodes into target when it has the picture's size (a reused buffer), else
// into a new bitmap.
QImage DecodeWithLibjpeg(const QByteArray& data, bool fast = false, QImage* target = nullptr)
{
    jpeg_decompress_struct ci;
    jpeg_error_mgr em;
    ci.err = jpeg_std_error(&em);
    jpeg_create_decompress(&ci);
    jpeg_mem_src(&ci, reinterpret_cast<const unsigned char*>(data.constData()), static_cast<unsigned long>(data.size()));
    jpeg_read_header(&ci, TRUE);
    ci.out_color_space = JCS_EXT_BGRX;
    if (fast) {
        ci.dct_method = JDCT_IFAST;
        ci.do_fancy_upsampling = FALSE;
    }
    jpeg_start_decompress(&ci);
    QImage fresh;
    const bool reuse = target && target->width() == int(ci.output_width) && target->height() == int(ci.output_height);
    if (!reuse) fresh = QImage(int(ci.output_width), int(ci.output_height), kWorkFormat);
    QImage& img = reuse ? *target : fresh;
    while (ci.output_scanline < ci.output_height) {
        JSAMPROW row = img.scanLine(int(ci.output_scanline));
        jpeg_read_scanlines(&ci, &row, 1);
    }
    jpeg_finish_decompress(&ci);
    jpeg_destroy_decompress(&ci);
    return reuse ? QImage() : fresh;
}

QByteArray EncodeWithLibjpeg(const QImage& src, int hY = 2, int vY = 2)
{
    TestJpeg::EncodeOpts o;  // 4:2:0 by default
    o.hY = hY;
    o.vY = vY;
    return TestJpeg::Encode(TestJpeg::Of(src), o);
}

// The photograph at its own size; each fixture scales it.
QImage SourcePicture()
{
    SayBenchPhoto(BenchPhotoName(0));
    return BenchPhotoImage(0, QImageReader(BenchPhotoSources().first()).size());
}

const QByteArray& Fixture(int w, int h)
{
    static std::map<int, QByteArray> cache;
    QByteArray& j = cache[w];
    if (j.isEmpty()) {
        static const QImage src = SourcePicture();
        j = EncodeWithLibjpeg(src.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        std::fprintf(stderr, "fixture %dx%d 4:2:0 q90: %lld bytes\n", w, h, static_cast<long long>(j.size()));
    }
    return j;
}

void SetRate(benchmark::State& state, int w, int h)
{
    state.counters["MP/s"] = benchmark::Counter(double(w) * h / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_FastJpeg_Decode(benchmark::State& state)
{
    const int w = int(state.range(0)), h = int(state.range(1));
    const QByteArray& j = Fixture(w, h);
    for (auto _ : state) {
        RJpegImage* img = nullptr;
        if (JpegDecode(j.constData(), int32_t(j.size()), img) != JPEG_OK) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(img);
        JpegFree(img);
    }
    SetRate(state, w, h);
}

void BM_FastJpeg_DecodeToBitmap(benchmark::State& state)
{
    const int w = int(state.range(0)), h = int(state.range(1));
    const QByteArray& j = Fixture(w, h);
    for (auto _ : state) {
        RJpegImage* img = nullptr;
        if (JpegDecode(j.constData(), int32_t(j.size()), img) != JPEG_OK) state.SkipWithError("decode failed");
        QImage bmp = JpegToBitmap(img);
        benchmark::DoNotOptimize(bmp.constBits());
        JpegFree(img);
    }
    SetRate(state, w, h);
}

void BM_Libjpeg_BGRX(benchmark::State& state)
{
    const int w = int(state.range(0)), h = int(state.range(1));
    const QByteArray& j = Fixture(w, h);
    for (auto _ : state) {
        QImage img = DecodeWithLibjpeg(j);
        benchmark::DoNotOptimize(img.constBits());
    }
    SetRate(state, w, h);
}

// Pure decoding speed: the output bitmap is made once and reused, so no
// page of it is touched for the first time inside the loop.
void BM_Libjpeg_BGRX_ReusedBuffer(benchmark::State& state)
{
    const int w = int(state.range(0)), h = int(state.range(1));
    const QByteArray& j = Fixture(w, h);
    QImage target(w, h, kWorkFormat);
    target.fill(0);
    for (auto _ : state) {
        DecodeWithLibjpeg(j, false, &target);
        benchmark::DoNotOptimize(target.constBits());
    }
    SetRate(state, w, h);
}

// libjpeg-turbo's fastest settings: fast integer IDCT, merged upsampling.
void BM_Libjpeg_BGRX_Fastest(benchmark::State& state)
{
    const int w = int(state.range(0)), h = int(state.range(1));
    const QByteArray& j = Fixture(w, h);
    for (auto _ : state) {
        QImage img = DecodeWithLibjpeg(j, true);
        benchmark::DoNotOptimize(img.constBits());
    }
    SetRate(state, w, h);
}

void Sizes(benchmark::internal::Benchmark* b)
{
    b->Args({6000, 4000})->Args({3840, 2160})->Args({1920, 1080})->Unit(benchmark::kMillisecond)->UseRealTime();
}

// Processor time of one call of f in ms, -1 when it returns false. Both
// decoders run on this thread alone, so its time is their work, whatever
// else the machine runs meanwhile (wall-clock time counts the waits too).
template <class F> double ThreadMs(F&& f)
{
    timespec a, b;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &a);
    if (!f()) return -1;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &b);
    return double(b.tv_sec - a.tv_sec) * 1e3 + double(b.tv_nsec - a.tv_nsec) / 1e6;
}

// Decoder against libjpeg-turbo, both to B, G, R, X: libjpeg-turbo into a
// bitmap made once, ours into its own buffer (reused by the allocator), on
// each vector path the processor has.
void Compare()
{
    PinToCpus(1);
    static const QImage src = SourcePicture();
    std::vector<std::pair<TJpegVectorPath, const char*>> paths{{TJpegVectorPath::Sse2, "SSE2"}};
    if (JpegForceVectorPath(TJpegVectorPath::Avx2)) paths.push_back({TJpegVectorPath::Avx2, "AVX2"});
    if (JpegForceVectorPath(TJpegVectorPath::Avx512)) paths.push_back({TJpegVectorPath::Avx512, "AVX-512"});
    JpegForceVectorPath(TJpegVectorPath::Auto);
    constexpr int kRuns = 15;
    std::printf("\nMedian of %d interleaved runs (ms of processor time), pinned to one CPU;"
                " ratio = ours / libjpeg-turbo:\n", kRuns);
    std::printf("%-17s %9s", "picture", "libjpeg");
    for (const auto& p : paths) std::printf(" %9s %6s", p.second, "ratio");
    std::printf("\n");
    const struct {
        const char* name;
        int h, v;
    } samplings[] = {{"4:2:0", 2, 2}, {"4:2:2", 2, 1}, {"4:4:4", 1, 1}};
    for (const auto& smp : samplings)
        for (const QSize size : {QSize(1920, 1080), QSize(3840, 2160), QSize(6000, 4000)}) {
            const QByteArray j =
                EncodeWithLibjpeg(src.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation), smp.h, smp.v);
            QImage target(size, kWorkFormat);
            target.fill(0);
            std::vector<std::vector<double>> ours(paths.size());
            std::vector<double> peer;
            auto decode = [&] {
                RJpegImage* img = nullptr;
                const bool ok = JpegDecode(j.constData(), int32_t(j.size()), img) == JPEG_OK;
                JpegFree(img);
                return ok;
            };
            for (int i = 0; i < kRuns; ++i) {
                for (size_t p = 0; p < paths.size(); ++p) {
                    JpegForceVectorPath(paths[p].first);
                    ours[p].push_back(ThreadMs(decode));
                }
                JpegForceVectorPath(TJpegVectorPath::Auto);
                peer.push_back(ThreadMs([&] {
                    DecodeWithLibjpeg(j, false, &target);
                    return true;
                }));
            }
            const double b = Median(peer);
            std::printf("%-5s %4dx%-6d %9.2f", smp.name, size.width(), size.height(), b);
            for (size_t p = 0; p < paths.size(); ++p) {
                const double a = Median(ours[p]);
                std::printf(" %9.2f %6.2f", a, a / b);
            }
            std::printf("\n");
        }
}

// The 1920x1080 centre of a 5120x2880 picture: the fast decoder's part
// (baseline), libjpeg-turbo's cropped and skipped scanlines (baseline and
// progressive, as the loader's fallback decodes them), each beside its
// whole decode.
void CompareCentre()
{
    static const QImage src = SourcePicture();
    const QImage big = src.scaled(5120, 2880, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const QRect part((5120 - 1920) / 2, (2880 - 1080) / 2, 1920, 1080);
    constexpr int kRuns = 11;
    std::printf("\n1920x1080 centre of a 5120x2880 4:2:0 q90 picture, median of %d interleaved runs (ms of processor time):\n", kRuns);
    std::printf("%-12s %-22s %9s %9s %6s\n", "file", "decoder", "whole", "centre", "ratio");
    for (const bool progressive : {false, true}) {
        TJPEGImage enc;
        enc.CompressionQuality = 90;
        enc.ProgressiveEncoding = progressive;
        enc.Assign(big);
        const QByteArray j = enc.Encode();
        const auto fast = [&](bool Part) {
            return ThreadMs([&] {
                RJpegImage* img = nullptr;
                const bool ok = (Part ? JpegDecodeRegion(j.constData(), int32_t(j.size()), part.x(), part.y(),
                                                         part.width(), part.height(), img)
                                      : JpegDecode(j.constData(), int32_t(j.size()), img)) == JPEG_OK;
                if (ok) benchmark::DoNotOptimize(JpegToBitmap(img).constBits());
                JpegFree(img);
                return ok;
            });
        };
        const auto general = [&](bool Part) {
            return ThreadMs([&] {
                TJPEGImage dec;
                if (Part) dec.Part = part;
                dec.LoadFromData(j);
                return !dec.Empty();
            });
        };
        std::vector<double> fw, fp, gw, gp;
        for (int i = 0; i < kRuns; ++i) {
            if (!progressive) {
                fw.push_back(fast(false));
                fp.push_back(fast(true));
            }
            gw.push_back(general(false));
            gp.push_back(general(true));
        }
        const char* kind = progressive ? "progressive" : "baseline";
        if (!progressive)
            std::printf("%-12s %-22s %9.2f %9.2f %6.2f\n", kind, "fast decoder", Median(fw), Median(fp), Median(fp) / Median(fw));
        std::printf("%-12s %-22s %9.2f %9.2f %6.2f\n", kind, "libjpeg-turbo", Median(gw), Median(gp), Median(gp) / Median(gw));
    }
}

}  // namespace

BENCHMARK(BM_FastJpeg_Decode)->Apply(Sizes);
BENCHMARK(BM_FastJpeg_DecodeToBitmap)->Apply(Sizes);
BENCHMARK(BM_Libjpeg_BGRX)->Apply(Sizes);
BENCHMARK(BM_Libjpeg_BGRX_Fastest)->Apply(Sizes);
BENCHMARK(BM_Libjpeg_BGRX_ReusedBuffer)->Apply(Sizes);

int main(int argc, char** argv)
{
    return RunBenchmarks(argc, argv, [] {
        Compare();
        CompareCentre();
    });
}
