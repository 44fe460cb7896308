#include <gtest/gtest.h>

#include "Platform/Bitmap.h"
#include "VmAIBatchProcessor.h"
#include "VmAICache.h"
#include "support/FakeAIProvider.h"
#include "support/KeepAIProviders.h"
#include "support/TestAppData.h"
#include "support/WaitUntil.h"

#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QTemporaryDir>
#include <atomic>
#include <thread>

namespace {

// The live fake provider, what the next one starts with, and the calls of
// IsGPUBusy (from the batch thread).
TFakeAIProvider* gFake = nullptr;
std::deque<TFakeAIStep> gNextScript;
bool gNextBusy = false;
std::atomic<int> gBusyQuestions{0};

class BatchFake : public TFakeAIProvider {
public:
    explicit BatchFake(const RAISettings& s) : TFakeAIProvider(s)
    {
        Script = gNextScript;
        GPUBusy = gNextBusy;
        gFake = this;
    }
    ~BatchFake() override
    {
        if (gFake == this)
            gFake = nullptr;
    }
    bool IsGPUBusy() override
    {
        ++gBusyQuestions;
        return TFakeAIProvider::IsGPUBusy();
    }
};

// Waits of a test run: short, so a run of 20 items takes well under a second.
TVmAIBatchProcessor::TTimings Quick()
{
    TVmAIBatchProcessor::TTimings t;
    t.BusyWaitMs = 2;
    t.BusyLimit = 5;
    t.ItemPollMs = 20;
    t.PauseMs = 1;
    return t;
}

class AIBatch : public ::testing::Test {
protected:
    KeepAIProviders KeepProviders;   // the makers found, put back after the test
    void SetUp() override
    {
        TestAppData();
        ASSERT_TRUE(Dir.isValid());
        gFake = nullptr;
        gNextScript.clear();
        gNextBusy = false;
        gBusyQuestions = 0;
        RegisterAIProvider(ptStabilityAI, [](const RAISettings& s) -> std::unique_ptr<TVmAIProvider> {
            return std::make_unique<BatchFake>(s);
        });
        RegisterAIProvider(ptSDWebUI, nullptr);
        SetAIBatchProcessorFactory(
            [](TVmAIEngine& e) { return std::make_unique<TVmAIBatchProcessor>(&e, Quick()); });
        Engine.reset(); // one cache on a folder at a time
        Engine = std::make_unique<TVmAIEngine>(Dir.filePath(QStringLiteral("cache%1").arg(++Runs)));
        RAISettings s;
        s.Enabled = true;
        s.APIKey = QStringLiteral("key");
        s.ProcessingMode = pmBackground;
        Engine->SetSettings(s);
        AppData->LogClear();
    }

    void TearDown() override
    {
        Engine.reset();
        SetAIBatchProcessorFactory(nullptr);
    }

    IVmAIBatchProcessor& Batch() { return *Engine->BatchProcessor(); }

    // N pictures of W x H: "p0.png", "p1.png", ...
    QStringList Pictures(int N, int W = 400, int H = 300, const QString& Prefix = QStringLiteral("p"))
    {
        QStringList out;
        QImage img(W, H, QImage::Format_RGB32);
        img.fill(qRgb(40, 90, 160));
        for (int i = 0; i < N; ++i) {
            out.append(Dir.filePath(Prefix + QString::number(i) + QStringLiteral(".png")));
            EXPECT_TRUE(img.save(out.back(), "PNG"));
        }
        return out;
    }

    void Cache(const QString& Path, TAIMonitorSize Size)
    {
        TBitmap bmp;
        bmp.SetSize(Size.MonW, Size.MonH);
        bmp.Image().fill(Qt::green);
        Engine->Cache()->Add(Path, Size.MonW, Size.MonH, &bmp);
    }

    bool Cached(const QString& Path, TAIMonitorSize Size)
    {
        return !Engine->Cache()->TryGet(Path, Size.MonW, Size.MonH).isEmpty();
    }

    // The batch's log lines, without the log's prefix.
    static QStringList Lines()
    {
        QStringList out;
        for (const QString& line : TestLogText().split(QLatin1Char('\n'))) {
            const int at = line.indexOf(QStringLiteral("AI batch: "));
            if (at >= 0)
                out.append(line.mid(at).trimmed());
        }
        return out;
    }

    bool Ended(int Ms = kEventLimitMs)
    {
        return WaitUntil([&] { return !Batch().Running(); }, Ms);
    }

    QTemporaryDir Dir;
    int Runs = 0; // a fresh cache folder per engine
    std::unique_ptr<TVmAIEngine> Engine;
    const QList<TAIMonitorSize> Sizes{{320, 180}, {180, 320}};
};

} // namespace

// Whole runs: what is counted, what is generated, what the log says.
TEST_F(AIBatch, CountsGeneratesAndReports)
{
    struct Case {
        const char* what;
        int pictures;        // 400 x 300, need filling on both sizes
        int cached;          // the first items (path-major) already cached
        int fitting;         // extra 320 x 180 pictures (fit the first size)
        int missing;         // extra paths without a file
        int total, skipped, processed;
        QStringList lines;   // the batch's lines, in order, after the start line
    };
    const Case cases[] = {
        // the acceptance run: 10 pictures x 2 sizes, 3 cached
        {"3 of 20 cached", 10, 3, 0, 0, 17, 3, 17,
         {QStringLiteral("AI batch: 17 items to generate, 3 already cached")}},
        // nothing left: the run ends after counting
        {"all cached", 10, 20, 0, 0, 0, 20, 0,
         {QStringLiteral("AI batch: nothing to process (20 already cached)"),
          QStringLiteral("AI batch: completed. Processed: 0, Skipped: 20")}},
        // a fitting picture is counted, then skipped without a request
        {"fitting picture", 1, 0, 1, 0, 4, 0, 3,
         {QStringLiteral("AI batch: 4 items to generate, 0 already cached")}},
        // a path without a file counts in neither
        {"missing file", 1, 1, 0, 2, 1, 1, 1,
         {QStringLiteral("AI batch: 1 items to generate, 1 already cached")}},
    };
    for (const Case& c : cases) {
        SetUp();
        QStringList paths = Pictures(c.pictures);
        paths += Pictures(c.fitting, 320, 180, QStringLiteral("fit"));
        for (int i = 0; i < c.missing; ++i)
            paths.append(Dir.filePath(QStringLiteral("gone%1.png").arg(i)));
        for (int i = 0; i < c.cached; ++i)
            Cache(paths[i / 2], Sizes[i % 2]);
        AppData->LogClear();

        Engine->StartBatchProcessing(Sizes, paths);
        EXPECT_TRUE(Batch().Running()) << c.what;
        ASSERT_TRUE(Ended()) << c.what;
        const QStringList lines = Lines();
        ASSERT_FALSE(lines.isEmpty()) << c.what;
        EXPECT_EQ(lines[0], QStringLiteral("AI batch: starting pre-processing of %1 wallpapers for 2 monitor(s)")
                                .arg(paths.size())) << c.what;
        EXPECT_EQ(lines.mid(1, c.lines.size()), c.lines) << c.what << "\n" << lines.join('\n').toStdString();
        EXPECT_EQ(lines.back(), QStringLiteral("AI batch: completed. Processed: %1, Skipped: %2")
                                    .arg(c.processed).arg(c.skipped)) << c.what;
        EXPECT_EQ(lines.filter(QStringLiteral("/%1] ").arg(c.total)).size(), c.processed) << c.what;
        EXPECT_EQ(Batch().Total(), c.total) << c.what;
        EXPECT_EQ(Batch().Skipped(), c.skipped) << c.what;
        EXPECT_EQ(Batch().Processed(), c.processed) << c.what;
        EXPECT_EQ(gFake->Submits, c.processed) << c.what;
        for (int i = 0; i < c.pictures * 2; ++i)
            EXPECT_TRUE(Cached(paths[i / 2], Sizes[i % 2])) << c.what << " item " << i;
        TearDown();
    }
}

// A request still running when the batch stops, or when the processor is
// freed: the thread ends, the result still lands in the cache.
TEST_F(AIBatch, LateResultStillCached)
{
    for (const bool freeIt : {false, true}) {
        SetUp();
        const QStringList paths = Pictures(2);
        gNextScript = {{TFakeAIStep::Answer, 3000}};
        RAISettings s = Engine->Settings();
        s.APIKey = QStringLiteral("key2");       // a provider with the script
        Engine->SetSettings(s);
        auto own = std::make_unique<TVmAIBatchProcessor>(Engine.get(), Quick());
        own->Start({Sizes[0]}, paths);
        ASSERT_TRUE(WaitUntil([&] { return gFake && gFake->Submits == 1; }, kEventLimitMs)) << freeIt;
        QElapsedTimer t;
        t.start();
        if (freeIt)
            own.reset();
        else
            own->Stop();
        EXPECT_LT(t.elapsed(), 2000) << "the stop waited for the request; free=" << freeIt;
        if (own)
            EXPECT_FALSE(own->Running()) << freeIt;
        EXPECT_FALSE(Cached(paths[0], Sizes[0])) << freeIt;
        EXPECT_TRUE(WaitUntil([&] { return Cached(paths[0], Sizes[0]); }, kEventLimitMs)) << freeIt;
        EXPECT_EQ(gFake->Submits, 1) << freeIt;
        EXPECT_FALSE(Cached(paths[1], Sizes[0])) << freeIt;
        own.reset();
        TearDown();
    }
}

// A local server that stays busy: every item is skipped after the limit,
// each waiting anew, and nothing is submitted.
TEST_F(AIBatch, BusyServerSkipsEachItem)
{
    gNextBusy = true;
    RAISettings s = Engine->Settings();
    s.APIKey = QStringLiteral("busy");
    Engine->SetSettings(s);
    const QStringList paths = Pictures(2);
    AppData->LogClear();
    gBusyQuestions = 0;
    Engine->StartBatchProcessing({Sizes[0]}, paths);
    ASSERT_TRUE(Ended());
    EXPECT_EQ(Lines().filter(QStringLiteral("GPU busy")),
              QStringList({QStringLiteral("AI batch: GPU busy too long, skipping: p0.png"),
                           QStringLiteral("AI batch: GPU busy too long, skipping: p1.png")}));
    EXPECT_EQ(gBusyQuestions.load(), 2 * (Quick().BusyLimit + 1));
    EXPECT_EQ(gFake->Submits, 0);
    EXPECT_EQ(Batch().Processed(), 0);
}

// Starts that run nothing.
TEST_F(AIBatch, EmptyListsRunNothing)
{
    struct Case {
        const char* what;
        QList<TAIMonitorSize> sizes;
        int pictures;
    };
    const Case cases[] = {
        {"no sizes", {}, 2},          // nothing to fit to
        {"no pictures", {{320, 180}}, 0}, // an empty playlist
    };
    for (const Case& c : cases) {
        const QStringList paths = Pictures(c.pictures);
        AppData->LogClear();
        Batch().Start(c.sizes, paths);
        EXPECT_FALSE(Batch().Running()) << c.what;
        Pump(50);
        EXPECT_EQ(Lines(), QStringList()) << c.what;
    }
}

// The provider goes away while the batch runs: its running request is
// cancelled (a failed item) and the batch stops at the next item.
TEST_F(AIBatch, ProviderRemovedStopsTheRun)
{
    gNextScript = {{TFakeAIStep::Hang}};
    RAISettings s = Engine->Settings();
    s.APIKey = QStringLiteral("hang");
    Engine->SetSettings(s);
    const QStringList paths = Pictures(3);
    AppData->LogClear();
    Engine->StartBatchProcessing({Sizes[0]}, paths);
    ASSERT_TRUE(WaitUntil([&] { return gFake && gFake->Submits == 1; }, kEventLimitMs));
    s.ProviderType = ptSDWebUI; // no provider of that type here
    Engine->SetSettings(s);
    ASSERT_TRUE(Ended());
    const QStringList lines = Lines();
    EXPECT_TRUE(lines.contains(QStringLiteral("AI batch: failed p0.png: Cancelled"))) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("AI batch: no provider available, stopping")))
        << lines.join('\n').toStdString();
    EXPECT_EQ(lines.back().toStdString(), "AI batch: completed. Processed: 1, Skipped: 0") << lines.join('\n').toStdString();
}

// Stop while the batch thread waits for the main thread to take its
// submission: Stop serves that hand-over, submits nothing and returns.
TEST_F(AIBatch, StopDuringTheHandOver)
{
    const QStringList paths = Pictures(1);
    gBusyQuestions = 0;
    Batch().Start({Sizes[0]}, paths);
    // No events run here: once the busy question came, the thread builds the
    // mask and then waits for the main thread.
    QElapsedTimer t;
    t.start();
    while (gBusyQuestions.load() == 0 && t.elapsed() < kEventLimitMs)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_GT(gBusyQuestions.load(), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    Batch().Stop();
    EXPECT_FALSE(Batch().Running());
    Pump(100); // the queued hand-over call finds nothing to do
    EXPECT_EQ(gFake->Submits, 0);
    EXPECT_FALSE(Cached(paths[0], Sizes[0]));
}
