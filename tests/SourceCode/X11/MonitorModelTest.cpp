// The monitor model over the monitors of the test X server.
#include "Platform/Monitors.h"
#include "TestAppData.h"
#include "VmDrawingForm.h"
#include "VmMonitor.h"
#include "support/ErrorOf.h"
#include "support/TestXServer.h"

#include <QWidget>
#include <gtest/gtest.h>
#include <memory>

namespace {

// A tile that records what the monitor asks of it.
struct RecordingTile : IMonitorTile {
    // Visible holds the last value passed to SetTileVisible, and Reloads counts ReloadFrame calls,
    // so a test can check that one index change asks for exactly one reload.
    bool Visible = false;
    int Reloads = 0;
    // The tile holds both widgets by value, so Strip and AnimationPanel return pointers that are
    // never null and live as long as the tile.
    QWidget Strip_, Anim_;
    void SetTileVisible(bool v) override { Visible = v; }
    void ReloadFrame() override { ++Reloads; }
    QWidget* Strip() override { return &Strip_; }
    QWidget* AnimationPanel() override { return &Anim_; }
};

class MonitorModel : public ::testing::Test {
protected:
    // The order matters: RefreshScreen makes CurrentScreen reflect the test X server's monitors,
    // and the drawing form must have an allocated handle before any TVmMonitor is built on it.
    void SetUp() override
    {
        TestAppData();
        RefreshScreen();
        Form = std::make_unique<TDrawingForm>();
        ASSERT_TRUE(Form->HandleAllocated());
    }
    // Clears any tile factory a test installed, so the next test builds default tiles again.
    void TearDown() override { SetMonitorTileFactory(nullptr); }
    TMonitorsEx* List() { return reinterpret_cast<TMonitorsEx*>(&ListStandIn); }

    std::unique_ptr<TDrawingForm> Form;
    QWidget Panel;
    int ListStandIn = 0;
};

}  // namespace

TEST_F(MonitorModel, PhysicalMonitorsCarryIdentityAndGeometry)
{
    const TScreenInfo& s = CurrentScreen();
    ASSERT_EQ(s.Monitors.size(), 3);
    const auto want = TestXServer::DefaultMonitors();
    QStringList ids;
    // Each of the three monitors must keep its index as WindowsIndex and match the server's
    // default geometry, and only index 0 is primary; ids collects the device IDs seen so far, so a
    // repeated ID fails.
    for (int i = 0; i < 3; ++i) {
        TVmMonitor m(&s.Monitors[i], List(), Form.get(), &Panel);
        EXPECT_EQ(m.WindowsIndex, i);
        EXPECT_EQ(QRect(m.Left, m.Top, m.Width, m.Height), want[i].Geometry) << i;
        EXPECT_EQ(m.Primary(), i == 0);
        EXPECT_FALSE(m.Expanded());
        EXPECT_EQ(m.ID(), GetMonitorDeviceID(&s.Monitors[i]));
        EXPECT_FALSE(ids.contains(m.ID()));
        ids.append(m.ID());
        // Right after construction, vLeft equals Left and the placement is still plUnknown.
        EXPECT_EQ(m.vLeft, m.Left);
        EXPECT_EQ(m.placement, TPlacement(plUnknown));
        EXPECT_TRUE(m.IsLandscape());
        ASSERT_NE(m.PhysMon(), nullptr);
        EXPECT_EQ(m.PhysMon()->Name, want[i].Name);
    }
    const RPhysicalMonitorInfo info = GetPhysicalMonitorInfo(&s.Monitors[1]);
    EXPECT_TRUE(info.IsPhysical);
    EXPECT_EQ(info.Scale, 1.0);
    // A null monitor yields info whose IsPhysical is false.
    EXPECT_FALSE(GetPhysicalMonitorInfo(nullptr).IsPhysical);
}

TEST_F(MonitorModel, AsTextShowsUncomputedCoordinates)
{
    TVmMonitor m(&CurrentScreen().Monitors[1], List(), Form.get(), &Panel);
    const QString text = m.AsText();
    // Coordinates not yet computed print as -7777777; monitor 1 sits at Left 1920 with width 1920,
    // so its Right is 1920 + 1920 = 3840.
    for (const char* line : {"vLeft2: -7777777\r\n", "vTop2: -7777777\r\n", "sTop: -7777777\r\n", "sLeft: -7777777\r\n",
                             "Placement: Unknown \r\n", "Expanded: False\r\n", "Primary: False\r\n",
                             "Physical coord\r\n Top: 0\r\n Left: 1920\r\n Width: 1920\r\n Height: 1440\r\n Right: 3840\r\n"})
        EXPECT_TRUE(text.contains(QLatin1String(line))) << line << "\n" << text.toStdString();
    EXPECT_TRUE(text.startsWith(QStringLiteral("MonitorNum: 1\r\nDeviceID: VelB\r\n")));
    // Once sLeft and sTop are set, AsText ends with them, and ViewPortRect starts at (sLeft, sTop)
    // with the monitor's size: (1920, 0, 1920, 1440).
    m.sLeft = 1920;
    m.sTop = 0;
    EXPECT_TRUE(m.AsText().endsWith(QStringLiteral("Shifted coord\r\n sTop: 0\r\n sLeft: 1920\r\n")));
    EXPECT_EQ(m.ViewPortRect(), QRect(1920, 0, 1920, 1440));
}

TEST_F(MonitorModel, ExpandedPseudoMonitorCoversTheDesktop)
{
    // A null monitor pointer builds the expanded pseudo monitor: it covers the whole screen from
    // the origin, has no physical monitor and no Windows index.
    TVmMonitor m(nullptr, List(), Form.get(), &Panel);
    EXPECT_EQ(m.ID(), QStringLiteral("$Virtual$"));
    EXPECT_EQ(m.FriendlyName(), QStringLiteral("Velora expanded monitor"));
    EXPECT_TRUE(m.Expanded());
    EXPECT_EQ(m.WindowsIndex, -1);
    EXPECT_EQ(QRect(m.Left, m.Top, m.Width, m.Height), QRect(QPoint(0, 0), TestXServer::ScreenSize()));
    EXPECT_EQ(m.sLeft, 0);
    EXPECT_EQ(m.sTop, 0);
    EXPECT_TRUE(m.sorted);
    EXPECT_EQ(m.placement, TPlacement(plPositive));
    EXPECT_EQ(m.PhysMon(), nullptr);
}

TEST_F(MonitorModel, ConstructorAssertsItsArgumentsInOrder)
{
    const TMonitor* mon = &CurrentScreen().Monitors[0];
    // Each case fills one more argument than the one before, so the expected message names the
    // first null argument in the order form, list, panel.
    struct Case {
        TDrawingForm* form;
        TMonitorsEx* list;
        QWidget* panel;
        const char* message;
    } cases[] = {
        {nullptr, nullptr, nullptr, "TVmMonitor.Create: aDrawingForm cannot be nil"},
        {Form.get(), nullptr, nullptr, "TVmMonitor.Create: aMonitors cannot be nil"},
        {Form.get(), List(), nullptr, "TVmMonitor.Create: Panel cannot be nil"},
    };
    // ErrorOf returns the message the constructor raises, compared with the case's text.
    for (const Case& c : cases)
        EXPECT_EQ(ErrorOf([&] { TVmMonitor m(mon, c.list, c.form, c.panel); }), QLatin1String(c.message));
}

TEST_F(MonitorModel, VisibleAndIndexReachTheTile)
{
    RecordingTile* tile = nullptr;
    // The lambda captures tile by reference and stores each new tile in it, so the test can
    // inspect what the monitor asked of its tile.
    SetMonitorTileFactory([&](TVmMonitor*, QWidget*) { return tile = new RecordingTile; });
    {
        TVmMonitor m(&CurrentScreen().Monitors[0], List(), Form.get(), &Panel);
        ASSERT_EQ(m.VisMonitor(), tile);
        m.SetVisible(true);
        EXPECT_TRUE(tile->Visible);
        m.SetVisible(false);
        EXPECT_FALSE(tile->Visible);
        // A new index is stored and triggers exactly one frame reload on the tile.
        m.SetMonIndex(2);
        EXPECT_EQ(m.MonIndex(), 2);
        EXPECT_EQ(tile->Reloads, 1);
    }
    delete tile;  // the panel owns real tiles
    // The stand-in tile sits on the panel and has the plug-in strip.
    SetMonitorTileFactory(nullptr);
    TVmMonitor m(&CurrentScreen().Monitors[0], List(), Form.get(), &Panel);
    ASSERT_NE(m.VisMonitor(), nullptr);
    EXPECT_NE(m.VisMonitor()->Strip(), nullptr);
    EXPECT_NE(m.VisMonitor()->AnimationPanel(), nullptr);
    // With no factory set, the default tile is a child of the panel named MonitorTile, and exactly
    // one exists.
    EXPECT_EQ(Panel.findChildren<QWidget*>(QStringLiteral("MonitorTile")).size(), 1);
}

TEST_F(MonitorModel, ScreenReportListsEveryMonitor)
{
    const QString r = ScreenReport();
    // The header counts all three monitors; the desktop rectangle spans them all, 5760 wide and
    // 1440 high.
    EXPECT_TRUE(r.startsWith(QStringLiteral(" [SCREEN]\r\n  Total monitors: \t3\r\n")));
    EXPECT_TRUE(r.contains(QStringLiteral("  Desktop rectangle:\tTop: 0,  Left: 0,  Bottom: 1440,  Right: 5760\r\n")));
    EXPECT_TRUE(r.contains(QStringLiteral("\r\n [MONTORS]\r\n  Monitor 0\r\n    Monitor no: \t0\r\n")));
    EXPECT_TRUE(r.contains(QStringLiteral("    DeviceID: \t\tVelC\r\n")));
    // VelC starts at Left 3840 and is 1920 x 1200, so Right is 3840 + 1920 = 5760 and Bottom is
    // 1200.
    EXPECT_TRUE(r.contains(QStringLiteral("    BoundsRect:\t\tTop: 0,  Left: 3840,  Bottom: 1200,  Right: 5760\r\n")));
    EXPECT_TRUE(r.contains(QStringLiteral("    Is Primary: \tYes\r\n")));
    // Only one monitor is primary, so the other two report No.
    EXPECT_EQ(r.count(QStringLiteral("    Is Primary: \tNo\r\n")), 2);
    // The report closes with the last monitor's DPI followed by an empty line.
    EXPECT_TRUE(r.endsWith(QStringLiteral("    DPI: \t\t96\r\n\r\n")));
}
