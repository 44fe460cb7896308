#include "Platform/PartFiles.h"

#include <QDirIterator>
#include <QFile>
#include <QMutex>
#include <QSet>
#include <QThreadPool>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QMutex gLock;
QSet<QString> gFiles;
bool gEnded = false;
bool gHooked = false;

void RemoveAtExit() { RemovePartFiles(); }

bool IsTailChar(QChar C) { return (C >= u'a' && C <= u'z') || (C >= u'A' && C <= u'Z') || (C >= u'0' && C <= u'9'); }

}  // namespace

bool IsPartFileName(const QString& Name)
{
    static const QString kHead = QStringLiteral(".part-");
    const qsizetype tail = Name.size() - kHead.size();
    if (!Name.startsWith(kHead) || tail < 6 || tail > 12) return false;
    for (qsizetype i = kHead.size(); i < Name.size(); ++i)
        if (!IsTailChar(Name[i])) return false;
    return true;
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

int LockPartFile(const QString& Path)
{
    const int fd = ::open(QFile::encodeName(Path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return -1;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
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
    int removed = 0;
    QDirIterator it(Folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks,
                    Subfolders ? QDirIterator::Subdirectories : QDirIterator::NoIteratorFlags);
    while (it.hasNext()) {
        it.next();
        if (!IsPartFileName(it.fileName())) continue;
        const QString path = it.filePath();
        // Locked: a download of a running instance writes it.
        const int fd = LockPartFile(path);
        if (fd < 0) continue;
        if (::unlink(QFile::encodeName(path).constData()) == 0) ++removed;
        ::close(fd);
    }
    return removed;
}

void RemoveLeftPartFilesLater(const QString& Folder, bool Subfolders)
{
    if (Folder.isEmpty()) return;
    QThreadPool::globalInstance()->start([Folder, Subfolders] { RemoveLeftPartFiles(Folder, Subfolders); });
}
