// VeloraWallpaper idle on a private Xvfb (two monitors, a playlist of two
// pictures, 5-minute count-downs): wake-ups per minute, counted as the
// voluntary context switches of all its threads, with the main window
// shown and with it hidden in the tray; beside feh, which sets the same
// pictures and leaves no process behind (no wake-ups at all).
// "--idle <seconds>" sets each idle run (default 60); "--program <path>"
// the program (default: the built one).
#include "BenchCompare.h"
#include "BenchProgram.h"
#include "QuillCore/AppData.h"
#include "support/TempUserDirs.h"
#include "support/TestXClient.h"
#include "support/TestXServer.h"

#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <csignal>
#include <cstdio>

#ifndef VELORA_WALLPAPER_PROGRAM
#define VELORA_WALLPAPER_PROGRAM ""
#endif

namespace {

// Voluntary context switches of every thread of Pid; -1 when unreadable.
qint64 VoluntarySwitches(qint64 Pid)
{
    qint64 sum = 0;
    bool any = false;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(Pid));
    for (const QString& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile f(tasks.filePath(tid) + QStringLiteral("/status"));
        if (!f.open(QIODevice::ReadOnly)) continue;
        for (const QByteArray& line : f.readAll().split('\n'))
            if (line.startsWith("voluntary_ctxt_switches:")) {
                sum += line.mid(24).trimmed().toLongLong();
                any = true;
            }
    }
    return any ? sum : -1;
}

// One run: the program with IniText, wake-ups per minute once it settled.
double WakeupsPerMinute(const QString& Program, const TempUserDirs& Dirs, const QByteArray& IniText, int IdleSeconds)
{
    const RBenchProgramFiles files =
        PrepareBenchProgram(Dirs, QColor(200, 120, 40), QColor(40, 120, 200), QSize(1920, 1080), 20, IniText);
    QProcess velora;
    velora.setProcessEnvironment(BenchProgramEnv());
    velora.start(Program, {files.Playlist});
    if (!velora.waitForStarted(10000)) {
        std::fprintf(stderr, "cannot start %s\n", qPrintable(Program));
        return -1;
    }
    QThread::sleep(15);  // start-up, first wallpaper, thumbnails
    const qint64 before = VoluntarySwitches(velora.processId());
    QThread::sleep(unsigned(IdleSeconds));
    const qint64 after = VoluntarySwitches(velora.processId());
    ::kill(pid_t(velora.processId()), SIGTERM);
    velora.waitForFinished(30000);
    if (before < 0 || after < 0) return -1;
    return double(after - before) * 60.0 / IdleSeconds;
}

}  // namespace

int main(int argc, char** argv)
{
    const int idleSeconds = ArgInt(argc, argv, "--idle", 60);
    const QString program = ArgText(argc, argv, "--program", QStringLiteral(VELORA_WALLPAPER_PROGRAM));
    TestXServer x;
    if (!StartBenchDisplay(x, QSize(3840, 1080),
                           {{QStringLiteral("B1"), QRect(0, 0, 1920, 1080)}, {QStringLiteral("B2"), QRect(1920, 0, 1920, 1080)}}))
        return 1;
    QApplication app(argc, argv);
    AppData = TAppDataCore::Create(QStringLiteral("VeloraBench"), QString(), true);

    double shown, hidden;
    {
        TempUserDirs dirs;
        shown = WakeupsPerMinute(program, dirs, "[AppData Settings]\n", idleSeconds);
    }
    {
        TempUserDirs dirs;
        hidden = WakeupsPerMinute(program, dirs, "[AppData Settings]\nStartMinim=1\nMinimize2Tray=1\n", idleSeconds);
    }
    std::printf("VeloraWallpaper idle over %d s, wake-ups per minute: main window shown %.0f, hidden in the tray %.0f\n",
                idleSeconds, shown, hidden);
    const QString feh = QStandardPaths::findExecutable(QStringLiteral("feh"));
    if (!feh.isEmpty()) {
        TempUserDirs dirs;
        const RBenchProgramFiles files =
            PrepareBenchProgram(dirs, QColor(200, 120, 40), QColor(40, 120, 200), QSize(1920, 1080), 20, "");
        const double ms = TimeCommand(feh, {QStringLiteral("--no-fehbg"), QStringLiteral("--bg-fill"), files.PictureA, files.PictureB}, 1);
        std::printf("feh --bg-fill, same pictures: %.0f ms, then no process: 0 wake-ups per minute\n", ms);
    } else {
        std::printf("feh is not installed: no peer figure\n");
    }
    return shown < 0 || hidden < 0 ? 1 : 0;
}
