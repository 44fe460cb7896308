#pragma once
// What the benchmarks that start the built VeloraWallpaper prepare: two large
// striped pictures in a saved playlist, the program's data folder with an INI
// text, and the child's environment.

#include "VmPlayList.h"
#include "VmWallpaperBase.h"
#include "support/TempUserDirs.h"
#include "support/TestXServer.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcessEnvironment>
#include <QThread>
#include <cstdio>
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

// A root pixel shows Color (JPEG and scaling leave it close, not exact).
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

// Size filled with Color, with Stripes darker half-width stripes across it.
inline QString MakeStripedPicture(const QString& Path, QColor Color, QSize Size, int Stripes)
{
    QImage img(Size, QImage::Format_RGB32);
    img.fill(Color);
    QPainter p(&img);
    const int pitch = Size.width() / Stripes;
    for (int i = 0; i < Stripes; ++i) p.fillRect(i * pitch, 0, pitch / 2, Size.height(), Color.darker(110));
    p.end();
    img.save(Path, "JPG", 90);
    return Path;
}

inline RBenchProgramFiles PrepareBenchProgram(const TempUserDirs& Dirs, QColor A, QColor B, QSize Size, int Stripes,
                                              const QByteArray& IniText)
{
    RBenchProgramFiles f;
    const QString h = Dirs.Home();
    QDir().mkpath(h + QStringLiteral("/pics"));
    f.PictureA = MakeStripedPicture(h + QStringLiteral("/pics/a.jpg"), A, Size, Stripes);
    f.PictureB = MakeStripedPicture(h + QStringLiteral("/pics/b.jpg"), B, Size, Stripes);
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

// The child program on the X server, without the desktop environment's hand-over.
inline QProcessEnvironment BenchProgramEnv()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.remove(QStringLiteral("XDG_CURRENT_DESKTOP"));
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    return env;
}
