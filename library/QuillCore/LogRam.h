#pragma once
// The in-memory log of the suite: lines with level, bold flag and time, any
// thread may add; one observer is refreshed on the main thread. The lines are
// saved periodically ("PeriodicLogSave.logbin") and moved out to
// "LargeLogSave.logbin" when they exceed MaxEntries; the 9 previous overflow
// files stay as "LargeLogSave_NNN.logbin". While that save fails the log
// keeps at most 2 x MaxEntries lines: the oldest are dropped and a line at
// the front says how many.

#include <QString>
#include <atomic>
#include <chrono>
#include <optional>
#include <memory>
#include <mutex>

#include "QuillCore/LogLinesAbstract.h"
#include "QuillCore/LogTypes.h"

class TQuillStream;

class ILogObserver {
public:
    virtual ~ILogObserver() = default;
    virtual void Populate() = 0;     // rebuild the display from the log
    virtual void PopUpWindow() = 0;  // show the log window
};
using ILogObserverPtr = std::shared_ptr<ILogObserver>;

class INotifyCoalesceFlag {
public:
    virtual ~INotifyCoalesceFlag() = default;
    virtual bool TryAcquire() = 0;
    virtual void Release() = 0;
};

// 0 = free, 1 = a refresh is queued and has not started yet.
class TNotifyCoalesceFlag final : public INotifyCoalesceFlag {
public:
    bool TryAcquire() override
    {
        int expected = 0;
        return FState.compare_exchange_strong(expected, 1, std::memory_order_acq_rel);
    }
    void Release() override { FState.store(0, std::memory_order_release); }
    int State() const { return FState.load(std::memory_order_acquire); }
private:
    std::atomic<int> FState{0};
};

class TRamLog {
public:
    TRamLog(bool aShowOnError, ILogObserverPtr Observer, bool MultiThreaded);
    TRamLog(const TRamLog&) = delete;
    TRamLog& operator=(const TRamLog&) = delete;
    ~TRamLog();

    TAbstractLogLines* Lines() const { return FLines.get(); }

    void AddDebug(const QString& Msg, bool Bold = false);
    void AddVerb(const QString& Msg, bool Bold = false);
    void AddHint(const QString& Msg, bool Bold = false);
    void AddInfo(const QString& Msg, bool Bold = false);
    void AddImpo(const QString& Msg, bool Bold = false);
    void AddWarn(const QString& Msg, bool Bold = false);   // notifies and may pop the window up
    void AddError(const QString& Msg, bool Bold = false);  // notifies and may pop the window up
    void AddMsg(const QString& Msg, bool Bold = false);
    void AddMsgInt(const QString& Msg, int i, bool Bold = false);
    // A line at Level that never pops the window up (a fault told before).
    void AddQuiet(const QString& Msg, TLogVerbLvl Level);
    void AddBold(const QString& Msg);
    void AddEmptyRow();

    void Clear();
    int Count(bool Filtered, TLogVerbLvl Filter);

    int MaxEntries() const { return FMaxEntries.load(std::memory_order_relaxed); }
    void SetMaxEntries(int Value);
    int SaveInterval() const { return FSaveInterval.load(std::memory_order_relaxed); }
    void SetSaveInterval(int Value);

    void RegisterLogObserver(ILogObserverPtr Observer);
    void UnregisterLogObserver();
    void NotifyLogObserver();
    void NotifyLogObserverAndShow();
    void PopUpWindow();

    QString GetAsText();
    // Writes GetAsText as a text file (UTF-8 byte-order mark only when needed).
    void SaveAsText(const QString& FullPath);

    // The ".logbin" format. Loading replaces the lines only when the whole
    // file was read; a file that is not a log gives False, damage after the
    // header raises the stream's errors and leaves the lines unchanged.
    void SaveToStream(TQuillStream& Stream);
    bool LoadFromStream(TQuillStream& Stream);
    void SaveToFile(const QString& FullPath);
    bool LoadFromFile(const QString& FullPath);

    // Pop the observer's window up when a warning or an error is added.
    std::atomic<bool> ShowOnError{false};

private:
    void AddLine(const QString& Msg, TLogVerbLvl Level, bool Bold, bool MayPopUp = true);
    ILogObserverPtr TakeObserver();
    // Queues one coalesced refresh (also from the main thread).
    void QueueRefresh(const ILogObserverPtr& Observer);
    bool ReadLogFile(TQuillStream& Stream);
    void CheckAutoSave();
    void tryOverflowSave();
    // While overflow saves fail: at most 2 x MaxEntries lines, the oldest
    // dropped, one line at the front saying how many.
    void BoundUnsavedLines();
    // Refreshes the observer, then frees records moved out of the store.
    void RefreshAndRelease(std::shared_ptr<TAbstractLogLines> Moved);
    void TryPeriodicSave();

    std::unique_ptr<TAbstractLogLines> FLines;
    ILogObserverPtr FLogObserver;
    std::mutex FObserverLock;
    std::atomic_flag FAutoSaveLock = ATOMIC_FLAG_INIT;  // only ever tried, never waited for
    TDateTime FLastSaveTime = 0;
    // The interval is measured on the monotonic clock (clock changes do not count).
    std::chrono::steady_clock::time_point FLastSaveClock;
    std::optional<std::chrono::steady_clock::time_point> FOverflowRetryAfter;  // after a failed overflow save
    // Lines dropped since the last overflow save, and the line that says so.
    std::atomic<int64_t> FDroppedLines{0};
    std::atomic<const RLogLine*> FDropNote{nullptr};
    std::atomic<int> FSaveInterval{60};
    std::atomic<int> FMaxEntries{1000000};
    std::shared_ptr<INotifyCoalesceFlag> FNotifyFlag;
};

// Writes a detached store in the format of TRamLog::SaveToFile.
void SaveSnapshotToFile(TAbstractLogLines* Snapshot, const QString& FileName);

QString Verbosity2String(TLogVerbLvl Level);
