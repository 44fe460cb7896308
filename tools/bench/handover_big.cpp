// A big picture handed to the running VeloraWallpaper from the command line
// (`VeloraWallpaper big.png` as a second start), on a private Xvfb with one
// 1920x1080 monitor: the time from the second start's exec to the picture
// on the screen, beside one reduced decode of the same file in this process
// (what the program cannot do with less), with their ratio; and a start
// handing over nothing, made while the picture decodes: its status and how
// long it took to be answered. The pictures are two PNGs of "--side <n>"
// pixels square (default 20000), of two colours, handed over in turn
// "--rounds <n>" times (default 4); "--program <path>" the program.
#include "BenchCompare.h"
#include "BenchProgram.h"
#include "QuillCore/AppData.h"
#include "QuillVcl/Graph/Loader.h"
#include "QuillVcl/Graph/Loader/Decodes.h"
#include "Platform/Bitmap.h"
#include "support/BigPng.h"
#include "support/TempUserDirs.h"
#include "support/TestXClient.h"
#include "support/TestXServer.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>
#include <csignal>
#include <cstdio>
#include <memory>
#include <unistd.h>

#ifndef VELORA_WALLPAPER_PROGRAM
#define VELORA_WALLPAPER_PROGRAM ""
#endif

namespace {

bool AllNear(XClient& X, const QList<QPoint>& Points, QColor Color)
{
    for (const QRgb px : ScreenPixels(X, Points))
        if (!NearColor(px, Color)) return false;
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    const int side = std::max(1000, ArgInt(argc, argv, "--side", 20000));
    const int rounds = std::max(1, ArgInt(argc, argv, "--rounds", 4));
    const QString program = ArgText(argc, argv, "--program", QStringLiteral(VELORA_WALLPAPER_PROGRAM));
    TestXServer x;
    const QRect m1(0, 0, 1920, 1080);
    if (!StartBenchDisplay(x, QSize(1920, 1080), {{QStringLiteral("B1"), m1}})) return 1;
    TempUserDirs dirs;
    QApplication app(argc, argv);
    AppData = TAppDataCore::Create(QStringLiteral("VeloraBench"), QString(), true);

    const RBenchProgramFiles files = PrepareBenchProgram(dirs, QSize(1920, 1080), QByteArray("[AppData Settings]\n"));
    const QProcessEnvironment env = BenchProgramEnv();
    const QList<QColor> colors{QColor(200, 60, 40), QColor(40, 90, 200)};
    QStringList bigs;
    for (int i = 0; i < colors.size(); ++i) {
        bigs << dirs.Home() + QStringLiteral("/pics/big %1.png").arg(i);
        if (!BigPng::Write(bigs.last(), side, side, colors[i])) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(bigs.last()));
            return 1;
        }
    }
    std::printf("pictures: two %d x %d PNGs of one colour each, %.1f MB\n", side, side,
                double(QFileInfo(bigs.first()).size()) / (1 << 20));

    QProcess velora;
    velora.setProcessEnvironment(env);
    velora.setProcessChannelMode(QProcess::ForwardedChannels);
    velora.start(program, {files.Playlist});
    if (!velora.waitForStarted(10000)) {
        std::fprintf(stderr, "cannot start %s\n", qPrintable(program));
        return 1;
    }
    XClient xc(x.DisplayName());
    QList<QPoint> points = ScreenPoints(m1);
    if (SettledPixels(xc, points, ScreenPixels(xc, points), 2000, 90000).isEmpty()) {
        std::fprintf(stderr, "no first wallpaper within 90 s\n");
        velora.kill();
        return 1;
    }
    points = UncoveredPoints(xc, points, QSize(1920, 1080));
    std::printf("compared at %lld points of the 12 that the program's windows leave free\n",
                static_cast<long long>(points.size()));

    const auto second = [&](const QStringList& Args, int& Status) {
        QProcess p;
        p.setProcessEnvironment(env);
        QElapsedTimer t;
        t.start();
        p.start(program, Args);
        Status = p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        return double(t.nsecsElapsed()) / 1e6;
    };
    std::vector<double> shown, decodes, answers;
    int failedAnswers = 0;
    for (int r = 0; r < rounds; ++r) {
        const int i = r % 2;
        // One reduced decode of the file, as a 1920x1080 fill asks for it.
        int w = 0, h = 0;
        ReducibleShownSize(bigs[i], true, w, h);
        const TJPEGScale scale = CoverScale(w, h, 1920, 1920);
        const double decodeMs = TimeMs([&] {
            std::unique_ptr<TBitmap> bmp(LoadGraph(bigs[i], true, true, scale));
            return bmp && !bmp->Empty();
        });
        decodes.push_back(decodeMs);

        QElapsedTimer t;
        t.start();
        QProcess hand;
        hand.setProcessEnvironment(env);
        hand.start(program, {bigs[i]});
        hand.waitForFinished(60000);
        int status = 0;
        const double answerMs = second({}, status);
        answers.push_back(answerMs);
        if (status != 0) ++failedAnswers;
        double ms = -1;
        while (t.elapsed() < 120000) {
            if (AllNear(xc, points, colors[i])) {
                ms = double(t.nsecsElapsed()) / 1e6;
                break;
            }
            QThread::msleep(5);
        }
        if (ms < 0) {
            std::fprintf(stderr, "round %d: the picture did not show within 120 s\n", r + 1);
            velora.kill();
            return 1;
        }
        shown.push_back(ms);
        std::printf("round %d: command line to picture %.0f ms, one decode %.0f ms, ratio %.2f; a start meanwhile "
                    "answered in %.0f ms (status %d)\n",
                    r + 1, ms, decodeMs, ms / decodeMs, answerMs, status);
    }
    std::printf("command line to the picture on the screen: median %.0f ms; one reduced decode: median %.0f ms; "
                "ratio %.2f\n",
                Median(shown), Median(decodes), Median(shown) / Median(decodes));
    std::printf("a start while the picture decodes: answered in median %.0f ms, %d of %d refused or unanswered\n",
                Median(answers), failedAnswers, rounds);
    ::kill(pid_t(velora.processId()), SIGTERM);
    velora.waitForFinished(60000);
    return 0;
}
