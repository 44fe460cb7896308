#pragma once
// The temporary files of downloads in progress: ".part-" and a random tail
// of 6 to 12 letters and digits, hidden beside the file they become. The
// writer registers each one (AddPartFile, from any thread) and holds a lock
// on it (LockOpenPartFile) from its creation until it is renamed or removed. Every end of the
// process removes those still there: a normal exit and Qt's or Xlib's
// exit(1) through an atexit hook, the display-lost save's quick end through
// RemovePartFiles. At its start a program removes the ones an earlier run
// left in its own folders (RemoveLeftPartFiles): only regular files of the
// pattern that no process holds locked, found and opened without blocking.

#include <QList>
#include <QString>
#include <QStringList>

// A file name of the pattern (the name alone, no folder).
bool IsPartFileName(const QString& Name);

// Registers Path, a part file just created. False once the process ends
// (RemovePartFiles ran): the caller removes the file and writes nothing.
bool AddPartFile(const QString& Path);
// Path was renamed into place or removed by its writer.
void DropPartFile(const QString& Path);
// Removes every registered part file; later AddPartFile calls fail.
void RemovePartFiles();

// An open descriptor holding the lock of the part file the writer has open
// as Fd, taken on that very file (the lock follows the file through a
// rename): -1 when another process took it first or removed it meanwhile
// (a start's clean-up between the file's creation and its lock). Close it
// once the file is renamed or removed.
int LockOpenPartFile(int Fd);

// Removes the part files under Folder (and its subfolders with Subfolders)
// that no process holds locked, by flock or by a record lock (fcntl,
// lockf). Only regular files are opened, without blocking (a FIFO or a
// socket of the name stays untouched); symbolic links are not followed,
// and the walk stays on Folder's file system. The count removed.
int RemoveLeftPartFiles(const QString& Folder, bool Subfolders);
// The same on a thread of its own that no exit of the process waits for,
// for a start-up.
void RemoveLeftPartFilesLater(const QString& Folder, bool Subfolders);
// A folder a program made, known by what it is: its absolute path, and the
// device, inode and birth time (0 where the file system keeps none) it had
// when it was made. Another folder at that path (one removed and made again,
// a link put in its place) or the same record at another path is not it.
struct RMadeFolder {
    QString Path;
    quint64 Device = 0;
    quint64 Inode = 0;
    qint64 BornNs = 0;
    bool operator==(const RMadeFolder&) const = default;
};
size_t qHash(const RMadeFolder& F, size_t Seed = 0);

// Makes the absolute folder Folder and the folders missing on its way; the
// record of Folder itself when this call made it (its Path is empty when it
// was there already or could not be made). The folders on the way are not
// recorded.
RMadeFolder MakeFolder(const QString& Folder);
// Removes the part files left in each of Folders that is still the folder
// the record names: opened at its path without following a link at its last
// step, and of the recorded device, inode and birth time. Its own files
// only, never its subfolders.
int RemoveLeftPartFilesInMade(const QList<RMadeFolder>& Folders);
void RemoveLeftPartFilesInMadeLater(const QList<RMadeFolder>& Folders);
// The walks of the Later forms that have not ended yet (tests wait for 0).
int PartFileWalksRunning();
