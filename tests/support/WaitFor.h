#pragma once
// Waiting on the event loop in tests: queued calls and timers run meanwhile.

#include "support/EventLimit.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

// Runs the event loop until Done() or Ms milliseconds; true when Done.
template <class F> bool WaitFor(F Done, int Ms = kEventLimitMs)
{
    QElapsedTimer t;
    t.start();
    while (!Done()) {
        if (t.elapsed() > Ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

// Runs the event loop for Ms milliseconds.
inline void Pump(int Ms)
{
    WaitFor([] { return false; }, Ms);
}
