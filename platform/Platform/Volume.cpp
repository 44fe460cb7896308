/*
 * Probes the file system with POSIX calls, paths passed as QFile::encodeName bytes. statvfs gives
 * a volume's sizes, opendir and readdir test that a folder answers or type many names in one pass,
 * open with flock and fcntl looks for another process's lock, and an O_EXCL create tests writing.
 * The functions share no state and each cleans up its descriptor before returning.
 */
#include "Platform/Volume.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <cerrno>
#include <cstring>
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
    // Retried while a signal interrupts the call, so EINTR never reads as a missing volume.
    do rc = statvfs(p.constData(), &st); while (rc < 0 && errno == EINTR);
    if (rc != 0) return false;
    // The block counts are in f_frsize units; when that is 0, f_bsize is used. For example,
    // f_blocks 1000 with f_frsize 4096 gives Total 4096000.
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
    // readdir returns null both at the end of the listing and on an error, so only a cleared errno
    // tells them apart. An empty folder still counts as readable.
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
    // A non-blocking shared flock fails with EWOULDBLOCK only against another exclusive flock. Any
    // other failure falls through to the fcntl test, and a granted lock is released at once.
    if (flock(fd, LOCK_SH | LOCK_NB) != 0) {
        held = errno == EWOULDBLOCK;
    } else {
        flock(fd, LOCK_UN);
    }
    if (!held) {
        struct flock fl {};
        fl.l_type = F_RDLCK;
        fl.l_whence = SEEK_SET;
        // F_GETLK asks whether a read lock over the whole file (start 0, length 0 from the zeroed
        // struct) would conflict; a returned F_WRLCK means another process writes.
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
    // The name goes at once while the descriptor stays valid until close.
    unlink(p.constData());
    close(fd);
    return true;
}

std::vector<signed char> FolderEntryKinds(const QString& Folder, const QStringList& Names, qsizetype MaxEntries)
{
    std::vector<signed char> out(size_t(Names.size()), -1);
    if (Folder.isEmpty() || Names.isEmpty()) return out;
    std::vector<QByteArray> encoded;
    encoded.reserve(out.size());
    QHash<QByteArray, signed char> kind;
    kind.reserve(Names.size());
    for (const QString& n : Names) {
        encoded.push_back(QFile::encodeName(n));
        // Duplicate names share one hash entry, so each copy gets the same kind.
        kind.insert(encoded.back(), -1);
    }
    DIR* d = opendir(QFile::encodeName(Folder).constData());
    if (!d) return out;
    qsizetype seen = 0;
    bool whole = false;
    for (;;) {
        errno = 0;
        const dirent* e = readdir(d);
        if (!e) {
            whole = errno == 0;
            break;
        }
        // Every entry counts, dot entries included. With MaxEntries 2, a folder holding ".", ".."
        // and "a" stops at "a", so whole stays false.
        if (++seen > MaxEntries) break;
        const auto k = kind.find(QByteArray::fromRawData(e->d_name, qsizetype(std::strlen(e->d_name))));
        if (k == kind.end()) continue;
        // A link may lead to a folder: left unknown, as is a type not told.
        if (e->d_type == DT_DIR) k.value() = 1;
        else if (e->d_type != DT_LNK && e->d_type != DT_UNKNOWN) k.value() = 0;
    }
    closedir(d);
    // On a read error or a cut-short listing, every name stays -1 rather than a partial answer.
    if (!whole) return out;
    for (size_t i = 0; i < out.size(); ++i) out[i] = kind.value(encoded[i], -1);
    return out;
}

QStringList RegularFileNames(const QDir& Dir, QDir::Filters Extra)
{
    QStringList names;
    // isFile is checked again because QDir::Files alone also lets special files through.
    for (const QFileInfo& fi : Dir.entryInfoList(QDir::Files | Extra, Dir.sorting()))
        if (fi.isFile()) names << fi.fileName();
    return names;
}
