/*
 * Writes the text as one UTF-8 line to stderr and flushes it, so it appears at once.
 */
#include "Platform/DebugOutput.h"

#include <QByteArray>
#include <cstdio>

void OutputDebugText(const QString& text)
{
    QByteArray line = text.toUtf8();
    line.append('\n');
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
}
