#pragma once
// Reports changes in a folder (and, by default, its sub-folders) while the
// program runs: file or folder added, removed, modified or renamed. A
// background thread (TDirWatchThread, Platform/DirWatch.h) waits on inotify;
// every change and error reaches the watcher's events as a queued call on the
// thread that created the watcher (the main thread). Events of a run that was
// stopped are dropped, so a restarted watch never sees stale names.
//
// Names are relative to the watched folder. Errors of the thread arrive as
// OnError (1022: changes were lost, read the folder again; a deleted or
// unmounted folder: one error, then the thread has ended and the watcher
// still counts as running until Stop).

#include "Platform/DirWatch.h"

#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>

enum TWatchOption : uint8_t {
    woFileName, woDirName, woAttributes, woSize, woLastWrite, woLastAccess, woCreation, woSecurity
};
enum TWatchAction : uint8_t { waAdded, waRemoved, waModified, waRenamedOld, waRenamedNew };

// A set of enumeration values: bit n is member n.
template <class E> struct TEnumSet {
    uint32_t Bits = 0;
    constexpr TEnumSet() = default;
    constexpr TEnumSet(std::initializer_list<E> List)
    {
        for (E e : List)
            Include(e);
    }
    constexpr bool Contains(E e) const { return (Bits >> unsigned(e)) & 1u; }
    constexpr void Include(E e) { Bits |= 1u << unsigned(e); }
    constexpr void Exclude(E e) { Bits &= ~(1u << unsigned(e)); }
    bool operator==(const TEnumSet&) const = default;
};
using TWatchOptions = TEnumSet<TWatchOption>;
using TWatchActions = TEnumSet<TWatchAction>;

using TFileChangeNotifyEvent = std::function<void(void* Sender, TWatchAction Action, const QString& FileName)>;
using TOnError = std::function<void(void* Sender, int ErrorCode, const QString& ErrorMessage)>;
using TDirWatchNotifyEvent = std::function<void(void* Sender)>;

class TDirectoryWatch {
public:
    // Bytes of one record of the change buffer (BufferSize counts records).
    static constexpr int RecordBytes = 532;

    TDirectoryWatch();
    virtual ~TDirectoryWatch();
    TDirectoryWatch(const TDirectoryWatch&) = delete;
    TDirectoryWatch& operator=(const TDirectoryWatch&) = delete;

    // Raises "Please specify a directory to watch", "Directory does not
    // exist: "<folder>"" or the thread's error when the folder cannot be
    // watched. Nothing when already running.
    void Start();
    void Stop();
    bool Running() const { return FWatchThread != nullptr; }
    // Running, but the thread ended after an error.
    bool ThreadEnded() const { return FWatchThread && FWatchThread->Finished(); }

    TWatchOptions WatchOptions() const { return FWatchOptions; }
    void SetWatchOptions(TWatchOptions Value);
    TWatchActions WatchActions() const { return FWatchActions; }
    void SetWatchActions(TWatchActions Value);
    bool WatchSubTree() const { return FWatchSubTree; }
    void SetWatchSubTree(bool Value);
    int BufferSize() const { return FBufferSize; }
    void SetBufferSize(int Value) { FBufferSize = Value < 1 ? 1 : Value; }
    const QString& Directory() const { return FDirectory; }
    // Trimmed; the same folder (also with a trailing "/") changes nothing.
    void SetDirectory(const QString& Value);

    TOnError OnError;
    TDirWatchNotifyEvent OnChange;          // start, stop and every setting change
    TFileChangeNotifyEvent OnNotify;

protected:
    virtual void Change();
    // Action code 1..5 and the relative name; fires OnNotify for the actions in WatchActions.
    virtual void Notify(int Action, const QString& FileName);

private:
    uint32_t Filter() const;
    void Restart();

    TWatchOptions FWatchOptions;
    TWatchActions FWatchActions;
    bool FWatchSubTree = true;
    std::unique_ptr<TDirWatchThread> FWatchThread;
    int FBufferSize = 32;
    // Receives the thread's queued calls on the watcher's thread (the
    // hidden message window of the original); deleting it drops pending ones.
    std::unique_ptr<QObject> FWndHandle;
    QString FDirectory;
    // Run number: calls queued by an earlier run are dropped.
    uint64_t FRun = 0;
};

// Waits until nobody writes the file any more: no process (that this user
// may inspect) holds it open for writing and its size and modification time
// stayed the same for QuietMs. Polls every 50 ms; gives up after TimeOut ms
// (0: waits for ever). True when the file is free; false on time-out or
// when the file is gone. Blocks: not for the main thread.
bool WaitForFileUnlock(const QString& FileName, int TimeOut, int QuietMs = 200);
