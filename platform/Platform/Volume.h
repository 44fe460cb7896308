#pragma once
// File-system probes: the volume that holds a path (statvfs), the file
// tests that stand in for Windows' share modes, and the entry types of a
// folder read in one pass, and the regular files of a user's folder.

#include <QDir>
#include <QString>
#include <QStringList>
#include <vector>

struct VolumeSpace {
    qint64 Total = 0;      // bytes
    qint64 Free = 0;       // bytes free on the volume
    qint64 Available = 0;  // bytes free for an unprivileged user
};

// The size of the volume that holds Path. False when Path does not exist or
// the volume does not answer.
bool QueryVolume(const QString& path, VolumeSpace& space);
// True when the folder Path can be listed (its medium is present and readable).
bool FolderReadable(const QString& path);
// True when the file cannot be opened for reading or another process holds
// an exclusive lock (flock or fcntl) on it.
bool FileHeldByOther(const QString& fileName);
// Creates File exclusively (fails when it exists), then removes it again.
// True when it could be created.
bool ProbeCreateExclusive(const QString& fileName);

// Whether each of Names (plain names in Folder, no "/") is a folder, from one
// reading of the folder's listing instead of one lookup per name: 1 folder,
// 0 another entry, -1 unknown (not met, a symbolic link, a type the file
// system does not tell, or the folder could not be read). Names compare as
// the bytes the file system holds. A folder of more than MaxEntries entries
// is read no further: all unknown.
std::vector<signed char> FolderEntryKinds(const QString& Folder, const QStringList& Names, qsizetype MaxEntries);

// The names of the regular files of Dir (its name filters and sorting),
// with QDir::Files and the Extra filters (QDir::Hidden...). A link counts as what it points to; a FIFO, a
// socket, a device or a link to one is left out (QDir lists such a link as
// a file) and none is opened: a folder walk that read one would wait for a
// writer. Every walk of a user's folder for pictures lists through here.
QStringList RegularFileNames(const QDir& Dir, QDir::Filters Extra = {});
