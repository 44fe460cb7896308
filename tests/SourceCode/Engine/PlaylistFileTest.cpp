/*
 * Checks TWallpaperListIO's playlist file: which files it refuses and with what logged or raised
 * message, the exact byte layout of a saved file, and round trips of items and list state. It also
 * covers long names, keeping secrets of online addresses out of the file and in a separate store,
 * cursor bounds, and what saving does with the name and the old file. Each test starts from an
 * empty list whose download folder is inside a QTemporaryDir. NewList and Reload act as a restart,
 * so nothing held in memory can carry over into a load. Files are read and patched as raw
 * little-endian bytes at fixed offsets.
 */
#include <gtest/gtest.h>

#include "QuillCore/AppData.h"
#include "support/TestAppData.h"
#include "QuillCore/LogRam.h"
#include "QuillCore/StreamMem.h"
#include "QuillVcl/Common/Registry.h"
#include "VmWallpaperListIO.h"
#include "support/EnvGuard.h"
#include "support/LocalHttpServer.h"
#include "support/RecordingDialogs.h"
#include "support/SecretTraces.h"
#include "support/TestSite.h"
#include "support/TempUserDirs.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtEndian>

namespace {

// The explicit length of 64 fixes the size of this marker, which the layout test expects at byte
// 49, after the default record and at the end of the file.
const QByteArray kPattern("<##Quillstone - Pattern of exactly 64 bytes for safety check.##>", 64);

// Little-endian 32-bit access at a byte offset with no bounds check, so offsets must lie inside
// the array.
int32_t I32At(const QByteArray& b, int offset) { return qFromLittleEndian<int32_t>(b.constData() + offset); }
void SetI32(QByteArray& b, int offset, int32_t v) { qToLittleEndian(v, b.data() + offset); }

class PlaylistFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestAppData()->RamLog->Clear();
        RecordingDialogs::Instance().Clear();
        TWallpaperBase::DownloadFolder = Dir.path() + QStringLiteral("/dl/");
        List = std::make_unique<TWallpaperListIO>();
    }
    void TearDown() override
    {
        List.reset();
        TWallpaperBase::DownloadFolder.clear();
    }

    QString PathOf(const QString& name) const { return Dir.path() + QLatin1Char('/') + name; }
    static QString Log() { return AppData->RamLog->GetAsText(); }
    static QByteArray ReadAll(const QString& path)
    {
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return f.readAll();
    }
    // An ASSERT inside a helper returns only from the helper, so the calling test goes on with
    // whatever was written.
    static void WriteAll(const QString& path, const QByteArray& data)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
    }
    // A restart: a new, empty list.
    void NewList()
    {
        // The old list is destroyed before the new one is built, so two lists never exist at the
        // same time.
        List.reset();
        List = std::make_unique<TWallpaperListIO>();
    }
    // A restart that reads path anew (the store too): true when it loads.
    bool Reload(const QString& path, RPlaylistPosition& pos)
    {
        NewList();
        // Reading into a fresh list ensures that only the file's contents, plus what the store
        // adds, appear after a reload.
        return List->LoadPlaylist(path, pos);
    }
    bool Reload(const QString& path)
    {
        RPlaylistPosition pos;
        return Reload(path, pos);
    }
    void AddItem(const QString& address)
    {
        List->Add(TWallpaper::MakeWallpaper(address, false));
    }
    // Loads a file into the list; the error text when it raises.
    QString LoadError(const QString& path)
    {
        // A load that returns false without throwing yields an empty string, the same as a
        // successful load.
        RPlaylistPosition pos;
        try {
            List->LoadPlaylist(path, pos);
        } catch (const EAssertionFailed& e) {
            return QStringLiteral("ASSERTION: ") + e.Message();
        } catch (const Exception& e) {
            return e.Message();
        }
        return QString();
    }

    QTemporaryDir Dir;
    std::unique_ptr<TWallpaperListIO> List;
};

TEST_F(PlaylistFile, ShortOldAndForeignFilesAreRefusedWithTheirMessages)
{
    AddItem(QStringLiteral("/pics/keep.jpg"));
    RPlaylistPosition pos;

    const QString small = PathOf(QStringLiteral("small.Velora"));
    // 69 bytes fails the size check, with the size and path shown in the log.
    WriteAll(small, QByteArray(69, 'x'));
    EXPECT_FALSE(List->LoadPlaylist(small, pos));
    // The log's text form shows the line break as a blank.
    EXPECT_TRUE(Log().contains(QStringLiteral("This playlist file seems to be corrupted. File size too small: 69 ") + small))
        << Log().toStdString();

    const QString seventy = PathOf(QStringLiteral("seventy.Velora"));
    // 70 bytes passes the size check, so it is the smallest size that reaches the version check.
    WriteAll(seventy, QByteArray(70, 'x'));
    EXPECT_FALSE(List->LoadPlaylist(seventy, pos));
    EXPECT_TRUE(Log().contains(QStringLiteral("Unsupported playlist version (0). The file is corrupted or was made with "
                                              "a different Velora version: ") + seventy));

    const QString old = PathOf(QStringLiteral("old.Velora"));
    // An old-style header is recognised and refused with its own message instead of the general
    // version error.
    WriteAll(old, QByteArray("\x0eVeloraPlaylist") + QByteArray(100, '\0'));
    EXPECT_FALSE(List->LoadPlaylist(old, pos));
    EXPECT_TRUE(Log().contains(QStringLiteral("Velora v14 playlists are not supported! ") + old));

    // A current file of another version.
    const QString v16 = PathOf(QStringLiteral("v16.Velora"));
    List->SavePlaylist(v16, 0, 0);
    QByteArray b = ReadAll(v16);
    // Byte 22 is the low byte of the 16-bit version field, 17 in current files, so writing 16
    // makes an otherwise valid file of another version.
    b[22] = 16;
    WriteAll(v16, b);
    EXPECT_FALSE(List->LoadPlaylist(v16, pos));
    EXPECT_TRUE(Log().contains(QStringLiteral("Unsupported playlist version (16).")));

    // Every refusal returns before the list is touched, so the one item stays.
    EXPECT_EQ(List->Count(), 1);  // untouched by every refusal
    // A missing file throws rather than returning false like the refusals above.
    EXPECT_THROW(List->LoadPlaylist(PathOf(QStringLiteral("missing.Velora")), pos), EFOpenError);
}

TEST_F(PlaylistFile, LayoutOfTheFile)
{
    AddItem(QStringLiteral("/pics/one.jpg"));
    List->SetShuffle(true);
    List->SetMinPlayed(3);
    // Cursor 7 and last used 0 are written as they are given, without any check against the count.
    const QString path = List->SavePlaylist(PathOf(QStringLiteral("layout.Velora")), 7, 0);
    ASSERT_EQ(path, PathOf(QStringLiteral("layout.Velora")));
    const QByteArray b = ReadAll(path);
    EXPECT_EQ(b.left(4), QByteArray("QuOn"));
    // 14 is the length of the name that follows at offset 8, so the name ends at 22.
    EXPECT_EQ(I32At(b, 4), 14);
    EXPECT_EQ(b.mid(8, 14), QByteArray("VeloraPlaylist"));
    // The layout worked through: version at 22, cursor at 24, last used at 28, body header at 32,
    // count at 40, MinPlayed at 44, shuffle byte at 48, marker 49–112, 448 zero bytes 113–560,
    // then the default record at 561.
    EXPECT_EQ(qFromLittleEndian<uint16_t>(b.constData() + 22), 17);
    EXPECT_EQ(I32At(b, 24), 7);
    EXPECT_EQ(I32At(b, 28), 0);
    EXPECT_EQ(b.mid(32, 8), QByteArray("List_v14"));
    EXPECT_EQ(I32At(b, 40), 1);
    EXPECT_EQ(I32At(b, 44), 3);
    EXPECT_EQ(b[48], char(1));
    EXPECT_EQ(b.mid(49, 64), kPattern);
    EXPECT_EQ(b.mid(113, 448), QByteArray(448, '\0'));
    // Every wallpaper record begins with this integer, the first one at 561.
    EXPECT_EQ(I32At(b, 561), 123456789);
    EXPECT_EQ(b.right(64), kPattern);

    // The default wallpaper's record is the same bytes the item writes.
    TBrixMemStream rec;
    List->DefaultWallpaper()->SaveToStream(&rec);
    // The default record in the file is byte-for-byte what SaveToStream writes for it.
    EXPECT_EQ(b.mid(561, int(rec.Size())), rec.ToByteArray());
}

TEST_F(PlaylistFile, ItemsAndListStateRoundTrip)
{
    AddItem(QStringLiteral("/pics/local.jpg"));
    AddItem(QStringLiteral("https://example.com/a/online.jpg"));
    // True as the second argument gives a dynamic item, which is checked as flDynamic after the
    // reload.
    List->Add(TWallpaper::MakeWallpaper(QStringLiteral("http://cam.example.com/now.jpg"), true));
    TWallpaper* own = List->Items(0);
    own->SetInheritProp(false);
    own->ColEnhance->Brightness = 42;
    own->Played = 9;
    List->DefaultWallpaper()->ResizeParams->ResizeOpp = roStretch;
    List->SetShuffle(true);
    List->SetMinPlayed(2);
    const QString onlineTarget = List->Items(1)->FilePath();

    // Missing parent folders are created, and the path is also stored as the last playlist.
    const QString path = List->SavePlaylist(PathOf(QStringLiteral("sub/dir/mine.Velora")), 2, 1);
    ASSERT_FALSE(path.isEmpty());
    EXPECT_EQ(ReadLastPlaylistPath(), path);
    // Cleared here so that the check after the reload proves loading stores the path again.
    WriteLastPlaylistPath(QString());

    RPlaylistPosition pos;
    ASSERT_TRUE(Reload(path, pos));
    EXPECT_EQ(ReadLastPlaylistPath(), path);
    ASSERT_EQ(List->Count(), 3);
    EXPECT_TRUE(List->Shuffle());
    EXPECT_EQ(List->MinPlayed(), 2);
    // Cursor 2 with three items names an item, so MoveCursor is set.
    EXPECT_EQ(pos.Cursor, 2);
    EXPECT_TRUE(pos.MoveCursor);
    EXPECT_EQ(pos.LastUsed, 1);
    EXPECT_EQ(List->DefaultWallpaper()->ResizeParams->ResizeOpp, roStretch);

    TWallpaper* a = List->Items(0);
    EXPECT_FALSE(a->InheritProp());
    EXPECT_EQ(a->ColEnhance->Brightness, 42);
    EXPECT_EQ(a->Played, 9);
    TWallpaper* b = List->Items(1);
    EXPECT_TRUE(b->InheritProp());
    // An item that inherits shares the default's ResizeParams object, so the pointers are equal
    // and stretch applies to it.
    EXPECT_EQ(b->ResizeParams, List->DefaultWallpaper()->ResizeParams);
    EXPECT_EQ(b->Location, flOnline);
    EXPECT_EQ(b->FileURL(), QStringLiteral("https://example.com/a/online.jpg"));
    // The online item's local target path survives the reload.
    EXPECT_EQ(b->FilePath(), onlineTarget);
    EXPECT_EQ(List->Items(2)->Location, flDynamic);
}

// A file from another writer whose default record carries values this
// program never puts there: a load and a save give the same bytes.
TEST_F(PlaylistFile, DefaultRecordWithOtherFieldsRoundTripsByteForByte)
{
    AddItem(QStringLiteral("/pics/one.jpg"));
    List->DefaultWallpaper()->ResizeParams->ResizeOpp = roStretch;
    // This saved file is then patched to act as another writer's file.
    const QString theirs = List->SavePlaylist(PathOf(QStringLiteral("theirs.Velora")), 0, 0);
    QByteArray b = ReadAll(theirs);
    // The default record from offset 561: signature, version, empty URL,
    // "<DEFAULT>", then the fields patched below.
    ASSERT_EQ(I32At(b, 567), 0);
    // Offsets 567–583 hold an empty URL (length 0) followed by a length-prefixed 9-byte name, so
    // the patched fields start at 585.
    ASSERT_EQ(b.mid(571, 13), QByteArray("\x09\0\0\0<DEFAULT>", 13));
    // Fields follow each other without gaps: 2 bytes, 4, 4, 8, 1, an empty 4-byte string, 4, 8, 1,
    // 4, 1, which ends at 626 where the marker must begin.
    qToLittleEndian<uint16_t>(2, b.data() + 585);    // Category
    SetI32(b, 587, 1920);                            // ResolutionX
    SetI32(b, 591, 1080);                            // ResolutionY
    qToLittleEndian<int64_t>(123456, b.data() + 595); // FileSize
    b[603] = 1;                                      // IsInvalid
    ASSERT_EQ(I32At(b, 604), 0);                     // empty ThumbID
    SetI32(b, 608, 1);                               // FrameCount
    qToLittleEndian<double>(45000.25, b.data() + 612); // DownloadTime
    b[620] = 1;                                      // FailedDownload
    SetI32(b, 621, 7);                               // Played
    b[625] = 4;                                      // Rating
    ASSERT_EQ(b.mid(626, 64), kPattern);
    WriteAll(theirs, b);

    RPlaylistPosition pos;
    // Load and save again with the position that was read, so cursor and last used come back
    // unchanged.
    ASSERT_TRUE(Reload(theirs, pos));
    const QString ours = List->SavePlaylist(PathOf(QStringLiteral("ours.Velora")), pos.Cursor, pos.LastUsed);
    const QByteArray again = ReadAll(ours);
    qsizetype first = 0;
    while (first < qMin(b.size(), again.size()) && b[first] == again[first]) ++first;
    // The first differing offset is reported to make a mismatch easier to find.
    EXPECT_EQ(again, b) << "first difference at offset " << first << " of " << b.size();
}

TEST_F(PlaylistFile, LongPathsAndUrlsAreKept)
{
    // A Linux path reaches 4096 bytes; the reader takes such items back.
    const QString longest = QStringLiteral("/pics/") + QString(4086, u'x') + QStringLiteral(".jpg");
    // é takes two bytes in UTF-8: 6 + 3000 + 4 = 3010 bytes.
    const QString wide = QStringLiteral("/pics/") + QString(1500, u'\u00e9') + QStringLiteral(".jpg");  // 3010 bytes
    const QString url = QStringLiteral("https://example.com/") + QString(3000, u'u') + QStringLiteral(".jpg");
    const QString tooLong = longest + QLatin1Char('x');
    // 6 + 4086 + 4 = 4096 bytes, the largest name that is still saved. tooLong has 4097.
    ASSERT_EQ(longest.toUtf8().size(), 4096);
    for (const QString& a : {longest, wide, url, tooLong})
        AddItem(a);

    const QString path = List->SavePlaylist(PathOf(QStringLiteral("long.Velora")), 0, 0);
    // The oversized item is skipped with a log line rather than failing the whole save.
    EXPECT_TRUE(Log().contains(QStringLiteral("Playlist item not saved: its name is longer than 4096 bytes: ")));
    ASSERT_TRUE(Reload(path));
    // Three of the four items come back, in their original order.
    ASSERT_EQ(List->Count(), 3);
    EXPECT_EQ(List->Items(0)->FilePath(), longest);
    EXPECT_EQ(List->Items(1)->FilePath(), wide);
    EXPECT_EQ(List->Items(2)->FileURL(), url);
}

// An online item's address goes into the playlist file without its
// password and keys; the store keeps them for that address, for every
// playlist of the user ("Save playlist as" too), and a load after a restart
// puts them back: the item still downloads. The downloaded file's name holds
// neither them nor the user.
TEST_F(PlaylistFile, OnlineAddressesKeepTheirSecretsInTheStore)
{
    TempUserDirs dirs;
    EnvGuard env;
    env.Unset("DBUS_SESSION_BUS_ADDRESS");   // the store's own file, in the temporary home
    LocalHttpServer srv;
    const QByteArray jpeg = TestSite::Jpeg(320, 240, 30000);
    // The picture only for a request with all of its secrets.
    srv.SetHandler(QStringLiteral("/pics/plA.jpg"), [jpeg](const LocalHttpServer::Request& r) {
        // The server answers 200 only when the token, the API key and the basic-auth header are
        // all present, so a successful download proves all three were restored.
        LocalHttpServer::Response a;
        const bool all = r.Target.contains("token=TOKP1") && r.Target.contains("api_key=KEYP1") &&
                         r.Header("Authorization") == "Basic " + QByteArray("pl:PWP1").toBase64();
        a.Status = all ? 200 : 403;
        a.Body = all ? jpeg : QByteArray("no");
        a.Headers = {{"Content-Type", all ? "image/jpeg" : "text/plain"}};
        return a;
    });
    // User and password are inserted right after the scheme, giving an address with credentials
    // and two secret query values.
    const QString address = srv.BaseUrl().replace(QStringLiteral("://"), QStringLiteral("://pl:PWP1@")) +
                            QStringLiteral("/pics/plA.jpg?token=TOKP1&api_key=KEYP1");
    const QStringList secrets{QStringLiteral("PWP1"), QStringLiteral("TOKP1"), QStringLiteral("KEYP1")};

    AddItem(address);
    const struct {
        const char* What;
        const char* Name;
    } files[] = {
        {"the command line's playlist", "Commando.Velora"},
        {"a copy saved under another name", "saved as/Other.Velora"},
    };
    // Two files with different names and folders, each saved while the list holds the item.
    for (const auto& f : files)
        ASSERT_FALSE(List->SavePlaylist(PathOf(QString::fromLatin1(f.Name)), 0, 0).isEmpty()) << f.What;
    // No file under the temporary folder contains any of the secrets.
    EXPECT_EQ(SecretTraces(Dir.path(), secrets), "");

    for (const auto& f : files) {
        ASSERT_TRUE(Reload(PathOf(QString::fromLatin1(f.Name)))) << f.What;
        ASSERT_EQ(List->Count(), 1) << f.What;
        EXPECT_EQ(List->Items(0)->FileURL(), address) << f.What;
        // After a reload the full address is back and the protected download succeeds.
        EXPECT_TRUE(List->Items(0)->DoDownload()) << f.What << ": " << Log().toStdString();
        const QString name = QFileInfo(List->Items(0)->FilePath()).fileName();
        // The local name is built from host and path, so it carries no credentials or query
        // values.
        EXPECT_TRUE(name.startsWith(QStringLiteral("127.0.0.1_pics_plA_"))) << f.What << ": " << name.toStdString();
    }
    EXPECT_EQ(SecretTraces(Dir.path(), secrets), "");
    QDirIterator names(Dir.path(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (names.hasNext()) {
        // Every file and folder name is also checked for the secrets and for the user name
        // followed by '@' or '_'.
        const QString n = QFileInfo(names.next()).fileName();
        for (const QString& s : secrets + QStringList{QStringLiteral("pl@"), QStringLiteral("pl_")})
            EXPECT_FALSE(n.contains(s)) << n.toStdString();
    }
    // The password is never written to the log.
    EXPECT_FALSE(Log().contains(QStringLiteral("PWP1"))) << Log().toStdString();
}

// Two playlists whose addresses differ only in a secret: each file gets its
// own back, whichever was saved last; a copy of a file finds them too.
TEST_F(PlaylistFile, EachPlaylistFileKeepsTheSecretsOfItsOwnAddresses)
{
    TempUserDirs dirs;
    EnvGuard env;
    env.Unset("DBUS_SESSION_BUS_ADDRESS");   // the store's own file, in the temporary home
    // Both addresses share everything up to the token value.
    const QString base = QStringLiteral("http://127.0.0.1:8801/pics/plA.jpg?token=");
    const struct {
        const char* Name;
        QString Address;
    } lists[] = {
        {"first.Velora", base + QStringLiteral("TOKFIRST")},
        {"second.Velora", base + QStringLiteral("TOKSECOND")},
    };
    for (const auto& l : lists) {
        NewList();
        AddItem(l.Address);
        ASSERT_FALSE(List->SavePlaylist(PathOf(QString::fromLatin1(l.Name)), 0, 0).isEmpty()) << l.Name;
    }
    // The copy is made after both saves and is not saved by the list itself.
    ASSERT_TRUE(QFile::copy(PathOf(QStringLiteral("first.Velora")), PathOf(QStringLiteral("copy.Velora"))));
    EXPECT_EQ(SecretTraces(Dir.path(), {QStringLiteral("TOKFIRST"), QStringLiteral("TOKSECOND")}), "");

    // Loading the first file again after the second shows that the secrets do not depend on which
    // file was read last.
    const struct {
        const char* Name;
        QString Address;
    } loads[] = {
        {"first.Velora", lists[0].Address},
        {"second.Velora", lists[1].Address},
        {"first.Velora", lists[0].Address},   // after the second was read
    };
    for (const auto& l : loads) {
        ASSERT_TRUE(Reload(PathOf(QString::fromLatin1(l.Name)))) << l.Name;
        ASSERT_EQ(List->Count(), 1) << l.Name;
        EXPECT_EQ(List->Items(0)->FileURL().toStdString(), l.Address.toStdString()) << l.Name;
    }
    // A copy: the address comes back with one of the kept values.
    ASSERT_TRUE(Reload(PathOf(QStringLiteral("copy.Velora"))));
    ASSERT_EQ(List->Count(), 1);
    // Only the shared prefix is checked, because either saved token is acceptable for the copy.
    EXPECT_TRUE(List->Items(0)->FileURL().startsWith(base + QStringLiteral("TOK"))) << List->Items(0)->FileURL().toStdString();
}

TEST_F(PlaylistFile, EmptyListAndCursorBounds)
{
    // The stored last-used value of 5 is ignored for an empty list and comes back as -1.
    const QString empty = List->SavePlaylist(PathOf(QStringLiteral("empty.Velora")), 0, 5);
    RPlaylistPosition pos;
    ASSERT_TRUE(List->LoadPlaylist(empty, pos));
    EXPECT_EQ(List->Count(), 0);
    EXPECT_EQ(pos.LastUsed, -1);
    EXPECT_FALSE(pos.MoveCursor);

    AddItem(QStringLiteral("/pics/1.jpg"));
    AddItem(QStringLiteral("/pics/2.jpg"));
    const QString two = List->SavePlaylist(PathOf(QStringLiteral("two.Velora")), 2, 1);
    ASSERT_TRUE(List->LoadPlaylist(two, pos));
    EXPECT_EQ(pos.Cursor, 2);
    EXPECT_FALSE(pos.MoveCursor);  // equal to the count: the cursor stays
    List->SavePlaylist(two, 1, 1);
    ASSERT_TRUE(List->LoadPlaylist(two, pos));
    // Cursor 1 with two items names an item, so it is taken. Cursor -1 names none and is ignored.
    EXPECT_TRUE(pos.MoveCursor);
    List->SavePlaylist(two, -1, 1);
    ASSERT_TRUE(List->LoadPlaylist(two, pos));
    EXPECT_FALSE(pos.MoveCursor);
}

TEST_F(PlaylistFile, DamagedBodiesRaiseTheirMessages)
{
    AddItem(QStringLiteral("/pics/1.jpg"));
    AddItem(QStringLiteral("/pics/2.jpg"));
    const QString path = List->SavePlaylist(PathOf(QStringLiteral("good.Velora")), 0, 0);
    const QByteArray good = ReadAll(path);
    // Offsets of the records: default wallpaper at 561, then the items.
    TBrixMemStream rec;
    List->DefaultWallpaper()->SaveToStream(&rec);
    // Item 0 starts right after the default record, whose size is measured here.
    const int item0 = 561 + int(rec.Size());
    // 4 + 2 + 4 + 4 + 11 = 25: signature, version, empty URL length, path length and the 11 bytes
    // of "/pics/N.jpg", which puts the location byte at item0 + 25.
    const int locOffset = 4 + 2 + 4 + 4 + 11;  // after an empty URL and "/pics/N.jpg"
    const QString bad = PathOf(QStringLiteral("bad.Velora"));

    QByteArray b = good;
    // 3 is outside the accepted location values, so the load must fail.
    b[item0 + locOffset] = 3;
    WriteAll(bad, b);
    EXPECT_EQ(LoadError(bad), QStringLiteral("Playlist record has invalid Location value (3). File is corrupt."));
    // The list stays as it was: nothing of a damaged file gets in.
    ASSERT_EQ(List->Count(), 2);
    // The load checks the whole file before replacing the list, so the old items remain.
    EXPECT_EQ(List->Items(0)->FilePath(), QStringLiteral("/pics/1.jpg"));
    EXPECT_EQ(List->Items(1)->FilePath(), QStringLiteral("/pics/2.jpg"));

    b = good;
    // The body header is replaced with an older tag of the same length, so no other offset moves.
    b.replace(32, 8, "List_v13");
    WriteAll(bad, b);
    EXPECT_EQ(LoadError(bad), QStringLiteral("Playlist local header mismatch (read List_v13, expected List_v14). File "
                                             "is corrupt or not a current-version Velora playlist."));
    b = good;
    SetI32(b, 40, 1000000);
    WriteAll(bad, b);
    // The count is compared with the bytes left after the header, which is the file size minus 561
    // as shown in the message.
    EXPECT_EQ(LoadError(bad), QStringLiteral("Playlist item count out of range (1000000 items but only %1 bytes "
                                             "remain). File is corrupt or truncated.")
                                  .arg(good.size() - 561));
    // A negative count gives the same out-of-range error instead of an empty or huge loop.
    SetI32(b, 40, -1);
    WriteAll(bad, b);
    EXPECT_TRUE(LoadError(bad).startsWith(QStringLiteral("Playlist item count out of range (-1 items")));

    // The default wallpaper's record saying it inherits.
    b = good;
    // Byte 129 of the default record is its InheritProp flag. The default has nothing to inherit
    // from, so the load rejects it.
    b[561 + 129] = 1;  // its InheritProp byte
    WriteAll(bad, b);
    EXPECT_EQ(LoadError(bad), QStringLiteral("DefaultWallpaper cannot inherit properties from itself"));

    // Cut anywhere after the header: an error, never an assertion.
    for (int n = 70; n < good.size(); n += 7) {
        // Truncates the file at every seventh length from 70, the minimum size, up to the full
        // file.
        WriteAll(bad, good.left(n));
        const QString err = LoadError(bad);
        EXPECT_FALSE(err.isEmpty()) << n;
        // An assertion here would mean a short read went unchecked before reaching an internal
        // consistency test.
        EXPECT_FALSE(err.startsWith(QStringLiteral("ASSERTION"))) << n << " " << err.toStdString();
    }
}

TEST_F(PlaylistFile, SavingCleansTheNameAndReplacesTheOldFile)
{
    AddItem(QStringLiteral("/pics/1.jpg"));
    const QString saved = List->SavePlaylist(PathOf(QStringLiteral("what?.Velora")), 0, 0);
    // '?' is replaced with a blank, so "what?.Velora" is saved as "what .Velora", and that path is
    // returned.
    EXPECT_EQ(saved, PathOf(QStringLiteral("what .Velora")));
    EXPECT_TRUE(QFileInfo::exists(saved));

    const QByteArray first = ReadAll(saved);
    AddItem(QStringLiteral("/pics/2.jpg"));
    List->SavePlaylist(saved, 0, 0);
    // The same name is overwritten with more items, so the file grows.
    EXPECT_GT(ReadAll(saved).size(), first.size());
    // Nothing but the playlist is left in the folder.
    EXPECT_EQ(QDir(Dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("what .Velora")});

    // An unwritable folder: the helper's message, nothing written, old file kept.
    const QString ro = PathOf(QStringLiteral("ro"));
    QDir().mkpath(ro);
    WriteAll(ro + QStringLiteral("/keep.Velora"), first);
    // Read and execute only. The folder's owner can list it but not create files in it.
    QFile::setPermissions(ro, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    // A user who can still write, such as root, skips these checks.
    if (!QFileInfo(ro).isWritable()) {
        EXPECT_TRUE(List->SavePlaylist(ro + QStringLiteral("/keep.Velora"), 0, 0).isEmpty());
        EXPECT_FALSE(RecordingDialogs::Instance().Boxes.isEmpty());
        EXPECT_EQ(ReadAll(ro + QStringLiteral("/keep.Velora")), first);
    }
    // Write permission is restored so that QTemporaryDir can delete the folder.
    QFile::setPermissions(ro, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

TEST_F(PlaylistFile, PlaylistNamesAndBuilders)
{
    // The extension is matched without regard to case.
    EXPECT_TRUE(IsPlaylistFile(QStringLiteral("/a/b.velora")));
    EXPECT_TRUE(IsPlaylistFile(QStringLiteral("b.VELORA")));
    // Only the last suffix counts, and a bare name without a dot is not a playlist.
    EXPECT_FALSE(IsPlaylistFile(QStringLiteral("b.Velora.txt")));
    EXPECT_FALSE(IsPlaylistFile(QStringLiteral("Velora")));
    EXPECT_TRUE(OnlineImagesFolder().endsWith(QStringLiteral("System/Online images/")));
    EXPECT_EQ(DefaultPlaylistFile(), TAppDataCore::AppDataFolder() + QStringLiteral("MyPlaylist.Velora"));
    EXPECT_EQ(ShippedPlaylistFile(), TAppDataCore::AppSysDir() + QStringLiteral("MyPlaylist.Velora"));
    EXPECT_EQ(CommandLinePlaylistFile(), TAppDataCore::AppDataFolder() + QStringLiteral("Commando.Velora"));
    EXPECT_EQ(LockOnFolderPlaylistFile(), TAppDataCore::AppDataFolder() + QStringLiteral("LockOnFolder.Velora"));

    // A folder that does not exist loads nothing and returns false.
    EXPECT_FALSE(List->LoadFolder(PathOf(QStringLiteral("nowhere"))));

    const QString txt = PathOf(QStringLiteral("list.txt"));
    // Line one is a plain URL. Line two begins with '#' and is skipped even though it contains a
    // URL. Line three is blank space. Line four is trimmed of a leading control character and
    // surrounding blanks.
    WriteAll(txt, "https://example.com/x/one.jpg\r\n# comment #*# https://example.com/skip.jpg\r\n"
                  "  \t\r\n\x01 https://example.com/x/two.jpg \r\n");
    List->BuildPredefinedPlaylist(txt);
    // Only the two usable lines become online items, in file order.
    ASSERT_EQ(List->Count(), 2);
    EXPECT_EQ(List->Items(0)->FileURL(), QStringLiteral("https://example.com/x/one.jpg"));
    EXPECT_EQ(List->Items(1)->FileURL(), QStringLiteral("https://example.com/x/two.jpg"));

    RecordingDialogs::Instance().Clear();
    // A missing text file shows one message box.
    List->BuildPredefinedPlaylist(PathOf(QStringLiteral("missing.txt")));
    EXPECT_EQ(RecordingDialogs::Instance().Boxes.size(), 1);
    // The earlier items are kept, so a failed build leaves the list unchanged.
    EXPECT_EQ(List->Count(), 2);
}

}  // namespace
