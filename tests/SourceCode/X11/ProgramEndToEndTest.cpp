// The built VeloraWallpaper on an X server of its own with two monitors, in
// a temporary home: start with a playlist, hand-overs from second
// instances, a monitor added, SIGTERM; the root window is saved as a PNG
// beside the test results.
#include "ProgramProcess.h"
#include "TestAppData.h"
#include "support/TestXClient.h"
#include "support/TestXServer.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>
// Xlib last: its macros clash with the headers above.
#include <X11/Xlib.h>

#ifndef VELORA_TEST_RESULTS
#define VELORA_TEST_RESULTS "."
#endif

namespace {

using namespace ProgramProcess;

const QRect kM1(0, 0, 1280, 720), kM2(1280, 0, 1280, 720), kM3(2560, 0, 1280, 720);

// The colour at a point of the root window.
QRgb RootPixel(XClient& x, const QPoint& p) { return x.Grab(x.Root(), QRect(p, QSize(1, 1))).pixel(0, 0); }

// Titles of the mapped top-level windows.
QStringList Titles(XClient& x) { return x.Titles(); }

}  // namespace

TEST(VeloraWallpaperProgram, StartsHandsOverRebuildsAndShutsDownInOrder)
{
    const QString program = QStringLiteral(VELORA_WALLPAPER_PROGRAM);
    if (program.isEmpty() || !QFileInfo(program).isExecutable()) GTEST_SKIP() << "VeloraWallpaper is not built";
    TestAppData();

    TestXServer x;
    ASSERT_EQ(x.Start(QSize(3840, 720), {{QStringLiteral("M1"), kM1}, {QStringLiteral("M2"), kM2}}), QString());

    QTemporaryDir home;
    const QString h = home.path();
    const QColor blue(30, 60, 200), green(40, 170, 60), red(220, 30, 30);
    const QString a = MakePicture(h + QStringLiteral("/pics/a.jpg"), blue);
    const QString b = MakePicture(h + QStringLiteral("/pics/b.jpg"), green);
    const QString redPic = MakePicture(h + QStringLiteral("/drop/red.jpg"), red);
    TWallpaperBase::DownloadFolder = h + QStringLiteral("/dl/");
    const QString first = MakePlaylist(h + QStringLiteral("/lists/first.Velora"), {a, b});
    const QString second = MakePlaylist(h + QStringLiteral("/lists/second.Velora"), {b, a});
    QDir().mkpath(h + QStringLiteral("/other"));

    const QString appData = h + QStringLiteral("/.local/share/Velora Wallpaper/");
    const QProcessEnvironment env = LaterRunEnvironment(h, x.DisplayName());

    XClient xc(x.DisplayName());
    const QPoint p1(40, 700), p2(kM2.center()), p3(kM3.center());

    QProcess app;
    app.setProcessEnvironment(env);
    app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    app.start(program, {first});
    ASSERT_TRUE(app.waitForStarted(kEventLimitMs));
    const QString results = QStringLiteral(VELORA_TEST_RESULTS);
    QDir().mkpath(results);
    auto grabRoot = [&] { return xc.Grab(xc.Root(), QRect(QPoint(0, 0), QSize(3840, 720))); };
    EXPECT_TRUE(Poll([&] { return Near(RootPixel(xc, p1), blue) && Near(RootPixel(xc, p2), blue); }, 60000))
        << "the first wallpaper on both monitors: " << std::hex << RootPixel(xc, p1) << " " << RootPixel(xc, p2) << " "
        << grabRoot().save(results + QStringLiteral("/VeloraWallpaper-start.png"));

    // A second instance with a playlist as a path relative to another folder.
    QProcess second1;
    second1.setProcessEnvironment(env);
    second1.setWorkingDirectory(h + QStringLiteral("/other"));
    second1.start(program, {QStringLiteral("../lists/second.Velora")});
    ASSERT_TRUE(second1.waitForFinished(kEventLimitMs));
    EXPECT_EQ(second1.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second1.exitCode(), 0);
    EXPECT_TRUE(Poll([&] { return Titles(xc).join(QLatin1Char('|')).contains(QStringLiteral(" - second")); }, kEventLimitMs))
        << Titles(xc).join(QLatin1Char('|')).toStdString();

    // A second instance with a picture: appended and applied.
    QProcess second2;
    second2.setProcessEnvironment(env);
    second2.start(program, {redPic});
    ASSERT_TRUE(second2.waitForFinished(kEventLimitMs));
    EXPECT_EQ(second2.exitCode(), 0);
    EXPECT_TRUE(Poll([&] { return Near(RootPixel(xc, p1), red) && Near(RootPixel(xc, p2), red); }, kEventLimitMs))
        << "the handed-over picture on both monitors";

    // A third monitor: the monitors are rebuilt and it shows a wallpaper.
    ASSERT_EQ(x.AddMonitor({QStringLiteral("M3"), kM3}), QString());
    EXPECT_TRUE(Poll([&] { return qGray(RootPixel(xc, p3)) > 20; }, kEventLimitMs)) << "the new monitor shows a wallpaper";

    EXPECT_TRUE(grabRoot().save(results + QStringLiteral("/VeloraWallpaper-root.png")));

    ::kill(pid_t(app.processId()), SIGTERM);
    ASSERT_TRUE(app.waitForFinished(60000));
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.exitCode(), 0);

    QFile logFile(appData + QStringLiteral("Velora.log.txt"));
    ASSERT_TRUE(logFile.open(QIODevice::ReadOnly));
    const QString log = QString::fromUtf8(logFile.readAll());
    for (const char* line : {"   Velora Wallpaper Changer v", " * Start up: ", " * Settings file: ", " * Items in playlist: 2",
                             " * Current playlist: ", " * Total wallpapers changed: ", "Playlist loaded - first",
                             "Playlist loaded - second", "The displays changed"})
        EXPECT_TRUE(log.contains(QString::fromUtf8(line))) << line << "\n" << log.toStdString();
    // A monitor goes by one name in the log, the INI and xrandr; never by its output's ("screen").
    for (const char* name : {"M1", "M2"})
        EXPECT_TRUE(log.contains(QStringLiteral("onitor %1 ").arg(QString::fromLatin1(name)))) << name << "\n" << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("onitor screen"))) << log.toStdString();

    QFile iniFile(appData + QStringLiteral("Velora Wallpaper.ini"));
    ASSERT_TRUE(iniFile.open(QIODevice::ReadOnly));
    const QString ini = QString::fromUtf8(iniFile.readAll());
    for (const char* section : {"[SpecialSettings]", "[frmVelora]", "[Playlist extra settings]", "[Monitors]", "[M1]", "[M2]"})
        EXPECT_TRUE(ini.contains(QString::fromUtf8(section))) << section;
    EXPECT_GE(ini.count(QStringLiteral("LastPlugin=")), 3) << "every monitor's section";
    EXPECT_TRUE(ini.contains(QStringLiteral("LastPlaylist=") + second)) << qPrintable(ini);
}
