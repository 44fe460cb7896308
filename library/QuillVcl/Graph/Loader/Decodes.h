#pragma once
// The decodes behind LoadPicture (Loader.h): the loader's own, and the
// shared-decode layer's (SourceCode/Engine/VmSharedDecode), which holds one
// decode of a file for every request that runs the same one. Callers
// elsewhere ask LoadPicture for what they draw. Any thread.

#include "QuillVcl/Graph/Loader.h"

#include <QSize>
#include <QString>
#include <cstdint>
#include <functional>

class TBitmap;

// How LoadPicture decodes a file for a request.
struct TPictureDecode {
    enum TWay : uint8_t {
        pdGraph,          // LoadGraph(FileName, Request.ExifRotate, Request.UseWic, Scale, FitTo); Request.AnySide: a JPEG 2000 of any side at Scale
        pdPart,           // a centre or a region: only that part decoded where the format allows
        pdVideo,          // a thumbnail of a video: its placeholder, the file never read
        pdGif,            // a thumbnail of a GIF: its first image, with the image count
        pdJpegThumbnail,  // a thumbnail of a JPEG: the general JPEG decoder at Scale, no other decoder after it
    };
    TWay Way = pdGraph;
    // The picture's own size as shown, from its header (empty: known once
    // it is decoded).
    QSize Full;
    TJPEGScale Scale = jsFullSize;
    QSize FitTo;
};
TPictureDecode PlanPicture(const QString& FileName, const TPictureRequest& Request);
// LoadPicture(FileName, Request) with Plan made for them; Graph, when
// given, runs a pdGraph decode in place of LoadGraph (the shared layer's).
TPicture LoadPlannedPicture(const QString& FileName, const TPictureRequest& Request, const TPictureDecode& Plan,
                            const std::function<TBitmap*()>& Graph = nullptr);

// LoadThumbnail's result of Picture, the thumbnail request Request's
// picture: stretched to its size, PicWidth, PicHeight and FrameCount filled
// in (-1, -1 and 0 when there is no picture).
TBitmap* ThumbnailOf(const QString& FileName, TPicture Picture, const TPictureRequest& Request, int& PicWidth,
                     int& PicHeight, int& FrameCount);

// The whole picture: ExifRotate turns JPEG pictures upright by their EXIF
// orientation; UseWic sends PNG and GIF to the general reader and makes it
// the fallback of a failed fast JPEG decode.
TBitmap* LoadGraph(const QString& FileName, bool ExifRotate, bool UseWic);
// The same with a JPEG, a PNG, a still WebP or a JPEG 2000 decoded at Scale
// (a JPEG by the general JPEG decoder: the fast one decodes at full size
// only; a PNG averaged as its rows are read; a JPEG 2000 from its lower
// resolution levels, less reduced when it has fewer); other formats at full size.
TBitmap* LoadGraph(const QString& FileName, bool ExifRotate, bool UseWic, TJPEGScale Scale);
// The same, a still WebP then resampled to FitTo while it decodes (as
// Resample::ResampleImage makes it of the reduced picture) when FitTo is
// smaller; other pictures, and a WebP whose reduced decode fails, as above.
TBitmap* LoadGraph(const QString& FileName, bool ExifRotate, bool UseWic, TJPEGScale Scale, QSize FitTo);

// The largest JPEG decoding reduction whose picture (the stored size over 2,
// 4 or 8, rounded up as libjpeg does) still measures at least NeedW x NeedH.
TJPEGScale CoverScale(int StoredWidth, int StoredHeight, int NeedW, int NeedH);
// Decoding scale of a thumbnail: the largest reduction that still covers
// the box (Height -1: Width alone decides).
TJPEGScale ThumbnailScale(int StoredWidth, int StoredHeight, int Width, int Height);

TBitmap* LoadJpeg2000(const QString& FileName);
// Any format the general reader knows.
TBitmap* LoadGraphWic(const QString& FileName);
