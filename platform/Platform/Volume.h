#pragma once
// File-system probes: the volume that holds a path (statvfs) and the file
// tests that stand in for Windows' share modes.

#include <QString>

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
