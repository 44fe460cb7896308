#pragma once
// Facts about the running process.

#include <QtGlobal>

// Process id of the tracer (debugger) attached to this process; 0 when none
// or when it cannot be read.
qint64 TracerPid();
