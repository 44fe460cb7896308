#pragma once
// Shortcuts, file-type association, the panels and the recently used
// files, in their freedesktop.org forms (Platform/DesktopIntegration.h),
// and the user's language.

#include <QString>

// A launcher (.desktop file) named ShortcutName that starts ShortcutTo,
// with the program folder as working folder, on the desktop or in the
// applications menu (folder created when missing). Asserts
// "ShortcutName cannot be empty!" and "ShortcutTo cannot be empty!".
bool CreateShortcut(const QString& ShortcutName, const QString& ShortcutTo, bool OnDesktop);
bool CreateShortcutToSelf(const QString& ShortcutName, bool OnDesktop);

// Makes this program the opener of FileExtension (".abc"): MIME type
// "application/x-abc-file" with glob "*.abc" and Description, a .desktop
// file "<app>-abc_file.desktop" whose Exec quotes the program path, and the
// default in mimeapps.list. AllUsers uses the same user folders (no root).
// On failure and with ReportFailure: "Cannot associate application with .abc".
bool AssociateWith(const QString& FileExtension, const QString& Description, bool AllUsers,
                   bool ReportFailure, bool Notify);
// Rebuilds the user's MIME and desktop-file caches.
void NotifyAssociationChanged();

// Shows or hides the desktop panels (X11 sessions only).
void ShowTaskBar(bool Show);

// Adds FileName to the recently used files. Asserts "FileName cannot be empty!".
void AddToRecentDocs(const QString& FileName);

// "English (United States)"; "English" when the locale cannot be told.
QString GetUserLanguageName();
// GetUserLanguageName without the region: "English".
QString GetOSLanguage();
// Name cut before its first "(" and trimmed.
QString LanguageWithoutRegion(const QString& Name);
