// The shared test X server: the monitors it promises are the ones RandR reports.
#include "support/TestXServer.h"

#include <gtest/gtest.h>
// Xlib after gtest: it defines Bool and None as macros.
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

namespace {

struct RandrMonitor {
    QString Name;
    QRect Geometry;
    bool Primary;
    int Outputs;
};

QList<RandrMonitor> ListMonitors(const QByteArray& display)
{
    QList<RandrMonitor> out;
    Display* dpy = XOpenDisplay(display.constData());
    if (!dpy)
        return out;
    int n = 0;
    XRRMonitorInfo* mons = XRRGetMonitors(dpy, DefaultRootWindow(dpy), True, &n);
    for (int i = 0; i < n; ++i) {
        char* name = XGetAtomName(dpy, mons[i].name);
        out.append({QString::fromLatin1(name), QRect(mons[i].x, mons[i].y, mons[i].width, mons[i].height),
                    mons[i].primary != 0, mons[i].noutput});
        XFree(name);
    }
    XRRFreeMonitors(mons);
    XCloseDisplay(dpy);
    return out;
}

}  // namespace

TEST(TestXServer, SplitsTheScreenIntoTheDefaultMonitors)
{
    TestXServer& x = TestXServer::Shared();
    ASSERT_TRUE(x.Running());
    const QList<RandrMonitor> mons = ListMonitors(x.DisplayName());
    const auto want = TestXServer::DefaultMonitors();
    ASSERT_EQ(mons.size(), want.size());
    for (int i = 0; i < want.size(); ++i) {
        EXPECT_EQ(mons[i].Name, want[i].Name) << i;
        EXPECT_EQ(mons[i].Geometry, want[i].Geometry) << i;
        EXPECT_EQ(mons[i].Primary, i == 0) << i;
        EXPECT_EQ(mons[i].Outputs, i == 0 ? 1 : 0) << i;
    }
}

TEST(TestXServer, OwnServerTakesMonitorsAndStops)
{
    TestXServer own;
    ASSERT_EQ(own.Start(QSize(800, 600), {}), QString());
    EXPECT_NE(own.DisplayName(), TestXServer::Shared().DisplayName());
    ASSERT_EQ(ListMonitors(own.DisplayName()).size(), 1);  // RandR's whole-screen monitor
    EXPECT_EQ(own.AddMonitor({QStringLiteral("Left"), QRect(0, 0, 400, 600)}, QStringLiteral("screen"), true), QString());
    EXPECT_EQ(own.AddMonitor({QStringLiteral("Right"), QRect(400, 0, 400, 600)}), QString());
    EXPECT_EQ(ListMonitors(own.DisplayName()).size(), 2);
    EXPECT_EQ(own.DeleteMonitor(QStringLiteral("Right")), QString());
    EXPECT_EQ(ListMonitors(own.DisplayName()).size(), 1);
    own.Stop();
    EXPECT_FALSE(own.Running());
    // Its number may be taken at once by another test's server: ask one
    // that nobody runs.
    EXPECT_TRUE(ListMonitors(QByteArrayLiteral(":59999")).isEmpty());
}
