/*
 * Pre-fills the engine's result cache on a dedicated thread, one picture and monitor size at a
 * time. Start copies its inputs into a shared TRun and launches the thread. The thread first
 * counts the work, then for each item builds the canvas and mask and passes the submission to the
 * main thread through RunOnMainThread. It waits on ItemDone for the provider's callback and caches
 * the picture that callback handed over. Stop and the destructor serve the pending hand-over while
 * they join, and weak life tokens keep late callbacks and the final completion away from a
 * destroyed processor or engine.
 */
#include "VmAIBatchProcessor.h"

#include "Platform/Errors.h"
#include "Platform/MainThread.h"
#include "Platform/Resample.h"
#include "QuillVcl/Graph/Loader.h"
#include "VmAICache.h"
#include "VmAIMaskGen.h"
#include "VmLog.h"

#include <QFileInfo>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

// An event: Set wakes the waiters; a manual-reset event stays set until
// Reset, an automatic-reset one is cleared by the wait it ends.
class TEvent {
public:
    // ManualReset chooses whether a successful WaitFor leaves the flag set (true) or clears it
    // (false).
    explicit TEvent(bool ManualReset) : FManual(ManualReset) {}
    void Set()
    {
        {
            std::lock_guard<std::mutex> lock(FMutex);
            FSet = true;
        }
        // The waiters are notified after the lock is released; the flag itself is only changed
        // under FMutex, so a waiter never misses a Set that happened before it began waiting.
        FCond.notify_all();
    }
    void Reset()
    {
        std::lock_guard<std::mutex> lock(FMutex);
        FSet = false;
    }
    // Without waiting; does not clear an automatic-reset event.
    bool IsSet()
    {
        std::lock_guard<std::mutex> lock(FMutex);
        return FSet;
    }
    // True when the event was set within Ms milliseconds.
    bool WaitFor(int Ms)
    {
        std::unique_lock<std::mutex> lock(FMutex);
        // A zero or negative Ms is clamped to 0, which only checks the flag. The predicate form
        // also returns true at once when the event is already set.
        const bool set = FCond.wait_for(lock, std::chrono::milliseconds(Ms > 0 ? Ms : 0), [this] { return FSet; });
        if (set && !FManual)
            FSet = false;
        return set;
    }

private:
    const bool FManual;
    bool FSet = false;
    std::mutex FMutex;
    std::condition_variable FCond;
};

QString FileNameOf(const QString& Path)
{
    return QFileInfo(Path).fileName();
}

bool FileExists(const QString& Path)
{
    // An empty path counts as missing without touching the file system; a directory also counts as
    // missing.
    return !Path.isEmpty() && QFileInfo(Path).isFile();
}

QString ErrorText(const std::exception& E)
{
    // The library's own Exception carries its text in Message(); any other std::exception is read
    // from what() as UTF-8.
    if (const auto* e = dynamic_cast<const Exception*>(&E))
        return e->Message();
    return QString::fromUtf8(E.what());
}

// One item's request: written on the main thread, read by the batch thread
// once the item-done event is set.
struct TItem {
    QString Path;
    TAIMonitorSize Size;
    TAIMaskResult Mask;
    // The provider's picture, handed over under Lock: the batch thread takes
    // it (and closes the item); one that comes after that is cached by the
    // engine's background store.
    std::mutex Lock;
    std::unique_ptr<TBitmap> Result;
    bool Closed = false;
    bool Success = false;
    QString Error;
};

} // namespace

// One run's state, shared by the processor, its thread, the hand-over and
// the item callbacks, so that none of them outlives what it touches.
struct TVmAIBatchProcessor::TRun {
    TEvent StopEvent{true};
    TEvent ItemDone{false};
    std::atomic<int> Processed{0};
    std::atomic<int> Total{0};
    std::atomic<int> Skipped{0};

    // The hand-over: the batch thread puts a call here and waits until the
    // main thread has run it; Finished when the thread body has returned.
    std::mutex Mutex;
    std::condition_variable Cond;
    std::function<void()> HandOver;
    bool Finished = false;

    // StopEvent is manual-reset, so once Stop sets it every later check returns true for the rest
    // of the run.
    bool StopRequested() { return StopEvent.IsSet(); }

    // Main thread: runs a pending hand-over; false when there was none.
    bool ServeHandOver()
    {
        std::function<void()> fn;
        {
            std::lock_guard<std::mutex> lock(Mutex);
            // The call is moved out under the lock and run outside it, because the wrapper built
            // in RunOnMainThread takes Mutex itself to set done.
            fn = std::move(HandOver);
            HandOver = nullptr;
        }
        if (!fn)
            return false;
        fn();
        // This wakes RunOnMainThread's wait, which re-checks done under Mutex.
        Cond.notify_all();
        return true;
    }

    // Batch thread: runs Fn on the main thread and waits for it.
    void RunOnMainThread(std::function<void()> Fn, const std::shared_ptr<TRun>& Self)
    {
        bool done = false;
        {
            std::lock_guard<std::mutex> lock(Mutex);
            // done lives on the batch thread's stack and is safe to reference because this thread
            // does not return until it is true; Self keeps the TRun alive for the queued call.
            HandOver = [&done, Self, fn = std::move(Fn)] {
                fn();
                std::lock_guard<std::mutex> l(Self->Mutex);
                done = true;
            };
        }
        Cond.notify_all();
        // Either this queued call or Stop's serving loop takes the hand-over, whichever comes
        // first; the other finds HandOver empty and does nothing.
        QueueOnMainThread([Self] { Self->ServeHandOver(); });
        std::unique_lock<std::mutex> lock(Mutex);
        Cond.wait(lock, [&] { return done; });
    }
};

TVmAIBatchProcessor::TVmAIBatchProcessor(TVmAIEngine* aEngine, const TTimings& Timings)
    : FEngine(aEngine), FTimings(Timings)
{
    // FEngine is used without further null checks by every run.
    Assert(aEngine != nullptr, QStringLiteral("TVmAIBatchProcessor.Create: aEngine cannot be nil"));
}

TVmAIBatchProcessor::~TVmAIBatchProcessor()
{
    // Stop joins the thread first. Clearing the flag afterwards makes a completion that is already
    // queued skip FRunning and FRun.
    Stop();
    *FAlive = false;
}

int TVmAIBatchProcessor::Processed() const
{
    // All three counters are 0 before the first Start and keep the last run's values after it
    // ends.
    return FRun ? FRun->Processed.load() : 0;
}

int TVmAIBatchProcessor::Total() const
{
    return FRun ? FRun->Total.load() : 0;
}

int TVmAIBatchProcessor::Skipped() const
{
    return FRun ? FRun->Skipped.load() : 0;
}

void TVmAIBatchProcessor::Stop()
{
    if (FThread.joinable()) {
        const std::shared_ptr<TRun> run = FRun;
        // ItemDone is set too, so a thread waiting for an item's result wakes at once instead of
        // after the next ItemPollMs.
        run->StopEvent.Set();
        run->ItemDone.Set();
        // Serve the thread's hand-over (only that) until it has ended.
        for (;;) {
            run->ServeHandOver();
            std::unique_lock<std::mutex> lock(run->Mutex);
            if (run->Finished)
                break;
            run->Cond.wait_for(lock, std::chrono::milliseconds(50),
                               [&] { return run->Finished || bool(run->HandOver); });
            if (run->Finished)
                break;
        }
        FThread.join();
    }
    // This is reached on every path, so Running() is false once Stop returns, whether or not a
    // thread existed.
    FRunning = false;
}

void TVmAIBatchProcessor::Start(const QList<TAIMonitorSize>& MonitorSizes, const QStringList& WallpaperPaths)
{
    Stop();
    // With either list empty no run starts, and FRun keeps the previous run so its counters remain
    // readable.
    if (MonitorSizes.isEmpty() || WallpaperPaths.isEmpty())
        return;
    auto run = std::make_shared<TRun>();
    FRun = run;
    FRunning = true;
    EngineLogVerb(QStringLiteral("AI batch: starting pre-processing of %1 wallpapers for %2 monitor(s)")
                      .arg(WallpaperPaths.size())
                      .arg(MonitorSizes.size()));

    // The thread captures only these copies and pointers, never the processor itself. The pointers
    // to FRunning and FRun are dereferenced only after batchAlive shows the processor still
    // exists.
    TVmAIEngine* engine = FEngine;
    const TTimings timings = FTimings;
    const std::weak_ptr<bool> batchAlive = FAlive;
    const std::weak_ptr<bool> engineAlive = engine->LifeToken();
    bool* running = &FRunning;
    std::shared_ptr<TRun>* current = &FRun;
    const QList<TAIMonitorSize> sizes = MonitorSizes;
    const QStringList paths = WallpaperPaths;

    FThread = std::thread([=] {
        int processedItems = 0, skippedItems = 0;
        // The item callback: main thread, perhaps after Stop or after the
        // processor is gone; it only hands the picture to this thread, which
        // resizes, encodes and caches it.
        const auto makeCallback = [run, engine, engineAlive](const std::shared_ptr<TItem>& item) {
            return [run, item, engine, engineAlive](std::unique_ptr<TBitmap> bmp, const QString& err) {
                const bool picture = err.isEmpty() && bmp && !bmp->Empty();
                {
                    std::lock_guard<std::mutex> lock(item->Lock);
                    if (!item->Closed) {
                        if (picture)
                            item->Result = std::move(bmp);
                        else
                            item->Error = err.isEmpty() ? QStringLiteral("Nil result") : err;
                    }
                }
                // When the item was still open, bmp has already been moved into Result and is null
                // here. Only a picture arriving after cacheResult closed the item goes to the
                // engine's background store.
                if (picture && bmp && engineAlive.lock() && *engineAlive.lock())
                    engine->StoreInBackground(item->Path, item->Size.MonW, item->Size.MonH, std::move(bmp));
                // The mask buffers are freed on every outcome, once the provider has answered.
                item->Mask.FreeAll();
                run->ItemDone.Set();
            };
        };
        // This thread: the item's picture at the monitor's size in the cache.
        // The engine outlives the run (its destruction stops the batch first).
        const auto cacheResult = [engine, engineAlive](TItem& item) {
            {
                std::lock_guard<std::mutex> lock(item.Lock);
                // Closing first means a callback arriving from here on keeps its picture for the
                // engine instead of writing Result, which this thread is about to read and reset.
                item.Closed = true;
            }
            if (!item.Result)
                return;
            try {
                const int w = item.Size.MonW, h = item.Size.MonH;
                // Only a result smaller than the monitor in either dimension is resampled, to
                // exactly MonW x MonH. A larger one is cached as it came.
                if (item.Result->Width() < w || item.Result->Height() < h)
                    item.Result->Assign(
                        Resample::ResampleImage(item.Result->Image().convertToFormat(kWorkFormat), w, h));
                if (engineAlive.lock() && *engineAlive.lock()) {
                    engine->Cache()->Add(item.Path, w, h, item.Result.get());
                    item.Success = true;
                } else {
                    item.Error = QStringLiteral("The AI engine is gone");
                }
            } catch (const std::exception& e) {
                item.Error = ErrorText(e);
            }
            item.Result.reset();
        };

        // The lambda captures by reference so processedItems and skippedItems are still set when
        // the completion below copies them.
        const auto body = [&] {
            // Counting pass.
            int total = 0;
            for (const QString& path : paths) {
                // Example: 3 paths and 2 sizes, one path missing, one pair already cached gives
                // total 3 and skipped 1. A missing file counts in neither.
                const bool exists = FileExists(path);
                for (const TAIMonitorSize& size : sizes) {
                    // A stop during counting returns before Total and Skipped are stored, so they
                    // stay 0.
                    if (run->StopRequested())
                        return;
                    if (!exists)
                        continue;
                    if (engine->Cache()->TryGet(path, size.MonW, size.MonH).isEmpty())
                        ++total;
                    else
                        ++skippedItems;
                }
            }
            run->Total = total;
            run->Skipped = skippedItems;
            if (total == 0) {
                EngineLogVerb(QStringLiteral("AI batch: nothing to process (%1 already cached)").arg(skippedItems));
                return;
            }
            EngineLogVerb(QStringLiteral("AI batch: %1 items to generate, %2 already cached").arg(total).arg(skippedItems));

            // Generation pass.
            for (const QString& path : paths) {
                if (run->StopRequested())
                    return;
                for (const TAIMonitorSize& size : sizes) {
                    if (run->StopRequested())
                        return;
                    if (!engine->HasProvider()) {
                        EngineLogWarn(QStringLiteral("AI batch: no provider available, stopping"));
                        return;
                    }
                    // The cache and the file are checked again because either may have changed
                    // since the counting pass.
                    if (!engine->Cache()->TryGet(path, size.MonW, size.MonH).isEmpty())
                        continue;
                    if (!FileExists(path))
                        continue;
                    // A picture that already fits needs no pixels.
                    int hw = 0, hh = 0;
                    // The header-only size check avoids decoding pixels. Items dropped here or
                    // below are never counted in Processed, so Processed can end below Total.
                    if (AIHeaderPictureSize(path, hw, hh) && !NeedsOutpaint(hw, hh, size.MonW, size.MonH))
                        continue;
                    QSize own;
                    std::unique_ptr<TBitmap> picture =
                        AILoadForGeneration(path, size.MonW, size.MonH, engine->ProviderMaxResolution(), own);
                    if (!picture || picture->Empty())
                        continue;
                    if (!NeedsOutpaint(own.width(), own.height(), size.MonW, size.MonH))
                        continue;

                    bool skip = false;
                    // With the default timings (1000 ms, limit 120) the loop waits 120 times,
                    // about two minutes, and skips the item on the 121st busy answer. A stop
                    // during any wait ends the run.
                    for (int busy = 0; engine->IsProviderGPUBusy();) {
                        if (++busy > timings.BusyLimit) {
                            EngineLogWarn(QStringLiteral("AI batch: GPU busy too long, skipping: ") + FileNameOf(path));
                            skip = true;
                            break;
                        }
                        if (run->StopEvent.WaitFor(timings.BusyWaitMs))
                            return;
                    }
                    if (skip)
                        continue;

                    const QSize max = engine->ProviderMaxResolution();
                    const QSize gen = ComputeGenerationSize(own.width(), own.height(), size.MonW, size.MonH,
                                                            max.width(), max.height());
                    auto item = std::make_shared<TItem>();
                    item->Path = path;
                    item->Size = size;
                    item->Mask = GenerateOutpaintMask(picture.get(), gen.width(), gen.height());
                    // The full picture is released once the canvas and mask exist; only Mask
                    // travels to the provider.
                    picture.reset();
                    // This clears a set left by an earlier item's late callback, so the wait below
                    // only ends for this item or a stop.
                    run->ItemDone.Reset();

                    auto callback = makeCallback(item);
                    run->RunOnMainThread(
                        [run, engine, item, gen, callback] {
                            // Nothing new starts once a stop is asked for.
                            if (run->StopRequested()) {
                                item->Mask.FreeAll();
                                item->Error = QStringLiteral("Stopped");
                                run->ItemDone.Set();
                                return;
                            }
                            try {
                                engine->SubmitBatchItem(item->Mask.PaddedImage.get(), item->Mask.Mask.get(),
                                                        gen.width(), gen.height(), callback);
                            } catch (const std::exception& e) {
                                item->Mask.FreeAll();
                                item->Error = QStringLiteral("Submit failed: ") + ErrorText(e);
                                run->ItemDone.Set();
                            }
                        },
                        run);

                    // The wait runs in ItemPollMs slices so that a stop ends it even when no
                    // callback ever comes.
                    while (!run->ItemDone.WaitFor(timings.ItemPollMs))
                        if (run->StopRequested())
                            break;
                    // A picture handed over by now is cached here, also after
                    // a stop; a later one by the engine.
                    cacheResult(*item);
                    // An item whose wait was ended by a stop is cached but not counted in
                    // Processed.
                    if (run->StopRequested())
                        return;
                    // Each submitted item counts here, whether it succeeded or failed.
                    run->Processed = ++processedItems;
                    if (item->Success)
                        EngineLogVerb(QStringLiteral("AI batch: [%1/%2] ").arg(processedItems).arg(total)
                                      + FileNameOf(path));
                    else
                        EngineLogWarn(QStringLiteral("AI batch: failed ") + FileNameOf(path) + QStringLiteral(": ")
                                      + item->Error);
                    // This pause between items ends early when a stop is requested. StopEvent
                    // stays set, so the next check returns.
                    run->StopEvent.WaitFor(timings.PauseMs);
                }
            }
        };
        try {
            body();
        } catch (const std::exception& e) {
            EngineLogWarn(QStringLiteral("AI batch: ") + ErrorText(e));
        }
        QueueOnMainThread([run, batchAlive, running, current, processedItems, skippedItems] {
            // Running is cleared only when this run is still the current one. Example: a Start
            // that replaced it has already set FRunning for the new run, and this old completion
            // leaves it alone.
            if (batchAlive.lock() && *batchAlive.lock() && *current == run)
                *running = false;
            EngineLogVerb(QStringLiteral("AI batch: completed. Processed: %1, Skipped: %2")
                              .arg(processedItems)
                              .arg(skippedItems));
        });
        {
            std::lock_guard<std::mutex> lock(run->Mutex);
            // Finished is set after the completion is queued and under Mutex, so Stop's loop sees
            // it and proceeds to join.
            run->Finished = true;
        }
        run->Cond.notify_all();
    });
}
