#pragma once
// One picture of a slideshow to its end, for the benchmarks of its frames:
// the picture is decoded on a worker, so the clock and the CPU count start
// once it has landed (the first frame follows) and stop at the last frame.
// A picture that does not land, or whose frames do not end, within the
// limit gives no figure (-1).

#include "IdleLoad.h"
#include "pluginSlideshow.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <utility>

// Applies Item to Show and runs its frames until Final is set: wall and CPU
// ms of the frames, {-1, -1} past LimitMs.
inline std::pair<double, double> RunSlide(TPlgSlideshow& Show, TWallpaper* Item, bool& Final, int LimitMs = 120000)
{
    Final = false;
    bool over = false;
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, [&] { over = true; });
    limit.start(LimitMs);
    Show.ApplyWallpaper(Item, false, false);
    while (Show.PictureDecoding() && !over)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const qint64 ns0 = ProcessNs();
    QElapsedTimer t;
    t.start();
    while (!Final && !over)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    if (!Final)
        return {-1.0, -1.0};
    return {double(t.nsecsElapsed()) / 1e6, double(ProcessNs() - ns0) / 1e6};
}
