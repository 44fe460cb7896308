/*
 * Applies and reads nice values: SetProcessNice clamps the request to -20..19 and sets it on each
 * numeric entry of /proc/self/task, and ProcessNice reports the calling thread's value.
 */
#include "Platform/ProcessPriority.h"

#include <QDir>

#include <algorithm>
#include <cerrno>
#include <sys/resource.h>

bool SetProcessNice(int Nice)
{
    Nice = std::clamp(Nice, -20, 19);
    bool ok = true;
    const QStringList tasks = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& t : tasks) {
        bool isNumber = false;
        const int tid = t.toInt(&isNumber);
        if (!isNumber) continue;
        // A thread that ended meanwhile (ESRCH) is no failure.
        if (setpriority(PRIO_PROCESS, static_cast<id_t>(tid), Nice) != 0 && errno != ESRCH) ok = false;
    }
    // Without a task list only the calling thread is set, and its result alone decides.
    if (tasks.isEmpty()) ok = setpriority(PRIO_PROCESS, 0, Nice) == 0;
    return ok;
}

int ProcessNice()
{
    // getpriority can legitimately return -1, so errno is cleared first to tell a failure apart; a
    // failure reads as 0.
    errno = 0;
    const int n = getpriority(PRIO_PROCESS, 0);
    return errno != 0 ? 0 : n;
}
