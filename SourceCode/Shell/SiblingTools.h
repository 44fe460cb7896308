#pragma once
// The suite's other programs that the main window starts (Sitesweep,
// Scalora) and the three outside tools it knows by name (Harvelle,
// VeloraRainDropAnimator, Tallisk). A tool is looked for beside this
// program, then in the table the build wrote (the build tree's programs),
// then on PATH; it starts without arguments, in its own folder, through
// the shell service (Platform/Shell.h). Main thread.

#include <QString>

enum TSiblingTool { stSitesweep, stHarvelle, stRainDrop, stTallisk, stScalora };

// The program's file name: "Sitesweep", "Harvelle", "VeloraRainDropAnimator",
// "Tallisk", "Scalora".
QString SiblingToolName(TSiblingTool Tool);
// The program file found; empty when there is none.
QString FindSiblingTool(TSiblingTool Tool);
// Starts the tool; when it is missing or cannot start, the error box
// "Cannot execute file" with its command line. True when it started.
bool StartSiblingTool(TSiblingTool Tool);
