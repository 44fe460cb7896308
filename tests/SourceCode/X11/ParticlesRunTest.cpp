// Particles in the running program on the shared test X server: snow over
// a still picture reaches the desktop window while the root pixmap keeps
// the still, counts as an animation of the window while it runs, stops
// under an animated effect and takes the next still as its base. Each case
// runs in a child process.
#include "MainForm.h"
#include "PluginBase.h"
#include "ProgramRun.h"
#include "VmDesktop.h"
#include "VmDrawingForm.h"
#include "Overlays/VmMonitorOverlays.h"
#include "VmMonitors.h"
#include "VmPlayList.h"
#include "VmWallpaper.h"
#include "VmWallpaperList.h"
#include "Platform/DesktopWindow.h"
#include "support/TestXClient.h"
#include "support/WaitUntil.h"

#include <QImage>
#include <gtest/gtest.h>

using namespace ProgramRun;

namespace {

constexpr const char* kChildVar = "VELORA_PARTICLES_CHILD";

TMonitorOverlays* OverlaysOf(TVmMonitorEx* M)
{
    return dynamic_cast<TMonitorOverlays*>(M->Overlays());
}

// The last frame handed to the window, with the boxes of its particles.
struct FrameLog {
    int Count = 0;
    QImage Last;
    QVector<QRect> Boxes;
};

// Records each frame on its way to the monitor's painting.
void Watch(TVmMonitorEx* M, FrameLog& Log)
{
    TMonitorOverlays* ov = OverlaysOf(M);
    auto paint = ov->OnParticleFrame;
    ov->OnParticleFrame = [ov, paint, &Log](const TBitmap& Frame) {
        ++Log.Count;
        Log.Last = Frame.Image().copy();
        Log.Boxes.clear();
        TSkParticleSystem& sys = ov->ParticleOverlay().Particles();
        for (int i = 0; i < sys.Particles().size(); ++i)
            if (sys.Particles()[i].Active) Log.Boxes.append(sys.ParticleBox(i));
        paint(Frame);
    };
}

// Pixels of Frame that differ from Base: all, and those outside every box.
QPair<int, int> Differences(const QImage& Frame, const QImage& Base, const QVector<QRect>& Boxes)
{
    int all = 0, outside = 0;
    for (int y = 0; y < Frame.height(); ++y)
        for (int x = 0; x < Frame.width(); ++x) {
            if (Frame.pixel(x, y) == Base.pixel(x, y)) continue;
            ++all;
            bool in = false;
            for (const QRect& b : Boxes) in = in || b.contains(x, y);
            outside += !in;
        }
    return {all, outside};
}

void SetSnow(TVmMonitorEx* M)
{
    TMonitorOverlays* ov = OverlaysOf(M);
    ov->OvParticles.Kind = pokSnow;
    ov->OvParticles.MaxParticles = 2000;
    ov->OvParticles.SpeedMult = 3.0f;
    ov->OvParticles.Opacity = 1.0f;
    ov->OvParticles.TargetFPS = 60;
    ov->ParticleOverlay().SetSettings(ov->OvParticles);
}

TWallpaper* Item(TVmMonitorEx* M, int I)
{
    return M->PlaylistGrid()->Wallpapers()->Items(I);
}

const ChildScenarioMap& Scenarios()
{
    static const ChildScenarioMap s = {
        {"SnowOverAStill", [] {
             InstallMonitorOverlays();
             MakeIni();
             Run({MakePicture(QStringLiteral("a.jpg"), Qt::darkGreen)}, [] {
                 TVmMonitorEx* m = VisibleMonitors().value(0);
                 ASSERT_NE(m, nullptr);
                 ASSERT_NE(OverlaysOf(m), nullptr);
                 TDrawingForm* form = m->DrawingForm();
                 ASSERT_TRUE(form->HandleAllocated());
                 const int before = form->AnimationsRunning();
                 SetSnow(m);
                 FrameLog log;
                 Watch(m, log);
                 // A still change starts the particles over the new picture.
                 ASSERT_TRUE(m->ApplyWallpaper(Item(m, 0), true));
                 ASSERT_TRUE(WaitStills());
                 ASSERT_TRUE(m->Overlays()->ParticlesActive());
                 EXPECT_EQ(form->AnimationsRunning(), before + 1) << "the window counts the particles";
                 EXPECT_TRUE(form->Window()->Animating());
                 const QImage base = m->ViewportBMP->Image().copy();
                 // The still goes to the desktop from the event loop, once.
                 WaitUntil([] { return false; }, 300);
                 EXPECT_TRUE(FlushDesktopHandover(30000));
                 XClient x;
                 const QRect area(m->sLeft, m->sTop, base.width(), base.height());
                 const QImage rootBefore = x.Grab(x.RootPixmap(), area);
                 ASSERT_TRUE(WaitUntil([&] { return log.Count >= 60; }, kEventLimitMs)) << log.Count << " frames";
                 // The window shows the last frame as it was handed over (a part the
                 // server was reading is copied in a moment later).
                 const auto onWindow = [&] {
                     return form->Window()->Image().copy(area).convertToFormat(QImage::Format_RGB32) ==
                            log.Last.convertToFormat(QImage::Format_RGB32);
                 };
                 EXPECT_TRUE(WaitUntil(onWindow, kEventLimitMs)) << "the frame is on the window";
                 const auto [all, outside] = Differences(log.Last, base, log.Boxes);
                 EXPECT_GT(all, 1000) << "snow falls";
                 EXPECT_EQ(outside, 0) << "the picture shows outside the flakes";
                 // The root keeps the still: frames are never handed over.
                 EXPECT_TRUE(x.Grab(x.RootPixmap(), area) == rootBefore) << "root pixmap changed on particle frames";
                 // Stopped: not counted any more, no more frames.
                 m->Overlays()->StopParticles();
                 EXPECT_EQ(form->AnimationsRunning(), before);
                 const int frames = log.Count;
                 WaitUntil([] { return false; }, 200);
                 EXPECT_EQ(log.Count, frames);
             });
         }},
        {"AnimatedEffectStopsAndStillRestarts", [] {
             InstallMonitorOverlays();
             MakeIni();
             const QString second = MakePicture(QStringLiteral("c.jpg"), Qt::darkRed);
             Run({MakePicture(QStringLiteral("b.jpg"), Qt::darkBlue)},
                 [second] {
                     TVmMonitorEx* m = VisibleMonitors().value(0);
                     ASSERT_NE(m, nullptr);
                     m->PlaylistGrid()->Wallpapers()->Add(TWallpaper::MakeWallpaper(second, false));
                     ASSERT_EQ(m->PlaylistGrid()->Wallpapers()->Count(), 2);
                     TDrawingForm* form = m->DrawingForm();
                     SetSnow(m);
                     FrameLog log;
                     Watch(m, log);
                     const int before = form->AnimationsRunning();
                     ASSERT_TRUE(m->ApplyWallpaper(Item(m, 0), true));
                     ASSERT_TRUE(WaitStills());
                     ASSERT_TRUE(m->Overlays()->ParticlesActive());
                     const QRgb first = OverlaysOf(m)->ParticleOverlay().BaseBMP().Image().pixel(3, 3);
                     // An animated effect: the particles stop; the effect counts alone.
                     m->CreatePlugin(efShaderPlasma, true);
                     EXPECT_FALSE(m->Overlays()->ParticlesActive());
                     EXPECT_EQ(form->AnimationsRunning(), before + 1) << "only the effect runs";
                     const int frames = log.Count;
                     WaitUntil([] { return false; }, 200);
                     EXPECT_EQ(log.Count, frames) << "no particle frames under the effect";
                     // The next still brings the slideshow back and the particles over it.
                     ASSERT_TRUE(m->ApplyWallpaper(Item(m, 1), true));
                     ASSERT_TRUE(WaitStills());
                     ASSERT_TRUE(m->Overlays()->ParticlesActive());
                     EXPECT_EQ(form->AnimationsRunning(), before + 1) << "only the particles run";
                     const QImage& base = OverlaysOf(m)->ParticleOverlay().BaseBMP().Image();
                     EXPECT_TRUE(base == m->ViewportBMP->Image()) << "the new still is the base";
                     EXPECT_NE(base.pixel(3, 3), first);
                     ASSERT_TRUE(WaitUntil([&] { return log.Count >= frames + 10; }, kEventLimitMs));
                     const auto [all, outside] = Differences(log.Last, m->ViewportBMP->Image(), log.Boxes);
                     EXPECT_EQ(outside, 0) << "frames over the new picture";
                     EXPECT_GT(all, 0);
                 });
         }},
    };
    return s;
}

const bool kRegistered = RegisterChildScenarios("ParticlesChild", kChildVar, Scenarios);

class ParticlesRun : public ProgramRunTest {
protected:
    ParticlesRun() : ProgramRunTest("ParticlesChild", kChildVar) {}
};

}  // namespace

TEST_F(ParticlesRun, SnowOverAStillReachesTheWindowNotTheRoot) { ExpectPasses("SnowOverAStill"); }
TEST_F(ParticlesRun, AnimatedEffectStopsThemAndTheNextStillRestarts) { ExpectPasses("AnimatedEffectStopsAndStillRestarts"); }
