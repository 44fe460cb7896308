// The slideshow plug-in on the desktop window of the test X server, read
// back by a second X client: every transition ends on the exact fitted
// picture, the event loop stays free while one plays, panic, the timing
// types, the one report of a failing expiry, the CPU meter's rules, and a
// picture decoded while a box is open.
#include "Platform/DesktopWindow.h"
#include "Platform/Dialogs.h"
#include "Platform/MainThread.h"
#include "QuillCore/INIFile.h"
#include "QuillCore/LogRam.h"
#include "QuillVcl/Common/PowerSettings.h"
#include "QuillVcl/Visual/CountDown.h"
#include "TestMonitor.h"
#include "VmDrawingForm.h"
#include "VmFrameServerCPU.h"
#include "VmWallpaper.h"
#include "VmWallpaperList.h"
#include "Vcl/Imaging/DecodeBudget.h"
#include "pluginSlideshow.h"
#include "support/DecodeGate.h"
#include "support/RecordingDialogs.h"
#include "support/TestFiles.h"
#include "support/TestPictures.h"
#include "support/EnvGuard.h"
#include "support/QtBoxes.h"
#include "support/ServiceSwap.h"
#include "support/TestXClient.h"
#include "support/WaitUntil.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <atomic>
#include <gtest/gtest.h>
#include <functional>
#include <memory>

namespace {

// Decode memory asked for, and how much of it on the window thread.
struct RReserves {
    static inline std::atomic<int> All{0}, OnMain{0};
    static void Hook(int64_t)
    {
        ++All;
        if (IsMainThread()) ++OnMain;
    }
};

// The test monitor with the slideshow's side of the wallpaper state.
class SlideMonitor : public TestMonitor, public ISlideshowMonitor {
public:
    using TestMonitor::TestMonitor;
    int PlaylistCursor() override { return Cursor; }
    void SetPlaylistCursor(int Index) override { Cursor = Index; }
    void WallpaperShown(TWallpaper* W) override { Shown.append(W); }
    void PrintError(const QString& Msg) override { Errors.append(Msg); }
    void DrawOverlays() override { ++Overlays; }
    bool ParticlesConfigured() override { return Particles; }
    bool ParticlesActive() override { return ParticlesRunning; }
    void StopParticles() override { ParticlesRunning = false; }
    void StartParticles() override { ParticlesRunning = true; }
    void StillShown() override
    {
        ++Stills;
        if (OnStill) OnStill();
    }

    int Cursor = 0;
    QList<TWallpaper*> Shown;
    QStringList Errors;
    int Overlays = 0;
    bool Particles = false;
    bool ParticlesRunning = false;
    int Stills = 0;
    std::function<void()> OnStill;
};

class Slideshow : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestAppData();
        TAppDataCore::EndInitialization();
        TWallpaperBase::DownloadFolder = Dir.path() + QStringLiteral("/dl/");
        RefreshScreen();
        Form = std::make_unique<TDrawingForm>();
        ASSERT_TRUE(Form->HandleAllocated());
        Form->Window()->Restack();
        const TScreenInfo& s = CurrentScreen();
        ASSERT_GE(s.Monitors.size(), 1);
        Mon = std::make_unique<SlideMonitor>(&s.Monitors[0], Form.get(), &Panel);
        Mon->ForgetSection();
        Playlist = std::make_unique<TWallpaperList>();
        Mon->List = Playlist.get();
        RecordingDialogs::Instance().Clear();
    }
    void TearDown() override
    {
        Plug.reset();
        Mon->List = nullptr;
        Playlist.reset();
    }

    // A picture file of another size than the viewport, so it is fitted.
    TWallpaper* AddPicture(int W, int H, uint32_t Seed)
    {
        const QString path = Dir.filePath(QStringLiteral("pic%1.png").arg(Seed));
        WriteTestFile(path, NoisePngBytes(W, H, Seed));
        const int i = Playlist->Add(TWallpaper::MakeWallpaper(path, false));
        return Playlist->Items(i);
    }
    TWallpaper* AddBroken(int N)
    {
        const QString path = Dir.filePath(QStringLiteral("broken%1.jpg").arg(N));
        WriteTestFile(path, QByteArray("this is no JPEG at all, only text"));
        const int i = Playlist->Add(TWallpaper::MakeWallpaper(path, false));
        return Playlist->Items(i);
    }
    void MakePlugin()
    {
        Plug = std::make_unique<TPlgSlideshow>(Mon.get(), false, &Power);
        Mon->Plug = Plug.get();
        Plug->Parameters.SlideSpeed = 100;
    }
    // Applies W and waits until its picture came back from its decode (a
    // transition may then start).
    bool Apply(TWallpaper* W, bool Panic = false, bool SkipSlideEffect = false)
    {
        return Plug->ApplyWallpaper(W, Panic, SkipSlideEffect) &&
               WaitUntil([&] { return !Plug->PictureDecoding(); }, 60000);
    }
    // Waits until the change's pictures came back from their decodes.
    bool WaitChangeOver() { return WaitUntil([&] { return !Plug->PictureDecoding(); }, 60000); }
    // Waits until every picture decoded for the slideshow came back and its
    // call ran.
    bool WaitDecodesBack()
    {
        if (!WaitUntil([] { return TWallpaperBase::FitsRunning() == 0; }, 60000)) return false;
        RunQueuedCalls();
        return true;
    }
    // Waits for the picture to be final; true when it became so.
    bool WaitFinal(int Ms = kEventLimitMs)
    {
        return WaitUntil([&] { return Finals > 0; }, Ms);
    }
    QImage OnWindow()
    {
        XClient x;
        return x.Grab(Form->Handle(), Mon->ViewPortRect()).convertToFormat(QImage::Format_RGB32);
    }
    QImage Viewport() { return Mon->ViewportBMP->Image().convertToFormat(QImage::Format_RGB32); }

    QTemporaryDir Dir;
    QWidget Panel;
    std::unique_ptr<TDrawingForm> Form;
    std::unique_ptr<SlideMonitor> Mon;
    std::unique_ptr<TWallpaperList> Playlist;
    TPowerSettings Power;
    std::unique_ptr<TPlgSlideshow> Plug;
    int Finals = 0;
};

}  // namespace

TEST_F(Slideshow, EveryTransitionEndsOnTheExactFittedPicture)
{
    MakePlugin();
    Plug->OnPictureFinal = [&] { ++Finals; };
    Plug->Parameters.SlideSpeed = 40;  // every transition but none takes a few frames
    int seed = 1;
    for (TSlideDirection dir : {sdNone, sdRightLeft, sdDownTop, sdInterlaced, sdLeftRight, sdVenetian, sdFadeBlack,
                                sdCrossfade}) {
        SCOPED_TRACE(int(dir));
        TWallpaper* w = AddPicture(800 + 37 * seed, 500 + 11 * seed, seed);
        ++seed;
        Plug->Parameters.SlideDir = dir;
        Finals = 0;
        const int stills = Mon->Stills;
        ASSERT_TRUE(Apply(w, false, false));
        if (dir != sdNone) {
            EXPECT_TRUE(Plug->TransitionRunning()) << "the change returns while the transition plays";
        }
        ASSERT_TRUE(WaitFinal());
        EXPECT_FALSE(Plug->TransitionRunning());
        EXPECT_EQ(Mon->Stills, stills + 1);
        EXPECT_EQ(Mon->Shown.last(), w);
        const QImage shown = OnWindow();
        ASSERT_EQ(shown.size(), Mon->ViewPortRect().size());
        EXPECT_TRUE(shown == Viewport()) << "the window holds the fitted picture";
    }
    EXPECT_GE(Mon->Overlays, 8);
}

TEST_F(Slideshow, KenBurnsMovesAndEndsOnItsLastFrame)
{
    MakePlugin();
    Plug->OnPictureFinal = [&] { ++Finals; };
    Plug->Parameters.SlideDir = sdKenBurns;
    Plug->KenBurns->Params.DurationMs = 3000;
    // A zoom in towards the lower right.
    auto r = std::make_shared<QList<double>>(QList<double>{0.5, 0.5, 0.2, 0.5, 0.5, 0.9, 0.9});
    Plug->KenBurns->Random = [r] { return r->takeFirst(); };
    TWallpaper* w = AddPicture(1200, 900, 77);
    ASSERT_TRUE(Apply(w, false, false));
    const QImage fitted = Viewport();  // frame 0 draws nothing
    EXPECT_TRUE(Plug->KenBurns->Active());
    ASSERT_TRUE(WaitFinal(kEventLimitMs));
    EXPECT_FALSE(Plug->KenBurns->Active());
    // A loaded machine may give few ticks; the last one always draws.
    EXPECT_GE(Plug->KenBurns->FrameCount, 2);
    EXPECT_FALSE(Viewport() == fitted) << "the motion moved the picture";
    EXPECT_TRUE(OnWindow() == Viewport()) << "the last frame is on the window";
}

TEST_F(Slideshow, EventLoopRunsDuringATransition)
{
    MakePlugin();
    Plug->OnPictureFinal = [&] { ++Finals; };
    Plug->Parameters.SlideDir = sdCrossfade;
    Plug->Parameters.SlideSpeed = 5;  // 255 frames
    TWallpaper* w = AddPicture(640, 480, 5);
    EXPECT_LE(1000.0 / Plug->TransitionInterval, 60.0) << "at most 60 frames a second";
    ASSERT_TRUE(Apply(w, false, false));
    ASSERT_TRUE(Plug->TransitionRunning());
    Pump(100);
    const QImage mid = OnWindow();
    EXPECT_FALSE(mid == Viewport()) << "a frame between the pictures";
    if (const QString dir = qEnvironmentVariable("VELORA_SCREENSHOT_DIR"); !dir.isEmpty())
        mid.scaled(mid.size() / 3).save(QDir(dir).filePath(QStringLiteral("crossfade-mid.png")));
    QElapsedTimer t;
    t.start();
    qint64 ran = -1;
    // Counted in frames, not in time: a loaded machine may hold any call back.
    const int framesPosted = Plug->TransitionFrames;
    int framesBetween = -1;
    QTimer::singleShot(0, [&] {
        ran = t.elapsed();
        framesBetween = Plug->TransitionFrames - framesPosted;
    });
    ASSERT_TRUE(WaitUntil([&] { return ran >= 0; }, kEventLimitMs));
    std::printf("[ measured ] queued call ran %lld ms after it was posted during a cross-fade\n", ran);
    EXPECT_TRUE(Plug->TransitionRunning()) << "the call ran while the transition played";
    EXPECT_LE(framesBetween, 1) << "the call ran before the frame after next";
    // A new change ends the running one on its picture and starts its own.
    TWallpaper* w2 = AddPicture(700, 300, 6);
    Plug->Parameters.SlideDir = sdNone;
    ASSERT_TRUE(Apply(w2, false, false));
    EXPECT_FALSE(Plug->TransitionRunning());
    EXPECT_TRUE(OnWindow() == Viewport());
    // Stop ends a running one too.
    Plug->Parameters.SlideDir = sdFadeBlack;
    ASSERT_TRUE(Apply(w, false, false));
    ASSERT_TRUE(Plug->TransitionRunning());
    Plug->Stop();
    EXPECT_FALSE(Plug->TransitionRunning());
    EXPECT_TRUE(OnWindow() == Viewport());
}

TEST_F(Slideshow, OnXfceATransitionShowsAboveXfdesktopUntilTheStillIsHandedOverAndCountsNoAnimation)
{
    // XFCE: xfdesktop draws the desktop (a stand-in window of its class) and
    // takes the still through xfconf-query (a stand-in that logs its calls).
    QTemporaryDir bin;
    const QString log = bin.filePath(QStringLiteral("xfconf.log"));
    {
        QFile f(bin.filePath(QStringLiteral("xfconf-query")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\necho \"$@\" >> '" + QFile::encodeName(log) + "'\n"
                "if [ \"$3\" = \"-l\" ]; then echo /backdrop/screen0/monitorscreen/workspace0/last-image; fi\n");
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    EnvGuard env;
    env.Set("PATH", QFile::encodeName(bin.path()) + ":/usr/bin:/bin");
    env.Set("XDG_CURRENT_DESKTOP", "XFCE");
    XClient xfce;
    const quint64 desk = xfce.MakeWindow(QRect(0, 0, 200, 200), true);
    xfce.SetClass(desk, "xfdesktop", "Xfdesktop");
    Form->Window()->Restack();
    ASSERT_FALSE(Form->Window()->Mapped()) << "a still: xfdesktop shows it";
    MakePlugin();
    Plug->OnPictureFinal = [&] { ++Finals; };
    // The still goes to the desktop from the event loop, as the monitor list hands it.
    bool mappedAtHandOver = false;
    Mon->OnStill = [&] {
        QTimer::singleShot(0, Form.get(), [&] {
            mappedAtHandOver = Form->Window()->Mapped();
            Form->HandStillToDesktop();
        });
    };
    struct Row {
        TSlideDirection Dir;
        bool Stop;
        const char* Why;
    };
    const Row rows[] = {
        {sdCrossfade, false, "a transition that runs to its end"},
        {sdFadeBlack, true, "a transition stopped half-way"},
    };
    int seed = 40;
    for (const Row& r : rows) {
        Plug->Parameters.SlideDir = r.Dir;
        Plug->Parameters.SlideSpeed = 5;
        Finals = 0;
        mappedAtHandOver = false;
        QFile::remove(log);
        ASSERT_TRUE(Apply(AddPicture(640, 480, seed++), false, false)) << r.Why;
        ASSERT_TRUE(Plug->TransitionRunning()) << r.Why;
        EXPECT_TRUE(Form->Window()->Mapped()) << r.Why;
        EXPECT_TRUE(Form->Window()->InPlace()) << r.Why << ": directly above xfdesktop's window";
        EXPECT_EQ(Form->AnimationsRunning(), 0) << r.Why << ": a transition is no animation";
        if (r.Stop) Plug->Stop();
        else EXPECT_TRUE(WaitFinal(kEventLimitMs)) << r.Why;
        EXPECT_TRUE(WaitUntil([&] { return !Form->Window()->Mapped(); }, kEventLimitMs)) << r.Why << ": lowered after it";
        EXPECT_TRUE(mappedAtHandOver) << r.Why << ": the still is handed over before ours goes";
        QFile f(log);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly) && f.readAll().contains("last-image")) << r.Why << ": xfconf gets the still";
        EXPECT_EQ(Form->TransitionsRunning(), 0) << r.Why;
    }
    Plug.reset();
    Pump(50);
    EXPECT_FALSE(Form->Window()->Mapped());
    EXPECT_EQ(Form->AnimationsRunning(), 0);
    xfce.Destroy(desk);
    Form->Window()->Restack();
}

TEST_F(Slideshow, PanicAppliesAtOnceStopsTheCountDownAndHidesTheStrip)
{
    MakePlugin();
    Plug->Parameters.SlideDir = sdCrossfade;
    Plug->Parameters.ShowCPU = true;
    Mon->Particles = true;
    Plug->CntDown->Start();
    QWidget* strip = Mon->VisMonitor()->Strip();
    strip->setVisible(true);
    TWallpaper* w = AddPicture(900, 600, 9);
    ASSERT_TRUE(Apply(w, true, false));
    EXPECT_FALSE(Plug->TransitionRunning());
    EXPECT_TRUE(OnWindow() == Viewport());
    EXPECT_FALSE(Plug->CntDown->Enabled());
    EXPECT_FALSE(Mon->ParticlesRunning);
    EXPECT_TRUE(Plug->CPUAnimator == nullptr || !Plug->CPUAnimator->Running());
    EXPECT_TRUE(strip->isHidden());
    // SkipSlideEffect: at once too, but a normal change otherwise.
    Plug->CntDown->Start();
    ASSERT_TRUE(Apply(AddPicture(500, 700, 10), false, true));
    EXPECT_FALSE(Plug->TransitionRunning());
    EXPECT_TRUE(Plug->CntDown->Enabled());
    EXPECT_TRUE(Mon->ParticlesRunning);
}

TEST_F(Slideshow, TimingTypesSetTheCountDownAndTheEditorButton)
{
    struct Case {
        TTimingType Timing;
        quint32 StartValue;
        bool Button;
    } cases[] = {{ttDayNight, 60000, false}, {ttFileName, 10000, false}, {ttNone, 10000, true}};
    MakePlugin();
    for (const Case& c : cases) {
        Plug->Parameters.TimingType = c.Timing;
        Plug->ApplyTimingType();
        EXPECT_EQ(Plug->CntDown->StartValue(), c.StartValue) << int(c.Timing);
        EXPECT_EQ(Plug->btnShowTimeEdt->isEnabled(), c.Button) << int(c.Timing);
    }
    // Stored settings load with the plug-in.
    Plug->Parameters.TimingType = ttDayNight;
    Plug->KenBurns->Params.ZoomPercent = 44;
    Plug->SaveParameters();
    Plug.reset();
    MakePlugin();
    EXPECT_EQ(Plug->Parameters.TimingType, ttDayNight);
    EXPECT_EQ(Plug->KenBurns->Params.ZoomPercent, 44);
    EXPECT_EQ(Plug->CntDown->StartValue(), 60000u);
}

TEST_F(Slideshow, TenFailingItemsEndTheExpiryWithOneReport)
{
    for (int i = 0; i < 12; ++i)
        AddBroken(i);
    MakePlugin();
    Plug->Parameters.SlideDir = sdNone;
    Plug->ApplyNextItem();
    ASSERT_TRUE(WaitChangeOver());
    EXPECT_EQ(Mon->Errors.size() + RecordingDialogs::Instance().Boxes.size(), 1) << "one report";
    ASSERT_EQ(Mon->Errors.size(), 1);
    EXPECT_TRUE(Mon->Errors.first().startsWith(QStringLiteral("Cannot load wallpaper "))) << Mon->Errors.first().toStdString();
    EXPECT_TRUE(Mon->Errors.first().contains(QStringLiteral("broken")));
    EXPECT_EQ(AppData->RamLog->GetAsText().count(QStringLiteral("Cannot load wallpaper ")), 10) << "each is logged";
    EXPECT_EQ(Mon->Shown.size(), 10) << "ten tries, then the expiry gives up";
    // A good item after the broken ones is reached on the next expiry.
    RecordingDialogs::Instance().Clear();
    Mon->Errors.clear();
    AddPicture(300, 200, 33);
    Plug->OnPictureFinal = [&] { ++Finals; };
    EXPECT_TRUE(Plug->ApplyNextItem());
    ASSERT_TRUE(WaitChangeOver());
    EXPECT_EQ(Mon->Errors.size(), 1);
}

// Passes over a damaged picture: its line goes to the log each time, the
// Log window comes up the first time only.
TEST_F(Slideshow, ADamagedPictureBringsTheLogUpOncePerSession)
{
    struct Observer : ILogObserver {
        int PopUps = 0;
        void Populate() override {}
        void PopUpWindow() override { ++PopUps; }
    };
    auto observer = std::make_shared<Observer>();
    TRamLog* log = AppData->RamLog;
    log->UnregisterLogObserver();
    log->RegisterLogObserver(observer);
    const bool showOnError = log->ShowOnError;
    log->ShowOnError = true;
    TWallpaper* broken = AddBroken(1);
    AddPicture(300, 200, 7);
    MakePlugin();
    Plug->Parameters.SlideDir = sdNone;
    Plug->OnPictureFinal = [&] { ++Finals; };
    const QString line = QStringLiteral("Cannot load wallpaper ") + broken->FilePath();
    for (int pass = 1; pass <= 3; ++pass) {
        Mon->Cursor = 1;  // the damaged item comes next
        EXPECT_TRUE(Plug->ApplyNextItem()) << "pass " << pass;
        ASSERT_TRUE(WaitChangeOver()) << "pass " << pass;
        EXPECT_EQ(log->GetAsText().count(line), pass) << "pass " << pass;
        EXPECT_EQ(observer->PopUps, 1) << "pass " << pass << "\n" << log->GetAsText().toStdString();
    }
    log->ShowOnError = showOnError;
    log->UnregisterLogObserver();
}

TEST_F(Slideshow, MeterStaysOffWithParticlesAndTakesTheNewBackground)
{
    MakePlugin();
    Plug->OnPictureFinal = [&] { ++Finals; };
    Plug->Parameters.ShowCPU = true;
    Plug->Parameters.SlideDir = sdNone;
    Mon->Particles = true;
    ASSERT_TRUE(Apply(AddPicture(640, 400, 21), false, false));
    EXPECT_TRUE(Mon->ParticlesRunning);
    EXPECT_TRUE(Plug->CPUAnimator == nullptr || !Plug->CPUAnimator->Running()) << "particles keep the meter off";

    // Pictures of the viewport's size cover it: no border colour under the
    // meter, so an old background would show.
    const QSize fill = Mon->ViewPortRect().size();
    Mon->Particles = false;
    Mon->ParticlesRunning = false;
    ASSERT_TRUE(Apply(AddPicture(fill.width(), fill.height(), 22), false, false));
    ASSERT_NE(Plug->CPUAnimator, nullptr);
    EXPECT_TRUE(Plug->CPUAnimator->Running());
    Plug->CPUAnimator->SampleCpu = [] { return 40; };
    Plug->CPUAnimator->DrawNextFrame();
    const QImage first = OnWindow();

    // After a change the meter's background is the new picture.
    ASSERT_TRUE(Apply(AddPicture(fill.width(), fill.height(), 23), false, false));
    ASSERT_TRUE(Plug->CPUAnimator->Running());
    const QImage fresh = Viewport();
    // The meter takes the new background once the change's queued calls ran.
    EXPECT_TRUE(WaitUntil([&] {
        const QImage& b = Plug->CPUAnimator->Buffer->Image();
        return b.convertToFormat(QImage::Format_RGB32) == fresh.copy(b.rect());
    })) << "saved background is the new picture";
    const QImage& buffer = Plug->CPUAnimator->Buffer->Image();
    Plug->CPUAnimator->DrawNextFrame();
    const QImage meter = OnWindow();
    // Text is drawn (the corner differs from the picture) and the meter's
    // last column, left clear, shows the new picture, not the old.
    int differ = 0;
    for (int y = 0; y < buffer.height(); ++y)
        for (int x = 0; x < buffer.width(); ++x)
            differ += meter.pixel(x, y) != fresh.pixel(x, y);
    EXPECT_GT(differ, 100);
    for (int y = 0; y < buffer.height(); ++y)
        ASSERT_EQ(meter.pixel(buffer.width() - 1, y), fresh.pixel(buffer.width() - 1, y)) << y;
    int changed = 0;
    for (int y = 0; y < buffer.height(); ++y)
        for (int x = 0; x < buffer.width(); ++x)
            changed += first.pixel(x, y) != meter.pixel(x, y);
    EXPECT_GT(changed, buffer.width() * buffer.height() / 2) << "the old picture stays under the meter";
    const QString dir = qEnvironmentVariable("VELORA_SCREENSHOT_DIR");
    if (!dir.isEmpty())
        meter.copy(QRect(0, 0, buffer.width() + 40, buffer.height() + 40)).save(QDir(dir).filePath(QStringLiteral("cpu-meter.png")));
    Plug->Stop();
    EXPECT_FALSE(Plug->CPUAnimator->Running());
}

// The picture decodes on a worker: the apply returns while its decode is
// held, the window thread asks for no decode memory, the window keeps the
// old picture until the new one comes, and a later apply wins over one
// still decoding.
TEST_F(Slideshow, ThePictureDecodesOffTheWindowThreadAndTheLastApplyWins)
{
    RReserves::All = 0;
    RReserves::OnMain = 0;
    SetDecodeReserveHook(&RReserves::Hook);
    struct Unhook {
        ~Unhook() { SetDecodeReserveHook(nullptr); }
    } unhook;
    MakePlugin();
    Plug->OnPictureFinal = [&] { ++Finals; };
    Plug->Parameters.SlideDir = sdNone;
    TWallpaper* first = AddPicture(1900, 1300, 41);
    TWallpaper* later = AddPicture(1500, 1000, 42);
    const QImage before = Viewport();
    {
        TDecodeGate gate({first->FilePath()});
        ASSERT_TRUE(Plug->ApplyWallpaper(first, false, false));
        // Back here while its decode is held on the worker.
        ASSERT_TRUE(gate.WaitHeld(1));
        EXPECT_TRUE(Plug->PictureDecoding());
        EXPECT_TRUE(Viewport() == before) << "nothing shown before the picture came";
        ASSERT_TRUE(Plug->ApplyWallpaper(later, false, false));
        ASSERT_TRUE(WaitFinal(60000));
        EXPECT_EQ(gate.OnMain, 0);
    }
    // The first picture's decode ends after the later one is shown.
    ASSERT_TRUE(WaitDecodesBack());
    EXPECT_EQ(Finals, 1) << "the earlier picture is not shown";
    EXPECT_EQ(Mon->Shown.last(), later);
    EXPECT_GT(RReserves::All, 0);
    EXPECT_EQ(RReserves::OnMain, 0) << "the window thread asked for decode memory";
    const QImage shown = Viewport();
    EXPECT_TRUE(OnWindow() == shown);
    // The later picture as it shows alone, not the first one.
    ASSERT_TRUE(Apply(first));
    EXPECT_FALSE(Viewport() == shown);
    ASSERT_TRUE(Apply(later));
    EXPECT_TRUE(Viewport() == shown);
}

// A count-down that runs out while the picture it brought still decodes (a
// short count-down, a slow decode) waits for that picture: otherwise every
// expiry would replace a picture never shown. Once it came, an expiry moves on.
TEST_F(Slideshow, AnExpiryWhileThePictureStillDecodesWaitsForIt)
{
    TWallpaper* first = AddPicture(1900, 1300, 44);
    AddPicture(1500, 1000, 45);
    MakePlugin();
    Plug->OnPictureFinal = [&] { ++Finals; };
    Plug->Parameters.SlideDir = sdNone;
    {
        TDecodeGate gate({first->FilePath()});
        ASSERT_TRUE(Plug->ApplyWallpaper(first, false, false));
        ASSERT_TRUE(gate.WaitHeld(1));
        ASSERT_TRUE(Plug->PictureStillComing());
        Plug->CountDownTimesUp();
        Plug->CountDownTimesUp();
        EXPECT_EQ(Mon->Shown.size(), 1) << "no item applied over the one decoding";
    }
    ASSERT_TRUE(WaitFinal());
    ASSERT_TRUE(WaitDecodesBack());
    EXPECT_EQ(Mon->Shown.last(), first);
    EXPECT_FALSE(Plug->PictureStillComing());
    Plug->CountDownTimesUp();
    ASSERT_TRUE(WaitUntil([&] { return Finals == 2; }));
    EXPECT_EQ(Mon->Shown.size(), 2);
}

// A picture whose decode ends while a box is open waits until the box has
// closed and its caller returned: the change may free what that caller
// holds. The box's own loop runs the decode's answer; the window keeps the
// old picture until the caller is back, then shows the new one.
TEST_F(Slideshow, APictureDecodedWhileABoxIsOpenIsShownOnceTheBoxsCallerReturned)
{
    ServiceSwap<IDialogService> qt(Dialogs, SetDialogService, nullptr);
    MakePlugin();
    Plug->OnPictureFinal = [&] { ++Finals; };
    Plug->Parameters.SlideDir = sdNone;
    TWallpaper* pic = AddPicture(1900, 1300, 43);
    const QImage before = Viewport();
    TDecodeGate gate({pic->FilePath()});
    ASSERT_TRUE(Plug->ApplyWallpaper(pic, false, false));
    ASSERT_TRUE(gate.WaitHeld(1));
    bool boxOpen = false, backInBox = false, shownInBox = true;
    QObject scope;
    AnswerBoxLater(&scope, 100, QMessageBox::Ok, [&] {
        boxOpen = DialogBoxOpen();
        gate.Release();
        // The decode's answer runs in the box's loop.
        backInBox = WaitDecodesBack();
        shownInBox = Finals > 0 || !(Viewport() == before);
    });
    RejectDialogLater(&scope, 2 * kEventLimitMs);
    EXPECT_EQ(ShowMessageBox(QStringLiteral("Keep it?"), QStringLiteral("Velora"), MB_OK), IDOK);
    ASSERT_TRUE(boxOpen);
    ASSERT_TRUE(backInBox);
    EXPECT_FALSE(shownInBox) << "the picture changed under the open box";
    EXPECT_TRUE(Viewport() == before && Finals == 0) << "the picture changed before the box's caller returned";
    ASSERT_TRUE(WaitFinal());
    EXPECT_FALSE(Viewport() == before);
    EXPECT_EQ(Mon->Shown.last(), pic);
    EXPECT_EQ(gate.OnMain, 0);
}
