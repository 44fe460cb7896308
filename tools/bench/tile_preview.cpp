// The monitor tiles' preview beside the change it follows, on a private Xvfb
// with two monitors (1920x1080 and 2560x1440) in the main window's monitors
// panel: a 5120x2880 JPEG from the command to the new pixels on the root
// window at both viewports (the slideshow, no transition, clone style), and
// the previews of both tiles made from the monitors' fitted pictures, each
// timed on its own. Goal: the previews cost under 5 % of the change.
#include "Animations/EffectClasses.h"
#include "BenchCompare.h"
#include "PluginRegistry.h"
#include "QuillCore/AppData.h"
#include "VmDesktop.h"
#include "VmMonitorEx.h"
#include "VmMonitorVis.h"
#include "VmMonitors.h"
#include "VmMonitorsPnl.h"
#include "VmPlayList.h"
#include "VmWallpaper.h"
#include "Platform/DesktopWindow.h"
#include "Platform/MainThread.h"
#include "Platform/Monitors.h"
#include "support/TempUserDirs.h"
#include "support/TestXClient.h"
#include "support/TestXServer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QTemporaryDir>
#include <cstdio>
#include <vector>

namespace {

TestXServer gServer;
const QList<TestXServer::Monitor> kMonitors = {{QStringLiteral("BenchA"), QRect(0, 0, 1920, 1080)},
                                                {QStringLiteral("BenchB"), QRect(1920, 0, 2560, 1440)}};

// Two 5120x2880 JPEGs that differ everywhere.
QStringList MakePictures(const QString& Dir)
{
    QStringList out;
    for (int n = 0; n < 2; ++n) {
        QImage img(5120, 2880, QImage::Format_RGB32);
        for (int y = 0; y < img.height(); ++y) {
            auto* p = reinterpret_cast<QRgb*>(img.scanLine(y));
            for (int x = 0; x < img.width(); ++x)
                p[x] = qRgb((x * 255 / 5120) ^ (n * 90), (y * 255 / 2880), ((x + y) / 31) & 0xFF);
        }
        const QString path = Dir + QStringLiteral("/big%1.jpg").arg(n);
        img.save(path, "JPG", 90);
        out.append(path);
    }
    return out;
}

// Polls the root pixmap until the centre of every viewport shows its
// monitor's picture; only the list's posted hand-over and our queued calls
// run meanwhile.
bool RootShows(TMonitorsEx& List, XClient& X)
{
    for (int i = 0; i < 2000; ++i) {
        QCoreApplication::sendPostedEvents(&List);
        RunQueuedCalls();
        const quint64 pm = X.RootPixmap();
        if (!pm) continue;
        bool all = true;
        for (int m = 0; m < List.Count() && all; ++m) {
            const QRect r = List.Items(m)->ViewPortRect();
            const QPoint c(r.width() / 2, r.height() / 2);
            const QImage want = List.Items(m)->ViewportBMP->Image();
            all = X.Grab(pm, QRect(r.topLeft() + c, QSize(1, 1))).pixel(0, 0) == (want.pixel(c) | 0xFF000000u);
        }
        if (all) return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv)
{
    const QString err = gServer.Start(QSize(4480, 1440), kMonitors);
    if (!err.isEmpty()) {
        std::fprintf(stderr, "Xvfb: %s\n", qPrintable(err));
        return 1;
    }
    qputenv("DISPLAY", gServer.DisplayName());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qunsetenv("XDG_CURRENT_DESKTOP");
    QApplication app(argc, argv);
    {
        TempUserDirs dirs;
        AppData = TAppDataCore::Create(QStringLiteral("VeloraBench"), QString(), true);
        TAppDataCore::EndInitialization();
        ClearPluginClasses();
        RegisterEffectClasses();
        InstallMonitorTiles();
        QTemporaryDir dir;
        const QStringList files = MakePictures(dir.path());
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
        for (int i = 0; i < list.Count(); ++i) list.Items(i)->CreatePlugin(efSlideShow, false);
        XClient x;
        std::vector<double> change, preview;
        for (int run = 0; run < 9; ++run) {
            TWallpaper* item = grid.Wallpapers()->Items(run & 1);
            const double ms = TimeMs([&] {
                list.ApplyCurWallpaper(item);
                return RootShows(list, x);
            });
            if (ms < 0) {
                std::printf("root window did not show the new picture\n");
                return 1;
            }
            change.push_back(ms);
            preview.push_back(TimeMs([&] {
                for (int i = 0; i < list.Count(); ++i) list.Items(i)->UpdatePreviewViewport();
                return true;
            }));
        }
        FlushDesktopHandover();
        QString tiles;
        for (int i = 0; i < list.Count(); ++i)
            if (auto* vis = dynamic_cast<TMonitorVis*>(list.Items(i)->VisMonitor()))
                tiles += QStringLiteral(" %1x%2").arg(vis->Preview().width()).arg(vis->Preview().height());
        const double c = Median(change), p = Median(preview);
        std::printf("5120x2880 JPEG on %lld monitors (clone): change %.1f ms, both tile previews (%s) %.2f ms: "
                    "%.2f %% of the change (goal under 5 %%)\n",
                    qlonglong(list.Count()), c, qPrintable(tiles.trimmed()), p, c > 0 ? 100.0 * p / c : 0.0);
    }
    gServer.Stop();
    return 0;
}
