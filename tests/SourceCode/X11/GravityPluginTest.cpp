// The gravity effect as a plug-in over the real monitor model, the test INI
// file and the desktop window of the test X server: one particle's step
// (pull, radius, damping, walls), the step's time, the trails over the
// wallpaper background, the pointer relative to the viewport, and the
// dialog's live changes, Apply, Ok and Cancel.
#include "Animations/EffectClasses.h"
#include "Animations/Scenes/FormGravityEditor.h"
#include "Animations/Scenes/pluginGravity.h"
#include "Platform/DesktopWindow.h"
#include "Platform/Pointer.h"
#include "PluginRegistry.h"
#include "QuillCore/INIFile.h"
#include "TestMonitor.h"
#include "VmDrawingForm.h"
#include "support/RecordingDialogs.h"
#include "support/ServiceSwap.h"
#include "support/TestPictures.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <cmath>
#include <memory>

namespace {

// A pointer service that always succeeds and reports At as the cursor position; tests set At in
// desktop coordinates before they draw frames.
struct TFixedPointer : IPointerService {
    QPoint At;
    bool CursorPos(QPoint& Pos) override
    {
        Pos = At;
        return true;
    }
};

// Reads the whole test INI file, or returns an empty array when the file cannot be opened; two
// snapshots that compare equal show that nothing was written in between.
QByteArray IniBytes()
{
    QFile f(TAppDataCore::IniFile());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The fixture builds the two-monitor desk and registers the effect classes. Before and after each
// test it forgets every monitor's section, so a plug-in starts from its defaults and settings
// written by one test never reach the next.
class GravityPlugin : public ::testing::Test, public TwoMonitorDesk {
protected:
    void SetUp() override
    {
        // Stops SetUp if building the desk failed, because every later step uses Form and Mon.
        ASSERT_NO_FATAL_FAILURE(Make());
        Form->Window()->Restack();
        // Create looks the plug-in up through PluginTypeToClass(efGravity), so the classes must be
        // registered before any test creates one.
        RegisterEffectClasses();
        for (auto& m : Mon) m->ForgetSection();
        RecordingDialogs::Instance().Clear();
    }
    void TearDown() override
    {
        for (auto& m : Mon) m->ForgetSection();
    }
    // Opens the section named by monitor I's ID in the test INI file; the tests scope it in a
    // block that ends before Create reads the settings.
    TIniFileEx Section(int I) { return TIniFileEx(Mon[I]->ID(), TAppDataCore::IniFile()); }
    // Creates the plug-in through the registered class for efGravity; anything that is not a
    // TPlgGravity is deleted and an empty pointer is returned, which the callers reject with
    // ASSERT_NE.
    std::unique_ptr<TPlgGravity> Create(int Monitor)
    {
        TPluginBase* p = PluginTypeToClass(efGravity)->Create(Mon[Monitor].get());
        auto* g = dynamic_cast<TPlgGravity*>(p);
        if (!g) delete p;
        return std::unique_ptr<TPlgGravity>(g);
    }
};

}  // namespace

TEST_F(GravityPlugin, OneParticleStepPullsDampsAndBouncesOffTheWalls)
{
    std::unique_ptr<TPlgGravity> p = Create(0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->Name(), QStringLiteral("Gravity"));
    // 33 ms is the frame timer's interval for the default 30 fps; the dialog test expects 16 ms at
    // 60 fps.
    EXPECT_EQ(p->FrameTimer->interval(), 33);
    // Start followed by Stop leaves FWidth and FHeight sized to monitor 0, which are the walls the
    // step cases bounce against.
    ASSERT_TRUE(p->Start());
    p->Stop();
    ASSERT_EQ(p->FWidth, 1920);
    ASSERT_EQ(p->FHeight, 1080);
    // No turbulence, so each step depends only on the case's values.
    p->Parameters.Turbulence = 0;
    const double dt = 1.0 / 60;
    struct TCase {
        const char* Comment;
        float Damping, Bounce;
        int Radius;
        TGravityParticle In;
        QPointF Target;
        float PosX, SpeedX, PosY, SpeedY;
    };
    // Speed is damped first and then added to the position, without dt. For example, 8 × 0.5 = 4
    // and 1918 + 4 = 1922 goes past 1920, so the position clamps to 1919 and the speed becomes −4
    // × 0.7 = −2.8. On the left, −6 × 0.5 = −3 reaches −2, which clamps to 0 with speed 3 × 1.5 =
    // 4.5. At the bottom, 1078 + 5 clamps to 1079 with −3.5.
    const TCase cases[] = {
        // Target 1 million pixels away: no pull inside a radius of 300.
        {"damped speed 4 over the right edge, elasticity 0.7", 0.5f, 0.7f, 300, {1918, 500, 8, 0}, {1e6, 500},
         1919, -2.8f, 500, 0},
        {"over the left edge, elasticity 1.5", 0.5f, 1.5f, 300, {1, 500, -6, 0}, {1e6, 500}, 0, 4.5f, 500, 0},
        {"over the bottom", 0.5f, 0.7f, 300, {500, 1078, 0, 10}, {1e6, 500}, 500, 0, 1079, -3.5f},
        {"beyond the radius only damping acts", 0.9f, 0.7f, 300, {100, 100, 1, 0}, {100 + 301, 100}, 100.9f, 0.9f,
         100, 0},
        // d = 101: a = 2 * 100 / 101, speed += dx / d * a / 60, then damped.
        {"inside the radius the pull acts", 0.9f, 0.7f, 300, {100, 100, 0, 0}, {200, 100},
         float(100 + 0.9 * (100.0 / 101) * (200.0 / 101) / 60), float(0.9 * (100.0 / 101) * (200.0 / 101) / 60), 100,
         0},
    };
    for (const TCase& c : cases) {
        p->Parameters.Damping = c.Damping;
        p->Parameters.BounceElasticity = c.Bounce;
        p->Parameters.MouseRadius = c.Radius;
        // The strength of 2 is the factor in the pull case's expected values.
        p->Parameters.GravityStrength = 2.0f;
        TGravityParticle q = c.In;
        // Steps a copy, so each case starts from its own input.
        p->MoveParticle(q, c.Target, dt);
        EXPECT_NEAR(q.PosX, c.PosX, 1e-3) << c.Comment;
        EXPECT_NEAR(q.SpeedX, c.SpeedX, 1e-4) << c.Comment;
        EXPECT_NEAR(q.PosY, c.PosY, 1e-3) << c.Comment;
        EXPECT_NEAR(q.SpeedY, c.SpeedY, 1e-4) << c.Comment;
    }
    struct TDt { const char* Comment; double Fps; int Target; double Dt; };
    // A measured rate gives 1 / fps, capped at 0.05 (1/15 ≈ 0.066 becomes 0.05). A rate of 0 falls
    // back to 1 / TargetFPS, and a measured 60 fps gives 1/60 even though the target is 30.
    const TDt dts[] = {
        {"15 fps measured: 0.066 cut to 0.05", 15, 30, 0.05},
        {"nothing measured: 1 / TargetFPS", 0, 30, 1.0 / 30},
        {"60 fps", 60, 30, 1.0 / 60},
    };
    for (const TDt& c : dts) {
        p->FpsValue = c.Fps;
        p->Parameters.TargetFPS = c.Target;
        EXPECT_NEAR(p->FrameDt(), c.Dt, 1e-12) << c.Comment;
    }
}

TEST_F(GravityPlugin, TrailsFadeTowardsTheWallpaperOrStayForGood)
{
    // The monitor's picture: a flat grey.
    Mon[1]->ViewportBMP->Image().fill(qRgb(100, 100, 100));
    struct TCase { const char* Comment; int Trail; };
    // With background mode 1, trail 0 shows the wallpaper under the particles, trail 100 keeps a
    // black frame that holds the paths, and trail 20 sits between the two.
    for (TCase c : {TCase{"0: only the current particles over the wallpaper", 0},
                    TCase{"100: black except the paths", 100}, TCase{"20: fading", 20}}) {
        {
            TIniFileEx ini = Section(1);
            ini.Write(QStringLiteral("RGravitySettings.ParticleCount"), 50);
            ini.Write(QStringLiteral("RGravitySettings.BackgroundMode"), 1);
            ini.Write(QStringLiteral("RGravitySettings.TrailLength"), c.Trail);
            ini.Write(QStringLiteral("RGravitySettings.ParticleSize"), 3);
        }
        std::unique_ptr<TPlgGravity> p = Create(1);
        ASSERT_NE(p, nullptr);
        ASSERT_TRUE(p->Start());
        // Six frames are drawn; the fading case depends on that count, because six frames are too
        // few for black to reach grey.
        for (int i = 0; i < 6; ++i) p->DrawNextFrame(nullptr);
        p->Stop();
        // The base bitmap holds the wallpaper grey, 100 per channel (0x64), whatever the trail
        // length.
        EXPECT_EQ(p->BaseBMP().Image().pixel(10, 10) & 0xFFFFFF, 0x646464u) << c.Comment;
        int grey = 0, black = 0, other = 0;
        const QImage& f = p->FrameBMP().Image();
        // Samples every third pixel in both directions with alpha masked off and sorts each sample
        // as wallpaper grey, black or any other colour.
        for (int y = 0; y < f.height(); y += 3)
            for (int x = 0; x < f.width(); x += 3) {
                const QRgb v = f.pixel(x, y) & 0xFFFFFF;
                grey += v == 0x646464;
                black += v == 0;
                other += v != 0x646464 && v != 0;
            }
        if (c.Trail == 0) {
            EXPECT_EQ(black, 0) << c.Comment;
            EXPECT_GT(grey, 100000) << c.Comment;
        } else if (c.Trail == 100) {
            EXPECT_EQ(grey, 0) << c.Comment;
            EXPECT_GT(black, 100000) << c.Comment;
        } else {
            // keep 211: black moves 45/256 of the way to grey each frame, never reaching it in six.
            EXPECT_EQ(grey, 0) << c.Comment;
            EXPECT_EQ(black, 0) << c.Comment;
        }
        // Any other colour must come from a particle, a trail blend or both.
        EXPECT_GT(other, 0) << c.Comment << ": particles drawn";
        // The window shows the frame at the viewport's corner.
        const QRect vp = Mon[1]->ViewPortRect();
        // Pending desktop-window work is finished before the window's image is read; the window
        // pixel 5 px into the viewport must equal frame pixel (5, 5).
        TDesktopWindow::FinishAll();
        EXPECT_EQ(Form->Window()->Image().pixel(vp.left() + 5, vp.top() + 5) & 0xFFFFFF, f.pixel(5, 5) & 0xFFFFFF);
        // Drops the section so the next case's INI writes start from defaults.
        Mon[1]->ForgetSection();
    }
}

TEST_F(GravityPlugin, ParticlesGatherAtThePointerRelativeToTheViewport)
{
    TFixedPointer ptr;
    // The fixed pointer replaces the Pointer service for the rest of this test.
    ServiceSwap usePtr(Pointer, SetPointerService, &ptr);
    // Monitor 1 begins at x 1920: the pointer at (1920 + 300, 200) is (300, 200) in the viewport.
    ptr.At = QPoint(1920 + 300, 200);
    {
        TIniFileEx ini = Section(1);
        ini.Write(QStringLiteral("RGravitySettings.ParticleCount"), 200);
        ini.Write(QStringLiteral("RGravitySettings.Turbulence"), 0);
        ini.Write(QStringLiteral("RGravitySettings.Damping"), 99);
        ini.Write(QStringLiteral("RGravitySettings.GravityStrength"), 1000);
    }
    std::unique_ptr<TPlgGravity> p = Create(1);
    ASSERT_NE(p, nullptr);
    // Frames 33 ms apart, however fast the test draws them: ten seconds in 300 frames.
    quint32 now = 0;
    // The fake clock advances 33 ms on each call, so the measured rate, and through FrameDt the
    // step, does not depend on how fast the test really draws.
    p->FpsClock = [&now] { return now += 33; };
    ASSERT_TRUE(p->Start());
    // Distances are measured from (300, 200), the pointer in viewport coordinates, so the
    // particles gather there only if the plug-in subtracts the viewport's origin.
    auto meanDistance = [&] {
        double sum = 0;
        for (const TGravityParticle& q : p->Particles) sum += std::hypot(q.PosX - 300.0, q.PosY - 200.0);
        return sum / p->Particles.size();
    };
    const double before = meanDistance();
    for (int i = 0; i < 300; ++i) p->DrawNextFrame(nullptr);
    p->Stop();
    // After ten simulated seconds the mean distance must be less than half of the starting
    // distance.
    EXPECT_LT(meanDistance(), before / 2) << "from " << before;
}

// Tiles whose trails have reached the background are not faded again and
// only changed tiles go to the window. Outside this frame's particles every
// pixel must be what fading the whole last frame gives, and the window must
// show the whole frame: over black and over the wallpaper, through live
// changes of the trail length and after another painter drew over it.
TEST_F(GravityPlugin, FadingOnlyUnsettledTilesGivesTheWholeFadeAndTheWindowShowsIt)
{
    TFixedPointer ptr;
    ServiceSwap usePtr(Pointer, SetPointerService, &ptr);
    const QRect vp = Mon[1]->ViewPortRect();
    ptr.At = vp.topLeft() + QPoint(400, 300);
    // A coloured wallpaper that can be told apart from black, so both backgrounds are checked.
    Mon[1]->ViewportBMP->Image().fill(qRgb(100, 140, 60));
    struct TCase { const char* Comment; int Background; };
    for (TCase c : {TCase{"over black", 0}, TCase{"over the wallpaper", 1}}) {
        {
            TIniFileEx ini = Section(1);
            ini.Write(QStringLiteral("RGravitySettings.ParticleCount"), 300);
            ini.Write(QStringLiteral("RGravitySettings.BackgroundMode"), c.Background);
        }
        std::unique_ptr<TPlgGravity> p = Create(1);
        ASSERT_NE(p, nullptr);
        quint32 now = 0;
        p->FpsClock = [&now] { return now += 33; };
        ASSERT_TRUE(p->Start());
        // With the frame timer stopped, only the explicit DrawNextFrame calls change the frame, so
        // each expected image is built from exactly the previous frame.
        p->Stop();  // frames by hand from here
        const QImage& frame = p->FrameBMP().Image();
        const QImage& base = p->BaseBMP().Image();
        // Seventy frames: the trail length changes at frames 20, 45 and 55. At frame 30 another
        // painter fills a white rectangle over the viewport, and the window must still match the
        // frame afterwards.
        for (int f = 1; f <= 70; ++f) {
            if (f == 20)
                p->Parameters.TrailLength = 60;  // longer trails: tiles settled for 20 are not for 60
            if (f == 45)
                p->Parameters.TrailLength = 0;
            if (f == 55)
                p->Parameters.TrailLength = 100;
            if (f == 30) {
                const QRect over(vp.left() + 700, vp.top() + 500, 200, 100);
                TCanvas& cv = Form->Canvas();
                cv.Brush.Style = bsSolid;
                cv.Brush.Color = clWhite;
                cv.FillRect(over);
                Form->Invalidate(over);
            }
            // The whole last frame faded by hand.
            QImage faded = frame.copy();
            // When keep reaches 256 the previous frame is kept unchanged and no fade is applied.
            const int keep = TPlgGravity::TrailKeep(p->Parameters.TrailLength);
            if (keep < 256)
                for (int y = 0; y < faded.height(); ++y)
                    TPlgGravity::FadeRow(faded.scanLine(y), base.constScanLine(y), faded.width() * 4, keep);
            p->DrawNextFrame(nullptr);
            // Pixels under this frame's particles are theirs.
            const int size = p->Parameters.ParticleSize;
            // Each particle covers a size × size square from its rounded position, clipped to the
            // image; those pixels are copied from the drawn frame, and every other pixel must
            // match the hand fade.
            for (const TGravityParticle& q : p->Particles) {
                const int x0 = int(std::nearbyint(q.PosX)), y0 = int(std::nearbyint(q.PosY));
                for (int y = std::max(0, y0); y < std::min(faded.height(), y0 + size); ++y)
                    for (int x = std::max(0, x0); x < std::min(faded.width(), x0 + size); ++x)
                        faded.setPixel(x, y, frame.pixel(x, y));
            }
            // ASSERT stops at the first frame that differs, so later frames don't repeat the
            // failure.
            ASSERT_EQ(frame, faded) << c.Comment << ", frame " << f;
            TDesktopWindow::FinishAll();
            // The window's viewport area must match the whole frame pixel for pixel, including the
            // area the white rectangle covered at frame 30.
            ASSERT_EQ(PixelsDiffering(Form->Window()->Image(), vp, frame), 0) << c.Comment << ", frame " << f;
        }
        Mon[1]->ForgetSection();
    }
}

TEST_F(GravityPlugin, DialogLiveChangesApplyRestartsOkSavesCancelSavesNothing)
{
    struct TCase { const char* Comment; bool Ok; };
    for (TCase c : {TCase{"Ok saves, creating the section", true}, TCase{"Cancel saves nothing", false}}) {
        // Forgetting the section first means Ok has to create it, as the case name expects.
        Mon[0]->ForgetSection();
        std::unique_ptr<TPlgGravity> p = Create(0);
        ASSERT_NE(p, nullptr);
        ASSERT_TRUE(p->Start());
        const QByteArray before = IniBytes();
        p->ShowEditorModal();
        // QPointer, because closing the dialog can delete it.
        QPointer<TfrmGravityEditor> dlg = p->Editor();
        ASSERT_NE(dlg, nullptr);
        EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Gravity Effect Settings"));
        // The screenshot is saved only when the environment variable names a directory.
        if (const QString dir = qEnvironmentVariable("VELORA_SCREENSHOT_DIR"); !dir.isEmpty())
            dlg->grab().save(QDir(dir).filePath(QStringLiteral("gravity-editor.png")));
        // Labels as opened.
        EXPECT_EQ(dlg->lblGravity->text(), QStringLiteral("2.00"));
        EXPECT_EQ(dlg->lblTrail->text(), QStringLiteral("20%"));
        EXPECT_EQ(dlg->lblRadius->text(), QStringLiteral("Global"));
        EXPECT_EQ(dlg->lblFPS->text(), QStringLiteral("30 fps"));
        EXPECT_EQ(dlg->cmbColorMode->currentIndex(), int(gcmCycling));
        // Live.
        dlg->trkTrail->setValue(100);
        EXPECT_EQ(dlg->lblTrail->text(), QStringLiteral("Persistent"));
        EXPECT_EQ(p->Parameters.TrailLength, 100) << c.Comment;
        dlg->trkFPS->setValue(60);
        // At 60 fps the interval is 16 ms (1000 / 60 truncated), compared with 33 at 30 fps.
        EXPECT_EQ(p->FrameTimer->interval(), 16) << c.Comment;
        dlg->trkRadius->setValue(300);
        EXPECT_EQ(dlg->lblRadius->text(), QStringLiteral("300 px"));
        EXPECT_EQ(p->Parameters.MouseRadius, 300) << c.Comment;
        // Count and colour mode wait for Apply.
        dlg->trkCount->setValue(120);
        dlg->cmbColorMode->setCurrentIndex(int(gcmWarm));
        // Count and colour mode are still the opening values (500 particles) until Apply.
        EXPECT_EQ(p->Parameters.ParticleCount, 500) << c.Comment;
        EXPECT_EQ(p->Particles.size(), 500u) << c.Comment;
        // Apply rebuilds 120 particles in the warm mode while the plug-in keeps running, and it
        // writes nothing to the INI file.
        QTest::mouseClick(dlg->btnApply, Qt::LeftButton);
        EXPECT_EQ(p->Particles.size(), 120u) << c.Comment;
        EXPECT_EQ(p->Parameters.ColorMode, gcmWarm) << c.Comment;
        EXPECT_GE(p->Particles[0].ColorR, 180) << c.Comment;
        EXPECT_EQ(p->Status(), asRunning) << c.Comment;
        EXPECT_EQ(IniBytes(), before) << c.Comment << ": Apply saves nothing";
        // Return sent to the slider closes the dialog as Ok, and Escape closes it as Cancel.
        if (c.Ok) QTest::keyClick(dlg->trkTrail, Qt::Key_Return);
        else QTest::keyClick(dlg->trkTrail, Qt::Key_Escape);
        // Runs pending deleteLater calls, so the dialog passes the check whether it was deleted or
        // only hidden.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(dlg.isNull() || !dlg->isVisible()) << c.Comment;
        // Ok writes the live and applied values into the newly created section.
        if (c.Ok) {
            EXPECT_TRUE(Mon[0]->MonitorIsKnown());
            EXPECT_EQ(Section(0).Read(QStringLiteral("RGravitySettings.ParticleCount"), 0), 120);
            EXPECT_EQ(Section(0).Read(QStringLiteral("RGravitySettings.TrailLength"), 0), 100);
            EXPECT_EQ(Section(0).Read(QStringLiteral("RGravitySettings.ColorMode"), 0), int(gcmWarm));
        } else {
            // Cancel leaves the INI bytes untouched, but the live changes made earlier stay in
            // Parameters.
            EXPECT_EQ(IniBytes(), before) << c.Comment;
            EXPECT_EQ(p->Parameters.TrailLength, 100) << c.Comment << ": live values stay";
        }
        p->Stop();
    }
}
