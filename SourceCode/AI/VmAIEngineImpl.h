#pragma once
// The AI border fill's engine: for every still picture a monitor shows it
// decides whether the borders are to be extended, serves the extension from
// the result cache when there is one, and otherwise runs one outpainting
// request at a time through the current provider, queueing the other
// monitors' requests (one per monitor). A finished extension is cached and
// painted only while the monitor with that ID still shows the request's
// picture. A finished result is resized, PNG-encoded and written to the
// cache on a worker of its own; the main thread only swaps the prepared
// picture into the viewport (the next request waits for that). It owns the
// settings' master copy, the cache, the provider and
// the batch processor; the monitor list owns the engine (made by the factory
// InstallAIEngine sets). The aspect test reads the picture's header where
// it tells the size. Every decode (a cached result, a picture whose header
// tells no size, a generation's picture and mask) runs on a worker of its
// own; its result comes back to the main thread (after any open box's
// caller returned) and is dropped when the engine went or, for the cache
// and the size, a later request of the same monitor came.
//
// Main thread: everything, including the provider's completions. The batch
// thread may call HasProvider, IsProviderGPUBusy and ProviderMaxResolution:
// they hold their own reference to the provider, so a provider being
// replaced or released is never destroyed under them.

#include "VmAIEngine.h"
#include "VmAIProvider.h"

#include <QHash>
#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>
#include <atomic>

class TVmAICache;
class TVmAIEngine;
struct TAIMaskResult;

// One request waiting for the running one, in arrival order.
struct RDeferredAIItem {
    QString MonitorID;
    QString WallpaperPath;
    int MonW = 0;
    int MonH = 0;
    TAIViewportResolver ViewportResolver;
    std::function<void()> OnReplacement;
};

// Background pre-processing of a playlist. The engine owns one, made by the
// factory that SetAIBatchProcessorFactory installs; without one, a processor
// that does nothing stands in.
class IVmAIBatchProcessor {
public:
    virtual ~IVmAIBatchProcessor() = default;
    virtual void Start(const QList<TAIMonitorSize>& MonitorSizes, const QStringList& WallpaperPaths) = 0;
    virtual void Stop() = 0;
    virtual bool Running() const = 0;
    // Of the current or last run: items finished, items that needed a
    // generation, items cached when the run started.
    virtual int Processed() const { return 0; }
    virtual int Total() const { return 0; }
    virtual int Skipped() const { return 0; }
};

using TAIBatchProcessorFactory = std::function<std::unique_ptr<IVmAIBatchProcessor>(TVmAIEngine& Engine)>;
// nullptr restores the processor that does nothing.
void SetAIBatchProcessorFactory(TAIBatchProcessorFactory Factory);

class TVmAIEngine : public IVmAIEngine {
public:
    // The cache in CacheFolder; empty: the user's cache folder.
    explicit TVmAIEngine(const QString& CacheFolder = QString());
    // Stops the batch, releases the provider (running its completions),
    // then frees the rest; the cache saves its index.
    ~TVmAIEngine() override;
    TVmAIEngine(const TVmAIEngine&) = delete;
    TVmAIEngine& operator=(const TVmAIEngine&) = delete;

    const RAISettings& Settings() const override { return FSettings; }
    // A change of provider type, server address or key re-creates the
    // provider; a change of the model choices reaches the provider's copy
    // for its next request. OnSettingsChanged fires when the provider, the
    // switch or the processing mode changed.
    void SetSettings(const RAISettings& Value) override;
    // Loads the settings and re-creates the provider (no OnSettingsChanged).
    // The secret store is asked for the key only when the AI is enabled;
    // otherwise at NeedKey or at the first SetSettings.
    void LoadSettings(TIniFileEx* Ini) override;
    void SaveSettings(TIniFileEx* Ini) override;
    void NeedKey() override;

    void TryExtendWallpaper(const QString& MonitorID, TWallpaper* aWallpaper, int MonW, int MonH,
                            const TAIViewportResolver& ViewportResolver,
                            const std::function<void()>& OnReplacement) override;
    // The batch processor's request; asserts a provider. Leaves the
    // on-demand state alone (a running on-demand request is cancelled by
    // the provider and reports "Cancelled").
    void SubmitBatchItem(const TBitmap* PaddedImage, const TBitmap* Mask, int TargetW, int TargetH,
                         TAIResultCallback OnComplete);
    // Starts the batch when the fill is on and a provider is available.
    void StartBatchProcessing(const QList<TAIMonitorSize>& MonitorSizes, const QStringList& WallpaperPaths) override;
    void StopBatchProcessing() override;

    // Any thread.
    bool HasProvider();
    bool IsProviderGPUBusy();
    QSize ProviderMaxResolution(); // 1024 x 1024 without a provider

    double CacheSizeMB() override;
    void ClearCache() override;
    QString CacheFolder() const override;
    TAIBatchProgress BatchProgress() const override;
    TVmAICache* Cache() const { return FCache.get(); }
    IVmAIBatchProcessor* BatchProcessor() const { return FBatchProcessor.get(); }
    // False from the start of the destruction on (the cache still exists
    // while it reads true).
    std::weak_ptr<bool> LifeToken() const { return FAlive; }
    // Main thread: caches Bmp for Path at W x H (stretched up when smaller)
    // on a worker; a failure is logged. The engine waits for these workers
    // before it goes.
    void StoreInBackground(const QString& Path, int W, int H, std::unique_ptr<TBitmap> Bmp);

    // State, for the settings page and tests.
    bool Generating() const { return FGenerating; }
    QStringList PendingMonitors() const { return FPending; }
    int QueuedCount() const { return FDeferredQueue.size(); }
    // Decode workers of every engine whose result is not yet queued (tests).
    static int DecodesRunning();

private:
    struct Request;
    struct Prepared;

    // Work on a worker of its own, then Done on the main thread, unless the
    // engine went or (Droppable) a later request of MonitorID came.
    void DecodeThen(const QString& MonitorID, bool Droppable, std::function<void()> Work, std::function<void()> Done);
    // The aspect test with the picture's own size, then the cache or a request.
    void CheckSize(const QString& MonitorID, const QString& Path, QSize Own, int MonW, int MonH,
                   const TAIViewportResolver& ViewportResolver, const std::function<void()>& OnReplacement,
                   std::unique_ptr<TBitmap> Preloaded);
    // Starts a generation, or queues it behind the running one.
    void AskGeneration(const QString& MonitorID, const QString& Path, int MonW, int MonH,
                 const TAIViewportResolver& ViewportResolver, const std::function<void()>& OnReplacement,
                 std::unique_ptr<TBitmap> Preloaded);
    void SubmitPrepared(const std::shared_ptr<Prepared>& Job, const QString& MonitorID, const QString& Path, int MonW,
                        int MonH, QSize Max, const TAIViewportResolver& ViewportResolver,
                        const std::function<void()>& OnReplacement);

    std::shared_ptr<TVmAIProvider> Provider();
    void RecreateProvider();
    void ReleaseProvider();
    void AddPending(const QString& MonitorID);
    void RemovePending(const QString& MonitorID);
    void DoStartGeneration(const QString& MonitorID, const QString& Path, int MonW, int MonH,
                           const TAIViewportResolver& ViewportResolver, const std::function<void()>& OnReplacement,
                           std::unique_ptr<TBitmap> Preloaded);
    struct Stored;
    void Completed(const std::shared_ptr<Request>& Req, std::unique_ptr<TBitmap> ResultBmp, const QString& ErrorMsg);
    // Main thread: the stored result shown (when its monitor still shows
    // the picture) and the next request started.
    void FinishStored(const std::shared_ptr<Stored>& Job);
    // Waits for the result worker; its last step runs now unless Apply is
    // false (destruction: the monitors may be gone).
    void WaitForStore(bool Apply);
    // Ends a request: frees its mask, clears FGenerating, starts the next.
    void EndRequest(const std::shared_ptr<Request>& Req);
    void ProcessDeferredQueue();
    void ApplyCachedResult(const QString& File, const RDeferredAIItem& Item);

    RAISettings FSettings;
    QString FStoredKey; // the key as the secret store has it
    QString FStoredServerURL; // the server address whose secrets the store has
    bool FKeyPending = false; // the secret store was not asked yet
    std::unique_ptr<TVmAICache> FCache;
    std::mutex FProviderLock; // guards the FProvider reference
    std::shared_ptr<TVmAIProvider> FProvider;
    QStringList FPending;      // sorted, unique
    QList<RDeferredAIItem> FDeferredQueue;
    bool FGenerating = false;
    std::atomic<bool> FReleasing{false};  // inside ReleaseProvider: nothing new starts
    QHash<QString, uint64_t> FTickets; // per monitor, its latest request
    uint64_t FTicketSeq = 0;
    uint64_t FPreparing = 0;   // the generation whose picture is being decoded
    std::unique_ptr<IVmAIBatchProcessor> FBatchProcessor;
    std::shared_ptr<bool> FAlive = std::make_shared<bool>(true);
    std::thread FStoreThread;          // the result worker of the running request
    std::shared_ptr<Stored> FStoreJob; // its job until FinishStored ran
    struct Background {
        std::thread Thread;
        std::shared_ptr<std::atomic<bool>> Done;
    };
    std::vector<Background> FBackgroundStores;
};

// The size of the whole picture of Path, read from the file's header (a JPEG
// turned by its EXIF orientation); false where the header tells none. Any
// thread.
bool AIHeaderPictureSize(const QString& Path, int& W, int& H);
// Path's picture as the outpainting for a MonW x MonH monitor draws it: at
// most the generation size (computed from its own size, provider maximum
// Max), decoded no larger than needed; Own gets its own size. Nil when it
// cannot be read. Any thread.
std::unique_ptr<TBitmap> AILoadForGeneration(const QString& Path, int MonW, int MonH, QSize Max, QSize& Own);

// Installs the engine factory (SetAIEngineFactory), the batch processor's
// factory and the providers;
// main() calls it before the program starts.
void InstallAIEngine();
