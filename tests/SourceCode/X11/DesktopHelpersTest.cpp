// Handing pictures to the desktop: the root picture, the environment's
// setting through stand-in tools that record their arguments, the stored
// style, the blank desktop and the desktop icons.
#include "QuillVcl/Common/Registry.h"
#include "TestAppData.h"
#include "Vcl/Imaging/DecodeBudget.h"
#include "VmDesktop.h"
#include "Platform/MainThread.h"
#include "support/EnvGuard.h"
#include "support/InsideABox.h"
#include "support/DecodeReserves.h"
#include "support/TestXClient.h"
#include "support/WaitUntil.h"
#include "Platform/LongWorkPool.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QUrl>
#include <atomic>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

using Calls = QList<QStringList>;

// SetDesktopWallpaper, waiting for its hand-over (60 s at most): whether the
// desktop took the picture; false also when the hand-over never came.
bool SetAndWait(const QString& File)
{
    int taken = -1;
    SetDesktopWallpaper(File, [&taken](bool Taken) { taken = Taken; });
    return WaitUntil([&] { return taken >= 0; }, 60000) && taken == 1;
}

// Stand-in desktop tools on PATH; each call appends its name, its
// arguments (one a line) and "END" to the log.
class DesktopTools : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestAppData();
        ASSERT_TRUE(Dir.isValid());
        Bin = Dir.filePath(QStringLiteral("bin"));
        Log = Dir.filePath(QStringLiteral("calls.log"));
        ASSERT_TRUE(QDir().mkpath(Bin));
        for (const char* tool : {"gsettings", "dbus-send", "pcmanfm", "pcmanfm-qt"})
            Write(QLatin1String(tool), QByteArray());
        // xfconf-query lists two monitors' backdrops (and an unrelated key).
        Write(QStringLiteral("xfconf-query"),
              "if [ \"$3\" = \"-l\" ]; then printf '%s\\n' /backdrop/screen0/monitorscreen/workspace0/last-image "
              "/backdrop/screen0/monitorscreen/workspace0/color-style /backdrop/screen0/monitorVelB/workspace0/last-image; fi\n");
        Env.Set("PATH", QFile::encodeName(Bin) + ":/usr/bin:/bin");
        // A picture whose path holds blanks and both quotes.
        const QString folder = Dir.filePath(QStringLiteral("my pictures"));
        ASSERT_TRUE(QDir().mkpath(folder));
        Picture = folder + QStringLiteral("/it's \"best\".png");
        ASSERT_TRUE(SolidPng(Picture, QSize(64, 32), 0xFF336699));
    }
    // A PNG of one colour.
    static bool SolidPng(const QString& Path, QSize Size, QRgb Colour)
    {
        QImage img(Size, QImage::Format_RGB32);
        img.fill(Colour);
        return img.save(Path, "PNG");
    }
    void Write(const QString& name, const QByteArray& before)
    {
        QFile f(QDir(Bin).filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\n{ printf '%s\\n' \"" + name.toUtf8() + "\"; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; "
                "echo END; } >> '" + QFile::encodeName(Log) + "'\n" + before);
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    Calls TakeCalls()
    {
        Calls calls;
        QFile f(Log);
        if (f.open(QIODevice::ReadOnly)) {
            QStringList cur;
            for (const QString& line : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'))) {
                if (line == QLatin1String("END")) {
                    calls.append(cur);
                    cur.clear();
                } else {
                    cur.append(line);
                }
            }
            f.close();
        }
        QFile::remove(Log);
        return calls;
    }

    QTemporaryDir Dir;
    QString Bin, Log, Picture;
    EnvGuard Env;
};

}  // namespace

TEST(WallpaperStyle, StoredAsTheDesktopValues)
{
    TestAppData();
    struct Case {
        TWallpaperStyleWin style;
        const char *tile, *value;
    } cases[] = {
        {wsStretch, "0", "2"}, {wsCenter, "0", "0"}, {wsTile, "1", "0"},
        {wsFit, "0", "6"},     {wsFill, "0", "10"},  {wsSpan, "0", "22"},
    };
    for (const Case& c : cases) {
        SetWallpaperStyle(c.style, true);
        const QString key = QStringLiteral("Control Panel\\Desktop");
        EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, key, QStringLiteral("TileWallpaper"), QString()), QLatin1String(c.tile));
        EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, key, QStringLiteral("WallpaperStyle"), QString()), QLatin1String(c.value));
        EXPECT_EQ(GetWallpaperStyle(), c.style) << c.value;
    }
}

TEST_F(DesktopTools, EachEnvironmentGetsItsSetting)
{
    XClient x;
    struct Case {
        const char* desktop;
        TWallpaperStyleWin style;
        // %f: the published file, %u: its file:// URI, %s: the KDE script string.
        QList<QStringList> calls;
    } cases[] = {
        {"GNOME", wsSpan,
         {{"gsettings", "set", "org.gnome.desktop.background", "picture-options", "spanned"},
          {"gsettings", "set", "org.gnome.desktop.background", "picture-uri", "%u"},
          {"gsettings", "set", "org.gnome.desktop.background", "picture-uri-dark", "%u"}}},
        {"X-Cinnamon", wsFill,
         {{"gsettings", "set", "org.cinnamon.desktop.background", "picture-options", "zoom"},
          {"gsettings", "set", "org.cinnamon.desktop.background", "picture-uri", "%u"}}},
        {"MATE", wsTile,
         {{"gsettings", "set", "org.mate.background", "picture-options", "wallpaper"},
          {"gsettings", "set", "org.mate.background", "picture-filename", "%f"}}},
        {"XFCE", wsFit,
         {{"xfconf-query", "-c", "xfce4-desktop", "-l"},
          {"xfconf-query", "-c", "xfce4-desktop", "-p", "/backdrop/screen0/monitorscreen/workspace0/image-style", "-n",
           "-t", "int", "-s", "4"},
          {"xfconf-query", "-c", "xfce4-desktop", "-p", "/backdrop/screen0/monitorscreen/workspace0/last-image", "-n",
           "-t", "string", "-s", "%f"},
          {"xfconf-query", "-c", "xfce4-desktop", "-p", "/backdrop/screen0/monitorVelB/workspace0/image-style", "-n",
           "-t", "int", "-s", "4"},
          {"xfconf-query", "-c", "xfce4-desktop", "-p", "/backdrop/screen0/monitorVelB/workspace0/last-image", "-n",
           "-t", "string", "-s", "%f"}}},
        // Spanned on XFCE: each monitor's backdrop gets its own part (%0:
        // the first monitor's, output "screen"; %1: the second's), stretched.
        {"XFCE", wsSpan,
         {{"xfconf-query", "-c", "xfce4-desktop", "-l"},
          {"xfconf-query", "-c", "xfce4-desktop", "-p", "/backdrop/screen0/monitorscreen/workspace0/image-style", "-n",
           "-t", "int", "-s", "3"},
          {"xfconf-query", "-c", "xfce4-desktop", "-p", "/backdrop/screen0/monitorscreen/workspace0/last-image", "-n",
           "-t", "string", "-s", "%0"},
          {"xfconf-query", "-c", "xfce4-desktop", "-p", "/backdrop/screen0/monitorVelB/workspace0/image-style", "-n",
           "-t", "int", "-s", "3"},
          {"xfconf-query", "-c", "xfce4-desktop", "-p", "/backdrop/screen0/monitorVelB/workspace0/last-image", "-n",
           "-t", "string", "-s", "%1"}}},
        {"KDE", wsCenter,
         {{"dbus-send", "--session", "--type=method_call", "--dest=org.kde.plasmashell", "/PlasmaShell",
           "org.kde.PlasmaShell.evaluateScript", "%s"}}},
        {"KDE", wsSpan,
         {{"dbus-send", "--session", "--type=method_call", "--dest=org.kde.plasmashell", "/PlasmaShell",
           "org.kde.PlasmaShell.evaluateScript", "%s"}}},
        {"LXDE", wsStretch, {{"pcmanfm", "--set-wallpaper=%f", "--wallpaper-mode=stretch"}}},
        {"LXQt", wsFill, {{"pcmanfm-qt", "--set-wallpaper=%f", "--wallpaper-mode=zoom"}}},
        {"i3", wsSpan, {}},
    };
    for (const Case& c : cases) {
        Env.Set("XDG_CURRENT_DESKTOP", c.desktop);
        SetWallpaperStyle(c.style, true);
        const quint64 rootBefore = x.RootPixmap();
        EXPECT_TRUE(SetAndWait(Picture)) << c.desktop;
        const Calls got = TakeCalls();
        // The root window always gets the picture.
        EXPECT_NE(x.RootPixmap(), rootBefore) << c.desktop;
        EXPECT_EQ(x.Grab(x.RootPixmap(), QRect(2880, 720, 1, 1)).pixel(0, 0), 0xFF336699u) << c.desktop;  // centre of a monitor
        // The environment gets a copy in the data folder, never the same
        // name twice in a row.
        const QString dataDir = TAppDataCore::AppDataFolder();
        QString published;
        for (const QStringList& call : got)
            for (const QString& a : call)
                for (const QString& name : {QStringLiteral("Desktop picture 1.png"), QStringLiteral("Desktop picture 2.png")})
                    if (a.contains(dataDir + name) || a.startsWith(dataDir + name.chopped(4) + QLatin1Char('-'))
                        || a.contains(QUrl::fromLocalFile(dataDir + name).toString(QUrl::FullyEncoded)))
                        published = dataDir + name;
        if (!c.calls.isEmpty()) {
            ASSERT_FALSE(published.isEmpty()) << c.desktop;
        }
        const QString uri = QUrl::fromLocalFile(published).toString(QUrl::FullyEncoded);
        // The KDE script: the picture, its fill mode, and with Span each
        // monitor's part saved beside the published copy.
        QString parts;
        if (c.style == wsSpan && QLatin1String(c.desktop) == QLatin1String("KDE")) {
            const QString base = published.left(published.lastIndexOf(QLatin1Char('.')));
            const QString baseUri = QUrl::fromLocalFile(base).toString(QUrl::FullyEncoded);
            parts = QStringLiteral("[0, 0, \"%1-0.bmp\"], [1920, 0, \"%1-1.bmp\"], "
                                   "[3840, 0, \"%1-2.bmp\"]").arg(baseUri);
            EXPECT_EQ(QImage(base + QStringLiteral("-1.bmp")).size(), QSize(1920, 1440));
            EXPECT_EQ(QImage(base + QStringLiteral("-1.bmp")).pixel(960, 720), 0xFF336699u);
        }
        const QString script =
            QStringLiteral("string:var parts = [%1];var all = desktops();for (var i = 0; i < all.length; i++) { var d = "
                           "all[i]; var image = \"%2\"; var mode = %3; var g = screenGeometry(d.screen); for "
                           "(var k = 0; k < parts.length; k++)  if (parts[k][0] == g.x && parts[k][1] == g.y) { image = "
                           "parts[k][2]; mode = 0; } d.wallpaperPlugin = \"org.kde.image\"; d.currentConfigGroup = "
                           "Array(\"Wallpaper\", \"org.kde.image\", \"General\"); d.writeConfig(\"Image\", image); "
                           "d.writeConfig(\"FillMode\", mode);}")
                .arg(parts, uri,
                     QString::number(c.style == wsCenter ? 6 : 2));
        Calls want;
        for (QStringList call : c.calls) {
            for (QString& a : call)
                a = a.replace(QLatin1String("%0"), published.left(published.lastIndexOf(QLatin1Char('.'))) + QStringLiteral("-0.bmp"))
                        .replace(QLatin1String("%1"), published.left(published.lastIndexOf(QLatin1Char('.'))) + QStringLiteral("-1.bmp"))
                        .replace(QLatin1String("%f"), published)
                        .replace(QLatin1String("%u"), uri)
                        .replace(QLatin1String("%s"), script);
            want.append(call);
        }
        EXPECT_EQ(got, want) << c.desktop;
    }
}

TEST_F(DesktopTools, SamePathIsNeverHandedTwiceInARow)
{
    Env.Set("XDG_CURRENT_DESKTOP", "MATE");
    QStringList handed;
    QFile src(Picture);
    ASSERT_TRUE(src.open(QIODevice::ReadOnly));
    const QByteArray bytes = src.readAll();
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(SetAndWait(Picture));
        const Calls got = TakeCalls();
        ASSERT_EQ(got.size(), 2);
        handed.append(got.last().last());
        // The copy the desktop shows; the one it showed before is gone.
        QFile a(handed.last());
        ASSERT_TRUE(a.open(QIODevice::ReadOnly)) << i;
        EXPECT_EQ(a.readAll(), bytes) << i;
        if (i > 0)
            EXPECT_FALSE(QFile::exists(handed[i - 1])) << i;
    }
    EXPECT_NE(handed[0], handed[1]);
    EXPECT_EQ(handed[0], handed[2]);
}

// The picture saved at the end is published as a second name of its file
// (the desktop's copy costs no second write); any other picture handed over
// is a copy of its own, so that a later change of the file does not reach it.
TEST_F(DesktopTools, TheSavedPictureIsPublishedAsASecondNameOfItsFile)
{
    Env.Set("XDG_CURRENT_DESKTOP", "MATE");
    // Beside the published names: one file system, hard links possible.
    const QString saved = TAppDataCore::AppDataFolder(true) + QStringLiteral("saved wallpaper.png");
    ASSERT_TRUE(QFile::copy(Picture, saved) || QFileInfo::exists(saved));
    const QImage picture(saved);
    ASSERT_FALSE(picture.isNull());
    const struct {
        const char* what;
        bool savedAtTheEnd;
    } cases[] = {
        {"the picture saved at the end: the same file", true},
        {"a picture set as it is: a copy", false},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(c.savedAtTheEnd ? HandSavedPictureToDesktop(picture, saved, wsFill) : SetAndWait(saved)) << c.what;
        const Calls got = TakeCalls();
        ASSERT_FALSE(got.isEmpty()) << c.what;
        const QString published = got.last().last();
        struct stat a {}, b {};
        ASSERT_EQ(::stat(QFile::encodeName(saved).constData(), &a), 0) << c.what;
        ASSERT_EQ(::stat(QFile::encodeName(published).constData(), &b), 0) << c.what << ": " << published.toStdString();
        EXPECT_EQ(a.st_dev == b.st_dev && a.st_ino == b.st_ino, c.savedAtTheEnd) << c.what << ": " << published.toStdString();
    }
    QFile::remove(saved);
}

TEST_F(DesktopTools, UnreadablePictureHandsNothing)
{
    Env.Set("XDG_CURRENT_DESKTOP", "GNOME");
    XClient x;
    const quint64 before = x.RootPixmap();
    EXPECT_FALSE(SetAndWait(Dir.filePath(QStringLiteral("missing.png"))));
    EXPECT_TRUE(TakeCalls().isEmpty());
    EXPECT_EQ(x.RootPixmap(), before);
}

TEST_F(DesktopTools, BlankDesktopKeepsItsPictureInTheDataFolder)
{
    Env.Set("XDG_CURRENT_DESKTOP", "i3");
    XClient x;
    SetWallpaperStyle(wsSpan, true);
    const QString logo = Dir.filePath(QStringLiteral("logo.png"));
    ASSERT_TRUE(SolidPng(logo, QSize(40, 20), 0xFFFFFFFF));
    int taken = -1;
    const int64_t before = WindowThreadDecodes();
    BlankDesktop(logo, RGBToColor(0, 128, 0), [&taken](bool Taken) { taken = Taken; });
    ASSERT_TRUE(WaitUntil([&] { return taken >= 0; }, 60000));
    EXPECT_EQ(taken, 1);
    // The logo and the saved picture were decoded on workers.
    EXPECT_EQ(WindowThreadDecodes(), before);
    const QString file = TAppDataCore::AppDataFolder() + QStringLiteral("BlankDesktop.BMP");
    QImage saved(file);
    ASSERT_EQ(saved.size(), TestXServer::ScreenSize());
    EXPECT_EQ(saved.pixel(0, 0), 0xFF008000u);
    EXPECT_EQ(saved.pixel(2880, 720), 0xFFFFFFFFu);
    EXPECT_EQ(x.Grab(x.RootPixmap(), QRect(2880, 720, 1, 1)).pixel(0, 0), 0xFFFFFFFFu);
    EXPECT_EQ(x.Grab(x.RootPixmap(), QRect(10, 10, 1, 1)).pixel(0, 0), 0xFF008000u);
}

// The desktop's pictures are decoded on workers and handed over from the
// event loop; a request made while another decodes wins over it.
TEST_F(DesktopTools, PicturesAreDecodedOffTheWindowThreadAndTheLastRequestWins)
{
    Env.Set("XDG_CURRENT_DESKTOP", "i3");
    XClient x;
    SetWallpaperStyle(wsFill, true);
    const QString other = Dir.filePath(QStringLiteral("other.png"));
    ASSERT_TRUE(SolidPng(other, QSize(48, 48), 0xFFCC3311));
    const QRect centre(2880, 720, 1, 1);  // centre of a monitor

    const int64_t before = WindowThreadDecodes();
    int firstDone = 0, secondDone = -1;
    SetDesktopWallpaper(Picture, [&](bool) { ++firstDone; });
    SetDesktopWallpaper(other, [&](bool Taken) { secondDone = Taken; });
    ASSERT_TRUE(WaitUntil([&] { return secondDone >= 0 && DesktopDecodesRunning() == 0; }, 60000));
    EXPECT_EQ(secondDone, 1);
    EXPECT_EQ(firstDone, 0);  // replaced while it decoded: dropped
    EXPECT_EQ(x.Grab(x.RootPixmap(), centre).pixel(0, 0), 0xFFCC3311u);

    // The shell restarted: the last picture is handed over again, decoded
    // on a worker too.
    ASSERT_TRUE(SetAndWait(Picture));
    ASSERT_TRUE(SetAndWait(other));
    const quint64 shown = x.RootPixmap();
    RefreshDesktopWallpaper();
    ASSERT_TRUE(WaitUntil([&] { return x.RootPixmap() != shown && DesktopDecodesRunning() == 0; }, 60000));
    EXPECT_EQ(x.Grab(x.RootPixmap(), centre).pixel(0, 0), 0xFFCC3311u);

    // A picture decoded while a box is open reaches the desktop once the
    // box's caller returned.
    int underBox = -1, done = -1;
    quint64 rootUnderBox = 0;
    const quint64 root = x.RootPixmap();
    const bool boxed = InsideABox([&] {
        SetDesktopWallpaper(Picture, [&](bool Taken) { done = Taken; });
        ASSERT_TRUE(LongWorkPool().waitForDone(60000));
        RunQueuedCalls();
        underBox = done;
        rootUnderBox = x.RootPixmap();
    });
    ASSERT_TRUE(boxed);
    EXPECT_EQ(underBox, -1) << "handed over under the box";
    EXPECT_EQ(rootUnderBox, root);
    ASSERT_TRUE(WaitUntil([&] { return done >= 0 && DesktopDecodesRunning() == 0; }, 60000));
    EXPECT_EQ(done, 1);
    EXPECT_NE(x.Grab(x.RootPixmap(), centre).pixel(0, 0), 0xFFCC3311u);
    EXPECT_EQ(WindowThreadDecodes(), before);
}

// Each style decodes what the desktop draws of a picture larger than every
// monitor (4000 x 4000, 64 MB whole) on the largest one (1920 x 1440): its
// centre or its corner unscaled, a reduced decode for a fit, a stretch or a
// fill; never the whole picture, never on Qt's global pool.
TEST_F(DesktopTools, EachStyleDecodesWhatItDraws)
{
    Env.Set("XDG_CURRENT_DESKTOP", "i3");
    XClient x;
    const QString big = Dir.filePath(QStringLiteral("big.png"));
    {
        QImage img(4000, 4000, QImage::Format_RGB32);
        for (int y = 0; y < img.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
            for (int px = 0; px < img.width(); ++px) line[px] = qRgb(px * 255 / 4000, y * 255 / 4000, 90);
        }
        ASSERT_TRUE(img.save(big, "PNG"));
    }
    DecodeReserves reserves;
    std::atomic<int64_t>& largest = DecodeReserves::Largest();
    const int64_t whole = int64_t(4000) * 4000 * 4;
    const struct {
        const char* what;
        TWallpaperStyleWin style;
        int64_t most;  // the largest reservation the decode may make
    } cases[] = {
        {"centre: the 1920 x 1440 centre", wsCenter, int64_t(1920) * 1440 * 4 + (4 << 20)},
        {"tile: the 1920 x 1440 corner", wsTile, int64_t(1920) * 1440 * 4 + (4 << 20)},
        {"fit: a half", wsFit, whole / 4 + (4 << 20)},
        {"stretch: a half", wsStretch, whole / 4 + (4 << 20)},
        {"fill: a half", wsFill, whole / 4 + (4 << 20)},
    };
    for (const auto& c : cases) {
        SetWallpaperStyle(c.style, true);
        // Another picture in between: the same path is not handed twice.
        ASSERT_TRUE(SetAndWait(Picture)) << c.what;
        largest = 0;
        ASSERT_TRUE(SetAndWait(big)) << c.what;
        EXPECT_GT(largest.load(), 0) << c.what << ": no decode seen";
        EXPECT_LE(largest.load(), c.most) << c.what;
        EXPECT_LT(largest.load(), whole) << c.what;
        EXPECT_EQ(DecodeReserves::OnGlobalPool().load(), 0) << c.what << ": decoded on Qt's global pool";
    }
}

TEST(DesktopIcons, ShownAndHiddenThroughTheEnvironmentsWindow)
{
    TestAppData();
    XClient x;
    EXPECT_EQ(GetDesktopIconsWindow(), 0u);
    ShowDesktopIcons(false);  // nothing to hide
    const quint64 icons = x.MakeWindow(QRect(0, 0, 200, 200), true);
    EXPECT_EQ(GetDesktopIconsWindow(), icons);
    EXPECT_EQ(FindProgman(), icons);
    ShowDesktopIcons(false);
    EXPECT_FALSE(x.Mapped(icons));
    ShowDesktopIcons(false);
    EXPECT_FALSE(x.Mapped(icons));
    ShowDesktopIcons(true);
    EXPECT_TRUE(x.Mapped(icons));
    x.Destroy(icons);
}
