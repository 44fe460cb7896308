/*
 * Tests of TVmAICache: where its folder lives, how pictures are keyed by exact path and size, how
 * an entry whose file vanished is dropped, how the oldest entries are evicted to keep the size
 * limit, how index.json is written, and how a damaged or hostile index is loaded. Each test works
 * in its own temporary folder, or a temporary home from TempUserDirs, so no cache state is shared
 * between tests. The helpers build filled bitmaps, read and write raw files, and parse the index
 * straight from disk.
 */
#include <gtest/gtest.h>

#include "Platform/Errors.h"
#include "VmAICache.h"
#include "support/TempUserDirs.h"
#include "support/TestAppData.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <memory>

namespace {

// The caller owns the bitmap; tests read pixel (5, 5) of a cached file back to tell which picture
// it holds.
std::unique_ptr<TBitmap> Picture(int w, int h, QRgb colour)
{
    auto b = std::make_unique<TBitmap>(w, h);
    b->Image().fill(colour);
    return b;
}

// Gives an empty array when the file cannot be opened (missing, or a folder), so comparisons fail
// instead of throwing.
QByteArray Bytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// ASSERT_TRUE inside a void helper returns from this helper only; the calling test goes on.
void WriteFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
}

// Reads index.json from disk rather than the cache's memory, so it checks what was really written;
// a missing or unparsable file gives an empty array.
QJsonArray IndexEntries(const TVmAICache& c)
{
    return QJsonDocument::fromJson(Bytes(c.IndexFileName())).object().value(QStringLiteral("entries")).toArray();
}

// Two different paths with one UTF-8 CRC-32 (found by a birthday search
// over random names; the test checks that they still collide).
QPair<QString, QString> CrcTwins()
{
    // The test asserts that both still give one PathCrc, so a changed hash shows up as a failure
    // rather than a test that no longer covers a collision.
    return {QStringLiteral("/p/vvekwlpxlsfh.jpg"), QStringLiteral("/p/duxbdagnvvkn.jpg")};
}

} // namespace

TEST(AICache, LivesInTheUserCacheFolder)
{
    TempUserDirs dirs;
    TVmAICache c;
    EXPECT_EQ(c.CacheDir(), dirs.Home() + QStringLiteral("/.cache/Velora/AI_Cache/"));
    EXPECT_TRUE(QFileInfo(c.CacheDir()).isDir());
}

// Keys: exact path (case counts), width and height.
TEST(AICache, KeysAndFiles)
{
    QTemporaryDir dir;
    TVmAICache c(dir.path());
    const auto red = Picture(40, 30, qRgb(255, 0, 0)), blue = Picture(40, 30, qRgb(0, 0, 255));
    c.Add(QStringLiteral("/p/A.jpg"), 1920, 1080, red.get());
    c.Add(QStringLiteral("/p/a.jpg"), 1920, 1080, blue.get());
    // A second size of one path is its own entry, so five entries exist after the twins are added.
    c.Add(QStringLiteral("/p/A.jpg"), 2560, 1440, blue.get());
    const auto [twin1, twin2] = CrcTwins();
    ASSERT_EQ(TVmAICache::PathCrc(twin1), TVmAICache::PathCrc(twin2));
    // With equal CRCs, names built from the CRC could clash; each twin must still get its own
    // colour back.
    c.Add(twin1, 800, 600, red.get());
    c.Add(twin2, 800, 600, blue.get());
    struct Case {
        const char* what;
        QString path;
        int w, h;
        // qRgb always sets full alpha, so no real colour equals 0.
        QRgb colour; // 0: not cached
    };
    const Case cases[] = {
        {"upper-case name", QStringLiteral("/p/A.jpg"), 1920, 1080, qRgb(255, 0, 0)},
        {"lower-case name is another picture", QStringLiteral("/p/a.jpg"), 1920, 1080, qRgb(0, 0, 255)},
        {"same picture, other size", QStringLiteral("/p/A.jpg"), 2560, 1440, qRgb(0, 0, 255)},
        {"not cached at that size", QStringLiteral("/p/a.jpg"), 2560, 1440, 0},
        {"first of two paths with one CRC keeps its picture", twin1, 800, 600, qRgb(255, 0, 0)},
        {"second of them keeps its own", twin2, 800, 600, qRgb(0, 0, 255)},
    };
    for (const Case& cs : cases) {
        const QString file = c.TryGet(cs.path, cs.w, cs.h);
        if (!cs.colour) {
            EXPECT_TRUE(file.isEmpty()) << cs.what;
            continue;
        }
        const QImage img(file);
        EXPECT_TRUE(!img.isNull() && img.pixel(5, 5) == cs.colour) << cs.what << " " << file.toStdString();
        EXPECT_TRUE(TVmAICache::IsCacheFileName(QFileInfo(file).fileName())) << cs.what;
    }
    EXPECT_EQ(IndexEntries(c).size(), 5);
    // Remove drops every size of the path: both entries of /p/A.jpg go, leaving three of the five
    // PNG files.
    c.Remove(QStringLiteral("/p/A.jpg"));
    EXPECT_TRUE(c.TryGet(QStringLiteral("/p/A.jpg"), 1920, 1080).isEmpty());
    EXPECT_TRUE(c.TryGet(QStringLiteral("/p/A.jpg"), 2560, 1440).isEmpty());
    EXPECT_EQ(QDir(dir.path()).entryList({QStringLiteral("*.png")}).size(), 3) << "both sizes' files deleted";
}

// A file deleted by hand drops its entry from the index.
TEST(AICache, MissingFileDropsEntry)
{
    QTemporaryDir dir;
    TVmAICache c(dir.path());
    const auto b = Picture(16, 16, qRgb(1, 2, 3));
    c.Add(QStringLiteral("/pics/one.jpg"), 100, 100, b.get());
    const QString file = c.TryGet(QStringLiteral("/pics/one.jpg"), 100, 100);
    ASSERT_FALSE(file.isEmpty());
    // The file goes behind the cache's back; TryGet must notice, return empty and rewrite the
    // index without that entry.
    QFile::remove(file);
    EXPECT_TRUE(c.TryGet(QStringLiteral("/pics/one.jpg"), 100, 100).isEmpty());
    EXPECT_EQ(IndexEntries(c).size(), 0);
}

// 499 MiB of entries and a 3 MiB result: the oldest go until at most 500.
TEST(AICache, EvictionKeepsTheLimit)
{
    QTemporaryDir dir;
    TestAppData();
    {
        QJsonArray entries;
        for (int i = 0; i < 499; ++i) {
            // For i = 10 the name is 0000000A_100x100.png. Each file holds one byte while its
            // entry records 1 MiB, so eviction follows the recorded sizes.
            const QString name = QStringLiteral("%1").arg(i, 8, 16, QLatin1Char('0')).toUpper() + QStringLiteral("_100x100.png");
            WriteFile(dir.filePath(name), "x");
            QJsonObject o;
            o.insert(QStringLiteral("source"), QStringLiteral("/old/%1.jpg").arg(i));
            o.insert(QStringLiteral("w"), 100);
            o.insert(QStringLiteral("h"), 100);
            o.insert(QStringLiteral("file"), name);
            // Created grows with i, so entry 0 is the oldest.
            o.insert(QStringLiteral("created"), 40000.0 + i);
            o.insert(QStringLiteral("size"), 1048576);
            entries.append(o);
        }
        QJsonObject root;
        root.insert(QStringLiteral("entries"), entries);
        WriteFile(dir.filePath(QStringLiteral("index.json")), QJsonDocument(root).toJson());
    }
    // Loaded as 499 entries of a recorded 1 MiB each, 499 MiB in all.
    TVmAICache c(dir.path());
    ASSERT_EQ(c.Entries().size(), 499);
    // Noise compresses badly: about 3 MiB of PNG.
    TBitmap noise(1024, 1024);
    QRandomGenerator rng(7);
    for (int y = 0; y < 1024; ++y) {
        auto* line = reinterpret_cast<quint32*>(noise.ScanLine(y));
        for (int x = 0; x < 1024; ++x)
            line[x] = rng.generate() | 0xFF000000u;
    }
    c.Add(QStringLiteral("/new.jpg"), 1920, 1080, &noise);
    const QList<TAICacheEntry> left = c.Entries();
    ASSERT_FALSE(left.isEmpty());
    const qint64 newSize = left.last().FileSize;
    // At least 3 MiB less 64 KiB, so the new file pushes the total well over 500 MiB.
    ASSERT_GT(newSize, 3 * 1048576 - 65536);
    // The oracle: drop the oldest until 499 MiB of old entries + new fits.
    qint64 total = 499LL * 1048576 + newSize;
    int evicted = 0;
    while (total > 500LL * 1048576) {
        total -= 1048576;
        ++evicted;
    }
    EXPECT_EQ(left.size(), 499 - evicted + 1);
    EXPECT_EQ(left.first().SourcePath, QStringLiteral("/old/%1.jpg").arg(evicted)) << "the oldest went first";
    EXPECT_EQ(left.last().SourcePath, QStringLiteral("/new.jpg"));
    EXPECT_LE(c.GetTotalSizeMB(), 500.0);
    // An evicted entry's file is deleted too.
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("00000000_100x100.png"))));
}

// A limit of 0 keeps nothing.
TEST(AICache, ZeroLimit)
{
    QTemporaryDir dir;
    TVmAICache c(dir.path());
    // With a limit of 0, the new picture alone is over it and goes at once.
    c.SetMaxSizeMB(0);
    const auto b = Picture(8, 8, qRgb(9, 9, 9));
    c.Add(QStringLiteral("/x.jpg"), 10, 10, b.get());
    // Exact bytes: compact JSON with no spaces or newlines.
    EXPECT_EQ(Bytes(c.IndexFileName()), QByteArray(R"({"entries":[]})"));
    EXPECT_EQ(QDir(dir.path()).entryList({QStringLiteral("*.png")}).size(), 0);
}

// The index as written: compact, in order, ASCII, read back the same.
TEST(AICache, IndexFormat)
{
    QTemporaryDir dir;
    // Non-ASCII letters and quotes test escaping in the written index.
    const QString path = QStringLiteral("/bilder/Ünï \"quoted\".jpg");
    {
        TVmAICache c(dir.path());
        const auto b = Picture(8, 8, qRgb(9, 9, 9));
        c.Add(path, 1920, 1080, b.get());
    }
    const QByteArray text = Bytes(dir.filePath(QStringLiteral("index.json")));
    EXPECT_TRUE(text.startsWith(R"({"entries":[{"source":"/bilder/\u00dcn\u00ef \"quoted\".jpg","w":1920,"h":1080,"file":")"))
        << text.toStdString();
    // Every byte is printable ASCII, so no raw UTF-8 and no indented line breaks.
    for (const char ch : text)
        ASSERT_TRUE(uchar(ch) >= 32 && uchar(ch) < 128);
    // A second cache on the same folder must decode the escapes back to the original path.
    TVmAICache again(dir.path());
    ASSERT_EQ(again.Entries().size(), 1);
    EXPECT_EQ(again.Entries().first().SourcePath, path);
    EXPECT_FALSE(again.TryGet(path, 1920, 1080).isEmpty());
    // No temporary file from the write is left in the folder.
    EXPECT_FALSE(QDir(dir.path()).entryList(QDir::Files).join(QLatin1Char(' ')).contains(QStringLiteral("tmp")));
}

// Hostile or damaged indexes never raise, never reach outside the folder.
TEST(AICache, HostileIndex)
{
    TestAppData();
    // A valid entry reused by several cases; its file exists in the folder.
    const QByteArray good = R"({"source":"/a.jpg","w":10,"h":10,"file":"0000000A_10x10.png","created":45000.5,"size":1})";
    struct Case {
        const char* what;
        QByteArray index;
        int entries;
        bool indexIsFolder;
    };
    // Entries is how many survive loading: one bad entry is dropped alone and the others kept.
    const Case cases[] = {
        {"file pointing outside", R"({"entries":[{"source":"/a.jpg","w":10,"h":10,"file":"../victim.png","created":1.0,"size":1}]})", 0, false},
        {"absolute file", R"({"entries":[{"source":"/a.jpg","w":10,"h":10,"file":"/tmp/victim.png","created":1.0,"size":1}]})", 0, false},
        {"truncated", R"({"entries":[{"source":"/a.jpg","w":10,)", 0, false},
        {"array root", "[]", 0, false},
        {"entries not an array", R"({"entries":{}})", 0, false},
        {"second of three lacks size", "{\"entries\":[" + good + R"(,{"source":"/b.jpg","w":10,"h":10,"file":"0000000B_10x10.png","created":1.0},)"
             + QByteArray(good).replace("/a.jpg", "/c.jpg").replace("0000000A", "0000000C") + "]}", 2, false},
        {"width as text", R"({"entries":[{"source":"/a.jpg","w":"10","h":10,"file":"0000000A_10x10.png","created":1.0,"size":1}]})", 0, false},
        {"negative and fractional sizes", R"({"entries":[{"source":"/a.jpg","w":-10,"h":10.5,"file":"0000000A_10x10.png","created":1.0,"size":1}]})", 0, false},
        {"same file twice", "{\"entries\":[" + good + "," + QByteArray(good).replace("/a.jpg", "/z.jpg") + "]}", 1, false},
        {"unreadable index (a folder)", {}, 0, true},
    };
    for (const Case& cs : cases) {
        // A fresh outer folder per case; victim.png lies beside the cache folder, where
        // "../victim.png" points.
        QTemporaryDir outer;
        const QString folder = outer.filePath(QStringLiteral("cache"));
        QDir().mkpath(folder);
        WriteFile(outer.filePath(QStringLiteral("victim.png")), "keep me");
        // All three named files exist, so only bad fields, not a missing file, can drop an entry.
        for (const char* f : {"0000000A_10x10.png", "0000000B_10x10.png", "0000000C_10x10.png"})
            WriteFile(folder + QLatin1Char('/') + QLatin1String(f), "png");
        if (cs.indexIsFolder)
            QDir().mkpath(folder + QStringLiteral("/index.json"));
        else
            WriteFile(folder + QStringLiteral("/index.json"), cs.index);
        // Counted before construction, so only warnings from this load count.
        const int warningsBefore = int(TestLogText().count(QStringLiteral("AI cache:")));
        std::unique_ptr<TVmAICache> c;
        EXPECT_NO_THROW(c = std::make_unique<TVmAICache>(folder)) << cs.what;
        ASSERT_TRUE(c) << cs.what;
        EXPECT_EQ(c->Entries().size(), cs.entries) << cs.what;
        // A load that keeps nothing must log an "AI cache:" warning; the array-root case is left
        // out of this check.
        if (cs.entries == 0 && !cs.index.startsWith("[]"))
            EXPECT_GT(int(TestLogText().count(QStringLiteral("AI cache:"))), warningsBefore) << cs.what;
        // Clear deletes the files of whatever entries were kept; the victim check then shows that
        // no entry reached outside the cache folder.
        if (!cs.indexIsFolder)
            c->Clear();
        EXPECT_EQ(Bytes(outer.filePath(QStringLiteral("victim.png"))), QByteArray("keep me")) << cs.what;
    }
}

TEST(AICache, AddAssertsBitmap)
{
    QTemporaryDir dir;
    TVmAICache c(dir.path());
    // A null bitmap throws EAssertionFailed.
    EXPECT_THROW(c.Add(QStringLiteral("/x.jpg"), 1, 1, nullptr), EAssertionFailed);
}
