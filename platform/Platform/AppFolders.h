#pragma once
// Where the running program and the user's data live: /proc/self/exe and the
// XDG base directories. Folders come back with a trailing '/'.

#include <QString>
#include <QStringList>

// Full path of the running executable (symbolic links resolved).
QString ExecutablePath();
// $XDG_DATA_HOME when it is an absolute path, else $HOME/.local/share/.
QString UserDataHome();
// The entries of $XDG_DATA_DIRS that are absolute paths, in order
// (default /usr/local/share/ and /usr/share/).
QStringList SystemDataDirs();
// True when the folder exists and this process may create files in it.
bool IsWritableFolder(const QString& folder);
