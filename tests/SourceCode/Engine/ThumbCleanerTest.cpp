#include <gtest/gtest.h>

#include "VmThumbCleaner.h"
#include "VmThumbnails.h"
#include "VmWallpaperListIO.h"
#include "support/RecordingDialogs.h"
#include "support/TestAppData.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <atomic>
#include <thread>

namespace {

class ThumbCleaner : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestAppData()->RamLog->Clear();
        RecordingDialogs::Instance().Clear();
        ASSERT_TRUE(Dir.isValid());
        TWallpaperBase::DownloadFolder = Dir.path() + QStringLiteral("/dl/");
        Folder = Dir.path() + QStringLiteral("/Thumbs/");
        Playlists = Dir.path() + QStringLiteral("/playlists/");
        QDir().mkpath(Playlists);
        SetThumbFolder(Folder);
        // Other tests of this program may have left playlists remembered.
        WriteLastPlaylistPath(QString());
        List = std::make_unique<TWallpaperListIO>();
    }
    void TearDown() override
    {
        List.reset();
        SetThumbFolder(QString());
        ThumbCache().Clear();
        TWallpaperBase::DownloadFolder.clear();
    }

    // An item of the live list with a thumbnail file on disk.
    QByteArray AddWithThumb(const QString& name)
    {
        auto w = TWallpaper::MakeWallpaper(Dir.path() + QStringLiteral("/pics/") + name, false);
        w->GenerateThumbID();
        TBitmap bmp(8, 8);
        ::Thumbnails().ThumbSave(*w, &bmp);
        const QByteArray id = w->ThumbID();
        List->Add(std::move(w));
        return id;
    }
    // A thumbnail file with no item at all.
    QByteArray Orphan(const QString& name)
    {
        TWallpaper w(false);
        w.ChangeName(Dir.path() + QStringLiteral("/gone/") + name);
        w.GenerateThumbID();
        TBitmap bmp(8, 8);
        ::Thumbnails().ThumbSave(w, &bmp);
        return w.ThumbID();
    }
    bool Has(const QByteArray& id) const
    {
        return QFileInfo::exists(Folder + QString::fromLatin1(id.left(2)) + QLatin1Char('/') + QString::fromLatin1(id) +
                                 QStringLiteral(".jpg"));
    }
    static QString Log() { return AppData->RamLog->GetAsText(); }

    QTemporaryDir Dir;
    QString Folder, Playlists;
    std::unique_ptr<TWallpaperListIO> List;
};

TEST_F(ThumbCleaner, KeepsCurrentFolderAndOutsidePlaylistsAndDeletesOrphans)
{
    // A playlist in the playlist folder, one saved elsewhere, then the
    // current list that no file mentions.
    const QByteArray inFolder = AddWithThumb(QStringLiteral("a.jpg"));
    ASSERT_FALSE(List->SavePlaylist(Playlists + QStringLiteral("mine.Velora"), 0, 0).isEmpty());
    List->Clear();
    const QByteArray outside = AddWithThumb(QStringLiteral("b.jpg"));
    QDir().mkpath(Dir.path() + QStringLiteral("/elsewhere"));
    ASSERT_FALSE(List->SavePlaylist(Dir.path() + QStringLiteral("/elsewhere/trip.Velora"), 0, 0).isEmpty());
    List->Clear();
    const QByteArray outsideOld = AddWithThumb(QStringLiteral("c.jpg"));
    ASSERT_FALSE(List->SavePlaylist(Dir.path() + QStringLiteral("/elsewhere/old.Velora"), 0, 0).isEmpty());
    List->Clear();
    const QByteArray current = AddWithThumb(QStringLiteral("d.jpg"));
    const QByteArray orphan1 = Orphan(QStringLiteral("x.jpg")), orphan2 = Orphan(QStringLiteral("y.jpg"));
    // Not named like a playlist: never read, protects nothing, blocks nothing.
    QFile junk(Playlists + QStringLiteral("junk.txt"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("hello");
    junk.close();
    // "Last playlist" names trip.Velora no more: old.Velora came later, and
    // trip is still known from its save.
    EXPECT_TRUE(ReadLastPlaylistPath().endsWith(QLatin1String("old.Velora")));

    RThumbCleanStats stats;
    CleanOrphanThumbs(Folder, Playlists, List.get(), stats);
    EXPECT_TRUE(Has(inFolder));
    EXPECT_TRUE(Has(outside));
    EXPECT_TRUE(Has(outsideOld));
    EXPECT_TRUE(Has(current));
    EXPECT_FALSE(Has(orphan1));
    EXPECT_FALSE(Has(orphan2));
    EXPECT_EQ(stats.PlaylistsScanned, 3);
    EXPECT_EQ(stats.PlaylistsFailed, 0);
    EXPECT_EQ(stats.ThumbsReferenced, 4);
    EXPECT_EQ(stats.ThumbFilesFound, 6);
    EXPECT_EQ(stats.OrphansDeleted, 2);
    EXPECT_GT(stats.BytesFreed, 0);
    // Shards left empty are gone.
    int shards = 0;
    for (QDirIterator it(Folder, QDir::Dirs | QDir::NoDotAndDotDot); it.hasNext(); it.next())
        ++shards;
    EXPECT_LE(shards, 4);
    EXPECT_TRUE(Log().contains(QStringLiteral("Thumb cleanup: scanned 3 playlists, 4 referenced thumbs, deleted 2 orphans")));
}

TEST_F(ThumbCleaner, APlaylistThatFailsToParseStopsAllDeleting)
{
    const QByteArray kept = AddWithThumb(QStringLiteral("a.jpg"));
    const QString file = List->SavePlaylist(Playlists + QStringLiteral("broken.Velora"), 0, 0);
    ASSERT_FALSE(file.isEmpty());
    List->Clear();
    // Header intact, body cut short.
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    f.resize(f.size() - 300);
    f.close();
    const QByteArray orphan = Orphan(QStringLiteral("x.jpg"));

    TThumbIDSet ids;
    EXPECT_EQ(ScanPlaylistThumbsEx(file, ids), psFailed);
    EXPECT_TRUE(Log().contains(QStringLiteral("ThumbCleaner: failed to parse playlist \u2014 ")));
    RThumbCleanStats stats;
    CleanOrphanThumbs(Folder, Playlists, List.get(), stats);
    EXPECT_EQ(stats.PlaylistsFailed, 1);
    EXPECT_EQ(stats.OrphansDeleted, 0);
    EXPECT_TRUE(Has(kept));
    EXPECT_TRUE(Has(orphan));
    EXPECT_TRUE(Log().contains(QStringLiteral("Thumb cleanup skipped")));
}

TEST_F(ThumbCleaner, ScanMatchesTheLoadedListAndLeavesTheDefaultWallpaperAlone)
{
    for (const char* n : {"a.jpg", "b.jpg", "c.jpg"})
        AddWithThumb(QLatin1String(n));
    List->Items(1)->SetInheritProp(false);  // one item with its own records
    const QString file = List->SavePlaylist(Playlists + QStringLiteral("three.Velora"), 0, 0);
    TThumbIDSet expected;
    CollectThumbIDs(List.get(), expected);
    TWallpaper* before = TWallpaperBase::DefaultWallpaper;

    // Items inherit from the default wallpaper while they are made on pool
    // threads: the scan beside them must not swap it.
    std::atomic<bool> stop{false};
    std::atomic<int> made{0}, sharing{0};
    std::thread maker([&] {
        while (!stop) {
            TWallpaper w(false);
            sharing += w.SpatialParams == before->SpatialParams;
            ++made;
        }
    });
    for (int i = 0; i < 50 || made < 200; ++i) {
        TThumbIDSet ids;
        EXPECT_TRUE(ScanPlaylistThumbs(file, ids));
        EXPECT_EQ(ids, expected);
    }
    stop = true;
    maker.join();
    EXPECT_EQ(sharing.load(), made.load());
    EXPECT_EQ(TWallpaperBase::DefaultWallpaper, before);
}

TEST_F(ThumbCleaner, AFileNamedLikeAPlaylistThatIsNoneStopsAllDeleting)
{
    const QByteArray orphan = Orphan(QStringLiteral("x.jpg"));
    struct Case {
        const char* what;
        QByteArray bytes;
    };
    const Case cases[] = {
        // a few bytes
        {"tiny", "hello"},
        // long enough, but without the signature
        {"no signature", QByteArray(4096, 'z')},
        // empty
        {"empty", QByteArray()},
    };
    for (const Case& c : cases) {
        TestAppData()->RamLog->Clear();
        const QString name = Playlists + QStringLiteral("damaged.Velora");
        QFile f(name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(c.bytes);
        f.close();
        RThumbCleanStats stats;
        CleanOrphanThumbs(Folder, Playlists, List.get(), stats);
        EXPECT_TRUE(stats.PlaylistsFailed == 1 && stats.OrphansDeleted == 0 && Has(orphan) &&
                    Log().contains(QStringLiteral("ThumbCleaner: failed to parse playlist")) && Log().contains(name))
            << c.what << " failed=" << stats.PlaylistsFailed << " deleted=" << stats.OrphansDeleted << "\n"
            << Log().toStdString();
    }
}

TEST_F(ThumbCleaner, OnlyThumbnailNamesInsideTheShardFoldersAreEverDeleted)
{
    const QByteArray orphan = Orphan(QStringLiteral("x.jpg"));
    const QString shard = QString::fromLatin1(orphan.left(2));
    const QString id = QString::fromLatin1(orphan);
    // A user who pointed the internal folder at a picture folder keeps these.
    const QStringList kept = {
        // pictures in the folder itself and in a folder of theirs
        QStringLiteral("holiday.jpg"),
        QStringLiteral("2023/beach.jpg"),
        // named like a thumbnail but outside a shard folder
        id + QStringLiteral(".jpg"),
        QStringLiteral("2023/") + id + QStringLiteral(".jpg"),
        // in a shard folder, but not a thumbnail's name
        shard + QStringLiteral("/notes.jpg"),
        shard + QStringLiteral("/") + id.toUpper() + QStringLiteral(".jpg"),
        // a thumbnail's name in the wrong shard, and one level deeper
        (shard == QStringLiteral("00") ? QStringLiteral("01/") : QStringLiteral("00/")) + id + QStringLiteral(".jpg"),
        shard + QStringLiteral("/") + shard + QStringLiteral("/") + id + QStringLiteral(".jpg"),
        // an old temporary file that is not a thumbnail's
        shard + QStringLiteral("/draft.tmp"),
    };
    for (const QString& k : kept) {
        QDir().mkpath(QFileInfo(Folder + k).path());
        QFile f(Folder + k);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << k.toStdString();
        f.write("user data");
        f.close();
        f.setFileTime(QDateTime::currentDateTime().addDays(-30), QFileDevice::FileModificationTime);
    }
    QDir().mkpath(Folder + QStringLiteral("empty of theirs"));
    RThumbCleanStats stats;
    CleanOrphanThumbs(Folder, Playlists, List.get(), stats);
    EXPECT_FALSE(Has(orphan));
    EXPECT_EQ(stats.OrphansDeleted, 1);
    for (const QString& k : kept)
        EXPECT_TRUE(QFileInfo::exists(Folder + k)) << k.toStdString();
    EXPECT_TRUE(QFileInfo(Folder + QStringLiteral("empty of theirs")).isDir());
}

}  // namespace
