#pragma once
// The line store of the in-memory log: an ordered list of owned log lines
// with the filtered views the log viewer needs.

#include <QString>
#include <memory>
#include <span>
#include <vector>

#include "QuillCore/LogTypes.h"

class TQuillStream;

class TAbstractLogLines {
public:
    TAbstractLogLines() = default;
    TAbstractLogLines(const TAbstractLogLines&) = delete;
    TAbstractLogLines& operator=(const TAbstractLogLines&) = delete;
    virtual ~TAbstractLogLines() = default;

    PLogLine operator[](int Index) { return getItem(Index); }
    PLogLine Items(int Index) { return getItem(Index); }

    virtual PLogLine getItem(int Index) = 0;
    // Hooks around every walk over the lines (EndReadLock also when the walk raises).
    virtual void BeginReadLock() {}
    virtual void EndReadLock() {}
    virtual void Clear() = 0;
    virtual int Count() = 0;
    // Lines at or above Verbosity.
    virtual int CountFiltered(TLogVerbLvl Verbosity);
    // Index in the whole list of the Row-th line (from 0) at or above Verbosity; -1 if none.
    virtual int Row2FilteredRow(int Row, TLogVerbLvl Verbosity);
    // Skips SkipCount matching lines, then fills Buffer; returns how many were copied.
    virtual int GetFilteredSlice(TLogVerbLvl Verbosity, int SkipCount, std::span<PLogLine> Buffer);
    // Calls Proc for every line in order, inside the read lock.
    virtual void ForEachLocked(const TLogLineProc& Proc);
    // Takes ownership of Value and appends it; returns its index (-1 when the
    // line waits for the end of the caller's walk, see TLogLinesMultiThreaded).
    virtual int Add(std::unique_ptr<RLogLine> Value) = 0;
    virtual PLogLine AddNewLine(const QString& Msg, TLogVerbLvl Level, bool Bold, int Indent) = 0;
    // Moves every line into a new store of the same class (owned by the caller)
    // and leaves this one empty; the records themselves are not freed.
    virtual std::unique_ptr<TAbstractLogLines> SnapshotAndClear() = 0;
    // The lines block of the ".logbin" format. Reading appends to the present lines.
    virtual void ReadFromStream(TQuillStream& Stream);
    virtual void WriteToStream(TQuillStream& Stream);

    // Moves every line of Source (a store nobody else uses) into this one,
    // in front of the present lines when AtFront, else after them.
    void MoveLinesFrom(TAbstractLogLines& Source, bool AtFront);
    // Frees the present lines and takes every line of Source, in one step.
    void ReplaceLinesWith(TAbstractLogLines& Source);
    // Moves the Count oldest lines into a new store of the same class (owned
    // by the caller); the records themselves are not freed.
    std::unique_ptr<TAbstractLogLines> TakeOldest(int Count);
    // A new, empty store of the same class.
    virtual std::unique_ptr<TAbstractLogLines> NewEmpty() const = 0;
    // True when the calling thread is inside a walk over this store, where
    // it cannot change the list (new lines are then kept until the walk ends).
    virtual bool WalkedByCurrentThread() const { return false; }

protected:
    // Exclusive access for MoveLinesFrom and the readers of the base class.
    virtual void BeginWriteLock() {}
    virtual void EndWriteLock() {}
    static std::unique_ptr<RLogLine> NewLine(const QString& Msg, TLogVerbLvl Level, bool Bold, int Indent);
    // List operations without any locking.
    void DoClear() { FList.clear(); }
    int DoAdd(std::unique_ptr<RLogLine> Value);
    std::unique_ptr<TAbstractLogLines> DoSnapshotAndClear();
    // Hands every record to Target (an empty store) and empties this list.
    void MoveAllInto(TAbstractLogLines& Target);
    // The stream formats without locking.
    void DoReadFromStream(TQuillStream& Stream);
    void DoWriteToStream(TQuillStream& Stream);

    std::vector<std::unique_ptr<RLogLine>> FList;

    // Runs BeginReadLock / EndReadLock around a scope.
    class TReadScope {
    public:
        explicit TReadScope(TAbstractLogLines& L) : FL(L) { FL.BeginReadLock(); }
        ~TReadScope() { FL.EndReadLock(); }
    private:
        TAbstractLogLines& FL;
    };
    class TWriteScope {
    public:
        explicit TWriteScope(TAbstractLogLines& L) : FL(L) { FL.BeginWriteLock(); }
        ~TWriteScope() { FL.EndWriteLock(); }
    private:
        TAbstractLogLines& FL;
    };
};
