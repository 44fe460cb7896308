// The temporary files of downloads: which names are theirs, which ones a
// start removes, and the end that removes the registered ones.
#include "Platform/PartFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

void Touch(const QString& Path)
{
    QDir().mkpath(QFileInfo(Path).path());
    QFile f(Path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << Path.toStdString();
    f.write("x");
}

}  // namespace

TEST(PartFiles, NamesOfThePattern)
{
    const struct {
        const char* name;
        bool part;
    } cases[] = {
        {".part-a1B2c3", true},         // QTemporaryFile's six
        {".part-0123456789AB", true},   // twelve, as the online items name theirs
        {".part-a1B2c", false},         // too short
        {".part-0123456789ABC", false}, // too long
        {".part-a1B2c3.jpg", false},    // a name of its own after it
        {".part-a1 2c3", false},        // a blank is no tail letter
        {"part-a1B2c3", false},         // not hidden
        {".Part-a1B2c3", false},        // names compare case-sensitively
        {".part-", false},
        {"photo.jpg", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsPartFileName(QString::fromLatin1(c.name)), c.part) << c.name;
}

TEST(PartFiles, AStartRemovesOnlyUnlockedOnesOfThePatternInItsFolder)
{
    QTemporaryDir dir;
    const QString root = dir.path() + QStringLiteral("/own");
    const QString outside = dir.path() + QStringLiteral("/other/.part-abc123");
    Touch(outside);
    const struct {
        const char* name;
        bool gone;          // with the subfolders walked
        bool goneHereOnly;  // the folder alone
    } cases[] = {
        {"/.part-abc123", true, true},
        {"/.part-0123456789AB", true, true},
        {"/sub/deeper/.part-xyz789", true, false},  // in a subfolder
        {"/.part-abc123.jpg", false, false},        // not the pattern
        {"/photo.jpg", false, false},
        {"/.part-locked", false, false},            // a running download holds it
    };
    for (const bool subfolders : {true, false}) {
        for (const auto& c : cases) Touch(root + QLatin1String(c.name));
        // A link of the pattern to a file elsewhere: neither it nor its target goes.
        ASSERT_TRUE(QFile::link(outside, root + QStringLiteral("/.part-link12")) || QFileInfo(root + QStringLiteral("/.part-link12")).isSymLink());
        const int lock = LockPartFile(root + QStringLiteral("/.part-locked"));
        ASSERT_GE(lock, 0);
        RemoveLeftPartFiles(root, subfolders);
        ::close(lock);
        for (const auto& c : cases)
            EXPECT_EQ(QFileInfo::exists(root + QLatin1String(c.name)), !(subfolders ? c.gone : c.goneHereOnly))
                << c.name << (subfolders ? " with subfolders" : " the folder alone");
        EXPECT_TRUE(QFileInfo(root + QStringLiteral("/.part-link12")).isSymLink());
        EXPECT_TRUE(QFileInfo::exists(outside));
        QDir(root).removeRecursively();
    }
}

// A writer locks the file it has open: a start's clean-up that removed it
// between its creation and the lock leaves the writer no lock (it writes
// nothing then); one locked first stays through the clean-up.
TEST(PartFiles, AWriterLocksTheFileItHasOpen)
{
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/.part-w1r2t3");
    for (const bool removedFirst : {true, false}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        if (removedFirst) RemoveLeftPartFiles(dir.path(), false);
        const int lock = LockOpenPartFile(f.handle());
        if (!removedFirst) RemoveLeftPartFiles(dir.path(), false);
        EXPECT_EQ(lock >= 0, !removedFirst) << (removedFirst ? "removed before the lock" : "locked first");
        EXPECT_EQ(QFileInfo::exists(path), !removedFirst);
        if (lock >= 0) ::close(lock);
        f.close();
        QFile::remove(path);
    }
}

// The end removes what is registered and not dropped; a download that starts
// after it keeps no file. In a child process: the end is for good there.
TEST(PartFiles, TheEndRemovesTheRegisteredOnes)
{
    QTemporaryDir dir;
    const QString cut = dir.path() + QStringLiteral("/.part-cut123");
    const QString kept = dir.path() + QStringLiteral("/.part-kep123");
    const QString late = dir.path() + QStringLiteral("/.part-lat123");
    for (const QString& f : {cut, kept, late}) Touch(f);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int code = 0;
        if (!AddPartFile(cut) || !AddPartFile(kept)) code |= 1;
        DropPartFile(kept);  // renamed into place by its writer
        RemovePartFiles();
        if (AddPartFile(late)) code |= 2;
        ::_exit(code);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: a registration failed; 2: one after the end was taken";
    EXPECT_FALSE(QFileInfo::exists(cut));
    EXPECT_TRUE(QFileInfo::exists(kept));
    EXPECT_TRUE(QFileInfo::exists(late));
}
