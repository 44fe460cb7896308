/*
 * Lists the numeric entries of a proc-style root. For each, it parses stat for the CPU times and
 * resident pages, and cmdline for the program name, falling back to the name in stat. Times become
 * 100-ns units and pages become bytes. Entries that vanish or cannot be parsed are left out
 * silently.
 */
#include "Platform/ProcessList.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <unistd.h>

namespace {

// The whole of a small /proc file (they report size 0, so read to the end).
bool ReadSmallFile(const QString& Path, QByteArray& Out, qint64 Limit)
{
    QFile f(Path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return false;
    // At most Limit bytes; longer content is cut.
    Out = f.read(Limit);
    return true;
}

qint64 PageSize()
{
    // Computed once and cached; 4096 is used if sysconf fails.
    static const qint64 size = [] {
        const long v = sysconf(_SC_PAGESIZE);
        return v > 0 ? qint64(v) : qint64(4096);
    }();
    return size;
}

}  // namespace

bool ParseProcStat(const QByteArray& Text, RProcStat& Out)
{
    // The name may contain spaces or parentheses, so it is bracketed by the first '(' and the last
    // ')', and fields are counted only after that last ')'.
    const qsizetype open = Text.indexOf('(');
    const qsizetype close = Text.lastIndexOf(')');
    if (open < 0 || close < open)
        return false;
    const QList<QByteArray> f = Text.mid(close + 1).simplified().split(' ');
    // After the name: state(0) ppid pgrp session tty tpgid flags minflt
    // cminflt majflt cmajflt utime(11) stime(12) ... rss(21).
    if (f.size() < 22)
        return false;
    bool ok1 = false, ok2 = false, ok3 = false;
    const qint64 ut = f[11].toLongLong(&ok1);
    const qint64 st = f[12].toLongLong(&ok2);
    const qint64 rss = f[21].toLongLong(&ok3);
    if (!ok1 || !ok2 || !ok3 || ut < 0 || st < 0)
        return false;
    Out.Comm = QString::fromUtf8(Text.mid(open + 1, close - open - 1));
    Out.UTimeTicks = ut;
    Out.STimeTicks = st;
    // A negative rss becomes zero.
    Out.RssPages = rss < 0 ? 0 : rss;
    return true;
}

QString CommandName(const QByteArray& CmdLine)
{
    // cmdline arguments are NUL-separated; only the first counts, and its last path part is taken,
    // so "/usr/bin/foo\0-x" gives "foo".
    const qsizetype end = CmdLine.indexOf('\0');
    const QByteArray first = end < 0 ? CmdLine : CmdLine.left(end);
    if (first.isEmpty())
        return QString();
    const qsizetype slash = first.lastIndexOf('/');
    return QString::fromUtf8(slash < 0 ? first : first.mid(slash + 1));
}

qint64 ClockTicksPerSecond()
{
    static const qint64 ticks = [] {
        const long v = sysconf(_SC_CLK_TCK);
        return v > 0 ? qint64(v) : qint64(100);
    }();
    return ticks;
}

int OnlineProcessorCount()
{
    const long n = sysconf(_SC_NPROCESSORS_ONLN);
    // Read anew on each call, with 1 as the fallback.
    return n > 0 ? int(n) : 1;
}

bool ReadProcessList(const QString& Root, QVector<RProcEntry>& Out)
{
    Out.clear();
    QDir dir(Root);
    if (!dir.exists())
        return false;
    const QStringList names = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    const qint64 ticks = ClockTicksPerSecond();
    Out.reserve(names.size());
    for (const QString& n : names) {
        bool ok = false;
        const quint32 pid = n.toUInt(&ok);
        // Non-numeric names and 0 are skipped.
        if (!ok || pid == 0)
            continue;
        const QString base = Root + QLatin1Char('/') + n + QLatin1Char('/');
        QByteArray stat;
        RProcStat ps;
        // Gone since the listing, or not a process: left out.
        if (!ReadSmallFile(base + QStringLiteral("stat"), stat, 4096) || !ParseProcStat(stat, ps))
            continue;
        QByteArray cmd;
        ReadSmallFile(base + QStringLiteral("cmdline"), cmd, 4096);
        RProcEntry e;
        e.PID = pid;
        e.Name = CommandName(cmd);
        if (e.Name.isEmpty())
            e.Name = ps.Comm;
        // 10000000 / ticks turns ticks into 100-ns units: at 100 ticks per second, 250 ticks give
        // 25000000, that is 2.5 s.
        e.KernelPlusUser = (ps.UTimeTicks + ps.STimeTicks) * (10000000 / ticks);
        e.ResidentBytes = ps.RssPages * PageSize();
        Out.append(e);
    }
    return true;
}
