// The built VeloraWallpaper on an X server of its own with two monitors, in
// a temporary home: the settings' default hot keys are grabbed at start;
// XTest types Ctrl+Alt+N with NumLock on and the next picture shows on both
// monitors; a key another client holds only leaves the warning in the log.
#include "TestAppData.h"
#include "VmPlayList.h"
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

#ifndef VELORA_WALLPAPER_PROGRAM
#define VELORA_WALLPAPER_PROGRAM ""
#endif

namespace {

const QRect kM1(0, 0, 1280, 720), kM2(1280, 0, 1280, 720);

QString MakePicture(const QString& Path, QColor Color)
{
    // Fine grain keeps the file above the playlist's 5 KB floor.
    QImage img(1600, 900, QImage::Format_RGB32);
    uint32_t v = 7;
    for (int y = 0; y < img.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            v = v * 1103515245u + 12345u;
            const int d = int((v >> 16) % 21) - 10;
            line[x] = qRgb(qBound(0, Color.red() + d, 255), qBound(0, Color.green() + d, 255), qBound(0, Color.blue() + d, 255));
        }
    }
    QDir().mkpath(QFileInfo(Path).path());
    img.save(Path, "JPG", 95);
    return Path;
}

bool Near(QRgb a, QColor b)
{
    return std::abs(qRed(a) - b.red()) < 30 && std::abs(qGreen(a) - b.green()) < 30 && std::abs(qBlue(a) - b.blue()) < 30;
}

template <class F>
bool Poll(F done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        if (done()) return true;
        QThread::msleep(50);
    }
    return done();
}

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
    const QString list = h + QStringLiteral("/lists/keys.Velora");
    TWallpaperBase::DownloadFolder = h + QStringLiteral("/dl/");
    {
        TPlayList grid;
        grid.AutoSave = false;
        QStringList files{a, b, c};
        grid.AppendFiles(files, false);
        ASSERT_EQ(grid.Count(), 3) << qPrintable(AppData->RamLog->GetAsText());
        grid.SetCursorPosition(0);
        grid.SaveAs(list);
    }
    const QString data = h + QStringLiteral("/.local/share");
    const QString appData = data + QStringLiteral("/Velora Wallpaper/");
    QDir().mkpath(appData);
    {
        QFile ini(appData + QStringLiteral("Velora Wallpaper.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[AppData Settings]\n");
    }
    QDir().mkpath(h + QStringLiteral("/run"));
    QFile::setPermissions(h + QStringLiteral("/run"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), h);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), h + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), data);
    env.insert(QStringLiteral("XDG_CACHE_HOME"), h + QStringLiteral("/.cache"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), h + QStringLiteral("/run"));
    env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(x.DisplayName()));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.remove(QStringLiteral("XDG_CURRENT_DESKTOP"));
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));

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
    ASSERT_TRUE(app.waitForStarted(10000));
    ASSERT_TRUE(Poll([&] { return !xc.CanGrabKey(XK_n, ControlMask | Mod1Mask); }, 60000)) << "Ctrl+Alt+N is grabbed";
    QThread::msleep(1000);  // the start-up's queued work is over

    // Whatever the start showed, each press puts a next item on both
    // monitors by the span style (one item for both, or one each).
    xc.TypeCombo({XK_Num_Lock});
    ASSERT_TRUE(xc.NumLockOn());
    xc.TypeCombo({XK_Control_L, XK_Alt_L, XK_n});
    ASSERT_TRUE(Poll([&] { return shown(p1) >= 0 && shown(p2) >= 0; }, 20000)) << "a picture on both monitors";
    const int before1 = shown(p1), before2 = shown(p2);
    xc.TypeCombo({XK_Control_L, XK_Alt_L, XK_n});
    EXPECT_TRUE(Poll([&] { return shown(p1) >= 0 && shown(p1) != before1 && shown(p2) >= 0 && shown(p2) != before2; }, 20000))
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
