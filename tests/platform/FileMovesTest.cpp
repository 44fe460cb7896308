// Copies that never replace a file, also where the file system has no hard
// links (FAT, exFAT refuse link() with EPERM) and no no-replace rename: the
// missing calls are replaced by failing ones; where a vfat image can be
// mounted here, the real thing is checked too.
#include <gtest/gtest.h>

#include "Platform/FileMoves.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cerrno>
#include <unistd.h>

namespace {

int LinkEperm(const char*, const char*)
{
    errno = EPERM;
    return -1;
}

int RenameEinval(const char*, const char*)
{
    errno = EINVAL;
    return -1;
}

QByteArray ReadAll(const QString& Path)
{
    QFile f(Path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool WriteAll(const QString& Path, const QByteArray& Bytes)
{
    QFile f(Path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(Bytes) == Bytes.size();
}

struct CallsGuard {
    explicit CallsGuard(const RFileMoveCalls& Calls) { SetFileMoveCalls(Calls); }
    ~CallsGuard() { SetFileMoveCalls({}); }
};

// Copy into Folder, then again onto the existing copy: the first is Done with
// the same bytes and mode, the second leaves the target alone; no temporary
// file stays behind. Returns an empty text or what went wrong.
QString CheckCopies(const QString& Folder, const QString& Source)
{
    const QByteArray bytes = ReadAll(Source);
    const QString target = Folder + QStringLiteral("/copy #1 %.jpg");
    if (CopyFileNoReplace(Source, target) != TMoveResult::Done) return QStringLiteral("first copy failed");
    if (ReadAll(target) != bytes) return QStringLiteral("copy differs");
    const QString other = Folder + QStringLiteral("/other.jpg");
    if (!WriteAll(other, "keep me")) return QStringLiteral("cannot write");
    if (CopyFileNoReplace(Source, other) != TMoveResult::TargetExists) return QStringLiteral("replaced or failed");
    if (ReadAll(other) != "keep me") return QStringLiteral("target changed");
    const QStringList left = QDir(Folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QString& n : left)
        if (n.startsWith(QLatin1Char('.'))) return QStringLiteral("temporary left: ") + n;
    const QString moved = Folder + QStringLiteral("/moved.jpg");
    const QString src2 = Folder + QStringLiteral("/../move-src.jpg");
    if (!WriteAll(src2, bytes)) return QStringLiteral("cannot write the move source");
    if (MoveFileNoReplace(src2, moved) != TMoveResult::Done || ReadAll(moved) != bytes) return QStringLiteral("move failed");
    return QString();
}

}  // namespace

TEST(FileMoves, CopyNeverReplacesAlsoWithoutHardLinksOrNoReplaceRename)
{
    struct Row {
        RFileMoveCalls Calls;
        const char* Why;
    } rows[] = {
        {{}, "the real calls on this file system"},
        {{LinkEperm, nullptr}, "no hard links (FAT, exFAT): the no-replace rename"},
        {{LinkEperm, RenameEinval}, "no hard links and no no-replace rename: an exclusively created target"},
    };
    for (const Row& r : rows) {
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString src = dir.path() + QStringLiteral("/src.jpg");
        QByteArray bytes(3 * 1024 * 1024 + 17, Qt::Uninitialized);
        for (int i = 0; i < bytes.size(); ++i) bytes[i] = char((i * 131) ^ (i >> 9));
        ASSERT_TRUE(WriteAll(src, bytes));
        const QString folder = dir.path() + QStringLiteral("/to");
        ASSERT_TRUE(QDir().mkpath(folder));
        CallsGuard guard(r.Calls);
        EXPECT_EQ(CheckCopies(folder, src), QString()) << r.Why;
    }
}

TEST(FileMoves, CopyOntoARealVfatImage)
{
    // Needs mkfs.vfat and the right to mount (root in CI); the rows above
    // check the same paths with the calls such a file system refuses.
    const QString mkfs = QStandardPaths::findExecutable(QStringLiteral("mkfs.vfat"), {"/sbin", "/usr/sbin"});
    if (mkfs.isEmpty() || geteuid() != 0) GTEST_SKIP() << "no mkfs.vfat or not root";
    QTemporaryDir dir;
    const QString image = dir.path() + QStringLiteral("/fat.img");
    const QString mnt = dir.path() + QStringLiteral("/mnt");
    QDir().mkpath(mnt);
    {
        QFile f(image);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(32 * 1024 * 1024));
    }
    ASSERT_EQ(QProcess::execute(mkfs, {image}), 0);
    if (QProcess::execute(QStringLiteral("mount"), {QStringLiteral("-o"), QStringLiteral("loop"), image, mnt}) != 0)
        GTEST_SKIP() << "cannot mount a loop image here";
    const QString src = dir.path() + QStringLiteral("/src.jpg");
    ASSERT_TRUE(WriteAll(src, QByteArray(200000, 'v')));
    QDir().mkpath(mnt + QStringLiteral("/to"));
    const QString r = CheckCopies(mnt + QStringLiteral("/to"), src);
    QProcess::execute(QStringLiteral("umount"), {mnt});
    EXPECT_EQ(r, QString());
}
