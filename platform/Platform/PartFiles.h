#pragma once
// The temporary files of downloads in progress: ".part-" and a random tail
// of 6 to 12 letters and digits, hidden beside the file they become. The
// writer registers each one (AddPartFile, from any thread) and holds a lock
// on it (LockPartFile) until it is renamed or removed. Every end of the
// process removes those still there: a normal exit and Qt's or Xlib's
// exit(1) through an atexit hook, the display-lost save's quick end through
// RemovePartFiles. At its start a program removes the ones an earlier run
// left in its own folders (RemoveLeftPartFiles): only regular files of the
// pattern that no process holds locked, found and opened without blocking.

#include <QString>

// A file name of the pattern (the name alone, no folder).
bool IsPartFileName(const QString& Name);

// Registers Path, a part file just created. False once the process ends
// (RemovePartFiles ran): the caller removes the file and writes nothing.
bool AddPartFile(const QString& Path);
// Path was renamed into place or removed by its writer.
void DropPartFile(const QString& Path);
// Removes every registered part file; later AddPartFile calls fail.
void RemovePartFiles();

// An open descriptor holding Path's lock (the lock follows the file through
// a rename); -1 when it cannot be had. Close it once the file is renamed or
// removed.
int LockPartFile(const QString& Path);
// The same for the part file the writer has open as Fd, taken on that very
// file: -1 when another process took it first or removed it meanwhile (a
// start's clean-up between the file's creation and its lock).
int LockOpenPartFile(int Fd);

// Removes the part files under Folder (and its subfolders with Subfolders)
// that no process holds locked, by flock or by a record lock (fcntl,
// lockf). Only regular files are opened, without blocking (a FIFO or a
// socket of the name stays untouched); symbolic links are not followed.
// The count removed.
int RemoveLeftPartFiles(const QString& Folder, bool Subfolders);
// The same on a thread of its own that no exit of the process waits for,
// for a start-up or a project's opening.
void RemoveLeftPartFilesLater(const QString& Folder, bool Subfolders);
