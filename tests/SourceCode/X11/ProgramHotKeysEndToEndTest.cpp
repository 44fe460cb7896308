// The built VeloraWallpaper on an X server of its own with two monitors, in
// a temporary home: the settings' default hot keys are grabbed at start;
// XTest types Ctrl+Alt+N with NumLock on and the next picture shows on both
// monitors; a key another client holds only leaves the warning in the log.
#include "ProgramProcess.h"
#include "TestAppData.h"
#include "support/TestXClient.h"
#include "support/TestXServer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>
// Xlib last: its macros clash with the headers above.
#include <X11/Xlib.h>
#include <X11/keysym.h>


namespace {

using namespace ProgramProcess;

const QRect kM1(0, 0, 1280, 720), kM2(1280, 0, 1280, 720);

}  // namespace

TEST(VeloraWallpaperHotKeys, NextWallpaperKeyWithNumLockChangesBothMonitorsAndAHeldKeyIsOnlyLogged)
{
    const QString program = QStringLiteral(VELORA_WALLPAPER_PROGRAM);
    if (program.isEmpty() || !QFileInfo(program).isExecutable()) GTEST_SKIP() << "VeloraWallpaper is not built";
    TestAppData();

    TestXServer x;
    ASSERT_EQ(x.Start(QSize(2560, 720), {{QStringLiteral("M1"), kM1}, {QStringLiteral("M2"), kM2}}), QString());

    QTemporaryDir home;
    const QString h = home.path();
    const QList<QColor> colors{QColor(30, 60, 200), QColor(40, 170, 60), QColor(210, 40, 40)};
    const QString a = MakePicture(h + QStringLiteral("/pics/a.jpg"), colors[0]);
    const QString b = MakePicture(h + QStringLiteral("/pics/b.jpg"), colors[1]);
    const QString c = MakePicture(h + QStringLiteral("/pics/c.jpg"), colors[2]);
    TWallpaperBase::DownloadFolder = h + QStringLiteral("/dl/");
    const QString list = MakePlaylist(h + QStringLiteral("/lists/keys.Velora"), {a, b, c});
    const QString appData = h + QStringLiteral("/.local/share/Velora Wallpaper/");
    QProcessEnvironment env = LaterRunEnvironment(h, x.DisplayName());
    // The log as the program writes it: a start that hangs still tells.
    const QString echo = h + QStringLiteral("/log-echo.txt");
    env.insert(QStringLiteral("VELORA_LOG_ECHO"), echo);

    // Another program holds Ctrl+Alt+T before the start.
    XClient other(x.DisplayName());
    Display* d = other.Dpy();
    XGrabKey(d, XKeysymToKeycode(d, XK_t), ControlMask | Mod1Mask, DefaultRootWindow(d), False, GrabModeAsync,
             GrabModeAsync);
    XSync(d, False);

    XClient xc(x.DisplayName());
    auto pixel = [&](const QPoint& p) { return xc.Grab(xc.Root(), QRect(p, QSize(1, 1))).pixel(0, 0); };
    const QPoint p1(40, 700), p2(kM2.center());
    // The playlist colour each monitor shows (-1: none of them).
    auto shown = [&](const QPoint& p) {
        const QRgb px = pixel(p);
        for (int i = 0; i < colors.size(); ++i)
            if (Near(px, colors[i])) return i;
        return -1;
    };

    QProcess app;
    app.setProcessEnvironment(env);
    app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    app.start(program, {list});
    ASSERT_TRUE(app.waitForStarted(kEventLimitMs));
    // On a miss, say whether the program still runs, its windows and what
    // it logged so far.
    auto state = [&] {
        QFile f(echo);
        const QByteArray logText = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(no log)");
        const bool ended = app.state() == QProcess::NotRunning || app.waitForFinished(100);
        return (ended ? QStringLiteral("program ended, status %1").arg(app.exitCode()) : QStringLiteral("program runs")) +
               QStringLiteral(", windows: ") + xc.Titles().join(QStringLiteral(" | ")) + QStringLiteral(", log:\n") +
               QString::fromUtf8(logText);
    };
    // Probed only once the start-up is over: the probe grabs the key for a
    // moment, and a program that tried to grab it then could not.
    const auto echoed = [&] {
        QFile f(echo);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    };
    ASSERT_TRUE(Poll([&] { return echoed().contains(QStringLiteral(" * Total wallpapers changed: ")); }, 120000))
        << "the start-up is over; " << qPrintable(state());
    ASSERT_FALSE(xc.CanGrabKey(XK_n, ControlMask | Mod1Mask)) << "Ctrl+Alt+N is grabbed; " << qPrintable(state());
    // The start-up's queued work: the start's picture on both monitors.
    ASSERT_TRUE(Poll([&] { return shown(p1) >= 0 && shown(p2) >= 0; }, kEventLimitMs))
        << "the start's picture on both monitors; " << qPrintable(state());
    const int start1 = shown(p1), start2 = shown(p2);

    // Each press puts a next item on both monitors by the span style (one
    // item for both, or one each).
    xc.TypeCombo({XK_Num_Lock});
    ASSERT_TRUE(xc.NumLockOn());
    xc.TypeCombo({XK_Control_L, XK_Alt_L, XK_n});
    ASSERT_TRUE(Poll([&] { return shown(p1) >= 0 && shown(p1) != start1 && shown(p2) >= 0 && shown(p2) != start2; },
                     kEventLimitMs))
        << "the next pictures on both monitors after the start's; " << qPrintable(state());
    const int before1 = shown(p1), before2 = shown(p2);
    xc.TypeCombo({XK_Control_L, XK_Alt_L, XK_n});
    EXPECT_TRUE(Poll([&] { return shown(p1) >= 0 && shown(p1) != before1 && shown(p2) >= 0 && shown(p2) != before2; }, kEventLimitMs))
        << "the next pictures on both monitors";
    xc.TypeCombo({XK_Num_Lock});

    ::kill(pid_t(app.processId()), SIGTERM);
    ASSERT_TRUE(app.waitForFinished(60000));
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.exitCode(), 0);
    // Every grab went with the program; the other program's stays.
    for (unsigned lock : {0u, unsigned(Mod2Mask), unsigned(LockMask), unsigned(Mod2Mask | LockMask)})
        EXPECT_TRUE(xc.CanGrabKey(XK_n, ControlMask | Mod1Mask | lock)) << lock;
    EXPECT_FALSE(xc.CanGrabKey(XK_t, ControlMask | Mod1Mask));

    QFile logFile(appData + QStringLiteral("Velora.log.txt"));
    ASSERT_TRUE(logFile.open(QIODevice::ReadOnly));
    const QString log = QString::fromUtf8(logFile.readAll());
    EXPECT_EQ(log.count(QStringLiteral("Cannot register global shortcut for \"TaskBar\"")), 1) << qPrintable(log);
    EXPECT_EQ(log.count(QStringLiteral("Cannot register global shortcut")), 1) << "only the held key";
    TWallpaperBase::DownloadFolder.clear();
}
