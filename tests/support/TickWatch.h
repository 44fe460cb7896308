#pragma once
// Whether a window thread stands still: a 5 ms timer on the thread that
// makes it, and the longest time between two of its ticks. A window that
// waits in a call for something (a decode, a layout, a process) shows that
// wait here.
//
//   TickWatch watch;
//   ... the window works ...
//   EXPECT_LT(watch.longest, 500);

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

struct TickWatch {
    QTimer timer;
    QElapsedTimer clock;
    qint64 last = 0, longest = 0;
    int ticks = 0;
    TickWatch()
    {
        timer.setInterval(5);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            const qint64 now = clock.elapsed();
            longest = qMax(longest, now - last);
            last = now;
            ++ticks;
        });
        clock.start();
        timer.start();
    }
    // From now on: what the test itself held the thread for is not counted.
    void Restart()
    {
        last = clock.elapsed();
        longest = 0;
    }
};
