#pragma once
// The sentence on the program's memory use that the "resource hog"
// question and the about window show. Main thread.

#include <QtGlobal>
#include <QString>

// "Right now Velora uses less than " + P + "% of your computer memory. When
// minimized it takes even less.", P = the resident memory as a percentage
// of the physical memory, two decimals, trailing zeros removed.
QString MemUsageText(qint64 Resident, qint64 TotalRam);
// The same with this process's figures.
QString MemUsageText();
