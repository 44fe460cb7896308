#pragma once
// Hands work to the desktop: opens documents and programs, web addresses,
// folders, a file selected in its folder and the display settings.

#include <QString>

// Show commands of the callers (the window state a started program asks for).
enum : int { SW_HIDE = 0, SW_SHOWNORMAL = 1, SW_NORMAL = 1, SW_SHOWMINIMIZED = 2, SW_SHOWMAXIMIZED = 3, SW_SHOW = 5 };

// Opens a document with its handler or starts a program with Params (split
// like a command line, passed as separate arguments, never through a shell).
// A missing file raises.
bool ExecuteFile(const QString& FileName, const QString& Params = QString(), bool ShowError = true,
                 int ShowCmd = SW_SHOWNORMAL);
bool ExecuteFileEx(const QString& FileName, const QString& Params = QString(), bool ShowError = true,
                   int ShowCmd = SW_SHOWNORMAL);
// Opens a web or mail address (http, https and mailto only) in the user's
// browser or mail program.
void ExecuteURL(const QString& URL);
void ExecuteExplorer(const QString& Folder);
bool ExecuteExplorerSelect(const QString& FileName);
void OpenDisplaySettings();

// The text shown for a shell error number.
QString ShellErrorText(int Code, const QString& FileName);
