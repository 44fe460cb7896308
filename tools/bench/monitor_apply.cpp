// One wallpaper change through the monitor list on a private Xvfb with two
// monitors (1920x1080 and 2560x1440), clone style, no transition: a
// 5120x2880 JPEG from the command to the new pixels on the root window at
// both viewports (the slideshow stand-in loads and fits like the
// slideshow). Beside it, vipsthumbnail fitting the same file to both sizes.
#include "Animations/EffectClasses.h"
#include "BenchCompare.h"
#include "PluginRegistry.h"
#include "QuillCore/AppData.h"
#include "VmMonitors.h"
#include "VmPlayList.h"
#include "VmWallpaper.h"
#include "support/FittingSlideShow.h"
#include "support/TempUserDirs.h"
#include "support/TestXClient.h"
#include "support/TestXServer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QWidget>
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

// Polls the root pixmap until the centre of both viewports shows Want. Called
// from Run() only, between changes: the event loop delivers the list's queued
// hand-over to the desktop, and the list and monitors it touches belong to
// Run() and outlive the call.
bool RootShows(XClient& X, const QList<QRect>& Viewports, const QImage& WantA, const QImage& WantB)
{
    for (int i = 0; i < 2000; ++i) {
        QApplication::processEvents();
        const quint64 pm = X.RootPixmap();
        if (pm) {
            const QRect a = Viewports[0], b = Viewports[1];
            const QRgb ga = X.Grab(pm, QRect(a.topLeft() + QPoint(a.width() / 2, a.height() / 2), QSize(1, 1))).pixel(0, 0);
            const QRgb gb = X.Grab(pm, QRect(b.topLeft() + QPoint(b.width() / 2, b.height() / 2), QSize(1, 1))).pixel(0, 0);
            if (ga == WantA.pixel(a.width() / 2, a.height() / 2) && gb == WantB.pixel(b.width() / 2, b.height() / 2))
                return true;
        }
    }
    return false;
}

void Run()
{
    TempUserDirs dirs;
    AppData = TAppDataCore::Create(QStringLiteral("VeloraBench"), QString(), true);
    TAppDataCore::EndInitialization();
    RefreshScreen();
    ClearPluginClasses();
    RegisterEffectClasses();
    RegisterPluginClass<TFittingSlideShow>();
    QTemporaryDir dir;
    const QStringList files = MakePictures(dir.path());
    TWallpaperBase::DownloadFolder = dir.path() + QStringLiteral("/dl/");
    TPlayList grid;
    grid.AutoSave = false;
    for (const QString& f : files)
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
        const QList<QRect> viewports = {list.Items(0)->ViewPortRect(), list.Items(1)->ViewPortRect()};
        for (int run = 0; run < 9; ++run) {
            TWallpaper* item = grid.Wallpapers()->Items(run & 1);
            QElapsedTimer t;
            t.start();
            const double ms = TimeMs([&] {
                list.ApplyCurWallpaper(item);
                applyMs.push_back(double(t.nsecsElapsed()) / 1e6);
                return RootShows(x, viewports, list.Items(0)->ViewportBMP->Image().convertToFormat(QImage::Format_RGB32),
                                 list.Items(1)->ViewportBMP->Image().convertToFormat(QImage::Format_RGB32));
            });
            if (ms < 0) {
                std::printf("root window did not show the new picture\n");
                return;
            }
            ours.push_back(ms);
        }
    }
    const double peer = TimeCommand(QStringLiteral("sh"),
                                    {QStringLiteral("-c"),
                                     QStringLiteral("vipsthumbnail '%1' -s 1920x1080 -o '%2/a.jpg' && "
                                                    "vipsthumbnail '%1' -s 2560x1440 -o '%2/b.jpg'")
                                         .arg(files[0], dir.path())},
                                    5);
    const double med = Median(ours);
    std::printf("5120x2880 JPEG on 2 monitors (clone), command to root pixels: ours %.1f ms (median of %zu; load, fit "
                "and window %.1f ms), vipsthumbnail to both sizes %.1f ms, ratio %.2f\n",
                med, ours.size(), Median(applyMs), peer, peer > 0 ? med / peer : 0.0);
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
    Run();
    gServer.Stop();
    return 0;
}
