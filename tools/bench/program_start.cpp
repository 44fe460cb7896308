// VeloraWallpaper from exec to its first wallpaper on both monitors of a
// private Xvfb (two 1920x1080 monitors, a playlist of two photographs as
// 3840x2160 JPEGs, named in the output),
// with the program's peak RSS, beside `feh --bg-fill` of the same pictures
// when feh is installed, the two started in turn "--rounds <n>" times
// (default 5) with the medians and their ratio, and the program's CPU and
// RSS half a second later (its late work done); then its CPU over an idle
// minute, and the time from SIGTERM to its exit.
// "--idle <seconds>" sets the idle run (default 60, 0 for none);
// "--program <path>" the program (default: the built one); "--ini-mb <n>"
// pads the INI file with n MB of other sections.
// A warm-up start learns what the wallpaper looks like on the screen; each
// timed start begins on a black root and ends when the points of a 4 x 3
// grid on each monitor that the program's windows leave free show it.
#include "BenchCompare.h"
#include "BenchProgram.h"
#include "VmPlayList.h"
#include "QuillCore/AppData.h"
#include "support/TempUserDirs.h"
#include "support/TestXClient.h"
#include "support/TestXServer.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <cstdio>
#include <unistd.h>

#ifndef VELORA_WALLPAPER_PROGRAM
#define VELORA_WALLPAPER_PROGRAM ""
#endif

namespace {

long StatusKb(qint64 Pid, const char* Key)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(Pid));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(Key)) return line.mid(int(qstrlen(Key))).trimmed().split(' ').first().toLong();
    return -1;
}

}  // namespace

int main(int argc, char** argv)
{
    const int idleSeconds = ArgInt(argc, argv, "--idle", 60);
    const int iniMb = ArgInt(argc, argv, "--ini-mb", 0);
    const QString program = ArgText(argc, argv, "--program", QStringLiteral(VELORA_WALLPAPER_PROGRAM));
    TestXServer x;
    const QRect m1(0, 0, 1920, 1080), m2(1920, 0, 1920, 1080);
    if (!StartBenchDisplay(x, QSize(3840, 1080), {{QStringLiteral("B1"), m1}, {QStringLiteral("B2"), m2}})) return 1;
    TempUserDirs dirs;
    QApplication app(argc, argv);
    AppData = TAppDataCore::Create(QStringLiteral("VeloraBench"), QString(), true);

    const QString h = dirs.Home();
    QByteArray iniText("[AppData Settings]\n");
    for (int i = 0; iniText.size() < qint64(iniMb) << 20; ++i)
        iniText += QByteArray("\n[Kept ") + QByteArray::number(i) + "]\nName=" + QByteArray(60, 'k') + "\nValue=" +
                   QByteArray::number(i * 7) + "\n";
    const RBenchProgramFiles files = PrepareBenchProgram(dirs, QSize(3840, 2160), iniText);
    const QString a = files.PictureA, b = files.PictureB, list = files.Playlist, appData = files.AppData;
    const QProcessEnvironment env = BenchProgramEnv();

    XClient xc(x.DisplayName());
    QList<QPoint> points = ScreenPoints(m1) + ScreenPoints(m2);
    const QString xsetroot = QStandardPaths::findExecutable(QStringLiteral("xsetroot"));
    const auto blackRoot = [&] {
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(xsetroot, {QStringLiteral("-solid"), QStringLiteral("black")});
        p.waitForFinished(10000);
    };
    if (xsetroot.isEmpty()) {
        std::fprintf(stderr, "xsetroot is not installed (x11-xserver-utils)\n");
        return 1;
    }
    // The warm-up: what the first wallpaper looks like once it stands.
    QList<QRgb> want;
    {
        blackRoot();
        QProcess velora;
        velora.setProcessEnvironment(env);
        velora.start(program, {list});
        if (!velora.waitForStarted(10000)) {
            std::fprintf(stderr, "cannot start %s\n", qPrintable(program));
            return 1;
        }
        want = SettledPixels(xc, points, ScreenPixels(xc, points), 2000, 90000);
        // Only where the wallpaper shows: the main window and the splash
        // come and go over it.
        points = UncoveredPoints(xc, points, QSize(3840, 1080));
        want = ScreenPixels(xc, points);
        std::printf("compared at %lld points of the 24 that the program's windows leave free\n",
                    static_cast<long long>(points.size()));
        ::kill(pid_t(velora.processId()), SIGTERM);
        velora.waitForFinished(60000);
        if (want.isEmpty()) {
            std::fprintf(stderr, "warm-up: no wallpaper within 90 s\n");
            return 1;
        }
    }
    const QString feh = QStandardPaths::findExecutable(QStringLiteral("feh"));
    const int rounds = std::max(1, ArgInt(argc, argv, "--rounds", 5));
    std::vector<double> ours, oursCpu, peers, settledCpu;
    long peak = 0, settledRss = 0;
    double idlePct = -1, stopMs = -1;
    int exitCode = -1;
    for (int r = 0; r < rounds; ++r) {
        blackRoot();
        QProcess velora;
        velora.setProcessEnvironment(env);
        velora.setProcessChannelMode(QProcess::ForwardedChannels);
        QElapsedTimer t;
        t.start();
        velora.start(program, {list});
        if (!velora.waitForStarted(10000)) {
            std::fprintf(stderr, "cannot start %s\n", qPrintable(program));
            return 1;
        }
        long kb = 0;
        double ms = -1, cpuMs = -1;
        while (t.elapsed() < 60000) {
            kb = std::max(kb, StatusKb(velora.processId(), "VmHWM:"));
            if (SamePixels(ScreenPixels(xc, points), want)) {
                ms = double(t.nsecsElapsed()) / 1e6;
                cpuMs = CpuMs(velora.processId());
                break;
            }
            QThread::msleep(5);
        }
        kb = std::max(kb, StatusKb(velora.processId(), "VmHWM:"));
        peak = std::max(peak, kb);
        if (ms < 0) {
            std::fprintf(stderr, "round %d: no wallpaper within 60 s\n", r + 1);
            velora.kill();
            velora.waitForFinished(5000);
            return 1;
        }
        ours.push_back(ms);
        oursCpu.push_back(cpuMs);
        if (r == rounds - 1 && idleSeconds > 0) {
            // Idle: the count-downs run, nothing else should.
            QThread::sleep(2);
            const double ms = IdleCpuMs(velora.processId(), idleSeconds);
            idlePct = ms < 0 ? -1 : ms / 10.0 / idleSeconds;
        } else {
            QThread::msleep(500);  // the start's late work, then the end
            // What the start cost in all, its late work (the root window's
            // picture, icons) included.
            settledCpu.push_back(CpuMs(velora.processId()));
            settledRss = std::max(settledRss, StatusKb(velora.processId(), "VmRSS:"));
        }
        QElapsedTimer stop;
        stop.start();
        ::kill(pid_t(velora.processId()), SIGTERM);
        velora.waitForFinished(60000);
        stopMs = double(stop.nsecsElapsed()) / 1e6;
        exitCode = velora.exitCode();
        std::printf("round %d: ours %.0f ms (CPU %.0f ms), peak RSS %ld kB", r + 1, ms, cpuMs, kb);
        if (!feh.isEmpty()) {
            const double fehMs = TimeCommand(feh, {QStringLiteral("--no-fehbg"), QStringLiteral("--bg-fill"), a, b}, 1);
            if (fehMs >= 0) {
                peers.push_back(fehMs);
                std::printf(", feh --bg-fill %.0f ms, ratio %.2f", fehMs, ms / fehMs);
            }
        }
        std::printf("\n");
    }

    const double firstMs = Median(ours);
    std::printf("VeloraWallpaper exec to first wallpaper on 2 monitors: median %.0f ms of %d (its CPU until then: median "
                "%.0f ms), peak RSS %ld kB\n",
                firstMs, rounds, Median(oursCpu), peak);
    if (!settledCpu.empty())
        std::printf("0.5 s later, with the start's late work: CPU median %.0f ms, RSS %ld kB (largest)\n",
                    Median(settledCpu), settledRss);
    if (!peers.empty())
        std::printf("feh --bg-fill, same pictures (to its exit): median %.0f ms, ratio ours/feh %.2f\n", Median(peers),
                    firstMs / Median(peers));
    else
        std::printf("feh is not installed: no peer figure\n");
    if (idleSeconds > 0) std::printf("idle CPU over %d s: %.2f %% of one core\n", idleSeconds, idlePct);
    std::printf("SIGTERM to exit: %.0f ms (status %d), INI file %.1f MB\n", stopMs, exitCode,
                double(QFileInfo(appData + QStringLiteral("Velora Wallpaper.ini")).size()) / (1 << 20));
    return 0;
}
