#pragma once
// One picture for several monitors at the same moment. When the monitor
// list puts one item on several monitors (the clone style), each monitor
// fits the item to its own viewport; TParallelFit makes those fits at once,
// one on the caller's thread and the others on worker threads, and keeps
// the results until the monitors ask for them (TakeFitted, which the item's
// LoadFromFile consults first). While a fit runs, LoadGraphShared decodes
// the file once for all of them.
//
// A decoded picture is known by its path, file size and modification time,
// so a file replaced in between is decoded anew; a fitted picture is handed
// out only while its file still has the size and time it had when it was
// decoded. Nothing outlives the TParallelFit that made it.
//
// TParallelFit: main thread. LoadGraphShared and TakeFitted: any thread.

#include "Platform/Bitmap.h"

#include <QList>
#include <QSize>
#include <QString>
#include <memory>
#include <vector>

class TWallpaperBase;

// LoadGraph(FileName, ExifRotate, UseWic, Reduction, FitTo) (a JPEG decoded at
// 1/2^Reduction, a still WebP also fitted to FitTo); while a TParallelFit
// runs, the same file (same size and time) is decoded once a reduction,
// not fitted, and every caller gets its own bitmap of those pixels (so each
// size's fit is the one it makes alone). A failed decode is not shared: the
// next caller tries for itself.
TBitmap* LoadGraphShared(const QString& FileName, bool ExifRotate, bool UseWic, int Reduction = 0, QSize FitTo = QSize());

class TParallelFit {
public:
    // Fits Item to every size (each distinct size once), all at once, and
    // returns when all are done. Failures leave no result: the item's own
    // LoadFromFile then tries again and reports.
    TParallelFit(TWallpaperBase* Item, const QList<QSize>& Sizes);
    ~TParallelFit();
    TParallelFit(const TParallelFit&) = delete;
    TParallelFit& operator=(const TParallelFit&) = delete;

    // The picture the running fit made of Item at W x H (taken, so the
    // next call for it gives nothing), or nullptr.
    static std::unique_ptr<TBitmap> TakeFitted(const TWallpaperBase* Item, int W, int H);
    // Fits that the last TParallelFit made on worker threads, and the files
    // it decoded (tests).
    static int LastWorkerFits();
    static int LastDecodes();
};
