/*
 * Maps Windows special-folder numbers onto Linux folders, mostly through QStandardPaths writable
 * locations, which follow the XDG variables and their defaults. A few entries are fixed system
 * paths or a folder under home, and any unlisted number gives an empty text.
 */
#include "Platform/ShellFolders.h"

#include <QDir>
#include <QStandardPaths>

namespace {
// Qt's writable location for loc, returned as is and not created.
QString Std(QStandardPaths::StandardLocation loc)
{
    return QStandardPaths::writableLocation(loc);
}
// A fixed name under the home folder, built by plain concatenation.
QString Home(const char* rel)
{
    return QDir::homePath() + QLatin1Char('/') + QLatin1String(rel);
}
}  // namespace

QString UserCacheFolder() { return Std(QStandardPaths::GenericCacheLocation); }

QString SystemRootFolder() { return QStringLiteral("/"); }

QString SystemProgramsFolder() { return QStringLiteral("/usr/bin"); }

QString ShellFolderPath(int csidl)
{
    switch (csidl) {
    case CSIDL_DESKTOP:
    case CSIDL_DESKTOPDIRECTORY: return Std(QStandardPaths::DesktopLocation);
    case CSIDL_PERSONAL: return Std(QStandardPaths::DocumentsLocation);
    case CSIDL_MYMUSIC: return Std(QStandardPaths::MusicLocation);
    case CSIDL_MYVIDEO: return Std(QStandardPaths::MoviesLocation);
    case CSIDL_MYPICTURES: return Std(QStandardPaths::PicturesLocation);
    case CSIDL_PROFILE: return QDir::homePath();
    case CSIDL_PROGRAMS:
    // Programs and Start Menu both map to the applications folder, for example
    // ~/.local/share/applications by default.
    case CSIDL_STARTMENU: return Std(QStandardPaths::ApplicationsLocation);
    case CSIDL_FONTS: return Std(QStandardPaths::FontsLocation);
    case CSIDL_APPDATA: return Std(QStandardPaths::GenericConfigLocation);
    case CSIDL_LOCAL_APPDATA: return Std(QStandardPaths::GenericDataLocation);
    case CSIDL_INTERNET_CACHE: return Std(QStandardPaths::GenericCacheLocation);
    // By default this is ~/.config/autostart.
    case CSIDL_STARTUP: return Std(QStandardPaths::GenericConfigLocation) + QStringLiteral("/autostart");
    case CSIDL_RECENT: return Std(QStandardPaths::GenericDataLocation) + QStringLiteral("/recently-used");
    case CSIDL_TEMPLATES: return Home("Templates");
    case CSIDL_COMMON_APPDATA: return QStringLiteral("/etc/xdg");
    // The Windows and System folders reuse the two helpers so that every caller gets the same
    // answer.
    case CSIDL_WINDOWS: return SystemRootFolder();
    case CSIDL_SYSTEM: return SystemProgramsFolder();
    case CSIDL_PROGRAM_FILES: return QStringLiteral("/usr");
    default: return QString();  // virtual folders and folders without a Linux counterpart
    }
}
