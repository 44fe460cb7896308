// Animated items on a private Xvfb, each started on the first monitor of
// the test screen the way the monitor starts them (Open, then Start):
// - the longest stall of the window thread from the call to Open through
//   the first three seconds of play (the call itself, then the largest gap
//   between the ticks of a 1 ms timer, in all and after the first second;
//   the desk settles for 0.5 s first), for a 300-frame 1920x1080 animated
//   WebP, a 1920x1080 H.264 video and a 12-layer parallax scene of one
//   3840x2160 picture; beside each its CPU time on the window thread (on a
//   loaded machine a wall-clock gap also holds the time the thread waited
//   for a core);
// - the peak memory above the idle figure, for each hostile file, each in
//   a child process: a canvas far beyond its frames (WebP and GIF), sound
//   shorter and longer than the pictures, one layer file named by twelve
//   layers, a layer linked out of its folder and a 3 GB sparse layer;
// - the CPU of playing a 1080p30 H.264 clip as wallpaper for 10 s beside
//   `mpv --vo=null` and `ffmpeg -re -f null` on the same clip (same wall
//   time; mpv only when it is installed);
// - the CPU of playing the 12-layer scene and the demo scene for 10 s each
//   (the whole process: window thread, composer and work pool) and the
//   frames shown, beside `ffmpeg -re -f null` on the same clip, run before
//   and after them (the mean is the peer figure).
// The media are made with ffmpeg in the temporary folder. "--stalls N
// <kind>" measures only the stalls of one kind ("webp", "video",
// "parallax") N times and prints each run and the median; "--stall
// <kind>" that start alone (for a profiler); "--cpu N" only the video's
// CPU beside the peers, N rounds in turn; "--memory" only the memory table.
#include "Animations/Parallax/ParallaxScene.h"
#include "Animations/Parallax/PluginParallax.h"
#include "Animations/Items/pluginAnimAvi.h"
#include "Animations/Items/pluginAnimGIF.h"
#include "Animations/Items/pluginAnimWebP.h"
#include "BenchCompare.h"
#include "BenchXApp.h"
#include "Platform/AudioOut.h"
#include "Platform/VideoPlayer.h"
#include "SourceCode/X11/TestMonitor.h"
#include "VmWallpaper.h"
#include "VmWallpaperList.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>
#include <sys/resource.h>
#include <time.h>

namespace {

QString MediaDir()
{
    const QString d = QDir::tempPath() + QStringLiteral("/velora-bench-anim");
    QDir().mkpath(d);
    return d;
}

bool Ffmpeg(const QStringList& Args)
{
    QProcess p;
    p.start(QStringLiteral("ffmpeg"), QStringList{"-v", "error", "-y"} + Args);
    return p.waitForFinished(900000) && p.exitCode() == 0;
}

// Makes File with ffmpeg's Args once; its path, or empty.
QString Made(const QString& Name, const QStringList& Args)
{
    const QString f = MediaDir() + QLatin1Char('/') + Name;
    if (!QFileInfo::exists(f) && !Ffmpeg(Args + QStringList{f}))
        return QString();
    return f;
}

QByteArray ReadAll(const QString& Path)
{
    QFile f(Path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool WriteAll(const QString& Path, const QByteArray& Bytes)
{
    QFile f(Path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(Bytes) == Bytes.size();
}

QString Clip1080()
{
    return Made(QStringLiteral("clip1080p30.mp4"),
                {"-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=30:duration=10", "-f", "lavfi", "-i",
                 "sine=frequency=440:sample_rate=48000:duration=10", "-c:v", "libx264", "-preset", "medium", "-pix_fmt",
                 "yuv420p", "-c:a", "aac", "-shortest"});
}

QString WebP300()
{
    return Made(QStringLiteral("anim300x1080p.webp"),
                {"-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=30:duration=10", "-c:v", "libwebp_anim", "-lossless",
                 "0", "-quality", "50", "-compression_level", "0", "-loop", "0"});
}

// A scene folder: Layers layers naming one picture of W x H.
QString Scene(const QString& Name, int Layers, int W, int H, const QString& File = QStringLiteral("layer.png"))
{
    const QString dir = MediaDir() + QLatin1Char('/') + Name;
    QDir().mkpath(dir);
    if (!QFileInfo::exists(dir + QStringLiteral("/layer.png"))) {
        QImage img(W, H, QImage::Format_ARGB32);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                img.setPixel(x, y, qRgba((x / 16) & 0xFF, (y / 16) & 0xFF, 90, y < H / 3 ? 255 : 160));
        img.save(dir + QStringLiteral("/layer.png"), "PNG", 90);
    }
    QByteArray cfg = "[Parallax]\nLayerCount=" + QByteArray::number(Layers) + "\n";
    for (int i = 1; i <= Layers; ++i)
        cfg += "[Layer" + QByteArray::number(i) + "]\nMotionX=" + QByteArray::number(i * 0.1) +
               "\nMotionY=0.1\nFile=" + File.toUtf8() + "\n";
    WriteAll(dir + QStringLiteral("/parallax.cfg"), cfg);
    return dir;
}

struct TDesk {
    TDrawingForm Form;
    QWidget Panel;
    TWallpaperList List;
    std::unique_ptr<TestMonitor> Mon;
    TDesk()
    {
        TWallpaperBase::DownloadFolder = MediaDir() + QStringLiteral("/dl/");
        RefreshScreen();
        Mon = std::make_unique<TestMonitor>(&CurrentScreen().Monitors[0], &Form, &Panel);
        Mon->List = &List;
    }
    TWallpaper* Item(const QString& Path) { return List.Items(List.Add(TWallpaper::MakeWallpaper(Path, false))); }
};

// Kind: "webp", "gif", "video", "parallax". Makes the plug-in, opens and
// starts it (or starts the scene); nil when that fails.
std::unique_ptr<TPluginBaseAnim> StartItem(TDesk& D, const QString& Kind, const QString& Path)
{
    if (Kind == QLatin1String("parallax")) {
        auto p = std::make_unique<TPlgParallax>(D.Mon.get());
        p->Parameters.LayerFolder = Path;
        return p->Start() ? std::move(p) : nullptr;
    }
    std::unique_ptr<TPluginBaseAnim> p;
    IOpensItem* opens = nullptr;
    if (Kind == QLatin1String("webp")) {
        auto w = std::make_unique<TPlgAnimWebP>(D.Mon.get());
        opens = w.get();
        p = std::move(w);
    } else if (Kind == QLatin1String("gif")) {
        auto g = std::make_unique<TPlgAnimGif>(D.Mon.get());
        opens = g.get();
        p = std::move(g);
    } else {
        auto v = std::make_unique<TPlgAnimAvi>(D.Mon.get());
        opens = v.get();
        p = std::move(v);
    }
    if (!opens->Open(D.Item(Path)) || !p->Start())
        return nullptr;
    return p;
}

// Runs the event loop for Ms; Each runs every millisecond.
void Play(int Ms, const std::function<void()>& Each)
{
    QTimer beat;
    beat.setInterval(1);
    QObject::connect(&beat, &QTimer::timeout, Each);
    beat.start();
    QEventLoop loop;
    QTimer::singleShot(Ms, &loop, &QEventLoop::quit);
    loop.exec();
}

struct TStall {
    double StartMs = -1;  // the Open and Start calls
    double GapMs = 0;     // the longest gap between ticks afterwards
    double FrameMs = 0;   // the longest single frame of the plug-in
    double GapAtMs = 0;   // when the longest gap ended, from the start
    double LateGapMs = 0; // the longest gap ending after the first second
    double StartCpuMs = 0;  // the window thread's CPU time in Open and Start
    double GapCpuMs = 0;    // its most CPU time between two ticks
    double FrameCpuMedianMs = 0;  // the plug-in's frames, CPU time of each
    double FrameCpuMaxMs = 0;
    bool Started = false;
};

double ThreadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// The window thread's stalls from the start through PlayMs.
TStall Stalls(const QString& Kind, const QString& Path, int PlayMs)
{
    TStall r;
    TDesk d;
    // The new desktop window settles first (the X server fills its picture):
    // that is the test desk's cost, not the item's.
    Play(500, [] {});
    {
        // Fonts and the accessibility bridge load with the first button's
        // text, long before any plug-in starts in the program.
        QPushButton warm(QStringLiteral("warm"));
        (void)warm.sizeHint();
    }
    QApplication::processEvents();
    QElapsedTimer t;
    const double cpu0 = ThreadCpuMs();
    t.start();
    std::unique_ptr<TPluginBaseAnim> p = StartItem(d, Kind, Path);
    r.Started = p != nullptr;
    r.StartMs = t.nsecsElapsed() / 1e6;
    std::vector<double> frameCpu;
    r.StartCpuMs = ThreadCpuMs() - cpu0;
    if (p) {
        // The frame timer's own work, timed apart from the waits around it.
        QObject::disconnect(p->FrameTimer, nullptr, nullptr, nullptr);
        TPluginBaseAnim* raw = p.get();
        QObject::connect(p->FrameTimer, &QTimer::timeout, [raw, &r, &frameCpu] {
            QElapsedTimer f;
            f.start();
            const double c = ThreadCpuMs();
            raw->DrawNextFrame(raw->FrameTimer);
            frameCpu.push_back(ThreadCpuMs() - c);
            r.FrameMs = std::max(r.FrameMs, f.nsecsElapsed() / 1e6);
        });
    }
    qint64 last = t.nsecsElapsed();
    double lastCpu = ThreadCpuMs();
    Play(PlayMs, [&] {
        const qint64 now = t.nsecsElapsed();
        const double cpu = ThreadCpuMs();
        if ((now - last) / 1e6 > r.GapMs) {
            r.GapMs = (now - last) / 1e6;
            r.GapAtMs = now / 1e6;
        }
        if (now / 1e6 > 1000)
            r.LateGapMs = std::max(r.LateGapMs, (now - last) / 1e6);
        r.GapCpuMs = std::max(r.GapCpuMs, cpu - lastCpu);
        last = now;
        lastCpu = cpu;
    });
    if (!frameCpu.empty()) {
        std::sort(frameCpu.begin(), frameCpu.end());
        r.FrameCpuMedianMs = frameCpu[frameCpu.size() / 2];
        r.FrameCpuMaxMs = frameCpu.back();
    }
    return r;
}

long RssKb()
{
    return SelfStatusKb("VmRSS:");
}

// Child mode: the peak RSS above idle, in kB, while the item starts and
// plays for PlayMs; "refused" when it does not start.
int PeakChild(int argc, char** argv, const QString& Kind, const QString& Path)
{
    TBenchXApp app(argc, argv);
    ForceNullAudioSink(true);
    TDesk d;
    // The desktop window's pages become present on a thread of their own:
    // idle is taken once they are.
    Play(1000, [] {});
    const long idle = RssKb();
    long peak = idle;
    QTimer sampler;
    sampler.setInterval(5);
    QObject::connect(&sampler, &QTimer::timeout, [&] { peak = std::max(peak, RssKb()); });
    sampler.start();
    std::unique_ptr<TPluginBaseAnim> p = StartItem(d, Kind, Path);
    peak = std::max(peak, RssKb());
    Play(3000, [&] { peak = std::max(peak, RssKb()); });
    // A scene starts at once and loads on its loader, a video opens on its
    // player's thread: played or refused there.
    bool played = p != nullptr;
    if (auto* scene = dynamic_cast<TPlgParallax*>(p.get()))
        played = scene->Engine().IsLoaded();
    if (auto* video = dynamic_cast<TPlgAnimAvi*>(p.get()))
        played = video->Player() && video->Player()->FramesDecoded.load() > 0;
    std::printf("%s %ld %ld\n", played ? "played" : "refused", peak - idle, idle);
    return 0;
}

double CpuSeconds(int Who)
{
    rusage u{};
    getrusage(Who, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double ChildCpu(const QString& Program, const QStringList& Args)
{
    const double before = CpuSeconds(RUSAGE_CHILDREN);
    QProcess p;
    p.start(Program, Args);
    if (!p.waitForFinished(600000) || p.exitStatus() != QProcess::NormalExit)
        return -1;
    return CpuSeconds(RUSAGE_CHILDREN) - before;
}

// One start alone, after a second of rest (a profiler attaches meanwhile).
int StallOnly(int argc, char** argv, const QString& Kind)
{
    TBenchXApp app(argc, argv);
    ForceNullAudioSink(true);
    const QString path = Kind == QLatin1String("webp")    ? WebP300()
                         : Kind == QLatin1String("video") ? Clip1080()
                                                          : Scene(QStringLiteral("scene12"), 12, 3840, 2160);
    Play(1000, [] {});
    const TStall r = Stalls(Kind, path, 2000);
    std::printf("%s: Open+Start %.1f ms (CPU %.1f ms), longest gap %.1f ms (CPU %.1f ms), longest frame %.1f ms "
                "(frame CPU median %.2f ms, most %.2f ms)%s\n",
                qPrintable(Kind), r.StartMs, r.StartCpuMs, r.GapMs, r.GapCpuMs, r.FrameMs, r.FrameCpuMedianMs,
                r.FrameCpuMaxMs, r.Started ? "" : " (did not start)");
    return 0;
}

void VideoCpu(const QString& Clip, int Rounds);

// Peak memory above idle of each hostile file and the two reference items,
// each in a child process.
void MemoryTable(const QString& clip, const QString& webp, const QString& scene)
{
    // Hostile files.
    const QString tiny = Made(QStringLiteral("tiny.webp"), {"-f", "lavfi", "-i", "color=c=red:size=16x16:rate=10:duration=0.3",
                                                         "-c:v", "libwebp_anim", "-lossless", "1", "-loop", "0"});
    const QString canvasWebP = MediaDir() + QStringLiteral("/canvas12000.webp");
    if (QByteArray b = ReadAll(tiny); b.size() > 30 && b.mid(12, 4) == "VP8X") {
        for (int i = 0; i < 3; ++i) {
            b[24 + i] = char(((12000 - 1) >> (8 * i)) & 0xFF);
            b[27 + i] = char(((12000 - 1) >> (8 * i)) & 0xFF);
        }
        WriteAll(canvasWebP, b);
    }
    const QString smallGif = Made(QStringLiteral("small.gif"),
                                  {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=0.3", "-loop", "0"});
    const QString screenGif = MediaDir() + QStringLiteral("/screen16000.gif");
    if (QByteArray b = ReadAll(smallGif); b.size() > 10) {
        b[6] = b[8] = char(16000 & 0xFF);
        b[7] = b[9] = char(16000 >> 8);
        WriteAll(screenGif, b);
    }
    const QString shortSound = Made(QStringLiteral("pictures60s-sound1s.mp4"),
                                    {"-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=30:duration=60", "-f", "lavfi",
                                     "-i", "sine=frequency=440:sample_rate=48000:duration=1", "-c:v", "libx264",
                                     "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac"});
    const QString longSound = Made(QStringLiteral("picture1-sound600s.mp4"),
                                   {"-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=25:duration=0.04", "-f", "lavfi",
                                    "-i", "sine=frequency=440:sample_rate=48000:duration=600", "-c:v", "libx264",
                                    "-pix_fmt", "yuv420p", "-c:a", "aac"});
    const QString twelve = Scene(QStringLiteral("scene-one-file"), 12, 16384, 1024);
    const QString linked = Scene(QStringLiteral("scene-link"), 1, 64, 64, QStringLiteral("out.png"));
    QFile::remove(linked + QStringLiteral("/out.png"));
    QFile::link(scene + QStringLiteral("/layer.png"), linked + QStringLiteral("/out.png"));
    const QString sparse = Scene(QStringLiteral("scene-sparse"), 1, 64, 64, QStringLiteral("sparse.png"));
    {
        QFile s(sparse + QStringLiteral("/sparse.png"));
        if (s.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            s.write(ReadAll(sparse + QStringLiteral("/layer.png")));
            s.resize(int64_t(3) << 30);
        }
    }
    std::printf("hostile files, peak memory above idle while starting and playing 3 s (budget %lld MiB):\n",
                static_cast<long long>(AnimRamBudgetBytes() >> 20));
    const struct {
        const char* What;
        QString Kind, Path;
    } hostile[] = {{"(reference) the 10 s 1080p clip", "video", clip},
                   {"(reference) the 300-frame 1080p WebP", "webp", webp},
                   {"WebP, 12000^2 canvas over 16x16 frames", "webp", canvasWebP},
                   {"GIF, 16000^2 screen over 64x48 images", "gif", screenGif},
                   {"video, 60 s of pictures, 1 s of sound", "video", shortSound},
                   {"video, 1 picture, 600 s of sound", "video", longSound},
                   {"scene, one 16384x1024 file in 12 layers", "parallax", twelve},
                   {"scene, a layer linked out of the folder", "parallax", linked},
                   {"scene, a 3 GB sparse layer file", "parallax", sparse}};
    for (const auto& h : hostile) {
        QProcess p;
        p.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--peak"), h.Kind, h.Path});
        p.waitForFinished(120000);
        const QList<QByteArray> out = p.readAllStandardOutput().trimmed().split(' ');
        std::printf("  %-42s %-8s %8.1f MiB above idle (idle %.1f MiB)\n", h.What, out.value(0).constData(),
                    out.value(1).toLong() / 1024.0, out.value(2).toLong() / 1024.0);
    }
}


void Report(int argc, char** argv)
{
    TBenchXApp app(argc, argv);
    ForceNullAudioSink(true);
    const QString clip = Clip1080(), webp = WebP300();
    const QString scene = Scene(QStringLiteral("scene12"), 12, 3840, 2160);
    const QSize mon = CurrentScreen().Monitors[0].BoundsRect.size();
    std::printf("window thread, longest stall from Open through 3 s of play, on a %dx%d monitor:\n", mon.width(),
                mon.height());
    const struct {
        const char* What;
        QString Kind, Path;
    } starts[] = {{"300-frame 1920x1080 WebP", "webp", webp},
                  {"1920x1080 H.264 video", "video", clip},
                  {"12-layer parallax scene (3840x2160)", "parallax", scene}};
    std::printf("  %-38s %12s %14s %14s %14s   %s\n", "", "Open+Start", "longest gap", "gap after 1 s",
                "longest frame", "window-thread CPU: Open+Start, most between ticks, a frame's median");
    for (const auto& s : starts) {
        const TStall r = Stalls(s.Kind, s.Path, 3000);
        std::printf("  %-38s %9.1f ms %11.1f ms %11.1f ms %11.1f ms   %7.1f ms %7.1f ms %7.2f ms %s\n", s.What,
                    r.StartMs, r.GapMs, r.LateGapMs, r.FrameMs, r.StartCpuMs, r.GapCpuMs, r.FrameCpuMedianMs,
                    r.Started ? "" : "(did not start)");
    }

    MemoryTable(clip, webp, scene);

    // CPU of the parallax scenes beside ffmpeg playing the clip in real time.
    {
        const QString demo = MediaDir() + QStringLiteral("/scene-demo");
        GenerateDemoScene(demo, mon.width(), mon.height());
        const QStringList ffArgs{"-v", "error", "-re", "-i", clip, "-f", "null", "-"};
        const double ff1 = ChildCpu(QStringLiteral("ffmpeg"), ffArgs);
        const struct {
            const char* What;
            QString Path;
        } scenes[] = {{"12-layer scene (3840x2160)", scene}, {"demo scene (2 pictures, a clock)", demo}};
        double ours[2] = {-1, -1};
        uint64_t shown[2] = {0, 0};
        double seconds[2] = {0, 0};
        for (int i = 0; i < 2; ++i) {
            TDesk d;
            auto p = std::make_unique<TPlgParallax>(d.Mon.get());
            p->Parameters.LayerFolder = scenes[i].Path;
            if (!p->Start())
                continue;
            Play(1000, [] {});  // loaded and running
            const uint64_t shown0 = p->FramesShown();
            const double cpu0 = CpuSeconds(RUSAGE_SELF);
            QElapsedTimer t;
            t.start();
            Play(10000, [] {});
            ours[i] = CpuSeconds(RUSAGE_SELF) - cpu0;
            seconds[i] = t.elapsed() / 1000.0;
            shown[i] = p->FramesShown() - shown0;
        }
        const double ff2 = ChildCpu(QStringLiteral("ffmpeg"), ffArgs);
        const double ff = (ff1 > 0 && ff2 > 0) ? (ff1 + ff2) / 2 : std::max(ff1, ff2);
        std::printf("parallax scenes on the %dx%d monitor, 10 s each, at the default 30 fps:\n", mon.width(),
                    mon.height());
        std::printf("  ffmpeg -re -f null (1080p30 H.264, 10 s) %.2f / %.2f CPU-s, mean %.2f (%.0f%% of a core)\n", ff1,
                    ff2, ff, 10.0 * ff);
        for (int i = 0; i < 2; ++i)
            std::printf("  %-38s %.2f CPU-s  %.0f%% of a core  %.1f fps  %.2f ms CPU a frame  ours/ffmpeg %.2f\n",
                        scenes[i].What, ours[i], 100 * ours[i] / std::max(seconds[i], 1e-9),
                        shown[i] / std::max(seconds[i], 1e-9), shown[i] ? 1000 * ours[i] / shown[i] : 0.0,
                        ff > 0 ? ours[i] / ff : 0.0);
    }


    VideoCpu(clip, 1);
}

// CPU of the video wallpaper beside the peers, 10 s each, Rounds times in
// turn; the medians and the ratio of the medians.
void VideoCpu(const QString& Clip, int Rounds)
{
    std::printf("1080p30 H.264 + AAC clip, 10 s%s:\n", Rounds > 1 ? ", medians of the rounds" : "");
    const QString mpv = QStandardPaths::findExecutable(QStringLiteral("mpv"));
    std::vector<double> ours, ff, mp;
    double share = 0;
    for (int r = 0; r < Rounds; ++r) {
        {
            TDesk d;
            const double cpu0 = CpuSeconds(RUSAGE_SELF);
            QElapsedTimer t;
            t.start();
            std::unique_ptr<TPluginBaseAnim> p = StartItem(d, QStringLiteral("video"), Clip);
            if (p)
                Play(10000, [] {});
            ours.push_back(CpuSeconds(RUSAGE_SELF) - cpu0);
            share = ours.back() / (t.elapsed() / 1000.0);
            // Smooth play decodes every picture and shows nearly every one.
            if (auto* v = dynamic_cast<TPlgAnimAvi*>(p.get()); v && v->Player())
                std::printf("  ours: %lld pictures decoded, %lld shown in 10 s\n",
                            static_cast<long long>(v->Player()->FramesDecoded.load()),
                            static_cast<long long>(v->FramesShown));
        }
        ff.push_back(ChildCpu(QStringLiteral("ffmpeg"), {"-v", "error", "-re", "-i", Clip, "-f", "null", "-"}));
        if (!mpv.isEmpty())
            mp.push_back(ChildCpu(mpv, {"--no-config", "--really-quiet", "--vo=null", "--ao=null", Clip}));
        if (Rounds > 1)
            std::printf("  round %d: ours %.2f, ffmpeg %.2f%s CPU-s\n", r + 1, ours.back(), ff.back(),
                        mp.empty() ? "" : qPrintable(QStringLiteral(", mpv %1").arg(mp.back(), 0, 'f', 2)));
    }
    const auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.empty() ? -1.0 : v[v.size() / 2];
    };
    const double o = median(ours), f = median(ff);
    std::printf("  ours (video wallpaper on the monitor)  %.2f CPU-s  %.0f%% of a core\n", o, 100 * share);
    std::printf("  ffmpeg -re -f null                     %.2f CPU-s  ours/ffmpeg %.2f\n", f, f > 0 ? o / f : 0.0);
    if (mpv.isEmpty()) {
        std::printf("  mpv: not installed, no comparison\n");
    } else {
        const double m = median(mp);
        std::printf("  mpv --vo=null --ao=null                %.2f CPU-s  ours/mpv %.2f\n", m, m > 0 ? o / m : 0.0);
    }
}

}  // namespace

int StallRuns(int argc, char** argv, int Runs, const QString& Kind)
{
    TBenchXApp app(argc, argv);
    ForceNullAudioSink(true);
    const QString path = Kind == QLatin1String("webp")    ? WebP300()
                         : Kind == QLatin1String("video") ? Clip1080()
                                                          : Scene(QStringLiteral("scene12"), 12, 3840, 2160);
    std::vector<double> gaps, late, startCpu, gapCpu;
    for (int i = 0; i < Runs; ++i) {
        const TStall r = Stalls(Kind, path, 3000);
        gaps.push_back(r.GapMs);
        late.push_back(r.LateGapMs);
        startCpu.push_back(r.StartCpuMs);
        gapCpu.push_back(r.GapCpuMs);
        std::printf("  run %d: Open+Start %.1f ms, longest gap %.1f ms (ending at %.0f ms), after 1 s %.1f ms, "
                    "longest frame %.1f ms; window-thread CPU: Open+Start %.1f ms, most between ticks %.1f ms%s\n",
                    i + 1, r.StartMs, r.GapMs, r.GapAtMs, r.LateGapMs, r.FrameMs, r.StartCpuMs, r.GapCpuMs,
                    r.Started ? "" : " (did not start)");
    }
    const auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    std::printf("%s: median longest gap %.1f ms, after the first second %.1f ms; window-thread CPU medians: "
                "Open+Start %.1f ms, most between ticks %.1f ms; over %d runs\n",
                qPrintable(Kind), median(gaps), median(late), median(startCpu), median(gapCpu), Runs);
    return 0;
}

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--stalls") == 0)
        return StallRuns(argc, argv, std::max(1, std::atoi(argv[2])), QString::fromLocal8Bit(argv[3]));
    if (argc == 4 && std::strcmp(argv[1], "--peak") == 0)
        return PeakChild(argc, argv, QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    if (argc == 3 && std::strcmp(argv[1], "--stall") == 0)
        return StallOnly(argc, argv, QString::fromLocal8Bit(argv[2]));
    if (argc == 2 && std::strcmp(argv[1], "--memory") == 0) {
        TBenchXApp app(argc, argv);
        MemoryTable(Clip1080(), WebP300(), Scene(QStringLiteral("scene12"), 12, 3840, 2160));
        return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "--cpu") == 0) {
        TBenchXApp app(argc, argv);
        ForceNullAudioSink(true);
        VideoCpu(Clip1080(), std::max(1, std::atoi(argv[2])));
        return 0;
    }
    Report(argc, argv);
    return 0;
}
