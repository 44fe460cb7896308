// The five CPU effects (matrix, clock, rain drops, fire, gravity) on one
// 1920 x 1080 monitor of a private Xvfb at their default settings: each is
// made from the registry, started and left to run on its own timers for
// "--seconds N" (default 10); then the process CPU as a share of one core,
// CPU per frame, the frame rate reached and the threads the process made a
// second, beside `ffmpeg -re -i clip.mp4 -f null -` playing a 1080p30 H.264
// clip made here in real time (what a video wallpaper costs), as a ratio.
// Then Ken Burns frames (1920 x 1080 picture to the monitor) at 30 a second,
// and the ten shader scenes on the GPU path (OpenGL ES; Mesa's llvmpipe where
// there is no graphics card) and on the C++ path, each twice: automatic (once
// its CPU budget has settled, with the scale and rate it chose) and at the
// table's defaults chosen by the user; beside the process CPU the scene's own
// (what the budget measures), and the ffmpeg run interleaved before each
// scene. The clip pans across a photograph of the distribution's wallpapers
// where one is installed (else ffmpeg's testsrc2).
// Ours and ffmpeg run on the same "--cores N" CPUs (default 4); ffmpeg runs
// before and after the effects and the mean is the peer figure.
// "--only <effect>" runs that effect alone, without ffmpeg (for a profiler);
// "--shaders" the shader scenes alone, "--path gpu|cpu" on one path; each
// scene's row is printed once it ran, and the scenes not begun within
// "--limit S" seconds (default 300) are named as not run.
// "--watch <scene> N M" runs the shader scene alone on M monitors (1 or 2)
// for N seconds, on the path a user's start takes, and prints every change
// of each monitor's automatic choice with its time, then each monitor's
// CPU per frame (the scene's own, as its budget measures it).
// "--shots DIR" writes, for Kaleidoscope, Neon Flower and Plasma, full-size
// crops of one frame at the default scale beside the automatic choice the
// run measured, and at the floor enlarged bilinearly beside an area average
// (the halftone stretch) instead.
#include "Animations/EffectClasses.h"
#include "Animations/Shaders/PluginBaseShader.h"
#include "Animations/Shaders/PluginShaderKaleidoscope.h"
#include "Animations/Shaders/PluginShaderNeonFlower.h"
#include "Animations/Shaders/PluginShaderPlasma.h"
#include "Platform/Resample.h"
#include "Animations/Scenes/pluginMatrix.h"
#include "BenchCompare.h"
#include "BenchPictures.h"
#include "BenchXApp.h"
#include "IdleLoad.h"
#include "Platform/Bitmap.h"
#include "PluginRegistry.h"
#include "SourceCode/X11/TestMonitor.h"
#include "VmDrawingForm.h"
#include "VmKenBurns.h"
#include "VmWallpaper.h"
#include "support/ThreadCount.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QPainter>
#include <QImage>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <utility>
#include <vector>

namespace {

double ChildrenCpuMs()
{
    rusage r{};
    getrusage(RUSAGE_CHILDREN, &r);
    return (r.ru_utime.tv_sec + r.ru_stime.tv_sec) * 1000.0 + (r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1000.0;
}

// A photograph among the distribution's wallpapers, empty when none.
QString WallpaperPhoto()
{
    for (const char* path : {"/usr/share/wallpapers/Path/contents/images/2560x1600.jpg",
                             "/usr/share/wallpapers/FallenLeaf/contents/images/2560x1600.jpg",
                             "/usr/share/backgrounds/mate/nature/Storm.jpg"})
        if (QFile::exists(QString::fromUtf8(path))) return QString::fromUtf8(path);
    return {};
}

// Makes the 10 s 1080p30 H.264 clip; empty when ffmpeg is missing or fails.
QString MakeClip(const QString& Dir)
{
    const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    if (ffmpeg.isEmpty()) {
        std::printf("ffmpeg: not installed, no video comparison\n");
        return {};
    }
    const QString clip = Dir + QStringLiteral("/clip.mp4");
    const QString photo = WallpaperPhoto();
    QStringList args{QStringLiteral("-v"), QStringLiteral("error")};
    if (!photo.isEmpty()) {
        // A pan across the photograph, corner to corner in 10 s.
        args << QStringLiteral("-loop") << QStringLiteral("1") << QStringLiteral("-framerate") << QStringLiteral("30")
             << QStringLiteral("-i") << photo << QStringLiteral("-vf")
             << QStringLiteral("scale=2560:1600,crop=1920:1080:x='(iw-1920)*t/10':y='(ih-1080)*t/10',format=yuv420p")
             << QStringLiteral("-t") << QStringLiteral("10");
        std::printf("clip: a pan across %s\n", qPrintable(photo));
    } else {
        args << QStringLiteral("-f") << QStringLiteral("lavfi") << QStringLiteral("-i")
             << QStringLiteral("testsrc2=size=1920x1080:rate=30:duration=10");
        std::printf("clip: ffmpeg's testsrc2 (no wallpaper photograph here)\n");
    }
    args << QStringLiteral("-c:v") << QStringLiteral("libx264") << QStringLiteral("-preset") << QStringLiteral("veryfast")
         << clip;
    if (TimeCommand(ffmpeg, args, 1) < 0) {
        std::printf("ffmpeg: could not make the H.264 clip\n");
        return {};
    }
    return clip;
}

// Share of one core `ffmpeg -re -i clip -f null -` takes while it plays the
// clip in real time; -1 when it fails.
double VideoShare(const QString& Clip)
{
    if (Clip.isEmpty()) return -1;
    const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    const double c0 = ChildrenCpuMs();
    const double wall = TimeCommand(ffmpeg,
                                    {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-re"),
                                     QStringLiteral("-i"), Clip, QStringLiteral("-f"), QStringLiteral("null"),
                                     QStringLiteral("-")},
                                    1);
    if (wall <= 0) return -1;
    const double cpu = ChildrenCpuMs() - c0;
    std::printf("ffmpeg -re -f null, 10 s of 1080p30 H.264: %.0f ms CPU in %.0f ms = %.1f %% of one core\n", cpu,
                wall, cpu / wall * 100.0);
    return cpu / wall * 100.0;
}

// A 1920 x 1080 JPEG photograph for the rain.
QString MakePicture(const QString& Dir)
{
    SayBenchPhoto(QStringLiteral("picture.jpg ") + BenchPhotoText(0, QSize(1920, 1080), TBenchFormat::Jpeg));
    return BenchPhoto(Dir + QStringLiteral("/picture.jpg"), 0, QSize(1920, 1080));
}

struct TRun {
    double Share = -1;   // percent of one core
    double MsFrame = 0;  // CPU per frame
    double Fps = 0;
    double Threads = 0;  // threads made a second
    float Scale = 0;     // shaders: the render scale and frame rate in use
    int TargetFps = 0;
    double SceneShare = -1;  // shaders: the scene's own CPU, percent of one core
    double Video = -1;       // the ffmpeg run just before, percent of one core
};

void RunEvents(int Ms)
{
    QEventLoop loop;
    QTimer::singleShot(Ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Chosen: a shader's scale and rate set to the table's defaults by the user
// (drawn as they are), not automatic.
TRun RunEffect(TestMonitor& Mon, TEffectType Type, TWallpaper* Item, int Seconds, bool Chosen = false)
{
    std::unique_ptr<TPluginBase> plug(PluginTypeToClass(Type)->Create(&Mon));
    auto* anim = dynamic_cast<TPluginBaseAnim*>(plug.get());
    if (!anim) return {};
    if (auto* m = dynamic_cast<TPlgMatrix*>(anim)) m->SheetFolder = QStringLiteral(VELORA_SYSTEM_DIR);
    anim->Wallpaper = Item;
    if (auto* s = dynamic_cast<TPluginBaseShader*>(anim); s && Chosen) s->Automatic().assign(s->Automatic().size(), false);
    if (!anim->Start()) return {};
    // Past the start's own frame and first timer round; a shader until its
    // budget has made its choice.
    RunEvents(1500);
    auto* shader = dynamic_cast<TPluginBaseShader*>(anim);
    for (int i = 0; shader && shader->BudgetActive() && !shader->BudgetSettled() && i < 40; ++i) RunEvents(250);
    if (shader) RunEvents(500);
    const quint32 f0 = anim->FrameCount;
    const uint64_t t0 = ThreadsCreated();
    const qint64 c0 = ProcessNs();
    const int64_t s0 = shader ? shader->SceneCpuNs() : 0;
    QElapsedTimer t;
    t.start();
    QEventLoop loop;
    QTimer::singleShot(Seconds * 1000, &loop, &QEventLoop::quit);
    loop.exec();
    const double cpuMs = double(ProcessNs() - c0) / 1e6;
    const double sceneMs = shader ? double(shader->SceneCpuNs() - s0) / 1e6 : 0;
    const double wallMs = double(t.elapsed());
    const quint32 frames = anim->FrameCount - f0;
    const uint64_t threads = ThreadsCreated() - t0;
    anim->Stop();
    TRun r;
    r.Threads = double(threads) * 1000.0 / wallMs;
    if (shader) {
        r.Scale = shader->EffectiveRenderScale();
        r.TargetFps = shader->EffectiveFPS();
        r.SceneShare = sceneMs / wallMs * 100.0;
    }
    r.Share = cpuMs / wallMs * 100.0;
    r.MsFrame = frames ? cpuMs / frames : 0;
    r.Fps = frames * 1000.0 / wallMs;
    return r;
}

// Ken Burns frames of a 1920 x 1080 picture onto the monitor at 30 a second
// on a timer, the path moving so that every frame is drawn.
TRun RunKenBurns(int W, int H, int Seconds)
{
    TBitmap src(1920, 1080, pf32bit), out(W, H, pf32bit);
    for (int y = 0; y < 1080; ++y) {
        auto* line = reinterpret_cast<QRgb*>(src.ScanLine(y));
        for (int x = 0; x < 1920; ++x) line[x] = qRgb(x & 255, y & 255, (x ^ y) & 255);
    }
    const RKenBurnsPath path{{0, 0, 0.8f, 0.8f}, {0.2f, 0.2f, 1, 1}};
    RKenBurnsState st;
    int frames = 0;
    const int total = Seconds * 30;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        KenBurnsFrame(&src, &out, path, st, etLinear, float(frames % total) / float(total));
        ++frames;
    });
    timer.start(1000 / 30);
    {
        QEventLoop loop;
        QTimer::singleShot(500, &loop, &QEventLoop::quit);
        loop.exec();
    }
    const int f0 = frames;
    const uint64_t t0 = ThreadsCreated();
    const qint64 c0 = ProcessNs();
    QElapsedTimer t;
    t.start();
    QEventLoop loop;
    QTimer::singleShot(Seconds * 1000, &loop, &QEventLoop::quit);
    loop.exec();
    timer.stop();
    const double cpuMs = double(ProcessNs() - c0) / 1e6, wallMs = double(t.elapsed());
    TRun r;
    r.Share = cpuMs / wallMs * 100.0;
    r.MsFrame = frames > f0 ? cpuMs / (frames - f0) : 0;
    r.Fps = (frames - f0) * 1000.0 / wallMs;
    r.Threads = double(ThreadsCreated() - t0) * 1000.0 / wallMs;
    return r;
}

// Enlargement by area average, as a halftone stretch does: each target pixel
// is the mean of the source over its own area (at most two source pixels a
// side when enlarging). Separable, in floating point.
QImage AreaEnlarge(const QImage& Src, int W, int H)
{
    const QImage src = Src.convertToFormat(QImage::Format_RGB32);
    const int sw = src.width(), sh = src.height();
    const auto axis = [](int In, int Out, std::vector<std::pair<int, float>>& Taps) {
        Taps.assign(size_t(Out), {0, 1.0f});
        const double k = double(In) / Out;  // source pixels per target pixel
        for (int o = 0; o < Out; ++o) {
            const double a = o * k, b = (o + 1) * k;
            const int i = std::min(In - 1, int(a));
            // The share of source pixel i in [a, b); the rest is pixel i + 1.
            const double w = std::min(b, double(i + 1)) - a;
            Taps[size_t(o)] = {i, float(w / (b - a))};
        }
    };
    std::vector<std::pair<int, float>> tx, ty;
    axis(sw, W, tx);
    axis(sh, H, ty);
    QImage out(W, H, QImage::Format_RGB32);
    for (int y = 0; y < H; ++y) {
        const auto [iy, wy] = ty[size_t(y)];
        const QRgb* r0 = reinterpret_cast<const QRgb*>(src.constScanLine(iy));
        const QRgb* r1 = reinterpret_cast<const QRgb*>(src.constScanLine(std::min(sh - 1, iy + 1)));
        QRgb* o = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < W; ++x) {
            const auto [ix, wx] = tx[size_t(x)];
            const int jx = std::min(sw - 1, ix + 1);
            float c[3];
            for (int k = 0; k < 3; ++k) {
                const int sh8 = 16 - 8 * k;
                const auto ch = [&](QRgb p) { return float((p >> sh8) & 0xFF); };
                const float top = ch(r0[ix]) * wx + ch(r0[jx]) * (1 - wx);
                const float bottom = ch(r1[ix]) * wx + ch(r1[jx]) * (1 - wx);
                c[k] = top * wy + bottom * (1 - wy);
            }
            o[x] = qRgb(int(c[0] + 0.5f), int(c[1] + 0.5f), int(c[2] + 0.5f));
        }
    }
    return out;
}

// One frame of an effect at Scale of a W x H monitor at a fixed time,
// enlarged to W x H bilinearly (as the plug-in does) or by area average.
template <class TPlg, class TAnim> QImage ShotFrame(float Scale, int W, int H, bool Area)
{
    TAnim a;
    std::vector<float> values;
    for (const auto& d : TPlg::ParamTable()) values.push_back(d.Default);
    TPlg::ApplyParams(values, a);
    if constexpr (requires(TAnim x) { x.MouseX; }) {
        a.MouseX = W * 0.62f;
        a.MouseY = H * 0.4f;
    }
    a.RenderScale = Scale;
    a.SetClock([] { return uint64_t(7300); });
    QString err;
    if (!a.CompileShader(err)) return {};
    a.Resize(W, H);
    TBitmap* frame = a.RenderFrame();
    if (!frame) return {};
    const QImage img = frame->Image().convertToFormat(QImage::Format_RGB32);
    if (img.width() == W && img.height() == H) return img;
    if (Area) return AreaEnlarge(img, W, H);
    QImage big(W, H, QImage::Format_RGB32);
    Resample::EnlargeLinearInto(img, big);
    return big;
}

// Two full-size crops side by side with a label over each.
void SideBySide(const QString& Path, const QImage& A, const QString& LabelA, const QImage& B, const QString& LabelB,
                const QRect& Crop)
{
    const int gap = 8, head = 22;
    QImage out(Crop.width() * 2 + gap, Crop.height() + head, QImage::Format_RGB32);
    out.fill(Qt::white);
    QPainter p(&out);
    p.drawImage(0, head, A.copy(Crop));
    p.drawImage(Crop.width() + gap, head, B.copy(Crop));
    p.setPen(Qt::black);
    p.drawText(QRect(4, 0, Crop.width(), head), Qt::AlignVCenter, LabelA);
    p.drawText(QRect(Crop.width() + gap + 4, 0, Crop.width(), head), Qt::AlignVCenter, LabelB);
    p.end();
    out.save(Path);
    std::printf("shot: %s\n", qPrintable(Path));
}

template <class TPlg, class TAnim>
void SceneShots(const QString& Dir, const QString& File, float Auto, int W, int H, const QRect& Crop)
{
    const float def = TPlg::ParamTable()[1].Default, floor = def * 0.5f;
    const QString pct = QStringLiteral("%1%");
    const QImage full = ShotFrame<TPlg, TAnim>(def, W, H, false);
    const QImage chosen = ShotFrame<TPlg, TAnim>(Auto, W, H, false);
    SideBySide(Dir + QLatin1Char('/') + File + QStringLiteral("-default-vs-auto.png"), full,
               TPlg::ClassName() + QStringLiteral(" at its default, ") + pct.arg(qRound(def * 100)), chosen,
               QStringLiteral("automatic choice, ") + pct.arg(qRound(Auto * 100)) + QStringLiteral(", bilinear"),
               Crop);
    const QImage linear = ShotFrame<TPlg, TAnim>(floor, W, H, false);
    const QImage area = ShotFrame<TPlg, TAnim>(floor, W, H, true);
    SideBySide(Dir + QLatin1Char('/') + File + QStringLiteral("-floor-bilinear-vs-area.png"), linear,
               QStringLiteral("floor ") + pct.arg(qRound(floor * 100)) + QStringLiteral(", bilinear"), area,
               QStringLiteral("floor ") + pct.arg(qRound(floor * 100)) + QStringLiteral(", area average (halftone)"),
               Crop);
}

void WriteShots(const QString& Dir, const std::map<std::string, float>& Auto, int W, int H)
{
    QDir().mkpath(Dir);
    const auto chosen = [&](const char* Name, float Floor) {
        auto it = Auto.find(Name);
        return it != Auto.end() && it->second > 0 ? it->second : Floor;
    };
    // 800 x 600 around the centre, where the rays and petals are thinnest.
    const QRect centre(W / 2 - 400, H / 2 - 300, 800, 600);
    SceneShots<TPlgShaderKaleidoscope, TVmAnimKaleidoscope>(Dir, QStringLiteral("kaleidoscope"),
                                                            chosen("Kaleidoscope", 0.5f), W, H, centre);
    SceneShots<TPlgShaderNeonFlower, TVmAnimNeonFlower>(Dir, QStringLiteral("neonflower"), chosen("NeonFlower", 0.5f),
                                                        W, H, centre);
    SceneShots<TPlgShaderPlasma, TVmAnimPlasma>(Dir, QStringLiteral("plasma"), chosen("Plasma", 0.5f), W, H,
                                                QRect(0, 0, 800, 600));
}

// The automatic choices of one shader scene on Monitors monitors over
// Seconds: each change with its time, and each scene's own CPU per frame.
void WatchChoices(const char* Scene, int Seconds, std::vector<TestMonitor*> Monitors)
{
    const struct {
        const char* Name;
        TEffectType Type;
    } scenes[] = {{"Fire", efShaderFire}, {"Aurora", efShaderAurora}, {"Tunnel", efShaderTunnel},
                  {"Plasma", efShaderPlasma}, {"WaterRipples", efShaderWaterRipples}};
    TEffectType type = efShaderFire;
    for (const auto& s : scenes)
        if (std::strcmp(s.Name, Scene) == 0) type = s.Type;
    std::vector<std::unique_ptr<TPluginBase>> plugs;
    std::vector<TPluginBaseShader*> shaders;
    for (TestMonitor* m : Monitors) {
        m->ForgetSection();
        plugs.emplace_back(PluginTypeToClass(type)->Create(m));
        auto* s = dynamic_cast<TPluginBaseShader*>(plugs.back().get());
        if (!s || !s->Start()) {
            std::printf("%s did not start\n", Scene);
            return;
        }
        shaders.push_back(s);
    }
    std::printf("%s on %zu monitor(s), %d s, on %s\n", Scene, shaders.size(), Seconds,
                qPrintable(shaders[0]->Animator()->RendererName()));
    QElapsedTimer t;
    t.start();
    std::vector<std::pair<float, int>> last(shaders.size(), {0.0f, 0});
    std::vector<int> changes(shaders.size(), -1);
    std::vector<int64_t> scene0(shaders.size());
    std::vector<quint32> frames0(shaders.size());
    bool settledOnce = false;
    while (t.elapsed() < Seconds * 1000) {
        RunEvents(250);
        for (size_t i = 0; i < shaders.size(); ++i) {
            const std::pair<float, int> now{shaders[i]->EffectiveRenderScale(), shaders[i]->EffectiveFPS()};
            if (now != last[i]) {
                ++changes[i];
                std::printf("  %6.1f s  monitor %zu: %3d%% at %d fps\n", t.elapsed() / 1000.0, i + 1,
                            qRound(now.first * 100), now.second);
                last[i] = now;
            }
        }
        // Per-frame costs from 20 s on (after the first choices).
        if (!settledOnce && t.elapsed() >= 20000) {
            settledOnce = true;
            for (size_t i = 0; i < shaders.size(); ++i) {
                scene0[i] = shaders[i]->SceneCpuNs();
                frames0[i] = shaders[i]->FrameCount;
            }
        }
    }
    for (size_t i = 0; i < shaders.size(); ++i) {
        const quint32 frames = shaders[i]->FrameCount - frames0[i];
        std::printf("monitor %zu: %d changes after the first choice, last %3d%% at %d fps, scene CPU %.2f ms a frame "
                    "(from 20 s on)\n",
                    i + 1, std::max(0, changes[i] - 1), qRound(last[i].first * 100), last[i].second,
                    frames ? double(shaders[i]->SceneCpuNs() - scene0[i]) / 1e6 / frames : -1.0);
        shaders[i]->Stop();
    }
}

}  // namespace

int main(int argc, char** argv)
{
    int seconds = 10, cores = 4;
    const char* only = nullptr;
    const char* path = nullptr;
    const char* shots = nullptr;
    bool shadersOnly = false;
    int shaderLimit = 300;
    // Each row reaches a pipe as it is printed.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--shaders") == 0) shadersOnly = true;
        if (i + 1 >= argc) continue;
        if (std::strcmp(argv[i], "--seconds") == 0) seconds = std::max(1, std::atoi(argv[i + 1]));
        if (std::strcmp(argv[i], "--cores") == 0) cores = std::max(1, std::atoi(argv[i + 1]));
        if (std::strcmp(argv[i], "--only") == 0) only = argv[i + 1];
        if (std::strcmp(argv[i], "--path") == 0) path = argv[i + 1];
        if (std::strcmp(argv[i], "--shots") == 0) shots = argv[i + 1];
        if (std::strcmp(argv[i], "--limit") == 0) shaderLimit = std::max(1, std::atoi(argv[i + 1]));
    }
    TBenchXApp app(argc, argv);
    PinToCpus(cores);
    QTemporaryDir dir;
    TWallpaperBase::DownloadFolder = dir.path() + QStringLiteral("/dl/");
    auto defaults = TWallpaper::CreateDefaultWallpaper();
    const QString picture = MakePicture(dir.path());
    std::unique_ptr<TWallpaper> item = TWallpaper::MakeWallpaper(picture, false);
    RegisterEffectClasses();
    RefreshScreen();
    TDrawingForm form;
    QWidget panel;
    TestMonitor mon(&CurrentScreen().Monitors[0], &form, &panel);
    mon.ForgetSection();  // every effect at its defaults
    for (int i = 1; i + 3 < argc; ++i)
        if (std::strcmp(argv[i], "--watch") == 0) {
            std::unique_ptr<TestMonitor> second;
            std::vector<TestMonitor*> mons{&mon};
            if (std::atoi(argv[i + 3]) >= 2 && CurrentScreen().Monitors.size() >= 2) {
                second = std::make_unique<TestMonitor>(&CurrentScreen().Monitors[1], &form, &panel);
                mons.push_back(second.get());
            }
            WatchChoices(argv[i + 1], std::max(1, std::atoi(argv[i + 2])), mons);
            if (second) second->ForgetSection();
            return 0;
        }

    const QString clip = only ? QString() : MakeClip(dir.path());
    const double videoBefore = shadersOnly ? -1 : VideoShare(clip);
    std::printf("\nOne %dx%d monitor, defaults, %d s each, %d cores: process CPU beside the video\n", mon.Width,
                mon.Height, seconds, cores);
    const struct {
        const char* Name;
        TEffectType Type;
    } effects[] = {{"matrix", efMatrix}, {"clock", efClockOnD}, {"rain", efRainDrop},
                   {"fire", efFireDoom}, {"gravity", efGravity}};
    std::vector<std::pair<const char*, TRun>> runs;
    for (const auto& e : effects) {
        if (shadersOnly || (only && std::strcmp(only, e.Name) != 0)) continue;
        runs.push_back({e.Name, RunEffect(mon, e.Type, item.get(), seconds)});
    }
    if (!shadersOnly && (!only || std::strcmp(only, "kenburns") == 0)) runs.push_back({"kenburns", RunKenBurns(mon.Width, mon.Height, seconds)});
    const struct {
        const char* Name;
        TEffectType Type;
    } shaders[] = {{"Starfield", efShaderStarfield}, {"Plasma", efShaderPlasma}, {"Fire", efShaderFire},
                   {"Aurora", efShaderAurora}, {"WaterRipples", efShaderWaterRipples}, {"Metaballs", efShaderMetaballs},
                   {"Wavescape", efShaderWavescape}, {"Tunnel", efShaderTunnel}, {"Kaleidoscope", efShaderKaleidoscope},
                   {"NeonFlower", efShaderNeonFlower}};
    std::map<std::string, float> autoScale;  // the first automatic run's choice, by scene
    // Each scene's row as soon as it ran; scenes past the bound are named, not run.
    const auto shaderRow = [](const char* Name, const TRun& r) {
        if (r.Share < 0) {
            std::printf("%-26s did not start\n", Name);
            return;
        }
        std::printf("%-26s %6.3f@%-3d %7.1f %8.1f %8.1f %8.1f %8.2f %8.2f\n", Name, double(r.Scale), r.TargetFps, r.Fps,
                    r.Share, r.SceneShare, r.Video, r.Video > 0 ? r.Share / r.Video : -1.0,
                    r.Video > 0 ? r.SceneShare / r.Video : -1.0);
    };
    bool shaderHeader = false;
    QElapsedTimer shaderClock;
    shaderClock.start();
    for (const bool cpu : {false, true}) {
        if (path && std::strcmp(path, cpu ? "cpu" : "gpu") != 0) continue;
        for (const auto& s : shaders) {
            if (only && std::strcmp(only, s.Name) != 0) continue;
            if (!shaderHeader) {
                shaderHeader = true;
                std::printf("\nShader scenes, one %dx%d monitor, %d s each: scale and rate drawn, process CPU and "
                            "the scene's own as a share of one core, each over the ffmpeg run just before it\n",
                            mon.Width, mon.Height, seconds);
                std::printf("%-26s %10s %7s %8s %8s %8s %8s %8s\n", "scene", "scale@fps", "fps", "% core", "scene %",
                            "ffmpeg %", "/video", "scene/v");
            }
            const QByteArray scene = QByteArray(s.Name) + (cpu ? " C++" : " GL");
            if (shaderClock.elapsed() > qint64(shaderLimit) * 1000) {
                std::printf("%-26s not run: the bound of %d s for the scenes was reached (--limit)\n",
                            scene.constData(), shaderLimit);
                continue;
            }
            if (cpu) qputenv("VELORA_SHADER_CPU", "1");
            else qputenv("VELORA_SHADER_CPU", "0");  // OpenGL, a software renderer too
            // ffmpeg just before each scene: the peer under the same load.
            const double video = VideoShare(clip);
            for (const bool chosen : {false, true}) {
                TRun r = RunEffect(mon, s.Type, item.get(), seconds, chosen);
                r.Video = video;
                shaderRow((scene + (chosen ? " default" : " auto")).constData(), r);
                if (!chosen && !autoScale.count(s.Name)) autoScale[s.Name] = r.Scale;
            }
        }
    }
    qunsetenv("VELORA_SHADER_CPU");
    const double videoAfter = shadersOnly ? -1 : VideoShare(clip);
    const double video = videoBefore > 0 && videoAfter > 0 ? (videoBefore + videoAfter) / 2 : std::max(videoBefore, videoAfter);
    if (!runs.empty()) {
        std::printf("%-18s %8s %10s %8s %8s %10s\n", "effect", "fps", "ms/frame", "% core", "/video", "threads/s");
        for (const auto& [name, r] : runs) {
            if (r.Share < 0) {
                std::printf("%-18s did not start\n", name);
                continue;
            }
            std::printf("%-18s %8.1f %10.2f %8.1f %8.2f %10.1f\n", name, r.Fps, r.MsFrame, r.Share,
                        video > 0 ? r.Share / video : -1.0, r.Threads);
        }
    }
    if (shots) WriteShots(QString::fromUtf8(shots), autoScale, mon.Width, mon.Height);
    // The same loop with no effect: what the process costs by itself.
    double idleNs = 0;
    IdleLoad(seconds, idleNs);
    std::printf("%-12s %8s %10s %8.1f\n", "(none)", "-", "-", idleNs);
    return 0;
}
