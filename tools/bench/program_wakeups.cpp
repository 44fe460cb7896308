// VeloraWallpaper idle on a private Xvfb (two monitors, a playlist of two
// pictures, 5-minute count-downs, so that no change falls into the idle
// time): wake-ups per minute, counted as the voluntary context switches of
// all its threads, with the main window shown and with it hidden in the
// tray (a small notification area of the bench docks the tray icon, so the
// window really hides); beside feh, which sets the same pictures and leaves
// no process behind (no wake-ups at all). "--system-bus" runs the program
// with a private message bus as its system bus (where logind would tell of
// a resume); without it, the program finds no system bus here.
// "--idle <seconds>" sets each idle run (default 60), "--settle <seconds>"
// the wait after the start that lets its one-time work end (default 40);
// "--program <path>" the program (default: the built one).
#include "BenchCompare.h"
#include "BenchProgram.h"
#include "QuillCore/AppData.h"
#include "support/TempUserDirs.h"
#include "support/TestTrayOwner.h"
#include "support/TestXClient.h"
#include "support/TestXServer.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStringList>
#include <QThread>
#include <csignal>
#include <cstdio>

#ifndef VELORA_WALLPAPER_PROGRAM
#define VELORA_WALLPAPER_PROGRAM ""
#endif

namespace {

// Voluntary context switches of each thread of Pid, by thread id.
QMap<QString, qint64> VoluntarySwitches(qint64 Pid)
{
    QMap<QString, qint64> counts;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(Pid));
    for (const QString& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile f(tasks.filePath(tid) + QStringLiteral("/status"));
        if (!f.open(QIODevice::ReadOnly)) continue;
        for (const QByteArray& line : f.readAll().split('\n'))
            if (line.startsWith("voluntary_ctxt_switches:")) counts.insert(tid, line.mid(24).trimmed().toLongLong());
    }
    return counts;
}

// Switches between two readings: a thread's growth, all of a new thread's;
// a thread that ended in between is not counted (pool threads that expire).
qint64 SwitchesBetween(const QMap<QString, qint64>& Before, const QMap<QString, qint64>& After)
{
    qint64 sum = 0;
    for (auto it = After.begin(); it != After.end(); ++it) sum += it.value() - Before.value(it.key(), 0);
    return sum;
}

// The threads that woke, by name (/proc/<pid>/task/<tid>/comm) with their count.
QString WokenThreads(qint64 Pid, const QMap<QString, qint64>& Before, const QMap<QString, qint64>& After)
{
    QStringList parts;
    for (auto it = After.begin(); it != After.end(); ++it) {
        const qint64 n = it.value() - Before.value(it.key(), 0);
        if (n <= 0) continue;
        QFile comm(QStringLiteral("/proc/%1/task/%2/comm").arg(Pid).arg(it.key()));
        const QString name = comm.open(QIODevice::ReadOnly) ? QString::fromUtf8(comm.readAll()).trimmed() : it.key();
        parts << QStringLiteral("%1 %2").arg(name).arg(n);
    }
    return parts.join(QStringLiteral(", "));
}

// Sleeps Seconds while the notification area docks what asks.
void SleepServingTray(TestTrayOwner& Tray, int Seconds)
{
    const QDeadlineTimer end(qint64(Seconds) * 1000);
    while (!end.hasExpired()) {
        Tray.ProcessEvents();
        QThread::msleep(200);
    }
}

// The address of the private bus given to the program as its system bus;
// empty: none.
QString gSystemBus;

// Starts the program on Playlist; false with a message when it cannot.
bool StartProgram(QProcess& Velora, const QString& Program, const QString& Playlist)
{
    QProcessEnvironment env = BenchProgramEnv();
    if (!gSystemBus.isEmpty()) env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), gSystemBus);
    Velora.setProcessEnvironment(env);
    Velora.start(Program, {Playlist});
    if (Velora.waitForStarted(10000)) return true;
    std::fprintf(stderr, "cannot start %s\n", qPrintable(Program));
    return false;
}

void Stop(QProcess& Velora)
{
    ::kill(pid_t(Velora.processId()), SIGTERM);
    Velora.waitForFinished(30000);
}

// One run: the program with IniText, wake-ups per minute once it settled;
// Docked tells whether its tray icon docked. A first start writes the
// monitors' sections, whose count-downs then get kCountDownMs, so that no
// wallpaper change falls into the idle time.
constexpr int kCountDownMs = 300000;
double WakeupsPerMinute(const QString& Program, const TempUserDirs& Dirs, const QByteArray& IniText, int SettleSeconds,
                        int IdleSeconds, TestTrayOwner& Tray, bool& Docked)
{
    const RBenchProgramFiles files =
        PrepareBenchProgram(Dirs, QSize(1920, 1080), IniText);
    QProcess velora;
    if (!StartProgram(velora, Program, files.Playlist)) return -1;
    SleepServingTray(Tray, 10);
    Stop(velora);
    QFile ini(files.AppData + QStringLiteral("Velora Wallpaper.ini"));
    if (!ini.open(QIODevice::ReadOnly)) return -1;
    QString text = QString::fromUtf8(ini.readAll());
    ini.close();
    const QRegularExpression startValue(QStringLiteral("CntDown\\.StartValue=\\d+"));
    if (!text.contains(startValue)) {
        std::fprintf(stderr, "the first start left no count-down in the settings\n");
        return -1;
    }
    text.replace(startValue, QStringLiteral("CntDown.StartValue=%1").arg(kCountDownMs));
    if (!ini.open(QIODevice::WriteOnly | QIODevice::Truncate)) return -1;
    ini.write(text.toUtf8());
    ini.close();

    const int dockedBefore = Tray.ProcessEvents();
    if (!StartProgram(velora, Program, files.Playlist)) return -1;
    SleepServingTray(Tray, SettleSeconds);  // start-up, first wallpaper, thumbnails, news check
    Docked = Tray.ProcessEvents() > dockedBefore;
    const QMap<QString, qint64> before = VoluntarySwitches(velora.processId());
    QThread::sleep(unsigned(IdleSeconds));
    const QMap<QString, qint64> after = VoluntarySwitches(velora.processId());
    std::printf("  threads that woke: %s\n", qPrintable(WokenThreads(velora.processId(), before, after)));
    Stop(velora);
    if (before.isEmpty() || after.isEmpty()) return -1;
    return double(SwitchesBetween(before, after)) * 60.0 / IdleSeconds;
}

}  // namespace

int main(int argc, char** argv)
{
    const int idleSeconds = ArgInt(argc, argv, "--idle", 60);
    const int settleSeconds = ArgInt(argc, argv, "--settle", 40);
    const QString program = ArgText(argc, argv, "--program", QStringLiteral(VELORA_WALLPAPER_PROGRAM));
    QProcess bus;
    for (int i = 1; i < argc; ++i)
        if (QByteArray(argv[i]) == "--system-bus") {
            bus.start(QStringLiteral("dbus-daemon"),
                      {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
            if (!bus.waitForReadyRead(5000)) {
                std::fprintf(stderr, "dbus-daemon did not start\n");
                return 1;
            }
            gSystemBus = QString::fromUtf8(bus.readLine()).trimmed();
        }
    TestXServer x;
    if (!StartBenchDisplay(x, QSize(3840, 1080),
                           {{QStringLiteral("B1"), QRect(0, 0, 1920, 1080)}, {QStringLiteral("B2"), QRect(1920, 0, 1920, 1080)}}))
        return 1;
    QApplication app(argc, argv);
    AppData = TAppDataCore::Create(QStringLiteral("VeloraBench"), QString(), true);

    TestTrayOwner tray(x.DisplayName());
    double shown, hidden;
    bool shownDocked = false, hiddenDocked = false;
    {
        TempUserDirs dirs;
        shown = WakeupsPerMinute(program, dirs, "[AppData Settings]\n", settleSeconds, idleSeconds, tray, shownDocked);
    }
    {
        TempUserDirs dirs;
        hidden = WakeupsPerMinute(program, dirs, "[AppData Settings]\nStartMinim=1\nMinimize2Tray=1\n",
                                  settleSeconds, idleSeconds, tray, hiddenDocked);
    }
    std::printf("VeloraWallpaper idle over %d s, %s, wake-ups per minute: main window shown %.0f, hidden in the tray "
                "%.0f%s\n",
                idleSeconds, gSystemBus.isEmpty() ? "no system bus" : "a system bus", shown, hidden,
                hiddenDocked ? "" : " (the tray icon did not dock: the window stayed shown)");
    const QString feh = QStandardPaths::findExecutable(QStringLiteral("feh"));
    if (!feh.isEmpty()) {
        TempUserDirs dirs;
        const RBenchProgramFiles files =
            PrepareBenchProgram(dirs, QSize(1920, 1080), "");
        const double ms = TimeCommand(feh, {QStringLiteral("--no-fehbg"), QStringLiteral("--bg-fill"), files.PictureA, files.PictureB}, 1);
        std::printf("feh --bg-fill, same pictures: %.0f ms, then no process: 0 wake-ups per minute\n", ms);
    } else {
        std::printf("feh is not installed: no peer figure\n");
    }
    if (bus.state() != QProcess::NotRunning) {
        bus.kill();
        bus.waitForFinished();
    }
    return shown < 0 || hidden < 0 ? 1 : 0;
}
