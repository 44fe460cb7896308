#pragma once
// What the benchmarks that start the built VeloraWallpaper prepare: two large
// photographs in a saved playlist, the program's data folder with an INI
// text, and the child's environment; and how they see on the screen that a
// picture is shown.

#include "BenchPictures.h"
#include "VmPlayList.h"
#include "VmWallpaperBase.h"
#include "support/TempUserDirs.h"
#include "support/TestXClient.h"
#include "support/TestXServer.h"

#include <QColor>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcessEnvironment>
#include <QThread>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <unistd.h>

// "--Name value" on the command line, else Default.
inline QString ArgText(int argc, char** argv, const char* Name, const QString& Default)
{
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], Name) == 0) return QString::fromLocal8Bit(argv[i + 1]);
    return Default;
}

inline int ArgInt(int argc, char** argv, const char* Name, int Default)
{
    return ArgText(argc, argv, Name, QString::number(Default)).toInt();
}

// Starts X with Monitors and makes it this process's display (Qt offscreen,
// the program under test draws on it); false with a message on failure.
inline bool StartBenchDisplay(TestXServer& X, QSize Screen, const QList<TestXServer::Monitor>& Monitors)
{
    const QString err = X.Start(Screen, Monitors);
    if (!err.isEmpty()) {
        std::fprintf(stderr, "Xvfb: %s\n", qPrintable(err));
        return false;
    }
    qputenv("DISPLAY", X.DisplayName());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return true;
}

// A root pixel shows Color (scaling and fades leave it close, not exact).
inline bool NearColor(QRgb A, QColor B)
{
    return std::abs(qRed(A) - B.red()) < 40 && std::abs(qGreen(A) - B.green()) < 40 && std::abs(qBlue(A) - B.blue()) < 40;
}

// utime + stime of process Pid, in clock ticks.
inline qint64 CpuTicks(qint64 Pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(Pid));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    const QByteArray s = f.readAll();
    const QList<QByteArray> fields = s.mid(s.lastIndexOf(')') + 2).split(' ');
    return fields.value(11).toLongLong() + fields.value(12).toLongLong();
}

// CPU ms of process Pid so far; negative when it ended.
inline double CpuMs(qint64 Pid)
{
    const qint64 t = CpuTicks(Pid);
    return t < 0 ? -1 : 1000.0 * double(t) / double(sysconf(_SC_CLK_TCK));
}

// CPU ms of Pid over Seconds of sleep; -1 when it ended.
inline double IdleCpuMs(qint64 Pid, int Seconds)
{
    const qint64 before = CpuTicks(Pid);
    QThread::sleep(unsigned(Seconds));
    const qint64 after = CpuTicks(Pid);
    if (before < 0 || after < 0) return -1;
    return double(after - before) * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

struct RBenchProgramFiles {
    QString PictureA, PictureB, Playlist, AppData;
};

// Two photographs (BenchPictures.h) as Size JPEGs in a saved playlist, and
// the program's data folder with IniText as its INI file; prints which
// photographs.
inline RBenchProgramFiles PrepareBenchProgram(const TempUserDirs& Dirs, QSize Size, const QByteArray& IniText)
{
    RBenchProgramFiles f;
    const QString h = Dirs.Home();
    QDir().mkpath(h + QStringLiteral("/pics"));
    f.PictureA = BenchPhoto(h + QStringLiteral("/pics/a.jpg"), 0, Size);
    f.PictureB = BenchPhoto(h + QStringLiteral("/pics/b.jpg"), 1, Size);
    SayBenchPhoto(QStringLiteral("a.jpg ") + BenchPhotoText(0, Size, TBenchFormat::Jpeg));
    SayBenchPhoto(QStringLiteral("b.jpg ") + BenchPhotoText(1, Size, TBenchFormat::Jpeg));
    f.Playlist = h + QStringLiteral("/bench.Velora");
    TWallpaperBase::DownloadFolder = h + QStringLiteral("/dl/");
    {
        TPlayList grid;
        grid.AutoSave = false;
        QStringList files{f.PictureA, f.PictureB};
        grid.AppendFiles(files, false);
        grid.SetCursorPosition(0);
        grid.SaveAs(f.Playlist);
    }
    f.AppData = Dirs.DataHome() + QStringLiteral("/Velora Wallpaper/");
    QDir().mkpath(f.AppData);
    QFile ini(f.AppData + QStringLiteral("Velora Wallpaper.ini"));
    if (ini.open(QIODevice::WriteOnly))
        ini.write(IniText);
    QFile::remove(f.AppData + QStringLiteral("NoSplashScreen"));
    return f;
}

// Twelve points spread over R (a 4 x 3 grid inside it), where a screen is
// compared with what it should show.
inline QList<QPoint> ScreenPoints(const QRect& R)
{
    QList<QPoint> out;
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 4; ++i)
            out << QPoint(R.left() + R.width() * (2 * i + 1) / 8, R.top() + R.height() * (2 * j + 1) / 6);
    return out;
}

// Points that no mapped window smaller than Screen covers: the program's
// own windows (its main window, the splash) over its wallpaper.
inline QList<QPoint> UncoveredPoints(XClient& X, const QList<QPoint>& Points, QSize Screen)
{
    QList<QRect> windows;
    for (quint64 w : X.Stack()) {
        const QRect g = X.Geometry(w);
        if (g.width() < Screen.width() || g.height() < Screen.height()) windows << g;
    }
    QList<QPoint> out;
    for (const QPoint& p : Points)
        if (std::none_of(windows.begin(), windows.end(), [&](const QRect& g) { return g.contains(p); })) out << p;
    return out;
}

// The root's pixels at Points now.
inline QList<QRgb> ScreenPixels(XClient& X, const QList<QPoint>& Points)
{
    QList<QRgb> out;
    for (const QPoint& p : Points) out << X.GrabNow(X.Root(), QRect(p, QSize(1, 1))).pixel(0, 0);
    return out;
}

// Every pixel of Now near its own in Want (a photograph shown again comes
// out the same; a fade still under way or another picture does not).
inline bool SamePixels(const QList<QRgb>& Now, const QList<QRgb>& Want)
{
    if (Now.size() != Want.size() || Want.isEmpty()) return false;
    for (qsizetype i = 0; i < Now.size(); ++i)
        if (!NearColor(Now[i], QColor(Want[i]))) return false;
    return true;
}

// The pixels at Points once the screen is no longer what Before shows and
// has stayed as it is for StableMs; empty when that takes more than
// TimeoutMs. A warm-up run learns with it what a picture looks like on the
// screen, so that timed runs wait for exactly that.
inline QList<QRgb> SettledPixels(XClient& X, const QList<QPoint>& Points, const QList<QRgb>& Before, int StableMs = 1500,
                                 int TimeoutMs = 60000)
{
    QElapsedTimer t, still;
    t.start();
    QList<QRgb> last;
    while (t.elapsed() < TimeoutMs) {
        const QList<QRgb> now = ScreenPixels(X, Points);
        if (now != last) {
            last = now;
            still.start();
        } else if (!SamePixels(now, Before) && still.elapsed() >= StableMs) {
            return now;
        }
        QThread::msleep(20);
    }
    return {};
}

// The child program on the X server, without the desktop environment's hand-over.
inline QProcessEnvironment BenchProgramEnv()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.remove(QStringLiteral("XDG_CURRENT_DESKTOP"));
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    return env;
}
