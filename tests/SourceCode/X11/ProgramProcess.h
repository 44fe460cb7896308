#pragma once
// What the tests that start the built VeloraWallpaper as a separate process
// share: grainy pictures, a saved playlist and its items read back, the home
// of a later run (INI file present), the child's environment on a test X
// server and a fixture base with an X server and home of its own.

#include "VmPlayList.h"
#include "VmWallpaperListIO.h"
#include "TestAppData.h"
#include "support/OfflineWebAddresses.h"
#include "support/TestXServer.h"
#include "support/TestPictures.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#ifndef VELORA_WALLPAPER_PROGRAM
#define VELORA_WALLPAPER_PROGRAM ""
#endif

namespace ProgramProcess {

inline QString Program() { return QStringLiteral(VELORA_WALLPAPER_PROGRAM); }

inline QString MakePicture(const QString& Path, QColor Color)
{
    // Grain keeps the file above the playlist's small-file threshold.
    const QImage img = GrainImage(1600, 900, Color);
    QDir().mkpath(QFileInfo(Path).path());
    img.save(Path, "JPG", 95);
    return Path;
}

inline QString MakePlaylist(const QString& Path, const QStringList& Files)
{
    TPlayList grid;
    grid.AutoSave = false;
    QStringList files = Files;
    grid.AppendFiles(files, false);
    grid.SetCursorPosition(0);
    grid.SaveAs(Path);
    EXPECT_EQ(grid.Count(), Files.size()) << qPrintable(Path);
    return Path;
}

// The item names of a saved playlist; a load error as one "error: ..." line.
inline QStringList PlaylistItems(const QString& File)
{
    TWallpaperListIO io;
    RPlaylistPosition pos;
    QStringList out;
    try {
        if (io.LoadPlaylist(File, pos, [] {}))
            for (int i = 0; i < io.Count(); ++i) out << io.Items(i)->ItemName();
    } catch (const std::exception& e) {
        out << QStringLiteral("error: ") + QString::fromUtf8(e.what());
    }
    return out;
}

inline bool Near(QRgb a, QColor b)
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

// A later run in the temporary home Home (the INI file exists, its web
// addresses unreachable), on Display: the environment to start the program
// with.
inline QProcessEnvironment LaterRunEnvironment(const QString& Home, const char* Display)
{
    const QString data = Home + QStringLiteral("/.local/share");
    const QString appData = data + QStringLiteral("/Velora Wallpaper/");
    QDir().mkpath(appData);
    QFile ini(appData + QStringLiteral("Velora Wallpaper.ini"));
    EXPECT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[AppData Settings]\n" + OfflineWebAddresses());
    ini.close();
    QDir().mkpath(Home + QStringLiteral("/run"));
    QFile::setPermissions(Home + QStringLiteral("/run"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), Home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), Home + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), data);
    env.insert(QStringLiteral("XDG_CACHE_HOME"), Home + QStringLiteral("/.cache"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), Home + QStringLiteral("/run"));
    env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(Display));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.remove(QStringLiteral("XDG_CURRENT_DESKTOP"));
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    return env;
}

// A fixture base: the built program's X server and temporary home.
class ProgramFixture : public ::testing::Test {
protected:
    // Skips when the program is not built, else starts X with Monitors on a
    // Screen and makes the home; callers return when IsSkipped() or
    // HasFatalFailure().
    void SetUpProgram(QSize Screen, const QList<TestXServer::Monitor>& Monitors)
    {
        if (Program().isEmpty() || !QFileInfo(Program()).isExecutable()) GTEST_SKIP() << "VeloraWallpaper is not built";
        TestAppData();
        ASSERT_EQ(X.Start(Screen, Monitors), QString());
        H = Home.path();
        TWallpaperBase::DownloadFolder = H + QStringLiteral("/dl/");
    }

    TestXServer X;
    QTemporaryDir Home;
    QString H;
    QProcessEnvironment Env;
};

}  // namespace ProgramProcess
