#pragma once
// Line store for programs that log from several threads: many readers or one
// writer at a time.
//
// A thread that is inside a walk (it holds the read lock) may still log: a
// line it adds is kept aside and appended when its walk ends, instead of
// waiting for the write lock it could never get. Operations that empty or
// refill the store raise an assertion in that situation instead of hanging.

#include <shared_mutex>

#include "QuillCore/LogLinesAbstract.h"

class TLogLinesMultiThreaded : public TAbstractLogLines {
public:
    ~TLogLinesMultiThreaded() override;
    PLogLine getItem(int Index) override;
    void BeginReadLock() override;
    void EndReadLock() override;
    void Clear() override;
    int Count() override;
    int Add(std::unique_ptr<RLogLine> Value) override;
    PLogLine AddNewLine(const QString& Msg, TLogVerbLvl Level, bool Bold, int Indent) override;
    std::unique_ptr<TAbstractLogLines> SnapshotAndClear() override;
    std::unique_ptr<TAbstractLogLines> NewEmpty() const override;
    void ReadFromStream(TQuillStream& Stream) override;
    void WriteToStream(TQuillStream& Stream) override;
    bool WalkedByCurrentThread() const override;

protected:
    void BeginWriteLock() override;
    void EndWriteLock() override;

private:
    enum class TAddResult { Added, Deferred };
    // Appends under the write lock, or keeps the line for the end of the
    // caller's walk. Index is set only for an added line.
    TAddResult AddOrDefer(std::unique_ptr<RLogLine> Value, int& Index);
    void FlushDeferred(std::vector<std::unique_ptr<RLogLine>>& Lines) noexcept;

    mutable std::shared_mutex FLock;
};
