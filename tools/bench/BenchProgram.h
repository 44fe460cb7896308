#pragma once
// What the benchmarks that start the built VeloraWallpaper prepare: two large
// striped pictures in a saved playlist, the program's data folder with an INI
// text, and the child's environment.

#include "VmPlayList.h"
#include "VmWallpaperBase.h"
#include "support/TempUserDirs.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcessEnvironment>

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
