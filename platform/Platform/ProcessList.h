#pragma once
// The running processes as /proc shows them: one record per process with its
// name, its processor time so far and its resident memory. The process
// monitor of the CPU overlay samples this every 1.5 s on the main thread.
// Root is the proc folder ("/proc" on a live system); tests point it at a
// tree of their own. Processes that end while they are read are left out.

#include <QByteArray>
#include <QString>
#include <QVector>

struct RProcEntry {
    quint32 PID = 0;
    // File name of the first argument of the command line, else the kernel's
    // short name (comm).
    QString Name;
    // User + system time in 100 ns units.
    qint64 KernelPlusUser = 0;
    // Resident set in bytes.
    qint64 ResidentBytes = 0;
};

struct RProcStat {
    QString Comm;
    qint64 UTimeTicks = 0;
    qint64 STimeTicks = 0;
    qint64 RssPages = 0;
};

// Reads /proc/PID/stat text: the name between the first "(" and the last ")"
// (a name may hold blanks and parentheses), the fields after the last ")".
// False when the text is not a stat line.
bool ParseProcStat(const QByteArray& Text, RProcStat& Out);
// The file name of the first NUL-separated argument; empty when none.
QString CommandName(const QByteArray& CmdLine);

// Every numeric folder of Root. False when Root cannot be listed.
bool ReadProcessList(const QString& Root, QVector<RProcEntry>& Out);

// Processors online (at least 1), and the clock ticks a second of the
// times in stat.
int OnlineProcessorCount();
qint64 ClockTicksPerSecond();
