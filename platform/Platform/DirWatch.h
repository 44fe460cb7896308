#pragma once
// The thread behind the directory watcher: inotify on one folder (and, when
// asked, on each of its sub-folders, added as they appear). The thread waits
// in poll() on the inotify descriptor and a stop descriptor, so Stop returns
// at once. It reports on its own thread through two callbacks; the owner
// queues them on to the thread it lives on.
//
// Changes are reported with the Windows action codes (1 added, 2 removed,
// 3 modified, 4 renamed: old name, 5 renamed: new name) and names relative to
// the watched folder ("sub/name.jpg"). The filter takes the Windows
// notify-filter bits; which inotify events each bit lets through is in
// InotifyAction.
//
// Errors end the thread when they end the watch (folder deleted, moved or
// unmounted; the descriptor failed); a lost-events overflow (code 1022) and
// a sub-folder that cannot be watched are reported and the watch goes on.

#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <thread>
#include <vector>

// Notify-filter bits.
enum : uint32_t {
    FILE_NOTIFY_CHANGE_FILE_NAME = 0x1,
    FILE_NOTIFY_CHANGE_DIR_NAME = 0x2,
    FILE_NOTIFY_CHANGE_ATTRIBUTES = 0x4,
    FILE_NOTIFY_CHANGE_SIZE = 0x8,
    FILE_NOTIFY_CHANGE_LAST_WRITE = 0x10,
    FILE_NOTIFY_CHANGE_LAST_ACCESS = 0x20,
    FILE_NOTIFY_CHANGE_CREATION = 0x40,
    FILE_NOTIFY_CHANGE_SECURITY = 0x100,
};

// Action codes.
enum : int {
    FILE_ACTION_ADDED = 1,
    FILE_ACTION_REMOVED = 2,
    FILE_ACTION_MODIFIED = 3,
    FILE_ACTION_RENAMED_OLD_NAME = 4,
    FILE_ACTION_RENAMED_NEW_NAME = 5,
};

// Changes were lost: the folder has to be read again.
constexpr int ERROR_NOTIFY_ENUM_DIR = 1022;

// Action code of one inotify event under Filter, or 0 when it is not reported:
//   IN_CREATE -> added, IN_DELETE -> removed, IN_MOVED_FROM/TO -> renamed
//     (file names with FILE_NAME, folder names with DIR_NAME);
//   IN_MODIFY -> modified with SIZE or LAST_WRITE;
//   IN_CLOSE_WRITE -> modified with SIZE, LAST_WRITE or ATTRIBUTES (the
//     moment a written file's size and time settle);
//   IN_ATTRIB -> modified with ATTRIBUTES, SECURITY, LAST_WRITE or
//     LAST_ACCESS (mode, owner and times).
// CREATION has no event of its own here.
int InotifyAction(uint32_t Mask, uint32_t Filter);

class TDirWatchThread {
public:
    using TChangeProc = std::function<void(int Action, const QString& FileName)>;
    using TErrorProc = std::function<void(int ErrorCode, const QString& ErrorMessage)>;

    // Watches Directory and starts the thread. Raises Exception
    // ("Error trying to create file handle for "<folder>". Error code: <errno>",
    // with a hint when the inotify limits are reached) when the folder
    // cannot be watched. BufferSize is the read buffer in bytes.
    TDirWatchThread(const QString& Directory, uint32_t Filter, bool WatchSubTree, int BufferSize,
                    TChangeProc OnChange, TErrorProc OnError);
    // Stops the thread and closes the descriptors.
    ~TDirWatchThread();
    TDirWatchThread(const TDirWatchThread&) = delete;
    TDirWatchThread& operator=(const TDirWatchThread&) = delete;

    // Signals the thread and waits for it; returns at once (no kill).
    void Stop();
    // True once the thread has ended (after an error or Stop).
    bool Finished() const { return FFinished.load(); }

private:
    void Execute();
    // False after a fatal error (already reported).
    bool HandleEvents(const char* Buffer, ssize_t Length);
    // The first error code (0: all watched); reported when Report.
    // Watches Relative and its sub-folders. ReportEntries: a folder made
    // just now; the entries it already holds are reported as added.
    int AddTree(const QString& Relative, bool Report, bool ReportEntries = false);
    void RemoveTree(const QString& Relative);
    void PostError(int Code, const QString& Message);

    QString FDirectory;   // no trailing delimiter (except "/")
    uint32_t FFilter;
    bool FWatchSubTree;
    std::vector<char> FIOResult;
    int FNotifyFd = -1;
    int FStopFd = -1;
    int FRootWd = -1;
    std::map<int, QString> FWatches;  // descriptor -> folder relative to the root ("" = root)
    TChangeProc FOnChange;
    TErrorProc FOnError;
    std::atomic<bool> FFinished{false};
    std::thread FThread;
};

// A file's identity on disk.
struct RFileId {
    uint64_t Dev = 0;
    uint64_t Ino = 0;
    auto operator<=>(const RFileId&) const = default;
};
// False when the file cannot be read.
bool GetFileId(const QString& FileName, RFileId& Id);
// The files that processes this user may inspect hold open for writing
// (their descriptors under /proc); one pass over /proc.
std::set<RFileId> FilesOpenForWriting();
// True when such a process holds the file open for writing. False for a
// missing file.
bool FileHasWriters(const QString& FileName);
