// Moving wallpapers on a private Xvfb:
// - CPU of playing a 10 s 1080p30 H.264 + AAC clip (a pan across a
//   photograph of the distribution's wallpapers, named in the output) on one
//   1920x1080 monitor (decode, convert, present on the desktop window, sound
//   to the null sink), beside `ffmpeg -re -f null` decoding the same clip at
//   its own rate and `mpv --vo=null` playing it when mpv is installed: the
//   three in turn, "--rounds <n>" times (default 3), medians and ratios;
// - peak RSS of a 300-frame 1920x1080 animated WebP played once round,
//   every frame decoded up front (preloaded) and streamed.
// The clips are made once with ffmpeg into the temporary folder. Run with
// --compare for the figures.
#include "Animations/Items/AnimDecoders.h"
#include "Platform/AudioOut.h"
#include "Platform/DesktopWindow.h"
#include "Platform/MainThread.h"
#include "Platform/VideoPlayer.h"
#include "VmVideoPanel.h"
#include "support/TestXServer.h"
#include "BenchCompare.h"
#include "BenchPictures.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <sys/resource.h>

namespace {

int gRounds = 3;

// "--rounds <n>", taken off the command line; 3 when absent.
int ArgRounds(int& argc, char** argv)
{
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--rounds") == 0) {
            const int n = std::atoi(argv[i + 1]);
            for (int j = i; j + 2 < argc; ++j) argv[j] = argv[j + 2];
            argc -= 2;
            return n;
        }
    return 3;
}

QString MediaDir()
{
    const QString d = QDir::tempPath() + QStringLiteral("/velora-bench-video");
    QDir().mkpath(d);
    return d;
}

bool Ffmpeg(const QStringList& Args)
{
    QProcess p;
    p.start(QStringLiteral("ffmpeg"), QStringList{"-v", "error", "-y"} + Args);
    return p.waitForFinished(900000) && p.exitCode() == 0;
}

// 10 s at 30 frames a second across photograph 0 scaled to 3840 wide,
// 150 pixels a second.
QString Clip1080()
{
    const QSize photo(3840, 2400);
    SayBenchPhoto(QStringLiteral("clip: a pan across ") + BenchPhotoName(0) + QStringLiteral(" at 3840x2400"));
    const QString f = MediaDir() + QStringLiteral("/photo-pan1080p30.mp4");
    if (QFileInfo::exists(f))
        return f;
    const QString still = MediaDir() + QStringLiteral("/photo.png");
    if (!BenchPhotoImage(0, photo).save(still, "PNG") ||
        !Ffmpeg({"-loop", "1", "-framerate", "30", "-i", still, "-f", "lavfi", "-i",
                 "sine=frequency=440:sample_rate=48000:duration=10", "-vf", "crop=1920:1080:x='t*150':y=600",
                 "-t", "10", "-c:v", "libx264", "-preset", "medium", "-pix_fmt", "yuv420p", "-c:a", "aac",
                 "-shortest", f}))
        return QString();
    return f;
}

QString WebP300()
{
    const QString f = MediaDir() + QStringLiteral("/anim300x1080p.webp");
    if (!QFileInfo::exists(f) &&
        !Ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=30:duration=10", "-c:v", "libwebp_anim",
                 "-lossless", "0", "-quality", "50", "-compression_level", "0", "-loop", "0", f}))
        return QString();
    return f;
}

double CpuSeconds(int Who)
{
    rusage u{};
    getrusage(Who, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct TPlayResult {
    double CpuS = -1;
    double WallS = 0;
    int64_t Shown = 0;
};

// Plays Clip for Seconds at 1920x1080 on the desktop window through the
// video panel, as the video wallpaper does.
TPlayResult PlayOurs(const QString& Clip, double Seconds)
{
    TPlayResult r;
    TDesktopWindow w(QRect(0, 0, 1920, 1080));
    w.Restack();
    TVideoPanel panel(&w);
    TVideoPlayer player;
    player.SetOutput(QSize(1920, 1080), 0);
    if (!player.Open(Clip))
        return r;
    panel.SetPlayer(&player);
    panel.Show(QRect(0, 0, 1920, 1080));
    const double cpu0 = CpuSeconds(RUSAGE_SELF);
    QElapsedTimer t;
    t.start();
    player.Play();
    // The event loop as the program runs it: it sleeps between frames.
    QEventLoop loop;
    QTimer::singleShot(int(Seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
    r.Shown = panel.FramesShown;
    panel.Hide(0);
    player.Stop();
    r.CpuS = CpuSeconds(RUSAGE_SELF) - cpu0;
    r.WallS = t.elapsed() / 1000.0;
    return r;
}

// CPU seconds of a child program run to its end; -1 when it fails.
double ChildCpu(const QString& Program, const QStringList& Args, const QProcessEnvironment& Env = {})
{
    const double before = CpuSeconds(RUSAGE_CHILDREN);
    QProcess p;
    if (!Env.isEmpty())
        p.setProcessEnvironment(Env);
    p.start(Program, Args);
    if (!p.waitForFinished(600000) || p.exitStatus() != QProcess::NormalExit)
        return -1;
    return CpuSeconds(RUSAGE_CHILDREN) - before;
}

// Child mode: plays the WebP once round and prints the peak RSS in kB.
int WebPRss(const QString& Path, bool Preload)
{
    QString reason, detail;
    auto d = TWebPFrameDecoder::Make(Path, int64_t(1) << 40, reason, detail);
    if (!d) {
        std::fprintf(stderr, "cannot open %s: %s %s\n", qPrintable(Path), qPrintable(reason), qPrintable(detail));
        return 1;
    }
    const int count = d->Count();
    QString error;
    std::unique_ptr<TAnimSource> source;
    if (Preload) {
        std::vector<TAnimFrame> frames(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i)
            if (!d->Decode(i, frames[size_t(i)], error))
                return 1;
        source = std::make_unique<TAnimSource>(std::move(frames));
    } else {
        TAnimFrame first;
        if (!d->Decode(0, first, error))
            return 1;
        source = std::make_unique<TAnimSource>(std::move(d), count, first, 2);
    }
    int shown = 0;
    for (int i = 0; i < count; ++i) {
        source->Want({i, (i + 1) % count, (i + 2) % count});
        source->WaitFor(i, 10000);
        TAnimFrame f;
        if (source->Frame(i, f))
            ++shown;
    }
    std::printf("%ld %d\n", SelfStatusKb("VmHWM:"), shown);
    return 0;
}

void BM_PlayOneSecond1080p(benchmark::State& st)
{
    const QString clip = Clip1080();
    if (clip.isEmpty()) {
        st.SkipWithError("ffmpeg cannot make the clip");
        return;
    }
    for (auto _ : st) {
        const TPlayResult r = PlayOurs(clip, 1.0);
        st.counters["cpu_s"] = r.CpuS;
        st.counters["frames"] = double(r.Shown);
    }
}
BENCHMARK(BM_PlayOneSecond1080p)->Unit(benchmark::kMillisecond)->Iterations(1);

void Compare()
{
    const QString clip = Clip1080();
    if (clip.isEmpty()) {
        std::printf("ffmpeg cannot make the clip\n");
        return;
    }
    const double seconds = 10;
    const int rounds = gRounds;
    const QString mpv = QStandardPaths::findExecutable(QStringLiteral("mpv"));
    std::vector<double> ours, ff, mp;
    int64_t shown = 0;
    double wall = seconds;
    for (int r = 0; r < rounds; ++r) {
        const TPlayResult o = PlayOurs(clip, seconds);
        ours.push_back(o.CpuS);
        shown = o.Shown;
        wall = o.WallS;
        ff.push_back(ChildCpu(QStringLiteral("ffmpeg"), {"-v", "error", "-re", "-i", clip, "-f", "null", "-"}));
        if (!mpv.isEmpty())
            mp.push_back(ChildCpu(mpv, {"--no-config", "--really-quiet", "--vo=null", "--ao=null", "--length=10", clip}));
        std::printf("round %d: ours %.2f CPU-s, ffmpeg -re %.2f, mpv %.2f\n", r + 1, ours.back(), ff.back(),
                    mp.empty() ? -1.0 : mp.back());
    }
    const double o = Median(ours), f = Median(ff);
    std::printf("1080p30 H.264 + AAC, %.0f s on one 1920x1080 monitor, medians of %d rounds in turn:\n", seconds,
                rounds);
    std::printf("  ours (decode, convert, present, sound)  %.2f CPU-s  (%.0f%% of a core, %lld frames shown)\n", o,
                100 * o / wall, static_cast<long long>(shown));
    std::printf("  ffmpeg -re -f null (decode only)        %.2f CPU-s  ours/ffmpeg %.2f\n", f, f > 0 ? o / f : 0.0);
    if (mp.empty()) {
        std::printf("  mpv: not installed, no comparison\n");
    } else {
        const double m = Median(mp);
        std::printf("  mpv --vo=null --ao=null                 %.2f CPU-s  ours/mpv %.2f\n", m, m > 0 ? o / m : 0.0);
    }

    const QString webp = WebP300();
    if (webp.isEmpty()) {
        std::printf("ffmpeg cannot make the WebP\n");
        return;
    }
    std::printf("300-frame 1920x1080 animated WebP (%lld kB), once round:\n",
                static_cast<long long>(QFileInfo(webp).size() / 1024));
    for (const char* mode : {"preload", "stream"}) {
        QProcess p;
        p.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--webp-rss"), QLatin1String(mode), webp});
        p.waitForFinished(900000);
        const QList<QByteArray> out = p.readAllStandardOutput().trimmed().split(' ');
        std::printf("  %-8s peak RSS %8.1f MiB  frames shown %s\n", mode, out.value(0).toLong() / 1024.0,
                    out.value(1).constData());
    }
}

}  // namespace

int main(int argc, char** argv)
{
    gRounds = std::max(1, ArgRounds(argc, argv));
    if (argc == 4 && std::strcmp(argv[1], "--webp-rss") == 0)
        return WebPRss(QString::fromLocal8Bit(argv[3]), std::strcmp(argv[2], "preload") == 0);
    TestXServer server;
    const QString err = server.Start();
    if (!err.isEmpty()) {
        std::fprintf(stderr, "Xvfb: %s\n", qPrintable(err));
        return 1;
    }
    setenv("DISPLAY", server.DisplayName().constData(), 1);
    ForceNullAudioSink(true);
    return RunBenchmarks(argc, argv, Compare);
}
