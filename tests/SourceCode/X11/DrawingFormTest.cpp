// The drawing form on the test X server: pixels, stacking while animations
// run, hand-over of stills and the shell restart.
#include "Platform/DesktopWindow.h"
#include "QuillCore/LogRam.h"
#include "TestAppData.h"
#include "VmDesktop.h"
#include "VmDrawingForm.h"
#include "support/TestXClient.h"
#include "support/WaitUntil.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <gtest/gtest.h>
#include <functional>
#include <memory>

namespace {

template <class Pred>
bool WaitFor(TDrawingForm& f, Pred done)
{
    return WaitUntil([&] {
        f.Window()->ProcessEvents();
        return done();
    });
}

}  // namespace

TEST(DrawingForm, ZOrderCheckEvery500msAcrossTheWrap)
{
    struct Case {
        uint32_t last, now;
        bool due;
        const char* what;
    } cases[] = {
        {1000, 1499, false, "499 ms later"},
        {1000, 1500, true, "500 ms later"},
        {0xFFFFFF00u, 0xFFFFFFFFu, false, "255 ms before the wrap"},
        {0xFFFFFF00u, 0x000000F4u, true, "500 ms across the wrap"},
        {0xFFFFFF00u, 0x00000010u, false, "272 ms across the wrap"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ZOrderCheckDue(c.last, c.now), c.due) << c.what;
}

TEST(DrawingForm, CoversTheDesktopAndShowsWhatIsDrawn)
{
    TestAppData();
    XClient c;
    std::unique_ptr<TDrawingForm> f(TDrawingForm::GetHiddenWindow(RGBToColor(0, 0, 64), true));
    f->SizeToDesktop();
    ASSERT_TRUE(f->HandleAllocated());
    EXPECT_EQ(QSize(f->ClientWidth(), f->ClientHeight()), TestXServer::ScreenSize());
    EXPECT_EQ(TDrawingForm::Current(), f.get());
    EXPECT_TRUE(c.Mapped(f->Handle()));  // no environment desktop window here
    EXPECT_EQ(c.Grab(f->Handle(), QRect(5000, 1000, 1, 1)).pixel(0, 0), 0xFF000040u);

    TBitmap bmp(320, 200);
    bmp.Image().fill(0xFF00FF00);
    bmp.Canvas().Brush.Color = RGBToColor(255, 0, 0);
    bmp.Canvas().FillRect(QRect(10, 10, 50, 50));
    f->Draw(1920 + 100, 300, bmp);
    EXPECT_EQ(c.Grab(f->Handle(), QRect(2020, 300, 320, 200)), bmp.Image());

    // Canvas drawing shows once invalidated.
    f->Canvas().Brush.Color = RGBToColor(255, 255, 0);
    f->Canvas().FillRect(QRect(4000, 10, 20, 20));
    f->Invalidate(QRect(4000, 10, 20, 20));
    EXPECT_EQ(c.Grab(f->Handle(), QRect(4005, 15, 1, 1)).pixel(0, 0), 0xFFFFFF00u);

    f->Color = RGBToColor(9, 9, 9);
    f->ClearBkg();
    EXPECT_EQ(c.Grab(f->Handle(), QRect(2100, 350, 1, 1)).pixel(0, 0), 0xFF090909u);

    DrawTextOnDesktop(100, 100, QStringLiteral("Reminder"), QStringLiteral("DejaVu Sans"), 30, 0x3399);
    const QImage text = c.Grab(f->Handle(), QRect(100, 100, 200, 60));
    bool coloured = false;
    for (int y = 0; y < text.height() && !coloured; ++y)
        for (int x = 0; x < text.width() && !coloured; ++x)
            coloured = text.pixel(x, y) == 0xFF993300u;  // TColor $3399 is red 0x99, green 0x33
    EXPECT_TRUE(coloured);

    // The video panel: hiding one never shown leaves the picture; hiding
    // one shown gives its area the form's colour, and only that area.
    f->Draw(1920, 0, bmp);
    f->HidePlayer();
    EXPECT_EQ(c.Grab(f->Handle(), QRect(1920, 0, 320, 200)), bmp.Image());
    f->ShowPlayer(QRect(1920, 0, 100, 100));
    EXPECT_TRUE(f->pnlVideoDisplay.Visible);
    EXPECT_EQ(f->pnlVideoDisplay.Bounds, QRect(1920, 0, 100, 100));
    f->HidePlayer();
    EXPECT_FALSE(f->pnlVideoDisplay.Visible);
    EXPECT_EQ(c.Grab(f->Handle(), QRect(2019, 99, 1, 1)).pixel(0, 0), 0xFF090909u);
    EXPECT_EQ(c.Grab(f->Handle(), QRect(2020, 100, 1, 1)).pixel(0, 0), bmp.Image().pixel(100, 100));
}

TEST(DrawingForm, AnimationsRaiseItAboveTheEnvironmentsDesktop)
{
    TestAppData();
    XClient c;
    const quint64 icons = c.MakeWindow(QRect(0, 0, 5760, 1440), true, 0x0000FF);
    const quint64 normal = c.MakeWindow(QRect(50, 50, 300, 300), false);
    std::unique_ptr<TDrawingForm> f(TDrawingForm::GetHiddenWindow(0, true));
    ASSERT_TRUE(f->HandleAllocated());
    EXPECT_EQ(GetDesktopIconsWindow(), icons);
    // Stills only: the environment shows its desktop (and our still).
    EXPECT_FALSE(c.Mapped(f->Handle()));
    f->AnimationStarted();
    f->AnimationStarted();
    QList<quint64> stack = c.Stack();
    ASSERT_TRUE(stack.contains(f->Handle()));
    EXPECT_EQ(stack.indexOf(f->Handle()), stack.indexOf(icons) + 1);
    EXPECT_LT(stack.indexOf(f->Handle()), stack.indexOf(normal));
    f->AnimationStopped();
    EXPECT_TRUE(c.Mapped(f->Handle()));  // one still runs
    // Someone raises the environment's window: put right within 500 ms.
    c.Raise(icons);
    QElapsedTimer t;
    t.start();
    do {
        f->ReassertZOrder();
        stack = c.Stack();
    } while (stack.indexOf(f->Handle()) != stack.indexOf(icons) + 1 && t.elapsed() < kEventLimitMs);
    EXPECT_EQ(stack.indexOf(f->Handle()), stack.indexOf(icons) + 1);
    f->AnimationStopped();
    EXPECT_FALSE(c.Mapped(f->Handle()));
    c.Destroy(normal);
    c.Destroy(icons);
}

TEST(DrawingForm, StillsReachTheRootAndComeBackAfterAShellRestart)
{
    TestAppData();
    XClient c;
    std::unique_ptr<TDrawingForm> f(TDrawingForm::GetHiddenWindow(0, true));
    TBitmap bmp(100, 100);
    bmp.Image().fill(0xFF123456);
    f->Draw(10, 20, bmp);
    ASSERT_TRUE(f->HandStillToDesktop());
    const quint64 first = c.RootPixmap();
    ASSERT_NE(first, 0u);
    EXPECT_EQ(c.Grab(first, QRect(50, 50, 1, 1)).pixel(0, 0), 0xFF123456u);
    // The environment's desktop (re)starts: the still is handed over again.
    const quint64 icons = c.MakeWindow(QRect(0, 0, 5760, 1440), true);
    EXPECT_TRUE(WaitFor(*f, [&] { return c.RootPixmap() != first; }));
    EXPECT_FALSE(c.PixmapExists(first));
    EXPECT_EQ(c.Grab(c.RootPixmap(), QRect(50, 50, 1, 1)).pixel(0, 0), 0xFF123456u);
    EXPECT_FALSE(c.Mapped(f->Handle()));
    c.Destroy(icons);
}

// An XFCE-like desktop: xfdesktop's window of desktop type over the whole
// screen, its icons on every monitor. An animation on one monitor covers
// the icons there only; the still monitors keep them in sight.
TEST(DrawingForm, AnAnimationCoversTheEnvironmentsIconsOnlyOnItsMonitor)
{
    TestAppData();
    AppData->RamLog->Clear();
    XClient c;
    const QList<TestXServer::Monitor> mons = TestXServer::DefaultMonitors();
    const quint64 icons = c.MakeWindow(QRect(QPoint(), TestXServer::ScreenSize()), true, 0x0000FF);
    std::unique_ptr<TDrawingForm> f(TDrawingForm::GetHiddenWindow(RGBToColor(255, 0, 0), true));
    f->SizeToDesktop();
    f->ClearBkg();
    // What the user sees in the middle of each monitor: the icons' blue or
    // our red.
    const auto seen = [&](const TestXServer::Monitor& m) {
        return c.Grab(c.Root(), QRect(m.Geometry.center(), QSize(1, 1))).pixel(0, 0) & 0xFFFFFF;
    };
    struct Step {
        std::function<void()> Act;
        QList<int> Covered;  // indexes of the monitors our window covers
        const char* What;
    } steps[] = {
        {[] {}, {}, "stills only"},
        {[&] { f->AnimationStarted(mons[1].Geometry, mons[1].Name); }, {1}, "snow on the second monitor"},
        {[&] { f->TransitionStarted(mons[2].Geometry); }, {1, 2}, "and a slide transition on the third"},
        {[&] { f->TransitionEnded(mons[2].Geometry); }, {1}, "the transition ended"},
        {[&] { f->AnimationStarted(mons[1].Geometry, mons[1].Name); }, {1}, "a second animation there"},
        {[&] { f->AnimationStopped(mons[1].Geometry); }, {1}, "one of the two stopped"},
        {[&] { f->AnimationStopped(mons[1].Geometry); }, {}, "both stopped"},
        {[&] { f->AnimationStarted(); }, {0, 1, 2}, "an animation over the whole desktop (span)"},
        {[&] { f->AnimationStopped(); }, {}, "span animation stopped"},
    };
    for (const Step& s : steps) {
        s.Act();
        // Our window paints what it uncovers from the event loop (Expose).
        WaitFor(*f, [&] {
            for (int i = 0; i < mons.size(); ++i)
                if (seen(mons[i]) != (s.Covered.contains(i) ? 0xFF0000u : 0x0000FFu))
                    return false;
            return true;
        });
        for (int i = 0; i < mons.size(); ++i)
            EXPECT_EQ(seen(mons[i]), s.Covered.contains(i) ? 0xFF0000u : 0x0000FFu)
                << s.What << ": monitor " << mons[i].Name.toStdString();
        EXPECT_TRUE(f->Window()->InPlace()) << s.What;
        if (!s.Covered.isEmpty()) {
            const QList<quint64> stack = c.Stack();
            EXPECT_EQ(stack.indexOf(f->Handle()), stack.indexOf(icons) + 1) << s.What;
        }
    }
    // The log says it once for the monitor, not on every start.
    const QString log = AppData->RamLog->GetAsText();
    EXPECT_EQ(log.count(QStringLiteral("The desktop's icons are hidden on monitor VelB while it animates")), 1)
        << log.toStdString();
    c.Destroy(icons);
}
