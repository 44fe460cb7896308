#pragma once
// The debugger's text channel (OutputDebugString): on Linux one line on stderr.

#include <QString>

void OutputDebugText(const QString& text);
