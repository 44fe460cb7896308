#pragma once
// Starting another program without waiting for it.

#include <QString>

#include "QuillVcl/Common/ShowWindow.h"

// CmdLine: the path of an existing program file (blanks and all), or the
// program (full path, or a name looked up in PATH) and its arguments, split
// like a shell-free command line ("double quotes" group).
// Asserts "ExecuteProc: ExeFile parameter cannot be empty". True when the
// process was started. No shell is involved.
bool ExecuteProc(const QString& CmdLine, int ShowWindow = SW_SHOWNORMAL);
// ExecuteProc; on failure the error box "Cannot execute file" + line break + CmdLine.
bool ExecuteProcMsg(const QString& CmdLine);
