/*
 * Turns inotify events on one folder, and when asked on its sub-folders too, into Windows-style
 * action codes and relative names that go out through the owner's callbacks. It also finds through
 * /proc which files a process holds open for writing. The constructor opens an inotify instance
 * and a stop eventfd, watches the root (and for a sub-tree every sub-folder), then starts a thread
 * running Execute. Execute polls both descriptors, reads event batches into FIOResult and hands
 * them to HandleEvents, which keeps FWatches (descriptor to relative folder) in step as folders
 * appear, move away or lose their watch. Stop writes to the eventfd and joins, so the destructor
 * closes the descriptors only after the thread has ended.
 */
#include "Platform/DirWatch.h"

#include "Platform/Errors.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Either name bit needs the create, delete and move events.
constexpr uint32_t kNameBits = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME;

QString ErrnoText(int Code)
{
    return QString::fromLocal8Bit(std::strerror(Code));
}

// Appended to error messages: ENOSPC from inotify_add_watch means the per-user watch count is used
// up, and EMFILE or ENFILE mark a descriptor or instance limit.
QString LimitHint(int Code)
{
    if (Code == ENOSPC)
        return QStringLiteral(" (the inotify watch limit is reached: raise fs.inotify.max_user_watches)");
    if (Code == EMFILE || Code == ENFILE)
        return QStringLiteral(" (the inotify instance limit is reached: raise fs.inotify.max_user_instances)");
    return QString();
}

// Mirrors the cases of InotifyAction so that every event the filter can report is asked for. A
// sub-tree watch always takes the create, delete and move events, even without name bits, because
// new and moved-away folders must be tracked. Example: Filter = LAST_WRITE with SubTree gives the
// four name events plus IN_MODIFY, IN_CLOSE_WRITE and IN_ATTRIB.
uint32_t InotifyMask(uint32_t Filter, bool SubTree)
{
    uint32_t m = IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_EXCL_UNLINK;
    if ((Filter & kNameBits) || SubTree)
        m |= IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
    if (Filter & (FILE_NOTIFY_CHANGE_SIZE | FILE_NOTIFY_CHANGE_LAST_WRITE))
        m |= IN_MODIFY;
    if (Filter & (FILE_NOTIFY_CHANGE_SIZE | FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_ATTRIBUTES))
        m |= IN_CLOSE_WRITE;
    if (Filter & (FILE_NOTIFY_CHANGE_ATTRIBUTES | FILE_NOTIFY_CHANGE_SECURITY | FILE_NOTIFY_CHANGE_LAST_WRITE |
                  FILE_NOTIFY_CHANGE_LAST_ACCESS))
        m |= IN_ATTRIB;
    return m;
}

// The root's relative folder is empty, so its entries get bare names ("a.jpg") and a sub-folder's
// entries get "sub/a.jpg".
QString Join(const QString& Folder, const QString& Name)
{
    return Folder.isEmpty() ? Name : Folder + QLatin1Char('/') + Name;
}

}  // namespace

// The first matching event bit decides, in the order below, and IN_ISDIR picks which name bit the
// filter must hold. Example: IN_CREATE|IN_ISDIR with Filter = FILE_NAME gives 0; with DIR_NAME it
// gives FILE_ACTION_ADDED (1).
int InotifyAction(uint32_t Mask, uint32_t Filter)
{
    const uint32_t nameBit = (Mask & IN_ISDIR) ? FILE_NOTIFY_CHANGE_DIR_NAME : FILE_NOTIFY_CHANGE_FILE_NAME;
    if (Mask & IN_CREATE)
        return (Filter & nameBit) ? FILE_ACTION_ADDED : 0;
    if (Mask & IN_DELETE)
        return (Filter & nameBit) ? FILE_ACTION_REMOVED : 0;
    if (Mask & IN_MOVED_FROM)
        return (Filter & nameBit) ? FILE_ACTION_RENAMED_OLD_NAME : 0;
    if (Mask & IN_MOVED_TO)
        return (Filter & nameBit) ? FILE_ACTION_RENAMED_NEW_NAME : 0;
    if (Mask & IN_MODIFY)
        return (Filter & (FILE_NOTIFY_CHANGE_SIZE | FILE_NOTIFY_CHANGE_LAST_WRITE)) ? FILE_ACTION_MODIFIED : 0;
    if (Mask & IN_CLOSE_WRITE)
        return (Filter & (FILE_NOTIFY_CHANGE_SIZE | FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_ATTRIBUTES))
                   ? FILE_ACTION_MODIFIED
                   : 0;
    if (Mask & IN_ATTRIB)
        return (Filter & (FILE_NOTIFY_CHANGE_ATTRIBUTES | FILE_NOTIFY_CHANGE_SECURITY |
                          FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_LAST_ACCESS))
                   ? FILE_ACTION_MODIFIED
                   : 0;
    return 0;
}

TDirWatchThread::TDirWatchThread(const QString& Directory, uint32_t Filter, bool WatchSubTree, int BufferSize,
                                 TChangeProc OnChange, TErrorProc OnError)
    : FDirectory(Directory), FFilter(Filter), FWatchSubTree(WatchSubTree), FOnChange(std::move(OnChange)),
      FOnError(std::move(OnError))
{
    // Trailing slashes are dropped so that FDirectory + "/" + Relative builds clean paths; "/"
    // itself stays.
    while (FDirectory.size() > 1 && FDirectory.endsWith(QLatin1Char('/')))
        FDirectory.chop(1);
    // Closes what was opened so far before throwing, since a constructor that throws never runs
    // the destructor.
    auto fail = [&](int code) {
        if (FNotifyFd >= 0)
            ::close(FNotifyFd);
        if (FStopFd >= 0)
            ::close(FStopFd);
        throw Exception(QStringLiteral("Error trying to create file handle for \"%1\". Error code: %2")
                            .arg(Directory)
                            .arg(code) +
                        LimitHint(code));
    };
    FNotifyFd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (FNotifyFd < 0)
        fail(errno);
    FStopFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (FStopFd < 0)
        fail(errno);
    // IN_ONLYDIR in the mask makes a path that is not a folder fail here with ENOTDIR.
    FRootWd = inotify_add_watch(FNotifyFd, QFile::encodeName(FDirectory).constData(),
                                InotifyMask(FFilter, FWatchSubTree));
    if (FRootWd < 0)
        fail(errno);
    FWatches[FRootWd] = QString();
    if (FWatchSubTree) {
        const QDir root(FDirectory);
        // Any failure but ENOSPC only leaves that sub-folder unwatched, and it goes unreported
        // because Report is false.
        for (const QString& sub : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks)) {
            // Out of watches: the tree cannot be watched as asked.
            const int code = AddTree(sub, false);
            if (code == ENOSPC)
                fail(code);
        }
    }
    // A read from inotify into a buffer smaller than one event with the longest name fails with
    // EINVAL, so that size is the floor.
    FIOResult.resize(size_t(std::max<int>(BufferSize, int(sizeof(inotify_event) + NAME_MAX + 1))));
    // The thread starts last, once every field is set.
    FThread = std::thread([this] { Execute(); });
}

TDirWatchThread::~TDirWatchThread()
{
    Stop();
    if (FNotifyFd >= 0)
        ::close(FNotifyFd);
    if (FStopFd >= 0)
        ::close(FStopFd);
}

void TDirWatchThread::Stop()
{
    // A second call, or a call after the thread was joined, returns here.
    if (!FThread.joinable())
        return;
    // The eventfd write wakes the poll in Execute, which leaves its loop.
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t w = ::write(FStopFd, &one, sizeof one);
    FThread.join();
}

void TDirWatchThread::PostError(int Code, const QString& Message)
{
    if (FOnError)
        FOnError(Code, Message);
}

// Called by the constructor with Report false and by HandleEvents on the watch thread. The watch
// is added before the folder is listed, so an entry made between the two is seen either in the
// listing or as an event.
int TDirWatchThread::AddTree(const QString& Relative, bool Report, bool ReportEntries)
{
    const QString full = FDirectory + QLatin1Char('/') + Relative;
    const int wd = inotify_add_watch(FNotifyFd, QFile::encodeName(full).constData(), InotifyMask(FFilter, true));
    if (wd < 0) {
        const int code = errno;
        // A folder gone again before it was watched is no error.
        if (code == ENOENT || code == ENOTDIR)
            return 0;
        if (Report)
            PostError(code, QStringLiteral("Cannot watch the sub-folder \"%1\": %2").arg(full, ErrnoText(code)) +
                                LimitHint(code));
        return code;
    }
    FWatches[wd] = Relative;
    const QDir dir(full);
    if (ReportEntries && FOnChange) {
        // A folder made just now (mkdir -p d/e, a copied tree) may hold
        // entries made before its watch existed: they are reported now.
        for (const QFileInfo& fi : dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)) {
            const bool isDir = fi.isDir() && !fi.isSymLink();
            const int action = InotifyAction(IN_CREATE | (isDir ? IN_ISDIR : 0), FFilter);
            if (action != 0)
                FOnChange(action, Relative + QLatin1Char('/') + fi.fileName());
        }
    }
    // Keeps the first non-zero code found among the sub-folders.
    int result = 0;
    for (const QString& sub : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks)) {
        const int code = AddTree(Relative + QLatin1Char('/') + sub, Report, ReportEntries);
        if (code != 0 && result == 0)
            result = code;
        if (code == ENOSPC)
            break;  // no watch left for the rest either
    }
    return result;
}

// Drops the watches of a folder moved away and of everything under it. Matching uses the prefix
// with a trailing slash, so "ab" is not removed along with "a". The root's watch is kept.
void TDirWatchThread::RemoveTree(const QString& Relative)
{
    const QString prefix = Relative + QLatin1Char('/');
    for (auto it = FWatches.begin(); it != FWatches.end();) {
        if (it->first != FRootWd && (it->second == Relative || it->second.startsWith(prefix))) {
            inotify_rm_watch(FNotifyFd, it->first);
            it = FWatches.erase(it);
        } else
            ++it;
    }
}

// Walks the packed inotify_event records: each is the fixed header followed by ev.len name bytes
// padded with NULs. The header is copied out because a record's offset need not be aligned for the
// struct. Returns false when the root itself is gone, which ends Execute.
bool TDirWatchThread::HandleEvents(const char* Buffer, ssize_t Length)
{
    ssize_t pos = 0;
    while (pos + ssize_t(sizeof(inotify_event)) <= Length) {
        inotify_event ev;
        std::memcpy(&ev, Buffer + pos, sizeof ev);
        const char* namePtr = Buffer + pos + sizeof(inotify_event);
        pos += ssize_t(sizeof(inotify_event) + ev.len);
        // The kernel queue overflowed and events were lost. The Windows code tells the owner to
        // read the folder again.
        if (ev.mask & IN_Q_OVERFLOW) {
            PostError(ERROR_NOTIFY_ENUM_DIR,
                      QStringLiteral("A notify change request is being completed and the information is not being "
                                     "returned in the caller's buffer. The caller now needs to enumerate the files "
                                     "to find the changes."));
            continue;
        }
        if (ev.wd == FRootWd && (ev.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT))) {
            if (ev.mask & IN_UNMOUNT)
                PostError(ENODEV, QStringLiteral("The file system of the watched folder was unmounted: ") + FDirectory);
            else if (ev.mask & IN_MOVE_SELF)
                PostError(ENOENT, QStringLiteral("The watched folder was moved away: ") + FDirectory);
            else
                PostError(ENOENT, QStringLiteral("The watched folder was deleted: ") + FDirectory);
            return false;
        }
        // Skips events for a descriptor already dropped by RemoveTree or by an earlier IN_IGNORED.
        const auto w = FWatches.find(ev.wd);
        if (w == FWatches.end())
            continue;
        // IN_IGNORED follows the removal of a watch, whether by inotify_rm_watch or because its
        // folder went away; a sub-folder's entry is then forgotten.
        if (ev.mask & IN_IGNORED) {
            if (ev.wd == FRootWd) {
                PostError(ENOENT, QStringLiteral("The watched folder is no longer there: ") + FDirectory);
                return false;
            }
            FWatches.erase(w);
            continue;
        }
        if (ev.len == 0)
            continue;  // the folder itself (a sub-folder's own events come from its parent)
        // strnlen stops at the NUL padding inside ev.len.
        const QString name = Join(w->second, QFile::decodeName(QByteArray(namePtr, int(strnlen(namePtr, ev.len)))));
        // The folder's own event first, then what a new folder already holds.
        const int action = InotifyAction(ev.mask, FFilter);
        if (action != 0 && FOnChange)
            FOnChange(action, name);
        // A folder created or moved in gets watches for its whole tree, but only a created one has
        // its existing entries reported as added. A folder moved away loses its watches.
        if (FWatchSubTree && (ev.mask & IN_ISDIR)) {
            if (ev.mask & (IN_CREATE | IN_MOVED_TO))
                AddTree(name, true, (ev.mask & IN_CREATE) != 0);
            else if (ev.mask & IN_MOVED_FROM)
                RemoveTree(name);
        }
    }
    return true;
}

// Blocks in poll with no timeout. Any readiness on the stop eventfd ends the loop, even with
// events still pending. The inotify descriptor is non-blocking, so EAGAIN after a wake just polls
// again. An exception out of HandleEvents, from a callback for instance, is reported and the loop
// goes on. FFinished is set on every way out.
void TDirWatchThread::Execute()
{
    pollfd fds[2] = {{FNotifyFd, POLLIN, 0}, {FStopFd, POLLIN, 0}};
    for (;;) {
        const int r = ::poll(fds, 2, -1);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            PostError(errno, ErrnoText(errno));
            break;
        }
        if (fds[1].revents)
            break;
        if (!(fds[0].revents & POLLIN))
            continue;
        const ssize_t n = ::read(FNotifyFd, FIOResult.data(), FIOResult.size());
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            PostError(errno, ErrnoText(errno));
            break;
        }
        bool go = true;
        try {
            go = HandleEvents(FIOResult.data(), n);
        } catch (const std::exception& e) {
            PostError(errno, QString::fromUtf8(e.what()));
        }
        if (!go)
            break;
    }
    FFinished.store(true);
}

// Device and inode name a file whatever its path, so hard links and a renamed file give the same
// id. stat follows symlinks.
bool GetFileId(const QString& FileName, RFileId& Id)
{
    struct stat st;
    if (::stat(QFile::encodeName(FileName).constData(), &st) != 0)
        return false;
    Id = {uint64_t(st.st_dev), uint64_t(st.st_ino)};
    return true;
}

// Scans every numeric /proc entry (a process) and its fd folder.
std::set<RFileId> FilesOpenForWriting()
{
    std::set<RFileId> result;
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return result;
    char path[64];
    while (const dirent* p = ::readdir(proc)) {
        if (p->d_name[0] < '0' || p->d_name[0] > '9')
            continue;
        std::snprintf(path, sizeof path, "/proc/%s/fd", p->d_name);
        DIR* fdDir = ::opendir(path);
        if (!fdDir)
            continue;  // another user's process, or gone
        const int dfd = ::dirfd(fdDir);
        while (const dirent* f = ::readdir(fdDir)) {
            if (f->d_name[0] < '0' || f->d_name[0] > '9')
                continue;
            // The link's own mode carries the access mode of the descriptor
            // (owner write bit for a writer).
            struct stat link;
            if (::fstatat(dfd, f->d_name, &link, AT_SYMLINK_NOFOLLOW) != 0 || !(link.st_mode & S_IWUSR))
                continue;
            // The second fstatat follows the link to the open file. Only regular files are kept,
            // which leaves out pipes, sockets and devices.
            struct stat st;
            if (::fstatat(dfd, f->d_name, &st, 0) == 0 && S_ISREG(st.st_mode))
                result.insert({uint64_t(st.st_dev), uint64_t(st.st_ino)});
        }
        ::closedir(fdDir);
    }
    ::closedir(proc);
    return result;
}

// A missing file returns false before the scan; otherwise each call makes a full pass over /proc.
bool FileHasWriters(const QString& FileName)
{
    RFileId id;
    return GetFileId(FileName, id) && FilesOpenForWriting().count(id) > 0;
}
