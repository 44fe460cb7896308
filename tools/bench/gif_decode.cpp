// CPU per frame of decoding 1920x1080 animated GIFs, ours (the animation
// source's GIF decoder, every frame composed) beside
// `ffmpeg -threads 1 -i x.gif -f null -` on the same file, in interleaved
// rounds; Qt's GIF reader (the decoder used before) for reference.
// ffmpeg's start-up is taken out: its CPU for one frame is subtracted and
// the rest divided by the other frames. Two files, made with ffmpeg in the
// temporary folder: its own GIF encoding of a moving test picture (frames
// cropped to what changed, unchanged pixels transparent) and the same with
// every frame whole. Run with --compare.
#include "Animations/Items/AnimDecoders.h"
#include "BenchCompare.h"

#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QProcess>
#include <cstdio>
#include <ctime>
#include <sys/resource.h>
#include <sys/wait.h>

namespace {

QString MediaDir()
{
    const QString d = QDir::tempPath() + QStringLiteral("/velora-bench-gif");
    QDir().mkpath(d);
    return d;
}

QString Made(const QString& Name, const QStringList& Args)
{
    const QString f = MediaDir() + QLatin1Char('/') + Name;
    if (QFileInfo::exists(f))
        return f;
    QProcess p;
    p.start(QStringLiteral("ffmpeg"), QStringList{"-v", "error", "-y"} + Args + QStringList{f});
    return p.waitForFinished(900000) && p.exitCode() == 0 ? f : QString();
}

double ThreadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

double ChildrenCpuMs()
{
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

// CPU ms of ffmpeg decoding File (Frames: all when 0); -1 on failure.
double FfmpegCpuMs(const QString& File, int Frames)
{
    QStringList args{"-v", "error", "-threads", "1", "-i", File};
    if (Frames > 0)
        args << "-frames:v" << QString::number(Frames);
    args << "-f" << "null" << "-";
    const double before = ChildrenCpuMs();
    QProcess p;
    p.start(QStringLiteral("ffmpeg"), args);
    if (!p.waitForFinished(300000) || p.exitCode() != 0)
        return -1;
    return ChildrenCpuMs() - before;
}

// CPU ms of ours opening File and composing every frame; Count: frames.
double OursCpuMs(const QString& File, int& Count)
{
    const double t0 = ThreadCpuMs();
    QString error;
    auto d = TGifFrameDecoder::Make(File, int64_t(4096) << 20, error);
    if (!d)
        return -1;
    Count = 0;
    for (int i = 0; i < d->Count(); ++i) {
        TAnimFrame f;
        if (!d->Decode(i, f, error))
            return -1;
        ++Count;
    }
    return ThreadCpuMs() - t0;
}

// Qt's reader with the four-byte copy the source made of each frame.
double QtCpuMs(const QString& File)
{
    const double t0 = ThreadCpuMs();
    QImageReader r(File);
    r.setAllocationLimit(1024);
    QImage img;
    while (r.read(&img)) {
        QImage four = img.convertToFormat(img.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
        benchmark::DoNotOptimize(four.constBits());
    }
    return ThreadCpuMs() - t0;
}

void Compare()
{
    const QString moving = Made(QStringLiteral("moving1080.gif"),
                                {"-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=10:duration=3"});
    const QString whole = Made(QStringLiteral("whole1080.gif"), {"-f", "lavfi", "-i",
                                                                  "testsrc2=size=1920x1080:rate=10:duration=3",
                                                                  "-gifflags", "0"});
    if (moving.isEmpty() || whole.isEmpty()) {
        std::printf("gif_decode: ffmpeg could not make the files\n");
        return;
    }
    std::printf("CPU per 1920x1080 GIF frame (median of 5 interleaved rounds; ffmpeg -threads 1 -f null, its "
                "start-up taken out)\n");
    for (const QString& file : {moving, whole}) {
        std::vector<double> ours, ff, qt;
        int frames = 0;
        for (int round = 0; round < 5; ++round) {
            const double o = OursCpuMs(file, frames);
            const double all = FfmpegCpuMs(file, 0), one = FfmpegCpuMs(file, 1);
            const double q = QtCpuMs(file);
            if (o < 0 || all < 0 || one < 0 || frames < 2) {
                std::printf("  %s: a run failed\n", qPrintable(QFileInfo(file).fileName()));
                return;
            }
            ours.push_back(o / frames);
            ff.push_back((all - one) / (frames - 1));
            qt.push_back(q / frames);
        }
        const double o = Median(ours), f = Median(ff), q = Median(qt);
        std::printf("  %-16s %3d frames, %6.1f MB: ours %6.2f ms  ffmpeg %6.2f ms  ours/ffmpeg %.2f  (Qt's reader "
                    "+ copy %6.2f ms)\n",
                    qPrintable(QFileInfo(file).fileName()), frames, QFileInfo(file).size() / 1e6, o, f,
                    f > 0 ? o / f : 0.0, q);
    }
}

void BM_GifDecode(benchmark::State& State)
{
    const QString file = Made(QStringLiteral("moving1080.gif"),
                              {"-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=10:duration=3"});
    for (auto _ : State) {
        int frames = 0;
        benchmark::DoNotOptimize(OursCpuMs(file, frames));
    }
}
BENCHMARK(BM_GifDecode)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

int main(int argc, char** argv)
{
    return RunBenchmarks(argc, argv, Compare);
}
