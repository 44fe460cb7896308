#pragma once
// Picture files made at test time with the real encoders: JPEG (with an
// EXIF orientation), progressive JPEG, GIF frames, WB1 wrapping, lossless
// WebP and JPEG 2000.

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QPair>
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
// A WebP as cwebp (or img2webp -lossy, for frames) writes it: lossy at
// Quality and Method, the alpha plane stored raw (-alpha_method 0) or
// compressed; Plain: one segment, no noise shaping, no filter (-segments 1
// -sns 0 -f 0).
struct WebPOptions {
    float Quality = 75;
    int Method = 4;
    bool RawAlpha = false;
    bool Plain = false;
};
QByteArray WebPWith(const QImage& img, const WebPOptions& options);
// Animated lossy WebP, frameMs per frame.
QByteArray WebPAnimatedWith(const QList<QImage>& frames, int frameMs, const WebPOptions& options);
// A run-length coded BMP of W x H, 8 bits (RLE8) or 4 bits (RLE4) a pixel
// on a palette of 4 colours: runs of at most 200 pixels (row y's run k of
// colour (k + y) % 4), each row ended, then the end of the bitmap. Its
// header gives the data's size.
QByteArray RleBmp(int W, int H, int Bits = 8);
// Bmp (a 40-byte header, its palette, its pixels) with a v5 header whose
// embedded colour profile (Profile, its bytes as given) follows the pixels.
QByteArray BmpV5WithProfile(const QByteArray& Bmp, const QByteArray& Profile);
// Animated lossless WebP, frameMs per frame.
QByteArray WebPAnimated(const QList<QImage>& frames, int frameMs);
// Animated lossless WebP whose frames last DurationsMs, every frame a key
// frame (whole pictures, so a cut between frames leaves whole frames).
QByteArray WebPTimed(const QList<QImage>& frames, const QList<int>& durationsMs);
// A still WebP with metadata chunks ("EXIF", "XMP ", "ICCP": fourcc and
// bytes) set by libwebp's muxer, as cwebp -metadata writes them: an
// extended header naming them, each chunk after the picture's but ICCP.
QByteArray WebPWithMetadata(const QByteArray& Still, const QList<QPair<QByteArray, QByteArray>>& Chunks);
// Animated lossless WebP on a canvas of Canvas: frame i at At[i] (even
// offsets), 100 ms each, blended over what the frames before left.
QByteArray WebPFramesAt(const QSize& Canvas, const QList<QImage>& Frames, const QList<QPoint>& At);
// Offset just past the n-th (1-based) "ANMF" chunk of a WebP; -1 when none.
qsizetype EndOfWebPFrame(const QByteArray& data, int n);
// Reversible (lossless) JPEG 2000: JP2 box or raw code stream, with the
// given number of resolution levels, in square tiles of tileSide (0: one
// tile); a picture with alpha keeps it as a fourth component.
QByteArray Jpeg2000(const QImage& img, bool jp2Box, int resolutions = 6, int tileSide = 0);
// Img in a format Qt's writers know ("TIFF").
QByteArray QtEncoded(const QImage& Img, const char* Format);
// A J2K code stream whose last tile-part runs to its end marker (Psot 0).
QByteArray LastTilePartToTheEnd(QByteArray J2k);
// A PNG, BMP or JPEG 2000 picture made about Bytes larger (a multiple of
// 65,536 for a JPEG 2000) inside its own structure, the decoders reading all of it: a PNG's image
// data opens with empty stored deflate blocks, a BMP's pixels lie past a
// gap its header names, a JPEG 2000's main header holds comments.
QByteArray Enlarged(const QByteArray& Picture, qsizetype Bytes);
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
