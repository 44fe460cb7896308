// KeepFormOnMonitor against the test X server's monitors: 1920x1080
// (primary), 1920x1440 and 1920x1200 side by side, no window manager.
#include "QuillVcl/Common/Dialogs.h"
#include "support/ErrorOf.h"
#include "support/TestXServer.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <gtest/gtest.h>

TEST(PlacementX11, KeepFormOnMonitor)
{
    QList<QRect> monitors;
    for (QScreen* s : QGuiApplication::screens())
        monitors.append(s->availableGeometry());
    QList<QRect> want;
    for (const TestXServer::Monitor& m : TestXServer::DefaultMonitors())
        want.append(m.Geometry);
    ASSERT_EQ(monitors, want);

    struct Case {
        const char* Name;
        QRect From;
        int MinHeight;  // 0: none
        QRect To;
    };
    const Case cases[] = {
        {"inside the primary: stays", QRect(100, 100, 300, 200), 0, QRect(100, 100, 300, 200)},
        // Most of it on the primary, which is shorter than the one beside it.
        {"past the primary's bottom right corner", QRect(1700, 1000, 300, 200), 0, QRect(1620, 880, 300, 200)},
        {"on the tall monitor, past its bottom", QRect(2000, 1300, 300, 200), 0, QRect(2000, 1240, 300, 200)},
        // Below the third monitor the screen has no monitor: the nearest.
        {"below the third monitor", QRect(3900, 1300, 300, 200), 0, QRect(3900, 1000, 300, 200)},
        {"above and left of the desktop", QRect(-400, -300, 300, 200), 0, QRect(0, 0, 300, 200)},
        // Larger than the monitor: at its top (left) edge, shrunk to fit.
        {"taller than the tall monitor", QRect(2000, 300, 300, 1600), 0, QRect(2000, 0, 300, 1440)},
        {"wider than the primary", QRect(-500, 10, 2500, 100), 0, QRect(0, 10, 1920, 100)},
        // It cannot be shrunk below its minimum: its top stays in view.
        {"minimum taller than the third monitor", QRect(4000, 100, 300, 1250), 1250, QRect(4000, 0, 300, 1250)},
    };
    for (const Case& c : cases) {
        QWidget form;
        if (c.MinHeight)
            form.setMinimumHeight(c.MinHeight);
        form.setGeometry(c.From);
        KeepFormOnMonitor(&form);
        EXPECT_EQ(form.geometry(), c.To) << c.Name;
    }
    EXPECT_EQ(ErrorOf([] { KeepFormOnMonitor(nullptr); }), QStringLiteral("KeepFormOnMonitor: Form parameter cannot be nil"));
}
