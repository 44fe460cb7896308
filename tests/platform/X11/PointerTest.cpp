// The pointer's position read from the test X server in desktop pixels, and
// the replaceable service the effects read it through.
#include "Platform/Pointer.h"
#include "support/ServiceSwap.h"
#include "support/TestXClient.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>
// Xlib after gtest and Qt: it defines Bool and None as macros.
#include <X11/Xlib.h>

namespace {

struct TFixedPointer : IPointerService {
    QPoint At;
    bool CursorPos(QPoint& Pos) override
    {
        Pos = At;
        return true;
    }
};

}  // namespace

TEST(Pointer, ReadsWherePointerWasWarpedOnTheRootWindow)
{
    XClient x;
    struct TCase { QPoint At; const char* What; };
    const TCase cases[] = {
        {QPoint(0, 0), "top-left corner of the screen"},
        {QPoint(1919, 1079), "bottom-right pixel of the first monitor"},
        {QPoint(1920 + 700, 1300), "on the second monitor, below the first one's height"},
        {QPoint(5759, 5), "right edge of the screen"},
    };
    for (const TCase& c : cases) {
        XWarpPointer(x.Dpy(), 0, DefaultRootWindow(x.Dpy()), 0, 0, 0, 0, c.At.x(), c.At.y());
        XSync(x.Dpy(), False);
        QPoint got(-1, -1);
        EXPECT_TRUE(Pointer().CursorPos(got)) << c.What;
        EXPECT_EQ(got, c.At) << c.What;
    }
}

// Asked every frame without waiting: each answer is the previous call's
// question, so a moved pointer shows within a few calls, never a stale one
// for good.
TEST(Pointer, NoWaitFollowsThePointerAFrameLate)
{
    XClient x;
    for (const QPoint at : {QPoint(30, 40), QPoint(1920 + 5, 1200), QPoint(5000, 3)}) {
        XWarpPointer(x.Dpy(), 0, DefaultRootWindow(x.Dpy()), 0, 0, 0, 0, at.x(), at.y());
        XSync(x.Dpy(), False);
        QPoint got(-1, -1);
        EXPECT_TRUE(WaitUntil([&] { return Pointer().CursorPosNoWait(got) && got == at; }))
            << at.x() << "," << at.y() << " read " << got.x() << "," << got.y();
    }
}

TEST(Pointer, AnInstalledServiceReplacesTheServerUntilRemoved)
{
    XClient x;
    XWarpPointer(x.Dpy(), 0, DefaultRootWindow(x.Dpy()), 0, 0, 0, 0, 10, 20);
    XSync(x.Dpy(), False);
    TFixedPointer fixed;
    fixed.At = QPoint(-40, 7000);
    ServiceSwap useFixed(Pointer, SetPointerService, &fixed);
    QPoint got;
    EXPECT_TRUE(Pointer().CursorPos(got));
    EXPECT_EQ(got, QPoint(-40, 7000));
    SetPointerService(nullptr);
    EXPECT_TRUE(Pointer().CursorPos(got));
    EXPECT_EQ(got, QPoint(10, 20));
}
