#include "Platform/PartFiles.h"

#include <QDir>
#include <QFile>
#include <QHashFunctions>
#include <QMutex>
#include <QSet>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

QMutex gLock;
QSet<QString> gFiles;
bool gEnded = false;
bool gHooked = false;

void RemoveAtExit() { RemovePartFiles(); }

bool IsTailChar(char16_t C) { return (C >= u'a' && C <= u'z') || (C >= u'A' && C <= u'Z') || (C >= u'0' && C <= u'9'); }

// The pattern on a name of Size characters that At(i) reads.
template <typename F>
bool IsPartName(qsizetype Size, F At)
{
    static constexpr char kHead[] = ".part-";
    constexpr qsizetype kHeadSize = sizeof kHead - 1;
    const qsizetype tail = Size - kHeadSize;
    if (tail < 6 || tail > 12) return false;
    for (qsizetype i = 0; i < kHeadSize; ++i)
        if (At(i) != char16_t(kHead[i])) return false;
    for (qsizetype i = kHeadSize; i < Size; ++i)
        if (!IsTailChar(At(i))) return false;
    return true;
}

// Another process holds a record lock (fcntl's or lockf's) on the file.
// Unknown counts as held.
bool RecordLocked(int Fd)
{
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    return ::fcntl(Fd, F_OFD_GETLK, &fl) != 0 || fl.l_type != F_UNLCK;
}

// Removes Name in the folder Dir when it is a regular file that no process
// holds locked. Nothing here waits: a FIFO, a socket or a device of the
// name is never opened, and one put in its place meanwhile opens without
// blocking and is left.
bool RemoveIfLeft(int Dir, const char* Name)
{
    struct stat st {};
    if (::fstatat(Dir, Name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) return false;
    const int fd = ::openat(Dir, Name, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    bool removed = false;
    struct stat now {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 && !RecordLocked(fd) &&
        ::fstatat(Dir, Name, &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == st.st_dev && now.st_ino == st.st_ino)
        removed = ::unlinkat(Dir, Name, 0) == 0;
    ::close(fd);
    return removed;
}

// Deeper folders than this are left (each level holds a descriptor).
constexpr int kMaxDepth = 64;

// The part files left in the open folder Dir (taken and closed here), and
// with Subfolders in the folders under it on the same file system; folder
// links are not followed.
int RemoveLeftIn(int Dir, bool Subfolders, int Depth)
{
    struct stat here {};
    if (::fstat(Dir, &here) != 0) {
        ::close(Dir);
        return 0;
    }
    DIR* d = ::fdopendir(Dir);
    if (!d) {
        ::close(Dir);
        return 0;
    }
    int removed = 0;
    while (const dirent* e = ::readdir(d)) {
        const char* name = e->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        // A link is tried too: O_NOFOLLOW alone keeps the walk from following
        // it, also where the file system gives no type.
        if (e->d_type == DT_DIR || e->d_type == DT_UNKNOWN || e->d_type == DT_LNK) {
            if (Subfolders && Depth < kMaxDepth) {
                const int sub = ::openat(::dirfd(d), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
                struct stat st {};
                if (sub >= 0 && ::fstat(sub, &st) == 0 && st.st_dev == here.st_dev) {
                    removed += RemoveLeftIn(sub, true, Depth + 1);
                    continue;
                }
                if (sub >= 0) {
                    ::close(sub);   // another mount
                    continue;
                }
            }
            if (e->d_type == DT_DIR) continue;
        }
        if (e->d_type != DT_REG && e->d_type != DT_UNKNOWN) continue;
        const qsizetype size = qsizetype(std::strlen(name));
        if (IsPartName(size, [name](qsizetype i) { return char16_t(static_cast<unsigned char>(name[i])); }) &&
            RemoveIfLeft(::dirfd(d), name))
            ++removed;
    }
    ::closedir(d);
    return removed;
}

int RemoveLeftPartFilesIn(const std::string& Folder, bool Subfolders)
{
    const int dir = ::open(Folder.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
    return dir < 0 ? 0 : RemoveLeftIn(dir, Subfolders, 0);
}

// What a folder is, without its path.
struct RIdentity {
    quint64 Device = 0;
    quint64 Inode = 0;
    qint64 BornNs = 0;
    bool operator==(const RIdentity&) const = default;
};

// The identity of the open file Fd; false when it cannot be read.
bool IdentityOf(int Fd, RIdentity& Id)
{
    struct statx sx {};
    if (::statx(Fd, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, STATX_INO | STATX_BTIME, &sx) != 0) return false;
    Id.Device = quint64(makedev(sx.stx_dev_major, sx.stx_dev_minor));
    Id.Inode = quint64(sx.stx_ino);
    Id.BornNs = (sx.stx_mask & STATX_BTIME) ? qint64(sx.stx_btime.tv_sec) * 1000000000 + sx.stx_btime.tv_nsec : 0;
    return true;
}

// A record as the walk's thread takes it: no Qt there.
struct RMadeAt {
    std::string Path;
    RIdentity Id;
};

int RemoveLeftPartFilesInMadeAt(const std::vector<RMadeAt>& Folders)
{
    int removed = 0;
    for (const RMadeAt& f : Folders) {
        if (f.Path.empty() || f.Path[0] != '/') continue;
        const int dir = ::open(f.Path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (dir < 0) continue;
        RIdentity now;
        if (!IdentityOf(dir, now) || !(now == f.Id)) {
            ::close(dir);
            continue;
        }
        removed += RemoveLeftIn(dir, false, 0);
    }
    return removed;
}

std::vector<RMadeAt> MadeAt(const QList<RMadeFolder>& Folders)
{
    std::vector<RMadeAt> out;
    out.reserve(size_t(Folders.size()));
    for (const RMadeFolder& f : Folders)
        out.push_back({QFile::encodeName(f.Path).toStdString(), {f.Device, f.Inode, f.BornNs}});
    return out;
}

// The Later walks not ended yet.
std::atomic<int> gWalks{0};

// Work on a thread of its own that no exit of the process waits for.
template <typename F>
void WalkLater(F Work)
{
    ++gWalks;
    try {
        std::thread([Work = std::move(Work)] {
            Work();
            --gWalks;
        }).detach();
    } catch (const std::system_error&) {
        --gWalks;
    }
}

}  // namespace

bool IsPartFileName(const QString& Name)
{
    return IsPartName(Name.size(), [&Name](qsizetype i) { return Name[i].unicode(); });
}

bool AddPartFile(const QString& Path)
{
    const QMutexLocker lock(&gLock);
    if (gEnded) return false;
    if (!gHooked) {
        gHooked = true;
        std::atexit(&RemoveAtExit);
    }
    gFiles.insert(Path);
    return true;
}

void DropPartFile(const QString& Path)
{
    const QMutexLocker lock(&gLock);
    gFiles.remove(Path);
}

void RemovePartFiles()
{
    const QMutexLocker lock(&gLock);
    gEnded = true;
    for (const QString& f : std::as_const(gFiles)) ::unlink(QFile::encodeName(f).constData());
    gFiles.clear();
}

int LockOpenPartFile(int Fd)
{
    const int fd = ::fcntl(Fd, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return -1;
    struct stat st {};
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::fstat(fd, &st) != 0 || st.st_nlink == 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

int RemoveLeftPartFiles(const QString& Folder, bool Subfolders)
{
    if (Folder.isEmpty()) return 0;
    return RemoveLeftPartFilesIn(QFile::encodeName(Folder).toStdString(), Subfolders);
}

size_t qHash(const RMadeFolder& F, size_t Seed) { return qHashMulti(Seed, F.Path, F.Device, F.Inode, F.BornNs); }

RMadeFolder MakeFolder(const QString& Folder)
{
    const QString path = QDir::cleanPath(Folder);
    if (!path.startsWith(QLatin1Char('/')) || path.size() < 2) return {};
    const QString parent = path.left(qMax<qsizetype>(1, path.lastIndexOf(QLatin1Char('/'))));
    if (!QDir().mkpath(parent)) return {};
    const QByteArray name = QFile::encodeName(path);
    // Only what this call made is recorded: a folder that is there fails.
    if (::mkdir(name.constData(), 0777) != 0) return {};
    const int fd = ::open(name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return {};
    RIdentity id;
    const bool known = IdentityOf(fd, id);
    ::close(fd);
    if (!known) return {};
    return {path, id.Device, id.Inode, id.BornNs};
}

int RemoveLeftPartFilesInMade(const QList<RMadeFolder>& Folders) { return RemoveLeftPartFilesInMadeAt(MadeAt(Folders)); }

void RemoveLeftPartFilesInMadeLater(const QList<RMadeFolder>& Folders)
{
    if (Folders.isEmpty()) return;
    WalkLater([folders = MadeAt(Folders)] { RemoveLeftPartFilesInMadeAt(folders); });
}

void RemoveLeftPartFilesLater(const QString& Folder, bool Subfolders)
{
    if (Folder.isEmpty()) return;
    // A slow or large folder never holds the end up. It uses no Qt.
    WalkLater([folder = QFile::encodeName(Folder).toStdString(), Subfolders] {
        RemoveLeftPartFilesIn(folder, Subfolders);
    });
}

int PartFileWalksRunning() { return gWalks.load(); }
