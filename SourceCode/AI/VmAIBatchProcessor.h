#pragma once
// Background pre-processing of the AI border fill: for every still picture
// of the playlist and every visible monitor size it makes sure that the
// engine's result cache holds an extension, one request at a time, so that
// later wallpaper changes are served from the cache. The engine owns the one
// instance (InstallAIEngine installs its factory); the monitor list starts
// and stops it through the engine when the processing mode is background;
// the settings page reads its progress.
//
// One batch thread per run. It counts what is cached, then for each item
// loads the picture, waits while a local server reports itself busy, builds
// the canvas and mask and hands the submission to the main thread, waiting
// until the main thread has made it (the synchronous hand-over). The
// provider's result arrives on the main thread, goes into the cache and
// wakes the thread. Stop never deadlocks with the hand-over: while it waits
// for the thread it serves that hand-over (and nothing else). An item result
// that arrives after Stop, or after the processor is gone, still goes into
// the cache while the engine lives and touches nothing freed.
//
// Main thread: everything public. The batch thread calls only the engine's
// provider queries and the cache's look-up.

#include "VmAIEngineImpl.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <memory>
#include <thread>

// The waits of a run; tests shorten them.
struct TAIBatchTimings {
    int BusyWaitMs = 1000; // between two busy questions
    int BusyLimit = 120;   // busy answers before an item is skipped
    int ItemPollMs = 500;  // stop checks while a request runs
    int PauseMs = 500;     // after each submitted item
};

class TVmAIBatchProcessor : public IVmAIBatchProcessor {
public:
    using TTimings = TAIBatchTimings;

    explicit TVmAIBatchProcessor(TVmAIEngine* aEngine, const TTimings& Timings = TAIBatchTimings());
    // Stop.
    ~TVmAIBatchProcessor() override;
    TVmAIBatchProcessor(const TVmAIBatchProcessor&) = delete;
    TVmAIBatchProcessor& operator=(const TVmAIBatchProcessor&) = delete;

    // Stops a running batch; with both lists non-empty, starts a new run
    // from the beginning (counters 0).
    void Start(const QList<TAIMonitorSize>& MonitorSizes, const QStringList& WallpaperPaths) override;
    // Ends the batch thread and waits for it. A request already submitted
    // is not cancelled: its result still goes into the cache.
    void Stop() override;

    bool Running() const override { return FRunning; }
    // Of the current or last run.
    int Processed() const override;
    int Total() const override;
    int Skipped() const override;

    struct TRun;

private:
    TVmAIEngine* FEngine;
    TTimings FTimings;
    std::shared_ptr<TRun> FRun; // the current or last run
    std::thread FThread;
    bool FRunning = false;
    std::shared_ptr<bool> FAlive = std::make_shared<bool>(true);
};
