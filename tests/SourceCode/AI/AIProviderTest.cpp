/*
 * Tests the AI provider layer through a scripted fake provider whose script steps answer, fail,
 * throw, hang or fetch from a local HTTP server. Each submit's callback is queued and runs later
 * on the main thread. The log helper records every callback as one line, so each test compares the
 * whole list of outcomes and their order. Cancellation of an earlier request, a wait that runs
 * only AI completions, and release during a held transfer are checked against elapsed-time limits.
 */
#include <gtest/gtest.h>

#include "Platform/Errors.h"
#include "Platform/MainThread.h"
#include "VmAIMaskGen.h"
#include "VmAIProvider.h"
#include "support/FakeAIProvider.h"
#include "support/KeepAIProviders.h"
#include "support/LocalHttpServer.h"
#include "support/WaitUntil.h"

#include <QElapsedTimer>
#include <QStringList>

namespace {

// Pads a flat 64x48 bitmap to a 96x54 outpaint request, so a successful answer logs "ok 96x54".
struct Request {
    TAIMaskResult Mask;
    Request()
    {
        TBitmap src(64, 48);
        src.Image().fill(qRgb(50, 60, 70));
        Mask = GenerateOutpaintMask(&src, 96, 54);
    }
};

// A callback that logs "<tag>:<error or ok WxH>".
TAIResultCallback Log(QStringList& log, const QString& tag)
{
    // The log is captured by reference and must outlive the callback; a null bitmap means failure,
    // and then the error text is logged instead of the size.
    return [&log, tag](std::unique_ptr<TBitmap> bmp, const QString& err) {
        log.append(tag + QLatin1Char(':')
                   + (bmp ? QStringLiteral("ok %1x%2").arg(bmp->Width()).arg(bmp->Height()) : err));
    };
}

} // namespace

TEST(AIProvider, QualityToSteps)
{
    // Results stay between 10 and 50 steps: 0 rounds up to 6 and is raised to 10, while 250 is
    // capped at 50.
    const struct { int quality, steps; } cases[] = {
        {75, 39},  // 38.89
        {10, 10},
        {100, 50},
        {0, 10},   // 5.56 -> 6, clamped
        {250, 50}, // clamped
        {55, 30},  // exactly 30
    };
    for (const auto& c : cases)
        EXPECT_EQ(QualityToSteps(c.quality), c.steps) << c.quality;
}

// Outcomes of one request each, delivered on the main thread.
TEST(AIProvider, Outcomes)
{
    struct Case {
        const char* what;
        TFakeAIStep step;
        QString expected;
    };
    const Case cases[] = {
        {"late answer", {TFakeAIStep::Answer, 300, {}}, QStringLiteral("r:ok 96x54")},
        {"failure text", {TFakeAIStep::Fail, 0, QStringLiteral("HTTP 500")}, QStringLiteral("r:HTTP 500")},
        {"exception gets the provider's prefix", {TFakeAIStep::Throw, 0, QStringLiteral("boom")},
         QStringLiteral("r:Fake exception: boom")},
    };
    for (const Case& c : cases) {
        Request req;
        TFakeAIProvider p{RAISettings()};
        // Each case gets a fresh provider with a one-step script, so no state carries over between
        // cases.
        p.Script.push_back(c.step);
        QStringList log;
        p.SubmitOutpaint(req.Mask.PaddedImage.get(), req.Mask.Mask.get(), 96, 54, QStringLiteral("p"),
                         QStringLiteral("n"), 75, Log(log, QStringLiteral("r")));
        // Empty right after submit, even for the immediate failure and throw steps, so delivery
        // always goes through the queue.
        EXPECT_TRUE(log.isEmpty()) << c.what << ": the callback runs later";
        EXPECT_TRUE(WaitUntil([&] { return !log.isEmpty(); }, kEventLimitMs)) << c.what;
        EXPECT_EQ(log, QStringList{c.expected}) << c.what;
        // Quality 75 is passed, so the provider records 39 steps, as in the quality table.
        EXPECT_EQ(p.LastSteps, 39) << c.what;
    }
}

// A second submit cancels the first, whose callback reports "Cancelled"
// before the second's result.
TEST(AIProvider, SecondSubmitCancelsFirst)
{
    Request req;
    TFakeAIProvider p{RAISettings()};
    // The first step hangs until cancelled; the second answers after 100 ms.
    p.Script = {{TFakeAIStep::Hang, 0, {}}, {TFakeAIStep::Answer, 100, {}}};
    QStringList log;
    p.SubmitOutpaint(req.Mask.PaddedImage.get(), req.Mask.Mask.get(), 96, 54, {}, {}, 75, Log(log, QStringLiteral("1")));
    QElapsedTimer t;
    t.start();
    p.SubmitOutpaint(req.Mask.PaddedImage.get(), req.Mask.Mask.get(), 96, 54, {}, {}, 75, Log(log, QStringLiteral("2")));
    // The second submit blocks until the hanging first worker has stopped, so a slow cancel would
    // show here.
    EXPECT_LT(t.elapsed(), 3000) << "the hanging worker ends at once";
    EXPECT_EQ(log, QStringList{QStringLiteral("1:Cancelled")}) << "delivered during the wait";
    EXPECT_FALSE(p.Cancelled()) << "the flag is cleared for the new request";
    EXPECT_TRUE(WaitUntil([&] { return log.size() == 2; }, kEventLimitMs));
    EXPECT_EQ(log, (QStringList{QStringLiteral("1:Cancelled"), QStringLiteral("2:ok 96x54")}));
}

// The wait runs the AI's completions and nothing else queued.
TEST(AIProvider, WaitRunsOnlyAICompletions)
{
    Request req;
    TFakeAIProvider p{RAISettings()};
    p.Script = {{TFakeAIStep::Answer, 200, {}}};
    QStringList log;
    bool otherRan = false;
    // Queued before the submit, so it sits ahead of the AI completion; the wait must pass over it,
    // and only RunQueuedCalls runs it.
    QueueOnMainThread([&otherRan] { otherRan = true; });
    p.SubmitOutpaint(req.Mask.PaddedImage.get(), req.Mask.Mask.get(), 96, 54, {}, {}, 75, Log(log, QStringLiteral("r")));
    p.WaitForCompletion(10000);
    EXPECT_EQ(log, QStringList{QStringLiteral("r:ok 96x54")});
    EXPECT_FALSE(otherRan) << "another queued call ran inside the wait";
    EXPECT_FALSE(p.Busy());
    RunQueuedCalls();
    EXPECT_TRUE(otherRan);
}

// Releasing a provider whose worker waits on a held answer returns while
// the server still holds it; the completion still arrives.
TEST(AIProvider, ReleaseCancelsHeldTransfer)
{
    LocalHttpServer srv;
    // The server holds the answer for 60 s, far past the 5 s release limit below.
    srv.SetSlow(QStringLiteral("/hold"), 60000, "late");
    Request req;
    QStringList log;
    auto p = std::make_unique<TFakeAIProvider>(RAISettings());
    p->Script = {{TFakeAIStep::Fetch, 0, srv.Url(QStringLiteral("/hold"))}};
    p->SubmitOutpaint(req.Mask.PaddedImage.get(), req.Mask.Mask.get(), 96, 54, {}, {}, 75, Log(log, QStringLiteral("r")));
    // Ensures the worker is inside the transfer before the provider is released.
    ASSERT_TRUE(WaitUntil([&] { return srv.Hits(QStringLiteral("/hold")) == 1; }, kEventLimitMs));
    QElapsedTimer t;
    t.start();
    p.reset();
    EXPECT_LT(t.elapsed(), 5000) << "released while the server holds the answer";
    // The cancelled completion is still queued after the provider is gone and reaches the callback
    // here.
    RunAICompletions();
    EXPECT_EQ(log, QStringList{QStringLiteral("r:Cancelled")});
}

TEST(AIProvider, SubmitAsserts)
{
    Request req;
    TFakeAIProvider p{RAISettings()};
    QStringList log;
    // Null image, null mask and an empty callback each throw; a zero submit count shows the check
    // comes before the request is counted.
    EXPECT_THROW(p.SubmitOutpaint(nullptr, req.Mask.Mask.get(), 1, 1, {}, {}, 75, Log(log, {})), EAssertionFailed);
    EXPECT_THROW(p.SubmitOutpaint(req.Mask.PaddedImage.get(), nullptr, 1, 1, {}, {}, 75, Log(log, {})), EAssertionFailed);
    EXPECT_THROW(p.SubmitOutpaint(req.Mask.PaddedImage.get(), req.Mask.Mask.get(), 1, 1, {}, {}, 75, {}), EAssertionFailed);
    EXPECT_EQ(p.Submits, 0);
}

// Providers come from the registration by type; a type without an entry
// gives none.
TEST(AIProvider, Registration)
{
    KeepAIProviders keep;
    // A null factory leaves this type without an entry.
    RegisterAIProvider(ptSDWebUI, nullptr);
    RegisterAIProvider(ptComfyUI, [](const RAISettings& s) { return std::make_unique<TFakeAIProvider>(s); });
    struct Case {
        const char* what;
        TAIProviderType type;
        bool made;
    };
    const Case cases[] = {
        {"registered type", ptComfyUI, true},
        {"type without an entry", ptSDWebUI, false},
    };
    for (const Case& c : cases) {
        RAISettings s;
        s.ProviderType = c.type;
        // No server listens there; creating a provider needs none.
        s.ServerURL = QStringLiteral("http://127.0.0.1:1");
        const std::unique_ptr<TVmAIProvider> p = CreateAIProvider(s);
        EXPECT_EQ(bool(p), c.made) << c.what;
        if (p)
            EXPECT_EQ(p->Settings().ServerURL, s.ServerURL) << c.what << ": a copy of the settings";
    }
    // Registering null again removes the entry made above.
    RegisterAIProvider(ptComfyUI, nullptr);
    RAISettings s;
    s.ProviderType = ptComfyUI;
    EXPECT_FALSE(CreateAIProvider(s)) << "removed again";
}
