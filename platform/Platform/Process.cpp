#include "Platform/Process.h"

#include <QByteArray>
#include <QFile>

qint64 TracerPid()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    // /proc files report a size of 0, so atEnd() cannot be trusted: read a bounded block.
    const QByteArray status = f.read(65536);
    const qsizetype at = status.indexOf("\nTracerPid:");
    if (at < 0)
        return 0;
    const qsizetype eol = status.indexOf('\n', at + 1);
    return status.mid(at + 11, eol < 0 ? -1 : eol - at - 11).trimmed().toLongLong();
}
