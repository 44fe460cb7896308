// One wallpaper change through the monitor list on a private Xvfb with two
// monitors (1920x1080 and 2560x1440), clone style, no transition: a
// 5120x2880 JPEG from the command to the new pixels on the root window at
// both viewports (the slideshow stand-in loads and fits like the
// slideshow). Beside it, vipsthumbnail fitting the same file to both sizes.
// Then the same with the second monitor taken away (one monitor, one
// vipsthumbnail), and where the time goes: decoding the file, fitting it
// to each viewport, composing the desktop picture and handing it to the
// root window.
#include "Animations/EffectClasses.h"
#include "BenchCompare.h"
#include "BenchTwoMonitors.h"
#include "PluginRegistry.h"
#include "QuillCore/AppData.h"
#include "VmDesktop.h"
#include "VmMonitors.h"
#include "VmSharedDecode.h"
#include "Platform/DesktopWallpaper.h"
#include "Platform/DesktopWindow.h"
#include "Platform/MainThread.h"
#include "Platform/Monitors.h"
#include "QuillVcl/Graph/Loader.h"
#include "QuillVcl/Graph/Loader/Decodes.h"
#include "VmPlayList.h"
#include "VmWallpaper.h"
#include "support/FittingSlideShow.h"
#include "support/TestXServer.h"
#include "support/TempUserDirs.h"
#include "support/TestXClient.h"
#include "support/TestXServer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QWidget>
#include <cstdio>
#include <vector>

namespace {

TestXServer gServer;

// Polls the root pixmap until the centre of both viewports shows Want. Only
// the list's own posted hand-over and our queued calls run meanwhile, never
// the whole event loop.
bool RootShows(TMonitorsEx& List, XClient& X, const QList<QRect>& Viewports, const QList<QImage>& Want)
{
    for (int i = 0; i < 2000; ++i) {
        QCoreApplication::sendPostedEvents(&List);
        RunQueuedCalls();
        const quint64 pm = X.RootPixmap();
        if (!pm)
            continue;
        bool all = true;
        for (int m = 0; m < Viewports.size() && all; ++m) {
            const QRect r = Viewports[m];
            const QPoint c(r.width() / 2, r.height() / 2);
            all = X.Grab(pm, QRect(r.topLeft() + c, QSize(1, 1))).pixel(0, 0) == Want[m].pixel(c);
        }
        if (all)
            return true;
    }
    return false;
}

// Where one change's time goes, each part on its own.
void Breakdown(TMonitorsEx& List, TWallpaper* Item)
{
    QList<QSize> sizes;
    for (int i = 0; i < List.Count(); ++i)
        if (List.Items(i)->Visible())
            sizes.append(List.Items(i)->ViewPortRect().size());
    std::vector<double> decode, fitOne, compose, hand;
    for (int run = 0; run < 5; ++run) {
        decode.push_back(TimeMs([&] {
            std::unique_ptr<TBitmap> b(LoadGraph(Item->FilePath(), false, true));
            return b != nullptr;
        }));
        fitOne.push_back(TimeMs([&] { return Item->LoadFromFile(sizes[0].width(), sizes[0].height()) != nullptr; }));
        QImage pic;
        compose.push_back(TimeMs([&] {
            pic = List.ComposeDesktopPicture();
            return !pic.isNull();
        }));
        hand.push_back(TimeMs([&] {
            return SetRootPictureDrawn([&](QImage& Canvas) { CopyOpaque(Canvas, QPoint(0, 0), pic); }).isEmpty();
        }));
    }
    std::printf("  decode %.1f ms; decode and fit to one viewport %.1f ms; compose %.1f ms; root hand-over %.1f ms\n",
                Median(decode), Median(fitOne), Median(compose), Median(hand));
}

void Run(const QStringList& Files, int Monitors)
{
    TPlayList grid;
    grid.AutoSave = false;
    for (const QString& f : Files)
        grid.Wallpapers()->Add(TWallpaper::MakeWallpaper(f, false));
    QWidget panel;
    std::vector<double> ours, applyMs;
    {
        TMonitorsEx list;
        list.SetPlaylist(&grid);
        list.SetSpanStyle(ssClone);
        list.CreateMonitors(&panel);
        for (int i = 0; i < list.Count(); ++i)
            list.Items(i)->Initialize(false);
        XClient x;
        QList<QRect> viewports;
        for (int i = 0; i < Monitors; ++i)
            viewports.append(list.Items(i)->ViewPortRect());
        for (int run = 0; run < 9; ++run) {
            TWallpaper* item = grid.Wallpapers()->Items(run & 1);
            QElapsedTimer t;
            t.start();
            const double ms = TimeMs([&] {
                list.ApplyCurWallpaper(item);
                applyMs.push_back(double(t.nsecsElapsed()) / 1e6);
                QList<QImage> want;
                for (int i = 0; i < Monitors; ++i)
                    want.append(list.Items(i)->ViewportBMP->Image().convertToFormat(QImage::Format_RGB32));
                return RootShows(list, x, viewports, want);
            });
            if (ms < 0) {
                std::printf("root window did not show the new picture\n");
                return;
            }
            ours.push_back(ms);
        }
        FlushDesktopHandover();
        const double med = Median(ours);
        QString peerCmd;
        for (int i = 0; i < Monitors; ++i)
            peerCmd += QStringLiteral("%1vipsthumbnail '%2' -s %3x%4 -o '%5/p%6.jpg'")
                           .arg(i ? QStringLiteral(" && ") : QString(), Files[0])
                           .arg(viewports[i].width())
                           .arg(viewports[i].height())
                           .arg(QFileInfo(Files[0]).path())
                           .arg(i);
        const double peer = TimeCommand(QStringLiteral("sh"), {QStringLiteral("-c"), peerCmd}, 5);
        std::printf("5120x2880 JPEG on %d monitor%s (clone), command to root pixels: ours %.1f ms (median of %zu; "
                    "load, fit and window %.1f ms), vipsthumbnail to %s %.1f ms, ratio %.2f\n",
                    Monitors, Monitors > 1 ? "s" : "", med, ours.size(), Median(applyMs),
                    Monitors > 1 ? "both sizes" : "its size", peer, peer > 0 ? med / peer : 0.0);
        Breakdown(list, grid.Wallpapers()->Items(0));
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (!StartBenchDesktop(gServer)) return 1;
    QApplication app(argc, argv);
    {
        TempUserDirs dirs;
        StartBenchAppData();
        RegisterPluginClass<TFittingSlideShow>();
        QTemporaryDir dir;
        const QStringList files = MakeBigPictures(dir.path());
        TWallpaperBase::DownloadFolder = dir.path() + QStringLiteral("/dl/");
        RefreshScreen();
        Run(files, 2);
        // One monitor: the second one's virtual monitor goes.
        gServer.DeleteMonitor(kBenchMonitors[1].Name);
        RefreshScreen();
        Run(files, 1);
    }
    gServer.Stop();
    return 0;
}
