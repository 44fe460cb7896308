#pragma once
// The base of the AI border fill's outpainting providers (the hosted service
// and the two local servers). A provider turns one padded picture and its
// mask into one extended picture. Each request runs on a worker thread of its
// own; a provider has at most one active worker, so a new request cancels and
// waits for the previous one. Results reach the main thread through the AI's
// own completion queue: the callback runs there later, from the event loop
// or from a wait of this unit, which runs those completions and nothing else.
//
// The engine owns the live provider; the settings page makes short-lived
// ones to test a connection. Providers come from a registration by provider
// type (RegisterAIProvider); a type without an entry gives no provider.
//
// Main thread: construction, SubmitOutpaint, Cancel, WaitForCompletion,
// destruction. A worker sees only its request's copied data and its cancel
// token, which reaches its HTTP transfers (HttpRequest::Cancelled) and its
// pauses (TAIWorkerContext::Sleep), so Cancel plus the wait ends within
// about a second.

#include "VmAIEngine.h"

#include "Platform/Bitmap.h"

#include <QSize>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>

struct HttpRequest;
struct HttpResponse;

// The outcome of one request: a 24-bit bitmap and an empty text, or no
// bitmap and an error text. The callback owns the bitmap.
using TAIResultCallback = std::function<void(std::unique_ptr<TBitmap> ResultBmp, const QString& ErrorMsg)>;

// Sampling steps of the local servers: RoundEven((Quality - 10) * 40 / 90 + 10),
// clamped to 10..50.
int QualityToSteps(int Quality);

// What a worker's body sees of its request.
class TAIWorkerContext {
public:
    struct State;
    explicit TAIWorkerContext(std::shared_ptr<State> aState) : FState(std::move(aState)) {}
    bool Cancelled() const;
    // Waits Ms milliseconds; returns early with false when the request is
    // cancelled.
    bool Sleep(int Ms) const;
    // Makes the request's HTTP transfer end when the request is cancelled.
    void Bind(HttpRequest& Request) const;

private:
    std::shared_ptr<State> FState;
};

// What a worker's body returns: a bitmap, or an error text.
struct TAIWorkResult {
    std::unique_ptr<TBitmap> Bitmap;
    QString Error;
};

class TVmAIProvider {
public:
    explicit TVmAIProvider(const RAISettings& aSettings);
    // Cancels, waits for the worker (TimeoutMS 10000) and releases it.
    virtual ~TVmAIProvider();
    TVmAIProvider(const TVmAIProvider&) = delete;
    TVmAIProvider& operator=(const TVmAIProvider&) = delete;

    const RAISettings& Settings() const { return FSettings; }
    // The model choices of the local servers, for the next request (main
    // thread; a running request keeps the values it copied).
    void SetModelChoices(const QString& CheckpointName, bool EnableUpscaling, const QString& UpscaleModelName);
    bool Cancelled() const;

    virtual bool IsAvailable() = 0;
    virtual bool SupportsOutpainting() = 0;
    virtual QSize MaxResolution() = 0;
    virtual double EstimatedCostUSD() = 0;
    virtual QString ProviderName() = 0;
    // Asserts the two bitmaps and OnComplete. Copies what the worker needs,
    // then starts it (see StartRequest); OnComplete runs later on the main
    // thread, or at once for a check that fails before any worker exists.
    virtual void SubmitOutpaint(const TBitmap* PaddedImage, const TBitmap* Mask, int TargetW, int TargetH,
                                const QString& Prompt, const QString& NegPrompt, int Quality,
                                TAIResultCallback OnComplete) = 0;
    // Synchronous, on the calling thread: empty on success, else an error
    // text. Cancel (main thread) ends its transfer early.
    virtual QString TestConnection() = 0;
    virtual bool IsGPUBusy() { return false; }
    // Sets the cancel flag and cancels the active request.
    virtual void Cancel();

    // Waits until the active worker has finished, running the AI's queued
    // completions meanwhile (never the event loop); after TimeoutMS the
    // worker is cancelled. Then releases the worker.
    void WaitForCompletion(unsigned TimeoutMS);
    // True while a worker runs.
    bool Busy() const;

protected:
    // The asserts every SubmitOutpaint starts with: both bitmaps and the
    // callback.
    static void AssertSubmitArguments(const TBitmap* PaddedImage, const TBitmap* Mask,
                                      const TAIResultCallback& OnComplete);
    using TWorkBody = std::function<TAIWorkResult(const TAIWorkerContext&)>;
    // Makes Body the active request: cancels and waits for the older one
    // (whose completion runs during that wait), clears the cancel flag and
    // starts a worker. The worker posts OnComplete with Body's outcome; an
    // exception gives ErrorPrefix + its message; a request cancelled before
    // it had a bitmap gives "Cancelled". Error texts come with the secrets
    // masked (MaskSecrets).
    void StartRequest(TWorkBody Body, TAIResultCallback OnComplete, const QString& ErrorPrefix);
    // A connection test's GET, ended early by Cancel: "" for a 200 answer,
    // "Connection failed: <reason>" when none came, else OtherStatus's text.
    QString TestConnectionGet(HttpRequest Request, const std::function<QString(const HttpResponse&)>& OtherStatus);
    // What the error texts of requests and connection tests never show:
    // the API key (the server address's password is masked as well).
    QStringList SecretTexts() const;

private:
    struct Worker;
    void ReleaseWorker(bool CancelFirst, unsigned TimeoutMS);

    RAISettings FSettings;
    std::atomic<bool> FCancelled{false};
    std::unique_ptr<Worker> FActive;
};

// What every provider's transfers share (any thread).
// A request without redirects, capped at MaxBytes, with both time-outs
// (ResponseMs also bounds the whole transfer).
HttpRequest AIRequest(const QString& Url, int ConnectMs, int ResponseMs, qint64 MaxBytes);

// At most 1000 characters of an answer's body, as UTF-8 text.
QString AIQuoted(const QByteArray& Body);

// A server's PNG answer as a 24-bit bitmap; raises with the reason when it is
// no PNG, its header gives sides not within 4x of the canvas (both ways),
// or it cannot be decoded.
std::unique_ptr<TBitmap> DecodeAIPicture(const QByteArray& Png, int TargetW, int TargetH);

// Main thread: runs the AI completions queued so far, and nothing else.
void RunAICompletions();

using TAIProviderFactory = std::function<std::unique_ptr<TVmAIProvider>(const RAISettings&)>;
// Installs the maker of one provider type; nullptr removes it.
void RegisterAIProvider(TAIProviderType Type, TAIProviderFactory Factory);
// The maker installed for Type; empty when none.
TAIProviderFactory AIProviderFactory(TAIProviderType Type);
// A provider for Settings.ProviderType with a copy of Settings; nullptr when
// that type has no entry.
std::unique_ptr<TVmAIProvider> CreateAIProvider(const RAISettings& Settings);
