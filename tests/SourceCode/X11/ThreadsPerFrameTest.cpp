// The parallel pixel loops of the running effects reuse the work pool's
// threads: the fire, gravity, rain drops and a shader on the C++ path run on
// their own timers over a monitor of the test X server, Ken Burns frames are
// drawn in a loop, and no thread of the process is made meanwhile (every
// pthread_create is counted), while their work is still shared with the pool.
#include "Animations/EffectClasses.h"
#include "Animations/Scenes/PluginFireDoom.h"
#include "Animations/Scenes/pluginRainDrop.h"
#include "Platform/Bitmap.h"
#include "Platform/DesktopWindow.h"
#include "Platform/Resample.h"
#include "Platform/WorkPool.h"
#include "PluginRegistry.h"
#include "QuillCore/AppData.h"
#include "QuillCore/INIFile.h"
#include "TestMonitor.h"
#include "VmKenBurns.h"
#include "VmWallpaper.h"
#include "VmWallpaperList.h"
#include "support/EnvGuard.h"
#include "support/ThreadCount.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

namespace {

void RunEvents(int Ms)
{
    QEventLoop loop;
    QTimer::singleShot(Ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Runs the event loop until Done holds or LimitMs passed; Done's last answer.
template <class F>
bool RunEventsUntil(F Done, int LimitMs)
{
    QElapsedTimer t;
    t.start();
    while (!Done() && t.elapsed() < LimitMs) RunEvents(50);
    return Done();
}

class ThreadsPerFrame : public ::testing::Test, public TwoMonitorDesk {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(Make());
        ASSERT_TRUE(Dir.isValid());
        TWallpaperBase::DownloadFolder = Dir.path() + QStringLiteral("/dl/");
        // Items are made in the context of a list.
        Playlist = std::make_unique<TWallpaperList>();
        Form->Window()->Restack();
        RegisterEffectClasses();
        for (auto& m : Mon) m->ForgetSection();
        // Four slices a loop even where the machine has one core.
        Resample::SetResampleThreads(4);
    }
    void TearDown() override
    {
        Resample::SetResampleThreads(0);
        for (auto& m : Mon) m->ForgetSection();
    }
    QTemporaryDir Dir;
    std::unique_ptr<TWallpaperList> Playlist;
};

}  // namespace

TEST_F(ThreadsPerFrame, RunningEffectsMakeNoThreadAndShareTheirWorkWithThePool)
{
    struct TCase {
        TEffectType Type;
        bool CpuShader;
        const char* Name;
    };
    const TCase cases[] = {
        {efFireDoom, false, "fire"},
        {efGravity, false, "gravity (long trails fading over the whole wallpaper)"},
        {efRainDrop, false, "rain drops on a picture"},
        {efShaderAurora, true, "Aurora on the C++ path"},
    };
    QImage pic(900, 700, QImage::Format_RGB32);
    for (int y = 0; y < pic.height(); ++y)
        for (int x = 0; x < pic.width(); ++x) pic.setPixel(x, y, qRgb(x % 256, y % 256, (x ^ y) & 255));
    const QString picPath = Dir.filePath(QStringLiteral("lake.png"));
    ASSERT_TRUE(pic.save(picPath, "PNG"));
    std::unique_ptr<TWallpaper> item = TWallpaper::MakeWallpaper(picPath, false);
    for (const TCase& c : cases) {
        EnvGuard env;
        if (c.CpuShader) env.Set("VELORA_SHADER_CPU", "1");
        // Gravity fades only what differs from its background: over a
        // wallpaper with long trails that is every pixel for many frames.
        Mon[1]->ForgetSection();
        if (c.Type == efGravity) {
            Mon[1]->ViewportBMP->Image().fill(qRgb(90, 120, 150));
            TIniFileEx ini(Mon[1]->ID(), TAppDataCore::IniFile());
            ini.Write(QStringLiteral("RGravitySettings.ParticleCount"), 500);
            ini.Write(QStringLiteral("RGravitySettings.BackgroundMode"), 1);
            ini.Write(QStringLiteral("RGravitySettings.TrailLength"), 99);
        }
        std::unique_ptr<TPluginBase> p(PluginTypeToClass(c.Type)->Create(Mon[1].get()));
        auto* anim = dynamic_cast<TPluginBaseAnim*>(p.get());
        ASSERT_NE(anim, nullptr) << c.Name;
        if (auto* rain = dynamic_cast<TPlgRainDrop*>(anim)) rain->Wallpaper = item.get();
        ASSERT_TRUE(anim->Start()) << c.Name;
        // A grown fire: rows of heat all the way up (a fresh one starts
        // as a few rows at the bottom, too few to share).
        if (auto* fire = dynamic_cast<TPlgFireDoom*>(anim))
            std::fill(fire->Animator()->Heat().begin(), fire->Animator()->Heat().end(), uint8_t(200));
        // The first frames may start the pool's workers.
        ASSERT_TRUE(RunEventsUntil([&] { return anim->FrameCount >= 2; }, 60000)) << c.Name << ": its first frames";
        RunEvents(400);
        const uint64_t threads = ThreadsCreated();
        const uint64_t shared = WorkPool::JobsShared();
        const quint32 frames = anim->FrameCount;
        // A busy machine draws fewer frames a second: wait for them.
        EXPECT_TRUE(RunEventsUntil([&] { return anim->FrameCount > frames + 5 && WorkPool::JobsShared() > shared; },
                                   60000))
            << c.Name << ": it kept drawing (" << anim->FrameCount - frames << " frames)";
        EXPECT_EQ(ThreadsCreated(), threads) << c.Name << ": threads made while it ran";
        EXPECT_GT(WorkPool::JobsShared(), shared) << c.Name << ": its rows went to the pool";
        anim->Stop();
    }
    Mon[1]->ForgetSection();
    EXPECT_GE(WorkPool::Workers(), 3);
    EXPECT_LE(WorkPool::Workers(), WorkPool::kMaxWorkers);
}

TEST_F(ThreadsPerFrame, KenBurnsFramesMakeNoThread)
{
    TBitmap src(1920, 1080, pf32bit), out(1280, 720, pf32bit);
    src.Image().fill(qRgb(30, 90, 150));
    const RKenBurnsPath path{{0, 0, 0.8f, 0.8f}, {0.2f, 0.2f, 1, 1}};
    RKenBurnsState st;
    KenBurnsFrame(&src, &out, path, st, etLinear, 0.01f);
    const uint64_t threads = ThreadsCreated();
    const uint64_t shared = WorkPool::JobsShared();
    for (int f = 2; f <= 60; ++f) KenBurnsFrame(&src, &out, path, st, etLinear, float(f) / 60.0f);
    EXPECT_EQ(ThreadsCreated(), threads);
    EXPECT_GE(WorkPool::JobsShared(), shared + 59) << "every frame's rows went to the pool";
}

// The counter itself sees a thread made by a plain std::thread, so the
// zeros above are not a counter that never moves.
TEST_F(ThreadsPerFrame, TheCounterSeesAThreadMadeOutsideThePool)
{
    const uint64_t threads = ThreadsCreated();
    std::thread([] {}).join();
    EXPECT_EQ(ThreadsCreated(), threads + 1);
}
