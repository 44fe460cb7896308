/*
 * Extends the borders of the still wallpaper a monitor shows by AI outpainting, one generation at
 * a time. TryExtendWallpaper gets the picture's size (from its header, or by decoding it on a
 * worker), and CheckSize runs the aspect test and looks in the cache. On a miss, AskGeneration
 * either starts DoStartGeneration or queues the request. DoStartGeneration builds the picture and
 * mask on a worker, SubmitPrepared hands them to the provider, Completed resizes and caches the
 * result on FStoreThread, and FinishStored paints it before EndRequest starts the next queued
 * item. FGenerating is the single slot, FPending lists the monitors that own a request, FTickets
 * and FPreparing let late worker results be dropped, and FAlive tells detached workers whether the
 * engine still exists.
 */
#include "VmAIEngineImpl.h"

#include "Platform/Dialogs.h"
#include "Platform/Errors.h"
#include "Platform/MainThread.h"
#include "Platform/Resample.h"
#include "QuillCore/INIFile.h"
#include "QuillCore/IO.h"
#include "QuillVcl/Graph/Loader.h"
#include "VmAIBatchProcessor.h"
#include "VmAICache.h"
#include "VmAIMaskGen.h"
#include "VmAIProviderComfyUI.h"
#include "VmAIProviderSDWebUI.h"
#include "VmAIProviderStabilityAI.h"
#include "VmLog.h"
#include "VmPluginHost.h"
#include "VmWallpaper.h"

#include <QApplication>
#include <QFileInfo>
#include <QImage>
#include <algorithm>
#include <atomic>
#include <thread>

namespace {

// Start does nothing and Running is always false, while the counters keep the interface's zero
// defaults. The constructor installs it when no factory is set or the factory returns null, so
// FBatchProcessor is never null and callers need no check.
class TVmAIBatchProcessorNone : public IVmAIBatchProcessor {
public:
    void Start(const QList<TAIMonitorSize>&, const QStringList&) override {}
    void Stop() override {}
    bool Running() const override { return false; }
};

// A function-local static is built on first use, so it exists whatever the static initialisation
// order of other files. SetAIBatchProcessorFactory writes it and the constructor reads it; it
// stays empty until someone sets it.
TAIBatchProcessorFactory& BatchFactory()
{
    static TAIBatchProcessorFactory factory;
    return factory;
}

QString FileNameOf(const QString& Path)
{
    return QFileInfo(Path).fileName();
}

// An empty path is rejected without touching the file system, and a directory counts as missing
// because isFile is false for it.
bool FileExists(const QString& Path)
{
    return !Path.isEmpty() && QFileInfo(Path).isFile();
}

// The picture exactly W x H (the same resampler as SmartStretch).
QImage Resized(const QImage& Src, int W, int H)
{
    // A picture already at the target size is only converted to kWorkFormat, which skips the
    // resampler. Both branches return kWorkFormat.
    if (Src.width() == W && Src.height() == H)
        return Src.convertToFormat(kWorkFormat);
    return Resample::ResampleImage(Src.convertToFormat(kWorkFormat), W, H);
}

// The program's own Exception carries a QString message, which is preferred. Any other
// std::exception gives what(), read as UTF-8.
QString ErrorText(const std::exception& E)
{
    if (const auto* e = dynamic_cast<const Exception*>(&E))
        return e->Message();
    return QString::fromUtf8(E.what());
}

// A cached result stretched to the monitor; null when it cannot be read.
// Any thread.
QImage LoadCached(const QString& File, int W, int H)
{
    try {
        // Even though the loader is asked to stretch to W x H, Resized below still guarantees
        // exactly W x H in kWorkFormat, whatever size the loader returned.
        std::unique_ptr<TBitmap> bmp = LoadPicture(File, TPictureRequest::Stretch(QSize(W, H), false)).Bitmap;
        if (!bmp || bmp->Empty())
            return QImage();
        return Resized(bmp->Image(), W, H);
    } catch (const std::exception& e) {
        EngineLogWarn(QStringLiteral("AI cache: ") + FileNameOf(File) + QStringLiteral(" cannot be read: ") + ErrorText(e));
        return QImage();
    }
}

// Shared by every engine. It is raised before a decode thread starts and lowered only after that
// thread has queued its Done, so a zero means every result is queued to the main thread, not that
// each has run.
std::atomic<int> gDecodesRunning{0};

} // namespace

// When the header tells the size and the monitor size is positive, Own comes from the header and
// the decode is asked to fit the generation size computed from it. Otherwise the whole picture is
// decoded. Own is written only in that header case or while it is still empty, so callers pass a
// fresh QSize.
std::unique_ptr<TBitmap> AILoadForGeneration(const QString& Path, int MonW, int MonH, QSize Max, QSize& Own)
{
    int w = 0, h = 0;
    TPictureRequest request = TPictureRequest::Whole();
    if (AIHeaderPictureSize(Path, w, h) && MonW > 0 && MonH > 0) {
        Own = QSize(w, h);
        request = TPictureRequest::Fit(ComputeGenerationSize(w, h, MonW, MonH, Max.width(), Max.height()));
    }
    TPicture got = LoadPicture(Path, request);
    if (!got.Bitmap)
        return nullptr;
    // Reached when the header told no size: the decoded picture's full size becomes Own.
    if (Own.isEmpty())
        Own = got.Full;
    // Brings the decoded bitmap to what the request asked for, so the caller gets the fit size
    // rather than whatever the decoder produced.
    StretchToRequest(got, request);
    return std::move(got.Bitmap);
}

bool AIHeaderPictureSize(const QString& Path, int& W, int& H)
{
    return PictureShownSize(Path, true, W, H);
}

// One on-demand request, from its submit to its completion.
struct TVmAIEngine::Request {
    QString MonitorID;
    QString Path;
    int MonW = 0;
    int MonH = 0;
    // Called again when the result arrives, so the result is painted only into the viewport that
    // monitor has then, and only if that viewport still shows Path.
    TAIViewportResolver ViewportResolver;
    std::function<void()> OnReplacement;
    // Owns the padded picture and the mask, which the provider receives as raw pointers. It must
    // live until the provider's callback and is freed in Completed, EndRequest or a failed submit.
    TAIMaskResult Mask;
};

// Only engines constructed afterwards see the change, because the constructor reads the factory
// once.
void SetAIBatchProcessorFactory(TAIBatchProcessorFactory Factory)
{
    BatchFactory() = std::move(Factory);
}

TVmAIEngine::TVmAIEngine(const QString& CacheFolder)
{
    // An empty folder selects TVmAICache's default constructor.
    FCache = CacheFolder.isEmpty() ? std::make_unique<TVmAICache>() : std::make_unique<TVmAICache>(CacheFolder);
    // The default settings, and the cache limit taken from them, hold until LoadSettings replaces
    // them.
    FSettings.Reset();
    FCache->SetMaxSizeMB(FSettings.MaxCacheSizeMB);
    // A factory may be set yet return null; the check below covers that.
    if (BatchFactory())
        FBatchProcessor = BatchFactory()(*this);
    if (!FBatchProcessor)
        FBatchProcessor = std::make_unique<TVmAIBatchProcessorNone>();
}

TVmAIEngine::~TVmAIEngine()
{
    // The batch stops first, so nothing new reaches the provider while it is released.
    FBatchProcessor->Stop();
    // Joins the result worker without painting, because the monitors may already be gone, and
    // clears FGenerating.
    WaitForStore(false);
    // The background workers hold a raw FCache pointer, so each is joined before the cache member
    // is destroyed.
    for (Background& b : FBackgroundStores)
        b.Thread.join();
    FBackgroundStores.clear();
    // Cancels the provider and runs its completions while FAlive still reads true.
    ReleaseProvider();
    *FAlive = false;
    // Freed inside the body, so it goes while every other member still exists.
    FBatchProcessor.reset();
}

// ------------------------------------------------------------------ settings

void TVmAIEngine::LoadSettings(TIniFileEx* Ini)
{
    Assert(Ini != nullptr, QStringLiteral("TVmAIEngine.LoadSettings: Ini cannot be nil"));
    // The start does not wait for the keyring (nor load it) for an AI that is off.
    FSettings.Load(Ini, false);
    // Pending only when the AI is off and the INI gave no key. For example, Enabled false with an
    // empty APIKey skips LookUpStoredKey until NeedKey or SetSettings.
    FKeyPending = !FSettings.Enabled && FSettings.APIKey.isEmpty();
    if (!FKeyPending)
        FSettings.LookUpStoredKey();
    // Records what the store holds, so SaveSettings writes to the store only when the key differs.
    FStoredKey = FSettings.APIKey;
    // Secrets the store could not take stay to be stored at the next save.
    FStoredServerURL = FSettings.ServerSecretsInIni ? QString() : FSettings.ServerURL;
    FCache->SetMaxSizeMB(FSettings.MaxCacheSizeMB);
    // The provider is rebuilt even when the fill is disabled.
    RecreateProvider();
}

void TVmAIEngine::NeedKey()
{
    // Runs the lookup at most once per pending state. LoadSettings sets the flag and the first
    // call here clears it.
    if (!FKeyPending)
        return;
    FKeyPending = false;
    FSettings.LookUpStoredKey();
    FStoredKey = FSettings.APIKey;
    if (!FSettings.ServerSecretsInIni)
        FStoredServerURL = FSettings.ServerURL;
    // The provider already built without a key is kept unless the lookup found a key, or found one
    // it could not read.
    if (!FSettings.APIKey.isEmpty() || FSettings.APIKeyUnreadable)
        RecreateProvider();
}

void TVmAIEngine::SaveSettings(TIniFileEx* Ini)
{
    Assert(Ini != nullptr, QStringLiteral("TVmAIEngine.SaveSettings: Ini cannot be nil"));
    // The secret store only when the key or the server address changed:
    // saves are frequent and a keyring call can take seconds.
    const bool storeKey = FSettings.APIKey != FStoredKey;
    const bool storePassword = FSettings.ServerURL != FStoredServerURL;
    // Save reports whether the store took the server secrets.
    const bool secretsStored = FSettings.Save(Ini, storeKey, storePassword);
    // The key counts as stored whatever Save returned, so only the server secrets are retried.
    if (storeKey)
        FStoredKey = FSettings.APIKey;
    if (storePassword) {
        // Not taken: the INI holds them, and the next save tries again.
        FStoredServerURL = secretsStored ? FSettings.ServerURL : QString();
        FSettings.ServerSecretsInIni = !secretsStored;
    }
}

void TVmAIEngine::SetSettings(const RAISettings& Value)
{
    // With the key still unread, the caller's settings were built without it.
    if (FKeyPending) {
        // The caller never saw the stored key: an empty one means "as stored".
        NeedKey();
        // For example, when the caller sends an empty key and the store holds one, withKey carries
        // the stored key. In the recursive call the key compares equal, so the provider is not
        // re-created for it. FKeyPending is false by then, so the recursion runs once.
        if (Value.APIKey.isEmpty() && (!FSettings.APIKey.isEmpty() || FSettings.APIKeyUnreadable)) {
            RAISettings withKey = Value;
            withKey.APIKey = FSettings.APIKey;
            withKey.APIKeyUnreadable = FSettings.APIKeyUnreadable;
            SetSettings(withKey);
            return;
        }
    }
    const bool providerChanged = FSettings.ProviderType != Value.ProviderType || FSettings.ServerURL != Value.ServerURL
                                 || FSettings.APIKey != Value.APIKey;
    const bool notify = providerChanged || FSettings.Enabled != Value.Enabled
                        || FSettings.ProcessingMode != Value.ProcessingMode;
    const bool modelsChanged = FSettings.CheckpointName != Value.CheckpointName
                               || FSettings.EnableUpscaling != Value.EnableUpscaling
                               || FSettings.UpscaleModelName != Value.UpscaleModelName;
    // Assigned before RecreateProvider, because CreateAIProvider reads FSettings.
    FSettings = Value;
    FCache->SetMaxSizeMB(Value.MaxCacheSizeMB);
    // A new provider is built from FSettings with the model choices already in them, so the
    // choices are pushed only to a provider that stays.
    if (providerChanged)
        RecreateProvider();
    else if (modelsChanged)
        if (const auto p = Provider())
            p->SetModelChoices(Value.CheckpointName, Value.EnableUpscaling, Value.UpscaleModelName);
    if (notify && OnSettingsChanged)
        OnSettingsChanged();
}

// ------------------------------------------------------------------ provider

std::shared_ptr<TVmAIProvider> TVmAIEngine::Provider()
{
    // Returns a copy taken under the lock. A caller on the batch thread keeps the provider alive
    // even if the main thread replaces it meanwhile.
    std::lock_guard<std::mutex> lock(FProviderLock);
    return FProvider;
}

void TVmAIEngine::RecreateProvider()
{
    // The old provider is cancelled and its completions run before the new one is made. Creation
    // happens outside the lock and only the swap is guarded.
    ReleaseProvider();
    std::shared_ptr<TVmAIProvider> p = CreateAIProvider(FSettings);
    std::lock_guard<std::mutex> lock(FProviderLock);
    FProvider = std::move(p);
}

void TVmAIEngine::ReleaseProvider()
{
    std::shared_ptr<TVmAIProvider> p = Provider();
    if (!p)
        return; // a result is stored only while a provider exists
    // Queued and pending requests are dropped first, so the completions run below cannot start
    // them on the provider being released.
    FDeferredQueue.clear();
    FPending.clear();
    // Makes HasProvider, TryExtendWallpaper and ProcessDeferredQueue refuse new work while the
    // completions run.
    FReleasing = true;
    // A result already generated is cached and painted before the provider goes.
    WaitForStore(true);
    p->Cancel();
    // Runs the AI's own completions (the cancelled request's among them).
    p->WaitForCompletion(10000);
    {
        std::lock_guard<std::mutex> lock(FProviderLock);
        FProvider.reset();
    }
    // A batch query may still hold the provider; its worker is gone, so the
    // last reference frees it wherever it drops.
    p.reset();
    // Runs the completions queued by the cancel and the wait, with FReleasing still set.
    RunAICompletions();
    FReleasing = false;
    // Cleared even while a picture is still being decoded for a generation; the FPreparing bump
    // below makes that decode's Done return.
    FGenerating = false;
    ++FPreparing; // a request whose picture is still being decoded is dropped
}

bool TVmAIEngine::HasProvider()
{
    // A provider being released serves nothing more: a batch that hears of
    // its cancelled request stops at its next item.
    if (FReleasing)
        return false;
    // Takes its own reference, because this may run on the batch thread.
    const auto p = Provider();
    return p && p->IsAvailable();
}

bool TVmAIEngine::IsProviderGPUBusy()
{
    const auto p = Provider();
    return p && p->IsGPUBusy();
}

QSize TVmAIEngine::ProviderMaxResolution()
{
    const auto p = Provider();
    return p ? p->MaxResolution() : QSize(1024, 1024);
}

double TVmAIEngine::CacheSizeMB()
{
    return FCache->GetTotalSizeMB();
}

void TVmAIEngine::ClearCache()
{
    FCache->Clear();
}

QString TVmAIEngine::CacheFolder() const
{
    return FCache->CacheDir();
}

TAIBatchProgress TVmAIEngine::BatchProgress() const
{
    // Aggregate order: running, processed, total, skipped.
    return {FBatchProcessor->Running(), FBatchProcessor->Processed(), FBatchProcessor->Total(),
            FBatchProcessor->Skipped()};
}

// --------------------------------------------------------------------- batch

void TVmAIEngine::SubmitBatchItem(const TBitmap* PaddedImage, const TBitmap* Mask, int TargetW, int TargetH,
                                  TAIResultCallback OnComplete)
{
    const auto p = Provider();
    Assert(p != nullptr, QStringLiteral("SubmitBatchItem: no provider"));
    // Goes straight to the provider, bypassing FGenerating, FPending and the queue, with the
    // current prompts and quality.
    p->SubmitOutpaint(PaddedImage, Mask, TargetW, TargetH, FSettings.Prompt, FSettings.NegativePrompt,
                      FSettings.Quality, std::move(OnComplete));
}

void TVmAIEngine::StartBatchProcessing(const QList<TAIMonitorSize>& MonitorSizes, const QStringList& WallpaperPaths)
{
    // A disabled fill or an unavailable provider makes the call do nothing.
    if (FSettings.Enabled && HasProvider())
        FBatchProcessor->Start(MonitorSizes, WallpaperPaths);
}

void TVmAIEngine::StopBatchProcessing()
{
    FBatchProcessor->Stop();
}

// ----------------------------------------------------------------- requests

void TVmAIEngine::AddPending(const QString& MonitorID)
{
    // Binary search keeps FPending sorted and unique. For example, ["A","C"] plus "B" gives
    // lower_bound at "C" and the result ["A","B","C"]; adding "A" again changes nothing.
    const auto it = std::lower_bound(FPending.begin(), FPending.end(), MonitorID);
    if (it == FPending.end() || *it != MonitorID)
        FPending.insert(it, MonitorID);
}

void TVmAIEngine::RemovePending(const QString& MonitorID)
{
    // One removal is enough because IDs are unique; an absent ID is a no-op.
    FPending.removeOne(MonitorID);
}

int TVmAIEngine::DecodesRunning()
{
    return gDecodesRunning;
}

void TVmAIEngine::DecodeThen(const QString& MonitorID, bool Droppable, std::function<void()> Work,
                             std::function<void()> Done)
{
    // Ticket 0 means never dropped. FTicketSeq is pre-incremented from 0, so real tickets start at
    // 1 and never collide with it.
    const uint64_t ticket = Droppable ? FTickets.value(MonitorID) : 0;
    // A weak copy, so the detached thread does not keep the engine's token alive.
    const std::weak_ptr<bool> alive = FAlive;
    // Raised before the thread starts, so DecodesRunning counts it at once.
    ++gDecodesRunning;
    // Detached: the engine never joins these, so Work uses only what it captured by value. This is
    // touched only on the main thread, after the checks below.
    std::thread([this, alive, MonitorID, ticket, Work = std::move(Work), Done = std::move(Done)] {
        Work();
        QueueOnMainThread([this, alive, MonitorID, ticket, Done] {
            const auto arrive = [this, alive, MonitorID, ticket, Done] {
                const std::shared_ptr<bool> a = alive.lock();
                // Drops the result when the engine object is gone, when it is being destroyed (the
                // flag is false), or when a newer request of the monitor replaced its ticket.
                if (!a || !*a || (ticket != 0 && FTickets.value(MonitorID) != ticket))
                    return;
                RunGuarded(Done);
            };
            // Inside a box's own loop the result waits until its caller returned.
            AfterDialogBoxes(qApp, arrive);
        });
        // Lowered after the Done is queued, before it runs on the main thread.
        --gDecodesRunning;
    }).detach();
}

void TVmAIEngine::TryExtendWallpaper(const QString& MonitorID, TWallpaper* aWallpaper, int MonW, int MonH,
                                     const TAIViewportResolver& ViewportResolver,
                                     const std::function<void()>& OnReplacement)
{
    Assert(aWallpaper != nullptr, QStringLiteral("TryExtendWallpaper: aWallpaper cannot be nil"));
    Assert(bool(ViewportResolver), QStringLiteral("TryExtendWallpaper: ViewportResolver cannot be nil"));
    // An animated picture, a disabled fill or a provider being released ends the call quietly.
    if (!FSettings.Enabled || FReleasing || aWallpaper->IsAnimated())
        return;
    const auto provider = Provider();
    if (!provider || !provider->IsAvailable())
        return;
    TAIViewport viewport = ViewportResolver(MonitorID);
    // Without a bitmap the monitor has nowhere to show a result.
    if (!viewport.Bitmap)
        return;
    const QString path = aWallpaper->FilePath();
    if (!FileExists(path))
        return;
    // This monitor's earlier request is answered no more.
    FTickets[MonitorID] = ++FTicketSeq;
    // The size from the header; the pixels only for a generation, decoded
    // on a worker. A picture whose header does not tell its size (WB1,
    // RainDrop) is decoded on a worker, and that decode is the one the
    // generation uses.
    int w = 0, h = 0;
    // The synchronous path needs no decode. Preloaded stays null, so a generation decodes the
    // picture later at its fit size.
    if (AIHeaderPictureSize(path, w, h)) {
        CheckSize(MonitorID, path, QSize(w, h), MonW, MonH, ViewportResolver, OnReplacement, nullptr);
        return;
    }
    // Wrapped in shared_ptr so the copyable std::function lambdas can hand a move-only bitmap from
    // the worker to the main thread.
    auto picture = std::make_shared<std::unique_ptr<TBitmap>>();
    auto own = std::make_shared<QSize>();
    DecodeThen(
        MonitorID, true,
        [picture, own, path, MonW, MonH] {
            try {
                *picture = AILoadForGeneration(path, MonW, MonH, QSize(), *own);
            } catch (const std::exception& e) {
                picture->reset();
                EngineLogWarn(QStringLiteral("AI check: ") + FileNameOf(path) + QStringLiteral(" cannot be read: ")
                              + ErrorText(e));
            }
        },
        [this, picture, own, MonitorID, path, MonW, MonH, ViewportResolver, OnReplacement] {
            // Re-checked on arrival, because the fill may have been switched off, or the provider
            // released, during the decode. A picture that could not be read ends the request here.
            if (*picture && FSettings.Enabled && !FReleasing)
                CheckSize(MonitorID, path, *own, MonW, MonH, ViewportResolver, OnReplacement, std::move(*picture));
        });
}

void TVmAIEngine::CheckSize(const QString& MonitorID, const QString& Path, QSize Own, int MonW, int MonH,
                            const TAIViewportResolver& ViewportResolver, const std::function<void()>& OnReplacement,
                            std::unique_ptr<TBitmap> Preloaded)
{
    EngineLogVerb(QStringLiteral("AI check: monitor=%1 img=%2x%3 mon=%4x%5 file=%6")
                      .arg(MonitorID).arg(Own.width()).arg(Own.height()).arg(MonW).arg(MonH).arg(FileNameOf(Path)));
    // A picture whose aspect already matches the monitor needs nothing.
    if (!NeedsOutpaint(Own.width(), Own.height(), MonW, MonH)) {
        EngineLogVerb(QStringLiteral("AI skip: AR matches for monitor ") + MonitorID);
        return;
    }
    // An empty path means a cache miss.
    const QString cached = FCache->TryGet(Path, MonW, MonH);
    if (cached.isEmpty()) {
        AskGeneration(MonitorID, Path, MonW, MonH, ViewportResolver, OnReplacement, std::move(Preloaded));
        return;
    }
    // The cached result is decoded on a worker; the viewport takes it when
    // it still shows the picture and no later request of the monitor came.
    auto shown = std::make_shared<QImage>();
    // Kept for the regenerate path, when the cached file turns out unreadable.
    auto preloaded = std::make_shared<std::unique_ptr<TBitmap>>(std::move(Preloaded));
    DecodeThen(
        MonitorID, true, [shown, cached, MonW, MonH] { *shown = LoadCached(cached, MonW, MonH); },
        [this, shown, preloaded, MonitorID, Path, MonW, MonH, ViewportResolver, OnReplacement] {
            if (!shown->isNull()) {
                const TAIViewport viewport = ViewportResolver(MonitorID);
                // The monitor now shows another picture or no viewport, so the cached result is
                // not painted.
                if (!viewport.Bitmap || viewport.StillPath != Path)
                    return;
                viewport.Bitmap->Assign(*shown);
                if (OnReplacement)
                    OnReplacement();
                EngineLogVerb(QStringLiteral("AI cache hit for: ") + FileNameOf(Path));
                return;
            }
            // An unreadable cache file: generate again.
            FCache->Remove(Path);
            // The same checks as a fresh request, since the settings may have changed during the
            // decode.
            if (FSettings.Enabled && !FReleasing)
                AskGeneration(MonitorID, Path, MonW, MonH, ViewportResolver, OnReplacement, std::move(*preloaded));
        });
}

void TVmAIEngine::AskGeneration(const QString& MonitorID, const QString& Path, int MonW, int MonH,
                          const TAIViewportResolver& ViewportResolver, const std::function<void()>& OnReplacement,
                          std::unique_ptr<TBitmap> Preloaded)
{
    // A monitor already in FPending, whether its request is running or queued, gets no second one,
    // and this call's path is dropped.
    if (FPending.contains(MonitorID))
        return; // one request per monitor
    // FGenerating is the single generation slot.
    if (!FGenerating) {
        DoStartGeneration(MonitorID, Path, MonW, MonH, ViewportResolver, OnReplacement, std::move(Preloaded));
        return;
    }
    FDeferredQueue.removeIf([&](const RDeferredAIItem& i) { return i.MonitorID == MonitorID; });
    // The preloaded picture is not kept in the queue. A queued item decodes its picture again when
    // ProcessDeferredQueue starts it.
    FDeferredQueue.append({MonitorID, Path, MonW, MonH, ViewportResolver, OnReplacement});
    AddPending(MonitorID);
    EngineLogVerb(QStringLiteral("AI generation queued for monitor ") + MonitorID + QStringLiteral(": ")
                  + FileNameOf(Path));
}

// A generation's picture and mask, made on a worker.
struct TVmAIEngine::Prepared {
    std::unique_ptr<TBitmap> Picture; // decoded here when not given
    QSize Own;                        // the picture's own size
    QSize Gen;                        // the generation's size
    TAIMaskResult Mask;
    QString Error;                    // why the mask could not be made
};

void TVmAIEngine::DoStartGeneration(const QString& MonitorID, const QString& Path, int MonW, int MonH,
                                    const TAIViewportResolver& ViewportResolver,
                                    const std::function<void()>& OnReplacement, std::unique_ptr<TBitmap> Preloaded)
{
    Assert(!FGenerating, QStringLiteral("DoStartGeneration called while already generating"));
    // The file may have gone while the request waited in the queue.
    if (!FileExists(Path)) {
        EngineLogWarn(QStringLiteral("AI generation: file no longer exists: ") + Path);
        return;
    }
    const auto provider = Provider();
    if (!provider)
        return;
    // Added before the asynchronous work, so AskGeneration turns away the same monitor while the
    // picture and mask are prepared.
    AddPending(MonitorID);
    EngineLogVerb(QStringLiteral("AI outpainting started for monitor ") + MonitorID + QStringLiteral(": ")
                  + FileNameOf(Path));
    // Read on the main thread and captured by value for the worker.
    const QSize max = provider->MaxResolution();
    // The request holds the slot while its picture is decoded (at the size
    // the generation draws it; its own size frames it) and its mask made.
    FGenerating = true;
    // The value ReleaseProvider bumps, so a release during the decode makes the Done below return.
    const uint64_t prep = ++FPreparing;
    auto job = std::make_shared<Prepared>();
    if (Preloaded)
        job->Own = QSize(Preloaded->Width(), Preloaded->Height());
    job->Picture = std::move(Preloaded);
    DecodeThen(
        MonitorID, false,
        [job, Path, MonW, MonH, max] {
            try {
                if (!job->Picture)
                    job->Picture = AILoadForGeneration(Path, MonW, MonH, max, job->Own);
                // An unreadable picture leaves Mask and Error empty. SubmitPrepared then fails on
                // the missing padded image.
                if (!job->Picture)
                    return;
                // Computed from Own, so it is correct even for a preloaded picture that was never
                // fitted.
                job->Gen = ComputeGenerationSize(job->Own.width(), job->Own.height(), MonW, MonH, max.width(),
                                                 max.height());
                job->Mask = GenerateOutpaintMask(job->Picture.get(), job->Gen.width(), job->Gen.height());
            } catch (const std::exception& e) {
                job->Error = ErrorText(e);
            }
            // Freed on the worker; only the mask result goes on to the provider.
            job->Picture.reset();
        },
        [this, job, prep, MonitorID, Path, MonW, MonH, max, ViewportResolver, OnReplacement] {
            if (prep != FPreparing)
                return; // the provider was released meanwhile
            SubmitPrepared(job, MonitorID, Path, MonW, MonH, max, ViewportResolver, OnReplacement);
        });
}

void TVmAIEngine::SubmitPrepared(const std::shared_ptr<Prepared>& Job, const QString& MonitorID, const QString& Path,
                                 int MonW, int MonH, QSize Max, const TAIViewportResolver& ViewportResolver,
                                 const std::function<void()>& OnReplacement)
{
    // Frees the slot and the monitor's pending mark and starts the next queued item. Without this,
    // a failed preparation would block every later request.
    const auto fail = [&] {
        Job->Mask.FreeAll();
        RemovePending(MonitorID);
        FGenerating = false;
        ProcessDeferredQueue();
    };
    if (!Job->Error.isEmpty()) {
        EngineLogWarn(QStringLiteral("AI mask generation failed for monitor ") + MonitorID + QStringLiteral(": ")
                      + Job->Error);
        fail();
        return;
    }
    const auto provider = Provider();
    // No padded image after a silent decode failure, or a provider released since.
    if (!Job->Mask.PaddedImage || !provider) {
        fail();
        return;
    }
    const QSize gen = Job->Gen;
    EngineLogVerb(QStringLiteral("AI gen size: %1x%2 (provider max: %3x%4, source: %5x%6)")
                      .arg(gen.width()).arg(gen.height()).arg(Max.width()).arg(Max.height())
                      .arg(Job->Own.width()).arg(Job->Own.height()));
    // Shared by the provider's callback and, later, the store job.
    auto req = std::make_shared<Request>();
    req->MonitorID = MonitorID;
    req->Path = Path;
    req->MonW = MonW;
    req->MonH = MonH;
    req->ViewportResolver = ViewportResolver;
    req->OnReplacement = OnReplacement;
    // Moved into the request, so the raw pointers below stay valid until the callback.
    req->Mask = std::move(Job->Mask);

    std::weak_ptr<bool> alive = FAlive;
    try {
        provider->SubmitOutpaint(req->Mask.PaddedImage.get(), req->Mask.Mask.get(), gen.width(), gen.height(),
                                 FSettings.Prompt, FSettings.NegativePrompt, FSettings.Quality,
                                 [this, alive, req](std::unique_ptr<TBitmap> bmp, const QString& err) {
                                     // Completed runs only while the engine object exists.
                                     if (alive.lock())
                                         Completed(req, std::move(bmp), err);
                                 });
    } catch (const std::exception& e) {
        // A throwing submit gets the same cleanup as fail, on the mask that now lives in req.
        req->Mask.FreeAll();
        RemovePending(MonitorID);
        FGenerating = false;
        EngineLogWarn(QStringLiteral("AI outpainting submit failed: ") + ErrorText(e));
        ProcessDeferredQueue();
    }
}

// A finished result on its way through the result worker.
struct TVmAIEngine::Stored {
    std::shared_ptr<Request> Req;
    std::unique_ptr<TBitmap> Result; // as the provider gave it
    int ShowW = 0;                   // the viewport's size when the result came
    int ShowH = 0;
    QImage Full;                     // worker: the result at the monitor's size at least
    QImage Shown;                    // worker: the picture for the viewport
    QString Error;                   // worker: why it could not be cached
};

void TVmAIEngine::Completed(const std::shared_ptr<Request>& Req, std::unique_ptr<TBitmap> ResultBmp,
                            const QString& ErrorMsg)
{
    // Removed for every outcome, so the monitor can ask again.
    RemovePending(Req->MonitorID);
    if (!ErrorMsg.isEmpty()) {
        EngineLogWarn(QStringLiteral("AI outpainting failed for monitor ") + Req->MonitorID + QStringLiteral(": ")
                      + ErrorMsg);
    } else if (!ResultBmp || ResultBmp->Empty()) {
        EngineLogWarn(QStringLiteral("AI outpainting returned nil result for monitor ") + Req->MonitorID);
    } else {
        // The worker resizes, encodes and caches; FGenerating stays set
        // until FinishStored, so the next request waits for the cache.
        Req->Mask.FreeAll();
        auto job = std::make_shared<Stored>();
        job->Req = Req;
        job->Result = std::move(ResultBmp);
        // The viewport size is captured on the main thread, so the worker can resample for it. A
        // monitor showing another picture leaves it 0 x 0, and the worker then makes no Shown.
        const TAIViewport viewport = Req->ViewportResolver(Req->MonitorID);
        if (viewport.Bitmap && viewport.StillPath == Req->Path) {
            job->ShowW = viewport.Bitmap->Width();
            job->ShowH = viewport.Bitmap->Height();
        }
        // At most one store runs at a time, because FGenerating stays set until FinishStored.
        Assert(!FStoreJob, QStringLiteral("AI: a result is still being stored"));
        FStoreJob = job;
        // A raw pointer is enough: the destructor joins FStoreThread, through WaitForStore, before
        // FCache goes.
        TVmAICache* cache = FCache.get();
        const std::weak_ptr<bool> alive = FAlive;
        FStoreThread = std::thread([this, job, cache, alive] {
            try {
                const Request& r = *job->Req;
                QImage img = job->Result->Image();
                // A result smaller than the monitor in either dimension is resampled to exactly
                // the monitor size; a larger one is kept. For example, 1536x864 for a 1920x1080
                // monitor becomes 1920x1080, while 2048x1152 is cached as it came.
                if (img.width() < r.MonW || img.height() < r.MonH)
                    img = Resized(img, r.MonW, r.MonH);
                const TBitmap full(img);
                cache->Add(r.Path, r.MonW, r.MonH, &full);
                // Kept in case the viewport's size changes before FinishStored.
                job->Full = img;
                if (job->ShowW > 0 && job->ShowH > 0)
                    job->Shown = Resized(img, job->ShowW, job->ShowH);
            } catch (const std::exception& e) {
                job->Error = ErrorText(e);
            }
            // The provider's bitmap is freed on the worker.
            job->Result.reset();
            QueueOnMainThread([this, job, alive] {
                if (alive.lock())
                    FinishStored(job);
            });
        });
        return;
    }
    EndRequest(Req);
}

void TVmAIEngine::FinishStored(const std::shared_ptr<Stored>& Job)
{
    if (FStoreJob != Job)
        return; // finished already, inside WaitForStore
    // The worker has already queued this call as its last step, so the join returns quickly.
    if (FStoreThread.joinable())
        FStoreThread.join();
    FStoreJob.reset();
    const Request& r = *Job->Req;
    if (!Job->Error.isEmpty()) {
        EngineLogWarn(QStringLiteral("AI outpainting failed for monitor ") + r.MonitorID + QStringLiteral(": ")
                      + Job->Error);
    } else {
        const TAIViewport viewport = r.ViewportResolver(r.MonitorID);
        if (viewport.Bitmap && viewport.StillPath == r.Path && viewport.Bitmap->Width() > 0
            && viewport.Bitmap->Height() > 0) {
            // Only a viewport changed since the result came costs a resample here.
            const QSize size(viewport.Bitmap->Width(), viewport.Bitmap->Height());
            viewport.Bitmap->Assign(Job->Shown.size() == size ? Job->Shown
                                                              : Resized(Job->Full, size.width(), size.height()));
            if (r.OnReplacement)
                r.OnReplacement();
        } else if (viewport.Bitmap) {
            EngineLogVerb(QStringLiteral("AI result kept in the cache only: monitor ") + r.MonitorID
                          + QStringLiteral(" shows another picture now"));
        }
        EngineLogVerb(QStringLiteral("AI outpainting completed for monitor ") + r.MonitorID + QStringLiteral(": ")
                      + FileNameOf(r.Path));
    }
    // Every outcome frees the slot and starts the next queued item.
    EndRequest(Job->Req);
}

void TVmAIEngine::WaitForStore(bool Apply)
{
    if (!FStoreJob) {
        // A leftover thread is joined so that assigning or destroying FStoreThread never meets a
        // joinable thread.
        if (FStoreThread.joinable())
            FStoreThread.join();
        return;
    }
    // Blocks the main thread until the worker has cached its result.
    if (FStoreThread.joinable())
        FStoreThread.join();
    if (Apply) {
        // Runs the last step now. The FinishStored the worker queued later finds FStoreJob changed
        // and returns.
        FinishStored(FStoreJob);
    } else {
        FStoreJob.reset();
        // The slot is freed without painting or starting the queue.
        FGenerating = false;
    }
}

void TVmAIEngine::StoreInBackground(const QString& Path, int W, int H, std::unique_ptr<TBitmap> Bmp)
{
    // Joins and removes the workers whose Done flag is set, and keeps the running ones, so the
    // vector holds only unfinished stores plus the new one.
    std::erase_if(FBackgroundStores, [](Background& b) {
        if (!b.Done->load())
            return false;
        b.Thread.join();
        return true;
    });
    auto done = std::make_shared<std::atomic<bool>>(false);
    TVmAICache* cache = FCache.get();
    std::shared_ptr<TBitmap> bmp(std::move(Bmp));
    FBackgroundStores.push_back({std::thread([cache, Path, W, H, bmp, done] {
                                     try {
                                         // Resampled only when smaller than W x H in a dimension,
                                         // then stored at that size.
                                         if (bmp->Width() < W || bmp->Height() < H)
                                             bmp->Assign(Resized(bmp->Image(), W, H));
                                         cache->Add(Path, W, H, bmp.get());
                                     } catch (const std::exception& e) {
                                         EngineLogWarn(QStringLiteral("AI cache: a late result of ") + FileNameOf(Path)
                                                       + QStringLiteral(" was not stored: ") + ErrorText(e));
                                     }
                                     *done = true;
                                 }),
                                 done});
}

void TVmAIEngine::EndRequest(const std::shared_ptr<Request>& Req)
{
    Req->Mask.FreeAll();
    // The slot is freed before the queue is processed, so ProcessDeferredQueue can start the next
    // item.
    FGenerating = false;
    ProcessDeferredQueue();
}

void TVmAIEngine::ProcessDeferredQueue()
{
    if (FReleasing || FGenerating)
        return;
    const auto provider = Provider();
    // With the provider unavailable the queue is left as it is, for a later call.
    if (!provider || !provider->IsAvailable())
        return;
    while (!FDeferredQueue.isEmpty()) {
        // First in, first out.
        const RDeferredAIItem item = FDeferredQueue.takeFirst();
        // The mark is removed as the item is taken; DoStartGeneration adds it back when it starts.
        RemovePending(item.MonitorID);
        if (!FileExists(item.WallpaperPath))
            continue;
        // A result may have been cached since the item was queued.
        const QString cached = FCache->TryGet(item.WallpaperPath, item.MonW, item.MonH);
        if (cached.isEmpty()) {
            DoStartGeneration(item.MonitorID, item.WallpaperPath, item.MonW, item.MonH, item.ViewportResolver,
                              item.OnReplacement, nullptr);
            // DoStartGeneration can return without taking the slot (file gone, no provider). The
            // loop then goes on and stops at the first item that takes it.
            if (FGenerating)
                return; // one generation at a time
            continue;
        }
        // A cache hit does not use the slot, so the loop continues.
        ApplyCachedResult(cached, item);
    }
}

void TVmAIEngine::ApplyCachedResult(const QString& File, const RDeferredAIItem& Item)
{
    const TAIViewport viewport = Item.ViewportResolver(Item.MonitorID);
    // Checked before the decode to spare it, and again on arrival, because the monitor may have
    // moved on meanwhile.
    if (!viewport.Bitmap || viewport.StillPath != Item.WallpaperPath)
        return;
    auto shown = std::make_shared<QImage>();
    const int w = Item.MonW, h = Item.MonH;
    // Droppable with the monitor's current ticket, so a newer request of that monitor discards
    // this result.
    DecodeThen(Item.MonitorID, true, [shown, File, w, h] { *shown = LoadCached(File, w, h); },
               [shown, Item] {
                   const TAIViewport viewport = Item.ViewportResolver(Item.MonitorID);
                   if (shown->isNull() || !viewport.Bitmap || viewport.StillPath != Item.WallpaperPath)
                       return;
                   viewport.Bitmap->Assign(*shown);
                   if (Item.OnReplacement)
                       Item.OnReplacement();
                   EngineLogVerb(QStringLiteral("AI cache hit (deferred) for monitor ") + Item.MonitorID);
               });
}

// ------------------------------------------------------------------- install

void InstallAIEngine()
{
    // Registers the three providers, so CreateAIProvider can build any of them from the settings.
    RegisterStabilityAIProvider();
    RegisterComfyUIProvider();
    RegisterSDWebUIProvider();
    // Each engine gets a TVmAIBatchProcessor bound to itself. SetAIEngineFactory makes engines
    // with the default cache folder.
    SetAIBatchProcessorFactory([](TVmAIEngine& Engine) { return std::make_unique<TVmAIBatchProcessor>(&Engine); });
    SetAIEngineFactory([] { return std::make_unique<TVmAIEngine>(); });
}
