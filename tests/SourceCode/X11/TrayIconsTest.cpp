// The tray icons against a small notification area of the test: the chosen
// icon docks, a click on it reaches OnClick; without a notification area
// nothing is shown.
#include "MainTray.h"
#include "Platform/Dialogs.h"
#include "support/QtBoxes.h"
#include "support/ServiceSwap.h"
#include "support/TestTrayOwner.h"
#include "support/WaitUntil.h"

#include <QElapsedTimer>
#include <QMenu>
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
        WaitUntil([&] { return (docked = tray.ProcessEvents()) > 0; }, kEventLimitMs / 4);
    }
    ASSERT_GT(docked, 0) << "the icon docks";
    // The icon maps in its new parent in its own time: a loaded machine may
    // take longer than one click's wait, so click again until one arrives.
    Pump(300);
    QElapsedTimer clicking;
    clicking.start();
    while (clicks == 0 && clicking.elapsed() < kEventLimitMs) {
        tray.ClickIcon(tray.ProcessEvents() - 1);
        WaitUntil([&] { return clicks > 0; }, 1000);
    }
    EXPECT_GE(clicks, 1);

    icons.HideFromTray();
    EXPECT_FALSE(icons.TrayText()->isVisible());
}

// A tray that talks over D-Bus is not held back by an open box as X holds a
// docked icon back: its clicks and menu reach the program directly (here the
// icons' own signals, as the D-Bus tray emits them). While a box is open they
// do nothing, so nothing the box's caller holds is freed under it.
TEST(TrayIcons, ClicksAndTheMenuWaitWhileABoxIsOpen)
{
    QMenu menu;
    menu.addAction(QStringLiteral("Next wallpaper"));
    TTrayIcons icons(QIcon(), &menu);
    int clicks = 0;
    icons.OnClick = [&] { ++clicks; };
    const auto clickAndOpenMenu = [&] {
        emit icons.TrayIcon()->activated(QSystemTrayIcon::Trigger);
        emit icons.TrayText()->activated(QSystemTrayIcon::DoubleClick);
        emit menu.aboutToShow();
    };
    ServiceSwap<IDialogService> qt(Dialogs, SetDialogService, nullptr);
    QObject scope;
    bool enabledInBox = true;
    AnswerBoxLater(&scope, 100, QMessageBox::Ok, [&] {
        clickAndOpenMenu();
        enabledInBox = menu.isEnabled();
    });
    RejectDialogLater(&scope, 5000);
    ShowMessageBox(QStringLiteral("Picture saved."), QStringLiteral("Velora"), MB_OK);
    EXPECT_EQ(clicks, 0) << "a click while the box was open";
    EXPECT_FALSE(enabledInBox) << "the tray menu while the box was open";
    clickAndOpenMenu();
    EXPECT_EQ(clicks, 2);
    EXPECT_TRUE(menu.isEnabled());
}
