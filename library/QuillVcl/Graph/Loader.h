#pragma once
// The image loader: turns a picture file into a new bitmap. The format comes
// from the file's first bytes (the extension decides only where the content
// says nothing). Every load returns a new TBitmap the caller owns, or nil
// after one error line in the application log. No state is kept between
// calls; any thread may load. Callers ask LoadPicture for what they will
// draw; the decodes it chooses between are the loader's own
// (Loader/Decodes.h).

#include "Vcl/Imaging/Jpeg.h"
#include "Vcl/Imaging/Png.h"

#include <QRect>
#include <QSize>
#include <QString>
#include <cstdint>
#include <memory>

class TBitmap;
struct RResizeParams;
using TExifData = struct _ExifData;

// The PNG class the loader decodes with.
class TPNGObject : public TPngImage {};

// What a caller will draw of a picture. The loader decodes at the smallest
// reduction that still covers it (a JPEG, a PNG, a still WebP or a JPEG 2000;
// other formats whole), judged on the picture's own size as shown.
struct TPictureRequest {
    enum TKind : uint8_t {
        prWhole,      // every pixel (an enlargement, an editor, a probe)
        prFit,        // at most Size, proportions kept (a smaller picture as it is)
        prFill,       // scaled to cover Size, proportions kept, the rest cut
        prStretch,    // stretched to exactly Size
        prZoom,       // scaled by Zoom
        prCentre,     // its centre unscaled, at most Size each way
        prRegion,     // Region of it unscaled (cut to the picture), or with Size: Region of it stretched to Size (cut to that)
        prThumbnail,  // Size.width() wide (Size.height() <= 0: see RequestedSize), else within Size
        prCheck,      // whether it decodes: every row, at the smallest reduction (nothing drawn)
    };
    TKind Kind = prWhole;
    QSize Size;
    double Zoom = 1;
    QRect Region;
    // Turned upright by the EXIF orientation of a JPEG.
    bool ExifRotate = true;
    // PNG and GIF through the general reader, also the fallback of a failed
    // fast JPEG decode.
    bool UseWic = true;
    // A JPEG 2000 with a side over kMaxPictureSide decoded all the same, as
    // a BMP always is (the decode budget still bounds it): for a caller
    // that shrinks what it reads.
    bool AnySide = false;

    static TPictureRequest Make(TKind Kind, QSize Size, bool ExifRotate)
    {
        TPictureRequest r;
        r.Kind = Kind;
        r.Size = Size;
        r.ExifRotate = ExifRotate;
        return r;
    }
    static TPictureRequest Whole(bool ExifRotate = true) { return Make(prWhole, QSize(), ExifRotate); }
    static TPictureRequest Fit(QSize Box, bool ExifRotate = true) { return Make(prFit, Box, ExifRotate); }
    static TPictureRequest Fill(QSize Box, bool ExifRotate = true) { return Make(prFill, Box, ExifRotate); }
    static TPictureRequest Stretch(QSize To, bool ExifRotate = true) { return Make(prStretch, To, ExifRotate); }
    static TPictureRequest Centre(QSize Cover, bool ExifRotate = true) { return Make(prCentre, Cover, ExifRotate); }
    static TPictureRequest Thumbnail(int Width, bool ExifRotate = true) { return Make(prThumbnail, QSize(Width, -1), ExifRotate); }
    static TPictureRequest Check(bool ExifRotate = true) { return Make(prCheck, QSize(), ExifRotate); }
    static TPictureRequest Scaled(double Zoom, bool ExifRotate = true)
    {
        TPictureRequest r = Make(prZoom, QSize(), ExifRotate);
        r.Zoom = Zoom;
        return r;
    }
    static TPictureRequest Part(const QRect& Region, bool ExifRotate = true) { return Part(Region, QSize(), ExifRotate); }
    // Region of the picture stretched to Scaled: only what it reads is decoded.
    static TPictureRequest Part(const QRect& Region, QSize Scaled, bool ExifRotate = true)
    {
        TPictureRequest r = Make(prRegion, Scaled, ExifRotate);
        r.Region = Region;
        return r;
    }
};

// A decoded picture with the size it has itself.
struct TPicture {
    std::unique_ptr<TBitmap> Bitmap;  // nil when it cannot be had (logged)
    QSize Full;                       // its own size as shown (turned; a part's as its decode met it); empty when nothing was read
    // Pictures in the file: for a thumbnail, a GIF's image count and 2 for a
    // video (its placeholder); otherwise 1. 0 when there is no bitmap.
    int Frames = 0;
};

// The picture FileName as Request asks for it. The caller scales the bitmap
// to what it draws, computed from Full (never from the bitmap's size): the
// same picture is then framed the same at any reduction. A centre or a part
// has the whole picture's pixels; a JPEG, a PNG, a JPEG 2000 and a still
// WebP decode only that part (and reserve only what it needs from the
// decode budget), other formats whole. A part of the picture stretched
// comes out made, the pixels of the whole stretch cut, from the part of
// the picture it reads (or from the reduced whole picture when that is
// smaller). A part outside the picture gives no bitmap. A thumbnail of a video is its
// placeholder (GetVideoPlaceholder, the file never read), of a GIF its
// first image (the image count in Frames), of a JPEG the general JPEG
// decoder's picture at the reduction that covers the width (turned by its
// EXIF orientation when ExifRotate), of other files as for a fit.
// Any thread.
TPicture LoadPicture(const QString& FileName, const TPictureRequest& Request);
// The size Request draws of a picture of its own size Full (Full for a
// whole picture, a centre, an unscaled part or a check: they are not
// scaled). A fill draws its box (the cover cut to it, however thin the
// picture); a part of the picture stretched, its region cut to the
// stretch. A thumbnail
// with no height keeps Full's proportions (its height rounded) unless that
// is more than four times its width: a thinner picture is fitted into
// Width x 4 Width, never wider than Width.
QSize RequestedSize(const TPictureRequest& Request, QSize Full);
// Picture's bitmap stretched to RequestedSize(Request, Picture.Full) when
// it is not that size, a fill's only in the box's part of the cover
// (raises as Stretch does).
void StretchToRequest(TPicture& Picture, const TPictureRequest& Request);
// The reduction (0 to 3) LoadPicture decodes a picture of its own size Full
// at for Request: the largest whose picture still covers RequestedSize (3
// for a check).
int RequestReduction(const TPictureRequest& Request, QSize Full);
// The size a still WebP is resampled to while it decodes for Request (a
// stretch below its reduced picture), else empty.
QSize RequestFitTo(const TPictureRequest& Request, QSize Full);

// Stored size of a picture that can be decoded reduced (a JPEG, a PNG, a
// still WebP, a JPEG 2000) as it will be shown: a JPEG's sides swapped when ExifRotate and its
// EXIF orientation turns it a quarter. False for other files.
bool ReducibleShownSize(const QString& FileName, bool ExifRotate, int& Width, int& Height);
// A picture's own size as shown, from its header alone, for every format
// whose header tells it (JPEG, PNG, GIF, BMP, WebP, TIFF, JPEG 2000; a
// WebP's canvas): a JPEG's sides swapped when ExifRotate and its EXIF
// orientation turns it a quarter, as LoadPicture shows it. False (-1 x -1)
// for other files.
bool PictureShownSize(const QString& FileName, bool ExifRotate, int& Width, int& Height);
// True when LoadPicture(FileName, whole) gives a bitmap (found by
// LoadPicture(FileName, TPictureRequest::Check()), which decodes every row).
bool CanLoadGraph(const QString& FileName);
// LoadPicture(FileName, TPictureRequest::Thumbnail(Width)) stretched to
// its RequestedSize: Width pixels wide, keeping the picture's aspect ratio;
// a picture more than four times taller than wide fitted into Width x 4
// Width (so a thin one is never enlarged past that box). PicWidth and
// PicHeight receive the picture's own size as shown (-1 when nothing was
// loaded); FrameCount is 2 for videos, the image count for GIFs, 1 for
// others and 0 when nothing was loaded.
TBitmap* LoadThumbnail(const QString& FileName, int Width, int& PicWidth, int& PicHeight, int& FrameCount);
TBitmap* LoadThumbnail(const QString& FileName, int Width);
// The file's EXIF data (free with exif_data_unref), or nil.
TExifData* LoadExif(const QString& FileName);

// The decoders, each with the same contract.

// ".bmp", ".png", ".gif", ".jpg", ".pdf", ".tif", ".jp2", ".webp", ".wb1",
// ".RainDrop" or empty. Raises (after a log line) when the file cannot be read.
QString DetectGraphSignature(const QString& FileName);
TBitmap* LoadBmp(const QString& FileName);
TBitmap* LoadPng(const QString& FileName);
TBitmap* LoadGif(const QString& FileName, int& FrameCount);
TBitmap* LoadGif(const QString& FileName);
TBitmap* LoadJpeg(const QString& FileName, TJPEGScale Scale);
TBitmap* LoadWb1(const QString& FileName);
// 192 x 128 black, the video icon of the System folder and "Video file".
TBitmap* GetVideoPlaceholder();
