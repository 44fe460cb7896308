// velorass from exec to its first pictures on both monitors of a private
// Xvfb (two 1920x1080 monitors, a playlist of two photographs as 5120x2880
// JPEGs, named in the output), with the program's peak RSS, beside `feh -F`
// on the same picture when feh is installed, the two started in turn
// "--rounds <n>" times (default 5) with the medians and their ratio. A
// warm-up start of each learns what its pictures look like on the screen;
// each timed start begins on a black root and ends when twelve points of
// each monitor it fills show them; then the program's CPU between two pictures
// over an idle minute (the refresh time set above it). "--idle <seconds>"
// sets the idle run (default 60, 0 for none); "--program <path>" the
// program (default: the built one).
#include "BenchCompare.h"
#include "BenchProgram.h"
#include "QuillCore/AppData.h"
#include "VmWallpaperListIO.h"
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
#include <unistd.h>

#ifndef VELORASS_PROGRAM
#define VELORASS_PROGRAM ""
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

// Exec of Program until the pixels at Points are Want (ms, -1 when not within 60 s); PeakKb its VmHWM,
// CpuMs its processor time until then.
double TimeToPictures(QProcess& P, const QString& Program, const QStringList& Args, XClient& Xc,
                      const QList<QPoint>& Points, const QList<QRgb>& Want, long& PeakKb, double& CpuMs)
{
    QElapsedTimer t;
    t.start();
    P.start(Program, Args);
    if (!P.waitForStarted(10000)) return -1;
    PeakKb = 0;
    while (t.elapsed() < 60000) {
        PeakKb = std::max(PeakKb, StatusKb(P.processId(), "VmHWM:"));
        if (SamePixels(ScreenPixels(Xc, Points), Want)) {
            const double ms = double(t.nsecsElapsed()) / 1e6;
            PeakKb = std::max(PeakKb, StatusKb(P.processId(), "VmHWM:"));
            CpuMs = ::CpuMs(P.processId());
            return ms;
        }
        QThread::msleep(5);
    }
    return -1;
}

// What Program shows at Points once it stands (empty when nothing within 60 s).
QList<QRgb> LearnPictures(const QString& Program, const QStringList& Args, XClient& Xc, const QList<QPoint>& Points)
{
    QProcess p;
    p.setProcessEnvironment(BenchProgramEnv());
    p.start(Program, Args);
    if (!p.waitForStarted(10000)) return {};
    const QList<QRgb> want = SettledPixels(Xc, Points, ScreenPixels(Xc, Points), 2000);
    ::kill(pid_t(p.processId()), SIGTERM);
    if (!p.waitForFinished(30000)) {
        p.kill();
        p.waitForFinished(5000);
    }
    return want;
}

void BlackRoot()
{
    QProcess p;
    p.setProcessEnvironment(BenchProgramEnv());
    p.start(QStringLiteral("xsetroot"), {QStringLiteral("-solid"), QStringLiteral("black")});
    p.waitForFinished(10000);
}

}  // namespace

int main(int argc, char** argv)
{
    const int idleSeconds = ArgInt(argc, argv, "--idle", 60);
    const QString program = ArgText(argc, argv, "--program", QStringLiteral(VELORASS_PROGRAM));
    TestXServer x;
    const QRect m1(0, 0, 1920, 1080), m2(1920, 0, 1920, 1080);
    if (!StartBenchDisplay(x, QSize(3840, 1080), {{QStringLiteral("S1"), m1}, {QStringLiteral("S2"), m2}})) return 1;
    TempUserDirs dirs;
    QApplication app(argc, argv);
    AppData = TAppDataCore::Create(QStringLiteral("VeloraBench"), QString(), true);

    const QString h = dirs.Home();
    QDir().mkpath(h + QStringLiteral("/pics"));
    const QSize size(5120, 2880);
    const QString a = BenchPhoto(h + QStringLiteral("/pics/a.jpg"), 0, size);
    const QString b = BenchPhoto(h + QStringLiteral("/pics/b.jpg"), 1, size);
    SayBenchPhoto(QStringLiteral("a.jpg ") + BenchPhotoText(0, size, TBenchFormat::Jpeg));
    SayBenchPhoto(QStringLiteral("b.jpg ") + BenchPhotoText(1, size, TBenchFormat::Jpeg));
    TWallpaperBase::DownloadFolder = h + QStringLiteral("/dl/");
    {
        TWallpaperListIO list;
        list.Add(TWallpaper::MakeWallpaper(a, false));
        list.Add(TWallpaper::MakeWallpaper(b, false));
        list.SavePlaylist(h + QStringLiteral("/bench.Velora"), 0, 0);  // named as the last playlist
    }
    // No picture change during the idle minute.
    const QString appData = dirs.DataHome() + QStringLiteral("/Velora ScreenSaver/");
    QDir().mkpath(appData);
    QFile ini(appData + QStringLiteral("Velora ScreenSaver.ini"));
    if (ini.open(QIODevice::WriteOnly))
        ini.write(QByteArray("[SSaverObj]\nRefreshTime=") + QByteArray::number(idleSeconds + 30) + "\n");
    ini.close();

    XClient xc(x.DisplayName());
    if (QStandardPaths::findExecutable(QStringLiteral("xsetroot")).isEmpty()) {
        std::fprintf(stderr, "xsetroot is not installed (x11-xserver-utils)\n");
        return 1;
    }
    const QList<QPoint> points = ScreenPoints(m1) + ScreenPoints(m2), fehPoints = ScreenPoints(m1);
    const int rounds = std::max(1, ArgInt(argc, argv, "--rounds", 5));
    const QString feh = QStandardPaths::findExecutable(QStringLiteral("feh"));
    BlackRoot();
    const QList<QRgb> want = LearnPictures(program, {}, xc, points);
    if (want.isEmpty()) {
        std::fprintf(stderr, "warm-up: velorass showed no pictures\n");
        return 1;
    }
    QList<QRgb> fehWant;
    if (!feh.isEmpty()) {
        BlackRoot();
        fehWant = LearnPictures(feh, {QStringLiteral("-F"), a}, xc, fehPoints);
    }
    std::vector<double> ours, oursCpu, peers, peersCpu;
    long peak = 0, fehPeak = 0;
    double idlePct = -1;
    for (int r = 0; r < rounds; ++r) {
        QProcess saver;
        saver.setProcessEnvironment(BenchProgramEnv());
        long kb = 0;
        double cpuMs = -1;
        BlackRoot();
        const double ms = TimeToPictures(saver, program, {}, xc, points, want, kb, cpuMs);
        if (ms < 0) {
            std::fprintf(stderr, "velorass showed no pictures: %s\n", saver.readAll().constData());
            saver.kill();
            saver.waitForFinished(5000);
            return 1;
        }
        ours.push_back(ms);
        oursCpu.push_back(cpuMs);
        peak = std::max(peak, kb);
        if (r == rounds - 1 && idleSeconds > 0) {
            QThread::sleep(2);
            const double ms = IdleCpuMs(saver.processId(), idleSeconds);
            idlePct = ms < 0 ? -1 : ms / 10.0 / idleSeconds;
        }
        ::kill(pid_t(saver.processId()), SIGTERM);
        saver.waitForFinished(30000);
        std::printf("round %d: velorass %.0f ms (CPU %.0f ms)", r + 1, ms, cpuMs);
        if (!fehWant.isEmpty()) {
            BlackRoot();
            QProcess f;
            f.setProcessEnvironment(BenchProgramEnv());
            double fehCpu = -1;
            const double fehMs =
                TimeToPictures(f, feh, {QStringLiteral("-F"), a}, xc, fehPoints, fehWant, kb, fehCpu);
            f.kill();
            f.waitForFinished(5000);
            if (fehMs >= 0) {
                peers.push_back(fehMs);
                peersCpu.push_back(fehCpu);
                fehPeak = std::max(fehPeak, kb);
                std::printf(", feh -F %.0f ms (CPU %.0f ms), ratio %.2f", fehMs, fehCpu, ms / fehMs);
            }
        }
        std::printf("\n");
    }

    const double firstMs = Median(ours);
    std::printf("velorass exec to first pictures on 2 monitors (two 5120x2880 JPEG photographs): median %.0f ms of %d (CPU until then: "
                "median %.0f ms), peak RSS %ld kB\n",
                firstMs, rounds, Median(oursCpu), peak);
    if (!peers.empty())
        std::printf("feh -F, a.jpg, one monitor: median %.0f ms (CPU %.0f ms), peak RSS %ld kB, ratio ours/feh "
                    "%.2f\n",
                    Median(peers), Median(peersCpu), fehPeak, firstMs / Median(peers));
    else
        std::printf("feh is not installed: no peer figure\n");
    if (idleSeconds > 0)
        std::printf("CPU between pictures over %d s: %.2f %% of one core\n", idleSeconds, idlePct);
    return 0;
}
