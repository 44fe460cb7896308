/*
 * Tests TDirectoryWatch, which watches a folder through inotify. The fixture creates the subfolder
 * w, watches it and records each OnNotify call in order as an action and name pair in Events, and
 * each OnError call in Errors. Every notification is checked to come from the watch itself and to
 * run on the application's main thread, so the tests wait with WaitFor or Pump to let the events
 * arrive. InotifyAction is also tested alone, as a table that turns an inotify mask and a filter
 * into an action code.
 */
#include <gtest/gtest.h>

#include "DirectoryWatch.h"
#include "support/ErrorOf.h"
#include "support/WaitFor.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <sys/inotify.h>
#include <thread>

namespace {

// The defaulted == compares both action and name, which std::count in Saw and EXPECT_EQ rely on.
struct REvent {
    TWatchAction Action;
    QString Name;
    bool operator==(const REvent&) const = default;
};

class DirectoryWatch : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        // The watched folder is a child of the temporary one, so files can be prepared outside it
        // and the folder itself can be deleted.
        Watched = Dir.path() + QStringLiteral("/w");
        QDir().mkpath(Watched);
        Watch.SetDirectory(Watched);
        // Runs inside the watch's notification. The EXPECTs add failures to whichever test is
        // running, and the pair is kept in order of arrival.
        Watch.OnNotify = [this](void* Sender, TWatchAction a, const QString& n) {
            EXPECT_EQ(Sender, &Watch);
            EXPECT_TRUE(QThread::currentThread() == qApp->thread());
            Events.push_back({a, n});
        };
        Watch.OnError = [this](void*, int Code, const QString& Msg) { Errors.push_back({Code, Msg}); };
    }
    bool Saw(TWatchAction a, const QString& n) const { return std::count(Events.begin(), Events.end(), REvent{a, n}) > 0; }
    static void Write(const QString& path, const QByteArray& data)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
    }

    QTemporaryDir Dir;
    QString Watched;
    TDirectoryWatch Watch;
    std::vector<REvent> Events;
    std::vector<std::pair<int, QString>> Errors;
};

TEST(DirWatchMapping, InotifyEventsToActionsUnderTheFilter)
{
    // Rows with the all filter show the plain mapping. The other rows show that an event is
    // reported only when the filter holds the bit for its kind; 0 means no action.
    const uint32_t all = 0x17F;
    struct Row {
        uint32_t Mask;
        uint32_t Filter;
        int Action;
        const char* Why;
    } rows[] = {
        {IN_CREATE, all, FILE_ACTION_ADDED, "file created"},
        {IN_DELETE, all, FILE_ACTION_REMOVED, "file deleted"},
        {IN_MOVED_FROM, all, FILE_ACTION_RENAMED_OLD_NAME, "moved away"},
        {IN_MOVED_TO, all, FILE_ACTION_RENAMED_NEW_NAME, "moved in"},
        {IN_MODIFY, all, FILE_ACTION_MODIFIED, "written"},
        {IN_CLOSE_WRITE, all, FILE_ACTION_MODIFIED, "closed after writing"},
        {IN_ATTRIB, all, FILE_ACTION_MODIFIED, "mode or time"},
        {IN_CREATE | IN_ISDIR, FILE_NOTIFY_CHANGE_FILE_NAME, 0, "folder without DIR_NAME"},
        {IN_CREATE | IN_ISDIR, FILE_NOTIFY_CHANGE_DIR_NAME, FILE_ACTION_ADDED, "folder with DIR_NAME"},
        {IN_CREATE, FILE_NOTIFY_CHANGE_DIR_NAME, 0, "file without FILE_NAME"},
        {IN_MODIFY, FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_ATTRIBUTES, 0, "writes need SIZE or LAST_WRITE"},
        {IN_CLOSE_WRITE, FILE_NOTIFY_CHANGE_ATTRIBUTES, FILE_ACTION_MODIFIED, "close settles attributes"},
        {IN_ATTRIB, FILE_NOTIFY_CHANGE_SIZE, 0, "attributes need their bit"},
        {IN_ACCESS, all, 0, "reads are no change"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(InotifyAction(r.Mask, r.Filter), r.Action) << r.Why;
}

TEST_F(DirectoryWatch, CopyAndRenameAreReportedInOrderOnTheWatchersThread)
{
    int changes = 0;
    // Start and Stop each raise OnChange once, so changes goes from 0 to 1 and then to 2.
    Watch.OnChange = [&](void*) { ++changes; };
    Watch.Start();
    EXPECT_TRUE(Watch.Running());
    EXPECT_EQ(changes, 1);
    Write(Dir.path() + QStringLiteral("/src.bin"), QByteArray(100000, 'a'));
    ASSERT_TRUE(QFile::copy(Dir.path() + QStringLiteral("/src.bin"), Watched + QStringLiteral("/copy.bin")));
    // A copy is first reported as added and later as modified, so the test waits for the
    // modification and then checks the first event.
    ASSERT_TRUE(WaitFor([&] { return Saw(waModified, QStringLiteral("copy.bin")); }));
    EXPECT_EQ(Events.front(), (REvent{waAdded, QStringLiteral("copy.bin")}));

    Events.clear();
    ASSERT_TRUE(QFile::rename(Watched + QStringLiteral("/copy.bin"), Watched + QStringLiteral("/new name.bin")));
    // A rename gives exactly the old name and then the new name, in that order.
    ASSERT_TRUE(WaitFor([&] { return Events.size() >= 2; }));
    EXPECT_EQ(Events[0], (REvent{waRenamedOld, QStringLiteral("copy.bin")}));
    EXPECT_EQ(Events[1], (REvent{waRenamedNew, QStringLiteral("new name.bin")}));

    QElapsedTimer t;
    t.start();
    // Stop must return quickly, in under 500 ms, rather than wait for a pending read.
    Watch.Stop();
    EXPECT_LT(t.elapsed(), 500);
    EXPECT_FALSE(Watch.Running());
    EXPECT_EQ(changes, 2);
    // Nothing of the stopped run arrives later.
    Events.clear();
    Write(Watched + QStringLiteral("/late.bin"), "x");
    Pump(200);
    EXPECT_TRUE(Events.empty());
}

TEST_F(DirectoryWatch, ActionsFilterAndSubTree)
{
    // Only additions are reported from now on, which the loop below checks for every event
    // received.
    Watch.SetWatchActions({waAdded});
    Watch.Start();
    Write(Watched + QStringLiteral("/a.txt"), "a");
    ASSERT_TRUE(WaitFor([&] { return Saw(waAdded, QStringLiteral("a.txt")); }));
    QFile::remove(Watched + QStringLiteral("/a.txt"));
    // A folder made while running is watched too; names are relative.
    QDir().mkpath(Watched + QStringLiteral("/sub/deeper"));
    // Gives the watcher time to add watches for the new sub and sub/deeper folders before b.txt is
    // written. The name reported is relative to the watched folder.
    Pump(100);
    Write(Watched + QStringLiteral("/sub/deeper/b.txt"), "b");
    ASSERT_TRUE(WaitFor([&] { return Saw(waAdded, QStringLiteral("sub/deeper/b.txt")); }));
    for (const REvent& e : Events)
        EXPECT_EQ(e.Action, waAdded) << qPrintable(e.Name);

    // Without the sub-tree: only the folder itself.
    Events.clear();
    // Switching the sub-tree off while running keeps the watch running, but events under sub are
    // no longer reported.
    Watch.SetWatchSubTree(false);
    EXPECT_TRUE(Watch.Running());
    Write(Watched + QStringLiteral("/sub/c.txt"), "c");
    Write(Watched + QStringLiteral("/d.txt"), "d");
    ASSERT_TRUE(WaitFor([&] { return Saw(waAdded, QStringLiteral("d.txt")); }));
    Pump(100);
    EXPECT_FALSE(Saw(waAdded, QStringLiteral("sub/c.txt")));
}

TEST_F(DirectoryWatch, EntriesMadeInANewFolderBeforeItsWatchAreReported)
{
    Watch.SetWatchActions({waAdded});
    Watch.Start();
    // mkdir -p and files at once: the watcher sees the first folder only
    // after the rest exists.
    for (int round = 0; round < 3; ++round) {
        const QString top = QStringLiteral("new%1").arg(round);
        ASSERT_TRUE(QDir().mkpath(Watched + QLatin1Char('/') + top + QStringLiteral("/e/f")));
        Write(Watched + QLatin1Char('/') + top + QStringLiteral("/e/f/g.txt"), "g");
        Write(Watched + QLatin1Char('/') + top + QStringLiteral("/h.txt"), "h");
        for (const QString& rel : {top, top + QStringLiteral("/e"), top + QStringLiteral("/e/f"),
                                   top + QStringLiteral("/e/f/g.txt"), top + QStringLiteral("/h.txt")})
            EXPECT_TRUE(WaitFor([&] { return Saw(waAdded, rel); })) << qPrintable(rel);
    }
    // A file made after its folder's watch exists is reported as before.
    Write(Watched + QStringLiteral("/new0/e/later.txt"), "l");
    EXPECT_TRUE(WaitFor([&] { return Saw(waAdded, QStringLiteral("new0/e/later.txt")); }));
}

TEST_F(DirectoryWatch, DeletedFolderGivesOneErrorAndEndsTheThread)
{
    Watch.Start();
    for (int i = 0; i < 20; ++i)
        Write(Watched + QStringLiteral("/f%1").arg(i), "x");
    // Removing the watched folder must give exactly one error, which Pump(300) leaves time to
    // disprove. The watching thread ends, but Running stays true until Stop.
    ASSERT_TRUE(QDir(Watched).removeRecursively());
    ASSERT_TRUE(WaitFor([&] { return !Errors.empty(); }));
    Pump(300);
    EXPECT_EQ(Errors.size(), 1u);
    EXPECT_TRUE(Watch.ThreadEnded());
    EXPECT_TRUE(Watch.Running());  // until Stop
    Watch.Stop();
    EXPECT_FALSE(Watch.Running());
}

TEST_F(DirectoryWatch, StartErrorsAndSettingsThatChangeNothing)
{
    TDirectoryWatch w;
    // Start throws when no directory is set, and again when the directory does not exist. The
    // quoted path appears in the message.
    EXPECT_EQ(ErrorOf([&] { w.Start(); }), QStringLiteral("Please specify a directory to watch"));
    w.SetDirectory(Dir.path() + QStringLiteral("/none"));
    EXPECT_EQ(ErrorOf([&] { w.Start(); }),
              QStringLiteral("Directory does not exist: \"%1\"").arg(Dir.path() + QStringLiteral("/none")));

    int changes = 0;
    Watch.OnChange = [&](void*) { ++changes; };
    Watch.Start();
    // Start's own OnChange is not counted. Padding and a trailing slash name the same folder, and
    // re-setting unchanged values raises no change.
    changes = 0;
    Watch.SetDirectory(QStringLiteral(" ") + Watched + QStringLiteral("/ "));
    Watch.SetWatchSubTree(true);
    Watch.SetWatchOptions(Watch.WatchOptions());
    EXPECT_EQ(changes, 0);
    // Another letter case is another folder on Linux.
    QDir().mkpath(Dir.path() + QStringLiteral("/W"));
    Watch.SetDirectory(Dir.path() + QStringLiteral("/W"));
    EXPECT_GT(changes, 0);
    EXPECT_TRUE(Watch.Running());
}

TEST_F(DirectoryWatch, WaitForFileUnlockWaitsForTheWriter)
{
    const QString file = Watched + QStringLiteral("/held.bin");
    QFile held(file);
    ASSERT_TRUE(held.open(QIODevice::WriteOnly));
    held.write("abc");
    held.flush();
    QElapsedTimer t;
    t.start();
    // The file stays open for writing, so the wait gives up after at least 300 ms with false.
    EXPECT_FALSE(WaitForFileUnlock(file, 300));
    EXPECT_GE(t.elapsed(), 300);
    EXPECT_LT(t.elapsed(), 10000);  // gives up near its time-out, however busy the machine

    // Closes the file from another thread after 400 ms. A time-out of 0 still waits for that close
    // rather than return at once. join comes before held goes out of scope.
    std::thread closer([&] {
        QThread::msleep(400);
        held.close();
    });
    t.restart();
    EXPECT_TRUE(WaitForFileUnlock(file, 0));
    EXPECT_GE(t.elapsed(), 400);
    closer.join();
    // A missing file gives false.
    EXPECT_FALSE(WaitForFileUnlock(Watched + QStringLiteral("/missing"), 200));
}

}  // namespace
