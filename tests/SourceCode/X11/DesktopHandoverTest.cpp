// Handing composed stills to the desktop without blocking: the root
// pixmap at once, the environment's setting afterwards on a worker, the
// newest waiting picture winning. The environment is LXDE with a stand-in
// pcmanfm on PATH that logs its arguments and takes its time.
#include "TestAppData.h"
#include "VmDesktop.h"
#include "support/EnvGuard.h"
#include "support/TestXClient.h"
#include "support/WaitUntil.h"

#include <QElapsedTimer>
#include <QFile>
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
    {
        QFile tool(bin.path() + QStringLiteral("/pcmanfm"));
        ASSERT_TRUE(tool.open(QIODevice::WriteOnly));
        tool.write(QStringLiteral("#!/bin/sh\necho \"$@\" >> '%1'\nsleep 2\n").arg(log).toUtf8());
        tool.close();
        tool.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    EnvGuard env;
    env.Set("XDG_CURRENT_DESKTOP", "LXDE");
    env.Set("PATH", bin.path().toUtf8() + ":" + qgetenv("PATH"));

    const QSize screen = TestXServer::ScreenSize();
    QImage red(screen, QImage::Format_RGB32), blue(screen, QImage::Format_RGB32), green(screen, QImage::Format_RGB32);
    red.fill(Qt::red);
    blue.fill(Qt::blue);
    green.fill(Qt::green);
    XClient x;

    QElapsedTimer t;
    t.start();
    EXPECT_TRUE(HandStillToDesktop(red));
    // The tool takes 2 s; the call does not wait for it.
    EXPECT_LT(t.elapsed(), 1500);
    EXPECT_EQ(x.Grab(x.RootPixmap(), QRect(100, 100, 1, 1)).pixel(0, 0), 0xFFFF0000u);
    ASSERT_TRUE(WaitUntil([&] { return LogLines(log).size() == 1; }, 5000));
    // Two more while the tool runs: the root shows each at once, the
    // environment gets only the newest.
    EXPECT_TRUE(HandStillToDesktop(blue));
    EXPECT_TRUE(HandStillToDesktop(green));
    EXPECT_EQ(x.Grab(x.RootPixmap(), QRect(100, 100, 1, 1)).pixel(0, 0), 0xFF00FF00u);
    ASSERT_TRUE(WaitUntil([&] { return LogLines(log).size() == 2; }, 10000));
    EXPECT_TRUE(FlushDesktopHandover(10000));
    const QStringList calls = LogLines(log);
    ASSERT_EQ(calls.size(), 2);
    const QImage first(FileOf(calls[0])), last(FileOf(calls[1]));
    EXPECT_NE(FileOf(calls[0]), FileOf(calls[1]));  // alternating names
    ASSERT_FALSE(first.isNull()) << calls[0].toStdString();
    ASSERT_FALSE(last.isNull()) << calls[1].toStdString();
    EXPECT_EQ(first.pixel(10, 10), 0xFFFF0000u);
    EXPECT_EQ(last.pixel(10, 10), 0xFF00FF00u);
    EXPECT_TRUE(calls[1].endsWith(QStringLiteral("--wallpaper-mode=screen")));
}
