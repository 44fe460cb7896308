#pragma once
// Runs the event loop until Done() holds or Ms milliseconds passed; the
// final answer of Done(). Pump(Ms) runs it for a fixed time.

#include "support/EventLimit.h"

#include <QCoreApplication>
#include <QElapsedTimer>

template <class Pred>
bool WaitUntil(Pred done, int ms = kEventLimitMs)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (done())
            return true;
    }
    return done();
}

inline void Pump(int ms)
{
    WaitUntil([] { return false; }, ms);
}
