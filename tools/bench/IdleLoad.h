#pragma once
// CPU time this process spends while its event loop idles: what wakes it
// between user actions costs this much.

#include <QByteArray>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QList>
#include <QTimer>
#include <ctime>
#include <unistd.h>

// utime + stime of this process, in clock ticks.
inline qint64 ProcessTicks()
{
    QFile f(QStringLiteral("/proc/self/stat"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    const QByteArray s = f.readAll();
    const QList<QByteArray> fields = s.mid(s.lastIndexOf(')') + 2).split(' ');
    // Fields after the name start at 3 (state); utime is 14, stime 15.
    return fields.value(11).toLongLong() + fields.value(12).toLongLong();
}

// CPU time of this process in ns, as the scheduler counts it.
inline qint64 ProcessNs()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Percent of one core that the process used over `seconds` of its event
// loop: from /proc/self/stat (clock ticks), and in ns into `precise`.
inline double IdleLoad(int seconds, double& precise)
{
    const qint64 before = ProcessTicks();
    const qint64 beforeNs = ProcessNs();
    QElapsedTimer t;
    t.start();
    QEventLoop loop;
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    loop.exec();
    const qint64 ticks = ProcessTicks() - before;
    precise = double(ProcessNs() - beforeNs) / 1e7 / (double(t.elapsed()) / 1000.0);
    return double(ticks) / sysconf(_SC_CLK_TCK) * 100.0 / (double(t.elapsed()) / 1000.0);
}
