// The temporary files of downloads: which names are theirs, which ones a
// start removes, and the end that removes the registered ones.
#include "Platform/PartFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <atomic>
#include <memory>
#include <vector>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "support/SpecialEntries.h"
#include "support/WaitUntil.h"

namespace {

void Touch(const QString& Path)
{
    QDir().mkpath(QFileInfo(Path).path());
    QFile f(Path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << Path.toStdString();
    f.write("x");
}

// How another process holds a file it has open for writing.
enum class THold { Fcntl, FcntlRead, Lockf, Ofd, Flock };

// A child process that holds Path locked until the object goes.
class THolder {
public:
    THolder(const QString& Path, THold How)
    {
        int ready[2], hold[2];
        if (::pipe(ready) != 0) return;
        if (::pipe(hold) != 0) {
            ::close(ready[0]);
            ::close(ready[1]);
            return;
        }
        const QByteArray path = QFile::encodeName(Path);
        FPid = ::fork();
        if (FPid == 0) {
            // Others' hold pipes closed: each child ends when its own closes.
            for (int fd = 3; fd < 1024; ++fd)
                if (fd != ready[1] && fd != hold[0]) ::close(fd);
            const int fd = ::open(path.constData(), O_RDWR);
            struct flock fl {};
            fl.l_type = How == THold::FcntlRead ? F_RDLCK : F_WRLCK;
            fl.l_whence = SEEK_SET;
            bool ok = fd >= 0;
            switch (How) {
            case THold::Fcntl:
            case THold::FcntlRead: ok = ok && ::fcntl(fd, F_SETLK, &fl) == 0; break;
            case THold::Lockf: ok = ok && ::lockf(fd, F_TLOCK, 0) == 0; break;
            case THold::Ofd: ok = ok && ::fcntl(fd, F_OFD_SETLK, &fl) == 0; break;
            case THold::Flock: ok = ok && ::flock(fd, LOCK_EX | LOCK_NB) == 0; break;
            }
            const char b = ok ? 1 : 0;
            if (::write(ready[1], &b, 1) == 1 && ok) {
                char c;
                while (::read(hold[0], &c, 1) > 0) {}
            }
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(hold[0]);
        FHold = hold[1];
        char b = 0;
        FHeld = FPid > 0 && ::read(ready[0], &b, 1) == 1 && b == 1;
        ::close(ready[0]);
    }
    ~THolder()
    {
        if (FHold >= 0) ::close(FHold);
        if (FPid > 0) ::waitpid(FPid, nullptr, 0);
    }
    bool Held() const { return FHeld; }

private:
    pid_t FPid = -1;
    int FHold = -1;
    bool FHeld = false;
};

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
        // A link to a folder elsewhere is not walked into.
        ASSERT_TRUE(QFile::link(QFileInfo(outside).absolutePath(), root + QStringLiteral("/sub/linked")));
        QFile held(root + QStringLiteral("/.part-locked"));
        ASSERT_TRUE(held.open(QIODevice::ReadOnly));
        const int lock = LockOpenPartFile(held.handle());
        ASSERT_GE(lock, 0);
        RemoveLeftPartFiles(root, subfolders);
        ::close(lock);
        held.close();
        for (const auto& c : cases)
            EXPECT_EQ(QFileInfo::exists(root + QLatin1String(c.name)), !(subfolders ? c.gone : c.goneHereOnly))
                << c.name << (subfolders ? " with subfolders" : " the folder alone");
        EXPECT_TRUE(QFileInfo(root + QStringLiteral("/.part-link12")).isSymLink());
        EXPECT_TRUE(QFileInfo::exists(outside)) << "a file reached through a link" << (subfolders ? " with subfolders" : "");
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

// What a start's clean-up must neither open nor remove: a FIFO or a socket
// of the pattern (opening a FIFO would wait for a writer; the end waits for
// nothing in the folder), a link to a FIFO, and a file another process
// holds by any kind of lock. A free file beside them goes; the clean-up
// ends without any writer.
TEST(PartFiles, AStartOpensOnlyRegularFilesAndLeavesHeldOnes)
{
    QTemporaryDir dir;
    const QString root = dir.path() + QStringLiteral("/own/sub");
    QDir().mkpath(root);
    const QString fifo = root + QStringLiteral("/.part-fifo01");
    const QString target = dir.path() + QStringLiteral("/fifo");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    ASSERT_EQ(::mkfifo(QFile::encodeName(target).constData(), 0600), 0);
    ASSERT_TRUE(QFile::link(target, root + QStringLiteral("/.part-lnfifo")));
    int socket = -1;
    ASSERT_TRUE(MakeSocket(root + QStringLiteral("/.part-sock01"), socket));
    const struct {
        const char* name;
        THold how;
    } held[] = {
        {"/.part-fcntl1", THold::Fcntl},      // fcntl's write lock
        {"/.part-fcntr1", THold::FcntlRead},  // fcntl's read lock
        {"/.part-lockf1", THold::Lockf},      // lockf
        {"/.part-ofdlk1", THold::Ofd},        // an open file description's lock
        {"/.part-flock1", THold::Flock},      // flock, as a writer here holds it
    };
    std::vector<std::unique_ptr<THolder>> holders;
    for (const auto& h : held) {
        Touch(root + QLatin1String(h.name));
        holders.push_back(std::make_unique<THolder>(root + QLatin1String(h.name), h.how));
        ASSERT_TRUE(holders.back()->Held()) << h.name;
    }
    const QString free = root + QStringLiteral("/.part-free01");
    Touch(free);

    std::atomic<bool> done{false};
    std::thread cleanUp([&] {
        RemoveLeftPartFiles(dir.path() + QStringLiteral("/own"), true);
        done = true;
    });
    const bool ended = WaitUntil([&] { return done.load(); }, 60000);
    // A clean-up that waits on a FIFO is freed by a writer, so the test ends.
    for (const QString& f : {fifo, target}) {
        const int w = ::open(QFile::encodeName(f).constData(), O_WRONLY | O_NONBLOCK);
        if (w >= 0) ::close(w);
    }
    cleanUp.join();
    ::close(socket);
    EXPECT_TRUE(ended) << "the clean-up waited for a writer of a FIFO";
    const char* stay[] = {"/.part-fifo01", "/.part-lnfifo", "/.part-sock01"};
    for (const char* name : stay) EXPECT_TRUE(QFileInfo(root + QLatin1String(name)).exists() || QFileInfo(root + QLatin1String(name)).isSymLink()) << name;
    for (const auto& h : held) EXPECT_TRUE(QFileInfo::exists(root + QLatin1String(h.name))) << h.name << " held by another process";
    EXPECT_FALSE(QFileInfo::exists(free));
    EXPECT_TRUE(QFileInfo::exists(target));
}
