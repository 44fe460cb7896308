#include "Platform/Bitmap.h"
#include "Platform/GlesShader.h"
#include "TestShaderEffect.h"
#include "support/EnvGuard.h"
#include "support/ProbeChild.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPainter>
#include <QTemporaryDir>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

struct TFixedClock {
    uint64_t Ms = 1000000;
    std::function<uint64_t()> Fn() { return [this] { return Ms; }; }
};

// The test effect's colour at render position (X, Y), in double precision:
// the formula the C++ path is checked against on any machine.
void TestEffectFormula(double X, double Y, int W, int H, double T, double Mx, double My, double Rgb[3],
                       double Zoom = 3.0)
{
    const double shift = 0.1;
    const double ux = (X - 0.5 * W) / H * Zoom, uy = (Y - 0.5 * H) / H * Zoom;
    double v = 0;
    for (int i = 0; i < 4; ++i)
        v += std::sin(ux * (i + 1.0) + T * 0.7 + i) * std::cos(uy * (i + 1.5) - T * 0.3 + Mx / W);
    const double t = v * 0.25 + shift + My / H;
    const double d[3] = {0.0, 0.33, 0.67};
    for (int c = 0; c < 3; ++c) Rgb[c] = 0.5 + 0.5 * std::cos(6.28318 * (t + d[c]));
}

// The formula's frame at the pixel centres (cursor as RenderAt sets it).
QImage FormulaImage(int W, int H, uint64_t Ms, double Zoom = 3.0, double Mx = -1, double My = -1)
{
    if (Mx < 0) Mx = W * 0.3;
    if (My < 0) My = H * 0.6;
    QImage img(W, H, QImage::Format_RGB32);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            double c[3];
            TestEffectFormula(x + 0.5, y + 0.5, W, H, Ms / 1000.0, Mx, My, c, Zoom);
            auto level = [](double v) { return int(std::lrint(std::clamp(v, 0.0, 1.0) * 255.0)); };
            img.setPixel(x, y, qRgb(level(c[0]), level(c[1]), level(c[2])));
        }
    return img;
}

// Values of Got off Want by more than one level (colour channels).
int LevelsOff(const QImage& Got, const QImage& Want)
{
    if (Got.size() != Want.size()) return Got.width() * Got.height() * 3 + 1;
    int off = 0;
    for (int y = 0; y < Got.height(); ++y)
        for (int x = 0; x < Got.width(); ++x) {
            const QRgb a = Got.pixel(x, y), b = Want.pixel(x, y);
            off += std::abs(qRed(a) - qRed(b)) > 1;
            off += std::abs(qGreen(a) - qGreen(b)) > 1;
            off += std::abs(qBlue(a) - qBlue(b)) > 1;
        }
    return off;
}

// An OpenGL ES 3.0 context can be made here (whatever VELORA_SHADER_CPU says).
bool GpuHere()
{
    EnvGuard env;
    env.Set("VELORA_SHADER_CPU", "0");
    return VmSkiaInit();
}

TEST(VmAnimShaderBase, RenderSizeFollowsScaleAndNeverDropsToZero)
{
    EnvGuard env;
    env.Set("VELORA_SHADER_CPU", "1");
    struct TCase { int W, H; float Scale; int RW, RH; };
    const TCase cases[] = {{1920, 1080, 0.3f, 576, 324}, {1920, 1080, 0.25f, 480, 270},
                           {0, 0, 1.0f, 1, 1},           {1920, 1080, 0.0001f, 1, 1},
                           {2560, 1440, 0.5f, 1280, 720}};
    for (const auto& c : cases) {
        TTestShaderEffect fx;
        QString err;
        ASSERT_TRUE(fx.CompileShader(err));
        fx.RenderScale = c.Scale;
        fx.Resize(c.W, c.H);
        TBitmap* bmp = fx.RenderFrame();
        ASSERT_NE(bmp, nullptr);
        EXPECT_EQ(fx.RenderW(), c.RW) << c.W << "x" << c.H << " at " << c.Scale;
        EXPECT_EQ(fx.RenderH(), c.RH);
        EXPECT_EQ(bmp->Width(), c.RW);
        EXPECT_EQ(bmp->Height(), c.RH);
        EXPECT_FALSE(fx.GpuAvailable());
    }
}

// A GL renderer that draws on the processor counts as CPU for the budget.
TEST(VmAnimShaderBase, SoftwareRenderersAndTheCppPathRenderOnTheCpu)
{
    struct TCase { const char* Renderer; bool Software; };
    const TCase cases[] = {
        {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
        {"softpipe", true},
        {"Software Rasterizer", true},
        {"Google SwiftShader", true},
        {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
        {"AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-13-amd64)", false},
        {"", false},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(GlesShader::IsSoftwareRenderer(QString::fromUtf8(c.Renderer)), c.Software) << c.Renderer;
    for (const bool forced : {true, false}) {
        EnvGuard env;
        if (forced) env.Set("VELORA_SHADER_CPU", "1");
        else env.Set("VELORA_SHADER_CPU", "0");
        TTestShaderEffect fx;
        QString err;
        ASSERT_TRUE(fx.CompileShader(err));
        fx.Resize(64, 36);
        ASSERT_NE(fx.RenderFrame(), nullptr);
        const bool cpu = !fx.GpuAvailable() || GlesShader::IsSoftwareRenderer(fx.RendererName());
        EXPECT_EQ(fx.RendersOnCpu(), cpu) << fx.RendererName().toStdString();
        if (forced) EXPECT_TRUE(fx.RendersOnCpu());
    }
}

// Run by the next test in a fresh process of this program: the first start
// as a user's takes its path; where the renderer draws on the processor
// the program holds none of its driver afterwards.
TEST(VmAnimShaderBase, DISABLED_FirstStartInAFreshProcess)
{
    EnvGuard env;
    env.Unset("VELORA_SHADER_CPU");
    TTestShaderEffect fx;
    QString err;
    ASSERT_TRUE(fx.CompileShader(err));
    fx.Resize(64, 36);
    ASSERT_NE(fx.RenderFrame(), nullptr);
    // The frames take the probe's answer once it is there.
    const QString probed = GlesShader::ProbeRenderer().value_or(QStringLiteral("(no answer)"));
    ASSERT_NE(fx.RenderFrame(), nullptr);
    std::printf("renderer: %s; probed: %s\n", qPrintable(fx.RendererName()), qPrintable(probed));
    if (fx.GpuAvailable()) return;  // a hardware renderer draws: its driver belongs here
    QFile maps(QStringLiteral("/proc/self/maps"));
    ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
    const QByteArray all = maps.readAll();
    for (const char* lib : {"_dri.so", "libLLVM", "libEGL_mesa", "libgallium"})
        EXPECT_FALSE(all.contains(lib)) << lib << " is mapped after a start on " << fx.RendererName().toStdString();
    if (GlesShader::IsSoftwareRenderer(probed)) {
        EXPECT_TRUE(fx.RendererName().contains(probed)) << fx.RendererName().toStdString();
    }
}

// The renderer's name is learnt in a child process: a start on a software
// renderer leaves none of its driver, compiler or threads in the program,
// and names the renderer as a context in the program would.
TEST(VmAnimShaderBase, TheFirstStartLearnsTheRendererWithoutLoadingIt)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QStringLiteral("/proc/self/exe"),
                {QStringLiteral("--gtest_also_run_disabled_tests"),
                 QStringLiteral("--gtest_filter=VmAnimShaderBase.DISABLED_FirstStartInAFreshProcess")});
    ASSERT_TRUE(child.waitForFinished(120000));
    const QString out = QString::fromUtf8(child.readAll());
    EXPECT_EQ(child.exitCode(), 0) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("[  PASSED  ] 1 test"))) << out.toStdString();
    // The same name as a context made here.
    EnvGuard env;
    env.Set("VELORA_SHADER_CPU", "0");
    GlesShader::TGlesShader gl;
    const QString here = gl.Init() ? gl.Renderer() : QString();
    EXPECT_EQ(GlesShader::ProbeRenderer().value_or(QStringLiteral("(no answer)")), here);
}

// The renderer probe's child decides where a context may be made: one that
// died by a signal or exited otherwise (a driver fault) or found no context
// keeps the driver out of the program and the frames on the C++ path, and
// the name says how the child ended; only a child that could not start
// leaves the context to the program. Nothing waits for the child: the
// frames are drawn on the C++ path while it runs, however long it takes,
// and the answer is taken once it is there.
TEST(VmAnimShaderBase, TheProbesAnswerDecidesWhereAContextIsMadeAndNothingWaitsForIt)
{
    EnvGuard env;
    env.Unset("VELORA_SHADER_CPU");
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString gate = dir.filePath(QStringLiteral("gate"));
    // Each child waits for the gate before it acts.
    const auto shell = [&](const QString& Then) {
        return QStringList{QStringLiteral("-c"),
                           QStringLiteral("while [ ! -e '%1' ]; do sleep 0.02; done; %2").arg(gate, Then)};
    };
    struct TCase {
        const char* What;
        QString Program;
        QStringList Arguments;
        GlesShader::RRendererProbe::TKind Kind;
        const char* Named;  // what RendererName says, in part
    };
    const TCase cases[] = {
        {"a crash making the context", QStringLiteral("/bin/sh"), shell(QStringLiteral("kill -SEGV $$")),
         GlesShader::RRendererProbe::Faulted, "the CPU (the OpenGL test process was ended by signal 11 (SIGSEGV) after "},
        {"an abort", QStringLiteral("/bin/sh"), shell(QStringLiteral("kill -ABRT $$")),
         GlesShader::RRendererProbe::Faulted, "was ended by signal 6 (SIGABRT) after "},
        {"another exit code, and why on its error output", QStringLiteral("/bin/sh"),
         shell(QStringLiteral("echo 'driver: no screen' >&2; echo 'driver: giving up' >&2; exit 3")),
         GlesShader::RRendererProbe::Faulted, " s; it wrote \"driver: giving up\")"},
        {"an answer without its exit", QStringLiteral("/bin/sh"),
         shell(QStringLiteral("echo 'renderer:llvmpipe (LLVM 15)'; exit 4")), GlesShader::RRendererProbe::Faulted,
         "exited with code 4 after "},
        {"no context to be had", QStringLiteral("/bin/sh"), shell(QStringLiteral("exit 1")),
         GlesShader::RRendererProbe::NoContext, "the CPU"},
        {"a software renderer", QStringLiteral("/bin/sh"), shell(QStringLiteral("echo 'renderer:llvmpipe (LLVM 15)'")),
         GlesShader::RRendererProbe::Renderer, "llvmpipe (LLVM 15)"},
    };
    for (const TCase& c : cases) {
        QFile::remove(gate);
        GlesShader::SetRendererProbeProgram(c.Program, c.Arguments);
        TTestShaderEffect fx;
        QString err;
        ASSERT_TRUE(fx.CompileShader(err)) << c.What;
        fx.Resize(64, 36);
        ASSERT_NE(fx.RenderFrame(), nullptr) << c.What;
        // The child is still at its gate: the frame did not wait for it.
        EXPECT_EQ(GlesShader::RendererProbeNow().Kind, GlesShader::RRendererProbe::Pending) << c.What;
        EXPECT_FALSE(fx.GpuAvailable()) << c.What;
        QFile open(gate);
        ASSERT_TRUE(open.open(QIODevice::WriteOnly));
        open.close();
        const GlesShader::RRendererProbe answer = GlesShader::RendererProbeWait();
        EXPECT_EQ(answer.Kind, c.Kind) << c.What;
        ASSERT_NE(fx.RenderFrame(), nullptr) << c.What;
        EXPECT_FALSE(fx.GpuAvailable()) << c.What;
        EXPECT_TRUE(fx.RendersOnCpu()) << c.What;
        EXPECT_TRUE(fx.RendererName().contains(QLatin1String(c.Named))) << c.What << ": "
                                                                        << fx.RendererName().toStdString();
    }
    // A child that cannot start leaves the context to the program.
    GlesShader::SetRendererProbeProgram(dir.filePath(QStringLiteral("missing")));
    EXPECT_EQ(GlesShader::RendererProbeWait().Kind, GlesShader::RRendererProbe::NotRun);
    GlesShader::SetRendererProbeProgram(QString());
}

// Run by the next test in a process of its own: the program ends, as
// VELORA_TEST_PROBE_END says, while the probe's child still runs (it and
// its grandchild write their pids to VELORA_TEST_PROBE_PID, then wait for
// ten minutes).
TEST(VmAnimShaderBase, DISABLED_TheProgramEndsWhileTheProbeRuns)
{
    const QString pidFile = qEnvironmentVariable("VELORA_TEST_PROBE_PID");
    const QString how = qEnvironmentVariable("VELORA_TEST_PROBE_END");
    ASSERT_FALSE(pidFile.isEmpty());
    GlesShader::SetRendererProbeProgram(QStringLiteral("/bin/sh"),
                                        ProbeChildWithGrandchild(pidFile, QStringLiteral("exec sleep 600")));
    EXPECT_EQ(GlesShader::RendererProbeNow().Kind, GlesShader::RRendererProbe::Pending);
    ASSERT_TRUE(WaitUntil([&] { return !ProbePids(pidFile).isEmpty(); })) << "the child wrote no pids";
    std::fflush(nullptr);
    if (how == QLatin1String("_Exit")) std::_Exit(3);
    if (how == QLatin1String("signal")) ::raise(SIGKILL);
}

// A child still running when the program ends is ended with it, and what
// it started too, however the program ends: nothing of the probe outlives
// the program.
TEST(VmAnimShaderBase, TheProbesChildEndsWithTheProgram)
{
    const struct {
        const char* What;
        const char* How;
        QProcess::ExitStatus Status;
        int Code;  // the exit code, or the signal
    } cases[] = {
        // exit() after main
        {"exit()", "exit", QProcess::NormalExit, 0},
        // _Exit, as the loss of the display and velorass's decode wait end it
        {"_Exit", "_Exit", QProcess::NormalExit, 3},
        // a signal nobody can catch
        {"SIGKILL", "signal", QProcess::CrashExit, SIGKILL},
    };
    for (const auto& c : cases) {
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString pidFile = dir.filePath(QStringLiteral("probe.pid"));
        QProcess program;
        program.setProcessChannelMode(QProcess::MergedChannels);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("VELORA_TEST_PROBE_PID"), pidFile);
        env.insert(QStringLiteral("VELORA_TEST_PROBE_END"), QString::fromLatin1(c.How));
        program.setProcessEnvironment(env);
        program.start(QStringLiteral("/proc/self/exe"),
                      {QStringLiteral("--gtest_also_run_disabled_tests"),
                       QStringLiteral("--gtest_filter=VmAnimShaderBase.DISABLED_TheProgramEndsWhileTheProbeRuns")});
        ASSERT_TRUE(program.waitForFinished(kEventLimitMs)) << c.What << ": the program did not end";
        const QString out = QString::fromUtf8(program.readAll());
        const QList<int> pids = ProbePids(pidFile);
        const QList<int> left = StillRunning(pids);
        EXPECT_TRUE(program.exitStatus() == c.Status && program.exitCode() == c.Code && pids.size() == 2 && left.isEmpty())
            << c.What << ": ended " << (program.exitStatus() == QProcess::NormalExit ? "with code " : "by signal ")
            << program.exitCode() << ", pids " << pids.size() << ", still running " << left.size() << " (grandchild "
            << (pids.size() == 2 && left.contains(pids[0])) << ")\n"
            << out.toStdString();
    }
}

// The answer is there once the child ended: a grandchild that still holds
// its output keeps nothing pending and is ended; a program started with
// SIGCHLD ignored (its parent's) still sees how the child ended.
TEST(VmAnimShaderBase, TheProbesAnswerComesWhenItsChildEnds)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const struct {
        const char* What;
        void (*Chld)(int);  // SIGCHLD's disposition while the probe runs
    } cases[] = {
        // the grandchild holds the output past the child's exit
        {"a grandchild holding the output", SIG_DFL},
        // the same with SIGCHLD ignored, as inherited
        {"SIGCHLD ignored", SIG_IGN},
    };
    for (const auto& c : cases) {
        const QString pidFile = dir.filePath(QString::fromLatin1(c.What).replace(' ', '_'));
        struct sigaction chld{}, old{};
        chld.sa_handler = c.Chld;
        ASSERT_EQ(::sigaction(SIGCHLD, &chld, &old), 0);
        GlesShader::SetRendererProbeProgram(
            QStringLiteral("/bin/sh"), ProbeChildWithGrandchild(pidFile, QStringLiteral("echo 'renderer:test renderer'")));
        const GlesShader::RRendererProbe answer = GlesShader::RendererProbeWait(kEventLimitMs);
        ::sigaction(SIGCHLD, &old, nullptr);
        const QList<int> pids = ProbePids(pidFile);
        const QList<int> left = StillRunning(pids);
        EXPECT_TRUE(answer.Kind == GlesShader::RRendererProbe::Renderer && answer.Name == QLatin1String("test renderer") &&
                    pids.size() == 2 && left.isEmpty())
            << c.What << ": kind " << int(answer.Kind) << ", name " << answer.Name.toStdString() << ", the child "
            << GlesShader::ProbeEnding(answer).toStdString() << ", pids " << pids.size() << ", still running "
            << left.size();
    }
    GlesShader::SetRendererProbeProgram(QString());
}

TEST(VmAnimShaderBase, ScaleChangeResizesFrameOnNextRender)
{
    EnvGuard env;
    env.Set("VELORA_SHADER_CPU", "1");
    TTestShaderEffect fx;
    QString err;
    ASSERT_TRUE(fx.CompileShader(err));
    fx.Resize(200, 100);
    fx.RenderScale = 0.5f;
    ASSERT_NE(fx.RenderFrame(), nullptr);
    EXPECT_EQ(fx.RenderW(), 100);
    fx.RenderScale = 0.25f;
    EXPECT_EQ(fx.RenderW(), 100);  // only on the next frame
    TBitmap* bmp = fx.RenderFrame();
    ASSERT_NE(bmp, nullptr);
    EXPECT_EQ(bmp->Width(), 50);
    EXPECT_EQ(bmp->Height(), 25);
}

TEST(VmAnimShaderBase, NothingRenderedBeforeCompile)
{
    TTestShaderEffect fx;
    fx.Resize(64, 36);
    EXPECT_EQ(fx.RenderFrame(), nullptr);
}

TEST(VmAnimShaderBase, SpeedScalesWholeElapsedTime)
{
    TFixedClock clock;
    TTestShaderEffect fx;
    fx.SetClock(clock.Fn());
    clock.Ms += 10000;
    EXPECT_FLOAT_EQ(fx.ShaderTime(), 10.0f);
    fx.Speed = 2.0f;
    EXPECT_FLOAT_EQ(fx.ShaderTime(), 20.0f);
    clock.Ms += 500;
    EXPECT_FLOAT_EQ(fx.ShaderTime(), 21.0f);
    fx.ResetTime();
    EXPECT_FLOAT_EQ(fx.ShaderTime(), 0.0f);
}

TEST(VmAnimShaderBase, ShaderTimeKeepsMillisecondStepsAfterWeeksAndWraps)
{
    const double period = TVmAnimShaderBase::kShaderTimePeriod;
    struct TCase {
        uint64_t ElapsedMs;
        float Speed;
        const char* What;
    };
    const TCase cases[] = {
        {10000, 1.0f, "ten seconds"},
        {7ull * 24 * 3600 * 1000, 1.0f, "a week"},
        {30ull * 24 * 3600 * 1000 + 17, 1.0f, "thirty days"},
        {400ull * 24 * 3600 * 1000, 5.0f, "a year at five times"},
        {uint64_t(period * 1000) - 10, 1.0f, "across the end of one period"},
    };
    for (const TCase& c : cases) {
        TFixedClock clock;
        TTestShaderEffect fx;
        fx.SetClock(clock.Fn());
        fx.Speed = c.Speed;
        clock.Ms += c.ElapsedMs;
        const float t0 = fx.ShaderTime();
        clock.Ms += 33;  // one frame at 30 fps
        const float t1 = fx.ShaderTime();
        const double want = std::fmod(double(c.ElapsedMs) / 1000.0 * c.Speed, period);
        EXPECT_NEAR(t0, want, 1e-3) << c.What;
        EXPECT_GE(t0, 0.0f) << c.What;
        EXPECT_LT(t0, period) << c.What;
        // The frame's step is seen to within a millisecond (or the one wrap).
        const double step = t1 >= t0 ? t1 - t0 : t1 - t0 + period;
        EXPECT_NEAR(step, 0.033 * c.Speed, 1.5e-3) << c.What;
    }
}

TEST(VmAnimShaderBase, RenderDirectDrawsAtTheDestinationsSizeAndLeavesTheFrame)
{
    struct TCase { bool Cpu; const char* What; };
    for (TCase c : {TCase{true, "C++ path"}, TCase{false, "GPU path"}}) {
        EnvGuard env;
        if (c.Cpu) env.Set("VELORA_SHADER_CPU", "1");
        else env.Set("VELORA_SHADER_CPU", "0");
        if (!c.Cpu && !VmSkiaInit()) continue;  // the C++ row covers this machine
        TFixedClock clock;
        clock.Ms += 2000;
        TTestShaderEffect fx, ref;
        fx.SetClock(clock.Fn());
        ref.SetClock(clock.Fn());
        QString err;
        ASSERT_TRUE(fx.CompileShader(err)) << c.What;
        ASSERT_TRUE(ref.CompileShader(err)) << c.What;
        fx.Resize(200, 100);
        fx.RenderScale = 0.5f;
        TBitmap* first = fx.RenderFrame();
        ASSERT_NE(first, nullptr) << c.What;
        const QImage before = first->Image().copy();
        QImage canvas(120, 80, QImage::Format_RGB32);
        canvas.fill(Qt::red);
        {
            QPainter p(&canvas);
            fx.RenderDirect(p, QRectF(10, 20, 64, 36));
        }
        // The same effect rendered at 64 x 36 as a frame.
        ref.Resize(64, 36);
        TBitmap* want = ref.RenderFrame();
        ASSERT_NE(want, nullptr) << c.What;
        EXPECT_EQ(canvas.copy(10, 20, 64, 36).convertToFormat(QImage::Format_RGB32),
                  want->Image().convertToFormat(QImage::Format_RGB32))
            << c.What;
        EXPECT_EQ(canvas.pixel(9, 19), QColor(Qt::red).rgb()) << c.What;
        EXPECT_EQ(canvas.pixel(74, 56), QColor(Qt::red).rgb()) << c.What;
        EXPECT_FLOAT_EQ(fx.RenderScale, 0.5f) << c.What;
        TBitmap* again = fx.RenderFrame();
        ASSERT_NE(again, nullptr) << c.What;
        EXPECT_EQ(again->Image().size(), QSize(100, 50)) << c.What;
        EXPECT_EQ(again->Image(), before) << c.What;
        EXPECT_EQ(fx.GpuAvailable(), !c.Cpu) << c.What;
    }
}

TEST(VmAnimShaderBase, IniKeysAndValues)
{
    EXPECT_EQ(ShaderIniKey("Plasma", "Speed"), QStringLiteral("ShaderPlugin.Plasma.Speed"));
    EXPECT_EQ(ShaderValueToIni(0.0015f), 2);
    EXPECT_FLOAT_EQ(ShaderValueFromIni(2), 0.002f);
    EXPECT_EQ(ShaderValueToIni(60.0f), 60000);
    EXPECT_FLOAT_EQ(ShaderValueFromIni(20), 0.02f);
}

class TParamEffect : public TTestShaderEffect {
public:
    std::vector<RShaderParamDef> GetParamDefs() const override
    {
        RShaderParamDef speed{"Speed", "", spkFloat, 0.1f, 5.0f, 1.0f, 0.1f, "%.1fx", true};
        RShaderParamDef scale{"Render Scale", "", spkFloat, 0.01f, 1.0f, 0.5f, 0.05f, "%.0f%%", false};
        return {speed, scale};
    }
};

TEST(VmAnimShaderBase, ParamsInitResetAndSync)
{
    TParamEffect fx;
    fx.InitParams();
    ASSERT_EQ(fx.ParamValues.size(), 2u);
    EXPECT_FLOAT_EQ(fx.ParamValues[1], 0.5f);
    fx.ParamValues = {2.0f, 0.01f};
    fx.SyncFromParams();
    EXPECT_FLOAT_EQ(fx.Speed, 2.0f);
    EXPECT_FLOAT_EQ(fx.RenderScale, 0.05f);  // clamped
    fx.ResetParams();
    EXPECT_FLOAT_EQ(fx.ParamValues[0], 1.0f);
    EXPECT_FLOAT_EQ(fx.ParamValues[1], 0.5f);
}

TEST(VmAnimShaderBase, CosPaletteIsGlslFunction)
{
    const QString s = TVmAnimShaderBase::CosPaletteSkSL();
    EXPECT_TRUE(s.startsWith("vec3 cosPalette(float t, vec3 a, vec3 b, vec3 c, vec3 d)"));
    EXPECT_TRUE(s.endsWith("\n"));
}

QImage RenderAt(bool Cpu, int W, int H, uint64_t Ms, bool& Gpu)
{
    EnvGuard env;
    if (Cpu) env.Set("VELORA_SHADER_CPU", "1");
    else env.Set("VELORA_SHADER_CPU", "0");
    TFixedClock clock;
    TTestShaderEffect fx;
    fx.SetClock(clock.Fn());
    clock.Ms += Ms;
    fx.Mouse[0] = W * 0.3f;
    fx.Mouse[1] = H * 0.6f;
    QString err;
    EXPECT_TRUE(fx.CompileShader(err)) << err.toStdString();
    fx.Resize(W, H);
    TBitmap* bmp = fx.RenderFrame();
    Gpu = fx.GpuAvailable();
    return bmp ? bmp->Image().copy() : QImage();
}

// Runs everywhere: the C++ path against the GLSL formula worked out in
// double precision at the pixel centres, top row first, blue-green-red-alpha.
TEST(VmAnimShaderBase, CpuPathMatchesTheFormulaOracle)
{
    struct TCase {
        int W, H;
        uint64_t Ms;
    };
    const TCase cases[] = {{64, 36, 0}, {64, 36, 3700}, {97, 41, 12250}};
    for (const TCase& c : cases) {
        bool gpu = true;
        const QImage img = RenderAt(true, c.W, c.H, c.Ms, gpu);
        ASSERT_FALSE(gpu);
        ASSERT_EQ(img.size(), QSize(c.W, c.H));
        const double t = c.Ms / 1000.0, mx = 0.3, my = 0.6;
        qint64 off = 0;
        for (int y = 0; y < c.H; ++y)
            for (int x = 0; x < c.W; ++x) {
                const double ux = (x + 0.5 - 0.5 * c.W) / c.H * 3.0, uy = (y + 0.5 - 0.5 * c.H) / c.H * 3.0;
                double v = 0;
                for (int i = 0; i < 4; ++i) v += std::sin(ux * (i + 1.0) + t * 0.7 + i) * std::cos(uy * (i + 1.5) - t * 0.3 + mx);
                const double tt = v * 0.25 + 0.1 + my;
                const double d[3] = {0.0, 0.33, 0.67};
                const uint8_t* px = img.constScanLine(y) + x * 4;
                for (int k = 0; k < 3; ++k) {
                    const int want = int(std::lrint(std::clamp(0.5 + 0.5 * std::cos(6.28318 * (tt + d[k])), 0.0, 1.0) * 255));
                    if (std::abs(int(px[2 - k]) - want) > 1) ++off;
                }
                if (px[3] != 255) ++off;
            }
        EXPECT_LE(off, c.W * c.H / 1000) << c.W << "x" << c.H << " at " << c.Ms << " ms: " << off << " values off";
    }
}

// The system's path against the C++ one; without an ES 3.0 context the
// system's path is the C++ fallback, checked against the formula instead.
TEST(VmAnimShaderBase, GpuAndCpuPathsAgree)
{
    bool gpu = false;
    const bool here = GpuHere();
    struct TSize { int W, H; };
    for (TSize s : {TSize{64, 36}, TSize{640, 360}}) {
        for (uint64_t ms : {0ull, 3700ull, 12250ull}) {
            const QImage g = RenderAt(false, s.W, s.H, ms, gpu);
            ASSERT_EQ(gpu, here) << "the GPU path exactly where a context can be made";
            QImage c = FormulaImage(s.W, s.H, ms);
            if (here) {
                c = RenderAt(true, s.W, s.H, ms, gpu);
                ASSERT_FALSE(gpu);
            }
            ASSERT_EQ(g.size(), QSize(s.W, s.H));
            ASSERT_EQ(c.size(), g.size());
            int maxDiff = 0;
            qint64 off = 0;
            bool varied = false;
            for (int y = 0; y < s.H; ++y) {
                const uint8_t* a = g.constScanLine(y);
                const uint8_t* b = c.constScanLine(y);
                for (int x = 0; x < s.W; ++x) {
                    int d = 0;
                    for (int k = 0; k < 4; ++k) d = std::max(d, std::abs(int(a[x * 4 + k]) - int(b[x * 4 + k])));
                    maxDiff = std::max(maxDiff, d);
                    if (d > 2) ++off;
                    if (a[x * 4 + 3] != 255) ADD_FAILURE() << "alpha not opaque";
                    if (std::memcmp(a + x * 4, g.constScanLine(0), 3) != 0) varied = true;
                }
            }
            const double share = double(off) / (double(s.W) * s.H);
            std::printf("shader %dx%d t=%llu ms (%s): largest difference %d, over 2 levels %.4f %%\n", s.W, s.H,
                        (unsigned long long)ms, here ? "GPU vs C++" : "C++ fallback vs formula", maxDiff,
                        share * 100.0);
            EXPECT_LE(share, 0.001);
            EXPECT_TRUE(varied);
        }
    }
}

TEST(VmAnimShaderBase, OrientationIsTopLeft)
{
    // At 2 s the effect is not symmetric top to bottom (at 1 s the time and
    // mouse terms cancel and it is).
    // Without an ES 3.0 context the system's path (the C++ fallback) is held
    // against the formula's rows.
    bool gpu = false;
    const QImage g = RenderAt(false, 32, 20, 2000, gpu);
    ASSERT_EQ(gpu, GpuHere());
    const QImage c = gpu ? RenderAt(true, 32, 20, 2000, gpu) : FormulaImage(32, 20, 2000);
    ASSERT_EQ(c.size(), g.size());
    // Top row of the system's frame matches the reference's top row, not its bottom one.
    int top = 0, bottom = 0;
    for (int x = 0; x < 32 * 4; ++x) {
        top += std::abs(int(g.constScanLine(0)[x]) - int(c.constScanLine(0)[x]));
        bottom += std::abs(int(g.constScanLine(0)[x]) - int(c.constScanLine(19)[x]));
    }
    EXPECT_LT(top, bottom);
    EXPECT_GT(bottom, 32 * 4);
}

TEST(VmAnimShaderBase, CompileErrorGivesDriverLog)
{
    EnvGuard env;
    env.Set("VELORA_SHADER_CPU", "0");
    const bool here = GpuHere();
    TFixedClock clock;
    TTestShaderEffect fx;
    fx.SetClock(clock.Fn());
    clock.Ms += 1500;
    fx.Mouse[0] = 64 * 0.3f;
    fx.Mouse[1] = 36 * 0.6f;
    fx.Broken = true;
    QString err;
    fx.Resize(64, 36);
    if (here) {
        EXPECT_FALSE(fx.CompileShader(err));
        EXPECT_FALSE(err.isEmpty());
        EXPECT_EQ(fx.RenderFrame(), nullptr);
        return;
    }
    // The C++ fallback compiles nothing: the GLSL text is not used and the
    // frame is the formula's.
    EXPECT_TRUE(fx.CompileShader(err));
    EXPECT_TRUE(err.isEmpty()) << err.toStdString();
    EXPECT_FALSE(fx.GpuAvailable());
    TBitmap* bmp = fx.RenderFrame();
    ASSERT_NE(bmp, nullptr);
    EXPECT_EQ(LevelsOff(bmp->Image(), FormulaImage(64, 36, 1500)), 0);
}

TEST(VmAnimShaderBase, SeveralAnimatorsKeepOwnContexts)
{
    // Each animator keeps its own size and values, interleaved; on the GPU
    // (a context each) or, without an ES 3.0 context, on the C++ fallback.
    EnvGuard env;
    env.Set("VELORA_SHADER_CPU", "0");
    const bool here = GpuHere();
    TFixedClock clock;
    TTestShaderEffect a, b;
    for (TTestShaderEffect* fx : {&a, &b}) fx->SetClock(clock.Fn());
    clock.Ms += 2500;
    QString err;
    ASSERT_TRUE(a.CompileShader(err));
    ASSERT_TRUE(b.CompileShader(err));
    a.Resize(40, 20);
    b.Resize(30, 30);
    b.Zoom = 7.0f;
    // Both at the cursor's origin: the formula's reference needs no cursor.
    const QImage wantA = FormulaImage(40, 20, 2500, 3.0, 0, 0), wantB = FormulaImage(30, 30, 2500, 7.0, 0, 0);
    for (int i = 0; i < 3; ++i) {
        TBitmap* fa = a.RenderFrame();
        ASSERT_NE(fa, nullptr);
        EXPECT_EQ(fa->Width(), 40);
        const QImage ia = fa->Image().copy();
        TBitmap* fb = b.RenderFrame();
        ASSERT_NE(fb, nullptr);
        EXPECT_EQ(fb->Height(), 30);
        // Within two levels on most pixels (the GPU rounds its own way).
        const int offA = LevelsOff(ia, wantA), offB = LevelsOff(fb->Image(), wantB);
        EXPECT_LE(offA, here ? 40 * 20 * 3 / 100 : 0) << "round " << i;
        EXPECT_LE(offB, here ? 30 * 30 * 3 / 100 : 0) << "round " << i;
    }
    EXPECT_EQ(a.GpuAvailable(), here);
    EXPECT_EQ(b.GpuAvailable(), here);
}

}  // namespace

TEST(VmAnimShaderBase, CppPathMatchesItsFormulaTopRowFirst)
{
    // Runs whatever the machine offers: the C++ path is forced.
    struct TCase { int W, H; uint64_t Ms; };
    const TCase cases[] = {{64, 36, 0}, {64, 36, 3700}, {640, 360, 12250}, {32, 20, 2000}};
    for (const TCase& c : cases) {
        bool gpu = true;
        const QImage img = RenderAt(true, c.W, c.H, c.Ms, gpu);
        ASSERT_FALSE(gpu);
        ASSERT_EQ(img.size(), QSize(c.W, c.H));
        int off = 0;
        for (int y = 0; y < c.H; ++y)
            for (int x = 0; x < c.W; ++x) {
                double want[3];
                TestEffectFormula(x + 0.5, y + 0.5, c.W, c.H, c.Ms / 1000.0, c.W * 0.3, c.H * 0.6, want);
                const QRgb p = img.pixel(x, y);
                const int got[3] = {qRed(p), qGreen(p), qBlue(p)};
                for (int k = 0; k < 3; ++k) off += std::abs(got[k] - std::clamp(want[k], 0.0, 1.0) * 255.0) > 1.5;
            }
        EXPECT_EQ(off, 0) << c.W << "x" << c.H << " at " << c.Ms << " ms";
    }
}
