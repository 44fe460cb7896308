/*
 * Decodes GIF files frame by frame onto one canvas that persists between frames. Open reads the
 * header and global table, then Walk steps through every image with NextImage and SkipSubBlocks to
 * count frames and measure reach and cover, and rewinds to FBlocks. Each Next calls NextImage,
 * joins the image's sub-blocks into FData, prepares the canvas (a first fill or the previous
 * frame's disposal), saves the area for disposal 3, and runs DecodeImage, which expands LZW codes
 * into FRow and hands full rows to PutRow. All reading goes through one buffer (FBuf, FBufPos,
 * FAt, FLen), so Open's walk and Next's see the same blocks.
 */
#include "Vcl/Imaging/GifDecoder.h"

#include "Vcl/Imaging/Graphic.h"

#include <QBuffer>
#include <QFile>
#include <algorithm>
#include <cstring>

namespace {

// Read-ahead size of FBuf, allocated in Walk; Fill reads up to this many bytes at a time.
constexpr int kBufBytes = 1 << 16;
// Opaque black as 0xAARRGGBB: the colour of palette entries the table does not give.
constexpr uint32_t kBlack = 0xFF000000u;
// LZW codes are at most 12 bits wide, so the dictionary holds 4096 entries; this sizes the
// per-image tables in DecodeImage.
constexpr int kMaxCodes = 4096;

// Interlaced rows: four passes of (first row, step).
constexpr int kPassStart[4] = {0, 4, 2, 1};
// For a height of 10 the rows come as 0, 8, then 4, then 2, 6, then 1, 3, 5, 7, 9.
constexpr int kPassStep[4] = {8, 8, 4, 2};

}  // namespace

// ---- reading

bool TGifDecoder::Fill()
{
    // The consumed bytes are added to FBufPos before refilling, so FBufPos stays the file position
    // of FBuf[0] and Tell stays right; after a failed read FLen is 0 and the buffer is empty.
    FBufPos += FLen;
    FAt = 0;
    FLen = 0;
    const qint64 n = FFile->read(reinterpret_cast<char*>(FBuf.data()), qint64(FBuf.size()));
    if (n <= 0)
        return false;
    FLen = int(n);
    return true;
}

int TGifDecoder::Byte()
{
    // Refills only once the buffer is used up; callers must test for -1 before using the value as
    // a byte.
    if (FAt >= FLen && !Fill())
        return -1;
    return FBuf[size_t(FAt++)];
}

bool TGifDecoder::ReadBytes(uint8_t* Out, int N)
{
    while (N > 0) {
        if (FAt >= FLen && !Fill())
            return false;
        // Copies what the buffer holds, then refills; returns false as soon as the data ends, with
        // Out partly written.
        const int k = std::min(N, FLen - FAt);
        std::memcpy(Out, FBuf.data() + FAt, size_t(k));
        FAt += k;
        Out += k;
        N -= k;
    }
    return true;
}

bool TGifDecoder::SkipBytes(int64_t N)
{
    while (N > 0) {
        if (FAt >= FLen && !Fill())
            return false;
        const int k = int(std::min<int64_t>(N, FLen - FAt));
        FAt += k;
        N -= k;
    }
    return true;
}

bool TGifDecoder::SkipSubBlocks()
{
    for (;;) {
        // A sub-block is a size byte and that many bytes; a size of 0 ends the chain and is
        // consumed here.
        const int n = Byte();
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        if (!SkipBytes(n))
            return false;
    }
}

bool TGifDecoder::Seek(int64_t Pos)
{
    if (!FFile)
        return false;
    // A target inside the buffered bytes, their end included, only moves FAt; otherwise the device
    // seeks and the buffer is emptied, so the next Byte refills from Pos.
    if (Pos >= FBufPos && Pos <= FBufPos + FLen) {
        FAt = int(Pos - FBufPos);
        return true;
    }
    if (!FFile->seek(Pos))
        return false;
    FBufPos = Pos;
    FAt = FLen = 0;
    return true;
}

bool TGifDecoder::ReadTable(uint32_t* Pal, int Entries)
{
    uint8_t rgb[768];
    // Callers pass 2 << (flags & 7), so 2 to 256 entries and at most 768 bytes.
    const bool ok = ReadBytes(rgb, Entries * 3);
    // All 256 entries are written, so an index past a small table reads black; when the read fails
    // every entry is black.
    for (int i = 0; i < 256; ++i)
        Pal[i] = ok && i < Entries ? kBlack | uint32_t(rgb[3 * i]) << 16 | uint32_t(rgb[3 * i + 1]) << 8 | rgb[3 * i + 2]
                                   : kBlack;
    return ok;
}

// ---- opening

bool TGifDecoder::Open(const QString& FileName, QString& Error)
{
    // The bytes its structure reaches: never the junk after a cut.
    try {
        // Any std::exception thrown while opening the stream becomes EFOpenError.
        FFile = std::make_unique<TPictureStream>(FileName);
    } catch (const std::exception&) {
        Error = QStringLiteral("EFOpenError: cannot open the file");
        return false;
    }
    return Walk(Error);
}

bool TGifDecoder::Open(const QByteArray& Data, QString& Error)
{
    auto b = std::make_unique<QBuffer>();
    b->setData(Data);
    if (!b->open(QIODevice::ReadOnly)) {
        Error = QStringLiteral("EReadError: cannot read the data");
        return false;
    }
    FFile = std::move(b);
    return Walk(Error);
}

bool TGifDecoder::Walk(QString& Error)
{
    FFileBytes = FFile->size();
    FBuf.assign(kBufBytes, 0);
    FBufPos = 0;
    FAt = FLen = 0;
    uint8_t h[13];
    if (!ReadBytes(h, 13) || h[0] != 'G' || h[1] != 'I' || h[2] != 'F') {
        Error = QStringLiteral("EInvalidGraphic: not a GIF file");
        return false;
    }
    // Signature and version in bytes 0-5, screen width and height little-endian in 6-9, flags in
    // 10 (bit 7 a global table, low three bits its size), background index in 11.
    FScreen = QSize(h[6] | h[7] << 8, h[8] | h[9] << 8);
    FBgIndex = h[11];
    FHasGlobal = (h[10] & 0x80) != 0;
    if (FHasGlobal) {
        // A size field of 0 gives 2 entries, 7 gives 256.
        const int entries = 2 << (h[10] & 7);
        if (FFileBytes < 13 + 3 * entries) {
            Error = QStringLiteral("EInvalidGraphic: the colour table is cut");
            return false;
        }
        ReadTable(FGlobal, entries);
    }
    // Where Rewind and the second walk start.
    FBlocks = Tell();
    // The walk: frames, reach, area covered, loop count. A header without
    // a screen gets the images' reach, and their cover by a second walk.
    FCount = 0;
    // Stays -1 unless NextImage finds an application extension with a loop count.
    FLoops = -1;
    FReach = QSize(0, 0);
    RImageHead head;
    TCanvasCover cover(FScreen);
    while (NextImage(head)) {
        // The frame counts from here; its data may be cut.
        ++FCount;
        // Reach is the bottom-right corner plus one: a 10 x 5 image at (3, 2) reaches 13 x 7.
        FReach = FReach.expandedTo(QSize(head.Rect.right() + 1, head.Rect.bottom() + 1));
        cover.Add(head.Rect);
        // A frame whose data is cut still counts, but the walk stops there.
        if (!SkipSubBlocks())
            break;
    }
    // With no screen size the first cover had nothing to clip to, so it is rebuilt against the
    // reach, walking at most FCount images.
    if (FScreen.isEmpty()) {
        FScreen = FReach;
        cover = TCanvasCover(FScreen);
        if (!Seek(FBlocks))
            return false;
        for (int i = 0; i < FCount && NextImage(head); ++i) {
            cover.Add(head.Rect);
            if (!SkipSubBlocks())
                break;
        }
    }
    FCovered = cover.Covered();
    // Leaves the reader at FBlocks in a fresh round, so the first Next gives frame 0.
    return Rewind();
}

bool TGifDecoder::NextImage(RImageHead& Head)
{
    // Reset so that a graphic control extension read for an earlier frame does not carry over.
    Head = RImageHead();
    for (;;) {
        const int b = Byte();
        if (b == 0x21) {
            const int label = Byte();
            if (label < 0)
                return false;
            // The first sub-block: its size, 0 when the extension is empty
            // (that 0 is its terminator).
            const int n = Byte();
            if (n < 0)
                return false;
            if (n == 0)
                continue;
            uint8_t sub[255];
            if (!ReadBytes(sub, n))
                return false;
            // Graphic control: disposal in bits 2-4 of the packed byte, delay in hundredths
            // little-endian, transparent index only when bit 0 is set.
            if (label == 0xF9 && n >= 4) {
                Head.Disposal = (sub[0] >> 2) & 7;
                Head.DelayCs = sub[1] | sub[2] << 8;
                Head.Trans = (sub[0] & 1) ? sub[3] : -1;
            } else if (label == 0xFF && n == 11 &&
                       (std::memcmp(sub, "NETSCAPE2.0", 11) == 0 || std::memcmp(sub, "ANIMEXTS1.0", 11) == 0)) {
                const int len = Byte();
                if (len < 0)
                    return false;
                if (len == 0)
                    continue;
                if (!ReadBytes(sub, len))
                    return false;
                // The loop sub-block is id 1 followed by the count little-endian.
                if (len >= 3 && sub[0] == 1)
                    FLoops = sub[1] | sub[2] << 8;
            }
            // Consumes the remaining sub-blocks and the terminator of whatever extension this was.
            if (!SkipSubBlocks())
                return false;
            continue;
        }
        // The trailer, the end or a byte no block starts with.
        if (b != 0x2C)
            return false;
        uint8_t d[9];
        if (!ReadBytes(d, 9))
            return false;
        // Left, top, width and height, each 16 bits little-endian.
        Head.Rect = QRect(d[0] | d[1] << 8, d[2] | d[3] << 8, d[4] | d[5] << 8, d[6] | d[7] << 8);
        Head.Interlaced = (d[8] & 0x40) != 0;
        Head.HasLocal = (d[8] & 0x80) != 0;
        if (Head.HasLocal) {
            // A cut local table makes the descriptor cut, so this is no frame.
            if (!ReadTable(Head.Local, 2 << (d[8] & 7)))
                return false;
        }
        Head.CodeSize = Byte();
        // The LZW minimum code size byte; DecodeImage checks its range.
        return Head.CodeSize >= 0;
    }
}

bool TGifDecoder::Rewind()
{
    // With FStarted false the next Next fills the whole canvas with the background instead of
    // applying a disposal.
    FStarted = false;
    FPrevDisposal = 0;
    FPrevRect = QRect();
    return Seek(FBlocks);
}

// ---- composing

void TGifDecoder::FillRect(const QRect& R, uint32_t Color)
{
    for (int y = R.top(); y <= R.bottom(); ++y) {
        // R must lie inside the canvas; both callers pass rectangles clipped to it.
        auto* p = reinterpret_cast<uint32_t*>(FBits + y * FStride) + R.left();
        std::fill(p, p + R.width(), Color);
    }
}

void TGifDecoder::ApplyDisposal()
{
    if (FPrevRect.isEmpty())
        return;
    if (FPrevDisposal == 2) {
        FillRect(FPrevRect, FPrevBack);
        // A background with alpha below 0xFF means the canvas is no longer all opaque.
        if ((FPrevBack >> 24) != 0xFF)
            FOpaque = false;
    } else if (FPrevDisposal == 3 && FSaved.size() == size_t(FPrevRect.width()) * size_t(FPrevRect.height())) {
        // Restores only when FSaved holds exactly the pixels of this rectangle, laid row by row.
        const uint32_t* s = FSaved.data();
        for (int y = FPrevRect.top(); y <= FPrevRect.bottom(); ++y, s += FPrevRect.width())
            std::memcpy(reinterpret_cast<uint32_t*>(FBits + y * FStride) + FPrevRect.left(), s,
                        size_t(FPrevRect.width()) * 4);
        // The restored area is opaque only if the canvas was when it was saved.
        FOpaque = FOpaque && FSavedOpaque;
    }
}

bool TGifDecoder::Next(int& DelayMs, QString& Error)
{
    FFrameCut = false;
    RImageHead head;
    if (NextImage(head)) {
        const int disposal = head.Disposal, trans = head.Trans;
        const QRect frame = head.Rect;
        const uint32_t* pal = head.HasLocal ? head.Local : FGlobal;
        // The image's data, its sub-blocks joined.
        FData.clear();
        for (;;) {
            const int n = Byte();
            // A size of 0 is the data's terminator; -1 means the file ended first, so the frame is
            // cut.
            if (n <= 0) {
                FFrameCut = n < 0;
                break;
            }
            const size_t at = FData.size();
            FData.resize(at + size_t(n));
            if (!ReadBytes(FData.data() + at, n)) {
                // Keeps only whole sub-blocks; the bytes of a cut one are dropped.
                FData.resize(at);
                FFrameCut = true;
                break;
            }
        }
        if (FCanvas.isNull()) {
            FCanvas = QImage(FScreen, QImage::Format_ARGB32);
            if (FCanvas.isNull()) {
                Error = QStringLiteral("EOutOfMemory: no memory for the frame");
                return false;
            }
        }
        // Written in place; a copy handed on keeps the frame before.
        FBits = FCanvas.bits();
        FStride = FCanvas.bytesPerLine();
        // 0 is fully transparent black.
        const uint32_t back = trans >= 0 || !FHasGlobal ? 0u : FGlobal[FBgIndex];
        if (!FStarted) {
            FillRect(FCanvas.rect(), back);
            FOpaque = (back >> 24) == 0xFF;
            FStarted = true;
        } else {
            ApplyDisposal();
        }
        const QRect shown = frame & FCanvas.rect();
        // Saves the pixels under the frame before it draws, for its own restore to previous at the
        // next Next.
        if (disposal == 3 && !shown.isEmpty()) {
            FSaved.resize(size_t(shown.width()) * size_t(shown.height()));
            uint32_t* s = FSaved.data();
            for (int y = shown.top(); y <= shown.bottom(); ++y, s += shown.width())
                std::memcpy(s, reinterpret_cast<const uint32_t*>(FBits + y * FStride) + shown.left(),
                            size_t(shown.width()) * 4);
            FSavedOpaque = FOpaque;
        }
        FCodeSize = head.CodeSize;
        // A frame wholly off the canvas is not decoded and does not count as whole.
        const bool whole = !shown.isEmpty() && DecodeImage(frame, head.Interlaced, pal, trans) && !FFrameCut;
        // Only an opaque frame covering the whole canvas makes the canvas opaque again.
        if (whole && trans < 0 && shown == FCanvas.rect())
            FOpaque = true;
        FPrevDisposal = disposal;
        FPrevRect = shown;
        FPrevBack = back;
        FCanvas.reinterpretAsFormat(FOpaque ? QImage::Format_RGB32 : QImage::Format_ARGB32);
        // Hundredths to milliseconds: 5 gives 50, 0 stays 0, and 1 gives 100.
        DelayMs = head.DelayCs == 1 ? 100 : head.DelayCs * 10;
        return true;
    }
    Error = QStringLiteral("EInvalidGraphic: no more frames");
    return false;
}

void TGifDecoder::PutRow(const uint8_t* Row, int Width, int FrameRow, const QRect& Frame, const uint32_t* Pal,
                         int Trans)
{
    const int y = Frame.top() + FrameRow;
    // Rows below the screen and frames starting right of it draw nothing; n clips the row at the
    // screen's right edge.
    if (y >= FScreen.height() || Frame.left() >= FScreen.width())
        return;
    const int n = std::min(Width, FScreen.width() - Frame.left());
    auto* dst = reinterpret_cast<uint32_t*>(FBits + y * FStride) + Frame.left();
    if (Trans < 0) {
        for (int i = 0; i < n; ++i)
            dst[i] = Pal[Row[i]];
    } else {
        // Pixels with the transparent index leave the canvas as it was.
        for (int i = 0; i < n; ++i)
            if (Row[i] != Trans)
                dst[i] = Pal[Row[i]];
    }
}

// Expands the LZW codes row by row. True when every row that shows was
// written whole.
bool TGifDecoder::DecodeImage(const QRect& Frame, bool Interlaced, const uint32_t* Pal, int Trans)
{
    const int w = Frame.width(), h = Frame.height();
    const int minSize = FCodeSize;
    // Sizes outside 1 to 11 would start codes outside 2 to 12 bits; the frame ends as cut.
    if (minSize < 1 || minSize > 11) {
        FFrameCut = true;
        return false;
    }
    // With minSize 2: clear is 4, end 5, the first free code 6, and codes start 3 bits wide.
    const int clear = 1 << minSize, eoi = clear + 1;
    uint16_t prefix[kMaxCodes];
    uint8_t suffix[kMaxCodes], first[kMaxCodes];
    uint16_t length[kMaxCodes];
    uint8_t spill[kMaxCodes];
    for (int i = 0; i < clear; ++i) {
        prefix[i] = 0;
        suffix[i] = first[i] = uint8_t(i);
        length[i] = 1;
    }
    FRow.resize(size_t(w));
    uint8_t* row = FRow.data();
    // Rows in the order the data gives them; the last row that can show.
    int rowAt = 0, rowsDone = 0, pass = 0, y = 0;
    // Non-interlaced rows below the screen are never decoded; interlaced rows are all counted,
    // since their order jumps, and PutRow drops the ones off the screen.
    const int lastRow = Interlaced ? h : std::min(h, FScreen.height() - Frame.top());
    bool done = lastRow <= 0;
    const auto endRow = [&] {
        PutRow(row, w, y, Frame, Pal, Trans);
        rowAt = 0;
        ++rowsDone;
        if (Interlaced) {
            y += kPassStep[pass];
            // After pass 3 y may stay past h, but rowsDone then reaches h and decoding stops.
            while (y >= h && pass < 3) {
                ++pass;
                y = kPassStart[pass];
            }
            done = rowsDone >= h;
        } else {
            ++y;
            done = rowsDone >= lastRow;
        }
    };

    const uint8_t* data = FData.data();
    const size_t bytes = FData.size();
    size_t at = 0;
    uint64_t acc = 0;
    int bits = 0;
    int size = minSize + 1;
    int next = eoi + 1;
    int prev = -1;
    while (!done) {
        while (bits < size) {
            if (at >= bytes)
                goto out;
            // Codes are packed least significant bit first.
            acc |= uint64_t(data[at++]) << bits;
            bits += 8;
        }
        const int code = int(acc & ((1u << size) - 1));
        acc >>= size;
        bits -= size;
        if (code == clear) {
            size = minSize + 1;
            next = eoi + 1;
            prev = -1;
            continue;
        }
        if (code == eoi)
            break;
        // The first code after a clear must be a root; no entry can be made yet.
        if (prev < 0) {
            if (code > clear)
                goto out;
        } else if (code > next || (code == next && next >= kMaxCodes)) {
            // A code past the next free one, or equal to it once the dictionary is full, is
            // damage.
            goto out;
        } else if (next < kMaxCodes) {
            // The new entry: the string before plus the first of this one
            // (of itself when the code is the one being made).
            prefix[next] = uint16_t(prev);
            suffix[next] = code < next ? first[code] : first[prev];
            first[next] = first[prev];
            length[next] = uint16_t(length[prev] + 1);
            // Width grows when the next free code needs another bit: with minSize 2 it becomes 4
            // when next reaches 8. At 4096 no entries are added until a clear.
            if (++next == (1 << size) && size < 12)
                ++size;
        }
        prev = code;
        // Strings are stored as prefix chains, so they are written backward from their end.
        int len = length[code];
        if (len <= w - rowAt) {
            uint8_t* p = row + rowAt + len;
            int c = code;
            for (int k = 0; k < len; ++k) {
                *--p = suffix[c];
                c = prefix[c];
            }
            rowAt += len;
            if (rowAt == w)
                endRow();
        } else {
            // Across the row's end: unpacked first, then laid row by row.
            uint8_t* p = spill + len;
            int c = code;
            for (int k = 0; k < len; ++k) {
                *--p = suffix[c];
                c = prefix[c];
            }
            const uint8_t* s = spill;
            // Stops once the last needed row is written; the rest of the string is dropped.
            while (len > 0 && !done) {
                const int k = std::min(len, w - rowAt);
                std::memcpy(row + rowAt, s, size_t(k));
                rowAt += k;
                s += k;
                len -= k;
                if (rowAt == w)
                    endRow();
            }
        }
    }
out:
    // On cut data the partial row is drawn, so the pixels decoded so far show.
    if (!done && rowAt > 0)
        PutRow(row, rowAt, y, Frame, Pal, Trans);
    if (!done)
        FFrameCut = true;
    // True once every row that can show is written, even if bytes remain.
    return done;
}
