#include <gtest/gtest.h>


#include "Platform/Bitmap.h"
#include "Platform/MainThread.h"
#include "Platform/Secrets.h"
#include "QuillCore/INIFile.h"
#include "QuillVcl/Graph/Loader.h"
#include "QuillVcl/Graph/Resize.h"
#include "VmAICache.h"
#include "VmAIMaskGen.h"
#include "VmAIEngineImpl.h"
#include "Vcl/Imaging/DecodeBudget.h"
#include "VmWallpaper.h"
#include "library/QuillVcl/Graph/PictureFiles.h"
#include "support/DecodeHold.h"
#include "support/FakeAIProvider.h"
#include "support/InsideABox.h"
#include "support/KeepAIProviders.h"
#include "support/ServiceSwap.h"
#include "support/TestAppData.h"
#include "support/WaitUntil.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QImage>
#include <QTemporaryDir>
#include <atomic>
#include <map>
#include <thread>

namespace {

// The live fake provider, and the script the next one starts with.
TFakeAIProvider* gFake = nullptr;
int gMade = 0;
std::deque<TFakeAIStep> gNextScript;
QSize gNextMaxRes{2048, 2048};

class TrackedFake : public TFakeAIProvider {
public:
    explicit TrackedFake(const RAISettings& s) : TFakeAIProvider(s)
    {
        Available = !s.APIKey.isEmpty() || s.ProviderType != ptStabilityAI; // as the hosted one
        Script = gNextScript;
        MaxRes = gNextMaxRes;
        gFake = this;
        ++gMade;
    }
    ~TrackedFake() override
    {
        if (gFake == this)
            gFake = nullptr;
    }
};

// A batch processor that counts its starts.
int gBatchStarts = 0;
class CountingBatch : public IVmAIBatchProcessor {
public:
    void Start(const QList<TAIMonitorSize>&, const QStringList&) override { ++gBatchStarts; }
    void Stop() override {}
    bool Running() const override { return false; }
};

const QRgb kPictureColour = qRgb(40, 90, 160);

class AIEngine : public ::testing::Test {
protected:
    KeepAIProviders KeepProviders;   // the makers found, put back after the test
    struct Monitor {
        int W = 0, H = 0;
        TBitmap Bmp;
        QString Still; // the still it shows now
        int Replaced = 0;
        bool Gone = false;
    };

    void SetUp() override
    {
        TestAppData();
        ASSERT_TRUE(Dir.isValid());
        TWallpaperBase::DownloadFolder = Dir.filePath(QStringLiteral("dl/"));
        Default = TWallpaper::CreateDefaultWallpaper();
        gFake = nullptr;
        gMade = 0;
        gBatchStarts = 0;
        gNextScript.clear();
        gNextMaxRes = QSize(2048, 2048);
        const auto make = [](const RAISettings& s) -> std::unique_ptr<TVmAIProvider> {
            return std::make_unique<TrackedFake>(s);
        };
        RegisterAIProvider(ptStabilityAI, make);
        RegisterAIProvider(ptComfyUI, make);
        RegisterAIProvider(ptSDWebUI, nullptr);
        SetAIBatchProcessorFactory([](TVmAIEngine&) { return std::make_unique<CountingBatch>(); });
    }

    void TearDown() override
    {
        Engine.reset();
        SetAIBatchProcessorFactory(nullptr);
        TWallpaperBase::DownloadFolder.clear();
        Items.clear();
        Default.reset();
        TWallpaperBase::DefaultWallpaper = nullptr;
    }

    // An engine, on, with a key and the fake for the hosted service.
    void MakeEngine(bool Enabled = true, const QString& Key = QStringLiteral("key"))
    {
        Engine.reset(); // one cache on the folder at a time
        Engine = std::make_unique<TVmAIEngine>(Dir.filePath(QStringLiteral("cache")));
        RAISettings s;
        s.Enabled = Enabled;
        s.APIKey = Key;
        Engine->SetSettings(s);
        AppData->LogClear();
    }

    TWallpaper* Picture(const QString& Name, int W, int H)
    {
        const QString path = Dir.filePath(Name);
        QImage img(W, H, QImage::Format_RGB32);
        img.fill(kPictureColour);
        EXPECT_TRUE(img.save(path, "PNG"));
        Items.push_back(std::make_unique<TWallpaper>(false));
        Items.back()->ChangeName(path);
        return Items.back().get();
    }

    Monitor& Mon(const QString& ID, int W = 320, int H = 180)
    {
        auto& m = Mons[ID];
        if (!m) {
            m = std::make_unique<Monitor>();
            m->W = W;
            m->H = H;
            m->Bmp.SetSize(W, H);
            m->Bmp.Image().fill(Qt::black);
        }
        return *m;
    }

    // The monitor shows Item now and asks the engine.
    void Show(const QString& ID, TWallpaper* Item)
    {
        Monitor& m = Mon(ID);
        m.Still = Item->FilePath();
        Engine->TryExtendWallpaper(
            ID, Item, m.W, m.H,
            [this](const QString& id) -> TAIViewport {
                const auto it = Mons.find(id);
                if (it == Mons.end() || it->second->Gone)
                    return {};
                return {&it->second->Bmp, it->second->Still};
            },
            [this, ID] { ++Mons[ID]->Replaced; });
    }

    // No request runs or waits, no decode is under way and the results of
    // those done were handed over.
    bool Idle(int Ms = kEventLimitMs)
    {
        return WaitUntil(
            [&] {
                const bool quiet = TVmAIEngine::DecodesRunning() == 0;
                RunQueuedCalls();
                return quiet && TVmAIEngine::DecodesRunning() == 0 && !Engine->Generating()
                       && Engine->QueuedCount() == 0;
            },
            Ms);
    }

    // The engine's log lines, without the log's own prefix.
    static QStringList Lines()
    {
        QStringList out;
        for (const QString& line : TestLogText().split(QLatin1Char('\n'))) {
            const int at = line.indexOf(QStringLiteral("AI "));
            if (at >= 0)
                out.append(line.mid(at).trimmed());
        }
        return out;
    }

    static QString Check(const QString& ID, int w, int h, int W, int H, const QString& File)
    {
        return QStringLiteral("AI check: monitor=%1 img=%2x%3 mon=%4x%5 file=%6").arg(ID).arg(w).arg(h).arg(W).arg(H).arg(File);
    }

    QTemporaryDir Dir;
    std::unique_ptr<TVmAIEngine> Engine;
    std::map<QString, std::unique_ptr<Monitor>> Mons;
    std::unique_ptr<TWallpaper> Default;
    std::vector<std::unique_ptr<TWallpaper>> Items;
};

QRgb At(const TBitmap& B, int x, int y)
{
    return B.Image().pixel(x, y) & 0xFFFFFF;
}

} // namespace

// A JPEG of W x H stored with that EXIF orientation.
QString WriteTurnedJpeg(const QString& Path, int W, int H, int Orientation)
{
    QImage img(W, H, QImage::Format_RGB32);
    img.fill(kPictureColour);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    img.save(&buffer, "JPG", 90);
    // APP1 "Exif": a big-endian TIFF header and one IFD entry, Orientation (SHORT).
    QByteArray app1("\xFF\xE1\x00\x22" "Exif\0\0" "MM\x00\x2A\x00\x00\x00\x08" "\x00\x01"
                    "\x01\x12\x00\x03\x00\x00\x00\x01", 28);
    app1 += char(0);
    app1 += char(Orientation);
    app1 += QByteArray(6, '\0'); // value padding, next IFD
    jpeg.insert(2, app1);
    QFile f(Path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(jpeg);
    return Path;
}

// Cases where the engine must not act.
TEST_F(AIEngine, NothingHappens)
{
    struct Case {
        const char* what;
        bool enabled;
        QString key;
        bool animated;
        int w, h;             // the picture as stored
        int monW, monH;
        int orientation;      // > 0: a JPEG with that EXIF orientation
        QStringList lines;    // exact
    };
    const Case cases[] = {
        // the fill is off: nothing, not even a line
        {"disabled", false, QStringLiteral("key"), false, 400, 300, 320, 180, 0, {}},
        // an animated item is never extended
        {"animated", true, QStringLiteral("key"), true, 400, 300, 320, 180, 0, {}},
        // the hosted provider without a key is unavailable
        {"no key", true, QString(), false, 400, 300, 320, 180, 0, {}},
        // 16:9 on 16:9
        {"within 2 %", true, QStringLiteral("key"), false, 320, 180, 320, 180, 0,
         {Check(QStringLiteral("A"), 320, 180, 320, 180, QStringLiteral("pic.png")),
          QStringLiteral("AI skip: AR matches for monitor A")}},
        // stored landscape, turned upright by EXIF: a portrait on a portrait monitor
        {"EXIF-turned JPEG", true, QStringLiteral("key"), false, 320, 180, 180, 320, 6,
         {Check(QStringLiteral("A"), 180, 320, 180, 320, QStringLiteral("turned.jpg")),
          QStringLiteral("AI skip: AR matches for monitor A")}},
    };
    for (const Case& c : cases) {
        MakeEngine(c.enabled, c.key);
        TWallpaper* item;
        if (c.orientation > 0) {
            Items.push_back(std::make_unique<TWallpaper>(false));
            Items.back()->ChangeName(WriteTurnedJpeg(Dir.filePath(QStringLiteral("turned.jpg")), c.w, c.h, c.orientation));
            item = Items.back().get();
        } else {
            item = Picture(c.animated ? QStringLiteral("anim.gif") : QStringLiteral("pic.png"), c.w, c.h);
        }
        if (c.animated)
            item->FrameCount = 12;
        Mons.clear();
        Mon(QStringLiteral("A"), c.monW, c.monH);
        Show(QStringLiteral("A"), item);
        Engine->StartBatchProcessing({{320, 180}}, {item->FilePath()});
        ASSERT_TRUE(Idle()) << c.what;
        EXPECT_EQ(Lines(), c.lines) << c.what;
        EXPECT_EQ(gFake ? gFake->Submits : 0, 0) << c.what;
        EXPECT_EQ(Mon(QStringLiteral("A")).Replaced, 0) << c.what;
        EXPECT_EQ(gBatchStarts, c.enabled && !c.key.isEmpty() ? 1 : 0) << c.what;
        gBatchStarts = 0;
    }
}

// The engine reads a picture's size with the loader's own probe: the same
// picture as PNG, WebP or JPEG 2000 is generated at the same size, its
// decode reduced to it; a JPEG turned by its EXIF orientation as shown; a
// TIFF, GIF or BMP from its header too (decoded whole).
TEST_F(AIEngine, EveryFormatIsGeneratedAtTheSameSize)
{
    using namespace PictureFiles;
    const QImage src = Smooth(3000, 1000);
    // The picture fitted into its generation's canvas.
    const QSize canvas = ComputeGenerationSize(3000, 1000, 1920, 1080, 1024, 576);
    const QSize expected = FitProportSize(3000, 1000, canvas.width(), canvas.height());
    ASSERT_EQ(expected, QSize(1024, 341));
    const struct {
        const char* what;
        const char* name;
        QByteArray bytes;
        QSize own;
    } cases[] = {
        {"PNG", "wide.png", Png(src), {3000, 1000}},
        {"WebP", "wide.webp", WebPLossy(src, 80), {3000, 1000}},
        {"JPEG 2000", "wide.jp2", Jpeg2000(src, true), {3000, 1000}},
        {"JPEG turned a quarter", "tall.jpg", Jpeg(src, 85, false, 6), {1000, 3000}},
        // formats decoded whole: their header tells the size all the same
        {"TIFF", "wide.tif", QtEncoded(src, "TIFF"), {3000, 1000}},
        {"GIF", "wide.gif", Gif({src}), {3000, 1000}},
        {"BMP", "wide.bmp", Bmp(src), {3000, 1000}},
    };
    for (const auto& c : cases) {
        const QString path = Dir.filePath(QString::fromUtf8(c.name));
        ASSERT_TRUE(WriteFile(path, c.bytes)) << c.what;
        int w = 0, h = 0;
        ASSERT_TRUE(AIHeaderPictureSize(path, w, h)) << c.what;
        EXPECT_EQ(QSize(w, h), c.own) << c.what;
        QSize own;
        std::unique_ptr<TBitmap> got = AILoadForGeneration(path, 1920, 1080, QSize(1024, 576), own);
        ASSERT_TRUE(got) << c.what;
        EXPECT_EQ(own, c.own) << c.what;
        const QSize turned = ComputeGenerationSize(1000, 3000, 1920, 1080, 1024, 576);
        const QSize want = c.own.width() > c.own.height() ? expected
                                                          : FitProportSize(1000, 3000, turned.width(), turned.height());
        EXPECT_EQ(QSize(got->Width(), got->Height()), want) << c.what;
    }
}

// A picture whose header tells no size is not decoded to learn it: the
// engine leaves it alone.
TEST_F(AIEngine, APictureWithoutASizeInItsHeaderIsDecodedOnceForItsGeneration)
{
    MakeEngine();
    QImage img(400, 300, QImage::Format_RGB32);
    img.fill(kPictureColour);
    const QString path = Dir.filePath(QStringLiteral("bundle.wb1"));
    ASSERT_TRUE(PictureFiles::WriteFile(path, PictureFiles::Wb1(PictureFiles::Jpeg(img), "WWBB0000", 0x5A)));
    int w = 0, h = 0;
    ASSERT_FALSE(AIHeaderPictureSize(path, w, h)) << "no size in its header";
    Items.push_back(std::make_unique<TWallpaper>(false));
    Items.back()->ChangeName(path);
    const uint64_t before = WindowThreadDecodes();
    Show(QStringLiteral("A"), Items.back().get());
    ASSERT_TRUE(Idle());
    EXPECT_EQ(WindowThreadDecodes(), before);
    const QString check = Check(QStringLiteral("A"), 400, 300, 320, 180, QStringLiteral("bundle.wb1"));
    EXPECT_EQ(Lines().value(0), check) << Lines().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(Lines().contains(QStringLiteral("AI outpainting completed for monitor A: bundle.wb1")))
        << Lines().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(gFake ? gFake->Submits : 0, 1);
    EXPECT_EQ(At(Mon(QStringLiteral("A")).Bmp, 2, 90), 0xFF0000u) << "the filled border";
}

// One request from the start to the painted result; the same change again
// is served from the cache.
TEST_F(AIEngine, GeneratesPaintsAndCaches)
{
    MakeEngine();
    TWallpaper* item = Picture(QStringLiteral("four-three.png"), 400, 300);
    Show(QStringLiteral("A"), item);
    ASSERT_TRUE(Idle());
    const QString check = Check(QStringLiteral("A"), 400, 300, 320, 180, QStringLiteral("four-three.png"));
    EXPECT_EQ(Lines(), (QStringList{check, QStringLiteral("AI outpainting started for monitor A: four-three.png"),
                                    QStringLiteral("AI gen size: 532x300 (provider max: 2048x2048, source: 400x300)"),
                                    QStringLiteral("AI outpainting completed for monitor A: four-three.png")}));
    Monitor& a = Mon(QStringLiteral("A"));
    EXPECT_EQ(a.Replaced, 1);
    EXPECT_EQ(At(a.Bmp, 2, 90), 0xFF0000u) << "the filled border";
    EXPECT_EQ(At(a.Bmp, 317, 90), 0xFF0000u) << "the filled border";
    EXPECT_EQ(At(a.Bmp, 160, 90), kPictureColour & 0xFFFFFF) << "the picture in the middle";
    EXPECT_FALSE(Engine->Cache()->TryGet(item->FilePath(), 320, 180).isEmpty());

    AppData->LogClear();
    a.Bmp.Image().fill(Qt::black);
    Show(QStringLiteral("A"), item);
    ASSERT_TRUE(Idle());
    EXPECT_EQ(Lines(), (QStringList{check, QStringLiteral("AI cache hit for: four-three.png")}));
    EXPECT_EQ(gFake->Submits, 1) << "no second request";
    EXPECT_EQ(a.Replaced, 2);
    EXPECT_EQ(At(a.Bmp, 2, 90), 0xFF0000u);
}

// Every picture the engine reads is decoded on a worker: the monitor is
// painted once the result comes back, nothing is decoded on the window
// thread.
TEST_F(AIEngine, DecodesRunOffTheWindowThread)
{
    const QRgb kCached = qRgb(0, 0, 255);
    struct Case {
        const char* what;
        const char* name;
        bool webp;        // a WebP: its size from its header as well
        bool cached;      // a result for the monitor is in the cache
        QRgb border;      // the monitor's left border once painted
        QString lastLine;
    };
    const Case cases[] = {
        // the picture decoded and its mask made for the generation
        {"generation", "gen.png", false, false, 0xFF0000u,
         QStringLiteral("AI outpainting completed for monitor A: gen.png")},
        // a WebP's size from its header, then the generation
        {"WebP", "gen.webp", true, false, 0xFF0000u,
         QStringLiteral("AI outpainting completed for monitor A: gen.webp")},
        // the cached result decoded and stretched to the monitor
        {"cache hit", "hit.png", false, true, kCached, QStringLiteral("AI cache hit for: hit.png")},
        // both: a WebP's size, then the cached result
        {"cache hit, WebP", "hit.webp", true, true, kCached,
         QStringLiteral("AI cache hit for: hit.webp")},
    };
    for (const Case& c : cases) {
        MakeEngine();
        Mons.clear();
        TWallpaper* item;
        if (c.webp) {
            QImage img(400, 300, QImage::Format_RGB32);
            img.fill(kPictureColour);
            const QString path = Dir.filePath(QString::fromUtf8(c.name));
            ASSERT_TRUE(PictureFiles::WriteFile(path, PictureFiles::WebPLossless(img))) << c.what;
            Items.push_back(std::make_unique<TWallpaper>(false));
            Items.back()->ChangeName(path);
            item = Items.back().get();
        } else {
            item = Picture(QString::fromUtf8(c.name), 400, 300);
        }
        if (c.cached) {
            TBitmap done(160, 90);
            done.Image().fill(kCached);
            Engine->Cache()->Add(item->FilePath(), 320, 180, &done);
        }
        const int64_t before = WindowThreadDecodes();
        Show(QStringLiteral("A"), item);
        EXPECT_EQ(Mon(QStringLiteral("A")).Replaced, 0) << c.what << ": nothing painted before the decode ended";
        ASSERT_TRUE(Idle()) << c.what;
        EXPECT_EQ(WindowThreadDecodes(), before) << c.what;
        ASSERT_FALSE(Lines().isEmpty()) << c.what;
        EXPECT_EQ(Lines().first(), Check(QStringLiteral("A"), 400, 300, 320, 180, QString::fromUtf8(c.name))) << c.what;
        EXPECT_EQ(Lines().last(), c.lastLine) << c.what;
        Monitor& a = Mon(QStringLiteral("A"));
        EXPECT_EQ(a.Replaced, 1) << c.what;
        EXPECT_EQ(At(a.Bmp, 2, 90), c.border & 0xFFFFFF) << c.what;
        EXPECT_EQ(At(a.Bmp, 317, 90), c.border & 0xFFFFFF) << c.what;
        EXPECT_EQ(gFake ? gFake->Submits : 0, c.cached ? 0 : 1) << c.what;
    }
}

// The engine's decode runs beside the window thread, which never waits for
// it: the request returns while its decode is held.
TEST_F(AIEngine, TheWindowThreadDoesNotWaitForTheDecode)
{
    MakeEngine();
    Mons.clear();
    TWallpaper* item = Picture(QStringLiteral("held.png"), 400, 300);
    {
        DecodeHold hold;
        Show(QStringLiteral("A"), item);
        ASSERT_TRUE(hold.WaitHeld());
        // Returned with the decode still in the hold.
        EXPECT_EQ(TVmAIEngine::DecodesRunning(), 1);
        EXPECT_EQ(Mon(QStringLiteral("A")).Replaced, 0);
        hold.Release();
    }
    ASSERT_TRUE(Idle());
    EXPECT_EQ(Mon(QStringLiteral("A")).Replaced, 1);
}

// A result decoded while a box is open paints the monitor once the box's
// caller returned.
TEST_F(AIEngine, AResultDecodedUnderABoxPaintsOnceItsCallerReturned)
{
    MakeEngine();
    Mons.clear();
    TWallpaper* item = Picture(QStringLiteral("boxed.png"), 400, 300);
    TBitmap done(160, 90);
    done.Image().fill(qRgb(0, 0, 255));
    Engine->Cache()->Add(item->FilePath(), 320, 180, &done);
    int replacedUnderBox = -1;
    const bool boxed = InsideABox([&] {
        Show(QStringLiteral("A"), item);
        ASSERT_TRUE(WaitUntil([] { return TVmAIEngine::DecodesRunning() == 0; }));
        RunQueuedCalls();
        replacedUnderBox = Mon(QStringLiteral("A")).Replaced;
    });
    ASSERT_TRUE(boxed);
    EXPECT_EQ(replacedUnderBox, 0) << "painted under the box";
    ASSERT_TRUE(WaitUntil([&] { return Mon(QStringLiteral("A")).Replaced == 1; }));
    EXPECT_EQ(At(Mon(QStringLiteral("A")).Bmp, 2, 90), 0x0000FFu);
}

// A decoded cache result whose request is no longer the monitor's latest,
// or whose engine went, is dropped.
TEST_F(AIEngine, LateCacheResultsAreDropped)
{
    struct Case {
        const char* what;
        bool engineGoes;  // else the monitor asks again for another picture
    };
    const Case cases[] = {
        // a 16:9 picture follows at once: nothing to do for it, the first is not painted
        {"a later request of the monitor", false},
        // the engine is freed while the cached result decodes
        {"the engine went", true},
    };
    for (const Case& c : cases) {
        MakeEngine();
        Mons.clear();
        TWallpaper* first = Picture(QStringLiteral("first.png"), 400, 300);
        TWallpaper* second = Picture(QStringLiteral("second.png"), 320, 180);
        TBitmap done(320, 180);
        done.Image().fill(qRgb(0, 0, 255));
        Engine->Cache()->Add(first->FilePath(), 320, 180, &done);
        Show(QStringLiteral("A"), first);
        if (c.engineGoes) {
            Engine.reset();
        } else {
            Show(QStringLiteral("A"), second);
            // The first picture comes back on the viewport: the request is still not the latest.
            Mon(QStringLiteral("A")).Still = first->FilePath();
        }
        ASSERT_TRUE(WaitUntil([] { return TVmAIEngine::DecodesRunning() == 0; })) << c.what;
        bool flushed = false;
        QueueOnMainThread([&] { flushed = true; });
        ASSERT_TRUE(WaitUntil([&] { return flushed; })) << c.what;
        EXPECT_EQ(Mon(QStringLiteral("A")).Replaced, 0) << c.what;
        EXPECT_EQ(At(Mon(QStringLiteral("A")).Bmp, 2, 90), 0u) << c.what << ": untouched";
        EXPECT_FALSE(Lines().contains(QStringLiteral("AI cache hit for: first.png"))) << c.what;
    }
}

// Two monitors at once: the second waits, then is started, or is served
// from the cache when the batch produced its result meanwhile.
TEST_F(AIEngine, SecondMonitorIsQueued)
{
    struct Case {
        const char* what;
        bool cachedMeanwhile;
        QString lastLine;
        int submits;
    };
    const Case cases[] = {
        // B is generated after A
        {"started", false, QStringLiteral("AI outpainting completed for monitor B: b.png"), 2},
        // the batch cached B while A ran
        {"from the cache", true, QStringLiteral("AI cache hit (deferred) for monitor B"), 1},
    };
    for (const Case& c : cases) {
        gNextScript = {{TFakeAIStep::Answer, 300, {}}, {TFakeAIStep::Answer, 0, {}}};
        MakeEngine();
        Mons.clear();
        Engine->ClearCache();
        TWallpaper* a = Picture(QStringLiteral("a.png"), 400, 300);
        TWallpaper* b = Picture(QStringLiteral("b.png"), 300, 300);
        const int64_t windowDecodes = WindowThreadDecodes();
        Show(QStringLiteral("A"), a);
        Show(QStringLiteral("B"), b);
        EXPECT_EQ(Engine->QueuedCount(), 1) << c.what;
        EXPECT_EQ(Engine->PendingMonitors(), (QStringList{QStringLiteral("A"), QStringLiteral("B")})) << c.what;
        EXPECT_TRUE(Lines().contains(QStringLiteral("AI generation queued for monitor B: b.png"))) << c.what;
        if (c.cachedMeanwhile) {
            TBitmap done(320, 180);
            done.Image().fill(qRgb(0, 0, 255));
            Engine->Cache()->Add(b->FilePath(), 320, 180, &done);
        }
        ASSERT_TRUE(Idle()) << c.what;
        EXPECT_EQ(WindowThreadDecodes(), windowDecodes) << c.what;
        EXPECT_EQ(Lines().last(), c.lastLine) << c.what;
        EXPECT_EQ(gFake->Submits, c.submits) << c.what;
        EXPECT_EQ(Mon(QStringLiteral("A")).Replaced, 1) << c.what;
        EXPECT_EQ(Mon(QStringLiteral("B")).Replaced, 1) << c.what;
        EXPECT_TRUE(Engine->PendingMonitors().isEmpty()) << c.what;
    }
}

// A monitor that moved on, or is gone, while its request ran: the result is
// cached, nothing is painted, the completion is logged.
TEST_F(AIEngine, StaleResultsAreOnlyCached)
{
    struct Case {
        const char* what;
        bool removed;       // else the same monitor shows two more pictures
        QString notPainted; // the extra line, empty for none
    };
    const Case cases[] = {
        // same monitor thrice: one request; A's result does not cover C
        {"moved on", false, QStringLiteral("AI result kept in the cache only: monitor M shows another picture now")},
        // the monitor was removed: the resolver finds nothing
        {"removed", true, QString()},
    };
    for (const Case& c : cases) {
        gNextScript = {{TFakeAIStep::Answer, 300, {}}};
        MakeEngine();
        Mons.clear();
        Engine->ClearCache();
        TWallpaper* first = Picture(QStringLiteral("first.png"), 400, 300);
        Show(QStringLiteral("M"), first);
        QStringList expected{Check(QStringLiteral("M"), 400, 300, 320, 180, QStringLiteral("first.png")),
                             QStringLiteral("AI outpainting started for monitor M: first.png")};
        if (c.removed) {
            Mon(QStringLiteral("M")).Gone = true;
        } else {
            TWallpaper* second = Picture(QStringLiteral("second.png"), 300, 300);
            TWallpaper* third = Picture(QStringLiteral("third.png"), 200, 300);
            Show(QStringLiteral("M"), second);
            Show(QStringLiteral("M"), third);
            expected << Check(QStringLiteral("M"), 300, 300, 320, 180, QStringLiteral("second.png"))
                     << Check(QStringLiteral("M"), 200, 300, 320, 180, QStringLiteral("third.png"));
        }
        // The picture is decoded and its mask made on a worker meanwhile.
        expected << QStringLiteral("AI gen size: 532x300 (provider max: 2048x2048, source: 400x300)");
        ASSERT_TRUE(Idle()) << c.what;
        if (!c.notPainted.isEmpty())
            expected << c.notPainted;
        expected << QStringLiteral("AI outpainting completed for monitor M: first.png");
        EXPECT_EQ(Lines(), expected) << c.what;
        EXPECT_EQ(gFake->Submits, 1) << c.what;
        EXPECT_EQ(Mon(QStringLiteral("M")).Replaced, 0) << c.what;
        EXPECT_EQ(At(Mon(QStringLiteral("M")).Bmp, 2, 90), 0u) << c.what << ": untouched";
        EXPECT_FALSE(Engine->Cache()->TryGet(first->FilePath(), 320, 180).isEmpty()) << c.what;
    }
}

// A canvas limited by the provider gives a smaller result: it is stretched
// to the monitor before it is cached and painted.
TEST_F(AIEngine, SmallResultIsStretchedToTheMonitor)
{
    gNextMaxRes = QSize(200, 200);
    MakeEngine();
    TWallpaper* item = Picture(QStringLiteral("small.png"), 400, 300);
    Show(QStringLiteral("A"), item);
    ASSERT_TRUE(Idle());
    EXPECT_TRUE(Lines().contains(QStringLiteral("AI gen size: 200x112 (provider max: 200x200, source: 400x300)")));
    const QString cached = Engine->Cache()->TryGet(item->FilePath(), 320, 180);
    ASSERT_FALSE(cached.isEmpty());
    EXPECT_EQ(QImage(cached).size(), QSize(320, 180));
    EXPECT_EQ(Mon(QStringLiteral("A")).Replaced, 1);
    EXPECT_EQ(At(Mon(QStringLiteral("A")).Bmp, 2, 90), 0xFF0000u);
}

// Changing the provider while a request runs cancels it and empties the
// queue; the next change starts afresh with the new provider. Changing only
// the model choices reaches the running provider without a cancel.
TEST_F(AIEngine, SettingsChangesWhileARequestRuns)
{
    gNextScript = {{TFakeAIStep::Hang, 0, {}}};
    MakeEngine();
    TWallpaper* a = Picture(QStringLiteral("a.png"), 400, 300);
    TWallpaper* b = Picture(QStringLiteral("b.png"), 300, 300);
    Show(QStringLiteral("A"), a);
    Show(QStringLiteral("B"), b);
    ASSERT_TRUE(Engine->Generating());
    TFakeAIProvider* first = gFake;
    ASSERT_TRUE(WaitUntil([&] { return first->Submits == 1; })) << "A's request reached the provider";

    RAISettings s = Engine->Settings();
    s.CheckpointName = QStringLiteral("model.safetensors");
    s.EnableUpscaling = true;
    int notified = 0;
    Engine->OnSettingsChanged = [&] { ++notified; };
    Engine->SetSettings(s);
    EXPECT_EQ(gFake, first) << "the same provider";
    EXPECT_EQ(gFake->Settings().CheckpointName, QStringLiteral("model.safetensors"));
    EXPECT_TRUE(gFake->Settings().EnableUpscaling);
    EXPECT_TRUE(Engine->Generating()) << "not cancelled";
    EXPECT_EQ(notified, 0);

    gNextScript.clear();
    s.ProviderType = ptComfyUI;
    Engine->SetSettings(s);
    EXPECT_EQ(notified, 1);
    EXPECT_EQ(gMade, 2);
    EXPECT_FALSE(Engine->Generating());
    EXPECT_EQ(Engine->QueuedCount(), 0);
    EXPECT_TRUE(Engine->PendingMonitors().isEmpty());
    EXPECT_TRUE(Lines().contains(QStringLiteral("AI outpainting failed for monitor A: Cancelled")));

    Show(QStringLiteral("B"), b);
    ASSERT_TRUE(Idle());
    EXPECT_EQ(gFake->Submits, 1);
    EXPECT_EQ(Mon(QStringLiteral("B")).Replaced, 1);
}

TEST_F(AIEngine, WithoutAProvider)
{
    MakeEngine();
    RAISettings s = Engine->Settings();
    s.ProviderType = ptSDWebUI; // nothing registered
    Engine->SetSettings(s);
    EXPECT_FALSE(Engine->HasProvider());
    EXPECT_FALSE(Engine->IsProviderGPUBusy());
    EXPECT_EQ(Engine->ProviderMaxResolution(), QSize(1024, 1024));
    Show(QStringLiteral("A"), Picture(QStringLiteral("a.png"), 400, 300));
    EXPECT_TRUE(Lines().isEmpty());
    EXPECT_THROW(Engine->SubmitBatchItem(nullptr, nullptr, 64, 64, [](std::unique_ptr<TBitmap>, const QString&) {}),
                 Exception);
}

// The batch thread's provider queries while the main thread replaces the
// provider again and again: the queries never see a provider being freed.
TEST_F(AIEngine, BatchQueriesWhileTheProviderIsReplaced)
{
    MakeEngine();
    std::atomic<bool> stop{false};
    std::atomic<int> queries{0};
    std::thread batch([&] {
        while (!stop) {
            Engine->HasProvider();
            Engine->IsProviderGPUBusy();
            const QSize max = Engine->ProviderMaxResolution();
            EXPECT_TRUE(max == QSize(2048, 2048) || max == QSize(1024, 1024));
            ++queries;
        }
    });
    RAISettings s = Engine->Settings();
    // Replaced until the batch thread, however late it runs, made its queries meanwhile.
    QElapsedTimer clock;
    clock.start();
    int i = 0;
    for (; i < 200 || (queries < 100 && clock.elapsed() < kEventLimitMs); ++i) {
        s.ProviderType = (i % 3 == 0) ? ptSDWebUI : (i % 3 == 1 ? ptComfyUI : ptStabilityAI);
        Engine->SetSettings(s);
    }
    stop = true;
    batch.join();
    EXPECT_GE(queries.load(), 100) << "after " << i << " replacements in " << clock.elapsed() << " ms";
}

namespace {

// A secret store that counts its calls.
// One slot: the value last stored (or set by the test), under the name it
// was stored with; removing another name leaves it.
class CountingSecrets : public ISecretService {
public:
    QString Value;
    QString Name;   // empty: Value stands for any name
    int Lookups = 0, Stores = 0, Removes = 0;
    TSecretLookup Lookup(const QString&) override
    {
        ++Lookups;
        return Value.isEmpty() ? TSecretLookup{} : TSecretLookup{TSecretState::Found, Value};
    }
    TSecretPlace Store(const QString& n, const QString& v) override
    {
        ++Stores;
        Name = n;
        Value = v;
        return TSecretPlace::File;
    }
    bool Remove(const QString& n) override
    {
        if (!Name.isEmpty() && n != Name)
            return true;
        ++Removes;
        Value.clear();
        return true;
    }
};

// No store takes anything.
class RefusingSecrets : public ISecretService {
public:
    int Stores = 0;
    TSecretLookup Lookup(const QString&) override { return {}; }
    TSecretPlace Store(const QString&, const QString&) override
    {
        ++Stores;
        return TSecretPlace::None;
    }
    bool Remove(const QString&) override { return false; }
};

} // namespace

// The settings come from the INI section and the secret store and make the
// provider; saving touches the secret store only when the key changed.
TEST_F(AIEngine, LoadAndSaveSettings)
{
    CountingSecrets secrets;
    secrets.Value = QStringLiteral("stored-key");
    ServiceSwap useSecrets(Secrets, SetSecretService, &secrets);
    const QString ini = Dir.filePath(QStringLiteral("settings.ini"));
    {
        TIniFileEx w(QStringLiteral("SpecialSettings"), ini);
        w.Write(QStringLiteral("AI.Enabled"), true);
        w.Write(QStringLiteral("AI.MaxCacheSizeMB"), 7);
    }
    MakeEngine(false, QString());
    TIniFileEx section(QStringLiteral("SpecialSettings"), ini);
    Engine->LoadSettings(&section);
    EXPECT_TRUE(Engine->Settings().Enabled);
    EXPECT_EQ(Engine->Settings().APIKey, QStringLiteral("stored-key"));
    EXPECT_EQ(Engine->Cache()->MaxSizeMB(), 7);
    ASSERT_NE(gFake, nullptr);
    EXPECT_EQ(gFake->Settings().APIKey, QStringLiteral("stored-key")) << "the provider got the loaded settings";
    EXPECT_TRUE(Engine->HasProvider());

    const struct {
        const char* what;
        QString key;
        int stores, removes;
    } cases[] = {
        {"unchanged key: no secret store call", QStringLiteral("stored-key"), 0, 0},
        {"a new key is stored", QStringLiteral("new-key"), 1, 0},
        {"saved again: no call", QStringLiteral("new-key"), 1, 0},
        {"a cleared key is removed", QString(), 1, 1},
    };
    for (const auto& c : cases) {
        RAISettings s = Engine->Settings();
        s.APIKey = c.key;
        Engine->SetSettings(s);
        Engine->SaveSettings(&section);
        EXPECT_EQ(secrets.Stores, c.stores) << c.what;
        EXPECT_EQ(secrets.Removes, c.removes) << c.what;
        EXPECT_EQ(secrets.Value, c.key) << c.what;
        EXPECT_EQ(section.Read(QStringLiteral("AI.APIKey"), QStringLiteral("?")), QString()) << c.what;
    }
    // A server address typed with a password: stored once, the INI keeps
    // the address without it.
    for (int i = 0; i < 2; ++i) {
        RAISettings s = Engine->Settings();
        s.ServerURL = QStringLiteral("http://ann:pw-31@gpu.example.com:7860/");
        Engine->SetSettings(s);
        Engine->SaveSettings(&section);
        EXPECT_EQ(secrets.Stores, 2) << "save " << i;
        // Kept with the address it was given for.
        const QJsonObject kept = QJsonDocument::fromJson(secrets.Value.toUtf8()).object();
        EXPECT_EQ(kept.value(QStringLiteral("value")).toString(), QStringLiteral("pw-31")) << "save " << i;
        EXPECT_EQ(kept.value(QStringLiteral("for")).toString(), QStringLiteral("http://ann@gpu.example.com:7860")) << "save " << i;
        EXPECT_EQ(section.Read(QStringLiteral("AI.ServerURL"), QString()),
                  QStringLiteral("http://ann:@gpu.example.com:7860/")) << "save " << i;
    }
    EXPECT_THROW(Engine->LoadSettings(nullptr), Exception);
    EXPECT_THROW(Engine->SaveSettings(nullptr), Exception);
}

// Without a secret store the server address's password and query keys stay
// in the INI through every save, the address changed or not: a secret
// leaves the INI only once the store holds it.
TEST_F(AIEngine, WithoutASecretStoreTheAddressKeepsItsSecrets)
{
    RefusingSecrets secrets;
    ServiceSwap useSecrets(Secrets, SetSecretService, &secrets);
    const QString ini = Dir.filePath(QStringLiteral("settings.ini"));
    const QString address = QStringLiteral("http://alice:pw-77@gpu.example.com/sdapi?api_key=QUERYKEY9&size=2");
    {
        TIniFileEx w(QStringLiteral("SpecialSettings"), ini);
        w.Write(QStringLiteral("AI.Enabled"), true);
        w.Write(QStringLiteral("AI.ServerURL"), address);
    }
    MakeEngine(false, QString());
    TIniFileEx section(QStringLiteral("SpecialSettings"), ini);
    Engine->LoadSettings(&section);
    EXPECT_EQ(Engine->Settings().ServerURL, address);
    const struct {
        const char* what;
        QString url;
    } saves[] = {
        {"unchanged address", address},
        {"unchanged address, saved again", address},
        {"a new address", QStringLiteral("http://bob:pw-88@gpu.example.com/?token=T0K3N")},
        {"the new address unchanged", QStringLiteral("http://bob:pw-88@gpu.example.com/?token=T0K3N")},
    };
    for (const auto& c : saves) {
        RAISettings s = Engine->Settings();
        s.ServerURL = c.url;
        Engine->SetSettings(s);
        Engine->SaveSettings(&section);
        EXPECT_EQ(section.Read(QStringLiteral("AI.ServerURL"), QString()), c.url) << c.what;
    }
    EXPECT_GT(secrets.Stores, 0);
}

// With the AI off the start does not ask the secret store (nor load the
// keyring): the key comes when the page that shows it asks, or when new
// settings arrive; a save before that neither stores nor removes it.
TEST_F(AIEngine, KeyOfAnAIThatIsOffIsLookedUpWhenNeeded)
{
    CountingSecrets secrets;
    ServiceSwap useSecrets(Secrets, SetSecretService, &secrets);
    const QString ini = Dir.filePath(QStringLiteral("off.ini"));
    const struct {
        const char* what;
        bool viaNeedKey;  // else through SetSettings with what Settings() gave
    } cases[] = {{"the settings page asks for it", true}, {"settings changed elsewhere", false}};
    for (const auto& c : cases) {
        secrets.Value = QStringLiteral("stored-key");
        secrets.Lookups = secrets.Stores = secrets.Removes = 0;
        {
            TIniFileEx w(QStringLiteral("SpecialSettings"), ini);
            w.Write(QStringLiteral("AI.Enabled"), false);
        }
        MakeEngine(false, QString());
        TIniFileEx section(QStringLiteral("SpecialSettings"), ini);
        Engine->LoadSettings(&section);
        EXPECT_EQ(secrets.Lookups, 0) << c.what << ": nothing asked at the load";
        Engine->SaveSettings(&section);
        EXPECT_EQ(secrets.Stores + secrets.Removes, 0) << c.what << ": a save before the look-up keeps the key";
        if (c.viaNeedKey) {
            Engine->NeedKey();
        } else {
            RAISettings s = Engine->Settings();
            s.Enabled = true;
            Engine->SetSettings(s);
            EXPECT_TRUE(Engine->Settings().Enabled) << c.what;
        }
        EXPECT_EQ(secrets.Lookups, 1) << c.what;
        EXPECT_EQ(Engine->Settings().APIKey, QStringLiteral("stored-key")) << c.what;
        ASSERT_NE(gFake, nullptr) << c.what;
        EXPECT_EQ(gFake->Settings().APIKey, QStringLiteral("stored-key")) << c.what << ": the provider has it";
        Engine->NeedKey();
        Engine->SaveSettings(&section);
        EXPECT_EQ(secrets.Lookups, 1) << c.what << ": asked once";
        EXPECT_EQ(secrets.Stores + secrets.Removes, 0) << c.what;
        EXPECT_EQ(secrets.Value, QStringLiteral("stored-key")) << c.what;
    }
}
