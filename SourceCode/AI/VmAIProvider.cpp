/*
 * Runs each outpainting request on a worker thread of its own and carries the result back to the
 * main thread through a private completion queue. StartRequest first releases any older worker. It
 * then starts a thread that runs the provider's body with a TAIWorkerContext. That context shares
 * one State (cancel flag, finished flag, mutex and condition variable) with the provider's Worker
 * record. The thread posts the callback through PostAICompletion before it marks itself finished.
 * ReleaseWorker waits on that State, draining the queue meanwhile on the main thread, and then
 * joins the thread. Shared helpers build HTTP requests, quote answers, decode PNG answers and keep
 * the factory registry per provider type.
 */
#include "VmAIProvider.h"

#include "Platform/Errors.h"
#include "Platform/Http.h"
#include "Platform/MainThread.h"
#include "QuillCore/SecretText.h"
#include "VmAIMaskGen.h"
#include "Vcl/Imaging/Png.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QtEndian>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>

// The State is held through shared_ptr by the Worker record, by each TAIWorkerContext and by the
// cancel lambdas of bound HTTP requests. It therefore outlives FActive.reset() as long as any of
// them needs it.
struct TAIWorkerContext::State {
    std::atomic<bool> Cancelled{false};
    std::atomic<bool> Finished{false};
    std::mutex Mutex;
    std::condition_variable Cond; // woken by Cancel and by the worker's end

    void Cancel()
    {
        {
            // The flag is set under the mutex, so a waiter checking its predicate under the same
            // lock cannot miss the change between its check and its wait.
            std::lock_guard<std::mutex> lock(Mutex);
            Cancelled = true;
        }
        Cond.notify_all();
    }
    void Finish()
    {
        {
            std::lock_guard<std::mutex> lock(Mutex);
            Finished = true;
        }
        Cond.notify_all();
    }
};

struct TVmAIProvider::Worker {
    std::shared_ptr<TAIWorkerContext::State> St;
    std::thread Thread;
};

namespace {

constexpr int kMaxQuotedChars = 1000;

// The width and height in a PNG's header; false when Data is no PNG.
bool PngHeaderSize(const QByteArray& Data, quint32& W, quint32& H)
{
    static const char kSig[] = "\x89PNG\r\n\x1a\n";
    // The 24 bytes are the 8-byte signature, a 4-byte chunk length, "IHDR", then width at offset
    // 16 and height at offset 20, both big-endian.
    if (Data.size() < 24 || !Data.startsWith(QByteArray(kSig, 8)) || Data.mid(12, 4) != "IHDR")
        return false;
    W = qFromBigEndian<quint32>(Data.constData() + 16);
    H = qFromBigEndian<quint32>(Data.constData() + 20);
    return true;
}


// The AI's own completion queue: workers append, the main thread runs.
std::mutex gQueueMutex;
std::deque<std::function<void()>> gQueue;

// Each post queues one main-thread call. If an earlier RunAICompletions already took this
// function, the later call finds an empty queue.
void PostAICompletion(std::function<void()> Fn)
{
    {
        std::lock_guard<std::mutex> lock(gQueueMutex);
        gQueue.push_back(std::move(Fn));
    }
    QueueOnMainThread([] { RunAICompletions(); });
}

std::map<TAIProviderType, TAIProviderFactory>& Registry()
{
    // A function-local static is built on first use, so registrations made during static
    // initialisation of other units find it ready.
    static std::map<TAIProviderType, TAIProviderFactory> r;
    return r;
}

} // namespace

void RunAICompletions()
{
    std::deque<std::function<void()>> batch;
    {
        std::lock_guard<std::mutex> lock(gQueueMutex);
        // The whole queue is taken under the lock and run outside it, so a callback can post
        // further completions. Those run on a later call.
        batch.swap(gQueue);
    }
    while (!batch.empty()) {
        std::function<void()> fn = std::move(batch.front());
        batch.pop_front();
        fn();
    }
}

int QualityToSteps(int Quality)
{
    // The product is an integer, then divided as a double. For example, Quality 10 gives 10,
    // Quality 55 gives 45 * 40 / 90 + 10 = 30, Quality 100 gives 50, and Quality 30 gives 18.89,
    // rounded to 19.
    const double steps = double((Quality - 10) * 40) / 90.0 + 10.0;
    return std::clamp(RoundEven(steps), 10, 50);
}

bool TAIWorkerContext::Cancelled() const
{
    return FState->Cancelled.load();
}

bool TAIWorkerContext::Sleep(int Ms) const
{
    std::unique_lock<std::mutex> lock(FState->Mutex);
    // A negative Ms waits 0 ms. The predicate ignores spurious wake-ups and ends the wait as soon
    // as Cancel notifies.
    FState->Cond.wait_for(lock, std::chrono::milliseconds(Ms > 0 ? Ms : 0),
                          [this] { return FState->Cancelled.load(); });
    return !FState->Cancelled.load();
}

void TAIWorkerContext::Bind(HttpRequest& Request) const
{
    std::shared_ptr<State> st = FState;
    // The lambda holds its own shared_ptr, so the transfer can query the flag after the context is
    // gone.
    Request.Cancelled = [st] { return st->Cancelled.load(); };
}

TVmAIProvider::TVmAIProvider(const RAISettings& aSettings) : FSettings(aSettings)
{
}

TVmAIProvider::~TVmAIProvider()
{
    // Cancel comes first, so a running worker ends at its next check instead of using up the 10 s.
    Cancel();
    WaitForCompletion(10000);
}

void TVmAIProvider::SetModelChoices(const QString& CheckpointName, bool EnableUpscaling,
                                    const QString& UpscaleModelName)
{
    FSettings.CheckpointName = CheckpointName;
    FSettings.EnableUpscaling = EnableUpscaling;
    FSettings.UpscaleModelName = UpscaleModelName;
}

bool TVmAIProvider::Cancelled() const
{
    return FCancelled.load();
}

void TVmAIProvider::Cancel()
{
    // FCancelled is the provider-wide flag that TestConnectionGet's transfer polls. The active
    // worker has a separate flag in its State.
    FCancelled = true;
    if (FActive)
        FActive->St->Cancel();
}

bool TVmAIProvider::Busy() const
{
    // Busy turns false once the worker has posted its completion, even before the thread is
    // joined.
    return FActive && !FActive->St->Finished.load();
}

void TVmAIProvider::ReleaseWorker(bool CancelFirst, unsigned TimeoutMS)
{
    if (!FActive)
        return;
    const Worker* mine = FActive.get();
    const std::shared_ptr<TAIWorkerContext::State> st = FActive->St;
    if (CancelFirst)
        st->Cancel();
    const bool onMain = IsMainThread();
    QElapsedTimer clock;
    clock.start();
    // The loop leaves only when the worker is finished. After TimeoutMS it re-sends the cancel on
    // every 50 ms round and keeps waiting. On the main thread, each round first runs the queued
    // completions.
    while (!st->Finished.load()) {
        if (onMain)
            RunAICompletions();
        if (quint64(clock.elapsed()) > TimeoutMS)
            st->Cancel(); // the worker ends at its next check
        std::unique_lock<std::mutex> lock(st->Mutex);
        st->Cond.wait_for(lock, std::chrono::milliseconds(50), [&] { return st->Finished.load(); });
    }
    // A completion delivered meanwhile started the next request, which
    // released this worker first.
    if (FActive.get() != mine)
        return;
    // Finished is set after the completion was posted, so the thread only has to return and join
    // does not block for long.
    FActive->Thread.join();
    FActive.reset();
    // The worker's completion is queued by now: deliver it in order.
    if (onMain)
        RunAICompletions();
}

void TVmAIProvider::WaitForCompletion(unsigned TimeoutMS)
{
    ReleaseWorker(false, TimeoutMS);
}

void TVmAIProvider::AssertSubmitArguments(const TBitmap* PaddedImage, const TBitmap* Mask,
                                          const TAIResultCallback& OnComplete)
{
    Assert(PaddedImage != nullptr, QStringLiteral("SubmitOutpaint: PaddedImage cannot be nil"));
    Assert(Mask != nullptr, QStringLiteral("SubmitOutpaint: Mask cannot be nil"));
    Assert(bool(OnComplete), QStringLiteral("SubmitOutpaint: OnComplete callback required"));
}

void TVmAIProvider::StartRequest(TWorkBody Body, TAIResultCallback OnComplete, const QString& ErrorPrefix)
{
    Assert(bool(OnComplete), QStringLiteral("SubmitOutpaint: OnComplete callback required"));
    // While the old worker is released below, Cancelled() reports true, so a connection test in
    // progress ends as well.
    if (Busy())
        FCancelled = true;
    // A completion delivered while waiting may start a request of its own:
    // this newer one wins.
    while (FActive)
        ReleaseWorker(true, 10000);
    FCancelled = false;

    // A server's answer may quote the key (an echoed header) or the
    // address with its password: masked before the text is logged or shown.
    const QStringList secrets = SecretTexts();
    auto w = std::make_unique<Worker>();
    w->St = std::make_shared<TAIWorkerContext::State>();
    std::shared_ptr<TAIWorkerContext::State> st = w->St;
    // The thread captures copies and the shared State, never this, so it does not touch the
    // provider, which may be destroyed while the completion is still queued.
    w->Thread = std::thread([st, body = std::move(Body), done = std::move(OnComplete), ErrorPrefix, secrets]() mutable {
        TAIWorkResult r;
        try {
            r = body(TAIWorkerContext(st));
            // A body that returns neither a bitmap nor an error counts as a failure, unless the
            // request was cancelled.
            if (!r.Bitmap && r.Error.isEmpty() && !st->Cancelled.load())
                r.Error = ErrorPrefix + QStringLiteral("no picture in the answer");
        } catch (const Exception& e) {
            r.Bitmap.reset();
            r.Error = ErrorPrefix + e.Message();
        } catch (const std::exception& e) {
            r.Bitmap.reset();
            r.Error = ErrorPrefix + QString::fromUtf8(e.what());
        } catch (...) {
            r.Bitmap.reset();
            r.Error = ErrorPrefix + QStringLiteral("unknown error");
        }
        // A bitmap wins even when the request was cancelled late. Without a bitmap, cancellation
        // replaces any error text.
        if (r.Bitmap)
            r.Error.clear();
        else if (st->Cancelled.load())
            r.Error = QStringLiteral("Cancelled");
        else
            r.Error = MaskSecrets(r.Error, secrets);
        // A shared_ptr is used because std::function needs a copyable callable, and the unique_ptr
        // bitmap cannot be copied.
        auto shared = std::make_shared<TAIWorkResult>(std::move(r));
        PostAICompletion([shared, done = std::move(done)] { done(std::move(shared->Bitmap), shared->Error); });
        // The completion is posted before Finish, so ReleaseWorker can rely on it being queued
        // once Finished is seen.
        st->Finish();
    });
    FActive = std::move(w);
}

HttpRequest AIRequest(const QString& Url, int ConnectMs, int ResponseMs, qint64 MaxBytes)
{
    HttpRequest req;
    req.Url = Url;
    req.FollowRedirects = false;
    req.MaxRedirects = 0;
    req.ConnectTimeoutMs = ConnectMs;
    req.ResponseTimeoutMs = ResponseMs;
    // The whole transfer gets the same bound as waiting for the response.
    req.TotalTimeoutMs = ResponseMs;
    req.MaxBodySize = MaxBytes;
    return req;
}

QString AIQuoted(const QByteArray& Body)
{
    // A UTF-8 character takes at most 4 bytes, so 4000 bytes cover 1000 characters. The truncate
    // counts UTF-16 units.
    QString text = QString::fromUtf8(Body.left(kMaxQuotedChars * 4));
    if (text.size() > kMaxQuotedChars)
        text.truncate(kMaxQuotedChars);
    return text;
}

std::unique_ptr<TBitmap> DecodeAIPicture(const QByteArray& Png, int TargetW, int TargetH)
{
    quint32 w = 0, h = 0;
    if (!PngHeaderSize(Png, w, h))
        throw Exception(QStringLiteral("the answer is no PNG picture"));
    const auto within = [](quint32 side, int target) {
        // A side is accepted between a quarter and four times the target, computed in 64 bits so
        // the product cannot overflow. For example, a target of 1024 accepts 256 to 4096.
        return quint64(side) * 4 >= quint64(target) && quint64(side) <= quint64(target) * 4;
    };
    if (!within(w, TargetW) || !within(h, TargetH))
        throw Exception(QStringLiteral("the answer's picture is %1x%2 for a %3x%4 canvas")
                            .arg(w).arg(h).arg(TargetW).arg(TargetH));
    TPngImage img;
    try {
        // The loader's message is dropped, and a fixed text is raised instead.
        img.LoadFromData(Png);
    } catch (const Exception&) {
        throw Exception(QStringLiteral("the answer's PNG picture cannot be decoded"));
    }
    if (img.Empty())
        throw Exception(QStringLiteral("the answer's PNG picture cannot be decoded"));
    return std::make_unique<TBitmap>(img.Image().format() == kWorkFormat ? img.Image()
                                                                         : img.Image().convertToFormat(kWorkFormat));
}

QString TVmAIProvider::TestConnectionGet(HttpRequest Request,
                                         const std::function<QString(const HttpResponse&)>& OtherStatus)
{
    // The provider-wide flag is bound here rather than a worker's, since the test runs on the
    // calling thread.
    Request.Cancelled = [this] { return Cancelled(); };
    const HttpResponse resp = HttpGet(Request);
    if (!resp.Error.isEmpty())
        return MaskSecrets(QStringLiteral("Connection failed: ") + resp.Error, SecretTexts());
    if (resp.StatusCode == 200) {
        // Every service tested answers JSON: anything else is another server.
        QJsonParseError parse{};
        // The body is parsed only to check that it is valid JSON. The result is discarded.
        QJsonDocument::fromJson(resp.Body, &parse);
        if (parse.error != QJsonParseError::NoError)
            return QStringLiteral("Connection failed: the answer is not valid JSON");
        return {};
    }
    return MaskSecrets(OtherStatus(resp), SecretTexts());
}

QStringList TVmAIProvider::SecretTexts() const
{
    return {FSettings.APIKey};
}

void RegisterAIProvider(TAIProviderType Type, TAIProviderFactory Factory)
{
    if (Factory)
        Registry()[Type] = std::move(Factory);
    else
        Registry().erase(Type);
}

TAIProviderFactory AIProviderFactory(TAIProviderType Type)
{
    const auto it = Registry().find(Type);
    return it == Registry().end() ? TAIProviderFactory() : it->second;
}

std::unique_ptr<TVmAIProvider> CreateAIProvider(const RAISettings& Settings)
{
    const auto it = Registry().find(Settings.ProviderType);
    // An empty factory also gives nullptr.
    if (it == Registry().end() || !it->second)
        return nullptr;
    return it->second(Settings);
}
