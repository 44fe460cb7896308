/*
 * Moves and copies files to a name that must not exist yet. RenameNoReplace tries renameat2 with
 * RENAME_NOREPLACE and falls back to link plus unlink. CopyFileNoReplace writes into a random
 * hidden temporary file in the target's directory, syncs it, and lets Publish give it the final
 * name; the temporary name is then removed. MoveFileNoReplace tries a rename first and copies then
 * deletes only on the errno values that show a rename cannot work. The members of gCalls, set by
 * SetFileMoveCalls, stand in for link and the no-replace rename wherever these are called.
 */
#include "Platform/FileMoves.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif

namespace {

// Paths reach the system calls in the encoding Qt uses for local file names.
QByteArray Native(const QString& Path)
{
    return QFile::encodeName(Path);
}

// lstat is used, so a dangling symbolic link at the target also counts as existing.
bool Exists(const QByteArray& Path)
{
    struct stat st;
    return lstat(Path.constData(), &st) == 0;
}

// Read by each call without a lock. SetFileMoveCalls replaces it whole.
RFileMoveCalls gCalls;

int CallLink(const char* From, const char* To)
{
    return gCalls.Link ? gCalls.Link(From, To) : link(From, To);
}

int CallRenameNoReplace(const char* From, const char* To)
{
    if (gCalls.RenameNoReplace)
        return gCalls.RenameNoReplace(From, To);
    return int(syscall(SYS_renameat2, AT_FDCWD, From, AT_FDCWD, To, RENAME_NOREPLACE));
}

// A link that fails on an existing target, then the old name goes.
int LinkRename(const char* From, const char* To)
{
    if (CallLink(From, To) != 0)
        return -1;
    // If the old name cannot be removed, the new link is dropped again so that only the source
    // name remains. errno from the failed unlink(From) is what the caller sees.
    if (unlink(From) != 0) {
        const int e = errno;
        unlink(To);
        errno = e;
        return -1;
    }
    return 0;
}

// Loops because write may accept fewer bytes than asked. EINTR retries; any other error returns
// false with errno set.
bool WriteAll(int Fd, const char* Data, ssize_t Size)
{
    while (Size > 0) {
        const ssize_t n = write(Fd, Data, size_t(Size));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        Data += n;
        Size -= n;
    }
    return true;
}

}  // namespace

TMoveResult RenameNoReplace(const QString& From, const QString& To)
{
    const QByteArray from = Native(From), to = Native(To);
    if (CallRenameNoReplace(from.constData(), to.constData()) == 0)
        return TMoveResult::Done;
    if (errno == EEXIST)
        return TMoveResult::TargetExists;
    if (errno == EINVAL || errno == ENOSYS) {
        // No RENAME_NOREPLACE here: a hard link refuses an existing target too.
        if (LinkRename(from.constData(), to.constData()) == 0)
            return TMoveResult::Done;
        if (errno == EEXIST)
            return TMoveResult::TargetExists;
    }
    // Other errors, such as EXDEV or EPERM from link, end here with errno still set, and
    // MoveFileNoReplace reads it.
    return TMoveResult::Failed;
}

namespace {

// The finished temporary copy gets its name without replacing a file made
// meanwhile: link() first; where the file system has no hard links (FAT,
// exFAT: EPERM) a no-replace rename; where that is missing too, a target
// created with O_EXCL and filled from the copy.
TMoveResult Publish(const QByteArray& Temp, const QByteArray& To)
{
    if (CallLink(Temp.constData(), To.constData()) == 0)
        return TMoveResult::Done;
    if (errno == EEXIST)
        return TMoveResult::TargetExists;
    if (CallRenameNoReplace(Temp.constData(), To.constData()) == 0)
        return TMoveResult::Done;
    if (errno == EEXIST)
        return TMoveResult::TargetExists;
    // Only errors showing that the calls are unsupported go on to the byte copy. Errors such as
    // EACCES or ENOSPC stop here.
    if (errno != EINVAL && errno != ENOSYS && errno != EPERM && errno != EOPNOTSUPP)
        return TMoveResult::Failed;
    const int in = open(Temp.constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return TMoveResult::Failed;
    // O_EXCL makes creation itself refuse a target that appeared since the link attempt. The mode
    // stays 0600 until the data is complete.
    const int out = open(To.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0) {
        const int e = errno;
        close(in);
        return e == EEXIST ? TMoveResult::TargetExists : TMoveResult::Failed;
    }
    struct stat st;
    bool ok = fstat(in, &st) == 0;
    static constexpr ssize_t Block = 1 << 20;
    QByteArray buf(Block, Qt::Uninitialized);
    while (ok) {
        const ssize_t n = read(in, buf.data(), size_t(Block));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // n == 0 is end of file and counts as success. A negative n other than EINTR is a read
            // error.
            ok = n == 0;
            break;
        }
        ok = WriteAll(out, buf.constData(), n);
    }
    close(in);
    if (ok) {
        // The mask keeps the permission, setuid, setgid and sticky bits. Only fsync and close
        // decide ok here.
        fchmod(out, st.st_mode & 07777);
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        futimens(out, times);
        ok = fsync(out) == 0;
    }
    // The file is closed even when ok is already false. A failing close also fails the copy.
    ok = close(out) == 0 && ok;
    if (!ok) {
        unlink(To.constData());  // ours: made with O_EXCL above
        return TMoveResult::Failed;
    }
    return TMoveResult::Done;
}

}  // namespace

bool LinkFile(const QString& From, const QString& To)
{
    return CallLink(QFile::encodeName(From).constData(), QFile::encodeName(To).constData()) == 0;
}

void SetFileMoveCalls(const RFileMoveCalls& Calls) { gCalls = Calls; }

TMoveResult CopyFileNoReplace(const QString& From, const QString& To)
{
    const QByteArray from = Native(From), to = Native(To);
    // This is only an early answer. Publish still refuses a target created after this point.
    if (Exists(to))
        return TMoveResult::TargetExists;
    const int in = open(from.constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return TMoveResult::Failed;
    struct stat st;
    // Only regular files are copied. Directories, devices and FIFOs give Failed.
    if (fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(in);
        return TMoveResult::Failed;
    }
    // The temporary file sits in To's directory so that link and rename stay within one file
    // system. Its name is a random 64-bit number in base 36, at most 13 characters after ".copy-".
    const QByteArray temp = Native(QFileInfo(To).absolutePath() + QStringLiteral("/.copy-") +
                                   QString::number(QRandomGenerator::global()->generate64(), 36));
    const int out = open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0) {
        close(in);
        return TMoveResult::Failed;
    }
    bool ok = true;
    static constexpr ssize_t Block = 1 << 20;
    QByteArray buf(Block, Qt::Uninitialized);
    for (;;) {
        const ssize_t n = read(in, buf.data(), size_t(Block));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ok = false;
            break;
        }
        if (n == 0)
            break;
        if (!WriteAll(out, buf.constData(), n)) {
            ok = false;
            break;
        }
    }
    close(in);
    if (ok) {
        fchmod(out, st.st_mode & 07777);
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        futimens(out, times);
        ok = fsync(out) == 0;
    }
    ok = close(out) == 0 && ok;
    // Publish runs only on a complete, synced temporary file.
    TMoveResult result = ok ? Publish(temp, to) : TMoveResult::Failed;
    // After a link, To holds the data under its own name. After a rename there is nothing left to
    // remove here. After the byte copy or a failure, this removes the leftover.
    unlink(temp.constData());
    if (result == TMoveResult::Done) {
        // The new name is on disk too.
        const int dir = open(Native(QFileInfo(To).absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0) {
            fsync(dir);
            close(dir);
        }
    }
    return result;
}

TMoveResult MoveFileNoReplace(const QString& From, const QString& To, bool* SourceKept)
{
    // Cleared first, so it is false on every return except the one below.
    if (SourceKept)
        *SourceKept = false;
    const TMoveResult r = RenameNoReplace(From, To);
    // Across file systems, or where no rename can refuse an existing
    // target (no hard links either): copy, then delete.
    const int e = errno;
    // Done and TargetExists are returned as they are. Failed continues only for EXDEV (another
    // file system) or for errors showing that neither a no-replace rename nor a hard link is
    // available.
    if (r != TMoveResult::Failed || (e != EXDEV && e != EPERM && e != EINVAL && e != ENOSYS && e != EOPNOTSUPP))
        return r;
    const TMoveResult c = CopyFileNoReplace(From, To);
    if (c != TMoveResult::Done)
        return c;
    // The copy is already published and synced, so a source that cannot be deleted still gives
    // Done.
    if (unlink(Native(From).constData()) != 0 && SourceKept)
        *SourceKept = true;
    return TMoveResult::Done;
}
