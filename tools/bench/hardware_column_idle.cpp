// VeloraWallpaper showing a still picture on a private Xvfb (one 1920x1080
// monitor, 5-minute count-down): its CPU time (utime + stime) over an idle
// window without overlays, then conky drawing the hardware column's lines
// every second over the picture the program left on the desktop, then the
// program again with the column switched on in its monitor's section; the
// ratio of ours with the column to conky. Xvfb has no window manager, so the
// program's main window stays mapped (its count-down ring repaints once a
// second and the CPU load is sampled every 2 s in both of our runs).
// conky is Debian's conky-std, installed by scripts/install-deps.sh --bench.
// "--idle <seconds>" sets each idle window (default 60); "--program <path>"
// the program; "--conky <path>" conky; "--shots <folder>" keeps screenshots
// of the desktop in each run (ImageMagick's import).
#include "BenchProgram.h"
#include "QuillCore/AppData.h"
#include "support/TempUserDirs.h"
#include "support/TestXServer.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <csignal>
#include <cstdio>
#include <unistd.h>

#ifndef VELORA_WALLPAPER_PROGRAM
#define VELORA_WALLPAPER_PROGRAM ""
#endif
#ifndef VELORA_FETCH_CONKY
#define VELORA_FETCH_CONKY ""
#endif
#ifndef VELORA_BENCH_TOOLS
#define VELORA_BENCH_TOOLS ""
#endif

namespace {

// The hardware column's standard lines as conky text, left-aligned 350 px
// from the right edge from y 80 on, Arial 8 bold white with a shadow.
// Facts the column reads once are read once here too (execi).
QByteArray ConkyConfig(int ScreenWidth)
{
    return QStringLiteral(R"(conky.config = {
    out_to_x = true, own_window = true, own_window_type = 'desktop',
    own_window_transparent = true, own_window_hints = 'undecorated,below,sticky,skip_taskbar,skip_pager',
    double_buffer = true, background = false, update_interval = 1, total_run_times = 0,
    alignment = 'top_left', gap_x = %1, gap_y = 80, minimum_width = 340,
    use_xft = true, font = 'Arial:bold:size=8', default_color = 'white',
    draw_shades = true, default_shade_color = 'black', draw_borders = false,
    out_to_console = false, out_to_stderr = false,
}
conky.text = [[
/ free space: ${fs_free /}
Up time: ${uptime}
OS version: ${execi 86400 . /etc/os-release; echo "$PRETTY_NAME"} ${kernel}
CPU: ${execi 86400 grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//'}/${execi 86400 grep -m1 vendor_id /proc/cpuinfo | cut -d: -f2 | tr -d ' '}/${freq}MHz
Physical mem: ${memmax}

Logon name: ${execi 86400 whoami}
Computer name: ${nodename}
]]
)")
        .arg(ScreenWidth - 350)
        .toUtf8();
}

// The monitors' sections of the program's INI file with the column switched
// on; the number of sections changed.
int SwitchHardwareColumnOn(const QString& IniPath)
{
    QFile f(IniPath);
    if (!f.open(QIODevice::ReadOnly)) return 0;
    QList<QByteArray> lines = f.readAll().split('\n');
    f.close();
    int changed = 0;
    for (QByteArray& line : lines)
        if (line.startsWith("HardwSpecs.Show=")) {
            line = "HardwSpecs.Show=1";
            ++changed;
        }
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 0;
    f.write(lines.join('\n'));
    return changed;
}

void Screenshot(const QString& Folder, const QString& Name)
{
    if (Folder.isEmpty()) return;
    const QString import = QStandardPaths::findExecutable(QStringLiteral("import"));
    if (import.isEmpty()) {
        std::printf("ImageMagick's import is not installed: no screenshot\n");
        return;
    }
    QDir().mkpath(Folder);
    const QString path = QDir(Folder).filePath(Name);
    QProcess::execute(import, {QStringLiteral("-window"), QStringLiteral("root"), path});
    std::printf("screenshot %s\n", qPrintable(path));
}

void Stop(QProcess& P)
{
    ::kill(pid_t(P.processId()), SIGTERM);
    if (!P.waitForFinished(30000)) {
        P.kill();
        P.waitForFinished(5000);
    }
}

QString FindConky(const QString& Given)
{
    return Given.isEmpty() ? QStandardPaths::findExecutable(QStringLiteral("conky")) : Given;
}

}  // namespace

int main(int argc, char** argv)
{
    const int idle = std::max(5, ArgInt(argc, argv, "--idle", 60));
    const QString program = ArgText(argc, argv, "--program", QStringLiteral(VELORA_WALLPAPER_PROGRAM));
    const QString shots = ArgText(argc, argv, "--shots", QString());
    const QString conky = FindConky(ArgText(argc, argv, "--conky", QString()));
    TestXServer x;
    const QSize screen(1920, 1080);
    if (!StartBenchDisplay(x, screen, {{QStringLiteral("H1"), QRect(QPoint(0, 0), screen)}})) return 1;
    QApplication app(argc, argv);
    AppData = TAppDataCore::Create(QStringLiteral("VeloraBench"), QString(), true);

    TempUserDirs dirs;
    const RBenchProgramFiles files = PrepareBenchProgram(dirs, screen,
                                                         "[AppData Settings]\nStartMinim=1\nMinimize2Tray=1\n");
    const QString ini = files.AppData + QStringLiteral("Velora Wallpaper.ini");
    QProcess velora;
    velora.setProcessEnvironment(BenchProgramEnv());
    velora.setProcessChannelMode(QProcess::ForwardedChannels);
    // One idle window of the program on the still picture; -1 when it failed.
    auto runOurs = [&](const QString& Shot) {
        velora.start(program, {files.Playlist});
        if (!velora.waitForStarted(10000)) {
            std::fprintf(stderr, "cannot start %s\n", qPrintable(program));
            return -1.0;
        }
        QThread::sleep(15);  // start-up, the first picture
        Screenshot(shots, Shot);
        const double ms = IdleCpuMs(velora.processId(), idle);
        Stop(velora);
        return ms;
    };
    // The first run writes the monitor's section (the column off) and leaves
    // the plain picture on the desktop for conky.
    const double plain = runOurs(QStringLiteral("velora-plain.png"));
    if (plain < 0) return 1;
    std::printf("VeloraWallpaper, still picture without overlays, %d s: %.0f ms CPU (%.3f %% of one core)\n", idle,
                plain, plain / (idle * 10.0));

    double theirs = -1;
    if (conky.isEmpty()) {
        std::printf("conky is not installed (scripts/install-deps.sh --bench): no peer figure\n");
    } else {
        const QString cfg = dirs.Home() + QStringLiteral("/conky.conf");
        QFile c(cfg);
        if (!c.open(QIODevice::WriteOnly)) return 1;
        c.write(ConkyConfig(screen.width()));
        c.close();
        QProcess peer;
        peer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        peer.setStandardOutputFile(QProcess::nullDevice());
        peer.start(conky, {QStringLiteral("-c"), cfg});
        if (peer.waitForStarted(10000)) {
            QThread::sleep(5);  // its start-up is not counted
            Screenshot(shots, QStringLiteral("conky-same-lines.png"));
            theirs = IdleCpuMs(peer.processId(), idle);
            if (peer.waitForFinished(0))
                theirs = -1;  // it ended during the window
            else
                Stop(peer);
        }
        if (theirs < 0)
            std::printf("conky did not run (exit %d): no peer figure\n", peer.exitCode());
        else
            std::printf("conky (%s), same lines every second, %d s: %.0f ms CPU (%.3f %% of one core)\n",
                        qPrintable(conky), idle, theirs, theirs / (idle * 10.0));
    }

    if (SwitchHardwareColumnOn(ini) == 0) {
        std::fprintf(stderr, "no monitor section with HardwSpecs.Show in %s\n", qPrintable(ini));
        return 1;
    }
    const double ours = runOurs(QStringLiteral("velora-hardware-column.png"));
    if (ours < 0) return 1;
    std::printf("VeloraWallpaper, still picture with the hardware column, %d s: %.0f ms CPU (%.3f %% of one core)\n",
                idle, ours, ours / (idle * 10.0));
    if (theirs > 0)
        std::printf("ours / conky = %.3f\n", ours / theirs);
    else if (theirs == 0)
        std::printf("ours / conky: conky used no measurable CPU\n");
    return 0;
}
