// The monitor tiles' preview beside the change it follows, on a private Xvfb
// with two monitors (1920x1080 and 2560x1440) in the main window's monitors
// panel: a 5120x2880 JPEG from the command to the picture on screen at both
// viewports (decoded on workers, then the desktop window and the root
// window's hand-over; the slideshow, no transition, clone style), and
// the previews of both tiles made from the monitors' fitted pictures, each
// timed on its own. The previews are shrunk on pool threads: the main
// thread's share (handing the requests over, landing the results) is timed
// apart from the pool threads' wall and CPU time. Goal: the previews cost the
// main thread under 5 % of the change.
#include "Animations/EffectClasses.h"
#include "BenchCompare.h"
#include "BenchTwoMonitors.h"
#include "PluginRegistry.h"
#include "QuillCore/AppData.h"
#include "VmDesktop.h"
#include "VmMonitorEx.h"
#include "VmMonitorVis.h"
#include "VmMonitors.h"
#include "VmMonitorsPnl.h"
#include "VmPlayList.h"
#include "VmWallpaper.h"
#include "pluginSlideshow.h"
#include "Platform/DesktopWindow.h"
#include "Platform/MainThread.h"
#include "Platform/Monitors.h"
#include "support/TempUserDirs.h"
#include "support/TestXServer.h"
#include "Platform/LongWorkPool.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

TestXServer gServer;

double CpuMs(clockid_t Clock)
{
    timespec ts{};
    clock_gettime(Clock, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

}  // namespace

int main(int argc, char** argv)
{
    if (!StartBenchDesktop(gServer)) return 1;
    QApplication app(argc, argv);
    {
        TempUserDirs dirs;
        StartBenchAppData();
        InstallMonitorTiles();
        QTemporaryDir dir;
        const QStringList files = MakeBigPictures(dir.path());
        TWallpaperBase::DownloadFolder = dir.path() + QStringLiteral("/dl/");
        RefreshScreen();

        TPlayList grid;
        grid.AutoSave = false;
        for (const QString& f : files) grid.Wallpapers()->Add(TWallpaper::MakeWallpaper(f, false));
        TMonitorsPnl panel;
        panel.resize(700, 300);
        panel.SetPlaylist(&grid);
        panel.UpdateMonitors(false);
        TMonitorsEx& list = *panel.Monitors();
        list.SetSpanStyle(ssClone);
        panel.ArrangeTiles();
        for (int i = 0; i < list.Count(); ++i)
            if (list.Items(i)->Visible()) list.Items(i)->CreatePlugin(efSlideShow, false);
        // Waits for the preview jobs, then lands their results.
        const auto settle = [] {
            LongWorkPool().waitForDone();
            RunQueuedCalls();
        };
        std::vector<double> change, request, apply, workerWall, workerCpu;
        bool arrived = true;
        for (int run = 0; run < 9; ++run) {
            TWallpaper* item = grid.Wallpapers()->Items(run & 1);
            settle();
            // To the picture on screen: the decodes landed, the still handed
            // over, the server through with the window's parts.
            const auto onScreen = [&] {
                for (int i = 0; i < list.Count(); ++i)
                    if (auto* show = dynamic_cast<TPlgSlideshow*>(list.Items(i)->PluginObj());
                        show && list.Items(i)->Visible() && show->PictureDecoding())
                        return false;
                return !list.StillPending();
            };
            const double ms = TimeMs([&] {
                bool over = false;
                QTimer limit;
                limit.setSingleShot(true);
                QObject::connect(&limit, &QTimer::timeout, [&] { over = true; });
                limit.start(60000);
                list.ApplyCurWallpaper(item);
                while (!onScreen() && !over)
                    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
                if (over) return false;
                FlushDesktopHandover();
                TDesktopWindow::FinishAll();
                return true;
            });
            if (ms < 0) {
                std::printf("root window did not show the new picture\n");
                return 1;
            }
            change.push_back(ms);
            settle();
            // Main thread: handing both requests over ...
            const double cpu0 = CpuMs(CLOCK_PROCESS_CPUTIME_ID), main0 = CpuMs(CLOCK_THREAD_CPUTIME_ID);
            QElapsedTimer wall;
            wall.start();
            request.push_back(TimeMs([&] {
                for (int i = 0; i < list.Count(); ++i)
                    if (list.Items(i)->Visible()) list.Items(i)->UpdatePreviewViewport();
                return true;
            }));
            // ... the pool threads shrinking (their CPU: the process's less the main thread's) ...
            LongWorkPool().waitForDone();
            workerWall.push_back(double(wall.nsecsElapsed()) / 1e6);
            workerCpu.push_back((CpuMs(CLOCK_PROCESS_CPUTIME_ID) - cpu0) - (CpuMs(CLOCK_THREAD_CPUTIME_ID) - main0));
            // ... and landing the results on the tiles.
            apply.push_back(TimeMs([&] {
                RunQueuedCalls();
                return true;
            }));
            for (int i = 0; i < list.Count(); ++i)
                if (auto* vis = dynamic_cast<TMonitorVis*>(list.Items(i)->VisMonitor());
                    vis && list.Items(i)->Visible() && vis->PreviewPending())
                    arrived = false;
        }
        if (!arrived) {
            std::printf("a tile preview did not arrive\n");
            return 1;
        }
        FlushDesktopHandover();
        QString tiles;
        int shown = 0;
        for (int i = 0; i < list.Count(); ++i)
            if (!list.Items(i)->Visible()) continue;
            else if (++shown; auto* vis = dynamic_cast<TMonitorVis*>(list.Items(i)->VisMonitor()))
                tiles += QStringLiteral(" %1x%2").arg(vis->Preview().width()).arg(vis->Preview().height());
        const double c = Median(change), rq = Median(request), ap = Median(apply);
        const double mainMs = rq + ap;
        std::printf("5120x2880 JPEG on %d monitors (clone): change %.1f ms; both tile previews (%s): main thread "
                    "%.3f ms (requests %.3f + results %.3f) = %.2f %% of the change (goal under 5 %%); "
                    "pool threads %.2f ms wall, %.2f ms CPU (%.1f %% of the change)\n",
                    shown, c, qPrintable(tiles.trimmed()), mainMs, rq, ap, c > 0 ? 100.0 * mainMs / c : 0.0,
                    Median(workerWall), Median(workerCpu), c > 0 ? 100.0 * Median(workerCpu) / c : 0.0);
    }
    gServer.Stop();
    return 0;
}
