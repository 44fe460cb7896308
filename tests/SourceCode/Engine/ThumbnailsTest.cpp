#include <gtest/gtest.h>

#include "QuillCore/IO.h"
#include "Vcl/Imaging/DecodeBudget.h"
#include "VmThumbCache.h"
#include "VmThumbnails.h"
#include "VmWallpaper.h"
#include "support/ErrorOf.h"
#include "support/FullFolder.h"
#include "support/DecodeReserves.h"
#include "support/TestAppData.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <thread>

namespace {

// Noise with a tint, so files are not tiny and colours tell pictures apart.
QImage Picture(int w, int h, QRgb tint)
{
    QImage img(w, h, QImage::Format_RGB32);
    uint32_t v = 99;
    for (int y = 0; y < h; ++y) {
        auto* p = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < w; ++x) {
            v = v * 1103515245u + 12345u;
            const int n = int(v >> 28);
            p[x] = qRgb(qMin(255, qRed(tint) + n), qMin(255, qGreen(tint) + n), qMin(255, qBlue(tint) + n));
        }
    }
    return img;
}

QRgb MeanColour(const QImage& img)
{
    qint64 r = 0, g = 0, b = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QRgb c = img.pixel(x, y);
            r += qRed(c);
            g += qGreen(c);
            b += qBlue(c);
        }
    const qint64 n = qMax<qint64>(1, qint64(img.width()) * img.height());
    return qRgb(int(r / n), int(g / n), int(b / n));
}

bool Near(QRgb a, QRgb b, int tol = 16)
{
    return qAbs(qRed(a) - qRed(b)) <= tol && qAbs(qGreen(a) - qGreen(b)) <= tol && qAbs(qBlue(a) - qBlue(b)) <= tol;
}

class Thumbnails : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestAppData()->RamLog->Clear();
        ASSERT_TRUE(Dir.isValid());
        Default = TWallpaper::CreateDefaultWallpaper();
        TWallpaperBase::DownloadFolder = Dir.path() + QStringLiteral("/dl/");
        QDir().mkpath(TWallpaperBase::DownloadFolder);
        Folder = Dir.path() + QStringLiteral("/Thumbs/");
        SetThumbFolder(Folder);
        SetThumbWidth(192);
    }
    void TearDown() override
    {
        SetThumbFolder(QString());
        ThumbCache().Clear();
        Default.reset();
        TWallpaperBase::DownloadFolder.clear();
    }
    QString PathOf(const QString& name) const { return Dir.path() + QLatin1Char('/') + name; }
    QString SavePicture(const QString& name, int w, int h, QRgb tint = qRgb(40, 90, 160)) const
    {
        const QString p = PathOf(name);
        QDir().mkpath(QFileInfo(p).path());
        EXPECT_TRUE(Picture(w, h, tint).save(p));
        return p;
    }
    static std::unique_ptr<TWallpaper> Local(const QString& path) { return TWallpaper::MakeWallpaper(path, false); }
    static QString Log() { return AppData->RamLog->GetAsText(); }

    QTemporaryDir Dir;
    QString Folder;
    std::unique_ptr<TWallpaper> Default;
};

TEST_F(Thumbnails, SettingTheFolderInstallsTheServiceAndClearingRestoresTheProbe)
{
    EXPECT_EQ(&ThumbnailService(), static_cast<IThumbnailService*>(&::Thumbnails()));
    SetThumbFolder(QString());
    EXPECT_NE(&ThumbnailService(), static_cast<IThumbnailService*>(&::Thumbnails()));
    EXPECT_TRUE(ThumbnailService().ThumbFullName(*Default).isEmpty());
}

TEST_F(Thumbnails, IdFoldsOnlyAsciiLetters)
{
    struct Row {
        const char* A;
        const char* B;
        bool Same;
        const char* Why;
    } rows[] = {
        {"/p/Photo.JPG", "/p/photo.jpg", true, "A-Z fold"},
        {"/p/\xC3\x89t\xC3\xA9.jpg", "/p/\xC3\xA9t\xC3\xA9.jpg", false, "accented capital keeps its case"},
        {"/p/a.jpg", "/p/a.jpg ", false, "a trailing blank is another file"},
    };
    for (const Row& r : rows) {
        auto a = Local(QString::fromUtf8(r.A));
        auto b = Local(QString::fromUtf8(r.B));
        a->GenerateThumbID();
        b->GenerateThumbID();
        EXPECT_EQ(a->ThumbID() == b->ThumbID(), r.Same) << r.Why;
        EXPECT_EQ(a->ThumbID().size(), 32) << r.Why;
    }
    auto abc = Local(QStringLiteral("ABC"));
    abc->GenerateThumbID();
    EXPECT_EQ(abc->ThumbID(), QByteArray("900150983cd24fb0d6963f7d28e17f72"));  // MD5("abc")
}

TEST_F(Thumbnails, ThumbnailLivesInTheShardNamedByItsFirstTwoCharacters)
{
    QString picked;
    QByteArray id;
    for (int i = 0; i < 20000 && picked.isEmpty(); ++i) {
        auto w = Local(PathOf(QStringLiteral("pics/img%1.png").arg(i)));
        w->GenerateThumbID();
        if (w->ThumbID().startsWith("0a")) {
            picked = w->FilePath();
            id = w->ThumbID();
        }
    }
    ASSERT_FALSE(picked.isEmpty());
    SavePicture(QStringLiteral("pics/") + QFileInfo(picked).fileName(), 400, 300);
    auto w = Local(picked);
    EXPECT_TRUE(w->GenerateThumbnail(false));
    const QString expected = Folder + QStringLiteral("0a/") + QString::fromLatin1(id) + QStringLiteral(".jpg");
    EXPECT_EQ(w->ThumbFullName(), expected);
    EXPECT_TRUE(QFileInfo::exists(expected));
    const QImage thumb(expected);
    EXPECT_EQ(thumb.width(), 192);
    EXPECT_EQ(thumb.height(), 144);
    EXPECT_EQ(w->ResolutionX, 400);
    EXPECT_EQ(w->ResolutionY, 300);
    // Nothing but the thumbnail is left in the shard.
    EXPECT_EQ(QDir(Folder + QStringLiteral("0a")).entryList(QDir::Files).size(), 1);
}

TEST_F(Thumbnails, LegacyFlatThumbnailMovesIntoItsShard)
{
    auto w = Local(PathOf(QStringLiteral("legacy.png")));
    w->GenerateThumbID();
    const QString legacy = ::Thumbnails().LegacyThumbFullName(*w);
    QDir().mkpath(Folder);
    ASSERT_TRUE(Picture(20, 10, qRgb(0, 0, 0)).save(legacy, "JPG"));
    EXPECT_TRUE(w->ThumbExists());
    EXPECT_FALSE(QFileInfo::exists(legacy));
    EXPECT_TRUE(QFileInfo::exists(w->ThumbFullName()));
}

TEST_F(Thumbnails, CacheEvictsTheLeastRecentlyUsed)
{
    TThumbCache cache(2);
    cache.Add(QStringLiteral("A"), std::make_unique<TBitmap>(1, 1));
    cache.Add(QStringLiteral("B"), std::make_unique<TBitmap>(2, 2));
    EXPECT_NE(cache.TryGet(QStringLiteral("A")), nullptr);
    cache.Add(QStringLiteral("C"), std::make_unique<TBitmap>(3, 3));
    EXPECT_EQ(cache.Count(), 2);
    EXPECT_EQ(cache.TryGet(QStringLiteral("B")), nullptr);
    ASSERT_NE(cache.TryGetCopy(QStringLiteral("A")), nullptr);
    EXPECT_EQ(cache.TryGetCopy(QStringLiteral("C"))->Width(), 3);
    // A key added again takes the new bitmap.
    cache.Add(QStringLiteral("A"), std::make_unique<TBitmap>(7, 7));
    EXPECT_EQ(cache.TryGet(QStringLiteral("A"))->Width(), 7);
    EXPECT_EQ(cache.Count(), 2);

    cache.SetMaxCount(-5);
    EXPECT_EQ(cache.MaxCount(), 0);
    EXPECT_EQ(cache.Count(), 0);
    cache.Add(QStringLiteral("D"), std::make_unique<TBitmap>(1, 1));
    EXPECT_EQ(cache.Count(), 0);
    EXPECT_EQ(cache.TryGet(QStringLiteral("D")), nullptr);
    EXPECT_NE(ErrorOf([&] { cache.Add(QStringLiteral("E"), static_cast<TBitmap*>(nullptr)); }).indexOf(
                  QStringLiteral("Bmp is nil")),
              -1);
}

TEST_F(Thumbnails, ForcedGenerationWithoutIdBlocksAConcurrentOne)
{
    const QString big = SavePicture(QStringLiteral("big.png"), 3000, 2000);
    for (int attempt = 0; attempt < 20; ++attempt) {
        auto first = Local(big);
        first->SetThumbID(QByteArray());
        auto twin = Local(big);
        twin->GenerateThumbID();
        twin->DeleteThumb();
        twin->GenerateThumbID();
        const QByteArray id = twin->ThumbID();
        std::atomic<bool> done{false};
        bool firstResult = false;
        std::thread t([&] {
            firstResult = first->GenerateThumbnail(true);
            done = true;
        });
        while (!done && !::Thumbnails().InProgress(id))
            std::this_thread::yield();
        bool observed = false, twinResult = true;
        bool existedBefore = false;
        if (!done) {
            existedBefore = twin->ThumbExists();
            twinResult = twin->GenerateThumbnail(true);
            observed = ::Thumbnails().InProgress(id);
        }
        t.join();
        EXPECT_TRUE(firstResult);
        EXPECT_EQ(first->ThumbID(), id);
        if (!observed)
            continue;  // the first one finished too soon to see; try again
        // The twin answered with "exists" at that moment and did no work.
        EXPECT_EQ(twinResult, existedBefore);
        EXPECT_EQ(twin->ResolutionX, 0);
        EXPECT_EQ(first->ResolutionX, 3000);
        return;
    }
    FAIL() << "never caught the first generation in progress";
}

// One row per item state: the result, the invalid flag and the thumbnail
// made (a logo recognised by its colour, or the red-on-black placeholder).
TEST_F(Thumbnails, PlaceholderPerItemState)
{
    const QString sys = TAppDataCore::AppSysDir();
    auto logoColour = [&](const char* name) { return MeanColour(QImage(sys + QLatin1String(name))); };
    QFile broken(PathOf(QStringLiteral("broken.jpg")));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write(QByteArray(20000, 'x'));
    broken.close();
    QFile wb1(PathOf(QStringLiteral("pic.WB1")));
    ASSERT_TRUE(wb1.open(QIODevice::WriteOnly));
    wb1.write(QByteArray(100, '\0'));
    wb1.close();
    SavePicture(QStringLiteral("VMAnimate_dance/f2.png"), 80, 40);
    SavePicture(QStringLiteral("VMAnimate_dance/F1.png"), 300, 100, qRgb(200, 30, 30));
    SavePicture(QStringLiteral("VMAnimate_dance/f3.png"), 80, 40);
    SavePicture(QStringLiteral("good.png"), 384, 192);

    struct Row {
        const char* Name;
        std::function<std::unique_ptr<TWallpaper>()> Make;
        bool Result;
        bool Invalid;
        QString Logo;   // expected logo, or empty
        int Width;      // expected thumbnail size when no logo
        int Height;
    } rows[] = {
        {"undecodable file", [&] { return Local(PathOf(QStringLiteral("broken.jpg"))); }, false, true,
         QStringLiteral("PrevLogo_Broken.jpg"), 0, 0},
        {"local file missing", [&] { return Local(PathOf(QStringLiteral("gone.jpg"))); }, false, false,
         QStringLiteral("PrevLogo_NotFound.jpg"), 0, 0},
        {"download failed",
         [&] {
             auto w = TWallpaper::MakeWallpaper(QStringLiteral("http://127.0.0.1:9/a.jpg"), false);
             w->FailedDownload = true;
             return w;
         },
         false, false, QStringLiteral("PrevLogo_OnlineFail.png"), 0, 0},
        {"not downloaded yet", [&] { return TWallpaper::MakeWallpaper(QStringLiteral("http://127.0.0.1:9/b.jpg"), false); },
         false, false, QStringLiteral("PrevLogo_OnlineImg.png"), 0, 0},
        {"WB1 picture", [&] { return Local(PathOf(QStringLiteral("pic.WB1"))); }, true, false, QString(), 192, 115},
        {"frames folder", [&] { return Local(PathOf(QStringLiteral("VMAnimate_dance"))); }, true, false, QString(), 192,
         64},
        {"picture", [&] { return Local(PathOf(QStringLiteral("good.png"))); }, true, false, QString(), 192, 96},
    };
    for (const Row& r : rows) {
        auto w = r.Make();
        EXPECT_EQ(w->GenerateThumbnail(false), r.Result) << r.Name;
        EXPECT_EQ(w->IsInvalid(), r.Invalid) << r.Name;
        const QImage thumb(w->ThumbFullName());
        ASSERT_FALSE(thumb.isNull()) << r.Name;
        if (!r.Logo.isEmpty()) {
            ASSERT_TRUE(QFileInfo::exists(sys + r.Logo)) << r.Name;
            EXPECT_TRUE(Near(MeanColour(thumb), logoColour(qPrintable(r.Logo)))) << r.Name;
        } else {
            EXPECT_EQ(thumb.width(), r.Width) << r.Name;
            EXPECT_EQ(thumb.height(), r.Height) << r.Name;
        }
    }
    // The WB1 placeholder is black with red text; the frames folder counts
    // its frames and shows the first by name, whatever the case.
    auto wb = Local(PathOf(QStringLiteral("pic.WB1")));
    const QImage wbThumb(wb->ThumbFullName());
    int red = 0;
    for (int y = 0; y < wbThumb.height(); ++y)
        for (int x = 0; x < wbThumb.width(); ++x)
            red += qRed(wbThumb.pixel(x, y)) > 150 && qGreen(wbThumb.pixel(x, y)) < 80;
    EXPECT_GT(red, 20);
    EXPECT_TRUE(Near(wbThumb.pixel(2, 2), qRgb(0, 0, 0)));
    auto frames = Local(PathOf(QStringLiteral("VMAnimate_dance")));
    frames->GenerateThumbnail(true);
    EXPECT_EQ(frames->FrameCount, 3);
    EXPECT_EQ(frames->ResolutionX, 300);
    EXPECT_GT(qRed(MeanColour(QImage(frames->ThumbFullName()))), 150);
}

// A frames folder's thumbnail decodes its first frame reduced to the
// thumbnail (an eighth of a 4000 x 2000 frame), never whole; its resolution
// is the frame's own.
TEST_F(Thumbnails, FramesFolderThumbnailDecodesItsFirstFrameReduced)
{
    const QString first = SavePicture(QStringLiteral("VMAnimate_big/a.png"), 4000, 2000, qRgb(200, 30, 30));
    SavePicture(QStringLiteral("VMAnimate_big/b.png"), 80, 40);
    DecodeReserves reserves;
    std::atomic<int64_t>& largest = DecodeReserves::Largest();
    largest = 0;
    auto frames = Local(PathOf(QStringLiteral("VMAnimate_big")));
    ASSERT_TRUE(frames->GenerateThumbnail(true));
    EXPECT_EQ(frames->FrameCount, 2);
    EXPECT_EQ(frames->ResolutionX, 4000);
    EXPECT_EQ(frames->ResolutionY, 2000);
    EXPECT_GT(largest.load(), 0) << "no decode seen";
    // The file's bytes (a noisy frame, some MB) or the eighth's pixels.
    EXPECT_LE(largest.load(), std::max<int64_t>(QFileInfo(first).size(), int64_t(500) * 250 * 4) + (1 << 20));
    const QImage thumb(frames->ThumbFullName());
    ASSERT_FALSE(thumb.isNull());
    EXPECT_EQ(thumb.width(), ThumbWidth());
    EXPECT_GT(qRed(MeanColour(thumb)), 150);
}

TEST_F(Thumbnails, ReaderNeverSeesAMissingOrPartialThumbnailWhileItIsRegenerated)
{
    const QString src = SavePicture(QStringLiteral("flip.png"), 600, 400, qRgb(200, 20, 20));
    auto writer = Local(src);
    ASSERT_TRUE(writer->GenerateThumbnail(false));
    const QString file = writer->ThumbFullName();
    auto reader = Local(src);
    reader->SetThumbID(writer->ThumbID());

    std::atomic<bool> stop{false};
    std::atomic<int> missing{0}, partial{0}, reads{0};
    std::thread r([&] {
        while (!stop) {
            QFile f(file);
            if (!f.open(QIODevice::ReadOnly)) {
                ++missing;
                continue;
            }
            const QByteArray data = f.readAll();
            if (!data.endsWith("\xFF\xD9") || QImage::fromData(data).isNull())
                ++partial;
            if (!::Thumbnails().ThumbLoad(*reader))
                ++partial;
            ++reads;
        }
    });
    QImage blue = Picture(600, 400, qRgb(20, 20, 200)), red = Picture(600, 400, qRgb(200, 20, 20));
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE((i % 2 ? red : blue).save(src, "PNG"));
        ASSERT_TRUE(writer->GenerateThumbnail(true));
    }
    // Last: blue.
    ASSERT_TRUE(blue.save(src, "PNG"));
    ASSERT_TRUE(writer->GenerateThumbnail(true));
    stop = true;
    r.join();
    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(missing.load(), 0);
    EXPECT_EQ(partial.load(), 0);
    // No stale copy survives in the cache.
    auto bmp = ::Thumbnails().ThumbLoad(*reader);
    ASSERT_NE(bmp, nullptr);
    EXPECT_GT(qBlue(MeanColour(bmp->Image())), 150);
    EXPECT_TRUE(QDir(QFileInfo(file).path()).entryList({QStringLiteral("*.tmp")}, QDir::Files).isEmpty());
}

TEST_F(Thumbnails, ParallelGenerationWithTwins)
{
    std::vector<std::unique_ptr<TWallpaper>> items;
    for (int i = 0; i < 24; ++i)
        items.push_back(Local(SavePicture(QStringLiteral("many/p%1.png").arg(i), 300 + i, 200)));
    // Twins of the first few: the same ids generated from two threads.
    for (int i = 0; i < 6; ++i)
        items.push_back(Local(items[size_t(i)]->FilePath()));
    // Eight workers take the items in turn, as the pool does (plain threads,
    // so a race checker sees every hand-off).
    std::atomic<size_t> next{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < 8; ++t)
        workers.emplace_back([&] {
            for (size_t i = next++; i < items.size(); i = next++)
                items[i]->GenerateThumbnail(false);
        });
    for (std::thread& t : workers)
        t.join();
    for (auto& w : items)
        EXPECT_TRUE(w->ThumbExists()) << qPrintable(w->FilePath());
    int jpgs = 0, temps = 0;
    for (QDirIterator it(Folder, QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
        const QString f = it.next();
        jpgs += f.endsWith(QLatin1String(".jpg"));
        temps += f.endsWith(QLatin1String(".tmp"));
    }
    EXPECT_EQ(jpgs, 24);
    EXPECT_EQ(temps, 0);
}

TEST_F(Thumbnails, GetThumbOfAVanishedFileGivesAPlaceholder)
{
    auto w = Local(SavePicture(QStringLiteral("v.png"), 300, 200));
    ASSERT_TRUE(w->GenerateThumbnail(false));
    ASSERT_NE(::Thumbnails().GetThumb(*w), nullptr);
    QFile::remove(w->ThumbFullName());
    ThumbCache().Clear();
    std::unique_ptr<TBitmap> bmp;
    EXPECT_EQ(ErrorOf([&] { bmp = ::Thumbnails().GetThumb(*w); }), QStringLiteral("<no exception>"));
    ASSERT_NE(bmp, nullptr);
    EXPECT_EQ(bmp->Width(), 192);
    EXPECT_EQ(bmp->Height(), 115);
    EXPECT_TRUE(Log().contains(QStringLiteral("Thumbnail does not exist: ")));

    // An undecodable thumbnail file: the "invalid" placeholder.
    QFile f(w->ThumbFullName());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not a jpeg");
    f.close();
    bmp = ::Thumbnails().GetThumb(*w);
    ASSERT_NE(bmp, nullptr);
    EXPECT_TRUE(Log().contains(QStringLiteral("Invalid cached image. Please clear your cache!")));
}

TEST_F(Thumbnails, DeleteThumbRemovesBothPlacesAndTheId)
{
    auto w = Local(SavePicture(QStringLiteral("d.png"), 300, 200));
    ASSERT_TRUE(w->GenerateThumbnail(false));
    const QString sharded = w->ThumbFullName(), legacy = ::Thumbnails().LegacyThumbFullName(*w);
    ASSERT_TRUE(QFile::copy(sharded, legacy));
    ASSERT_NE(::Thumbnails().ThumbLoad(*w), nullptr);
    w->DeleteThumb();
    EXPECT_TRUE(w->ThumbID().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(sharded));
    EXPECT_FALSE(QFileInfo::exists(legacy));
    EXPECT_EQ(ThumbCache().Count(), 0);
}

}  // namespace

// A full disk fails every save: the reason is logged once, and again only
// after a save went through in between.
TEST_F(Thumbnails, AFullDiskIsLoggedOnceUntilASaveSucceeds)
{
    TFullFolder full("4m");
    SetThumbFolder(full.Path() + QStringLiteral("/Thumbs/"));
    std::vector<std::unique_ptr<TWallpaper>> items;
    for (int i = 0; i < 4; ++i) {
        items.push_back(Local(SavePicture(QStringLiteral("full/p%1.png").arg(i), 200, 150)));
        ASSERT_TRUE(items.back()->GenerateThumbnail(false)) << i;  // the shards exist before the disk is full
    }
    const QString line = QStringLiteral("ThumbSave: ") + full.Reason();
    full.Fill();
    for (auto& w : items) w->GenerateThumbnail(true);
    EXPECT_EQ(Log().count(line), 1) << Log().toStdString();
    full.Unfill();
    items[0]->GenerateThumbnail(true);
    full.Fill();
    for (auto& w : items) w->GenerateThumbnail(true);
    full.Unfill();
    EXPECT_EQ(Log().count(line), 2) << "logged again after a save went through\n" << Log().toStdString();
}
