// The tray icons against a small notification area of the test: the chosen
// icon docks, a click on it reaches OnClick; without a notification area
// nothing is shown.
#include "MainTray.h"
#include "support/TestTrayOwner.h"
#include "support/WaitUntil.h"

#include <QSystemTrayIcon>
#include <gtest/gtest.h>

TEST(TrayIcons, WithoutNotificationAreaNothingDocks)
{
    EXPECT_FALSE(TTrayIcons::Available());
    TTrayIcons icons(QIcon(), nullptr);
    icons.ShowInTray();
    EXPECT_TRUE(icons.InTray());
    EXPECT_FALSE(icons.TrayIcon()->isVisible());
    EXPECT_FALSE(icons.TrayText()->isVisible());
}

TEST(TrayIcons, ChosenIconDocksAndAClickReachesTheWindow)
{
    TestTrayOwner tray;
    ASSERT_TRUE(WaitUntil([] { return TTrayIcons::Available(); }));
    TTrayIcons icons(QIcon(QPixmap::fromImage(DrawTrayText(QStringLiteral("V"), 32))), nullptr);
    int clicks = 0;
    icons.OnClick = [&] { ++clicks; };
    icons.SetUseText(true);
    icons.SetText(QStringLiteral("5"));
    icons.ShowInTray();
    EXPECT_TRUE(icons.TrayText()->isVisible());
    EXPECT_FALSE(icons.TrayIcon()->isVisible());
    // Now and then Qt's first dock request never reaches a tray that came up
    // just before the icon; showing the icon again asks once more.
    int docked = 0;
    for (int i = 0; i < 4 && docked == 0; ++i) {
        if (i > 0) {
            icons.HideFromTray();
            icons.ShowInTray();
        }
        WaitUntil([&] { return (docked = tray.ProcessEvents()) > 0; }, 5000);
    }
    ASSERT_GT(docked, 0) << "the icon docks";
    // The icon maps in its new parent in its own time: a loaded machine may
    // take longer than one click's wait, so click again until one arrives.
    Pump(300);
    for (int i = 0; i < 20 && clicks == 0; ++i) {
        tray.ClickIcon(tray.ProcessEvents() - 1);
        WaitUntil([&] { return clicks > 0; }, 1000);
    }
    EXPECT_GE(clicks, 1);

    icons.HideFromTray();
    EXPECT_FALSE(icons.TrayText()->isVisible());
}
