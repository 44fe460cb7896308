/*
 * Tests the binary playlist record that TWallpaper::SaveToStream writes and LoadFromStream reads.
 * Saved bytes are compared with hand-built little-endian layouts, and items are round-tripped
 * through a memory stream. The fixture creates the default wallpaper, whose parameter blocks
 * inheriting items point at. It also points the static download folder into a temporary directory,
 * and undoes both after each test. Save and Load wrap the memory stream, and LoadError turns a
 * failed load into its message so damaged or cut records can be checked.
 */
#include <gtest/gtest.h>

#include "QuillCore/StreamBuff.h"
#include "QuillCore/StreamMem.h"
#include "VmWallpaper.h"
#include "support/TempUserDirs.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

namespace {

// Sixty-four bytes written as a checkpoint after the fixed fields and again at the record's end; a
// changed byte makes the load fail with "Invalid checkpoint!!".
const QByteArray kPattern("<##Quillstone - Pattern of exactly 64 bytes for safety check.##>", 64);

// Appends the same frame block twice after the header, so the animation tests expect FrameCount 2
// from this file.
QByteArray AnimatedGif()
{
    QByteArray b("GIF89a\x01\x00\x01\x00\x80\x00\x00", 13);
    b.append("\x00\x00\x00\xff\xff\xff", 6);
    const QByteArray frame("\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00", 15);
    return b + frame + frame + '\x3b';
}

// Little-endian builders of the expected bytes.
struct Bytes {
    QByteArray B;
    Bytes& I32(int32_t v) { char c[4]; qToLittleEndian(v, c); B.append(c, 4); return *this; }
    Bytes& U16(uint16_t v) { char c[2]; qToLittleEndian(v, c); B.append(c, 2); return *this; }
    Bytes& I64(int64_t v) { char c[8]; qToLittleEndian(v, c); B.append(c, 8); return *this; }
    Bytes& U8(uint8_t v) { B.append(char(v)); return *this; }
    // Copies the double's bits into an int64 so the value is written as its eight raw bytes, low
    // byte first.
    Bytes& Dbl(double v) { int64_t i; std::memcpy(&i, &v, 8); return I64(i); }
    // A 32-bit length, then the bytes with no terminator, so an empty string is four zero bytes.
    Bytes& Str(const QByteArray& s) { I32(int32_t(s.size())); B.append(s); return *this; }
    Bytes& Pad() { B.append(kPattern); return *this; }
};

class PlaylistRecord : public ::testing::Test {
protected:
    void SetUp() override
    {
        Default = TWallpaper::CreateDefaultWallpaper();
        // DownloadFolder is static and shared by every item, so TearDown clears it again.
        TWallpaperBase::DownloadFolder = Dir.path() + QStringLiteral("/dl/");
    }
    void TearDown() override
    {
        Default.reset();
        TWallpaperBase::DownloadFolder.clear();
    }
    static QByteArray Save(TWallpaper& w)
    {
        TBrixMemStream s;
        w.SaveToStream(&s);
        return s.ToByteArray();
    }
    // Reads Data into a fresh inheriting item.
    static std::unique_ptr<TWallpaper> Load(const QByteArray& Data)
    {
        TBrixMemStream s;
        s.WriteBuffer(Data.constData(), Data.size());
        s.SetPosition(0);
        auto w = std::make_unique<TWallpaper>(false);
        w->LoadFromStream(&s);
        // A loader that reads fewer or more bytes than the writer wrote leaves bytes behind, so
        // this catches a length mismatch even when every field looks right.
        EXPECT_EQ(s.Remaining(), 0);
        return w;
    }
    // Returns an empty string when the load succeeds. Assertion failures get a prefix so a cut
    // record can be told apart from a read error.
    static QString LoadError(const QByteArray& Data)
    {
        try {
            Load(Data);
        } catch (const EAssertionFailed& e) {
            return QStringLiteral("ASSERTION: ") + e.Message();
        } catch (const Exception& e) {
            return e.Message();
        }
        return QString();
    }

    TempUserDirs Home;
    QTemporaryDir Dir;
    std::unique_ptr<TWallpaper> Default;
};

TEST_F(PlaylistRecord, InheritingItemHasNoParameterBlock)
{
    auto w = TWallpaper::MakeWallpaper(QStringLiteral("/pics/a.jpg"), false);
    w->ResolutionX = 1920;
    w->ResolutionY = 1080;
    w->SetFileSize(123456);
    w->SetThumbID("0abc");
    w->FrameCount = 1;
    w->DownloadTime = 2.5;
    w->Played = 7;
    w->Rating = 4;
    // Signature, version 14, empty URL, path, the Location byte, the fixed fields, checkpoint,
    // inherit flag 1, checkpoint. No parameter block follows because the item inherits.
    const QByteArray expected = Bytes()
                                    .I32(123456789).U16(14)
                                    .Str("").Str("/pics/a.jpg")
                                    .U8(0).U16(0).I32(1920).I32(1080).I64(123456).U8(0)
                                    .Str("0abc").I32(1).Dbl(2.5).U8(0).I32(7).U8(4)
                                    .Pad()
                                    .U8(1)
                                    .Pad()
                                    .B;
    EXPECT_EQ(Save(*w), expected);

    auto back = Load(expected);
    EXPECT_TRUE(back->InheritProp());
    // The pointers are compared: an inheriting item uses the default wallpaper's parameter objects
    // rather than copies.
    EXPECT_EQ(back->ResizeParams, Default->ResizeParams);
    EXPECT_EQ(back->FilePath(), QStringLiteral("/pics/a.jpg"));
    EXPECT_EQ(back->ThumbID(), QByteArray("0abc"));
    EXPECT_EQ(back->FileSize(), 123456);
    EXPECT_EQ(back->Played, 7);
    EXPECT_EQ(back->Rating, 4);
    EXPECT_EQ(back->DownloadTime, 2.5);
}

// Fixes MinRecordSize to the bytes of a default item, the base the other size checks add to.
TEST_F(PlaylistRecord, SmallestRecordSize)
{
    TWallpaper w;
    w.SetFileSize(0);
    EXPECT_EQ(Save(w).size(), TWallpaper::MinRecordSize);
}

TEST_F(PlaylistRecord, OwnParametersRoundTrip)
{
    auto w = TWallpaper::MakeWallpaper(QStringLiteral("/pics/b.png"), false);
    w->SetInheritProp(false);
    w->ResizeParams->ResizeOpp = roFit;
    w->ResizeParams->CustomZoom = 1.5f;
    w->BkgClrParams->Color = 0x00ABCDEF;
    w->ColEnhance->Contrast = -20;
    w->ColEnhance->Smooth = true;
    w->SpatialParams->Rotation = rtLeft;
    w->TileParams->BlurBackdrop = true;
    const QByteArray data = Save(*w);
    // No animation block for a still picture: five records, then the padding.
    EXPECT_EQ(data.size(), TWallpaper::MinRecordSize + 84 + 92 + 72 + 67 + 72 + 64 + 11 /* path */);
    auto back = Load(data);
    EXPECT_FALSE(back->InheritProp());
    // With the flag cleared, the loaded item points at its own parameter objects.
    EXPECT_EQ(back->ResizeParams, &back->OwnResizeParams());
    EXPECT_EQ(back->ResizeParams->ResizeOpp, roFit);
    EXPECT_EQ(back->ResizeParams->CustomZoom, 1.5f);
    EXPECT_EQ(back->BkgClrParams->Color, TColor(0x00ABCDEF));
    EXPECT_EQ(back->ColEnhance->Contrast, -20);
    EXPECT_TRUE(back->ColEnhance->Smooth);
    EXPECT_EQ(back->SpatialParams->Rotation, rtLeft);
    EXPECT_TRUE(back->TileParams->BlurBackdrop);
}

TEST_F(PlaylistRecord, OnlineItemKeepsUrlAndTargetLocalItemNoUrl)
{
    // An online item keeps its URL and reloads with the same derived local path.
    auto online = TWallpaper::MakeWallpaper(QStringLiteral("https://example.com/p/x.jpg"), false);
    auto back = Load(Save(*online));
    EXPECT_EQ(back->Location, flOnline);
    EXPECT_EQ(back->FileURL(), QStringLiteral("https://example.com/p/x.jpg"));
    EXPECT_EQ(back->FilePath(), online->FilePath());

    auto local = TWallpaper::MakeWallpaper(QStringLiteral("/pics/c.jpg"), false);
    local->SetFileURL(QStringLiteral("http://stale.example/"));
    const QByteArray data = Save(*local);
    // Offset 6 is the URL length after the 4-byte signature and 2-byte version; it is zero, so a
    // local item's URL is not saved.
    EXPECT_EQ(data.mid(6, 4), QByteArray(4, '\0'));  // empty URL
}

TEST_F(PlaylistRecord, AnimationBlockFollowsTheStoredBytes)
{
    const QString gif = Dir.path() + QStringLiteral("/dance.gif");
    {
        QFile f(gif);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(AnimatedGif());
    }
    auto w = TWallpaper::MakeWallpaper(gif, false);
    w->SetInheritProp(false);
    w->AnimParams->DelayType = fdUser;
    w->AnimParams->DelayValue = 33;
    ASSERT_TRUE(w->WritesAnimBlock());
    const QByteArray data = Save(*w);
    auto still = TWallpaper::MakeWallpaper(Dir.path() + QStringLiteral("/dance.png"), false);
    still->SetInheritProp(false);
    // Both paths have the same length and both items have their own parameters, so the difference
    // can only be the animation block.
    EXPECT_EQ(data.size() - Save(*still).size(), RAnimationParams::StreamSize);

    // The GIF is gone (or changed) before the playlist is read again.
    QFile::remove(gif);
    // The load must not open the file; whether an animation block follows is read from the record
    // itself.
    auto back = Load(data);
    EXPECT_EQ(back->AnimParams->DelayType, fdUser);
    EXPECT_EQ(back->AnimParams->DelayValue, 33);
    EXPECT_EQ(back->FrameCount, 2);  // learnt before the count was written
}

TEST_F(PlaylistRecord, DamagedRecordsGiveTheirMessages)
{
    auto w = TWallpaper::MakeWallpaper(QStringLiteral("/pics/a.jpg"), false);
    const QByteArray good = Save(*w);

    QByteArray bad = good;
    // Signature 4, version 2, empty URL length 4, path length 4, then the 11 path bytes: offset 25
    // is the Location byte.
    const int locOffset = 4 + 2 + 4 + 4 + 11;
    bad[locOffset] = 3;
    EXPECT_EQ(LoadError(bad), QStringLiteral("Playlist record has invalid Location value (3). File is corrupt."));

    bad = good;
    // Makes the signature read as 1.
    bad[0] = 1;
    bad[1] = bad[2] = bad[3] = 0;
    EXPECT_EQ(LoadError(bad), QStringLiteral("Playlist record signature mismatch (read $00000001, expected $075BCD15). "
                                             "File is corrupt or not a Velora playlist."));
    bad = good;
    bad[4] = 15;
    EXPECT_EQ(LoadError(bad), QStringLiteral("Playlist record version mismatch (read 15, expected 14). "
                                             "File was saved by an incompatible Velora version."));
    bad = good;
    // The path length starts at offset 10, so writing 0x01 and 0x10 into its two low bytes makes
    // it 0x1001.
    bad[10] = char(0x01);  // path length 11 -> 4097 (0x1001)
    bad[11] = char(0x10);
    bad[6] = 0;
    EXPECT_TRUE(LoadError(bad).startsWith(QStringLiteral("String too large: 4097 bytes")));
    bad = good;
    // The last byte belongs to the final checkpoint.
    bad[bad.size() - 1] = 'x';
    EXPECT_EQ(LoadError(bad), QStringLiteral("Invalid checkpoint!!"));
}

TEST_F(PlaylistRecord, EveryCutOfARecordIsAReadErrorNotAnAssertion)
{
    const QString gif = Dir.path() + QStringLiteral("/dance.gif");
    {
        QFile f(gif);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(AnimatedGif());
    }
    auto w = TWallpaper::MakeWallpaper(gif, false);
    w->SetInheritProp(false);
    const QByteArray full = Save(*w);
    // Every prefix from 0 to size − 1 bytes must fail with a message, and never with an assertion.
    for (int n = 0; n < full.size(); ++n) {
        const QString err = LoadError(full.left(n));
        EXPECT_FALSE(err.isEmpty()) << n;
        EXPECT_FALSE(err.startsWith(QStringLiteral("ASSERTION"))) << n << " " << err.toStdString();
    }
}

TEST_F(PlaylistRecord, FileStreamWritesTheSameBytes)
{
    auto w = TWallpaper::MakeWallpaper(QStringLiteral("/pics/d.jpg"), false);
    const QString path = Dir.path() + QStringLiteral("/rec.bin");
    {
        // The stream is closed by leaving the scope before the file is read back and compared with
        // the memory stream's bytes.
        TQuillStream s(path, TQuillStream::fmCreate, 32768);
        w->SaveToStream(&s);
    }
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), Save(*w));
    TQuillStream r(path, TQuillStream::fmOpenRead, 32768);
    TWallpaper back;
    back.LoadFromStream(&r);
    EXPECT_EQ(back.FilePath(), QStringLiteral("/pics/d.jpg"));
}

}  // namespace
