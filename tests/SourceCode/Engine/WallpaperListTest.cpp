/*
 * Google Test cases for TWallpaperList, the playlist that picks, sorts, deletes, appends and
 * downloads wallpaper items, and for TWallpaperListIO, which loads a folder. The fixture gives
 * each test a temporary folder, a fresh list and a fixed random seed, and points the static
 * download folder into that folder. Pictures are written as noise PNGs, and other files as raw
 * bytes, so that real files drive each pick. Tests that check files on workers wait for the list
 * through AfterAppends. The online tests add a local HTTP server and check the order in which
 * events and queued main-thread calls run during a download.
 */
#include <gtest/gtest.h>

#include "Platform/DateTime.h"
#include "Platform/Dialogs.h"
#include "Platform/Errors.h"
#include "Platform/MainThread.h"
#include "support/PendingEvents.h"
#include "QuillVcl/Graph/Loader.h"
#include "VmWallpaperList.h"
#include "VmWallpaperListIO.h"
#include "library/FrameVCL/RecordingServices.h"
#include "library/QuillVcl/Graph/PictureFiles.h"
#include "Vcl/Imaging/DecodeBudget.h"
#include "support/LocalHttpServer.h"
#include "support/QtBoxes.h"
#include "support/ServiceSwap.h"
#include "support/SpecialEntries.h"
#include "support/WaitUntil.h"
#include "support/TempUserDirs.h"
#include "support/TimeLimit.h"
#include "support/EventLimit.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMutex>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include "support/TestPictures.h"

#include <atomic>
#include <functional>
#include <map>
#include <vector>

namespace {

// Each test gets its own temporary folder and a new list whose OnChanged calls are counted in
// Changes, so a test can check that a batch operation reports one change.
class WallpaperList : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        // DownloadFolder is a static of TWallpaperBase and so is shared by every list; pointing it
        // into Dir keeps the online tests' downloads inside the temporary folder, and mkpath
        // creates the folder before any download.
        TWallpaperBase::DownloadFolder = Dir.path() + QStringLiteral("/dl/");
        QDir().mkpath(TWallpaperBase::DownloadFolder);
        List = std::make_unique<TWallpaperList>();
        List->OnChanged = [this](void*) { ++Changes; };
        // A fixed seed makes the shuffled picks come out the same on every run, so a failing pick
        // can be repeated.
        TWallpaperList::SeedRandom(7);
    }
    void TearDown() override
    {
        // The list is freed first, while DownloadFolder still names the temporary folder; freeing
        // a list waits for its downloads, as the async download test shows.
        List.reset();
        TWallpaperBase::DownloadFolder.clear();
    }
    QString PathOf(const QString& name) const { return Dir.path() + QLatin1Char('/') + name; }
    // Creates any parent folders, so names such as "sub/a.png" work. The noise is seeded with the
    // name's hash, so each name gets its own pixels, and the file size grows with w times h, which
    // the size sort relies on.
    QString Picture(const QString& name, int w = 64, int h = 48)
    {
        const QString p = PathOf(name);
        QDir().mkpath(QFileInfo(p).path());
        QFile f(p);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(NoisePngBytes(w, h, uint32_t(qHash(name))));
        return p;
    }
    // Writes any bytes under a name, for files that are not pictures, for fake videos, for broken
    // pictures and for the size-threshold cases.
    QString Bytes(const QString& name, const QByteArray& data)
    {
        const QString p = PathOf(name);
        QDir().mkpath(QFileInfo(p).path());
        QFile f(p);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
        return p;
    }
    // The item is made from a local path or a URL. The second argument of MakeWallpaper is false
    // here; the download tests pass true for a webcam item. Returns the pointer at the index Add
    // reports.
    TWallpaper* AddItem(const QString& address)
    {
        const int i = List->Add(TWallpaper::MakeWallpaper(address, false));
        return List->Items(i);
    }
    // The short names in list order, which the tests compare with expected lists to check order as
    // well as content.
    QStringList Names() const
    {
        QStringList out;
        for (int i = 0; i < List->Count(); ++i)
            out << List->Items(i)->ItemNameShort();
        return out;
    }

    TempUserDirs Home;
    QTemporaryDir Dir;
    // Members are destroyed in reverse order, so a List still set at that point goes before Dir
    // removes the files.
    std::unique_ptr<TWallpaperList> List;
    int Changes = 0;
};

// ---------------------------------------------------------------- selection

TEST_F(WallpaperList, NextPosTryTable)
{
    // Kinds: f = existing picture, m = missing file, d = plain folder,
    // a = frames folder (exists, but is a folder).
    struct Case {
        const char* Kinds;
        int Start;
        int Expected;
    };
    // Each case gives the kinds of items, the start cursor and the index NextPosTry should return,
    // or -1 when no item can be played. For example, "fmf" from 0: item 1 is missing, so the pick
    // is item 2; "fmm" from 0 wraps back to item 0.
    const Case cases[] = {
        {"fff", 2, 0},    // sequential wrap
        {"fff", 0, 1},
        {"fmf", 0, 2},    // missing file skipped
        {"fmm", 0, 0},    // wraps back to the start
        {"mdm", 0, -1},   // a folder does not count
        {"mam", 1, -1},   // nor does a frames folder
        {"afm", 0, 1},
        {"m", 0, -1},
    };
    // n keeps counting across cases, so every item gets a name no earlier case has used; a reused
    // name could already exist on disk and turn an 'm' into a present file.
    int n = 0;
    for (const Case& c : cases) {
        List->Clear();
        for (const char* k = c.Kinds; *k; ++k, ++n) {
            const QString name = QStringLiteral("p%1").arg(n);
            switch (*k) {
            case 'f': AddItem(Picture(name + QStringLiteral(".png"))); break;
            case 'm': AddItem(PathOf(name + QStringLiteral(".png"))); break;
            case 'd': QDir().mkpath(PathOf(name)); AddItem(PathOf(name)); break;
            case 'a':
                // A frames folder is recognized by the VMAnimate_ prefix, as
                // IsAnimFramesFolderName checks further down; it exists, but the table expects it
                // to be skipped like a plain folder.
                QDir().mkpath(PathOf(QStringLiteral("VMAnimate_") + name));
                AddItem(PathOf(QStringLiteral("VMAnimate_") + name));
                break;
            }
        }
        // Every item here is local, so both values of the second argument must give the same
        // index.
        EXPECT_EQ(List->NextPosTry(c.Start, false), c.Expected) << c.Kinds << " from " << c.Start;
        EXPECT_EQ(List->NextPosTry(c.Start, true), c.Expected) << c.Kinds << " from " << c.Start;
    }
    // A negative start position is expected to fail an assertion rather than wrap.
    EXPECT_THROW(List->NextPos(-1), EAssertionFailed);
}

TEST_F(WallpaperList, PlayOnceShuffleNeverRepeatsWithinAPass)
{
    for (int i = 0; i < 7; ++i)
        AddItem(Picture(QStringLiteral("s%1.png").arg(i)));
    List->SetShuffle(true);
    List->SetPlayJustOnce(true);
    const int n = List->Count();
    int cursor = 0;
    // Thirty passes of n picks each. Within a pass the seven items must each come up exactly once,
    // even though the shuffle is random. IncPlayed stands in for the slideshow counting a shown
    // item.
    for (int pass = 0; pass < 30; ++pass) {
        QSet<int> shown;
        for (int k = 0; k < n; ++k) {
            cursor = List->NextPosTry(cursor, false);
            ASSERT_GE(cursor, 0);
            EXPECT_FALSE(shown.contains(cursor)) << "pass " << pass << " repeats " << cursor;
            shown.insert(cursor);
            List->Items(cursor)->IncPlayed();  // as the slideshow does
        }
        EXPECT_EQ(shown.size(), n);
        EXPECT_EQ(List->MinPlayed(), pass);
    }
}

TEST_F(WallpaperList, PlayOnceStartsTheNextPassAtTheLeastPlayed)
{
    // A list whose counters ran ahead of the pass (played before play-once was
    // switched on): every item is shown once before any is shown again.
    for (int i = 0; i < 4; ++i)
        AddItem(Picture(QStringLiteral("r%1.png").arg(i)))->Played = 5 + (i == 2 ? 3 : 0);
    List->SetShuffle(true);
    List->SetPlayJustOnce(true);
    QList<int> seen;
    int cursor = 0;
    for (int k = 0; k < 3; ++k) {
        cursor = List->NextPos(cursor);
        seen << cursor;
        List->Items(cursor)->IncPlayed();
    }
    EXPECT_EQ(List->MinPlayed(), 5);
    EXPECT_EQ(QSet<int>(seen.begin(), seen.end()), (QSet<int>{0, 1, 3}));
}

TEST_F(WallpaperList, PlayOnceMissingFilesDoNotHoldThePassOpen)
{
    AddItem(Picture(QStringLiteral("ok1.png")));
    AddItem(PathOf(QStringLiteral("gone.png")));
    AddItem(Picture(QStringLiteral("ok2.png")));
    List->SetShuffle(true);
    List->SetPlayJustOnce(true);
    int cursor = 0;
    // The missing item at index 1 must never be picked, and twenty picks must split evenly, 10 and
    // 10, between the two files that exist.
    for (int k = 0; k < 20; ++k) {
        cursor = List->NextPosTry(cursor, false);
        ASSERT_NE(cursor, -1) << "pick " << k;
        EXPECT_NE(cursor, 1);
        List->Items(cursor)->IncPlayed();
    }
    EXPECT_EQ(List->Items(0)->Played, 10);
    EXPECT_EQ(List->Items(2)->Played, 10);
}

TEST_F(WallpaperList, ShuffleWithoutPlayOnceIsUniformAndRandomizeKeepsTheCursor)
{
    for (int i = 0; i < 4; ++i)
        AddItem(Picture(QStringLiteral("u%1.png").arg(i)));
    List->SetShuffle(true);
    std::map<int, int> hits;
    // 4000 picks from cursor 0 should fall about evenly, 1000 ± 150 each, over all four indexes.
    // The current index is one of them, so without play-once a pick may repeat the item at the
    // cursor.
    for (int k = 0; k < 4000; ++k)
        ++hits[List->NextPos(0)];
    ASSERT_EQ(hits.size(), 4u);
    for (const auto& [i, c] : hits)
        EXPECT_NEAR(c, 1000, 150) << i;

    TWallpaper* atCursor = List->Items(2);
    // Randomize returns the new index of the item that was at the given cursor, so the caller's
    // cursor keeps pointing at the same wallpaper after the shuffle.
    const int c = List->Randomize(2);
    EXPECT_EQ(List->Items(c), atCursor);

    List->Clear();
    TWallpaper* a = AddItem(Picture(QStringLiteral("a.png")));
    TWallpaper* b = AddItem(Picture(QStringLiteral("b.png")));
    // With two items and this seed, the test expects the order and the cursor to stay as they
    // were.
    EXPECT_EQ(List->Randomize(1), 1);
    EXPECT_EQ(List->Items(0), a);
    EXPECT_EQ(List->Items(1), b);
}

TEST_F(WallpaperList, TimedPickReadsTheTimeInTheName)
{
    AddItem(Picture(QStringLiteral("dawn 00-00.png")));
    AddItem(PathOf(QStringLiteral("missing 07-10.png")));
    AddItem(Picture(QStringLiteral("plain.png")));
    AddItem(Picture(QStringLiteral("morning 07-30.png")));
    AddItem(Picture(QStringLiteral("noon 13-05.png")));
    struct Case {
        int H, M;
        bool IgnoreMinute;
        int Expected;
    };
    // Each case gives the clock's hour and minute, whether minutes are ignored, and the expected
    // index. At 7:45 with minutes ignored, "morning 07-30" (index 3) matches on the hour alone.
    // "missing 07-10" is never chosen because its file is not there.
    const Case cases[] = {
        {7, 45, true, 3},   // hour only
        {7, 45, false, -1}, // minute must match too
        {7, 30, false, 3},
        {13, 5, false, 4},
        {0, 0, true, -1},   // 00-00 never matches
        {22, 0, true, -1},
    };
    for (const Case& c : cases) {
        // The clock is injected, so the pick reads a fixed time instead of the real one. The
        // lambda holds c by reference and is replaced in each iteration.
        List->Clock = [&c] { return EncodeDateTime(2024, 5, 1, c.H, c.M); };
        List->IgnoreMinute = c.IgnoreMinute;
        // The cursor starts at an index outside the list, so the test can see that a failed pick
        // leaves it untouched and a successful pick sets it to the found index.
        int cursor = 99;
        TWallpaper* w = List->NextTimedWallpaper(cursor);
        if (c.Expected < 0) {
            EXPECT_EQ(w, nullptr) << c.H << ":" << c.M;
            EXPECT_EQ(cursor, 99);
        } else {
            EXPECT_EQ(w, List->Items(c.Expected)) << c.H << ":" << c.M;
            EXPECT_EQ(cursor, c.Expected);
        }
    }
}

TEST_F(WallpaperList, DayNightPick)
{
    AddItem(Picture(QStringLiteral("beach.png")));
    AddItem(Picture(QStringLiteral("City at NIGHT.png")));
    AddItem(Picture(QStringLiteral("meadow.png")));
    // Both bounds are on day zero of TDateTime, so only their time of day counts, while the clock
    // gives a full date and time.
    const TDateTime sunrise = EncodeDateTime(1899, 12, 30, 6, 30) , sunset = EncodeDateTime(1899, 12, 30, 20, 0);
    struct Case {
        int H, M, Start;
        int Expected;
    };
    // Each case gives the clock time, the start cursor and the expected item. At noon from 0, item
    // 1 ("City at NIGHT") is skipped and meadow (2) is returned. At 3:00 from 1, the only dark
    // item is returned even though it is already at the cursor.
    const Case cases[] = {
        {12, 0, 0, 2},   // day: the next item that is not dark
        {12, 0, 2, 0},   // wrapping
        {6, 30, 2, 0},   // sunrise is day
        {20, 0, 0, 1},   // sunset is night
        {3, 0, 1, 1},    // night: the dark one, even from itself
    };
    for (const Case& c : cases) {
        List->Clock = [&c] { return EncodeDateTime(2024, 1, 2, c.H, c.M); };
        EXPECT_EQ(List->DayNightWallpaper(c.Start, sunrise, sunset), List->Items(c.Expected))
            << c.H << ":" << c.M << " from " << c.Start;
    }
    // Once the only dark item is deleted, a night pick has nothing to return and gives null.
    List->Delete(1);
    List->Clock = [] { return EncodeDateTime(2024, 1, 2, 23, 0); };
    EXPECT_EQ(List->DayNightWallpaper(0, sunrise, sunset), nullptr);
}

TEST_F(WallpaperList, AnimatedAndVideoSearchesWrapFromTheCursor)
{
    // Videos are told apart by extension, in either case (".mp4", ".MKV"). The 6000 bytes are only
    // a payload, not a real video.
    AddItem(Picture(QStringLiteral("a.png")));
    AddItem(Bytes(QStringLiteral("clip.mp4"), QByteArray(6000, 'v')));
    AddItem(Picture(QStringLiteral("b.png")));
    AddItem(Bytes(QStringLiteral("clip2.MKV"), QByteArray(6000, 'v')));
    int cursor = 1;
    // The search starts after the cursor, moves the cursor to the item it finds, and wraps: from 3
    // it comes round to 1. When nothing matches, as with GIF here, it returns null and leaves the
    // cursor alone.
    EXPECT_EQ(List->NextAviWallpaper(cursor), List->Items(3));
    EXPECT_EQ(cursor, 3);
    EXPECT_EQ(List->NextAviWallpaper(cursor), List->Items(1));
    EXPECT_EQ(cursor, 1);
    EXPECT_EQ(List->NextGifWallpaper(cursor), nullptr);
    EXPECT_EQ(cursor, 1);
}

TEST_F(WallpaperList, StillAndAnimationPicksSkipWhatTheCallerCannotShow)
{
    using namespace PictureFiles;
    // Two different frames, so the GIF and the WebP built from them are real animations.
    const QList<QImage> frames{Ramp(16, 12, 1), Ramp(16, 12, 2)};
    TWallpaper* still1 = AddItem(Picture(QStringLiteral("still1.png")));
    TWallpaper* clip = AddItem(Bytes(QStringLiteral("clip.mp4"), QByteArray(6000, 'v')));
    TWallpaper* gif = AddItem(Bytes(QStringLiteral("dance.gif"), Gif(frames)));
    TWallpaper* webp = AddItem(Bytes(QStringLiteral("wave.webp"), WebPAnimated(frames, 80)));
    TWallpaper* still2 = AddItem(Picture(QStringLiteral("still2.png")));
    AddItem(PathOf(QStringLiteral("gone.png")));

    // In order: the next item whose file exists / the next still picture.
    struct Case {
        int Start;
        TWallpaper* Any;
        TWallpaper* Still;
    };
    // Any is the next item after Start whose file exists; Still is the next still picture. From 0,
    // the video at 1 is the next existing item, but the still search skips the video, the GIF and
    // the WebP to reach still2. From 4, the missing file at 5 is skipped and the search wraps to
    // still1.
    const Case cases[] = {
        {0, clip, still2},   // the video, GIF and WebP are no stills
        {3, still2, still2},
        {4, still1, still1}, // the missing file is skipped, wrapping
        {5, still1, still1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(List->NextWallpaperTry(c.Start, false), c.Any) << "from " << c.Start;
        EXPECT_EQ(List->NextStaticWallpaperTry(c.Start, true), c.Still) << "from " << c.Start;
    }

    int cursor = 0;
    EXPECT_EQ(List->NextGifWallpaper(cursor), gif);
    EXPECT_EQ(cursor, 2);
    EXPECT_EQ(List->NextWebpWallpaper(cursor), webp);
    EXPECT_EQ(cursor, 3);
    // With a single animated WebP the search comes round to the cursor's own item, and the cursor
    // stays at 3.
    EXPECT_EQ(List->NextWebpWallpaper(cursor), webp);  // wraps round to itself
    EXPECT_EQ(cursor, 3);
    EXPECT_TRUE(gif->IsAnimated());
    EXPECT_TRUE(webp->IsAnimated());

    // A still WebP and a one-frame GIF are not animations; only videos and
    // missing files left: no still at all.
    List->Clear();
    AddItem(Bytes(QStringLiteral("flat.webp"), WebPLossless(Ramp(16, 12))));
    AddItem(Bytes(QStringLiteral("flat.gif"), Gif({Ramp(16, 12)})));
    cursor = 1;
    // A lossless still WebP and a one-frame GIF are not found by the animated searches, and the
    // cursor stays where it was.
    EXPECT_EQ(List->NextWebpWallpaper(cursor), nullptr);
    EXPECT_EQ(List->NextGifWallpaper(cursor), nullptr);
    EXPECT_EQ(cursor, 1);
    List->Clear();
    AddItem(Bytes(QStringLiteral("clip.mp4"), QByteArray(6000, 'v')));
    AddItem(PathOf(QStringLiteral("gone.png")));
    EXPECT_EQ(List->NextStaticWallpaperTry(0, false), nullptr);
    // From 1 (the missing file) the search wraps to the video at 0, which exists even though it is
    // not a still.
    EXPECT_EQ(List->NextWallpaperTry(1, false), List->Items(0));
}

TEST_F(WallpaperList, PlayOnceKindPicksNeverStall)
{
    // Stills among a video; a day pick among a night picture. Each pass
    // shows every item the caller can use once, and the picks go on.
    const TDateTime sunrise = EncodeDateTime(1899, 12, 30, 6, 0), sunset = EncodeDateTime(1899, 12, 30, 20, 0);
    struct Case {
        const char* Name;
        QStringList Files;
        std::function<TWallpaper*(int)> Pick;
        int Usable;
    };
    // Each case lists the files, a pick function and how many items that pick can return. Only
    // these Usable items, 2 in each case, should rotate without a repeat while shuffle and
    // play-once are both on.
    const Case cases[] = {
        {"stills", {"s1.png", "clip.mp4", "s2.png"},
         [this](int c) { return List->NextStaticWallpaperTry(c, false); }, 2},
        {"day", {"beach.png", "night sky.png", "meadow.png"},
         [&](int c) { return List->DayNightWallpaper(c, sunrise, sunset); }, 2},
        {"night", {"dusk.png", "beach.png", "dark wood.png", "meadow.png"},
         [&](int c) { return List->DayNightWallpaper(c, sunset + 1.0 / 24, sunrise); }, 2},
    };
    List->Clock = [] { return EncodeDateTime(2024, 6, 1, 12, 0); };
    for (const Case& c : cases) {
        List->Clear();
        for (const QString& f : c.Files)
            AddItem(f.endsWith(QLatin1String(".mp4")) ? Bytes(f, QByteArray(6000, 'v')) : Picture(f));
        List->SetShuffle(true);
        List->SetPlayJustOnce(true);
        QSet<TWallpaper*> pass;
        int cursor = 0;
        for (int k = 0; k < 20; ++k) {
            TWallpaper* w = c.Pick(cursor);
            ASSERT_NE(w, nullptr) << c.Name << " pick " << k;
            // A pass ends once every usable item has been shown. Clearing the set then starts the
            // next pass, so a repeat is only allowed across passes.
            if (pass.size() == c.Usable)
                pass.clear();
            EXPECT_FALSE(pass.contains(w)) << c.Name << " pick " << k << " repeats " << w->ItemNameShort().toStdString();
            pass.insert(w);
            w->IncPlayed();
            // The next pick starts from the index of the item just shown, as a slideshow would.
            cursor = List->FindWallpaper(w);
        }
        int shown = 0;
        for (int i = 0; i < List->Count(); ++i)
            shown += List->Items(i)->Played;
        // The played counters must add up to the 20 picks: each pick counted exactly once, and no
        // pick returned null.
        EXPECT_EQ(shown, 20) << c.Name;
    }
}

TEST_F(WallpaperList, LoadFolderReadsARealFolder)
{
    List.reset();  // one list at a time
    auto io = std::make_unique<TWallpaperListIO>();
    const QString root = PathOf(QStringLiteral("photos"));
    Picture(QStringLiteral("photos/b.png"));
    Picture(QStringLiteral("photos/a.jpg"));  // PNG bytes, picture extension
    Picture(QStringLiteral("photos/sub/c.png"));
    Picture(QStringLiteral("photos/VMAnimate_walk/f1.png"));
    Bytes(QStringLiteral("photos/notes.txt"), QByteArray(6000, 't'));
    Picture(QStringLiteral("photos/what?.png"));
    Bytes(QStringLiteral("photos/still.webp"), PictureFiles::WebPLossless(NoiseImage(64, 48)));
    // An item appended before loading; the expected list does not contain it, so LoadFolder must
    // replace what was listed.
    io->AppendFile(Picture(QStringLiteral("old.png")));

    EXPECT_TRUE(io->LoadFolder(root));
    QStringList got;
    for (int i = 0; i < io->Count(); ++i)
        got << io->Items(i)->FilePath().mid(root.size() + 1);
    got.sort();
    // Pictures are found by extension in the folder and its subfolders, including a .jpg that
    // holds PNG bytes and a still WebP. The frames folder is one item, not its frames, and the
    // text file is left out even though its size is over the lower threshold.
    EXPECT_EQ(got, (QStringList{"VMAnimate_walk", "a.jpg", "b.png", "still.webp", "sub/c.png", "what?.png"}));
    const int frames = io->FindFile(root + QStringLiteral("/VMAnimate_walk"));
    EXPECT_EQ(frames, io->Count() - 1);  // the frames folder comes after the files

    // A folder that is not there leaves the list as it was.
    EXPECT_FALSE(io->LoadFolder(PathOf(QStringLiteral("none"))));
    // The failed load returns false and keeps the six items from the earlier load.
    EXPECT_EQ(io->Count(), 6);
    io.reset();
    // A new List, so TearDown finds one to free.
    List = std::make_unique<TWallpaperList>();
}

// ---------------------------------------------------------------- deleting and order

TEST_F(WallpaperList, DeleteDuplicatesKeepsTheLastAndTellsRefHolders)
{
    const QString a = Picture(QStringLiteral("A.png")), b = Picture(QStringLiteral("B.png"));
    TWallpaper* a1 = AddItem(a);
    TWallpaper* b1 = AddItem(b);
    TWallpaper* a2 = AddItem(a);
    QList<TWallpaper*> told;
    int holder = 0;
    // Ref holders are told which item is being deleted, so they can drop their pointers to it. The
    // sender is expected to be the list itself.
    List->SubscribeRefHolder(&holder, [&](void* sender, TWallpaper* w) {
        EXPECT_EQ(sender, List.get());
        told << w;
    });
    List->SubscribeRefHolder(&holder, [&](void*, TWallpaper* w) { told << w; });  // same holder: ignored
    Changes = 0;
    // Of A, B, A the later copy of A is kept and the first one goes, so B moves to index 0. The
    // holder is told about a1 once, because the second subscription with the same key was ignored.
    // OnChanged fires once for the whole batch.
    List->DeleteDuplicates();
    ASSERT_EQ(List->Count(), 2);
    EXPECT_EQ(List->Items(0), b1);
    EXPECT_EQ(List->Items(1), a2);
    EXPECT_EQ(told, QList<TWallpaper*>{a1});
    EXPECT_EQ(Changes, 1);

    List->UnsubscribeRefHolder(&holder);
    // After unsubscribing, the holder hears nothing more, and deleting by the file name removes
    // the remaining copy of A.
    List->DeleteByFileName(a);
    EXPECT_EQ(told.size(), 1);
    ASSERT_EQ(List->Count(), 1);
    EXPECT_EQ(List->Items(0), b1);
}

TEST_F(WallpaperList, PathsThatDifferInCaseAreTwoFiles)
{
    const QString upper = Picture(QStringLiteral("IMG.png")), lower = Picture(QStringLiteral("img.png"));
    TWallpaper* up = AddItem(upper);
    AddItem(lower);
    EXPECT_EQ(List->FindFile(upper), 0);
    EXPECT_EQ(List->FindFile(lower), 1);
    // Paths are compared with case: "Img.png" matches neither file, and deleting it later leaves
    // the list unchanged.
    EXPECT_EQ(List->FindFile(PathOf(QStringLiteral("Img.png"))), -1);

    // Removing one leaves the other.
    List->DeleteByFileName(lower);
    ASSERT_EQ(List->Count(), 1);
    EXPECT_EQ(List->Items(0), up);
    List->DeleteByFileName(PathOf(QStringLiteral("Img.png")));
    EXPECT_EQ(List->Count(), 1);

    // A new file that differs only in case is not a duplicate.
    QStringList files{lower, upper};
    // upper is already listed and is dropped, while lower differs only in case and is added. The
    // test expects AppendFiles to return 1 and to leave only the added file in its argument.
    EXPECT_EQ(List->AppendFiles(files, false), 1);
    EXPECT_EQ(files, QStringList{lower});
    EXPECT_EQ(Names(), (QStringList{QStringLiteral("IMG.png"), QStringLiteral("img.png")}));
}

TEST_F(WallpaperList, FindsAndDeadFiles)
{
    const QString a = Picture(QStringLiteral("Alpha.png"));
    AddItem(a);
    AddItem(PathOf(QStringLiteral("gone.png")));
    QDir().mkpath(PathOf(QStringLiteral("VMAnimate_x")));
    AddItem(PathOf(QStringLiteral("VMAnimate_x")));
    TWallpaper* web = AddItem(QStringLiteral("https://example.invalid/p.jpg"));
    // FindItem matches "alpha" against "Alpha.png" without case, while FindItemExact and FindFile
    // need the exact path and give -1 for the upper-cased one.
    EXPECT_EQ(List->FindItem(QStringLiteral("alpha")), 0);
    EXPECT_EQ(List->FindItemExact(a), 0);
    EXPECT_EQ(List->FindItemExact(a.toUpper()), -1);
    EXPECT_EQ(List->FindFile(a), 0);
    EXPECT_EQ(List->FindFile(a.toUpper()), -1);
    EXPECT_EQ(List->FindWallpaper(web), 3);
    EXPECT_EQ(List->OnlineWallpaperCount(), 1);
    // Only the missing local file goes. The frames folder exists, and the online item has no local
    // file to check, so both stay.
    List->DeleteDeadFiles();
    EXPECT_EQ(Names(), (QStringList{QStringLiteral("Alpha.png"), QStringLiteral("VMAnimate_x"), QStringLiteral("p.jpg")}));
}

TEST_F(WallpaperList, DeletingFromAnEmptyListIsAProgrammingError)
{
    TWallpaper stray(false);
    // Each delete-style call is made on an empty list; stray belongs to no list. Every one must
    // throw EAssertionFailed, which makes deleting from an empty list a caller's error rather than
    // a no-op.
    const std::vector<std::pair<const char*, std::function<void()>>> calls = {
        {"DeleteItem(Index)", [&] { List->DeleteItem(0); }},
        {"DeleteItem(Wallpaper)", [&] { List->DeleteItem(&stray, false); }},
        {"DeleteByFileName", [&] { List->DeleteByFileName(QStringLiteral("a.png")); }},
        {"DeleteDuplicates", [&] { List->DeleteDuplicates(); }},
        {"DeleteDeadFiles", [&] { List->DeleteDeadFiles(); }},
        {"DeleteRange", [&] { List->DeleteRange(TGridRect{0, 0, 1, 1}, 2, false); }},
        {"ResetPlayed", [&] { List->ResetPlayed(); }},
        {"RemovePlayed", [&] { List->RemovePlayed(); }},
    };
    for (const auto& [name, call] : calls)
        EXPECT_THROW(call(), EAssertionFailed) << name;
}

TEST_F(WallpaperList, Sorting)
{
    TWallpaper* c = AddItem(Picture(QStringLiteral("c.png"), 30, 90));
    TWallpaper* a = AddItem(Picture(QStringLiteral("sub/a.png"), 90, 20));
    TWallpaper* b = AddItem(Picture(QStringLiteral("b.png"), 60, 60));
    // Ratings run opposite to the file-name order, so each sort below gives a different order: by
    // rating ascending b(1), a(2), c(3).
    c->Rating = 3;
    a->Rating = 2;
    b->Rating = 1;
    List->SortByFilename();
    EXPECT_EQ(Names(), (QStringList{"a.png", "b.png", "c.png"}));
    List->SortByPath();   // ".../b.png" < ".../c.png" < ".../sub/a.png"
    EXPECT_EQ(Names(), (QStringList{"b.png", "c.png", "a.png"}));
    List->SortByRating();
    EXPECT_EQ(Names(), (QStringList{"b.png", "a.png", "c.png"}));
    // Resolution reading is switched off, and the test expects the width sort to switch it back
    // on, since the sort needs the widths: c 30, b 60, a 90.
    List->SetAcquireImageRes(false);
    List->SortByWidth();
    EXPECT_TRUE(List->AcquireImageRes());
    EXPECT_EQ(Names(), (QStringList{"c.png", "b.png", "a.png"}));
    List->SortByHeight();
    EXPECT_EQ(Names(), (QStringList{"a.png", "b.png", "c.png"}));
    // The pixel counts are a 90×20 = 1800, c 30×90 = 2700 and b 60×60 = 3600, so the order is a,
    // c, b.
    List->SortBySize();   // noise PNGs: size follows the pixel count
    EXPECT_EQ(Names(), (QStringList{"a.png", "c.png", "b.png"}));
    // ReverseOrder returns the new index of the item at the given cursor: the item at 0 ends up at
    // 2 of 3.
    EXPECT_EQ(List->ReverseOrder(0), 2);
    EXPECT_EQ(Names(), (QStringList{"b.png", "c.png", "a.png"}));
    List->SwapRows(0, 2);
    EXPECT_EQ(Names(), (QStringList{"a.png", "c.png", "b.png"}));

    List->Items(0)->Played = 1;
    // RemovePlayed drops every item with a nonzero played count; ResetPlayed then sets all
    // counters back to 0.
    List->RemovePlayed();
    EXPECT_EQ(Names(), (QStringList{"c.png", "b.png"}));
    List->Items(0)->Played = 4;
    List->ResetPlayed();
    EXPECT_EQ(List->Items(0)->Played, 0);
}

TEST_F(WallpaperList, DeleteRangeTrashesTheFilesAfterTheItemsAreGone)
{
    // Trash calls go to a recording shell, so the test can read which files were trashed and in
    // what order.
    ScopedRecordingServices services;
    for (int i = 0; i < 7; ++i)
        AddItem(Picture(QStringLiteral("g%1.png").arg(i)));
    int toldWhileTrashEmpty = 0;
    int holder;
    // Counts ref-holder notices that arrive before any file is trashed; both must, so items leave
    // the list before their files go.
    List->SubscribeRefHolder(&holder, [&](void*, TWallpaper*) {
        if (services.Shell.Trashed.isEmpty())
            ++toldWhileTrashEmpty;
    });
    QStringList deleting;
    List->OnDeletingItem = [&](void*, const QString& s) { deleting << s; };
    // 3 columns; rows 1..2, columns 1..2: indexes 4, 5, 7 (past the end), 8.
    List->DeleteRange(TGridRect{1, 1, 2, 2}, 3, true);
    EXPECT_EQ(Names(), (QStringList{"g0.png", "g1.png", "g2.png", "g3.png", "g6.png"}));
    EXPECT_EQ(toldWhileTrashEmpty, 2);
    EXPECT_EQ(deleting.size(), 2);
    // The files are trashed from the highest index down, g5 before g4, and the trashed files are
    // gone from disk.
    EXPECT_EQ(services.Shell.Trashed, (QStringList{PathOf("g5.png"), PathOf("g4.png")}));
    EXPECT_FALSE(QFileInfo::exists(PathOf("g4.png")));

    TWallpaper* w = List->Items(0);
    // Deleting a single item with true trashes its file as well.
    List->DeleteItem(w, true);
    EXPECT_EQ(services.Shell.Trashed.last(), PathOf("g0.png"));
    EXPECT_EQ(List->Count(), 4);
}

// ---------------------------------------------------------------- adding

// Thumbnail service that makes items slowly on worker threads, so the
// parallel loop finishes its slots out of order.
class SlowThumbs final : public IThumbnailService {
public:
    // Records the calling thread and fails for names starting "bad". The test expects item
    // creation to call this method when GenerateOnCreate returns true.
    bool GenerateThumbnail(TWallpaperThumb& Item, bool) override
    {
        {
            QMutexLocker lock(&Mutex);
            Threads.insert(QThread::currentThread());
        }
        // The window thread waits for these workers: never Qt's global pool.
        if (QThreadPool::globalInstance()->contains(QThread::currentThread()))
            ++OnGlobalPool;
        if (Item.ItemNameShort().startsWith(QLatin1String("bad")))
            throw Exception(QStringLiteral("cannot read the picture"));
        // The two characters after the first letter give the file number: "f10.png" → 10, even,
        // sleeps 20 ms; "f07.png" → 7, odd, sleeps 1 ms. Even slots therefore finish late, out of
        // order.
        const int n = Item.ItemNameShort().mid(1, 2).toInt();
        QThread::msleep(n % 2 == 0 ? 20 : 1);
        return true;
    }
    bool ThumbExists(TWallpaperThumb&) override { return false; }
    QString ThumbFullName(TWallpaperThumb&) override { return {}; }
    void DeleteThumb(TWallpaperThumb&) override {}
    bool GenerateOnCreate() const override { return true; }
    // Guards Threads, since several workers insert into it at once.
    QMutex Mutex;
    QSet<QThread*> Threads;
    std::atomic<int> OnGlobalPool{0};
};

TEST_F(WallpaperList, ParallelAppendKeepsFileOrderAndSkipsFailures)
{
    SlowThumbs thumbs;
    // Installs the slow thumbnail service for this test; ServiceSwap puts the previous one back
    // when it goes out of scope.
    ServiceSwap useThumbs(ThumbnailService, SetThumbnailService, &thumbs);
    QStringList files, expected;
    for (int i = 0; i < 24; ++i) {
        files << Picture(QStringLiteral("f%1.png").arg(i, 2, 10, QLatin1Char('0')));
        expected << QFileInfo(files.last()).fileName();
        // "bad name.png" is placed after f09; it passes every filter, but its item fails to be
        // made, so it is left out of the list.
        if (i == 9)
            files << Picture(QStringLiteral("bad name.png"));  // its item cannot be made
    }
    const int left = List->AppendFiles(files, false);
    // 25 files pass the filters, and the return counts them, including the one whose item then
    // failed. The list holds the other 24 in file order despite the out-of-order workers, with one
    // OnChanged for the whole batch.
    EXPECT_EQ(left, 25);
    EXPECT_EQ(Names(), expected);
    EXPECT_EQ(Changes, 1);
    EXPECT_GE(thumbs.Threads.size(), 1);
    EXPECT_EQ(thumbs.OnGlobalPool.load(), 0) << "items made on Qt's global pool";
}

TEST_F(WallpaperList, AppendFilters)
{
    const QString a = Picture(QStringLiteral("a.png"));
    const QString b = Picture(QStringLiteral("b.png"));
    AddItem(a);
    // Already listed: one of two copies dropped; new: both kept.
    QStringList files{a, a, b, b, PathOf("notes.txt"), PathOf("nothere.png")};
    EXPECT_EQ(List->AppendFiles(files, false), 3);
    EXPECT_EQ(Names(), (QStringList{"a.png", "a.png", "b.png", "b.png"}));

    // Size thresholds: no upper limit, 5120 lower.
    List->Clear();
    // 0 turns off the upper size limit, so the 100 MB file is accepted. The 4096-byte file is
    // under the 5120-byte lower limit and is dropped.
    List->FileThreshBig = 0;
    const QString big = PathOf("big.jpg");
    {
        QFile f(big);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // resize makes the file that big without writing 100 MB of data.
        ASSERT_TRUE(f.resize(100LL * 1000 * 1000));  // sparse
    }
    const QString small = Bytes(QStringLiteral("small.jpg"), QByteArray(4096, 'x'));
    files = QStringList{big, small};
    EXPECT_EQ(List->AppendFiles(files, false), 1);
    EXPECT_EQ(Names(), QStringList{"big.jpg"});

    // Ignore words in the file or the folder part.
    List->Clear();
    // Ignore words match without case ("d_SKIP.png" is hit by "skip"). IgnoreFiles checks only the
    // file name, so c.png in the folder skipme is still added; with IgnoreFolders also on, both
    // files are refused.
    List->IgnoreList = QStringList{QStringLiteral("skip")};
    const QString inFolder = Picture(QStringLiteral("skipme/c.png"));
    const QString inName = Picture(QStringLiteral("d_SKIP.png"));
    files = QStringList{inFolder, inName};
    List->IgnoreFiles = true;
    EXPECT_EQ(List->AppendFiles(files, false), 1);
    EXPECT_EQ(Names(), QStringList{"c.png"});
    List->IgnoreFolders = true;
    files = QStringList{inFolder, inName};
    EXPECT_EQ(List->AppendFiles(files, false), 0);
    // Names Linux allows are the user's files too, also in an ignored folder.
    List->Clear();
    const QString quoted = Picture(QStringLiteral("a\"b\" what?*.png"));
    // The folder name "skip:<|>" holds the ignore word, so this file is refused while
    // IgnoreFolders is on and accepted once it is off. The quoted name with '?' and '*' is
    // accepted in both cases.
    const QString odd = Picture(QStringLiteral("skip:<|>/f.png"));
    files = QStringList{quoted, odd};
    EXPECT_EQ(List->AppendFiles(files, false), 1);
    EXPECT_EQ(Names(), QStringList{"a\"b\" what?*.png"});
    List->IgnoreFolders = false;
    files = QStringList{odd};
    EXPECT_EQ(List->AppendFiles(files, false), 1);
    EXPECT_EQ(List->FindFile(odd), 1);

    // URLs go the serial path and keep their order.
    List->Clear();
    files = QStringList{QStringLiteral("https://a.invalid/1.jpg"), Picture(QStringLiteral("e.png")),
                        QStringLiteral("www.b.invalid/2.png")};
    EXPECT_EQ(List->AppendFiles(files, false), 3);
    EXPECT_EQ(Names(), (QStringList{"1.jpg", "e.png", "2.png"}));
    EXPECT_EQ(List->Items(0)->Location, flOnline);
    // An empty file list fails an assertion.
    EXPECT_THROW(List->AppendFiles(files = QStringList{}, false), EAssertionFailed);
}

TEST_F(WallpaperList, AppendFolderAddsFramesFoldersAfterTheFiles)
{
    Picture(QStringLiteral("top/1.png"));
    Picture(QStringLiteral("top/2.JPG"));
    Bytes(QStringLiteral("top/readme.txt"), QByteArray(6000, 't'));
    Picture(QStringLiteral("top/deep/3.png"));
    Picture(QStringLiteral("top/VMAnimate_walk/f1.png"));
    Picture(QStringLiteral("top/VMAnimate_walk/f2.png"));
    // A lower limit of 0 means file size cannot keep any of these pictures out.
    List->FileThreshSmall = 0;
    // Without subfolders only the two top pictures are added: the extension check ignores case
    // (".JPG"), and the text file, the deep picture and the frames folder are left out.
    List->AppendFolder(PathOf("top"), false);
    const QStringList flat = Names();
    EXPECT_EQ(QSet<QString>(flat.cbegin(), flat.cend()), (QSet<QString>{"1.png", "2.JPG"}));
    List->Clear();
    List->AppendFolder(PathOf("top/"), true);
    const QStringList names = Names();
    ASSERT_EQ(names.size(), 4);
    // With subfolders the three pictures come first, in any order, and the frames folder follows
    // as a single fourth item. The trailing slash on the folder path is accepted.
    EXPECT_EQ(QSet<QString>(names.cbegin(), names.cbegin() + 3), (QSet<QString>{"1.png", "2.JPG", "3.png"}));
    EXPECT_EQ(List->Items(3)->FilePath(), PathOf("top/VMAnimate_walk"));

    List->Clear();
    // Appending a frames folder itself adds it as one item, stored without the trailing slash.
    List->AppendFolder(PathOf("top/VMAnimate_walk/"), true);
    ASSERT_EQ(List->Count(), 1);
    EXPECT_EQ(List->Items(0)->FilePath(), PathOf("top/VMAnimate_walk"));
    // The name check ignores case and a trailing slash, but a path inside the frames folder is not
    // itself a frames folder.
    EXPECT_TRUE(IsAnimFramesFolderName(QStringLiteral("/x/vmanimate_a/")));
    EXPECT_FALSE(IsAnimFramesFolderName(QStringLiteral("/x/VMAnimate_a/b")));
}

// A FIFO, a link to it, a socket and a dangling link with a picture's name,
// in the folder and in a subfolder: the walk opens none of them (opening
// the FIFO would wait for a writer), ends, and adds only the pictures.
TEST_F(WallpaperList, AppendFolderAddsOnlyRegularFilesBesideFifosSocketsAndLinks)
{
    // The whole test runs under kEventLimitMs, so a walk that hangs on one of the odd entries ends
    // the test instead of stalling it.
    const TimeLimit limit(kEventLimitMs);
    const QString top = Picture(QStringLiteral("odd/1.png"));
    const QString deep = Picture(QStringLiteral("odd/deep/2.png"));
    // Makes the odd entries with a "png" extension next to each picture; Made reports whether all
    // of them could be created.
    SpecialEntries oddTop(PathOf("odd"), QStringLiteral("png"));
    SpecialEntries oddDeep(PathOf("odd/deep"), QStringLiteral("png"));
    ASSERT_TRUE(oddTop.Made() && oddDeep.Made());
    List->FileThreshSmall = 0;
    const struct {
        const char* What;
        bool Subfolders;
        QStringList Added;
    } rows[] = {
        {"the folder alone", false, {top}},
        {"with its subfolders", true, {top, deep}},
    };
    for (const auto& row : rows) {
        List->Clear();
        List->AppendFolder(PathOf("odd"), row.Subfolders);
        QStringList added;
        for (int i = 0; i < List->Count(); ++i) added << List->Items(i)->FilePath();
        added.sort();
        EXPECT_EQ(added, row.Added) << row.What << ": " << added.join(u' ').toStdString();
    }
}

// Runs the event loop until every append List asked for was added (60 s at most).
static bool WaitForAppends(TWallpaperList& List)
{
    // The flag is shared, so it stays alive if AfterAppends calls back after WaitUntil has given
    // up and this function has returned.
    auto done = std::make_shared<bool>(false);
    List.AfterAppends([done] { *done = true; });
    return WaitUntil([done] { return *done; }, 60000);
}

TEST_F(WallpaperList, CheckValidImagesTrashesOnlyFilesOfNoKnownFormat)
{
    ScopedRecordingServices services;
    const QString good = Picture(QStringLiteral("good.png"));
    const QString junk = Bytes(QStringLiteral("junk.jpg"), QByteArray(6000, '\x5a'));
    // A HEIF picture named .jpg: no decoder for it here, but it is a picture.
    QByteArray heif("\0\0\0\x18" "ftypheic\0\0\0\0mif1heic", 24);
    heif.append(QByteArray(6000, '\0'));
    const QString noDecoder = Bytes(QStringLiteral("phone.jpg"), heif);
    // A JPEG cut short: a known format that fails to decode.
    QByteArray jpegHead("\xFF\xD8\xFF\xE0\0\x10JFIF\0", 11);
    jpegHead.append(QByteArray(6000, '\x11'));
    const QString broken = Bytes(QStringLiteral("broken.jpg"), jpegHead);
    const QString video = Bytes(QStringLiteral("clip.mp4"), QByteArray(6000, 'v'));
    // The case relies on HEIF not being decodable on this machine; if it is, the test stops here
    // rather than checking the wrong thing.
    ASSERT_FALSE(CanLoadGraph(noDecoder)) << "this machine decodes HEIF; pick another format";

    List->SetRejectInvalidFiles(true);
    // Baseline of decodes on the window thread; it must not change, since every check has to run
    // on a worker.
    const int64_t decodes = WindowThreadDecodes();
    QStringList files{good, junk, noDecoder, broken, video};
    // Checked on workers: nothing is added before the event loop runs.
    EXPECT_EQ(List->AppendFiles(files, false), 0);
    EXPECT_EQ(List->Count(), 0);
    ASSERT_TRUE(WaitForAppends(*List));
    // Only the good picture and the video are kept. The junk file, the HEIF file without a decoder
    // and the broken JPEG are all left out, and nothing is trashed.
    EXPECT_EQ(Names(), (QStringList{"good.png", "clip.mp4"}));
    EXPECT_TRUE(services.Shell.Trashed.isEmpty());  // DeleteInvalidFiles off

    List->Clear();
    List->SetDeleteInvalidFiles(true);
    files = QStringList{good, junk, noDecoder, broken, video};
    List->AppendFiles(files, false);
    ASSERT_TRUE(WaitForAppends(*List));
    EXPECT_EQ(Names(), (QStringList{"good.png", "clip.mp4"}));
    // With DeleteInvalidFiles on, only the file of no known format is trashed. The HEIF file and
    // the broken JPEG stay on disk although they are not listed.
    EXPECT_EQ(services.Shell.Trashed, QStringList{junk});
    EXPECT_FALSE(QFileInfo::exists(junk));
    EXPECT_TRUE(QFileInfo::exists(noDecoder));
    EXPECT_TRUE(QFileInfo::exists(broken));
    EXPECT_TRUE(QFileInfo::exists(video));
    EXPECT_EQ(WindowThreadDecodes(), decodes) << "a file was checked on the window thread";
}

// A picture whose check the decode budget refuses is no invalid file: it
// stays in the playlist; a broken file checked under the same budget is
// still left out.
TEST_F(WallpaperList, APictureTheBudgetRefusesIsKept)
{
    // 24 MB of pixels, decoded whole (a BMP is not reduced), against 20 MB.
    const QString big = Dir.filePath(QStringLiteral("big.bmp"));
    {
        // 3000 × 2000 × 4 bytes = 24,000,000 bytes, about 22.9 MiB, over the 20 MiB budget of 20
        // << 20 = 20,971,520 bytes set below.
        QImage img(3000, 2000, QImage::Format_RGB32);
        img.fill(qRgb(20, 120, 200));
        ASSERT_TRUE(img.save(big, "BMP"));
    }
    QByteArray jpegHead("\xFF\xD8\xFF\xE0\0\x10JFIF\0", 11);
    jpegHead.append(QByteArray(6000, '\x11'));
    const QString broken = Bytes(QStringLiteral("broken.jpg"), jpegHead);
    SetDecodeBudgetBytes(int64_t(20) << 20);
    // Puts the budget back to 0 when the test leaves, even when an ASSERT ends it early.
    struct BudgetGuard {
        ~BudgetGuard() { SetDecodeBudgetBytes(0); }
    } guard;
    List->SetRejectInvalidFiles(true);
    QStringList files{big, broken};
    List->AppendFiles(files, false);
    ASSERT_TRUE(WaitForAppends(*List));
    // The refused big picture is kept, while the broken JPEG checked under the same budget is
    // still left out.
    EXPECT_EQ(Names(), QStringList{QStringLiteral("big.bmp")});
}

// Many files checked on several workers at once, in appends that follow
// each other: the items come in the order they were asked for.
TEST_F(WallpaperList, CheckedAppendsKeepTheirOrder)
{
    List->SetRejectInvalidFiles(true);
    QStringList first, second, want;
    for (int i = 0; i < 24; ++i) {
        const QString name = QStringLiteral("p%1.png").arg(i, 2, 10, QLatin1Char('0'));
        // Every fifth file is no picture at all.
        const QString f = i % 5 == 4 ? Bytes(name, QByteArray(6000, '\x33')) : Picture(name, 300 + i, 200);
        (i < 16 ? first : second) << f;
        if (i % 5 != 4)
            want << name;
    }
    // The second append names a file of the first again: a duplicate.
    second.insert(2, first[3]);
    const int64_t decodes = WindowThreadDecodes();
    List->AppendFiles(first, false);
    List->AppendFiles(second, false);
    // An append that needs no check waits for those before it.
    const QString url = QStringLiteral("http://127.0.0.1:9/last.png");
    QStringList third{url};
    List->AppendFiles(third, false);
    // Nothing is added before the event loop runs, not even the URL, because it waits for the
    // checked appends ahead of it.
    EXPECT_EQ(List->Count(), 0);
    ASSERT_TRUE(WaitForAppends(*List));
    want << QStringLiteral("last.png");
    QStringList got = Names();
    EXPECT_EQ(got, want);
    EXPECT_EQ(WindowThreadDecodes(), decodes) << "a file was checked on the window thread";
}

// While a box is open its caller may hold the list's items: the checked
// files wait for the box, then come in.
TEST_F(WallpaperList, CheckedFilesWaitWhileABoxIsOpen)
{
    List->SetRejectInvalidFiles(true);
    QStringList files{Picture(QStringLiteral("a.png")), Picture(QStringLiteral("b.png"))};
    List->AppendFiles(files, false);

    // Replaces the dialog service with nullptr for this test, and ServiceSwap restores it
    // afterwards.
    ServiceSwap<IDialogService> qt(Dialogs, SetDialogService, nullptr);
    QObject scope;
    QStringList inBox{QStringLiteral("not run")};
    // Answers the box after 50 ms. Before that it waits for every check to end and runs pending
    // events, so the result of the checks has reached the box's event loop; the list must still be
    // empty then.
    AnswerBoxLater(&scope, 50, QMessageBox::Ok, [&] {
        // The checks end and their result reaches the event loop of the box.
        WaitUntil([] { return TWallpaperList::ChecksRunning() == 0; }, 60000);
        ProcessPendingEvents();
        inBox = Names();
    });
    // Closes the box after 60 s in case the answer never comes, so the test cannot hang.
    RejectDialogLater(&scope, 60000);
    ShowMessageBox(QStringLiteral("Picture saved."), QStringLiteral("Velora"), MB_OK);
    EXPECT_EQ(inBox, QStringList());
    ASSERT_TRUE(WaitForAppends(*List));
    EXPECT_EQ(Names(), (QStringList{"a.png", "b.png"}));
}

// ---------------------------------------------------------------- online items

class WallpaperListOnline : public WallpaperList {
protected:
    LocalHttpServer Srv;
    // A 64×48 noise PNG served by the local server; its size is compared with the downloaded file.
    QByteArray Pic = NoisePngBytes(64, 48);
};

TEST_F(WallpaperListOnline, GetWallpaperDownloadsWhileRunningQueuedWork)
{
    // The picture is served slowly, after 200 ms, so the download lasts long enough for queued
    // work to run during it.
    Srv.SetSlow(QStringLiteral("/sky.png"), 200, Pic);
    TWallpaper* w = AddItem(Srv.Url(QStringLiteral("/sky.png")));
    AddItem(Picture(QStringLiteral("local.png")));
    QStringList events;
    List->OnBeforeDownload = [&](void*, TWallpaper* x) { events << QStringLiteral("before") ; EXPECT_EQ(x, w); };
    List->OnAfterDownload = [&](void*, TWallpaper* x) { events << QStringLiteral("after"); EXPECT_EQ(x, w); };
    bool queuedRan = false;
    QueueOnMainThread([&] { queuedRan = true; events << QStringLiteral("queued"); });

    // The search from the local item at 1 wraps to the online item at 0 and downloads it first.
    // The queued call must run between the before and after events, so the wait does not block
    // queued main-thread work.
    EXPECT_EQ(List->NextPosTry(1, true), 0);
    EXPECT_TRUE(queuedRan);
    EXPECT_EQ(events, (QStringList{"before", "queued", "after"}));
    EXPECT_TRUE(QFileInfo(w->FilePath()).isFile());
    EXPECT_EQ(w->FileSize(), Pic.size());
    EXPECT_EQ(Srv.Hits(QStringLiteral("/sky.png")), 1);

    // Present now: no second download.
    EXPECT_EQ(List->GetWallpaper(0), w);
    EXPECT_EQ(Srv.Hits(QStringLiteral("/sky.png")), 1);

    // A failed item is not retried within 3 minutes.
    List->OnBeforeDownload = nullptr;
    List->OnAfterDownload = nullptr;
    Srv.SetStatus(QStringLiteral("/gone.png"), 404);
    TWallpaper* gone = AddItem(Srv.Url(QStringLiteral("/gone.png")));
    // A 404 marks the item as failed, and the second call does not hit the server again, since the
    // server counts only one request.
    List->GetWallpaper(2);
    EXPECT_TRUE(gone->FailedDownload);
    List->GetWallpaper(2);
    EXPECT_EQ(Srv.Hits(QStringLiteral("/gone.png")), 1);

    // A local item must make DownloadWall throw, with the file path at the end of the message.
    try {
        List->DownloadWall(List->Items(1));
        FAIL() << "local item downloaded";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("TWallpaperList.DownloadWall - This function should be applied only on "
                                              "online wallpapers! ") + PathOf("local.png"));
    }
}

TEST_F(WallpaperListOnline, DownloadAllRunsOneAfterAnother)
{
    Srv.SetOk(QStringLiteral("/1.png"), Pic, "image/png");
    Srv.SetStatus(QStringLiteral("/2.png"), 404);
    Srv.SetOk(QStringLiteral("/3.png"), Pic, "image/png");
    AddItem(Srv.Url(QStringLiteral("/1.png")));
    AddItem(Picture(QStringLiteral("local.png")));
    AddItem(Srv.Url(QStringLiteral("/2.png")));
    // The true argument makes a webcam item, which DownloadAllAsync skips; the server never gets a
    // request for it.
    List->Add(TWallpaper::MakeWallpaper(Srv.Url(QStringLiteral("/cam.png")), true));  // webcam: not included
    AddItem(Srv.Url(QStringLiteral("/3.png")));
    QList<int> each;
    bool all = false;
    List->DownloadAllAsync([&](int i) { each << i; }, [&] { all = true; });
    EXPECT_TRUE(List->IsDownloading());
    // Runs for at most 500 rounds of about 10 ms each, waiting for downloads and processing
    // events, until the all-done callback sets the flag.
    for (int k = 0; k < 500 && !all; ++k) {
        List->WaitForAllDownloads();
        QThread::msleep(10);
        ProcessPendingEvents();
    }
    EXPECT_TRUE(all);
    EXPECT_FALSE(List->IsDownloading());
    // The local item at 1 and the webcam at 3 are skipped. The 404 item at 2 is still reported,
    // with FailedDownload set.
    EXPECT_EQ(each, (QList<int>{0, 2, 4}));
    EXPECT_TRUE(QFileInfo(List->Items(0)->FilePath()).isFile());
    EXPECT_TRUE(List->Items(2)->FailedDownload);
    EXPECT_TRUE(QFileInfo(List->Items(4)->FilePath()).isFile());
    EXPECT_EQ(Srv.Hits(QStringLiteral("/cam.png")), 0);

    // Cancelled: the chain stops after the running item, OnAllComplete not called.
    List->ResetDownloadInfo();
    all = false;
    each.clear();
    List->DownloadAllAsync([&](int i) { each << i; }, [&] { all = true; });
    List->CancelDownloadAll();
    List->WaitForAllDownloads();
    for (int k = 0; k < 20; ++k) {
        QThread::msleep(10);
        ProcessPendingEvents();
    }
    EXPECT_EQ(each, QList<int>{0});
    EXPECT_FALSE(all);
    EXPECT_FALSE(List->IsDownloading());
}

TEST_F(WallpaperListOnline, AsyncDownloadOfAnItemAndDestroyingTheListWaits)
{
    Srv.SetSlow(QStringLiteral("/slow.png"), 150, Pic);
    TWallpaper* w = AddItem(Srv.Url(QStringLiteral("/slow.png")));
    int after = 0, done = 0;
    List->OnAfterDownload = [&](void*, TWallpaper*) { ++after; };
    List->DownloadWallAsync(w, [&] { ++done; });
    // A second request while the item is already downloading is expected to be dropped: its
    // callback never runs, so done ends at 1, not 101.
    List->DownloadWallAsync(w, [&] { done += 100; });  // already downloading
    EXPECT_TRUE(w->Downloading);
    List.reset();  // waits for the download
    EXPECT_EQ(after, 1);
    EXPECT_EQ(done, 1);
    List = std::make_unique<TWallpaperList>();
}

TEST_F(WallpaperListOnline, WebcamIsFetchedAgainOnceItIsOlderThanThreeSeconds)
{
    Srv.SetOk(QStringLiteral("/cam.png"), Pic, "image/png");
    List->Add(TWallpaper::MakeWallpaper(Srv.Url(QStringLiteral("/cam.png")), true));
    TWallpaper* cam = List->Items(0);
    struct Case {
        double AgeSeconds;  // since the last download; < 0: never downloaded
        int Hits;           // after the fetch
    };
    // Each case gives the age of the last download and the server hits expected after the fetch. 1
    // s and 3 s reuse the file, and 4.5 s and 60 s fetch again. After the 4.5 s fetch the item is
    // new, so 0.2 s does not fetch.
    const Case cases[] = {{-1, 1}, {1, 1}, {3, 1}, {4.5, 2}, {0.2, 2}, {60, 3}};
    for (const Case& c : cases) {
        if (c.AgeSeconds >= 0)
            cam->DownloadTime = Now() - c.AgeSeconds / 86400;
        EXPECT_EQ(List->GetWallpaper(0), cam) << c.AgeSeconds;
        EXPECT_EQ(Srv.Hits(QStringLiteral("/cam.png")), c.Hits) << c.AgeSeconds;
        EXPECT_TRUE(QFileInfo(cam->FilePath()).isFile());
    }
}

// The wait for a download on the main thread runs our queued calls only.
// A queued call may free the item or the list meanwhile: the picks then
// give nil or go on with the items that are left, and touch nothing freed.
TEST_F(WallpaperListOnline, ItemOrListFreedDuringADownloadIsNeverUsed)
{
    Srv.SetSlow(QStringLiteral("/slow.png"), 250, Pic);
    const TDateTime noon = EncodeDateTime(2024, 6, 1, 12, 0);
    struct Case {
        const char* Name;
        bool FreeList;   // else the online item is deleted
        std::function<QString(TWallpaperList*)> Pick;  // what the pick gave
        QString Expected;
    };
    // Turns a pick's result into a short name, or "nil" for null, so every case can be compared as
    // one string.
    auto name = [](TWallpaper* w) { return w ? w->ItemNameShort() : QStringLiteral("nil"); };
    // Each case frees the list or deletes the online item at 0 while its download runs, then gives
    // what the pick must return. With the item gone, picks go on with "12-00.png", which is now at
    // index 0 and matches the noon clock. With the list gone, they give "nil".
    const Case cases[] = {
        {"GetWallpaper", false, [&](TWallpaperList* l) { return name(l->GetWallpaper(0)); }, "nil"},
        {"NextPosTry", false, [](TWallpaperList* l) { return QString::number(l->NextPosTry(1, true)); }, "0"},
        {"NextWallpaperTry", false, [&](TWallpaperList* l) { return name(l->NextWallpaperTry(1, true)); }, "12-00.png"},
        {"NextStaticWallpaperTry", false, [&](TWallpaperList* l) { return name(l->NextStaticWallpaperTry(1, true)); },
         "12-00.png"},
        {"NextTimedWallpaper", false,
         [&](TWallpaperList* l) {
             l->Items(0)->ResetDownloadInfo();  // no file yet: the timed pick fetches it
             int cursor = -1;
             TWallpaper* w = l->NextTimedWallpaper(cursor);
             return name(w) + QLatin1Char(' ') + QString::number(cursor);
         },
         "12-00.png 0"},
        {"DayNightWallpaper", false, [&](TWallpaperList* l) { return name(l->DayNightWallpaper(1, 0.25, 0.8)); },
         "12-00.png"},
        {"GetWallpaper, list freed", true, [&](TWallpaperList* l) { return name(l->GetWallpaper(0)); }, "nil"},
        {"NextWallpaperTry, list freed", true, [&](TWallpaperList* l) { return name(l->NextWallpaperTry(1, true)); },
         "nil"},
        {"DayNightWallpaper, list freed", true,
         [&](TWallpaperList* l) { return name(l->DayNightWallpaper(1, 0.25, 0.8)); }, "nil"},
    };
    for (const Case& c : cases) {
        List.reset();  // one list at a time
        List = std::make_unique<TWallpaperList>();
        List->Clock = [noon] { return noon; };
        List->IgnoreMinute = true;
        // Index 0 is the slow online item and index 1 a local picture named for noon.
        AddItem(Srv.Url(QStringLiteral("/slow.png")));
        AddItem(Picture(QStringLiteral("12-00.png")));
        // A raw pointer, so the pick can be called on the list even after the queued call has
        // reset List.
        TWallpaperList* list = List.get();
        bool freed = false;
        // Runs during the pick's download wait and frees the list or deletes the online item that
        // is being downloaded.
        QueueOnMainThread([&] {
            freed = true;
            if (c.FreeList)
                List.reset();
            else
                List->DeleteItem(0);
        });
        bool timerRan = false;
        // A zero-delay timer needs the event loop itself to run, so if it has not fired after the
        // pick, the wait ran only queued calls.
        QTimer::singleShot(0, [&] { timerRan = true; });
        const int hits = Srv.Hits(QStringLiteral("/slow.png"));

        EXPECT_EQ(c.Pick(list), c.Expected) << c.Name;
        EXPECT_TRUE(freed) << c.Name;
        // The download did start (its request may still be on its way).
        QElapsedTimer sent;
        sent.start();
        // The server may not have counted the request yet, so the test polls for up to
        // kEventLimitMs until the hit shows up.
        while (Srv.Hits(QStringLiteral("/slow.png")) == hits && sent.elapsed() < kEventLimitMs)
            QThread::msleep(10);
        EXPECT_EQ(Srv.Hits(QStringLiteral("/slow.png")), hits + 1) << c.Name;
        EXPECT_FALSE(timerRan) << c.Name << ": the event loop ran inside the pick";
        if (!c.FreeList) {
            ASSERT_EQ(List->Count(), 1) << c.Name;
            EXPECT_EQ(List->Items(0)->ItemNameShort(), "12-00.png") << c.Name;
        }
        // Running pending events now lets the timer fire, which shows it was only held back while
        // the pick ran.
        for (int k = 0; k < 5; ++k)
            ProcessPendingEvents();
        EXPECT_TRUE(timerRan) << c.Name;
    }
    // The last case frees List, so a new one is made for TearDown.
    if (!List)
        List = std::make_unique<TWallpaperList>();
}

}  // namespace
