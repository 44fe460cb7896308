#pragma once
// One decode of a picture for every request that runs the same one at the
// same moment: requests that come while a file decodes (the stills of the
// monitors, the playlist's thumbnail) share its decode when they ask for
// the same picture, and wait for it to end when they ask for another one:
// one file is never decoded twice at once through here, and the pixels of
// a shared decode are held once.
//
// A decoded picture is known by its path, file size and modification time,
// so a file replaced in between is decoded anew. Any thread.

#include "Platform/Bitmap.h"
#include "QuillVcl/Graph/Loader.h"

#include <QSize>
#include <QString>
#include <functional>
#include <memory>

// LoadPicture(FileName, Request), its reduced whole decode (the one for a
// fit, a stretch, a zoom, a check, and a thumbnail of a picture other than
// a video, a GIF or a JPEG) shared: a caller that comes while the same file
// (same size and time) decodes with the same reduction, fit and options
// gets its own bitmap of those pixels (sharing them until one is changed);
// one with others waits for that decode to end, then decodes (ExifRotate
// counts for a JPEG only and the fit's size for a still WebP only, as they
// change no other picture). The callers that waited for a decode that
// failed fail with it (a refusal of the budget counted on their threads as
// well), without a decode of their own; a later caller tries anew.
// Resample false keeps a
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
