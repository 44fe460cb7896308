#pragma once
// Whether a window thread stands still: a 5 ms timer on the thread that
// makes it, and the longest time between two of its ticks that the thread
// stood still by itself. A window that works or waits in a call for
// something (a decode, a layout, a process) shows that here; the time it
// only waited for a processor (a busy machine) does not count.
//
//   TickWatch watch;
//   ... the window works ...
//   EXPECT_LT(watch.longest, 500);

#include "support/RunDelay.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

struct TickWatch {
    QTimer timer;
    QElapsedTimer clock;
    qint64 last = 0, longest = 0;  // ms
    int64_t lastDelay = 0;         // ns
    int ticks = 0;
    TickWatch()
    {
        timer.setInterval(5);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            const qint64 now = clock.elapsed();
            const int64_t delay = ThreadRunDelayNs();
            longest = qMax(longest, now - last - (delay - lastDelay) / 1000000);
            last = now;
            lastDelay = delay;
            ++ticks;
        });
        clock.start();
        Restart();
        timer.start();
    }
    // From now on: what the test itself held the thread for is not counted.
    void Restart()
    {
        last = clock.elapsed();
        lastDelay = ThreadRunDelayNs();
        longest = 0;
    }
};
