#pragma once
// A program as a screen saver of the desktop's own savers: a theme entry
// (.desktop file in the user's applications/screensavers folder, read by
// xfce4-screensaver and mate-screensaver) and, for xscreensaver, a line in
// the programs list of its ~/.xscreensaver file plus its time-out there.
// Files are rewritten atomically; nothing else in them changes.

#include <QString>
#include <QStringList>

// The user's applications/screensavers folder (XDG data home).
QString UserScreenSaverThemesFolder();
// Writes <folder>/<id>.desktop that starts Program with Args. False when the
// file cannot be written or an argument cannot be quoted.
bool InstallScreenSaverTheme(const QString& id, const QString& name, const QString& program,
                             const QStringList& args);

// True when a process named "xscreensaver" of this user runs (/proc).
bool XScreenSaverRunning();
// $HOME/.xscreensaver.
QString XScreenSaverConfigFile();
// Adds the entry  "Label"  CommandLine  at the top of the "programs:" list,
// or makes the list when the file has none. Nothing changes when a line of
// the list already holds CommandLine. The command line is written as it is
// given: callers quote its parts. False on a write failure or a line break
// in Label or CommandLine.
bool AddXScreenSaverProgram(const QString& label, const QString& commandLine);
// Sets "timeout:" (H:MM:SS) in the file, adding the line when missing.
bool SetXScreenSaverTimeout(int seconds);
