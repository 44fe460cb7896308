/*
 * Answers where the running program and the user's data live on Linux: the executable path from
 * the /proc/self/exe link, the XDG data folders with their defaults, and whether a folder takes
 * new files. Every folder passes through WithSlash.
 */
#include "Platform/AppFolders.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <limits.h>
#include <unistd.h>

namespace {
QString WithSlash(const QString& path)
{
    // An empty path stays empty, so a missing folder never becomes the root "/".
    if (path.isEmpty() || path.endsWith(QLatin1Char('/'))) return path;
    return path + QLatin1Char('/');
}
}  // namespace

QString ExecutablePath()
{
    QByteArray buf(PATH_MAX, '\0');
    for (;;) {
        // readlink adds no terminator, and a result filling the whole buffer may be cut short, so
        // the buffer doubles and the read repeats.
        const ssize_t n = ::readlink("/proc/self/exe", buf.data(), size_t(buf.size()));
        if (n < 0) return QString();
        if (n < buf.size()) return QString::fromLocal8Bit(buf.constData(), qsizetype(n));
        buf.resize(buf.size() * 2);
    }
}

QString UserDataHome()
{
    const QString xdg = qEnvironmentVariable("XDG_DATA_HOME");
    if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg)) return WithSlash(QDir::cleanPath(xdg));
    QString home = qEnvironmentVariable("HOME");
    if (home.isEmpty()) home = QDir::homePath();
    return WithSlash(QDir::cleanPath(home + QStringLiteral("/.local/share")));
}

QStringList SystemDataDirs()
{
    QString dirs = qEnvironmentVariable("XDG_DATA_DIRS");
    if (dirs.isEmpty()) dirs = QStringLiteral("/usr/local/share/:/usr/share/");
    QStringList out;
    for (const QString& d : dirs.split(QLatin1Char(':'), Qt::SkipEmptyParts))
        if (QDir::isAbsolutePath(d)) out << WithSlash(QDir::cleanPath(d));
    return out;
}

bool IsWritableFolder(const QString& folder)
{
    if (folder.isEmpty()) return false;
    const QByteArray path = QFile::encodeName(folder);
    return ::access(path.constData(), W_OK | X_OK) == 0 && QDir(folder).exists();
}
