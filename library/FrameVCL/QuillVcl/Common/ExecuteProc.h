#pragma once
// Starting another program without waiting for it.

#include <QString>

// Show-window values of the callers. Window placement is left to the
// window manager; the value is accepted for compatibility.
enum : int { SW_HIDE = 0, SW_SHOWNORMAL = 1, SW_SHOWMINIMIZED = 2, SW_SHOWMAXIMIZED = 3, SW_SHOW = 5,
             SW_MINIMIZE = 6, SW_SHOWMINNOACTIVE = 7, SW_SHOWNA = 8, SW_RESTORE = 9 };

// CmdLine: the program (full path, or a name looked up in PATH) and its
// arguments, split like a shell-free command line ("double quotes" group).
// Asserts "ExecuteProc: ExeFile parameter cannot be empty". True when the
// process was started. No shell is involved.
bool ExecuteProc(const QString& CmdLine, int ShowWindow = SW_SHOWNORMAL);
// ExecuteProc; on failure the error box "Cannot execute file" + line break + CmdLine.
bool ExecuteProcMsg(const QString& CmdLine);
