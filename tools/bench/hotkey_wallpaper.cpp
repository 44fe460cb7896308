// Global hot key to the new picture on both monitors: VeloraWallpaper on a
// private Xvfb with two 2560x1440 monitors and a playlist of two
// photographs as 5120x2880 JPEGs (named in the output); XTest types
// Ctrl+Alt+N (the default next-wallpaper key) and a second client polls the
// root window until twelve points of each monitor show the other picture as
// it looked after the first press. Beside it `feh --bg-fill` of the same picture when feh is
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
    QByteArray ini = "[AppData Settings]\n[frmSettings]\nchkTextTrayIcon=1\nchkAnimTrayIcon=0\n";
    for (const char* monitor : {"H1", "H2"})
        ini += QByteArray("[") + monitor + "]\nRSlideParams.TimingType=0\nRSlideParams.SlideDir=" +
               QByteArray::number(transition) + "\n";
    const RBenchProgramFiles files = PrepareBenchProgram(dirs, QSize(5120, 2880), ini);
    const QString a = files.PictureA, b = files.PictureB, list = files.Playlist, appData = files.AppData;
    const QProcessEnvironment env = BenchProgramEnv();

    TestTrayOwner tray;
    XClient xc(x.DisplayName());
    const QList<QPoint> points = ScreenPoints(m1) + ScreenPoints(m2);
    auto showing = [&](const QList<QRgb>& Want) { return SamePixels(ScreenPixels(xc, points), Want); };

    QProcess velora;
    velora.setProcessEnvironment(env);
    velora.start(program, {list});
    if (!velora.waitForStarted(10000)) {
        std::fprintf(stderr, "cannot start %s\n", qPrintable(program));
        return 1;
    }
    // The first picture once it stands and the start-up's queued work is over;
    // the other one after a first press, not timed.
    const QList<QRgb> first = SettledPixels(xc, points, ScreenPixels(xc, points), 2000, 90000);
    xc.TypeQtCombo({Qt::Key_Control, Qt::Key_Alt, Qt::Key_N});
    const QList<QRgb> second = first.isEmpty() ? first : SettledPixels(xc, points, first, 1500, 20000);
    std::vector<double> times;
    QList<QRgb> expect = first;
    for (int i = 0; i < runs && !second.isEmpty(); ++i) {
        QElapsedTimer t;
        t.start();
        xc.TypeQtCombo({Qt::Key_Control, Qt::Key_Alt, Qt::Key_N});
        while (!showing(expect) && t.elapsed() < 20000) QThread::usleep(500);
        if (!showing(expect)) break;
        times.push_back(double(t.nsecsElapsed()) / 1e6);
        expect = expect == first ? second : first;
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
