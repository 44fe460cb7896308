#pragma once
// Waiting in tests without running the event loop: what other programs do
// meanwhile (a window manager, a server) stays unheard of by Qt.

#include "support/EventLimit.h"

#include <QElapsedTimer>
#include <QThread>

// Polls Done() until it holds or Ms milliseconds passed; true when Done.
template <class F> bool WaitWithoutEvents(F Done, int Ms = kEventLimitMs)
{
    QElapsedTimer t;
    t.start();
    while (!Done()) {
        if (t.elapsed() > Ms) return false;
        QThread::msleep(20);
    }
    return true;
}
