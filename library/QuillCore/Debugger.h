#pragma once
// Debugger test and deliberate faults for checking the crash and leak reports.

#include "Platform/Errors.h"

// An invalid memory access, raised as an exception.
class EAccessViolation : public Exception { using Exception::Exception; };

bool IsRunningUnderDebugger();
[[noreturn]] void GenerateCrashNil();
void GenerateLeak();
