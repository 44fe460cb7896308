// Handing composed stills to the desktop without blocking: the root
// pixmap at once, the environment's setting afterwards on a worker, the
// newest waiting picture winning. The environment is LXDE with a stand-in
// pcmanfm on PATH that logs its process ID and arguments and then waits
// for the test's go (at most 60 s; the tool time-out is raised above it).
#include "TestAppData.h"
#include "QuillCore/AppData.h"
#include "QuillCore/LogRam.h"
#include "VmDesktop.h"
#include "Platform/DesktopWallpaper.h"
#include "support/EnvGuard.h"
#include "support/TestXClient.h"
#include "support/WaitUntil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

QStringList LogLines(const QString& Path)
{
    QFile f(Path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// The picture file named in a logged "--set-wallpaper=<file> ..." line.
QString FileOf(const QString& Line)
{
    const QString key = QStringLiteral("--set-wallpaper=");
    const int at = Line.indexOf(key);
    const int end = Line.indexOf(QStringLiteral(" --wallpaper-mode"));
    return at < 0 || end < 0 ? QString() : Line.mid(at + key.size(), end - at - key.size());
}

}  // namespace

TEST(DesktopHandover, RootAtOnceEnvironmentLaterNewestWins)
{
    TestAppData();
    QTemporaryDir bin;
    const QString log = bin.path() + QStringLiteral("/calls.log");
    const QString go = bin.path() + QStringLiteral("/go");
    {
        QFile tool(bin.path() + QStringLiteral("/pcmanfm"));
        ASSERT_TRUE(tool.open(QIODevice::WriteOnly));
        tool.write(QStringLiteral("#!/bin/sh\necho \"$$ $@\" >> '%1'\nn=0\nwhile [ ! -e '%2' ] && [ $n -lt 600 ]; do "
                                  "sleep 0.1; n=$((n+1)); done\n")
                       .arg(log, go)
                       .toUtf8());
        tool.close();
        tool.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    EnvGuard env;
    env.Set("XDG_CURRENT_DESKTOP", "LXDE");
    env.Set("PATH", bin.path().toUtf8() + ":" + qgetenv("PATH"));
    // The tool runs until the test lets it go, however slow the machine.
    struct ToolTimeout {
        int Old = SetDesktopToolTimeout(120000);
        ~ToolTimeout() { SetDesktopToolTimeout(Old); }
    } toolTimeout;

    const QSize screen = TestXServer::ScreenSize();
    QImage red(screen, QImage::Format_RGB32), blue(screen, QImage::Format_RGB32), green(screen, QImage::Format_RGB32);
    red.fill(Qt::red);
    blue.fill(Qt::blue);
    green.fill(Qt::green);
    XClient x;

    EXPECT_TRUE(HandStillToDesktop(red));
    EXPECT_EQ(x.Grab(x.RootPixmap(), QRect(100, 100, 1, 1)).pixel(0, 0), 0xFFFF0000u);
    // The call came back while the tool still runs.
    // Generous: a loaded machine writes the picture's file slowly.
    ASSERT_TRUE(WaitUntil([&] { return LogLines(log).size() == 1; }, kEventLimitMs));
    const QString pid = LogLines(log)[0].section(QLatin1Char(' '), 0, 0);
    EXPECT_TRUE(QFile::exists(QStringLiteral("/proc/") + pid)) << pid.toStdString();
    // The picture the tool got (gone once the desktop takes a newer one).
    const QImage first(FileOf(LogLines(log)[0]));
    // Two more while the tool runs: the root shows each at once, the
    // environment gets only the newest.
    EXPECT_TRUE(HandStillToDesktop(blue));
    EXPECT_TRUE(HandStillToDesktop(green));
    EXPECT_EQ(x.Grab(x.RootPixmap(), QRect(100, 100, 1, 1)).pixel(0, 0), 0xFF00FF00u);
    {
        QFile release(go);
        ASSERT_TRUE(release.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(WaitUntil([&] { return LogLines(log).size() == 2; }, kEventLimitMs));
    EXPECT_TRUE(FlushDesktopHandover(30000));
    const QStringList calls = LogLines(log);
    ASSERT_EQ(calls.size(), 2);
    const QImage last(FileOf(calls[1]));
    EXPECT_NE(FileOf(calls[0]), FileOf(calls[1]));  // alternating names
    ASSERT_FALSE(first.isNull()) << calls[0].toStdString();
    ASSERT_FALSE(last.isNull()) << calls[1].toStdString();
    EXPECT_EQ(first.pixel(10, 10), 0xFFFF0000u);
    EXPECT_EQ(last.pixel(10, 10), 0xFF00FF00u);
    EXPECT_TRUE(calls[1].endsWith(QStringLiteral("--wallpaper-mode=screen")));
}

// Hand-over after hand-over, the program's folder keeps only the picture
// the desktop shows: the other name of the pair, parts of monitors and
// pictures of another kind from earlier runs go. A hand-over the desktop
// refuses keeps the picture it still shows.
TEST(DesktopHandover, OnlyTheCurrentPublishedPictureStays)
{
    TestAppData();
    QTemporaryDir bin;
    const QString log = bin.path() + QStringLiteral("/calls.log");
    {
        QFile tool(bin.path() + QStringLiteral("/pcmanfm"));
        ASSERT_TRUE(tool.open(QIODevice::WriteOnly));
        tool.write(QStringLiteral("#!/bin/sh\necho \"$$ $@\" >> '%1'\n[ -e '%2' ] && exit 1\nexit 0\n")
                       .arg(log, bin.path() + QStringLiteral("/refuse"))
                       .toUtf8());
        tool.close();
        tool.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    EnvGuard env;
    env.Set("XDG_CURRENT_DESKTOP", "LXDE");
    env.Set("PATH", bin.path().toUtf8() + ":" + qgetenv("PATH"));
    const QString folder = TAppDataCore::AppDataFolder(true);
    // Left by earlier runs, and a file of the user's that only looks alike.
    const QStringList old{QStringLiteral("Desktop picture 1-0.bmp"), QStringLiteral("Desktop picture 2-1.bmp"),
                          QStringLiteral("Desktop picture 2.jpg"), QStringLiteral("Desktop picture 1.bmp")};
    for (const QString& name : old + QStringList{QStringLiteral("Desktop picture notes.txt")}) {
        QFile f(folder + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old");
    }
    const QSize screen = TestXServer::ScreenSize();
    int n = 0;
    for (const QColor c : {QColor(Qt::red), QColor(Qt::blue), QColor(Qt::green)}) {
        QImage img(screen, QImage::Format_RGB32);
        img.fill(c);
        EXPECT_TRUE(HandStillToDesktop(img));
        ++n;
        // Generous: a loaded machine writes the picture's file slowly.
        ASSERT_TRUE(WaitUntil([&] { return LogLines(log).size() == n; }, kEventLimitMs)) << n;
    }
    EXPECT_TRUE(FlushDesktopHandover(30000));
    const QStringList calls = LogLines(log);
    ASSERT_EQ(calls.size(), 3);
    const QString shown = QFileInfo(FileOf(calls.last())).fileName();
    QStringList left = QDir(folder).entryList({QStringLiteral("Desktop picture *")}, QDir::Files, QDir::Name);
    QStringList want{QStringLiteral("Desktop picture notes.txt"), shown};
    want.sort();
    left.sort();
    EXPECT_EQ(left, want)
        << left.join(QStringLiteral(", ")).toStdString();
    EXPECT_EQ(QImage(folder + shown).pixel(10, 10), 0xFF00FF00u);

    {
        QFile refuse(bin.path() + QStringLiteral("/refuse"));
        ASSERT_TRUE(refuse.open(QIODevice::WriteOnly));
    }
    QImage img(screen, QImage::Format_RGB32);
    img.fill(Qt::yellow);
    EXPECT_TRUE(HandStillToDesktop(img));
    ASSERT_TRUE(WaitUntil([&] { return LogLines(log).size() == 4; }, kEventLimitMs));
    EXPECT_TRUE(FlushDesktopHandover(30000));
    left = QDir(folder).entryList({QStringLiteral("Desktop picture *")}, QDir::Files, QDir::Name);
    want = QStringList{QStringLiteral("Desktop picture notes.txt"), shown,
                       QFileInfo(FileOf(LogLines(log).last())).fileName()};
    want.sort();
    left.sort();
    EXPECT_EQ(left, want) << left.join(QStringLiteral(", ")).toStdString();
}
