#pragma once
// Picture classes over the real decoders: a picture loads from a file or from
// memory, knows its size and hands a QImage on. Every decoder reads the size
// from the header first and decodes no pixels when a side lies outside
// 1..kMaxPictureSide: the picture then reports that size with an empty image,
// and the caller decides. Decoding faults raise Exception.

#include "Platform/Bitmap.h"
#include "Platform/CanvasBound.h"
#include "QuillVcl/Graph/Loader/PictureEnd.h"
#include "Vcl/Imaging/DecodeBudget.h"

#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>
#include <cstdint>
#include <vector>

class TStream;

// Largest side a decoder accepts.
constexpr int kMaxPictureSide = 32768;

// True when both sides lie in 1..kMaxPictureSide.
inline bool PictureSideOk(int64_t w, int64_t h)
{
    return w >= 1 && h >= 1 && w <= kMaxPictureSide && h <= kMaxPictureSide;
}
// Why a picture of w x h is not decoded by that limit; "" within it.
QString PictureSideRefusal(int64_t w, int64_t h);

// The frames of an animated picture (a GIF's logical screen, an animated
// WebP's canvas) are composed on a canvas allocated whole, whatever the
// frames hold. A canvas of up to kFreeCanvasPixels is always justified; a
// larger one when it is no larger than 8K UHD (CanvasWithinBound,
// Platform/CanvasBound.h) and its frames cover at least a quarter of it
// (Covered: the union of their rectangles clipped to the canvas, as
// TCanvasCover counts it). A GIF's frames are LZW coded, a 12-bit code for
// at most 4096 pixels: its file holds a byte for every kGifPixelsPerByte
// of the canvas's pixels. VP8 and VP8L code a flat picture of any size in
// almost nothing: a WebP's bytes bound nothing. Every reader of GIF and
// animated WebP asks this before allocating for the canvas, and holds its
// canvases within the budget shared by the decodes running at one time
// (DecodeBudget.h). A GIF of one image read as a still costs one canvas,
// as a PNG does, and is no animation: not held to 8K UHD.
constexpr int64_t kFreeCanvasPixels = int64_t(1) << 21;
constexpr int64_t kGifPixelsPerByte = 2731;
enum class TCanvasOf { WebP, Gif, StillGif };
bool CanvasJustified(const QSize& Canvas, int64_t Covered, int64_t FileBytes, TCanvasOf Of = TCanvasOf::WebP);
// A GIF of Frames images read as a still.
inline TCanvasOf GifCanvasRead(int Frames)
{
    return Frames == 1 ? TCanvasOf::StillGif : TCanvasOf::Gif;
}
// Why the canvas is refused ("" when CanvasJustified). A canvas beyond 8K
// UHD is logged as a warning.
QString CanvasRefusal(const QSize& Canvas, int64_t Covered, int64_t FileBytes, TCanvasOf Of = TCanvasOf::WebP);

// The area frames cover on a canvas: the union of their rectangles, each
// clipped to the canvas, counted on a grid of at most kCells x kCells
// cells. A cell counts once some rectangle holds it whole, so frames
// stacked on one spot count once and the area is never overstated (a
// rectangle loses at most a cell along each edge; on a canvas of up to
// kCells a side the count is exact). Memory: a bit a cell.
class TCanvasCover {
public:
    static constexpr int kCells = 512;
    explicit TCanvasCover(const QSize& Canvas = QSize());
    void Add(const QRect& Frame);
    int64_t Covered() const;

private:
    QSize FCanvas;
    int FCellW = 1, FCellH = 1, FCols = 0, FRows = 0, FWords = 0;
    std::vector<uint64_t> FBits;
};
// CanvasRefusal of the picture file in Data, read as a still, when it is a
// GIF or an animated WebP; "" for any other data.
QString PictureCanvasRefusal(const QByteArray& Data);

class TGraphic {
public:
    TGraphic() = default;
    TGraphic(const TGraphic&) = delete;
    TGraphic& operator=(const TGraphic&) = delete;
    virtual ~TGraphic() = default;

    // Reads and decodes the whole file, its bytes held in the decode budget
    // beside the picture. Raises EFOpenError when it cannot be read,
    // EOutOfMemory when the budget has no room for them, Exception on a
    // decoding fault.
    virtual void LoadFromFile(const QString& FileName);
    // Decodes a picture held in memory.
    virtual void LoadFromData(const QByteArray& Data) = 0;
    // Decodes the rest of Stream (from its position to its end).
    void LoadFromStream(TStream& Stream);

    // Size of the picture (header size when the pixels were refused).
    int Width() const { return FWidth; }
    int Height() const { return FHeight; }
    bool Empty() const { return FImage.isNull(); }
    // The decoded picture: kWorkFormat, or Format_ARGB32 when it has alpha.
    const QImage& Image() const { return FImage; }
    // Copies the picture into BMP (pf24bit, or pf32bit with alpha).
    void AssignTo(TBitmap* BMP) const;

    virtual void Clear();

protected:
    // Records the header size; false when it is outside the limit (the
    // decoder then stops before allocating).
    bool AcceptSize(int64_t w, int64_t h);
    // Reserves what the decode will hold in the budget shared by the decodes
    // running at one time, before it allocates; held until the next decode,
    // Clear or the picture's end. Raises EOutOfMemory when refused (on the
    // window thread at once, without waiting for others to finish).
    void ReserveDecode(uint64_t Bytes);
    // What the file being decoded holds in the budget (0 for data handed in).
    int64_t FileBytesHeld() const { return FFileBytesHeld; }
    // Inner decodes Data for this one: the file's bytes this holds count
    // beside its reservations as beside this one's.
    void LoadInner(TGraphic& Inner, const QByteArray& Data) const;

    QImage FImage;
    int FWidth = 0;
    int FHeight = 0;

private:
    TDecodeReservation FHeld;
    int64_t FFileBytesHeld = 0;
};

// The whole file, or EFOpenError. Files beyond MaxBytes raise Exception.
QByteArray ReadWholeFile(const QString& FileName, int64_t MaxBytes = int64_t(2) << 30);

// The bytes a decode of File reads: a JPEG's up to its end-of-image
// marker (what follows is no decoder's), or up to where more bytes follow
// a marker than its frame's data can take (JpegDecodedEnd); any other
// picture up to the end its structure gives, without the metadata past the
// bound (PictureEnd.h: the bytes the download check keeps of it); a file
// whose end is not found there up to where its structure stops being a
// picture's (RPictureEnd::Reach: never the junk after a cut). The file's
// position is left at its start.
int64_t PictureBytes(QFile& File);

// The bytes a decode of a file reads (PictureBytes: its runs, the bytes
// the check sets set) as a device, read from the file where they lie when
// asked for: a decoder reading it as a stream holds none of the file
// beyond its own buffers, whatever the file's size. The structure is
// walked once, when it opens (Walk: what the walk found; empty for a
// JPEG). Raises EFOpenError when the file cannot be opened. A file that
// shrinks meanwhile reads shorter. One thread at a time.
class TPictureStream : public QIODevice {
public:
    explicit TPictureStream(const QString& FileName);
    qint64 size() const override;
    bool isSequential() const override;
    const RPictureEnd& Walk() const { return FWalk; }
    // True after a read fault of the file (not its end).
    bool Failed() const;
    // Raises EReadError when Failed.
    void CheckRead() const;

protected:
    qint64 readData(char* Data, qint64 MaxSize) override;
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QFile FFile;
    RPictureEnd FWalk;
    RKeptBytes FRuns;
    std::vector<int64_t> FStarts;  // each run's position in the stream
};

// The file's bytes held for one decode (PictureBytes of them, the runs
// left out skipped, the bytes the check sets set): large files
// on huge-page memory (the read then fills fresh pages cheaply), reserved
// from the decode budget before they are read and held there while it
// lives (on the window thread without waiting). Bytes() is valid while it
// lives. Raises as ReadWholeFile, and EOutOfMemory when the budget has no
// room.
class TFileBytes {
public:
    explicit TFileBytes(const QString& FileName, int64_t MaxBytes = int64_t(2) << 30);
    ~TFileBytes();
    TFileBytes(const TFileBytes&) = delete;
    TFileBytes& operator=(const TFileBytes&) = delete;
    QByteArray Bytes() const { return FLarge ? QByteArray::fromRawData(FLarge, FSize) : FSmall; }
    // The bytes counted in the budget.
    int64_t Held() const { return FHeld.Bytes(); }

private:
    TDecodeReservation FHeld;
    char* FLarge = nullptr;
    qsizetype FSize = 0;
    QByteArray FSmall;
};
// Name of the exception's class ("EReadError", "Exception", ...).
QString ExceptionClassName(const std::exception& E);
