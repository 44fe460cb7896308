#pragma once
// Runs the event loop until cond() holds or timeoutMs passes; the result is
// cond() at the end. For tests that wait on timers and window events.

#include <QDeadlineTimer>
#include <QTest>
#include <functional>

inline bool WaitFor(const std::function<bool()>& cond, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!cond()) {
        if (deadline.hasExpired()) return cond();
        QTest::qWait(10);
    }
    return true;
}
