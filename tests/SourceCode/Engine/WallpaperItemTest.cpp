#include <gtest/gtest.h>

#include "Platform/DateTime.h"
#include "Platform/MainThread.h"
#include "support/DecodeReserves.h"
#include "support/PendingEvents.h"
#include "QuillCore/StreamBuff.h"
#include "QuillCore/StreamMem.h"
#include "Platform/PixelOps.h"
#include "QuillVcl/Graph/FX.h"
#include "QuillVcl/Graph/Loader.h"
#include "QuillVcl/Graph/Resize.h"
#include "QuillVcl/Graph/ResizeWinBlt.h"
#include "Vcl/Imaging/DecodeBudget.h"
#include "library/QuillVcl/Graph/PictureFiles.h"
#include "VmSharedDecode.h"
#include "VmWallpaper.h"
#include "support/LocalHttpServer.h"
#include "support/AllocWatch.h"
#include "support/AlphaPictures.h"
#include "support/TempUserDirs.h"
#include "support/TestPictures.h"
#include "support/EventLimit.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <cstdio>
#include <functional>

namespace {

// Two 1 x 1 frames.
QByteArray AnimatedGif()
{
    QByteArray b("GIF89a\x01\x00\x01\x00\x80\x00\x00", 13);
    b.append("\x00\x00\x00\xff\xff\xff", 6);
    const QByteArray frame("\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00", 15);
    b += frame + frame;
    b += '\x3b';
    return b;
}

void WriteFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

// A list-less fixture: the default wallpaper and a download folder.
class WallpaperItem : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        Default = TWallpaper::CreateDefaultWallpaper();
        TWallpaperBase::DownloadFolder = Dir.path() + QStringLiteral("/dl/");
        QDir().mkpath(TWallpaperBase::DownloadFolder);
    }
    void TearDown() override
    {
        Default.reset();
        TWallpaperBase::DownloadFolder.clear();
    }
    QString PathOf(const QString& name) const { return Dir.path() + QLatin1Char('/') + name; }

    TempUserDirs Home;
    QTemporaryDir Dir;
    std::unique_ptr<TWallpaper> Default;
};

TEST_F(WallpaperItem, NewItemInheritsTheDefaultRecordsUntilToldOtherwise)
{
    TWallpaper w;
    EXPECT_TRUE(w.InheritProp());
    EXPECT_FALSE(w.IsDefault());
    EXPECT_EQ(w.ResizeParams, Default->ResizeParams);
    EXPECT_EQ(w.AnimParams, &Default->OwnAnimParams());
    Default->ResizeParams->ResizeOpp = roStretch;
    EXPECT_EQ(w.ResizeParams->ResizeOpp, roStretch);

    w.SetInheritProp(false);
    EXPECT_EQ(w.ResizeParams, &w.OwnResizeParams());
    EXPECT_EQ(w.ResizeParams->ResizeOpp, RResizeParams().ResizeOpp);  // own defaults, not a copy
    EXPECT_EQ(w.TileParams, &w.OwnTileParams());

    EXPECT_EQ(w.FrameCount, -1);
    EXPECT_EQ(w.Rating, 1);
    EXPECT_EQ(w.FileSize(), -1);  // no file
    EXPECT_EQ(Default->FilePath(), QStringLiteral("<DEFAULT>"));
}

TEST_F(WallpaperItem, DefaultWallpaperRules)
{
    try {
        Default->SetInheritProp(true);
        FAIL();
    } catch (const EAssertionFailed&) {
        FAIL() << "must be a plain exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("DefaultWallpaper cannot inherit properties from itself"));
    }
    EXPECT_THROW(TWallpaper::CreateDefaultWallpaper(), EAssertionFailed);
    Default.reset();
    EXPECT_EQ(TWallpaperBase::DefaultWallpaper, nullptr);  // freeing clears the class-wide pointer
    EXPECT_THROW(TWallpaper(false), EAssertionFailed);     // nothing to inherit from
    Default = TWallpaper::CreateDefaultWallpaper();
}

TEST_F(WallpaperItem, CountersNamesAndDarkness)
{
    TWallpaper w;
    w.Played = 65534;
    w.IncPlayed();
    w.IncPlayed();
    EXPECT_EQ(w.Played, 65535);

    auto online = TWallpaper::MakeWallpaper(QStringLiteral("https://a.example.com/x/SUNSET_beach.jpg?size=2"), false);
    EXPECT_EQ(online->Location, flOnline);
    EXPECT_EQ(online->ItemNameShort(), QStringLiteral("SUNSET_beach.jpg"));
    EXPECT_TRUE(online->IsDark());
    EXPECT_TRUE(online->FilePath().startsWith(TWallpaperBase::DownloadFolder));
    EXPECT_EQ(online->LocationAsText(), QStringLiteral("Online file"));

    auto local = TWallpaper::MakeWallpaper(QStringLiteral("/pics/midnight.png"), false);
    EXPECT_EQ(local->Location, flLocal);
    EXPECT_TRUE(local->IsDark());
    EXPECT_EQ(local->ItemName(), QStringLiteral("/pics/midnight.png"));
    EXPECT_THROW(local->FileURL(), EAssertionFailed);
    EXPECT_FALSE(TWallpaper::MakeWallpaper(QStringLiteral("/pics/meadow.png"), false)->IsDark());

    auto cam = TWallpaper::MakeWallpaper(QStringLiteral("http://cam.example.org/live.jpg"), true);
    EXPECT_EQ(cam->Location, flDynamic);
    EXPECT_EQ(cam->FileURL(), QStringLiteral("http://cam.example.org/live.jpg"));
    EXPECT_EQ(cam->LocationAsText(), QStringLiteral("Online webcam"));

    w.ResolutionX = 1920;
    w.ResolutionY = 1080;
    EXPECT_EQ(w.ResolutionAsText(), QStringLiteral("1920x1080"));

    TWallpaperBase::DownloadFolder.clear();
    EXPECT_THROW(TWallpaper::MakeWallpaper(QStringLiteral("/a.jpg"), false), EAssertionFailed);
}

TEST_F(WallpaperItem, RetryAndWebcamAgeCountWholeUnits)
{
    TWallpaper w;
    w.FailedDownload = true;
    w.DownloadTime = Now() - (3 * 60 + 30) / 86400.0;
    EXPECT_FALSE(w.CanRetryFailedDown());
    w.DownloadTime = Now() - 4 * 60 / 86400.0;
    EXPECT_TRUE(w.CanRetryFailedDown());
    w.FailedDownload = false;
    w.DownloadTime = Now();
    EXPECT_TRUE(w.CanRetryFailedDown());

    w.Location = flDynamic;
    w.DownloadTime = Now() - 2.5 / 86400.0;
    EXPECT_FALSE(w.WebcamIsObsolete());
    w.DownloadTime = Now() - 5 / 86400.0;
    EXPECT_TRUE(w.WebcamIsObsolete());
    w.Location = flOnline;
    EXPECT_FALSE(w.WebcamIsObsolete());
}

TEST_F(WallpaperItem, AnimationParamsStreamForm)
{
    RAnimationParams a;
    a.DelayType = fdUser;
    a.DelayValue = 40;
    a.Color = 0x123456;
    a.UseAverageClr = false;
    TBrixMemStream s;
    a.WriteToStream(&s);
    ASSERT_EQ(s.Size(), RAnimationParams::StreamSize);
    const QByteArray bytes = s.ToByteArray();
    EXPECT_EQ(bytes.left(11), QByteArray("\x01\x28\x00\x00\x00\x00\x56\x34\x12\x00\x01", 11));

    s.Memory()[0] = 5;  // unknown delay type
    s.SetPosition(0);
    RAnimationParams b;
    b.ReadFromStream(&s);
    EXPECT_EQ(b.DelayType, fdAuto);
    EXPECT_EQ(b.DelayValue, 40);
    EXPECT_EQ(b.Color, TColor(0x123456));
}

TEST_F(WallpaperItem, GifAnimationIsProbedFromTheFile)
{
    const QString gif = PathOf(QStringLiteral("anim.gif"));
    WriteFile(gif, AnimatedGif());
    auto w = TWallpaper::MakeWallpaper(gif, false);
    EXPECT_TRUE(w->IsAnimatedGifItem());
    EXPECT_EQ(w->FrameCount, 2);
    EXPECT_TRUE(w->IsAnimated());
    EXPECT_FALSE(w->IsStaticImage());

    const QString png = PathOf(QStringLiteral("still.png"));
    WriteFile(png, NoisePngBytes(8, 8));
    auto p = TWallpaper::MakeWallpaper(png, false);
    EXPECT_FALSE(p->IsAnimated());
    EXPECT_TRUE(p->IsStaticImage());

    // A GIF that is gone cannot be probed: the local item is marked invalid.
    auto missing = TWallpaper::MakeWallpaper(PathOf(QStringLiteral("gone.gif")), false);
    EXPECT_FALSE(missing->IsAnimatedGifItem());
    EXPECT_TRUE(missing->IsInvalid());

    const QString frames = PathOf(QStringLiteral("VMAnimate_walk"));
    QDir().mkpath(frames);
    EXPECT_TRUE(IsAnimFramesFolder(frames + QLatin1Char('/')));
    EXPECT_FALSE(IsAnimFramesFolder(PathOf(QStringLiteral("VMAnimate_none"))));
}

// A still GIF is walked once for each version of its file (its size and
// time): the answer stands while the file is the same.
TEST_F(WallpaperItem, AStillGifIsWalkedOncePerVersionOfItsFile)
{
    const QByteArray anim = AnimatedGif();
    // The same size, one picture: the trailer where the second one was.
    const QByteArray still = anim.left(anim.size() - 16) + QByteArray(16, '\x3b');
    const QString gif = PathOf(QStringLiteral("still.gif"));
    WriteFile(gif, still);
    const QDateTime time = QFileInfo(gif).lastModified();
    const auto setTime = [&gif](const QDateTime& T) {
        QFile f(gif);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite) && f.setFileTime(T, QFileDevice::FileModificationTime));
    };
    auto w = TWallpaper::MakeWallpaper(gif, false);
    w->FrameCount = 1;  // as the thumbnail's decode counts any GIF
    EXPECT_FALSE(w->IsAnimatedGifItem());
    // Animated now, with the size and time it had: not walked again.
    WriteFile(gif, anim);
    setTime(time);
    EXPECT_FALSE(w->IsAnimatedGifItem());
    // A new time: walked again.
    setTime(time.addSecs(60));
    EXPECT_TRUE(w->IsAnimatedGifItem());
    EXPECT_EQ(w->FrameCount, 2);
}

TEST_F(WallpaperItem, AGifIsAnimatedWhileItsThumbnailIsMadeElsewhere)
{
    // The thumbnail maker busy with the item (the playlist's worker at
    // start-up): no frame count, no thumbnail yet.
    class BusyThumbs final : public IThumbnailService {
    public:
        bool GenerateThumbnail(TWallpaperThumb&, bool) override { return false; }
        bool ThumbExists(TWallpaperThumb&) override { return false; }
        QString ThumbFullName(TWallpaperThumb&) override { return QString(); }
        void DeleteThumb(TWallpaperThumb&) override {}
    } busy;
    const QString gif = PathOf(QStringLiteral("busy.gif"));
    WriteFile(gif, AnimatedGif());
    auto w = TWallpaper::MakeWallpaper(gif, false);
    w->FrameCount = -1;
    SetThumbnailService(&busy);
    const bool animated = w->IsAnimated();
    SetThumbnailService(nullptr);
    EXPECT_TRUE(animated);
    EXPECT_FALSE(w->IsInvalid());
}

// What the grid, the item's info text and the status bar show of an online
// item, and the file it is downloaded to, hold none of its address's
// secrets: user, password, keys, a segment's parameters.
TEST_F(WallpaperItem, ItsShownNamesHoldNoSecret)
{
    const struct {
        const char* Url;
        const char* Short;   // the grid's caption; nullptr: any without a secret
    } rows[] = {
        {"http://wpuser:PWw1@h.tld/a/pic.jpg;jsessionid=SECw1?token=TOKw1&api_key=KEYw1#access_token=ATw1", "pic.jpg"}, // every kind
        {"http://wpuser:PWw1@h.tld?token=TOKw1", nullptr},                                                             // no path
        {"http://wpuser:PWw1@h.tld/d;sid=SECw1/?api_key=KEYw1", ""},                                                   // a folder's address
    };
    for (const auto& row : rows) {
        auto w = TWallpaper::MakeWallpaper(QString::fromLatin1(row.Url), false);
        ASSERT_EQ(w->Location, flOnline) << row.Url;
        if (row.Short)
            EXPECT_EQ(w->ItemNameShort().toStdString(), row.Short) << row.Url;
        const QString shown = w->ItemNameShort() + QLatin1Char('\n') + w->ShownName() + QLatin1Char('\n')
                              + w->GetProperties() + QLatin1Char('\n') + w->FilePath();
        for (const char* secret : {"wpuser", "PWw1", "SECw1", "TOKw1", "KEYw1", "ATw1"})
            EXPECT_FALSE(shown.contains(QLatin1String(secret))) << secret << " of " << row.Url << " in\n" << shown.toStdString();
    }
}

TEST_F(WallpaperItem, PropertiesText)
{
    const QString png = PathOf(QStringLiteral("still.png"));
    WriteFile(png, NoisePngBytes(8, 8));
    auto p = TWallpaper::MakeWallpaper(png, false);
    p->ResolutionX = 8;
    p->ResolutionY = 8;
    const QString s = p->GetProperties();
    EXPECT_TRUE(s.startsWith(QStringLiteral("  Location: Local file\r\n  FilePath: ")));
    EXPECT_TRUE(s.contains(QStringLiteral("  Resolution: 8x8\r\n  Played: 0\r\n\r\n  Is animated: No\r\n")));
    EXPECT_FALSE(s.contains(QStringLiteral("File not found")));
    p->SetIsInvalid(true);
    EXPECT_TRUE(p->GetProperties().endsWith(QStringLiteral("  Image is invalid!")));
}

// ---------------------------------------------------------------- downloads

class ItemDownload : public WallpaperItem {
protected:
    LocalHttpServer Srv;
    QByteArray Pic = NoisePngBytes(64, 48);
};

TEST_F(ItemDownload, DownloadsReuseTheirTargetAndFailuresLeaveNoFile)
{
    Srv.SetOk(QStringLiteral("/pics/sky.png"), Pic, "image/png");
    auto w = TWallpaper::MakeWallpaper(Srv.Url(QStringLiteral("/pics/sky.png")), false);
    ASSERT_TRUE(Pic.size() >= 500);
    ASSERT_TRUE(w->DoDownload());
    const QString first = w->FilePath();
    EXPECT_TRUE(first.startsWith(TWallpaperBase::DownloadFolder));
    EXPECT_EQ(w->FileSize(), Pic.size());
    EXPECT_FALSE(w->FailedDownload);
    EXPECT_GT(w->DownloadTime, 0);

    ASSERT_TRUE(w->DoDownload());
    EXPECT_EQ(w->FilePath(), first);
    w->ResetDownloadInfo();
    EXPECT_TRUE(w->FilePath().isEmpty());
    ASSERT_TRUE(w->DoDownload());
    EXPECT_EQ(w->FilePath(), first);
    EXPECT_EQ(QDir(TWallpaperBase::DownloadFolder).entryList(QDir::Files).size(), 1);

    // An HTML answer is rejected and removed; so is nothing left behind on 404.
    Srv.SetHtml(QStringLiteral("/pics/sky.png"), "<html><body>no</body></html>");
    QFile::remove(first);
    EXPECT_FALSE(w->DoDownload());
    EXPECT_TRUE(w->FailedDownload);
    EXPECT_TRUE(w->FilePath().isEmpty());
    EXPECT_TRUE(QDir(TWallpaperBase::DownloadFolder).entryList(QDir::Files).isEmpty());
    EXPECT_FALSE(w->CanRetryFailedDown());

    Srv.SetStatus(QStringLiteral("/pics/sky.png"), 404);
    EXPECT_FALSE(w->DoDownload());
    EXPECT_TRUE(QDir(TWallpaperBase::DownloadFolder).entryList(QDir::Files).isEmpty());
}

// A picture whose address names another kind ("pic.mp4") is kept under
// the extension of its content, in the foreground and in the background;
// the next download of the item writes that file again.
TEST_F(ItemDownload, AKeptPictureIsNamedByItsContent)
{
    const QByteArray jpeg = PictureFiles::Jpeg(NoiseImage(64, 48));
    Srv.SetOk(QStringLiteral("/pic.mp4"), jpeg, "video/mp4");
    for (const bool background : {false, true}) {
        for (const QString& f : QDir(TWallpaperBase::DownloadFolder).entryList(QDir::Files))
            QFile::remove(TWallpaperBase::DownloadFolder + f);
        auto w = TWallpaper::MakeWallpaper(Srv.Url(QStringLiteral("/pic.mp4")), false);
        for (int round = 0; round < 2; ++round) {
            if (background) {
                w->DoDownloadAsync(nullptr);
                w->WaitForDownload();
            } else {
                ASSERT_TRUE(w->DoDownload()) << round;
            }
            EXPECT_FALSE(w->FailedDownload) << background << round;
            EXPECT_TRUE(w->FilePath().endsWith(QLatin1String(".jpg"))) << w->FilePath().toStdString();
            EXPECT_TRUE(QFileInfo(w->FilePath()).isFile()) << background << round;
            EXPECT_EQ(QDir(TWallpaperBase::DownloadFolder).entryList(QDir::Files), QStringList{QFileInfo(w->FilePath()).fileName()})
                << background << round;
        }
    }
}

TEST_F(ItemDownload, BackgroundDownloadCompletesOnTheMainThread)
{
    Srv.Set(QStringLiteral("/slow.png"), [&] {
        LocalHttpServer::Response r;
        r.Body = Pic;
        r.DelayMs = 150;
        return r;
    }());
    auto w = TWallpaper::MakeWallpaper(Srv.Url(QStringLiteral("/slow.png")), false);
    int calls = 0;
    bool onMain = false;
    w->DoDownloadAsync([&] { ++calls; onMain = IsMainThread(); });
    EXPECT_TRUE(w->Downloading);
    w->DoDownloadAsync([&] { calls += 100; });  // ignored while downloading
    w->WaitForDownload();
    EXPECT_FALSE(w->Downloading);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(onMain);
    EXPECT_FALSE(w->FailedDownload);
    EXPECT_EQ(w->FileSize(), Pic.size());
    EXPECT_TRUE(QFileInfo(w->FilePath()).isFile());
    EXPECT_EQ(Srv.Hits(QStringLiteral("/slow.png")), 1);
}

TEST_F(ItemDownload, ItemFreedDuringItsDownloadIsLeftAlone)
{
    Srv.Set(QStringLiteral("/slow.png"), [&] {
        LocalHttpServer::Response r;
        r.Body = Pic;
        r.DelayMs = 100;
        return r;
    }());
    bool called = false;
    {
        auto w = TWallpaper::MakeWallpaper(Srv.Url(QStringLiteral("/slow.png")), false);
        w->DoDownloadAsync([&] { called = true; });
    }
    QElapsedTimer t;
    t.start();
    while (Srv.Hits(QStringLiteral("/slow.png")) == 0 && t.elapsed() < kEventLimitMs)
        QThread::msleep(10);
    QThread::msleep(300);
    ProcessPendingEvents();
    EXPECT_FALSE(called);
}

}  // namespace

// ---------------------------------------------------------------- picture

namespace {

class ItemPicture : public WallpaperItem {
protected:
    // A local, non-inheriting item of a W x H PNG filled with Color.
    std::unique_ptr<TWallpaper> Picture(int W, int H, QRgb Color)
    {
        QImage img(W, H, QImage::Format_RGB32);
        img.fill(Color);
        const QString path = PathOf(QStringLiteral("pic%1x%2.png").arg(W).arg(H));
        EXPECT_TRUE(img.save(path, "PNG"));
        auto w = TWallpaper::MakeWallpaper(path, false);
        w->SetInheritProp(false);
        return w;
    }
};

TEST_F(ItemPicture, ExactSizeSkipsFittingButTurnsAndEnhances)
{
    auto w = Picture(40, 30, qRgb(200, 100, 50));
    w->SpatialParams->Rotation = rtRight;
    w->ColEnhance->Darkness = 127;
    std::unique_ptr<TBitmap> b = w->LoadFromFile(40, 30);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->Width(), 30);
    EXPECT_EQ(b->Height(), 40);
    const QRgb px = b->Image().pixel(15, 20);
    EXPECT_EQ(qRed(px), 200 - 200 * 127 / 255);
    EXPECT_EQ(qGreen(px), 100 - 100 * 127 / 255);
}

TEST_F(ItemPicture, LargerPictureIsFittedAndCroppedToTheOutput)
{
    auto w = Picture(400, 100, qRgb(10, 20, 30));
    std::unique_ptr<TBitmap> b = w->LoadFromFile(100, 100);
    ASSERT_TRUE(b);
    EXPECT_LE(b->Width(), 100);
    EXPECT_LE(b->Height(), 100);
}

TEST_F(ItemPicture, SmallPictureOverItsBlurredBackdrop)
{
    auto w = Picture(50, 40, qRgb(250, 250, 250));
    w->TileParams->TileAuto = false;
    w->TileParams->BlurBackdrop = true;
    std::unique_ptr<TBitmap> b = w->LoadFromFile(100, 80);
    ASSERT_TRUE(b);
    ASSERT_EQ(b->Width(), 100);
    ASSERT_EQ(b->Height(), 80);
    const QImage& img = b->Image();
    // Picture 50 x 40 plus 2-pixel frame = 54 x 44 at (23, 18).
    EXPECT_EQ(img.pixel(50, 40), qRgb(250, 250, 250));
    EXPECT_EQ(qRed(img.pixel(23, 40)), 0);
    EXPECT_EQ(qRed(img.pixel(24, 40)), 0);
    EXPECT_EQ(qRed(img.pixel(25, 40)), 0);  // the frame's line on the picture's edge
    EXPECT_EQ(img.pixel(26, 40), qRgb(250, 250, 250));
    // The backdrop is the same picture, darkened.
    const int edge = qRed(img.pixel(5, 5));
    EXPECT_EQ(edge, 250 - 250 * 15 / 255);
}

// The backdrop of a thin picture is made of the part the fill shows, scaled
// to the output: what it holds is bounded by the output, not by the
// picture's proportions (a fill of the whole 40 x 3000 picture would be
// 480 x 36000).
TEST_F(ItemPicture, BackdropOfAThinPictureHoldsNoMoreThanTheOutput)
{
    auto w = Picture(40, 3000, qRgb(250, 250, 250));
    w->TileParams->TileAuto = false;
    w->TileParams->BlurBackdrop = true;
    AllocWatch watch;
    std::unique_ptr<TBitmap> b = w->LoadFromFile(480, 270);
    const size_t largest = watch.Largest();
    ASSERT_TRUE(b);
    ASSERT_EQ(b->Width(), 480);
    ASSERT_EQ(b->Height(), 270);
    EXPECT_LT(largest, size_t(2) << 20);
    // The picture in the middle, the backdrop its colour darkened beside it.
    EXPECT_EQ(b->Image().pixel(240, 135), qRgb(250, 250, 250));
    EXPECT_EQ(qRed(b->Image().pixel(5, 5)), 250 - 250 * 15 / 255);
}

TEST_F(ItemPicture, ReducedDecodeOnlyWhereTheFitShrinksAndItLooksTheSame)
{
    // A JPEG and a PNG of its full decode, each fitted from the reduction it
    // picks (the JPEG's in the DCT, the PNG's a box average).
    QImage src(1280, 720, QImage::Format_RGB32);
    for (int y = 0; y < src.height(); ++y)
        for (int x = 0; x < src.width(); ++x)
            src.setPixel(x, y, qRgb(x * 255 / 1279, y * 255 / 719, (x / 160 + y / 90) % 2 ? 200 : 60));
    const QString jpg = PathOf(QStringLiteral("big.jpg"));
    ASSERT_TRUE(src.save(jpg, "JPG", 95));
    const QString png = PathOf(QStringLiteral("big.png"));
    {
        std::unique_ptr<TBitmap> full = LoadPicture(jpg, TPictureRequest::Whole()).Bitmap;
        ASSERT_TRUE(full && full->Image().save(png, "PNG"));
    }
    const struct {
        const char* what;
        TResizeOp op;
        float zoom;
        QSize out;
        int reduction;
    } cases[] = {
        {"fill", roFill, 1, {320, 180}, 2},
        // Fitted 320 x 180: a quarter covers it.
        {"fit", roFit, 1, {320, 240}, 2},
        {"fit, exact", roFit, 1, {320, 180}, 2},
        {"stretch", roStretch, 1, {640, 200}, 1},
        {"automatic", roAutoDetect, 1, {640, 360}, 1},
        {"fill, larger output", roFill, 1, {1920, 1080}, 0},
        {"centre at 1:1", roNone, 1, {320, 180}, 0},
        // 256 x 144 of the picture's own size: a quarter covers it.
        {"custom zoom", roCustom, 0.2f, {320, 180}, 2},
    };
    for (const auto& c : cases) {
        auto a = TWallpaper::MakeWallpaper(jpg, false);
        auto b = TWallpaper::MakeWallpaper(png, false);
        for (TWallpaper* w : {a.get(), b.get()}) {
            w->SetInheritProp(false);
            w->ResizeParams->ResizeOpp = c.op;
            w->ResizeParams->CustomZoom = c.zoom;
        }
        EXPECT_EQ(a->DecodeReduction(c.out.width(), c.out.height()), c.reduction) << c.what;
        std::unique_ptr<TBitmap> ra = a->LoadFromFile(c.out.width(), c.out.height());
        std::unique_ptr<TBitmap> rb = b->LoadFromFile(c.out.width(), c.out.height());
        ASSERT_TRUE(ra && rb) << c.what;
        ASSERT_EQ(ra->Image().size(), rb->Image().size()) << c.what;
        const QImage ia = ra->Image().convertToFormat(QImage::Format_RGB32);
        const QImage ib = rb->Image().convertToFormat(QImage::Format_RGB32);
        int64_t sum = 0;
        int worst = 0;
        for (int y = 0; y < ia.height(); ++y)
            for (int x = 0; x < ia.width(); ++x) {
                const QRgb pa = ia.pixel(x, y), pb = ib.pixel(x, y);
                for (int d : {qRed(pa) - qRed(pb), qGreen(pa) - qGreen(pb), qBlue(pa) - qBlue(pb)}) {
                    sum += std::abs(d);
                    worst = std::max(worst, std::abs(d));
                }
            }
        const double mean = double(sum) / (3.0 * ia.width() * ia.height());
        // Full-size decodes are the same pixels; reduced ones within 2 levels
        // on average (the squares' edges differ most).
        if (c.reduction == 0)
            EXPECT_EQ(worst, 0) << c.what;
        EXPECT_LE(mean, 2.0) << c.what;
    }
}

// The framing (fit, zoom, crop) comes from the picture's own size, then the
// decode is reduced to cover it: square pictures of every format and size
// are framed the same on a 960 x 540 output, whatever reduction they decode
// at (1500 at a half and 3000 at a quarter come out 750 wide, below the
// output: judged on that size, the automatic fit would think it enlarging
// and drop its tolerance).
TEST_F(ItemPicture, SameFramingAtEveryReduction)
{
    using namespace PictureFiles;
    const struct {
        const char* what;
        int side;
        char format;  // p PNG, j JPEG, k JPEG 2000, w WebP
    } pictures[] = {
        {"PNG 1000, whole", 1000, 'p'},
        {"PNG 1500, a half", 1500, 'p'},
        {"PNG 3000, a quarter", 3000, 'p'},
        {"JPEG 1500, a half", 1500, 'j'},
        {"JPEG 3000, a quarter", 3000, 'j'},
        {"JPEG 2000 1500, a half", 1500, 'k'},
        {"WebP 3000, a quarter", 3000, 'w'},
    };
    const struct {
        const char* what;
        TResizeOp op;
        float zoom;
        QSize shown;
    } framings[] = {
        // Fit to 540 high plus the 10 % tolerance: 594 x 594, cut to 540 high.
        {"automatic", roAutoDetect, 1, {594, 540}},
        {"fill", roFill, 1, {960, 540}},
        {"fit", roFit, 1, {540, 540}},
        // A fifth of the picture's own size.
        {"custom zoom", roCustom, 0.2f, {}},
    };
    QList<QImage> first;
    for (const auto& f : framings) {
        QImage reference;
        for (const auto& p : pictures) {
            const QImage src = Smooth(p.side, p.side);
            const QString path = PathOf(QStringLiteral("%1-%2.pic").arg(p.format).arg(p.side));
            const QByteArray bytes = p.format == 'p' ? Png(src)
                                     : p.format == 'j' ? Jpeg(src, 92)
                                     : p.format == 'k' ? Jpeg2000(src, true)
                                                       : WebPLossy(src, 90);
            if (!QFileInfo::exists(path)) ASSERT_TRUE(PictureFiles::WriteFile(path, bytes)) << p.what;
            auto w = TWallpaper::MakeWallpaper(path, false);
            w->SetInheritProp(false);
            w->ResizeParams->ResizeOpp = f.op;
            w->ResizeParams->CustomZoom = f.zoom;
            std::unique_ptr<TBitmap> b = w->LoadFromFile(960, 540);
            ASSERT_TRUE(b) << f.what << ", " << p.what;
            const QSize zoomed = PercentSizeX(QSize(p.side, p.side), f.zoom);
            const QSize expected = f.shown.isEmpty() ? zoomed.boundedTo(QSize(960, 540)) : f.shown;
            EXPECT_EQ(b->Image().size(), expected) << f.what << ", " << p.what;
            if (!f.shown.isEmpty()) {
                // The same part of the picture: the smooth ramp within a few levels.
                const QImage img = b->Image().convertToFormat(QImage::Format_RGB32);
                if (reference.isNull()) {
                    reference = img;
                } else if (img.size() == reference.size()) {
                    int64_t sum = 0;
                    for (int y = 0; y < img.height(); ++y)
                        for (int x = 0; x < img.width(); ++x) {
                            const QRgb a = img.pixel(x, y), r = reference.pixel(x, y);
                            sum += std::abs(qRed(a) - qRed(r)) + std::abs(qGreen(a) - qGreen(r)) + std::abs(qBlue(a) - qBlue(r));
                        }
                    EXPECT_LE(double(sum) / (3.0 * img.width() * img.height()), 3.0) << f.what << ", " << p.what;
                }
            }
        }
    }
}

// A custom zoom of a picture whose whole decode the budget refuses is shown:
// decoded reduced to cover the zoomed size.
TEST_F(ItemPicture, SmallZoomOfAPictureOverTheBudgetIsShown)
{
    struct BudgetGuard {
        ~BudgetGuard() { SetDecodeBudgetBytes(0); }
    } guard;
    const QString png = PathOf(QStringLiteral("big.png"));
    ASSERT_TRUE(PictureFiles::WriteFile(png, PictureFiles::Png(PictureFiles::Smooth(4000, 4000))));
    SetDecodeBudgetBytes(int64_t(24) << 20);  // below the whole 64 MB
    auto w = TWallpaper::MakeWallpaper(png, false);
    w->SetInheritProp(false);
    w->ResizeParams->ResizeOpp = roCustom;
    w->ResizeParams->CustomZoom = 0.05f;
    std::unique_ptr<TBitmap> b = w->LoadFromFile(1920, 1080);
    ASSERT_TRUE(b) << "refused";
    EXPECT_EQ(b->Image().size(), PercentSizeX(QSize(4000, 4000), 0.05f));
    EXPECT_EQ(w->DecodeReduction(1920, 1080), 3);
}

// Shown unscaled, or zoomed when the whole picture is more than the decode
// budget holds, a PNG or JPEG larger than the monitor is decoded only in the
// part the monitor shows: no allocation as large as the whole picture, and
// the monitor's pixels those of the whole decode (1:1: the same; zoomed:
// resampled from the part, within a level on average).
TEST_F(ItemPicture, ShownUnscaledOrZoomedOnlyThePartShownIsDecoded)
{
    struct BudgetGuard {
        ~BudgetGuard() { SetDecodeBudgetBytes(0); }
    } guard;
    const QImage src = PictureFiles::Ramp(1600, 1000, 7);
    const QString png = PathOf(QStringLiteral("wide.png"));
    const QString jpg = PathOf(QStringLiteral("wide.jpg"));
    ASSERT_TRUE(src.save(png, "PNG"));
    ASSERT_TRUE(PictureFiles::WriteFile(jpg, PictureFiles::Jpeg(src, 90)));
    constexpr size_t kWhole = size_t(1600) * 1000 * 4;
    const int64_t kSmallBudget = 4 << 20;  // below the whole picture
    const struct {
        const char* what;
        QString file;
        TResizeOp op;
        float zoom;
        QSize out;
        TRotateSense turn;
    } cases[] = {
        {"PNG 1:1", png, roNone, 1, {640, 360}, rtNone},
        {"PNG 1:1, odd output", png, roNone, 1, {641, 359}, rtNone},
        {"PNG 1:1, turned left after the crop", png, roNone, 1, {640, 360}, rtLeft},
        {"JPEG 1:1", jpg, roNone, 1, {640, 360}, rtNone},
        {"PNG custom zoom of 1 (as 1:1)", png, roCustom, 1, {640, 360}, rtNone},
        {"PNG zoomed 150 %", png, roCustom, 1.5f, {640, 360}, rtNone},
        {"PNG zoomed 50 %", png, roCustom, 0.5f, {640, 360}, rtNone},
        {"JPEG zoomed 200 %", jpg, roCustom, 2, {640, 360}, rtNone},
    };
    for (const auto& c : cases) {
        auto w = TWallpaper::MakeWallpaper(c.file, false);
        w->SetInheritProp(false);
        w->ResizeParams->ResizeOpp = c.op;
        w->ResizeParams->CustomZoom = c.zoom;
        w->SpatialParams->Rotation = c.turn;
        // What the whole decode gives: with the whole in the budget, the
        // zoom decodes it whole; unscaled, the whole picture's centre.
        std::unique_ptr<TBitmap> whole = w->LoadFromFile(c.out.width(), c.out.height());
        ASSERT_TRUE(whole) << c.what;
        const bool zoomed = c.op == roCustom && c.zoom != 1;
        if (!zoomed) {
            std::unique_ptr<TBitmap> full = LoadPicture(c.file, TPictureRequest::Whole()).Bitmap;
            ASSERT_TRUE(full) << c.what;
            const QImage centre = full->Image().copy((1600 - c.out.width()) / 2, (1000 - c.out.height()) / 2,
                                                     c.out.width(), c.out.height());
            const QImage turned = c.turn == rtLeft ? centre.transformed(QTransform().rotate(270)) : centre;
            EXPECT_EQ(whole->Image().convertToFormat(QImage::Format_RGB32), turned.convertToFormat(QImage::Format_RGB32))
                << c.what;
        }
        SetDecodeBudgetBytes(kSmallBudget);
        std::unique_ptr<TBitmap> part;
        size_t largest = 0;
        {
            AllocWatch watch;
            part = w->LoadFromFile(c.out.width(), c.out.height());
            largest = watch.Largest();
        }
        SetDecodeBudgetBytes(0);
        ASSERT_TRUE(part) << c.what;
        EXPECT_FALSE(w->IsInvalid()) << c.what;
        EXPECT_LT(largest, kWhole) << c.what;
        ASSERT_EQ(part->Image().size(), whole->Image().size()) << c.what;
        const PictureFiles::Diff d = PictureFiles::Compare(part->Image(), whole->Image());
        if (zoomed) {
            EXPECT_LE(d.Mean, 1.0) << c.what;
        } else {
            EXPECT_EQ(d.Max, 0) << c.what;
        }
    }
}

// The backdrop of a wide picture is made of the part its fill shows, the
// centre: red ends and a blue middle give a blue backdrop.
TEST_F(ItemPicture, BackdropOfAWidePictureIsItsCentre)
{
    QImage img(3000, 40, QImage::Format_RGB32);
    img.fill(qRgb(220, 0, 0));
    for (int y = 0; y < img.height(); ++y)
        for (int x = 1000; x < 2000; ++x) img.setPixel(x, y, qRgb(0, 0, 220));
    const QString path = PathOf(QStringLiteral("wide-ends.png"));
    ASSERT_TRUE(img.save(path, "PNG"));
    auto w = TWallpaper::MakeWallpaper(path, false);
    w->SetInheritProp(false);
    w->TileParams->TileAuto = false;
    w->TileParams->BlurBackdrop = true;
    std::unique_ptr<TBitmap> b = w->LoadFromFile(480, 270);
    ASSERT_TRUE(b);
    ASSERT_EQ(b->Image().size(), QSize(480, 270));
    for (const QPoint at : {QPoint(5, 5), QPoint(474, 5), QPoint(240, 264)}) {
        const QRgb px = b->Image().pixel(at);
        EXPECT_EQ(qRed(px), 0) << at.x() << "," << at.y();
        EXPECT_EQ(qBlue(px), 220 - 220 * 15 / 255) << at.x() << "," << at.y();
    }
}

// An item of File at a custom zoom, flipped and mirrored as asked.
std::unique_ptr<TWallpaper> Zoomed(const QString& File, float Zoom, bool Flip, bool Mirror)
{
    auto w = TWallpaper::MakeWallpaper(File, false);
    w->SetInheritProp(false);
    w->ResizeParams->ResizeOpp = roCustom;
    w->ResizeParams->CustomZoom = Zoom;
    w->SpatialParams->Flip = Flip;
    w->SpatialParams->Mirror = Mirror;
    return w;
}

// A custom zoom shows the part of the zoomed picture its output holds: the
// pixels of the whole picture zoomed, then cut to the output's centre
// (computed here from a full decode), made from the part of the picture it
// reads, never from the whole enlargement. Flipped or mirrored, the same
// part of the turned picture, made from the columns it reads turned. In a
// format whose header tells no size, the whole picture is decoded, then
// only that part zoomed. Below 1 the zoomed picture is made whole (a
// reduced decode), or its part from the reduced picture.
TEST_F(ItemPicture, ZoomShowsThePartOfTheZoomedPictureTheOutputHolds)
{
    using namespace PictureFiles;
    const QImage src = Ramp(400, 240, 3);
    const QString png = PathOf(QStringLiteral("zoom.png"));
    const QString jpg = PathOf(QStringLiteral("zoom.jpg"));
    const QString bmp = PathOf(QStringLiteral("zoom.bmp"));
    ASSERT_TRUE(PictureFiles::WriteFile(png, Png(src)));
    ASSERT_TRUE(PictureFiles::WriteFile(jpg, Jpeg(src, 95)));
    ASSERT_TRUE(PictureFiles::WriteFile(bmp, Bmp(src)));
    const QSize out(160, 90);
    const struct {
        const char* what;
        QString file;
        float zoom;
        bool flip, mirror;
        bool exact;  // the whole picture's pixels; else within a level (a reduced decode)
    } cases[] = {
        {"PNG zoom 2", png, 2, false, false, true},
        {"PNG zoom 4", png, 4, false, false, true},
        {"PNG zoom 20", png, 20, false, false, true},
        {"PNG zoom 1.5", png, 1.5f, false, false, true},
        {"PNG zoom 2.3: an odd margin each side", png, 2.3f, false, false, true},
        {"JPEG zoom 3", jpg, 3, false, false, true},
        {"JPEG zoom 20", jpg, 20, false, false, true},
        {"BMP (no size in a header) zoom 4", bmp, 4, false, false, true},
        {"PNG flipped, zoom 2", png, 2, true, false, true},
        {"PNG flipped, zoom 2.3", png, 2.3f, true, false, true},
        {"PNG flipped, zoom 20", png, 20, true, false, true},
        {"JPEG flipped, zoom 3", jpg, 3, true, false, true},
        {"BMP flipped, zoom 4", bmp, 4, true, false, true},
        {"PNG mirrored, zoom 2: the window holds the seam", png, 2, false, true, true},
        {"PNG mirrored, zoom 20", png, 20, false, true, true},
        {"PNG flipped and mirrored, zoom 3", png, 3, true, true, true},
        {"PNG flipped, zoom 1: the centre", png, 1, true, false, true},
        {"PNG mirrored, zoom 1: the centre", png, 1, false, true, true},
        {"PNG flipped, zoom 0.6, cut at full size", png, 0.6f, true, false, false},
        {"PNG mirrored, zoom 0.6, cut at full size", png, 0.6f, false, true, false},
        {"PNG zoom 0.6, cut", png, 0.6f, false, false, false},
        {"PNG flipped, zoom 0.45, cut from the half picture", png, 0.45f, true, false, false},
        {"PNG mirrored, zoom 0.45, cut from the half picture", png, 0.45f, false, true, false},
        {"PNG zoom 0.3, whole", png, 0.3f, false, false, false},
        {"PNG flipped, zoom 0.3, whole", png, 0.3f, true, false, false},
        {"PNG zoom 0.05, whole", png, 0.05f, false, false, false},
    };
    for (const auto& c : cases) {
        auto w = Zoomed(c.file, c.zoom, c.flip, c.mirror);
        std::unique_ptr<TBitmap> b = w->LoadFromFile(out.width(), out.height());
        ASSERT_TRUE(b) << c.what;
        // The reference: the whole picture decoded, (flipped, mirrored,) zoomed whole, cut.
        std::unique_ptr<TBitmap> full = LoadPicture(c.file, TPictureRequest::Whole()).Bitmap;
        ASSERT_TRUE(full) << c.what;
        QImage ref = full->Image().convertToFormat(QImage::Format_RGB32);
        if (c.flip) FlipRight(&ref);
        if (c.mirror) MirrorRightHalf(ref);
        const QSize zoomed = PercentSizeX(ref.size(), c.zoom);
        Stretch(&ref, zoomed.width(), zoomed.height());
        CropBitmap(&ref, std::min(out.width(), ref.width()), std::min(out.height(), ref.height()));
        const QImage got = b->Image().convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(got.size(), ref.size()) << c.what;
        const Diff d = Compare(got, ref.convertToFormat(QImage::Format_RGB32));
        if (c.exact)
            EXPECT_EQ(d.Max, 0) << c.what;
        else
            EXPECT_LE(d.Mean, 1.5) << c.what;
    }
}

// Whatever the zoom, what a zoomed picture holds is bounded by the output:
// zoom 20 of a picture 8 times the output shows its part with no
// allocation or reservation near the picture's size, let alone the
// enlargement's (which is more than any memory).
TEST_F(ItemPicture, ZoomHoldsNoMoreThanTheOutputWhateverTheZoom)
{
    using namespace PictureFiles;
    const QImage src = Ramp(1280, 720, 5);
    const QString jpg = PathOf(QStringLiteral("big-zoom.jpg"));
    const QString png = PathOf(QStringLiteral("big-zoom.png"));
    const QString bmp = PathOf(QStringLiteral("big-zoom.bmp"));
    const QString thin = PathOf(QStringLiteral("thin-zoom.png"));
    ASSERT_TRUE(PictureFiles::WriteFile(jpg, Jpeg(src, 90)));
    ASSERT_TRUE(PictureFiles::WriteFile(png, Png(src)));
    ASSERT_TRUE(PictureFiles::WriteFile(bmp, Bmp(src)));
    ASSERT_TRUE(PictureFiles::WriteFile(thin, Png(Ramp(1280, 10, 2))));
    const QSize out(480, 270);
    const size_t kOutput = size_t(out.width()) * out.height() * 4;
    const size_t kPicture = size_t(src.width()) * src.height() * 4;
    const struct {
        const char* what;
        QString file;
        float zoom;
        bool flip, mirror;
        QSize shown;
        size_t most;       // the largest allocation
        size_t reserved;   // the largest reservation of the decode budget (0: not checked)
    } cases[] = {
        // At zoom 2 the part read is a quarter of the picture; at 20 a few dozen pixels.
        {"JPEG zoom 2", jpg, 2, false, false, out, 2 * kOutput, kOutput},
        {"JPEG zoom 4", jpg, 4, false, false, out, 2 * kOutput, kOutput},
        {"JPEG zoom 20", jpg, 20, false, false, out, 2 * kOutput, kOutput},
        {"PNG zoom 2", png, 2, false, false, out, 2 * kOutput, kOutput},
        {"PNG zoom 4", png, 4, false, false, out, 2 * kOutput, kOutput},
        {"PNG zoom 20", png, 20, false, false, out, 2 * kOutput, kOutput},
        // Turned, the same part of the picture is read, mirrored.
        {"JPEG flipped, zoom 2", jpg, 2, true, false, out, 2 * kOutput, kOutput},
        {"PNG flipped, zoom 2", png, 2, true, false, out, 2 * kOutput, kOutput},
        {"PNG flipped, zoom 20", png, 20, true, false, out, 2 * kOutput, kOutput},
        {"PNG mirrored, zoom 2", png, 2, false, true, out, 2 * kOutput, kOutput},
        {"PNG flipped and mirrored, zoom 20", png, 20, true, true, out, 2 * kOutput, kOutput},
        // The centre a PNG's part decode reads is a little more than the output.
        {"PNG flipped, zoom 1: the centre", png, 1, true, false, out, 2 * kOutput, 2 * kOutput},
        {"JPEG mirrored, zoom 1: the centre", jpg, 1, false, true, out, 2 * kOutput, 2 * kOutput},
        // Wider than the output only: 25600 x 200 zoomed, the window 480 x 200.
        {"PNG 1280 x 10, zoom 20", thin, 20, false, false, {480, 200}, 2 * kOutput, kOutput},
        // No size in its header: decoded whole, then only the window zoomed.
        {"BMP zoom 20", bmp, 20, false, false, out, 2 * kPicture, 0},
        {"BMP flipped, zoom 20", bmp, 20, true, false, out, 2 * kPicture, 0},
    };
    DecodeReserves reserves;
    std::atomic<int64_t>& largestReserve = DecodeReserves::Largest();
    for (const auto& c : cases) {
        auto w = Zoomed(c.file, c.zoom, c.flip, c.mirror);
        largestReserve = 0;
        std::unique_ptr<TBitmap> b;
        size_t largest = 0;
        {
            AllocWatch watch;
            b = w->LoadFromFile(out.width(), out.height());
            largest = watch.Largest();
        }
        ASSERT_TRUE(b) << c.what;
        EXPECT_EQ(b->Image().size(), c.shown) << c.what;
        EXPECT_LE(largest, c.most) << c.what;
        if (c.reserved > 0) EXPECT_LE(largestReserve.load(), int64_t(c.reserved)) << c.what;
    }
}

// The ways a picture is turned.
const struct {
    const char* what;
    bool flip, mirror;
} kTurns[] = {
    {"flipped", true, false},
    {"mirrored", false, true},
    {"flipped and mirrored", true, true},
};

// Zoomed below 1 and flipped or mirrored, the picture is made from its
// reduced decode when that holds fewer pixels than the part the window
// reads at full size: the decode reserves the reduced picture's bytes.
TEST_F(ItemPicture, ATurnedZoomBelowOneDecodesTheReducedPicture)
{
    using namespace PictureFiles;
    const QString png = PathOf(QStringLiteral("reduced-turned.png"));
    ASSERT_TRUE(PictureFiles::WriteFile(png, Png(Ramp(1280, 720, 5))));
    // Zoom 0.45: 576 x 324 zoomed, the window 480 x 270 reads about
    // 1070 x 603 of the picture at full size (mirrored, its columns folded:
    // about 534 x 603), 640 x 360 of its half; the reduced decode reserves
    // the half picture and a few rows beside it.
    const int64_t half = int64_t(640) * 360 * 4;
    DecodeReserves reserves;
    for (const auto& c : kTurns) {
        auto w = Zoomed(png, 0.45f, c.flip, c.mirror);
        ASSERT_EQ(w->DecodeReduction(480, 270), 1) << c.what;
        DecodeReserves::Largest() = 0;
        std::unique_ptr<TBitmap> b = w->LoadFromFile(480, 270);
        ASSERT_TRUE(b) << c.what;
        EXPECT_EQ(b->Image().size(), QSize(480, 270)) << c.what;
        const int64_t reserved = DecodeReserves::Largest().load();
        EXPECT_GE(reserved, half) << c.what << ": not the half picture";
        EXPECT_LE(reserved, half + half / 4) << c.what << ": more than the half picture's decode";
    }
}

// A flipped or mirrored picture the fit frames whole is turned in the
// decode's own pixels: nothing beside them as large as the picture.
TEST_F(ItemPicture, AWholePictureIsTurnedInItsOwnPixels)
{
    const QImage src = PictureFiles::Ramp(1600, 1000, 2);
    const QString png = PathOf(QStringLiteral("turned-whole.png"));
    const QByteArray bytes = PictureFiles::Png(src);
    ASSERT_TRUE(PictureFiles::WriteFile(png, bytes));
    const size_t picture = size_t(1600) * 1000 * 4;
    for (const auto& c : kTurns) {
        auto w = TWallpaper::MakeWallpaper(png, false);
        w->SetInheritProp(false);
        w->ResizeParams->ResizeOpp = roNone;
        w->SpatialParams->Flip = c.flip;
        w->SpatialParams->Mirror = c.mirror;
        std::unique_ptr<TBitmap> b;
        size_t total = 0;
        {
            AllocWatch watch;
            b = w->LoadFromFile(1600, 1000);
            total = watch.Total();
        }
        ASSERT_TRUE(b) << c.what;
        QImage want = src;
        if (c.flip) FlipRight(&want);
        if (c.mirror) MirrorRightHalf(want);
        EXPECT_EQ(PictureFiles::Compare(b->Image(), want).Max, 0) << c.what;
        // The decoded picture, the file's bytes and rows: no second picture.
        EXPECT_LT(total, picture + picture / 2 + size_t(bytes.size())) << c.what;
    }
}

namespace {

// The fit's header hook of the test below: each call puts the next of
// gSwaps over the file fitted (renamed into place), until none is left.
QStringList gSwaps;

void SwapPicture(const QString& File)
{
    if (gSwaps.isEmpty()) return;
    const QString from = gSwaps.takeFirst();
    const QString part = File + QStringLiteral(".new");
    QFile::remove(part);
    if (!QFile::copy(from, part)) return;
    std::rename(QFile::encodeName(part).constData(), QFile::encodeName(File).constData());
}

struct HeaderHook {
    explicit HeaderHook(QStringList Swaps)
    {
        gSwaps = std::move(Swaps);
        TWallpaperBase::SetFitHeaderHook(&SwapPicture);
    }
    ~HeaderHook()
    {
        TWallpaperBase::SetFitHeaderHook(nullptr);
        gSwaps.clear();
    }
};

}  // namespace

// A file replaced by a picture of another size between the fit's header
// read and its decode (an online item downloaded again, a synced folder)
// is drawn as it now is: the fit equals that of the new picture, in every
// framing that decodes a part of it (flipped, mirrored, zoomed, centred);
// replaced once more after that, it is not drawn. Never a read past the
// part decoded, never an assertion.
TEST_F(ItemPicture, AFileReplacedAfterItsHeaderWasReadIsDrawnAsItNowIs)
{
    using namespace PictureFiles;
    const QString square = PathOf(QStringLiteral("square.png"));
    const QString wide = PathOf(QStringLiteral("wide.png"));
    ASSERT_TRUE(PictureFiles::WriteFile(square, Png(Ramp(800, 800, 1))));
    ASSERT_TRUE(PictureFiles::WriteFile(wide, Png(Ramp(800, 348, 2))));
    const QString shown = PathOf(QStringLiteral("shown.png"));
    const QSize out(384, 216);
    const struct {
        const char* what;
        float zoom;  // 0: 1:1
        bool flip, mirror;
    } framings[] = {
        {"mirrored, zoom 2", 2, false, true},
        {"flipped, zoom 2", 2, true, false},
        {"flipped and mirrored, zoom 2", 2, true, true},
        {"flipped, zoom 0.45", 0.45f, true, false},
        {"mirrored, 1:1", 0, false, true},
        {"flipped, 1:1", 0, true, false},
        {"zoom 2", 2, false, false},
        {"1:1", 0, false, false},
    };
    const struct {
        const char* what;
        QString before, after;
    } changes[] = {
        {"square replaced by wide", square, wide},
        {"wide replaced by square", wide, square},
    };
    const auto item = [&](const QString& File, float Zoom, bool Flip, bool Mirror) {
        auto w = Zoomed(File, Zoom == 0 ? 1 : Zoom, Flip, Mirror);
        if (Zoom == 0) w->ResizeParams->ResizeOpp = roNone;
        return w;
    };
    for (const auto& f : framings)
        for (const auto& c : changes) {
            const std::string what = std::string(f.what) + ", " + c.what;
            // What the new picture shows without a change.
            std::unique_ptr<TBitmap> want = item(c.after, f.zoom, f.flip, f.mirror)->LoadFromFile(out.width(), out.height());
            ASSERT_TRUE(want) << what;
            QFile::remove(shown);
            ASSERT_TRUE(QFile::copy(c.before, shown)) << what;
            auto w = item(shown, f.zoom, f.flip, f.mirror);
            std::unique_ptr<TBitmap> got;
            {
                HeaderHook hook({c.after});
                got = w->LoadFromFile(out.width(), out.height());
            }
            ASSERT_TRUE(got) << what << ": not drawn";
            ASSERT_EQ(got->Image().size(), want->Image().size()) << what;
            EXPECT_EQ(PictureFiles::Compare(got->Image(), want->Image()).Max, 0) << what;
            // Changed again after the second header read: nothing drawn.
            QFile::remove(shown);
            ASSERT_TRUE(QFile::copy(c.before, shown)) << what;
            {
                HeaderHook hook({c.after, c.before});
                EXPECT_FALSE(w->LoadFromFile(out.width(), out.height())) << what << ": changed twice";
            }
        }
}

// A picture with alpha is shown over the background colour its fit is
// given (the monitor's), never with the colour stored under its
// transparent pixels, in every framing: each fit equals the same fit of
// the picture already shown over that colour (written opaque by the same
// encoder), within the rounding of a reduced or resampled decode.
TEST_F(ItemPicture, TransparencyIsShownOverTheBackgroundColourInEveryFraming)
{
    using namespace PictureFiles;
    const QRgb under = qRgb(30, 90, 200);
    const TColor background = FromQColor(QColor(under));
    const QSize size(640, 360);
    const struct {
        const char* what;
        const char* ext;
        QRgb stored;
        std::function<QByteArray(const QImage&)> encode;
        // Its reduced decode filters each channel alone (JPEG 2000's lower
        // resolution levels): pixels along the edges of alpha 0 take some
        // of the colour stored there, and only the mean is compared.
        bool channelsReducedAlone = false;
    } files[] = {
        {"PNG (Qt's writer on libpng), white under alpha 0", "png", qRgb(255, 255, 255), [](const QImage& I) { return Png(I); }},
        {"PNG, black under alpha 0", "png", qRgb(0, 0, 0), [](const QImage& I) { return Png(I); }},
        {"lossless WebP (libwebp)", "webp", qRgb(255, 255, 255), [](const QImage& I) { return WebPLossless(I); }},
        {"TIFF (Qt's writer)", "tif", qRgb(255, 255, 255), [](const QImage& I) { return QtEncoded(I, "TIFF"); }},
        {"JPEG 2000 (OpenJPEG)", "jp2", qRgb(255, 255, 255), [](const QImage& I) { return Jpeg2000(I, true); }, true},
    };
    const struct {
        const char* what;
        TResizeOp op;
        float zoom;
        bool flip, mirror, backdrop;
        QSize out;
        bool reduced;  // decoded reduced
    } framings[] = {
        {"fit, from the half picture", roFit, 1, false, false, false, {320, 180}, true},
        // Odd sides: output pixels straddle the edges between alpha 0, 128 and 255.
        {"stretch, resampled while it decodes", roStretch, 1, false, false, false, {201, 151}, true},
        {"centre 1:1", roNone, 1, false, false, false, {320, 180}, false},
        {"centre 1:1, flipped", roNone, 1, true, false, false, {320, 180}, false},
        {"centre 1:1, mirrored", roNone, 1, false, true, false, {320, 180}, false},
        {"zoom 2", roCustom, 2, false, false, false, {320, 180}, false},
        {"zoom 2, flipped and mirrored", roCustom, 2, true, true, false, {320, 180}, false},
        {"zoom 0.45, flipped: from the reduced picture", roCustom, 0.45f, true, false, false, {160, 90}, true},
        {"whole, flipped and mirrored", roNone, 1, true, true, false, {640, 360}, false},
        {"smaller than the output, over its blurred backdrop", roFit, 1, false, false, true, {800, 450}, false},
    };
    for (const auto& f : files) {
        const QImage pic = HalfTransparent(size, f.stored);
        const QString path = PathOf(QStringLiteral("alpha-%1.%2").arg(qRed(f.stored)).arg(QLatin1String(f.ext)));
        const QString twin = PathOf(QStringLiteral("over-%1.%2").arg(qRed(f.stored)).arg(QLatin1String(f.ext)));
        ASSERT_TRUE(PictureFiles::WriteFile(path, f.encode(pic))) << f.what;
        ASSERT_TRUE(PictureFiles::WriteFile(twin, f.encode(ShownOver(pic, under)))) << f.what;
        for (const auto& fr : framings) {
            const std::string what = std::string(f.what) + ", " + fr.what;
            std::unique_ptr<TBitmap> shown[2];
            for (int i = 0; i < 2; ++i) {
                auto w = Zoomed(i == 0 ? path : twin, fr.zoom, fr.flip, fr.mirror);
                w->ResizeParams->ResizeOpp = fr.op;
                w->TileParams->TileAuto = false;
                w->TileParams->BlurBackdrop = fr.backdrop;
                shown[i] = w->LoadFromFile(fr.out.width(), fr.out.height(), background);
                ASSERT_TRUE(shown[i]) << what;
            }
            ASSERT_EQ(shown[0]->Image().size(), shown[1]->Image().size()) << what;
            const Diff d = Compare(shown[0]->Image(), shown[1]->Image());
            if (!(fr.reduced && f.channelsReducedAlone)) {
                EXPECT_LE(d.Max, 3) << what;
            }
            EXPECT_LE(d.Mean, 0.5) << what;
        }
    }
}

TEST_F(ItemPicture, UndecodableFileMarksTheItemInvalid)
{
    const QString path = PathOf(QStringLiteral("broken.png"));
    WriteFile(path, QByteArray(2000, 'x'));
    auto w = TWallpaper::MakeWallpaper(path, false);
    EXPECT_FALSE(w->LoadFromFile(100, 100));
    EXPECT_TRUE(w->IsInvalid());
    EXPECT_THROW(w->LoadFromFile(0, 100), EAssertionFailed);

    // Inheriting without a default wallpaper: skipped, not a crash.
    auto ok = Picture(10, 10, qRgb(1, 2, 3));
    ok->SetInheritProp(true);
    Default.reset();
    EXPECT_FALSE(ok->LoadFromFile(10, 10));
    Default = TWallpaper::CreateDefaultWallpaper();
}

}  // namespace
