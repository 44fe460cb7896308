#pragma once
// Hands work to the desktop: opens documents and programs, web addresses,
// folders, a file selected in its folder and the display settings.

#include <QString>

#include "QuillVcl/Common/ShowWindow.h"

// Opens a document with its handler or starts a program with Params (split
// like a command line, passed as separate arguments, never through a shell).
// A missing file raises.
bool ExecuteFile(const QString& FileName, const QString& Params = QString(), bool ShowError = true,
                 int ShowCmd = SW_SHOWNORMAL);
bool ExecuteFileEx(const QString& FileName, const QString& Params = QString(), bool ShowError = true,
                   int ShowCmd = SW_SHOWNORMAL);
// Opens a web or mail address (http, https and mailto only) in the user's
// browser or mail program; "www." text is opened as https.
void ExecuteURL(const QString& URL);
// Opens Folder in the file manager without waiting for it (a box when the
// folder does not exist).
void ExecuteExplorer(const QString& Folder);
bool ExecuteExplorerSelect(const QString& FileName);
void OpenDisplaySettings();

// The text shown for a shell error number.
QString ShellErrorText(int Code, const QString& FileName);
