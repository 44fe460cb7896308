// Rules of the main window's wallpaper commands: share question, feedback
// button, stepping back through the recent stack, hot-key order; and the
// tray count-down text and icon.
#include "MainTray.h"
#include "QuillVcl/Common/KeybShortcuts.h"
#include "VmRecentStack.h"
#include "VmWallpaper.h"
#include "VmWallpaperList.h"
#include "WallpaperCommands.h"
#include "support/TestAppData.h"
#include "support/TestPictures.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

constexpr int VK_N = 0x4E, VK_I = 0x49, VK_T = 0x54, VK_P = 0x50, VK_R = 0x52;
constexpr TShortCut CtrlAlt(int vk) { return TShortCut(scCtrl | scAlt | vk); }

}  // namespace

TEST(WallpaperCommands, ShareQuestionOnlyAtTheRoundCounts)
{
    struct Case {
        qint64 total;
        bool shown, due;
    } cases[] = {
        {1999, false, false}, {2000, false, true},  {2001, false, false},  // at 2000, not 2001
        {3000, false, true},  {4000, false, true},  {5000, false, true},
        {6000, false, false}, {0, false, false},    {2000, true, false},  // once the user said yes
    };
    for (const Case& c : cases)
        EXPECT_EQ(ShareQuestionDue(c.total, c.shown), c.due) << c.total << " shown=" << c.shown;
}

TEST(WallpaperCommands, FeedbackAfter300ChangesAnd3DaysOnce)
{
    struct Case {
        const char* what;
        qint64 total;
        double days;
        bool shown, due;
    } cases[] = {
        {"both passed", 301, 3.5, false, true},
        {"exactly 300 changes", 300, 10, false, false},
        {"exactly 3 days", 301, 3.0, false, false},
        {"already used", 5000, 30, true, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FeedbackDue(c.total, c.days, c.shown), c.due) << c.what;
}

TEST(WallpaperCommands, PreviousSkipsDeletedFilesAndStopsAtTheFirstThatApplies)
{
    QTemporaryDir dir;
    TestAppData();
    TWallpaperBase::DownloadFolder = dir.filePath(QStringLiteral("dl/"));
    TWallpaperList list;
    QList<TWallpaper*> items;
    TRecentStack stack;
    for (const char* name : {"a.png", "b.png", "c.png", "d.png"}) {
        const QString path = dir.filePath(QString::fromLatin1(name));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(NoisePngBytes(8, 8));
        f.close();
        items.append(list.Items(list.Add(TWallpaper::MakeWallpaper(path, false))));
        stack.AddWall(items.back());
    }
    // Top of the stack is d; d and c are deleted since.
    QFile::remove(dir.filePath(QStringLiteral("d.png")));
    QFile::remove(dir.filePath(QStringLiteral("c.png")));
    QList<TWallpaper*> tried;
    TWallpaper* applied = StepBack(stack, [&](TWallpaper* w) {
        tried.append(w);
        return true;
    });
    EXPECT_EQ(applied, items[1]);
    EXPECT_EQ(tried, QList<TWallpaper*>{items[1]});
    EXPECT_EQ(stack.Count(), 1);

    // An item that fails to apply is passed over too; an empty stack ends it.
    applied = StepBack(stack, [](TWallpaper*) { return false; });
    EXPECT_EQ(applied, nullptr);
    EXPECT_EQ(stack.Count(), 0);
    TWallpaperBase::DownloadFolder.clear();
}

TEST(WallpaperCommands, FirstMatchingHotKeyActsAndRestoreStandsApart)
{
    THotKeySet keys{CtrlAlt(VK_N), CtrlAlt(VK_I), CtrlAlt(VK_T), CtrlAlt(VK_P), CtrlAlt(VK_R)};
    const unsigned ca = MOD_CONTROL | MOD_ALT;
    struct Case {
        const char* what;
        unsigned mods;
        int vk;
        THotKeyAction action;
    } cases[] = {
        {"next", ca, VK_N, hkaNextWall},       {"icons", ca, VK_I, hkaHideIcons}, {"taskbar", ca, VK_T, hkaTaskBar},
        {"panic", ca, VK_P, hkaPanic},         {"restore is none of them", ca, VK_R, hkaNone},
        {"other modifiers", MOD_CONTROL, VK_N, hkaNone},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MatchHotKey(keys, c.mods, c.vk), c.action) << c.what;
    // The same key on two editors: the first in order wins.
    keys.Panic = keys.HideIcons = CtrlAlt(VK_N);
    EXPECT_EQ(MatchHotKey(keys, ca, VK_N), hkaNextWall);
    keys.NextWall = 0;  // an empty editor matches nothing
    EXPECT_EQ(MatchHotKey(keys, ca, VK_N), hkaHideIcons);
    EXPECT_TRUE(IsHotKey(keys.Restore, ca, VK_R));
    EXPECT_FALSE(IsHotKey(0, 0, 0));
}

TEST(TrayCountdown, MinutesRoundUpAndOffWhenNothingRuns)
{
    struct Case {
        QList<quint32> left;
        const char* text;
    } cases[] = {
        {{61000}, "2"},
        {{60000}, "1"},
        {{59999}, "1"},
        {{999}, "0"},                      // whole seconds first: (0 + 59) div 60
        {{0}, "0"},
        {{}, "Off"},
        {{3600000, 61000}, "2"},           // the smallest count-down wins
        {{0xFFFFFFFFu, 120000}, "2"},      // compared unsigned
        {{0xFFFFFFFFu}, "71583"},          // no overflow near the top
    };
    for (const Case& c : cases)
        EXPECT_EQ(TrayCountdownText(SmallestTimeLeft(c.left)), QString::fromLatin1(c.text)) << c.text;
}

TEST(TrayCountdown, TextIconDrawsTheTextInside)
{
    for (const QString& text : {QStringLiteral("Off"), QStringLiteral("2"), QStringLiteral("1440")}) {
        const QImage img = DrawTrayText(text, 32);
        ASSERT_EQ(img.size(), QSize(32, 32));
        // White text pixels inside the dark box, and the corners stay clear.
        int white = 0;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x)
                white += qGray(img.pixel(x, y)) > 200 ? 1 : 0;
        EXPECT_GT(white, 4) << text.toStdString();
        EXPECT_EQ(qAlpha(img.pixel(0, 0)), 0) << text.toStdString();
    }
    EXPECT_NE(DrawTrayText(QStringLiteral("1"), 32), DrawTrayText(QStringLiteral("2"), 32));
}
