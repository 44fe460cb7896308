#pragma once
// Log levels and the log line record shared by the log, its stores and viewers.

#include <QString>
#include <functional>

#include "Platform/DateTime.h"

// A filter at a level keeps that level and the ones above it.
enum TLogVerbLvl : int {
    lvDebug = 0,
    lvVerbose,
    lvHints,
    lvInfos,
    lvImportant,
    lvWarnings,
    lvErrors
};

constexpr int LogVerbLvlFirst = lvDebug;
constexpr int LogVerbLvlLast = lvErrors;

struct RLogLine {
    QString Msg;                 // one line: line breaks are replaced before storing
    TLogVerbLvl Level = lvInfos;
    int Indent = 0;
    bool Bold = false;
    TDateTime Time = 0;          // local time when the line was added
};
using PLogLine = RLogLine*;

using TLogLineProc = std::function<void(PLogLine)>;
