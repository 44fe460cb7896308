#pragma once
// The log as it is written: every line one TRamLog adds from now on is also
// appended to a file (time, level, text) and flushed at once, so a reader
// outside the process sees it while the program runs, also one that hangs or
// never saves its log. One log of the process echoes at a time; the program
// starts it from VELORA_LOG_ECHO (tests, bug hunts). Any thread.

#include <QString>

class TRamLog;

// Echoes Log's lines to FullPath (appended); an empty path stops the echo.
void EchoLogTo(TRamLog* Log, const QString& FullPath);
