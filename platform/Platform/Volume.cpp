#include "Platform/Volume.h"

#include <QFile>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/statvfs.h>
#include <unistd.h>

bool QueryVolume(const QString& path, VolumeSpace& space)
{
    space = {};
    if (path.isEmpty()) return false;
    struct statvfs st {};
    const QByteArray p = QFile::encodeName(path);
    int rc;
    do rc = statvfs(p.constData(), &st); while (rc < 0 && errno == EINTR);
    if (rc != 0) return false;
    const qint64 unit = st.f_frsize ? qint64(st.f_frsize) : qint64(st.f_bsize);
    space.Total = qint64(st.f_blocks) * unit;
    space.Free = qint64(st.f_bfree) * unit;
    space.Available = qint64(st.f_bavail) * unit;
    return true;
}

bool FolderReadable(const QString& path)
{
    if (path.isEmpty()) return false;
    DIR* d = opendir(QFile::encodeName(path).constData());
    if (!d) return false;
    errno = 0;
    (void)readdir(d);  // the first entry proves the medium answers
    const bool ok = errno == 0;
    closedir(d);
    return ok;
}

bool FileHeldByOther(const QString& fileName)
{
    const int fd = open(QFile::encodeName(fileName).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return true;
    bool held = false;
    if (flock(fd, LOCK_SH | LOCK_NB) != 0) {
        held = errno == EWOULDBLOCK;
    } else {
        flock(fd, LOCK_UN);
    }
    if (!held) {
        struct flock fl {};
        fl.l_type = F_RDLCK;
        fl.l_whence = SEEK_SET;
        if (fcntl(fd, F_GETLK, &fl) == 0 && fl.l_type == F_WRLCK) held = true;
    }
    close(fd);
    return held;
}

bool ProbeCreateExclusive(const QString& fileName)
{
    const QByteArray p = QFile::encodeName(fileName);
    const int fd = open(p.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd < 0) return false;
    unlink(p.constData());
    close(fd);
    return true;
}
