#pragma once
// A stand-in for the renderer probe's child (GlesShader's probe program):
// a shell that starts a grandchild holding its output, writes both pids to
// a file and then does what the test asks; and the check that such
// processes ended.

#include "support/WaitUntil.h"

#include <QFile>
#include <QList>
#include <QStringList>
#include <csignal>

// Arguments for /bin/sh: a grandchild sleeping in the background (its
// output the child's), "grandchild child" pids on one line of PidFile, then Then.
inline QStringList ProbeChildWithGrandchild(const QString& PidFile, const QString& Then)
{
    return {QStringLiteral("-c"), QStringLiteral("sleep 600 & echo \"$! $$\" > '%1'; %2").arg(PidFile, Then)};
}

// The two pids once PidFile holds its whole line; empty before.
inline QList<int> ProbePids(const QString& PidFile)
{
    QFile f(PidFile);
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QByteArray line = f.readAll();
    if (!line.endsWith('\n')) return {};
    QList<int> pids;
    for (const QByteArray& p : line.trimmed().split(' '))
        if (p.toInt() > 0) pids.append(p.toInt());
    return pids.size() == 2 ? pids : QList<int>();
}

// The processes of Pids still running after the tests' limit (a zombie
// has ended); those are killed.
inline QList<int> StillRunning(const QList<int>& Pids)
{
    const auto running = [](int Pid) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(Pid));
        if (!stat.open(QIODevice::ReadOnly)) return false;
        const QByteArray s = stat.readAll();
        const QByteArray state = s.mid(s.lastIndexOf(')') + 2, 1);
        return state != "Z" && state != "X";
    };
    QList<int> left;
    WaitUntil([&] {
        left.clear();
        for (int pid : Pids)
            if (running(pid)) left.append(pid);
        return left.isEmpty();
    });
    for (int pid : left) ::kill(pid, SIGKILL);
    return left;
}
