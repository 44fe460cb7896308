/*
 * Makes the line store usable from many threads through FLock, a lock taken shared for walks and
 * exclusive for changes. A thread_local list of THold records counts, per store, the read and
 * write scopes the calling thread has open, so nested scopes lock FLock only once. A line added by
 * a thread that is only reading goes into its hold's Deferred list. FlushDeferred appends those
 * lines after the last read scope ends, because taking the exclusive lock while the same thread
 * holds the shared one would wait for itself.
 */
#include "QuillCore/LogLinesM.h"

#include <mutex>

#include "Platform/Errors.h"
#include "QuillCore/StreamBuff.h"

namespace {
// What the calling thread holds of which store. A thread holds few stores at
// a time (usually none), so a short list is searched.
struct THold {
    // Compared only as an address.
    const TLogLinesMultiThreaded* Store;
    int Reads;
    int Writes;
    // Lines this thread added while reading the store, kept until its last EndReadLock.
    std::vector<std::unique_ptr<RLogLine>> Deferred;
};
thread_local std::vector<THold> tHolds;

THold* FindHold(const TLogLinesMultiThreaded* store)
{
    for (THold& h : tHolds)
        if (h.Store == store) return &h;
    return nullptr;
}

void DropHold(const TLogLinesMultiThreaded* store)
{
    for (size_t i = 0; i < tHolds.size(); ++i)
        if (tHolds[i].Store == store) { tHolds.erase(tHolds.begin() + std::ptrdiff_t(i)); return; }
}

const QString kInsideWalk = QStringLiteral(
    "TLogLinesMultiThreaded: the lines cannot be changed from inside a walk over them");
}  // namespace

TLogLinesMultiThreaded::~TLogLinesMultiThreaded() = default;

void TLogLinesMultiThreaded::BeginReadLock()
{
    if (THold* h = FindHold(this)) { ++h->Reads; return; }  // nested: already inside
    FLock.lock_shared();
    // If recording the hold fails, the shared lock is given back so no writer stays blocked behind
    // it.
    try {
        tHolds.push_back(THold{this, 1, 0, {}});
    } catch (...) {
        FLock.unlock_shared();
        throw;
    }
}

void TLogLinesMultiThreaded::EndReadLock()
{
    THold* h = FindHold(this);
    if (!h || h->Reads <= 0) return;
    // FLock stays held while any read or write scope of this thread is still open.
    if (--h->Reads > 0 || h->Writes > 0) return;
    // The deferred lines are moved out before DropHold erases the record that owns them.
    std::vector<std::unique_ptr<RLogLine>> deferred = std::move(h->Deferred);
    DropHold(this);
    FLock.unlock_shared();
    // FlushDeferred runs after unlock_shared, so it can take FLock exclusively.
    if (!deferred.empty()) FlushDeferred(deferred);
}

void TLogLinesMultiThreaded::BeginWriteLock()
{
    if (THold* h = FindHold(this)) {
        // A reader cannot become the writer without waiting for itself.
        Assert(h->Writes > 0, kInsideWalk);
        // A write nested in a write only counts up.
        ++h->Writes;
        return;
    }
    FLock.lock();
    try {
        tHolds.push_back(THold{this, 0, 1, {}});
    } catch (...) {
        FLock.unlock();
        throw;
    }
}

void TLogLinesMultiThreaded::EndWriteLock()
{
    THold* h = FindHold(this);
    if (!h || h->Writes <= 0) return;
    if (--h->Writes > 0 || h->Reads > 0) return;
    DropHold(this);
    FLock.unlock();
}

bool TLogLinesMultiThreaded::WalkedByCurrentThread() const
{
    for (const THold& h : tHolds)
        if (h.Store == this) return h.Writes == 0;
    return false;
}

void TLogLinesMultiThreaded::FlushDeferred(std::vector<std::unique_ptr<RLogLine>>& Lines) noexcept
{
    // Called after the walk released its read lock, so the write lock is free to take.
    std::unique_lock lock(FLock);
    for (auto& line : Lines)
        FList.push_back(std::move(line));
    Lines.clear();
}

TLogLinesMultiThreaded::TAddResult TLogLinesMultiThreaded::AddOrDefer(std::unique_ptr<RLogLine> Value, int& Index)
{
    if (THold* h = FindHold(this)) {
        if (h->Writes == 0) {
            // The thread is only reading, so the line waits; Index keeps the caller's value, which
            // Add sets to -1.
            h->Deferred.push_back(std::move(Value));
            return TAddResult::Deferred;
        }
        Index = DoAdd(std::move(Value));  // this thread already writes
        return TAddResult::Added;
    }
    // With no hold, the exclusive lock is taken just for the append.
    std::unique_lock lock(FLock);
    Index = DoAdd(std::move(Value));
    return TAddResult::Added;
}

PLogLine TLogLinesMultiThreaded::getItem(int Index)
{
    TReadScope lock(*this);
    if (Index < 0 || size_t(Index) >= FList.size())
        throw Exception(QStringLiteral("List index out of bounds (%1)").arg(Index));
    return FList[size_t(Index)].get();
}

void TLogLinesMultiThreaded::Clear()
{
    TWriteScope lock(*this);
    DoClear();
}

int TLogLinesMultiThreaded::Count()
{
    TReadScope lock(*this);
    return int(FList.size());
}

int TLogLinesMultiThreaded::Add(std::unique_ptr<RLogLine> Value)
{
    Assert(Value != nullptr, QStringLiteral("TLogLinesMultiThreaded.Add: Value cannot be nil"));
    int index = -1;
    AddOrDefer(std::move(Value), index);
    return index;
}

PLogLine TLogLinesMultiThreaded::AddNewLine(const QString& Msg, TLogVerbLvl Level, bool Bold, int Indent)
{
    std::unique_ptr<RLogLine> line = NewLine(Msg, Level, Bold, Indent);
    // The pointer is taken before the move and stays valid when the line is deferred, since the
    // record itself does not move.
    PLogLine result = line.get();
    int index = -1;
    AddOrDefer(std::move(line), index);
    return result;
}

std::unique_ptr<TAbstractLogLines> TLogLinesMultiThreaded::SnapshotAndClear()
{
    std::unique_ptr<TAbstractLogLines> snap = NewEmpty();  // allocated outside the lock
    TWriteScope lock(*this);
    MoveAllInto(*snap);
    return snap;
}

std::unique_ptr<TAbstractLogLines> TLogLinesMultiThreaded::NewEmpty() const
{
    return std::make_unique<TLogLinesMultiThreaded>();
}

void TLogLinesMultiThreaded::ReadFromStream(TQuillStream& Stream)
{
    // Reading appends under the write lock, so a reader never sees a block that is partly read.
    TWriteScope lock(*this);
    DoReadFromStream(Stream);
}

void TLogLinesMultiThreaded::WriteToStream(TQuillStream& Stream)
{
    TReadScope lock(*this);
    DoWriteToStream(Stream);
}
