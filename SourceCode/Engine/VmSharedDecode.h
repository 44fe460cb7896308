#pragma once
// One picture for several monitors at the same moment. When the monitor
// list puts one item on several monitors (the clone style), each monitor
// fits the item to its own viewport; TParallelFit makes those fits at once,
// one on the caller's thread and the others on worker threads, and keeps
// the results until the monitors ask for them (TakeFitted, which the item's
// LoadFromFile consults first). While a fit runs, LoadPictureShared decodes
// the file once for all of them.
//
// At any time, requests that come while a file decodes (the stills of the
// monitors, the playlist's thumbnail) share its decode when they ask for the
// same picture, and wait for it to end when they ask for another one: one
// file is never decoded twice at once through here, and the pixels of a
// shared decode are held once.
//
// A decoded picture is known by its path, file size and modification time,
// so a file replaced in between is decoded anew; a fitted picture is handed
// out only while its file still has the size and time it had when it was
// decoded. Nothing outlives the TParallelFit that made it.
//
// TParallelFit: main thread. LoadPictureShared and TakeFitted: any thread.

#include "Platform/Bitmap.h"
#include "QuillVcl/Graph/Loader.h"

#include <QList>
#include <QSize>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

class TWallpaperBase;

// LoadPicture(FileName, Request), its reduced whole decode (the one for a
// fit, a stretch, a zoom, a check, and a thumbnail of a picture other than
// a video, a GIF or a JPEG) shared: a caller that comes while the same file
// (same size and time) decodes with the same reduction, fit and options
// gets its own bitmap of those pixels (sharing them until one is changed);
// one with others waits for that decode to end, then decodes (ExifRotate
// counts for a JPEG only and the fit's size for a still WebP only, as they
// change no other picture). While a
// TParallelFit runs, the file is decoded once a reduction, not fitted, for
// every size (so each size's fit is the one it makes alone). A failed decode
// is not shared: the next caller tries for itself. Resample false keeps a
// still WebP at its reduced decode (not resampled to a stretch's size while
// it decodes). Other decodes (a part, the thumbnails named) run unshared.
TPicture LoadPictureShared(const QString& FileName, const TPictureRequest& Request, bool Resample = true);
// LoadThumbnail(FileName, Width, PicWidth, PicHeight, FrameCount) through
// LoadPictureShared.
TBitmap* LoadThumbnailShared(const QString& FileName, int Width, int& PicWidth, int& PicHeight, int& FrameCount);

// Decodes LoadPictureShared has started since the process began, callers
// now waiting for another's decode, and a call made on the decoding thread
// just before each decode (nil: none; replacing it waits for the calls of
// the old one that already began). Tests.
int SharedDecodesStarted();
int SharedDecodeWaiters();
void SetSharedDecodeHook(std::function<void(const QString& FileName)> Hook);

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
