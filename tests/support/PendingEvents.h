#pragma once
// Letting queued work run in tests: the calls queued for the main thread,
// posted events and timers that are due.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

// One round of posted events and pending events (main thread).
inline void ProcessPendingEvents()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

// Keeps the event loop running for Milliseconds (one round at least).
inline void DelayProcessingMessages(int Milliseconds)
{
    QElapsedTimer t;
    t.start();
    do {
        QThread::msleep(1);
        QCoreApplication::processEvents();
    } while (t.elapsed() < Milliseconds);
}
