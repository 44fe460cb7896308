#pragma once
// Picture files made at test time with the real encoders: JPEG (with an
// EXIF orientation), progressive JPEG, GIF frames, WB1 wrapping, lossless
// WebP and JPEG 2000.

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QPoint>
#include <QSize>
#include <QString>

namespace PictureFiles {

// A colour ramp with some structure (kWorkFormat).
QImage Ramp(int w, int h, int seed = 0);
// Smooth gradients only (what lossy codecs keep well).
QImage Smooth(int w, int h);
bool WriteFile(const QString& path, const QByteArray& data);
QByteArray ReadFile(const QString& path);

// Baseline (or progressive) JPEG; Orientation 1..8 adds an EXIF block.
QByteArray Jpeg(const QImage& img, int quality = 92, bool progressive = false, int orientation = 0);
// Baseline JPEG with EXIF DateTimeOriginal and DateTime texts ("YYYY:MM:DD
// HH:MM:SS"); a nil text leaves that tag out.
QByteArray JpegWithDates(const QImage& img, const char* dateTimeOriginal, const char* dateTime);
// PNG through Qt.
QByteArray Png(const QImage& img);
// BMP through Qt.
QByteArray Bmp(const QImage& img);
// TIFF through Qt.
QByteArray Tiff(const QImage& img);
// GIF with one image per frame, colours from a 256-entry palette of the frame.
QByteArray Gif(const QList<QImage>& frames);
// A JPEG made by libjpeg: arithmetic-coded (SOF9, progressive SOF10) or
// Huffman-coded.
QByteArray JpegCoded(const QImage& Img, bool Arith, bool Progressive);
// WB1 wrapping of JPEG data with the given marker and key.
QByteArray Wb1(const QByteArray& jpeg, const QByteArray& marker, uint8_t key);
// Lossless WebP.
QByteArray WebPLossless(const QImage& img);
// Lossy WebP (opaque).
QByteArray WebPLossy(const QImage& img, int quality = 80);
// Animated lossless WebP, frameMs per frame.
QByteArray WebPAnimated(const QList<QImage>& frames, int frameMs);
// Animated lossless WebP whose frames last DurationsMs, every frame a key
// frame (whole pictures, so a cut between frames leaves whole frames).
QByteArray WebPTimed(const QList<QImage>& frames, const QList<int>& durationsMs);
// Animated lossless WebP on a canvas of Canvas: frame i at At[i] (even
// offsets), 100 ms each, blended over what the frames before left.
QByteArray WebPFramesAt(const QSize& Canvas, const QList<QImage>& Frames, const QList<QPoint>& At);
// Offset just past the n-th (1-based) "ANMF" chunk of a WebP; -1 when none.
qsizetype EndOfWebPFrame(const QByteArray& data, int n);
// Reversible (lossless) JPEG 2000: JP2 box or raw code stream, with the
// given number of resolution levels, in square tiles of tileSide (0: one
// tile).
QByteArray Jpeg2000(const QImage& img, bool jp2Box, int resolutions = 6, int tileSide = 0);
// The start of a little-endian TIFF of W x H: the header and a directory
// with its width and height (8-bit grey, no pixel data: for the size probes).
QByteArray TiffHeader(int W, int H);

// Animated GIFs and WebPs for the canvas rule: ones whose canvas their
// frames or their bytes do not justify (a few KB each, canvases of up to
// 16384 squared), and ones beside them that play (a full first frame and
// small frames after).
struct AnimCanvasCase {
    QString Name;
    QByteArray Data;
    bool Gif;
    QSize Canvas;
    int Frames;
    bool Justified;
    bool StillJustified = false;  // refused as an animation, shown as a still
};
QList<AnimCanvasCase> AnimCanvasCases();

// Largest channel difference and mean absolute difference of two pictures
// of the same size (RGB only).
struct Diff {
    int Max = 0;
    double Mean = 0;
};
Diff Compare(const QImage& a, const QImage& b);

}  // namespace PictureFiles
