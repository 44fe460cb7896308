#pragma once
// Streaming decoder of animated GIF files. Each frame is composed on one
// canvas of the logical screen's size that lives as long as the decoder:
// the LZW codes are expanded row by row straight into the canvas through
// the frame's palette (global or local), transparent pixels leave the
// canvas as it was, interlaced rows land on their place, frame rectangles
// are clipped to the screen, and the disposal of the frame before is
// applied first (keep, restore to background, restore to previous).
//
// Open walks the blocks once (twice for a header without a screen; no
// pixel decoded): frame count, the logical screen, the farthest corner the
// images reach and the area they cover (their union), the loop count.
// Open's walk and Next's go through one block reader, so
// that every frame counted is one Next gives and no other. The canvas
// is allocated at the first Next, the rectangle kept for "restore to
// previous" when a frame asks for it; nothing else grows with the file's
// claims. Damaged or cut data ends the frame with the pixels decoded so
// far; a frame whose descriptor is cut is no frame.
//
// The background that fills the first canvas and the rectangles of
// "restore to background" is transparent when the frame has a transparent
// colour or the file no global colour table, else the global table's
// background colour.
//
// Used by one thread at a time; owns its file (or its copy of the bytes).

#include <QIODevice>
#include <QImage>
#include <QSize>
#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

class TGifDecoder {
public:
    TGifDecoder() = default;
    TGifDecoder(const TGifDecoder&) = delete;
    TGifDecoder& operator=(const TGifDecoder&) = delete;

    // Reads the header and walks the blocks. False with Error when the file
    // cannot be opened or is no GIF.
    bool Open(const QString& FileName, QString& Error);
    // The same over a file's bytes held in memory.
    bool Open(const QByteArray& Data, QString& Error);
    // The logical screen (the images' reach when the header gives none).
    QSize Screen() const { return FScreen; }
    // The farthest corner any image reaches from the screen's origin.
    QSize Reach() const { return FReach; }
    // The area the images cover on the screen (TCanvasCover: their union,
    // clipped to the screen).
    int64_t Covered() const { return FCovered; }
    // Size of the file as opened.
    int64_t FileBytes() const { return FFileBytes; }
    int FrameCount() const { return FCount; }
    // The file's loop count: 0 for ever, -1 when it names none.
    int LoopCount() const { return FLoops; }

    // Composes the next frame on the canvas. DelayMs: the frame's own delay
    // (hundredths of a second as ms; one hundredth shows 100 ms). False
    // with Error after the last frame, or when the canvas cannot be had.
    bool Next(int& DelayMs, QString& Error);
    // The next frame is frame 0 again, on a fresh canvas.
    bool Rewind();
    // The canvas (ARGB32, or RGB32 while every pixel is opaque), shared:
    // a copy handed on keeps its pixels while the decoder goes on.
    const QImage& Canvas() const { return FCanvas; }
    // The frame composed last ended early (its data cut or damaged).
    bool FrameCut() const { return FFrameCut; }

private:
    // What the blocks before an image and its descriptor say.
    struct RImageHead {
        int Disposal = 0, Trans = -1, DelayCs = 0;
        QRect Rect;
        bool Interlaced = false;
        bool HasLocal = false;
        uint32_t Local[256];
        int CodeSize = 0;
    };
    bool Walk(QString& Error);
    // Reads the blocks up to the next image's data: extensions (a graphic
    // control extension into Head, the loop count into FLoops), the image
    // descriptor, its colour table and code size. False at the trailer, the
    // end of the data or a byte no block starts with.
    bool NextImage(RImageHead& Head);
    // Buffered reading of the file.
    bool Fill();
    int Byte();  // -1 at the end
    bool ReadBytes(uint8_t* Out, int N);
    bool SkipBytes(int64_t N);
    bool SkipSubBlocks();
    int64_t Tell() const { return FBufPos + FAt; }
    bool Seek(int64_t Pos);

    // False when the data ends inside the table (then all black).
    bool ReadTable(uint32_t* Pal, int Entries);
    void ApplyDisposal();
    void FillRect(const QRect& R, uint32_t Color);
    bool DecodeImage(const QRect& Frame, bool Interlaced, const uint32_t* Pal, int Trans);
    void PutRow(const uint8_t* Row, int Width, int FrameRow, const QRect& Frame, const uint32_t* Pal, int Trans);

    std::unique_ptr<QIODevice> FFile;
    int64_t FFileBytes = 0;
    std::vector<uint8_t> FBuf;
    int64_t FBufPos = 0;  // file position of FBuf[0]
    int FAt = 0, FLen = 0;
    int64_t FBlocks = 0;  // first block after the header and global table

    QSize FScreen, FReach;
    int64_t FCovered = 0;
    int FCount = 0;
    int FLoops = -1;
    bool FHasGlobal = false;
    uint8_t FBgIndex = 0;
    uint32_t FGlobal[256] = {};

    QImage FCanvas;
    uchar* FBits = nullptr;
    qsizetype FStride = 0;
    bool FStarted = false;  // the canvas holds frames of this round
    bool FOpaque = false;
    bool FFrameCut = false;
    // The frame before: what its disposal does.
    int FPrevDisposal = 0;
    QRect FPrevRect;  // clipped to the screen
    uint32_t FPrevBack = 0;
    std::vector<uint32_t> FSaved;  // pixels under it for "restore to previous"
    bool FSavedOpaque = false;

    int FCodeSize = 0;
    std::vector<uint8_t> FData;  // the image's LZW bytes
    std::vector<uint8_t> FRow;   // one frame row of colour indexes
};
