// Global hot key to the new picture on both monitors: VeloraWallpaper on a
// private Xvfb with two 2560x1440 monitors and a playlist of two 5120x2880
// JPEGs; XTest types Ctrl+Alt+N (the default next-wallpaper key) and a
// second client polls the root window until both monitors show the other
// picture. Beside it `feh --bg-fill` of the same picture when feh is
// installed. Then the program's CPU over an idle stretch with the text tray
// icon counting down in a small notification area. "--idle <seconds>"
// (default 60), "--runs <n>" (default 5), "--program <path>",
// "--transition <n>": the monitors' slide transition (RSlideParams.SlideDir,
// default 0: none, so the figure is the change itself and not the length
// of a chosen effect; 2 is the slideshow's own default, the slide up).
#include "BenchCompare.h"
#include "BenchProgram.h"
#include "VmPlayList.h"
#include "QuillCore/AppData.h"
#include "support/TempUserDirs.h"
#include "support/TestTrayOwner.h"
#include "support/TestXClient.h"
#include "support/TestXServer.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <csignal>
#include <cstdio>
#include <unistd.h>
// Xlib last: its macros clash with the headers above.

#ifndef VELORA_WALLPAPER_PROGRAM
#define VELORA_WALLPAPER_PROGRAM ""
#endif

int main(int argc, char** argv)
{
    const int idleSeconds = ArgInt(argc, argv, "--idle", 60);
    const int runs = std::max(1, ArgInt(argc, argv, "--runs", 5));
    const QString program = ArgText(argc, argv, "--program", QStringLiteral(VELORA_WALLPAPER_PROGRAM));
    const int transition = ArgInt(argc, argv, "--transition", 0);
    TestXServer& x = TestXServer::Shared();
    const QRect m1(0, 0, 2560, 1440), m2(2560, 0, 2560, 1440);
    if (!StartBenchDisplay(x, QSize(5120, 1440), {{QStringLiteral("H1"), m1}, {QStringLiteral("H2"), m2}})) return 1;
    TempUserDirs dirs;
    QApplication app(argc, argv);
    AppData = TAppDataCore::Create(QStringLiteral("VeloraBench"), QString(), true);

    const QString h = dirs.Home();
    const QColor c1(200, 120, 40), c2(40, 120, 200);
    QByteArray ini = "[AppData Settings]\n[frmSettings]\nchkTextTrayIcon=1\nchkAnimTrayIcon=0\n";
    for (const char* monitor : {"H1", "H2"})
        ini += QByteArray("[") + monitor + "]\nRSlideParams.TimingType=0\nRSlideParams.SlideDir=" +
               QByteArray::number(transition) + "\n";
    const RBenchProgramFiles files = PrepareBenchProgram(dirs, c1, c2, QSize(5120, 2880), 64, ini);
    const QString a = files.PictureA, b = files.PictureB, list = files.Playlist, appData = files.AppData;
    const QProcessEnvironment env = BenchProgramEnv();

    TestTrayOwner tray;
    XClient xc(x.DisplayName());
    auto pixel = [&](const QPoint& p) { return xc.Grab(xc.Root(), QRect(p, QSize(1, 1))).pixel(0, 0); };
    const QPoint p1(60, 1400), p2(m2.center());
    auto showing = [&](QColor c) { return NearColor(pixel(p1), c) && NearColor(pixel(p2), c); };

    QProcess velora;
    velora.setProcessEnvironment(env);
    velora.start(program, {list});
    if (!velora.waitForStarted(10000)) {
        std::fprintf(stderr, "cannot start %s\n", qPrintable(program));
        return 1;
    }
    QElapsedTimer start;
    start.start();
    while (!showing(c1) && start.elapsed() < 90000) QThread::msleep(20);
    QThread::msleep(1500);  // the start-up's queued work is over

    std::vector<double> times;
    QColor expect = c2;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        xc.TypeQtCombo({Qt::Key_Control, Qt::Key_Alt, Qt::Key_N});
        while (!showing(expect) && t.elapsed() < 20000) QThread::usleep(500);
        if (!showing(expect)) break;
        times.push_back(double(t.nsecsElapsed()) / 1e6);
        expect = expect == c2 ? c1 : c2;
        QThread::msleep(300);
    }
    tray.ProcessEvents();

    QThread::sleep(2);
    const qint64 before = CpuTicks(velora.processId());
    QThread::sleep(unsigned(idleSeconds));
    tray.ProcessEvents();
    const qint64 after = CpuTicks(velora.processId());
    const double idlePct =
        before < 0 || after < 0 ? -1 : 100.0 * double(after - before) / double(sysconf(_SC_CLK_TCK)) / idleSeconds;
    ::kill(pid_t(velora.processId()), SIGTERM);
    velora.waitForFinished(30000);

    double fehMs = -1;
    const QString feh = QStandardPaths::findExecutable(QStringLiteral("feh"));
    if (!feh.isEmpty()) fehMs = TimeCommand(feh, {QStringLiteral("--no-fehbg"), QStringLiteral("--bg-fill"), b});

    if (times.empty()) {
        std::printf("Ctrl+Alt+N changed nothing within 20 s (is the hot key registered?)\n");
        return 1;
    }
    const double ours = Median(times);
    std::printf("hot key to the new 5120x2880 picture on 2 monitors, transition %d: median %.0f ms of %zu (goal < 150 "
                "ms)\n",
                transition, ours, times.size());
    if (fehMs >= 0) std::printf("feh --bg-fill, same picture: %.0f ms, ratio ours/feh %.2f\n", fehMs, ours / fehMs);
    else std::printf("feh is not installed: no peer figure\n");
    std::printf("idle CPU over %d s, text tray icon counting down: %.2f %% of one core\n", idleSeconds, idlePct);
    return 0;
}
