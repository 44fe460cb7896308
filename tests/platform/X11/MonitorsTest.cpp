// Monitors read from XRandR on the test X server.
#include "Platform/Monitors.h"
#include "support/TestEdid.h"
#include "support/TestXServer.h"
#include "support/WaitUntil.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <gtest/gtest.h>
// Xlib after gtest and Qt: it defines Bool and None as macros.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

namespace {


// Puts an EDID block on the screen's output (clients may add output
// properties; Xvfb reports none of its own) and removes it again.
class ScreenOutputEdid {
public:
    explicit ScreenOutputEdid(const QByteArray& edid)
    {
        FDpy = XOpenDisplay(TestXServer::Shared().DisplayName().constData());
        XRRScreenResources* res = XRRGetScreenResourcesCurrent(FDpy, DefaultRootWindow(FDpy));
        FOutput = res->outputs[0];
        XRRFreeScreenResources(res);
        FAtom = XInternAtom(FDpy, "EDID", False);
        XRRChangeOutputProperty(FDpy, FOutput, FAtom, XA_INTEGER, 8, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(edid.constData()), int(edid.size()));
        XSync(FDpy, False);
    }
    ~ScreenOutputEdid()
    {
        XRRDeleteOutputProperty(FDpy, FOutput, FAtom);
        XCloseDisplay(FDpy);
    }

private:
    Display* FDpy;
    RROutput FOutput;
    Atom FAtom;
};

}  // namespace

TEST(Monitors, ReadInServerOrderWithGeometryAndPrimary)
{
    const TScreenInfo s = ReadScreenInfo();
    ASSERT_TRUE(s.Valid);
    EXPECT_EQ(s.DesktopRect, QRect(QPoint(0, 0), TestXServer::ScreenSize()));
    const auto want = TestXServer::DefaultMonitors();
    ASSERT_EQ(s.Monitors.size(), want.size());
    for (int i = 0; i < want.size(); ++i) {
        const TMonitor& m = s.Monitors[i];
        EXPECT_EQ(m.MonitorNum, i);
        EXPECT_EQ(m.Name, want[i].Name);
        EXPECT_EQ(m.BoundsRect, want[i].Geometry) << i;
        EXPECT_EQ(m.WorkareaRect, want[i].Geometry) << i;  // no panels
        EXPECT_EQ(m.Primary, i == 0) << i;
        EXPECT_EQ(m.Connector, i == 0 ? QStringLiteral("screen") : QString()) << i;
        EXPECT_NEAR(m.PixelsPerInch, 96, 1) << i;
    }
    EXPECT_EQ(s.PrimaryMonitor(), &s.Monitors[0]);
}

TEST(Monitors, IdsAreDistinctAndEqualAcrossReads)
{
    const TScreenInfo a = ReadScreenInfo();
    const TScreenInfo b = ReadScreenInfo();
    ASSERT_EQ(a.Monitors.size(), 3);
    ASSERT_EQ(b.Monitors.size(), 3);
    QStringList ids;
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(a.Monitors[i].DeviceID.isEmpty());
        EXPECT_EQ(a.Monitors[i].DeviceID, b.Monitors[i].DeviceID);
        EXPECT_FALSE(ids.contains(a.Monitors[i].DeviceID));
        ids.append(a.Monitors[i].DeviceID);
    }
    // Without EDID the output's monitor is known by its name, in its ID and
    // in the name the log and the tiles show (as xrandr shows it), never by
    // its output's.
    EXPECT_EQ(a.Monitors[0].DeviceID, QStringLiteral("VelA"));
    EXPECT_EQ(a.Monitors[0].FriendlyName, QStringLiteral("VelA"));
    EXPECT_EQ(a.Monitors[1].FriendlyName, QStringLiteral("VelB"));
}

TEST(Monitors, EdidOfTheOutputGivesIdAndName)
{
    ScreenOutputEdid edid(MakeTestEdid("VEL", 0x0C27, 99, "Velora 27", "SN-7"));
    const TScreenInfo s = ReadScreenInfo();
    ASSERT_EQ(s.Monitors.size(), 3);
    EXPECT_EQ(s.Monitors[0].DeviceID, QStringLiteral("VEL-0C27-SN-7@screen"));
    EXPECT_EQ(s.Monitors[0].FriendlyName, QStringLiteral("VelA")) << "the monitor's own name, not its EDID's";
    EXPECT_EQ(s.Monitors[1].DeviceID, QStringLiteral("VelB"));
}

TEST(Monitors, AddingAMonitorSignalsOnce)
{
    TestXServer& x = TestXServer::Shared();
    TDisplayWatcher watcher;
    ASSERT_TRUE(watcher.Active());
    int changes = 0;
    QObject::connect(&watcher, &TDisplayWatcher::DisplaysChanged, [&] { ++changes; });
    Pump(100);
    // Each change: the signal comes, then no second one for a while.
    ASSERT_EQ(x.AddMonitor({QStringLiteral("VelD"), QRect(0, 1080, 1920, 360)}), QString());
    ASSERT_TRUE(WaitUntil([&] { return changes >= 1; }));
    EXPECT_EQ(CurrentScreen().Monitors.size(), 4);  // refreshed before the signal
    Pump(TDisplayWatcher::kSettleMs * 3);
    EXPECT_EQ(changes, 1);
    ASSERT_EQ(x.DeleteMonitor(QStringLiteral("VelD")), QString());
    ASSERT_TRUE(WaitUntil([&] { return changes >= 2; }));
    Pump(TDisplayWatcher::kSettleMs * 3);
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(CurrentScreen().Monitors.size(), 3);
}
