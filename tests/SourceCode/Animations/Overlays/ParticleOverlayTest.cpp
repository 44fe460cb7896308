// The particle overlay offscreen: its settings record in the monitor's
// section, start and stop with the frame timer, the frames composed over
// the captured base, and its editor (live sliders, Apply, Ok, Enter,
// Cancel) through the overlays object that opens it.
#include <gtest/gtest.h>

#include "Overlays/FormParticleEditor.h"
#include "Platform/Bitmap.h"
#include "QuillCore/INIFile.h"
#include "Overlays/VmMonitorOverlays.h"
#include "Overlays/VmParticleOverlay.h"
#include "support/TestAppData.h"
#include "support/WaitFor.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <random>

namespace {

const QString kSection = QStringLiteral("Monitor_1");

class ParticleIni : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        Ini = std::make_unique<TIniFileEx>(kSection, Dir.filePath(QStringLiteral("mon.ini")));
    }
    QTemporaryDir Dir;
    std::unique_ptr<TIniFileEx> Ini;
};

std::unique_ptr<TBitmap> Picture(int W, int H, QColor C)
{
    auto bmp = std::make_unique<TBitmap>(W, H, pf24bit);
    bmp->Image().fill(C);
    return bmp;
}

TParticleRandom Seeded(unsigned Seed)
{
    auto rng = std::make_shared<std::mt19937>(Seed);
    return [rng] { return std::uniform_real_distribution<double>(0.0, 1.0)(*rng); };
}

}  // namespace

// ---- settings

TEST_F(ParticleIni, LoadClampsAndFallsBack)
{
    // Each case stores only the listed keys and then loads into a record preset to rain with 7
    // particles, so a case passes only if Load overwrites every field it checks. Stored values are
    // whole numbers: speed, size, opacity, turbulence and wind are in percent (SpeedMult 150 loads
    // 1.5), and the frame rate is in frames per second.
    const struct {
        const char* Comment;
        QList<QPair<const char*, QString>> Keys;
        RParticleSettings Want;
    } cases[] = {
        {"nothing stored: the defaults", {}, RParticleSettings{}},
        {"no kind key: the defaults, even with other keys",
         {{"Particles.MaxParticles", "900"}, {"Particles.TargetFPS", "45"}},
         RParticleSettings{}},
        {"frame rate 100 loads 60", {{"Particles.Kind", "1"}, {"Particles.TargetFPS", "100"}},
         {pokSnow, 500, 1.0f, 1.0f, 0.8f, 1.0f, 0.0f, 60}},
        {"frame rate 0 loads 15", {{"Particles.Kind", "1"}, {"Particles.TargetFPS", "0"}},
         {pokSnow, 500, 1.0f, 1.0f, 0.8f, 1.0f, 0.0f, 15}},
        {"kind 7 loads none though other keys are set",
         {{"Particles.Kind", "7"}, {"Particles.MaxParticles", "900"}, {"Particles.SpeedMult", "150"}},
         {pokNone, 900, 1.5f, 1.0f, 0.8f, 1.0f, 0.0f, 30}},
        {"kind -1 loads none", {{"Particles.Kind", "-1"}}, {pokNone, 500, 1.0f, 1.0f, 0.8f, 1.0f, 0.0f, 30}},
        {"every value inside its range",
         {{"Particles.Kind", "3"},
          {"Particles.MaxParticles", "1200"},
          {"Particles.SpeedMult", "250"},
          {"Particles.SizeMult", "40"},
          {"Particles.Opacity", "35"},
          {"Particles.Turbulence", "0"},
          {"Particles.Wind", "-150"},
          {"Particles.TargetFPS", "24"}},
         {pokLeaf, 1200, 2.5f, 0.4f, 0.35f, 0.0f, -1.5f, 24}},
        {"every value below its range",
         {{"Particles.Kind", "2"},
          {"Particles.MaxParticles", "3"},
          {"Particles.SpeedMult", "5"},
          {"Particles.SizeMult", "10"},
          {"Particles.Opacity", "-20"},
          {"Particles.Turbulence", "-5"},
          {"Particles.Wind", "-300"},
          {"Particles.TargetFPS", "-4"}},
         {pokRain, 50, 0.1f, 0.3f, 0.0f, 0.0f, -2.0f, 15}},
        {"every value above its range",
         {{"Particles.Kind", "2"},
          {"Particles.MaxParticles", "99999"},
          {"Particles.SpeedMult", "400"},
          {"Particles.SizeMult", "900"},
          {"Particles.Opacity", "150"},
          {"Particles.Turbulence", "301"},
          {"Particles.Wind", "250"},
          {"Particles.TargetFPS", "500"}},
         {pokRain, 2000, 3.0f, 3.0f, 1.0f, 3.0f, 2.0f, 60}},
        {"garbage numbers take the keys' defaults",
         {{"Particles.Kind", "1"}, {"Particles.MaxParticles", "lots"}, {"Particles.Opacity", "x"}},
         {pokSnow, 500, 1.0f, 1.0f, 0.8f, 1.0f, 0.0f, 30}},
    };
    // The below-range case gives the lower bounds: count 50, speed 0.1, size 0.3, opacity 0,
    // turbulence 0, wind -2 and frame rate 15. The above-range case gives the upper ones: 2000,
    // 3.0, 3.0, 1.0, 3.0, 2.0 and 60. A kind outside the known ones (7 or -1) becomes none while
    // the other keys still load.
    for (const auto& c : cases) {
        // Erasing the section makes each case start from an empty store, so keys written by an
        // earlier case cannot leak into this one.
        Ini->EraseSection(kSection);
        for (const auto& [k, v] : c.Keys) Ini->Write(QString::fromLatin1(k), v);
        RParticleSettings s;
        // The record is preset away from the defaults. The first two cases expect the defaults
        // back, so Load must reset the record and not just skip missing keys.
        s.Kind = pokRain;
        s.MaxParticles = 7;
        s.Load(*Ini);
        EXPECT_EQ(s.Kind, c.Want.Kind) << c.Comment;
        EXPECT_EQ(s.MaxParticles, c.Want.MaxParticles) << c.Comment;
        EXPECT_FLOAT_EQ(s.SpeedMult, c.Want.SpeedMult) << c.Comment;
        EXPECT_FLOAT_EQ(s.SizeMult, c.Want.SizeMult) << c.Comment;
        EXPECT_FLOAT_EQ(s.Opacity, c.Want.Opacity) << c.Comment;
        EXPECT_FLOAT_EQ(s.Turbulence, c.Want.Turbulence) << c.Comment;
        EXPECT_FLOAT_EQ(s.Wind, c.Want.Wind) << c.Comment;
        EXPECT_EQ(s.TargetFPS, c.Want.TargetFPS) << c.Comment;
    }
}

TEST_F(ParticleIni, SaveWritesPlainDigits)
{
    RParticleSettings s;
    s.Kind = pokRain;
    s.MaxParticles = 1500;
    s.SpeedMult = 1.25f;
    s.SizeMult = 0.3f;
    s.Opacity = 0.8f;
    s.Turbulence = 2.999f;
    s.Wind = -1.5f;
    s.TargetFPS = 45;
    // Save writes each float as a rounded whole percentage: 1.25 becomes 125, 0.3 becomes 30, -1.5
    // becomes -150 and 2.999 rounds to 300.
    s.Save(*Ini);
    const struct {
        const char* Key;
        const char* Text;
    } keys[] = {
        {"Particles.Kind", "2"},           {"Particles.MaxParticles", "1500"}, {"Particles.SpeedMult", "125"},
        {"Particles.SizeMult", "30"},      {"Particles.Opacity", "80"},        {"Particles.Turbulence", "300"},
        {"Particles.Wind", "-150"},        {"Particles.TargetFPS", "45"},
    };
    // A missing key reads back as the empty default and so fails the comparison instead of
    // matching.
    for (const auto& k : keys)
        EXPECT_EQ(Ini->Read(QString::fromLatin1(k.Key), QString()), QString::fromLatin1(k.Text)) << k.Key;
    // The stored 300 loads back as 3.0 turbulence, so the round trip matches only after s gets the
    // same rounding.
    RParticleSettings back;
    back.Load(*Ini);
    s.Turbulence = 3.0f;  // rounded on the way
    EXPECT_TRUE(back == s);
}

// ---- overlay

TEST(ParticleOverlay, StartAndStop)
{
    // Expected intervals are 1000 ms divided by the frame rate, truncated: 30 fps gives 33, 60
    // gives 16 and 15 gives 66. A frame rate of 0 runs at the 30 fps interval, and kind none never
    // starts the timer.
    const struct {
        const char* Comment;
        TParticleOverlayKind Kind;
        int FPS;
        bool Runs;
        int Interval;
    } cases[] = {
        {"kind none stays off", pokNone, 30, false, 0},
        {"snow at 30 fps", pokSnow, 30, true, 33},
        {"rain at 60 fps", pokRain, 60, true, 16},
        {"leaves at 15 fps", pokLeaf, 15, true, 66},
        {"no frame rate runs at 30", pokSnow, 0, true, 33},
    };
    // A fresh overlay per case keeps running state and reports from one case out of the next.
    for (const auto& c : cases) {
        TVmParticleOverlay ov(320, 200);
        QList<bool> changes;
        // Records every running-state report. A running case must see exactly one true and then
        // one false, despite the doubled Start and Stop calls.
        ov.OnRunningChanged = [&](bool r) { changes.append(r); };
        ov.Settings().Kind = c.Kind;
        ov.Settings().TargetFPS = c.FPS;
        auto base = Picture(320, 200, Qt::darkBlue);
        // The base is captured before Start so that frames have something to compose over.
        ov.CaptureBase(*base);
        ov.Start();
        EXPECT_EQ(ov.Active(), c.Runs) << c.Comment;
        EXPECT_EQ(ov.FrameTimer().isActive(), c.Runs) << c.Comment;
        if (c.Runs) {
            EXPECT_EQ(ov.FrameTimer().interval(), c.Interval) << c.Comment;
            // On start, the simulation takes its area from the overlay's size.
            EXPECT_EQ(ov.Particles().Width(), 320) << c.Comment;
        }
        ov.Start();  // a second start restarts, no second report
        ov.Stop();
        // A second Stop on a stopped overlay is expected to change nothing and report nothing.
        ov.Stop();
        EXPECT_FALSE(ov.Active()) << c.Comment;
        EXPECT_FALSE(ov.FrameTimer().isActive()) << c.Comment;
        EXPECT_EQ(changes, c.Runs ? QList<bool>({true, false}) : QList<bool>()) << c.Comment;
    }
}

TEST(ParticleOverlay, FramesComposeParticlesOverTheBase)
{
    TVmParticleOverlay ov(400, 300);
    // The seeded source makes the spawned snow the same on every run.
    ov.Particles().Random = Seeded(5);
    ov.Settings().Kind = pokSnow;
    // Many particles, full opacity and triple speed fill the picture fast enough that 120 frames
    // leave over 100 flakes and more than 500 changed pixels.
    ov.Settings().MaxParticles = 2000;
    ov.Settings().Opacity = 1.0f;
    ov.Settings().SpeedMult = 3.0f;
    auto base = Picture(400, 300, QColor(10, 20, 30));
    // One marked pixel lets the test check afterwards that composing frames never wrote into the
    // stored base.
    base->Image().setPixel(5, 5, qRgb(200, 100, 50));
    int frames = 0;
    QImage last;
    // Keeps a deep copy of the latest frame so that it can be inspected after the loop.
    ov.OnPaintFrame = [&](const TBitmap& F) {
        ++frames;
        last = F.Image().copy();
    };
    // No frame before the base exists.
    ov.Start();
    // The overlay was started without a captured base, so this step must paint nothing.
    ov.FrameStep();
    EXPECT_EQ(frames, 0);
    ov.CaptureBase(*base);
    // Started again now that a base exists; from here on, each step must deliver exactly one
    // frame.
    ov.Start();
    for (int i = 0; i < 120; ++i) ov.FrameStep();
    ASSERT_EQ(frames, 120);
    ASSERT_EQ(last.size(), QSize(400, 300));
    ASSERT_GT(ov.Particles().ActiveCount(), 100);
    // Collects the box of each active particle; any pixel that differs from the base must lie
    // inside one of them.
    QVector<QRect> boxes;
    for (int i = 0; i < ov.Particles().Particles().size(); ++i)
        if (ov.Particles().Particles()[i].Active) boxes.append(ov.Particles().ParticleBox(i));
    int differ = 0, outsideDiffer = 0;
    // Scans all 120,000 pixels against every box. The differ count tallies changes anywhere, and
    // the outsideDiffer count tallies only changes that fall outside every box.
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 400; ++x) {
            const bool same = last.pixel(x, y) == base->Image().pixel(x, y);
            differ += !same;
            bool in = false;
            for (const QRect& b : boxes) in = in || b.contains(x, y);
            outsideDiffer += !same && !in;
        }
    EXPECT_GT(differ, 500) << "snow is drawn";
    EXPECT_EQ(outsideDiffer, 0) << "the base shows everywhere else";
    // The base itself is untouched by the frames.
    EXPECT_EQ(ov.BaseBMP().Image().pixel(5, 5), qRgb(200, 100, 50));
    // Stopped: no more frames.
    ov.Stop();
    // A step after Stop must not call the paint callback.
    ov.FrameStep();
    EXPECT_EQ(frames, 120);
}

TEST(ParticleOverlay, CaptureOfAnotherSize)
{
    // Every case first captures at 320 x 200 and runs five frames of rain. A second capture of
    // another size resets the simulation to the new area only while running. When stopped, the
    // area stays until the next start, and an empty picture leaves both the base and the area as
    // they were.
    const struct {
        const char* Comment;
        bool Running;
        QSize Second;
        QSize Area;  // the simulation's after the second capture
    } cases[] = {
        {"running, same size: the particles keep falling", true, QSize(320, 200), QSize(320, 200)},
        {"running, new resolution: the simulation takes the new area", true, QSize(640, 480), QSize(640, 480)},
        {"stopped: the area follows at the next start", false, QSize(640, 480), QSize(320, 200)},
        {"an empty picture is ignored", true, QSize(0, 0), QSize(320, 200)},
    };
    for (const auto& c : cases) {
        TVmParticleOverlay ov(320, 200);
        ov.Settings().Kind = pokRain;
        ov.CaptureBase(*Picture(320, 200, Qt::black));
        ov.Start();
        for (int i = 0; i < 5; ++i) ov.FrameStep();
        // Rain spawns about 16 drops a frame, so five frames leave some active; the count is kept
        // for comparison after the second capture.
        const int before = ov.Particles().ActiveCount();
        ASSERT_GT(before, 0) << c.Comment;
        if (!c.Running) ov.Stop();
        // Made without a fill, since only its size matters here.
        TBitmap second(c.Second.width(), c.Second.height(), pf24bit);
        ov.CaptureBase(second);
        EXPECT_EQ(QSize(ov.Particles().Width(), ov.Particles().Height()), c.Area) << c.Comment;
        const QSize baseSize = c.Second.isEmpty() ? QSize(320, 200) : c.Second;
        EXPECT_EQ(ov.BaseBMP().Image().size(), baseSize) << c.Comment;
        EXPECT_TRUE(ov.BaseValid()) << c.Comment;
        // Only a running overlay that received a new area drops its particles to zero; in every
        // other case the count is unchanged.
        const bool reset = c.Running && c.Area != QSize(320, 200);
        EXPECT_EQ(ov.Particles().ActiveCount(), reset ? 0 : before) << c.Comment;
    }
}

TEST(ParticleOverlay, LiveSettingsKeepTheParticles)
{
    TVmParticleOverlay ov(320, 200);
    ov.Settings().Kind = pokSnow;
    ov.CaptureBase(*Picture(320, 200, Qt::black));
    // Not running: nothing changes.
    ov.Settings().SpeedMult = 2.5f;
    ov.ApplyLiveSettings();
    EXPECT_FLOAT_EQ(ov.Particles().SpeedMultiplier, 1.0f);
    ov.Start();
    for (int i = 0; i < 20; ++i) ov.FrameStep();
    const int before = ov.Particles().ActiveCount();
    ov.Settings().SpeedMult = 0.5f;
    ov.Settings().SizeMult = 2.0f;
    ov.Settings().Opacity = 0.3f;
    ov.Settings().Turbulence = 0.0f;
    ov.Settings().Wind = -1.5f;
    // At 60 fps the timer is expected to switch to 16 ms at once.
    ov.Settings().TargetFPS = 60;
    // Count and kind change as well, to show that a live apply holds them back for the next Start.
    ov.Settings().MaxParticles = 50;
    ov.Settings().Kind = pokLeaf;
    ov.ApplyLiveSettings();
    TSkParticleSystem& p = ov.Particles();
    EXPECT_FLOAT_EQ(p.SpeedMultiplier, 0.5f);
    EXPECT_FLOAT_EQ(p.SizeMultiplier, 2.0f);
    EXPECT_FLOAT_EQ(p.GlobalOpacity, 0.3f);
    EXPECT_FLOAT_EQ(p.Turbulence, 0.0f);
    EXPECT_FLOAT_EQ(p.Wind().BaseWind, -1.5f);
    EXPECT_EQ(ov.FrameTimer().interval(), 16);
    // Kind and count wait for the next start; the falling ones stay.
    EXPECT_EQ(p.Kind(), pkSnow);
    EXPECT_EQ(p.MaxParticles(), 500);
    EXPECT_EQ(p.ActiveCount(), before);
}

TEST(ParticleOverlay, TimerRunsFrames)
{
    TVmParticleOverlay ov(200, 100);
    ov.Settings().Kind = pokLeaf;
    ov.Settings().TargetFPS = 60;
    ov.CaptureBase(*Picture(200, 100, Qt::black));
    int frames = 0;
    ov.OnPaintFrame = [&](const TBitmap&) { ++frames; };
    // Driven by the real timer rather than FrameStep: three painted frames must arrive within the
    // event limit.
    ov.Start();
    EXPECT_TRUE(WaitFor([&] { return frames >= 3; }, kEventLimitMs));
    ov.Stop();
    // Frame count at the moment of stopping; any later growth would mean the timer fired after
    // Stop.
    const int stopped = frames;
    Pump(150);
    EXPECT_EQ(frames, stopped) << "a stopped overlay runs no timer";
}

// ---- editor

namespace {

// Editor tests build on the settings-file fixture and also set up the application data before any
// form opens.
class ParticleEditor : public ParticleIni {
protected:
    void SetUp() override
    {
        ParticleIni::SetUp();
        TestAppData();
        TAppDataCore::EndInitialization();
    }
};

}  // namespace

TEST_F(ParticleEditor, WindLabel)
{
    // Slider positions are the wind in percent: -150 shows Left 150% and sets -1.5, 0 shows None,
    // and positive positions point right.
    const struct {
        int Position;
        const char* Label;
        float Wind;
    } cases[] = {
        {-150, "Left 150%", -1.5f},
        {-200, "Left 200%", -2.0f},
        {0, "None", 0.0f},
        {40, "Right 40%", 0.4f},
    };
    TVmParticleOverlay ov(320, 200);
    ov.Settings().Kind = pokSnow;
    ov.CaptureBase(*Picture(320, 200, Qt::black));
    // The overlay is running, so the slider must also reach the simulation's base wind live.
    ov.Start();
    // The guarded pointer becomes null once the form is deleted, which is what the close check at
    // the end waits for.
    QPointer<TfrmParticleEditor> form = TfrmParticleEditor::ShowEditor(&ov, {});
    ASSERT_TRUE(form);
    for (const auto& c : cases) {
        form->trkWind->setValue(c.Position);
        EXPECT_EQ(form->lblWind->text(), QString::fromLatin1(c.Label)) << c.Position;
        EXPECT_FLOAT_EQ(ov.Settings().Wind, c.Wind) << c.Position;
        EXPECT_FLOAT_EQ(ov.Particles().Wind().BaseWind, c.Wind) << c.Position;
    }
    form->close();
    // Closing is expected to delete the form, so the guarded pointer ends up null.
    EXPECT_TRUE(WaitFor([&] { return form.isNull(); }));
}

TEST_F(ParticleEditor, ControlsShowTheSettings)
{
    TVmParticleOverlay ov(320, 200);
    // Fields in order: kind, count, speed, size, opacity, turbulence, wind and frame rate. This is
    // why the labels below read 1200, 250%, 40%, 35%, 0%, Left 150% and 45 fps.
    ov.Settings() = {pokRain, 1200, 2.5f, 0.4f, 0.35f, 0.0f, -1.5f, 45};
    const RParticleSettings before = ov.Settings();
    QPointer<TfrmParticleEditor> form = TfrmParticleEditor::ShowEditor(&ov, {});
    ASSERT_TRUE(form);
    // Saves a picture of the form only when the environment names a directory; otherwise nothing
    // is written.
    const QString dir = qEnvironmentVariable("VELORA_SCREENSHOT_DIR");
    if (!dir.isEmpty()) form->grab().save(QDir(dir).filePath(QStringLiteral("ParticleEditor.png")));
    const struct {
        const char* Comment;
        QLabel* Label;
        const char* Text;
    } labels[] = {
        {"count", form->lblParticles, "1200"},   {"speed", form->lblSpeed, "250%"},
        {"size", form->lblSize, "40%"},          {"opacity", form->lblOpacity, "35%"},
        {"turbulence", form->lblTurbulence, "0%"}, {"wind", form->lblWind, "Left 150%"},
        {"frame rate", form->lblFPS, "45 fps"},
    };
    for (const auto& l : labels) EXPECT_EQ(l.Label->text(), QString::fromLatin1(l.Text)) << l.Comment;
    // The combo index equals the kind's stored number: rain is 2, the same value Save writes for
    // it.
    EXPECT_EQ(form->cmbEffectType->currentIndex(), 2);
    EXPECT_EQ(form->cmbEffectType->currentText(), QStringLiteral("Rain"));
    // The ranges a load keeps.
    EXPECT_EQ(form->trkParticles->minimum(), 50);
    EXPECT_EQ(form->trkParticles->maximum(), 2000);
    EXPECT_EQ(form->trkSpeed->minimum(), 10);
    EXPECT_EQ(form->trkSpeed->maximum(), 300);
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Particle Effects"));
    // Opening wrote nothing back.
    EXPECT_TRUE(ov.Settings() == before);
    form->close();
    EXPECT_TRUE(WaitFor([&] { return form.isNull(); }));
}

TEST_F(ParticleEditor, LiveSlidersOnlyWhileRunning)
{
    // The same sliders move in both cases. Only a running overlay takes speed, size, opacity,
    // turbulence and frame rate at once; when stopped, the settings keep their defaults of 1.0,
    // 1.0, 0.8, 1.0 and 30 fps.
    const struct {
        const char* Comment;
        bool Running;
    } cases[] = {
        {"running: the particles follow the sliders", true},
        {"stopped: the sliders wait for Apply or Ok", false},
    };
    for (const auto& c : cases) {
        TVmParticleOverlay ov(320, 200);
        ov.Settings().Kind = pokSnow;
        ov.CaptureBase(*Picture(320, 200, Qt::black));
        ov.Start();
        for (int i = 0; i < 10; ++i) ov.FrameStep();
        if (!c.Running) ov.Stop();
        const int before = ov.Particles().ActiveCount();
        QPointer<TfrmParticleEditor> form = TfrmParticleEditor::ShowEditor(&ov, {});
        ASSERT_TRUE(form);
        form->trkSpeed->setValue(250);
        form->trkSize->setValue(200);
        form->trkOpacity->setValue(40);
        form->trkTurbulence->setValue(0);
        form->trkFPS->setValue(60);
        // Count and kind are moved too, and neither may reach the settings or the particles
        // without Apply.
        form->trkParticles->setValue(1000);
        form->cmbEffectType->setCurrentIndex(3);
        const RParticleSettings& s = ov.Settings();
        EXPECT_FLOAT_EQ(s.SpeedMult, c.Running ? 2.5f : 1.0f) << c.Comment;
        EXPECT_FLOAT_EQ(s.SizeMult, c.Running ? 2.0f : 1.0f) << c.Comment;
        EXPECT_FLOAT_EQ(s.Opacity, c.Running ? 0.4f : 0.8f) << c.Comment;
        EXPECT_FLOAT_EQ(s.Turbulence, c.Running ? 0.0f : 1.0f) << c.Comment;
        EXPECT_EQ(s.TargetFPS, c.Running ? 60 : 30) << c.Comment;
        EXPECT_FLOAT_EQ(ov.Particles().SpeedMultiplier, c.Running ? 2.5f : 1.0f) << c.Comment;
        EXPECT_EQ(ov.FrameTimer().interval(), c.Running ? 16 : 33) << c.Comment;
        // The count and the kind need Apply.
        EXPECT_EQ(s.MaxParticles, 500) << c.Comment;
        EXPECT_EQ(s.Kind, pokSnow) << c.Comment;
        EXPECT_EQ(ov.Particles().ActiveCount(), before) << c.Comment;
        form->close();
        EXPECT_TRUE(WaitFor([&] { return form.isNull(); })) << c.Comment;
    }
}

namespace {

// How the editor is left.
enum TEnd { enOk, enCancel, enEscape, enApplyThenCancel, enApplyThenOk, enEnterThenCancel };

}  // namespace

TEST_F(ParticleEditor, KindChangesOnApplyOrOkAndCancelRestores)
{
    // Each case opens the editor over running snow (300 particles, speed 1.5), moves it to rain
    // with 1000 particles at 250%, then leaves by one route. Kept says whether rain survives in
    // memory and in the file.
    const struct {
        const char* Comment;
        TEnd End;
        bool Kept;           // the new settings stay and are saved
        bool AppliedMeanwhile;  // rain ran while the editor was open
    } cases[] = {
        {"Ok keeps and saves", enOk, true, false},
        {"Cancel keeps the old", enCancel, false, false},
        {"Escape cancels", enEscape, false, false},
        {"Cancel after Apply restores kind and values", enApplyThenCancel, false, true},
        {"Ok after Apply keeps", enApplyThenOk, true, true},
        {"Cancel after Enter restores", enEnterThenCancel, false, false},
    };
    for (const auto& c : cases) {
        // A fresh file section and a fresh overlays object per case stop an earlier Ok save from
        // leaking into later cases.
        Ini->EraseSection(kSection);
        TMonitorOverlays overlays(320, 200);
        RParticleSettings old;
        old.Kind = pokSnow;
        old.MaxParticles = 300;
        old.SpeedMult = 1.5f;
        // Saved and then loaded through the overlays object, so the old settings come from the
        // file.
        old.Save(*Ini);
        overlays.Load(*Ini);
        auto base = Picture(320, 200, Qt::darkGreen);
        int running = 0;
        // Running balance of start and stop reports: +1 per start and -1 per stop. It must be 1
        // while running and 0 after the final stop.
        overlays.OnParticlesRunning = [&](bool r) { running += r ? 1 : -1; };
        overlays.CaptureBase(*base);
        overlays.StartParticles();
        // The monitor's restart: over a still, when a kind is set.
        QList<TParticleOverlayKind> restarts;
        // Restart callback handed to the editor. It records the kind at each call and checks that
        // the overlay was already stopped.
        auto restart = [&] {
            restarts.append(overlays.ParticleKind());
            EXPECT_FALSE(overlays.ParticlesActive()) << c.Comment << ": stopped before the restart";
            if (overlays.ParticleKind() != pokNone) {
                overlays.CaptureBase(*base);
                overlays.StartParticles();
            }
        };
        ASSERT_TRUE(overlays.ShowParticleSettings(*Ini, restart)) << c.Comment;
        QPointer<TfrmParticleEditor> form = overlays.ParticleEditor();
        ASSERT_TRUE(form) << c.Comment;
        // Combo indexes follow the kinds' numbers, so the cast of pokRain selects Rain.
        form->cmbEffectType->setCurrentIndex(int(pokRain));
        form->trkParticles->setValue(1000);
        form->trkSpeed->setValue(250);
        EXPECT_EQ(overlays.ParticleKind(), pokSnow) << c.Comment << ": not before Apply";
        EXPECT_EQ(overlays.ParticleOverlay().Particles().Kind(), pkSnow) << c.Comment;

        // Apply switches the running particles to rain with 1000 at once and keeps the form open;
        // a later Cancel must undo this.
        if (c.End == enApplyThenCancel || c.End == enApplyThenOk) {
            QTest::mouseClick(form->btnApply, Qt::LeftButton);
            EXPECT_EQ(overlays.ParticleKind(), pokRain) << c.Comment;
            EXPECT_TRUE(overlays.ParticlesActive()) << c.Comment;
            EXPECT_EQ(overlays.ParticleOverlay().Particles().Kind(), pkRain) << c.Comment;
            EXPECT_EQ(overlays.ParticleOverlay().Particles().MaxParticles(), 1000) << c.Comment;
            EXPECT_TRUE(form) << c.Comment << ": Apply keeps the editor open";
        }
        // Enter in a slider copies the edited settings into the overlay without closing, yet
        // Cancel must still restore them afterwards.
        if (c.End == enEnterThenCancel) {
            QTest::keyClick(form->trkSpeed, Qt::Key_Return);
            Pump(50);
            ASSERT_TRUE(form) << c.Comment << ": Enter keeps the editor open";
            EXPECT_EQ(overlays.ParticleOverlay().Settings().Kind, pokRain) << c.Comment << ": copied";
            EXPECT_EQ(overlays.ParticleOverlay().Settings().MaxParticles, 1000) << c.Comment;
        }
        // Both Ok routes press Ok, Escape goes through the slider, and every other route presses
        // Cancel.
        switch (c.End) {
        case enOk:
        case enApplyThenOk: QTest::mouseClick(form->btnOk, Qt::LeftButton); break;
        case enEscape: QTest::keyClick(form->trkSpeed, Qt::Key_Escape); break;
        default: QTest::mouseClick(form->btnCancel, Qt::LeftButton); break;
        }
        ASSERT_TRUE(WaitFor([&] { return form.isNull(); })) << c.Comment;

        // Rain only after Ok. Every cancel route, even after Apply or Enter, must leave snow with
        // 300 particles and speed 1.5.
        const TParticleOverlayKind want = c.Kept ? pokRain : pokSnow;
        EXPECT_EQ(overlays.ParticleKind(), want) << c.Comment;
        EXPECT_EQ(overlays.OvParticles.Kind, want) << c.Comment;
        EXPECT_EQ(overlays.ParticleOverlay().Settings().MaxParticles, c.Kept ? 1000 : 300) << c.Comment;
        EXPECT_FLOAT_EQ(overlays.ParticleOverlay().Settings().SpeedMult, c.Kept ? 2.5f : 1.5f) << c.Comment;
        // Running again with the kept settings.
        EXPECT_TRUE(overlays.ParticlesActive()) << c.Comment;
        EXPECT_EQ(overlays.ParticleOverlay().Particles().Kind(), c.Kept ? pkRain : pkSnow) << c.Comment;
        EXPECT_EQ(overlays.ParticleOverlay().Particles().MaxParticles(), c.Kept ? 1000 : 300) << c.Comment;
        EXPECT_EQ(running, 1) << c.Comment << ": starts and stops in pairs";
        // Saved only on Ok.
        EXPECT_EQ(Ini->Read(QStringLiteral("Particles.Kind"), -1), c.Kept ? 2 : 1) << c.Comment;
        EXPECT_EQ(Ini->Read(QStringLiteral("Particles.MaxParticles"), -1), c.Kept ? 1000 : 300) << c.Comment;
        // Apply restarted once, and the close once more.
        EXPECT_EQ(restarts.size(), c.AppliedMeanwhile ? 2 : 1) << c.Comment;
        // The last stop brings the running balance back to 0.
        overlays.StopParticles();
        EXPECT_EQ(running, 0) << c.Comment;
    }
}

TEST_F(ParticleEditor, ApplyToNoneStopsTheParticles)
{
    TMonitorOverlays overlays(320, 200);
    RParticleSettings old;
    old.Kind = pokLeaf;
    old.Save(*Ini);
    overlays.Load(*Ini);
    auto base = Picture(320, 200, Qt::darkGreen);
    overlays.CaptureBase(*base);
    overlays.StartParticles();
    // Starts only for a real kind, so an apply to none leaves the particles off.
    auto restart = [&] {
        if (overlays.ParticleKind() != pokNone) overlays.StartParticles();
    };
    ASSERT_TRUE(overlays.ShowParticleSettings(*Ini, restart));
    QPointer<TfrmParticleEditor> form = overlays.ParticleEditor();
    ASSERT_TRUE(form);
    // A second call raises the same editor.
    EXPECT_TRUE(overlays.ShowParticleSettings(*Ini, restart));
    EXPECT_EQ(overlays.ParticleEditor(), form.data());
    // Kind none is combo index 0; Apply is expected to stop the frame timer at once.
    form->cmbEffectType->setCurrentIndex(int(pokNone));
    QTest::mouseClick(form->btnApply, Qt::LeftButton);
    EXPECT_FALSE(overlays.ParticlesActive());
    EXPECT_FALSE(overlays.ParticleOverlay().FrameTimer().isActive());
    QTest::mouseClick(form->btnOk, Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return form.isNull(); }));
    EXPECT_FALSE(overlays.ParticlesActive());
    // Ok saved kind none as the number 0.
    EXPECT_EQ(Ini->Read(QStringLiteral("Particles.Kind"), -1), 0);
}
