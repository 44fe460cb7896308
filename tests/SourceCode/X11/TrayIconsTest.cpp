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
    ASSERT_TRUE(WaitUntil([&] { return tray.ProcessEvents() == 1; }));
    Pump(300);  // the icon maps and paints in its new parent
    tray.ClickIcon(0);
    EXPECT_TRUE(WaitUntil([&] { return clicks == 1; }));

    icons.HideFromTray();
    EXPECT_FALSE(icons.TrayText()->isVisible());
}
