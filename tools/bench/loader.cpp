// The image loader: load-and-fit of large pictures into a 1920x1080 viewport
// and 200-px thumbnails of a folder of 50 pictures.
//   bench_loader             Google Benchmark runs
//   bench_loader --compare   also times vipsthumbnail and convert -thumbnail
//                            on the same files (when installed), and prints
//                            the cold load-and-fit table: one load in a fresh
//                            process against vipsthumbnail minus its start-up,
//                            and 200-px thumbnails of WebP photos beside it
//   bench_loader --cold      only the cold load-and-fit and WebP thumbnail tables
//                            (wall-clock and processor time of all threads)
//   bench_loader --fit-once <file>   one load-and-fit, prints its ms, wall
//                            and processor
//   bench_loader --thumbs-once <files...>   200-px thumbnails, the same
#include "Platform/Bitmap.h"
#include "Platform/Color.h"
#include "QuillVcl/Graph/Loader.h"
#include "QuillVcl/Graph/Loader/Decodes.h"
#include "QuillVcl/Graph/Resize.h"
#include "QuillVcl/Graph/ResizeParams.h"
#include "Vcl/Imaging/Jpeg.h"

#include <QCoreApplication>
#include <QImageReader>
#include <webp/encode.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include "BenchCompare.h"
#include "BenchPictures.h"
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <sys/resource.h>
#include <random>
#include <utility>
#include <vector>

namespace {

struct Files {
    QTemporaryDir dir;
    QString jpeg6000, png3840, folder;
    QStringList thumbs;
    Files()
    {
        jpeg6000 = dir.filePath(QStringLiteral("big.jpg"));
        SaveJpeg(MakePicture(6000, 4000, 1), jpeg6000);
        png3840 = dir.filePath(QStringLiteral("uhd.png"));
        MakePicture(3840, 2160, 2).save(png3840, "PNG");
        folder = dir.filePath(QStringLiteral("folder"));
        thumbs = MakeFiftyPictures(folder);
    }
};

Files& TheFiles()
{
    static Files f;
    return f;
}

void LoadAndFit(const QString& path, benchmark::State& state)
{
    for (auto _ : state) {
        std::unique_ptr<TBitmap> bmp(LoadGraph(path, true, true));
        if (!bmp) {
            state.SkipWithError("load failed");
            return;
        }
        SmartStretch(&bmp->Image(), 1920, 1080);
        benchmark::DoNotOptimize(bmp->Image().constBits());
    }
}

void BM_LoadFitJpeg6000x4000(benchmark::State& state) { LoadAndFit(TheFiles().jpeg6000, state); }
BENCHMARK(BM_LoadFitJpeg6000x4000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LoadFitPng3840x2160(benchmark::State& state) { LoadAndFit(TheFiles().png3840, state); }
BENCHMARK(BM_LoadFitPng3840x2160)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Thumbnails50(benchmark::State& state)
{
    for (auto _ : state)
        for (const QString& f : TheFiles().thumbs) {
            std::unique_ptr<TBitmap> bmp(LoadThumbnail(f, 200));
            benchmark::DoNotOptimize(bmp.get());
        }
}
BENCHMARK(BM_Thumbnails50)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Photograph Index of the distribution's wallpapers at w x h, named once.
QImage Wallpaper(int w, int h, int Index = 0)
{
    SayBenchPhoto(BenchPhotoName(Index) + QStringLiteral(" at %1x%2").arg(w).arg(h));
    return BenchPhotoImage(Index, QSize(w, h));
}

QByteArray WebP(const QImage& img) { return WebPBytes(img); }

// Wall-clock and processor milliseconds of one run.
struct RTimes {
    double Wall = -1, Cpu = -1;
};

// Processor time of this process's threads, ms.
double ProcessCpuMs()
{
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// Processor time of the waited-for child processes so far, ms.
double ChildrenCpuMs()
{
    rusage u;
    getrusage(RUSAGE_CHILDREN, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

// One run of a program: its wall-clock time and the processor time of all
// its threads.
RTimes TimeCommandCpu(const QString& program, const QStringList& args)
{
    const double before = ChildrenCpuMs();
    RTimes t;
    t.Wall = TimeCommand(program, args, 1);
    t.Cpu = ChildrenCpuMs() - before;
    return t;
}

// Runs f once, prints its wall-clock and processor ms; the exit status.
template <class F> int PrintTimes(F&& f)
{
    const double cpu = ProcessCpuMs();
    const double ms = TimeMs(f);
    std::printf("%.2f %.2f\n", ms, ProcessCpuMs() - cpu);
    return ms < 0 ? 1 : 0;
}

// vipsthumbnail's start-up: the same call on a 16 x 16 picture, run beside
// each real call (it varies by tens of ms from run to run), so that each
// real call has the start-up of its own moment subtracted.
QStringList VipsStartArgs(const QTemporaryDir& dir, const QString& size, const QString& out)
{
    const QString tiny = dir.filePath(QStringLiteral("tiny.png"));
    MakePicture(16, 16, 0).save(tiny, "PNG");
    return {tiny, "--size", size, "-o", out};
}

// Medians of 5 alternating rounds: a fresh process of ours with OursArgs (its
// own timing, printed), vipsthumbnail with VipsArgs, and its start-up with
// StartArgs, subtracted from the call before it. Start: the start-ups.
std::pair<RTimes, RTimes> OursAndVips(const QStringList& OursArgs, const QString& vips, const QStringList& VipsArgs,
                                      const QStringList& StartArgs, std::vector<RTimes>& Start)
{
    std::vector<double> ours, oursCpu, peer, peerCpu;
    for (int i = 0; i < 5; ++i) {
        QProcess p;
        p.start(QCoreApplication::applicationFilePath(), OursArgs);
        p.waitForFinished(120000);
        const QList<QByteArray> times = p.readAllStandardOutput().trimmed().split(' ');
        ours.push_back(times.value(0).toDouble());
        oursCpu.push_back(times.value(1).toDouble());
        const RTimes t = TimeCommandCpu(vips, VipsArgs);
        const RTimes s = TimeCommandCpu(vips, StartArgs);
        peer.push_back(t.Wall - s.Wall);
        peerCpu.push_back(t.Cpu - s.Cpu);
        Start.push_back(s);
    }
    return {{Median(ours), Median(oursCpu)}, {Median(peer), Median(peerCpu)}};
}

// The start-ups subtracted: median, least and most.
void PrintStartUps(const std::vector<RTimes>& Start)
{
    std::vector<double> wall, cpu;
    for (const RTimes& t : Start) {
        wall.push_back(t.Wall);
        cpu.push_back(t.Cpu);
    }
    if (wall.empty()) return;
    std::printf("vipsthumbnail start-ups subtracted: median %.1f ms (%.1f to %.1f), processor %.1f ms\n",
                Median(wall), *std::min_element(wall.begin(), wall.end()),
                *std::max_element(wall.begin(), wall.end()), Median(cpu));
}

void PrintRow(const char* What, const std::pair<RTimes, RTimes>& T)
{
    const auto& [a, b] = T;
    std::printf("%-30s %8.1f %8.1f %6.2f %8.1f %8.1f %6.2f\n", What, a.Wall, b.Wall, a.Wall / b.Wall, a.Cpu, b.Cpu,
                a.Cpu / b.Cpu);
}

void PrintHeader(const char* What)
{
    std::printf("%-30s %8s %8s %6s %8s %8s %6s\n", What, "velora", "vips", "ratio", "v. CPU", "vips CPU", "ratio");
}

void ColdLoadAndFit(const QString& vips)
{
    PinToCpus(4);
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("out.v"));
    const QStringList startArgs = VipsStartArgs(dir, QStringLiteral("1920x1080"), out);
    std::vector<RTimes> starts;
    std::printf("\nCold load and fit into 1920x1080, medians of 5 (ms, wall-clock, then processor time of all"
                " threads);\nvipsthumbnail minus its start-up, measured beside each call:\n");
    PrintHeader("picture");
    for (const QSize size : {QSize(3840, 2160), QSize(5120, 2880)}) {
        const QImage pic = Wallpaper(size.width(), size.height());
        const QString base = dir.filePath(QStringLiteral("w%1").arg(size.width()));
        SaveBenchPicture(pic, base + QStringLiteral(".jpg"), TBenchFormat::Jpeg);
        SaveBenchPicture(pic, base + QStringLiteral("p.jpg"), TBenchFormat::ProgressiveJpeg);
        SaveBenchPicture(pic, base + QStringLiteral(".png"), TBenchFormat::Png);
        SaveBenchPicture(pic, base + QStringLiteral(".webp"), TBenchFormat::WebP);
        const struct {
            const char* kind;
            QString file;
        } rows[] = {{"baseline JPEG", base + QStringLiteral(".jpg")}, {"progressive JPEG", base + QStringLiteral("p.jpg")},
                    {"PNG", base + QStringLiteral(".png")}, {"WebP", base + QStringLiteral(".webp")}};
        for (const auto& r : rows) {
            const auto t = OursAndVips({QStringLiteral("--fit-once"), r.file}, vips,
                                       {r.file, "--size", "1920x1080", "-o", out}, startArgs, starts);
            char what[64];
            std::snprintf(what, sizeof what, "%-17s %4dx%d", r.kind, size.width(), size.height());
            PrintRow(what, t);
        }
    }
    PrintStartUps(starts);
}

// 200-px thumbnails of ten lossy WebP photos (1920 to 4020 wide) in a fresh
// process of ours (its own timing) against one vipsthumbnail call on the
// same files minus its start-up, medians of 5, both on the same 4 CPUs.
void WebPThumbnails(const QString& vips)
{
    PinToCpus(4);
    QTemporaryDir dir;
    QStringList files;
    for (int i = 0; i < 10; ++i) {
        const int w = 1920 + (i % 4) * 700, h = w * 2 / 3;
        const QString path = dir.filePath(QStringLiteral("t%1.webp").arg(i));
        QFile f(path);
        if (f.open(QIODevice::WriteOnly)) f.write(WebP(Wallpaper(w, h, i)));
        files << path;
    }
    const QString out = dir.filePath(QStringLiteral("%s_tn.v"));
    std::vector<RTimes> starts;
    const auto t = OursAndVips(QStringList{QStringLiteral("--thumbs-once")} + files, vips,
                               files + QStringList{"--size", "200", "-o", out},
                               VipsStartArgs(dir, QStringLiteral("200"), out), starts);
    std::printf("\n200-px thumbnails of 10 WebP photographs (q80), medians of 5 (ms); vipsthumbnail minus its start-up,"
                " measured beside each call:\n");
    PrintHeader("task");
    PrintRow("10 WebP, 200-px thumbs", t);
    PrintStartUps(starts);
}

void Compare()
{
    Files& files = TheFiles();
    const QString out = files.dir.filePath(QStringLiteral("out"));
    QDir().mkpath(out);
    const QString convert = QStandardPaths::findExecutable(QStringLiteral("convert"));
    const QString vips = QStandardPaths::findExecutable(QStringLiteral("vipsthumbnail"));
    std::printf("\nBest of 3 wall-clock times (ms); the tools also write their result file:\n");
    std::printf("%-28s %10s %18s %16s\n", "task", "velora", "convert -thumbnail", "vipsthumbnail");
    for (const QString& in : {files.jpeg6000, files.png3840}) {
        const double ours = TimeOurs([&] {
            std::unique_ptr<TBitmap> bmp(LoadGraph(in, true, true));
            if (!bmp) return false;
            SmartStretch(&bmp->Image(), 1920, 1080);
            return true;
        });
        const QString o = out + QStringLiteral("/fit.ppm");
        const double im = convert.isEmpty() ? -1 : TimeCommand(convert, {in, "-thumbnail", "1920x1080", o});
        const double vp = vips.isEmpty() ? -1 : TimeCommand(vips, {in, "--size", "1920x1080", "-o", o});
        std::printf("%-28s %10.1f %18.1f %16.1f\n", qPrintable(QFileInfo(in).fileName() + " fit 1920x1080"), ours, im, vp);
    }
    const double ours = TimeOurs([&] {
        for (const QString& f : files.thumbs) {
            std::unique_ptr<TBitmap> bmp(LoadThumbnail(f, 200));
            if (!bmp) return false;
        }
        return true;
    });
    QStringList imArgs, vpArgs;
    for (const QString& f : files.thumbs) vpArgs << f;
    vpArgs << "--size" << "200" << "-o" << out + QStringLiteral("/%s_tn.ppm");
    double im = -1;
    if (!convert.isEmpty()) {
        // One process a picture, as a thumbnailer would call it.
        im = TimeOurs([&] {
            for (const QString& f : files.thumbs)
                if (TimeCommand(convert, {f, "-thumbnail", "200x", out + QStringLiteral("/im_tn.ppm")}, 1) < 0) return false;
            return true;
        }, 1);
    }
    const double vp = vips.isEmpty() ? -1 : TimeCommand(vips, vpArgs);
    std::printf("%-28s %10.1f %18.1f %16.1f\n", "50 pictures, 200-px thumbs", ours, im, vp);
    std::printf("(-1: tool not installed or failed)\n");
    if (!vips.isEmpty()) {
        ColdLoadAndFit(vips);
        WebPThumbnails(vips);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--fit-once") == 0) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QGuiApplication app(argc, argv);
        const QString file = QString::fromLocal8Bit(argv[2]);
        return PrintTimes([&] {
            // Decoded at the reduction the wallpaper's own load picks.
            int w = 0, h = 0;
            RResizeParams rp;
            rp.MaxWidth = 1920;
            rp.MaxHeight = 1080;
            if (ReducibleShownSize(file, true, w, h)) {
                rp.ComputeOutputSize(w, h);
                const TPictureRequest request = TPictureRequest::Stretch(QSize(rp.OutW, rp.OutH));
                TPicture pic = LoadPicture(file, request);
                if (!pic.Bitmap) return false;
                StretchToRequest(pic, request);
                return true;
            }
            std::unique_ptr<TBitmap> bmp(LoadGraph(file, true, true));
            if (!bmp) return false;
            SmartStretch(&bmp->Image(), 1920, 1080);
            return true;
        });
    }
    if (argc == 2 && std::strcmp(argv[1], "--cold") == 0) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QGuiApplication app(argc, argv);
        const QString vips = QStandardPaths::findExecutable(QStringLiteral("vipsthumbnail"));
        if (vips.isEmpty()) {
            std::printf("vipsthumbnail is not installed\n");
            return 1;
        }
        ColdLoadAndFit(vips);
        WebPThumbnails(vips);
        return 0;
    }
    if (argc >= 3 && std::strcmp(argv[1], "--thumbs-once") == 0) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QGuiApplication app(argc, argv);
        return PrintTimes([&] {
            for (int i = 2; i < argc; ++i) {
                std::unique_ptr<TBitmap> bmp(LoadThumbnail(QString::fromLocal8Bit(argv[i]), 200));
                if (!bmp) return false;
            }
            return true;
        });
    }
    return RunBenchmarks(argc, argv, Compare);
}
