#pragma once
// The image loader: turns a picture file into a new bitmap. The format comes
// from the file's first bytes (the extension decides only where the content
// says nothing). Every load returns a new TBitmap the caller owns, or nil
// after one error line in the application log. No state is kept between
// calls; any thread may load.

#include "Vcl/Imaging/Jpeg.h"
#include "Vcl/Imaging/Png.h"

#include <QSize>
#include <QString>

class TBitmap;
struct RResizeParams;
using TExifData = struct _ExifData;

// The PNG class the loader decodes with.
class TPNGObject : public TPngImage {};

// ExifRotate turns JPEG pictures upright by their EXIF orientation; UseWic
// sends PNG and GIF to the general reader and makes it the fallback of a
// failed fast JPEG decode.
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
// The part of the picture LoadGraph(FileName, ExifRotate, UseWic) gives that
// a Cover-sized window shows it in unscaled and centred: its centre, at most
// Cover in each direction (from (side - Cover side) div 2 on), and a smaller
// picture whole. The same pixels as the whole picture's centre; a JPEG and
// a PNG decode only that part (and reserve only its size from the decode
// budget), other formats whole.
TBitmap* LoadGraphCentre(const QString& FileName, bool ExifRotate, bool UseWic, QSize Cover);
// The picture at the size a Box-sized view shows it at: decoded reduced
// (as LoadGraph at Scale) as far as it still covers its fit inside Box
// (keeping its proportions), else whole; the caller scales the rest.
TBitmap* LoadGraphAtMost(const QString& FileName, bool ExifRotate, QSize Box);
// Stored size of a picture that can be decoded reduced (a JPEG, a PNG, a
// still WebP, a JPEG 2000) as it will be shown: a JPEG's sides swapped when ExifRotate and its
// EXIF orientation turns it a quarter. False for other files.
bool ReducibleShownSize(const QString& FileName, bool ExifRotate, int& Width, int& Height);
// The largest JPEG decoding reduction whose picture (the stored size over 2,
// 4 or 8, rounded up as libjpeg does) still measures at least NeedW x NeedH.
TJPEGScale CoverScale(int StoredWidth, int StoredHeight, int NeedW, int NeedH);
// Decoding scale of a JPEG shown as PicW x PicH, fitted by Resize into an
// output of OutW x OutH: a reduction only where the fit shrinks the whole
// picture (fill, fit, stretch, automatic, a forced side), never below the
// fitted size nor below the output's area (so the tile and backdrop choices
// stay those of the full picture). Full size at 1:1, at a custom zoom and
// for a panorama left as it is.
TJPEGScale FitDecodeScale(const RResizeParams& Resize, int PicW, int PicH, int OutW, int OutH);
// The size Resize makes of the picture decoded at Scale when that is the
// whole output (OutW x OutH) and smaller than the reduced picture: the
// FitTo of LoadGraph, after which no stretch is left to do. Empty otherwise.
QSize FitDecodeSize(const RResizeParams& Resize, int PicW, int PicH, TJPEGScale Scale, int OutW, int OutH);
// True when LoadGraph(FileName, true, true) gives a bitmap (found by a
// decode at the smallest scale, which decodes every row).
bool CanLoadGraph(const QString& FileName);
// A bitmap Width pixels wide, keeping the picture's aspect ratio; a picture
// more than four times taller than wide fitted into Width x 4 Width (so a
// thin one is never enlarged past that box). PicWidth
// and PicHeight receive the stored size (-1 when nothing was loaded);
// FrameCount is 2 for videos, the image count for GIFs, 1 for others and 0
// when nothing was loaded.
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
// Decoding scale of a JPEG thumbnail: the largest reduction that still
// covers the box (Height -1: Width alone decides).
TJPEGScale ThumbnailScale(int StoredWidth, int StoredHeight, int Width, int Height);
// Height -1 follows the aspect ratio (the size of LoadThumbnail's, from the
// header); the size reported is the picture's as shown (the header's, turned
// for EXIF orientations 5 to 8).
TBitmap* LoadJpegThumbnail(const QString& FileName, int Width, int Height, int& PicWidth, int& PicHeight);
TBitmap* LoadJpeg2000(const QString& FileName);
TBitmap* LoadWb1(const QString& FileName);
// Any format the general reader knows.
TBitmap* LoadGraphWic(const QString& FileName);
// 192 x 128 black, the video icon of the System folder and "Video file".
TBitmap* GetVideoPlaceholder();
