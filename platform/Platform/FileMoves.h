#pragma once
// Moving and copying files without ever replacing one: an existing target
// is an error, never overwritten, and a source is removed only once its
// copy is complete and on disk.

#include <QString>

enum class TMoveResult {
    Done,
    TargetExists,  // nothing changed
    Failed,        // nothing changed (a partial copy is removed)
};

// Renames within one file system; never replaces a file (renameat2 with
// RENAME_NOREPLACE; link and unlink where the file system lacks it).
// errno is left set on failure (EXDEV across file systems).
TMoveResult RenameNoReplace(const QString& From, const QString& To);

// Copies into a hidden temporary file beside To, flushes it to disk, then
// links it in place without replacing anything (where the file system has
// no hard links, as FAT and exFAT: a no-replace rename, else an exclusively
// created target filled from the copy). Permissions and times follow the
// source.
TMoveResult CopyFileNoReplace(const QString& From, const QString& To);

// RenameNoReplace, and across file systems CopyFileNoReplace followed by
// deleting the source. A source that cannot be deleted keeps its copy: the
// result is Done (both exist) and SourceKept is set.
TMoveResult MoveFileNoReplace(const QString& From, const QString& To, bool* SourceKept = nullptr);

// A second name To for the file From (a hard link), never replacing one:
// false where the file system has no hard links, across file systems, or
// when To exists.
bool LinkFile(const QString& From, const QString& To);

// The system calls behind the publishing step, replaceable by tests (a
// file system without hard links); nullptr members use the real calls.
// Each returns 0 or -1 with errno set.
struct RFileMoveCalls {
    int (*Link)(const char* From, const char* To) = nullptr;
    int (*RenameNoReplace)(const char* From, const char* To) = nullptr;
};
void SetFileMoveCalls(const RFileMoveCalls& Calls);
