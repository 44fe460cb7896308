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

QByteArray Native(const QString& Path)
{
    return QFile::encodeName(Path);
}

bool Exists(const QByteArray& Path)
{
    struct stat st;
    return lstat(Path.constData(), &st) == 0;
}

// A link that fails on an existing target, then the old name goes.
int LinkRename(const char* From, const char* To)
{
    if (link(From, To) != 0)
        return -1;
    if (unlink(From) != 0) {
        const int e = errno;
        unlink(To);
        errno = e;
        return -1;
    }
    return 0;
}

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
    if (syscall(SYS_renameat2, AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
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
    return TMoveResult::Failed;
}

TMoveResult CopyFileNoReplace(const QString& From, const QString& To)
{
    const QByteArray from = Native(From), to = Native(To);
    if (Exists(to))
        return TMoveResult::TargetExists;
    const int in = open(from.constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return TMoveResult::Failed;
    struct stat st;
    if (fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(in);
        return TMoveResult::Failed;
    }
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
    TMoveResult result = TMoveResult::Failed;
    if (ok) {
        // link() never replaces: a target made meanwhile survives.
        if (link(temp.constData(), to.constData()) == 0)
            result = TMoveResult::Done;
        else if (errno == EEXIST)
            result = TMoveResult::TargetExists;
    }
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
    if (SourceKept)
        *SourceKept = false;
    const TMoveResult r = RenameNoReplace(From, To);
    if (r != TMoveResult::Failed || errno != EXDEV)
        return r;
    const TMoveResult c = CopyFileNoReplace(From, To);
    if (c != TMoveResult::Done)
        return c;
    if (unlink(Native(From).constData()) != 0 && SourceKept)
        *SourceKept = true;
    return TMoveResult::Done;
}
