#pragma once
// The user's desktop integration in its freedesktop.org forms: launchers
// (.desktop files) on the desktop, in the applications menu and in
// autostart, file types (a shared-mime-info package, a .desktop file with
// MimeType and the default in mimeapps.list), recently used files
// (recently-used.xbel) and the panels ("taskbar") of an X11 session.
// Everything goes into the user's folders: $XDG_DATA_HOME (~/.local/share),
// $XDG_CONFIG_HOME (~/.config) and the XDG desktop folder; no root needed.

#include <QString>
#include <QStringList>

// Folders (no trailing "/"): $XDG_DATA_HOME/applications,
// $XDG_CONFIG_HOME/autostart, $XDG_DATA_HOME/mime, the desktop folder.
QString UserApplicationsFolder();
QString UserAutostartFolder();
QString UserMimeFolder();
QString UserDesktopFolder();

// One argument for an Exec line, always double-quoted with the escapes of
// the Desktop Entry specification ("%" becomes "%%"). Empty when the
// argument holds a control character (cannot be written safely).
QString DesktopExecArg(const QString& arg);
// A string value with "\\", "\n", "\t", "\r" escaped.
QString DesktopEscapeValue(const QString& value);

struct DesktopEntry {
    QString Name;
    QString Comment;
    QString Exec;        // complete Exec value (build it with DesktopExecArg)
    QString Path;        // working folder
    QString Icon;
    QString Url;         // Type=Link when set (launcher to a document or folder)
    QStringList MimeTypes;
    QStringList Categories;
    QString TryExec;     // the program whose presence the entry needs
    bool NoDisplay = false;
};

// Writes the entry atomically (mode 0755: desktop launchers must be
// executable to be trusted). False on any failure.
bool WriteDesktopEntry(const QString& fileName, const DesktopEntry& entry);

// A launcher named Name that starts Target (an executable) or opens it
// (any other file or folder), written to Folder/Name.desktop.
bool CreateLauncher(const QString& folder, const QString& name, const QString& target, const QString& workDir,
                    const QString& icon = QString());

// Autostart of a program at login: $XDG_CONFIG_HOME/autostart/<id>.desktop.
bool SetAutostart(const QString& id, const QString& name, const QString& program, bool enabled);
bool IsAutostartEnabled(const QString& id);

// Registers Program as the opener of files with Extension (".abc"):
// writes $XDG_DATA_HOME/mime/packages/<id>.xml (MimeType, glob "*.abc",
// Description), $XDG_DATA_HOME/applications/<id>.desktop (Exec = quoted
// program + " %f") and makes it the default for MimeType in
// $XDG_CONFIG_HOME/mimeapps.list. Each step returns at the first failure.
struct FileTypeRegistration {
    QString Extension;   // ".abc"
    QString MimeType;    // "application/x-abc-file"
    QString Description;
    QString DesktopId;   // file name of the .desktop file without ".desktop"
    QString AppName;
    QString Program;     // full path of the executable
    QString Icon;
};
enum class FileTypeStep { Ok, MimePackage, DesktopFile, DefaultApp };
// Returns the step that failed, Ok on success.
FileTypeStep RegisterFileType(const FileTypeRegistration& reg);

// Runs update-mime-database and update-desktop-database on the user's
// folders when they are installed. True when every tool present succeeded.
bool RefreshDesktopDatabases();

// Adds (or refreshes) a file in the user's recently-used list. False when
// the list exists but cannot be read (it is then left untouched).
bool AddRecentFile(const QString& fileName, const QString& appName, const QString& appExec);

// Shows or hides the panels (dock windows) of the X11 session on
// DisplayName (empty: $DISPLAY). Returns the number of panels changed, -1
// when the display cannot be opened.
int SetPanelsVisible(const QByteArray& displayName, bool visible);
