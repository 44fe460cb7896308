/*
 * Decodes a GIF file frame by frame onto one screen-sized canvas. Open checks the header and reads
 * the global colour table. It then walks every block once to count frames, find the loop count and
 * find the extent the frames reach, and rewinds to the first block. Each Next call reads one
 * frame's control extension, descriptor and joined LZW data, undoes the previous frame according
 * to its disposal, and has DecodeImage expand the codes row by row through PutRow. All reading
 * goes through one buffer whose file offset, FBufPos, lets Seek move inside it without rereading.
 */
#include "GifDecoder.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int kBufBytes = 1 << 16;
constexpr uint32_t kBlack = 0xFF000000u;
constexpr int kMaxCodes = 4096;

// Interlaced rows: four passes of (first row, step).
constexpr int kPassStart[4] = {0, 4, 2, 1};
constexpr int kPassStep[4] = {8, 8, 4, 2};

}  // namespace

// ---- reading

bool TGifDecoder::Fill()
{
    // FBufPos stays the file offset of FBuf[0], so it moves past the bytes just consumed before
    // the buffer is refilled.
    FBufPos += FLen;
    FAt = 0;
    FLen = 0;
    const qint64 n = FFile.read(reinterpret_cast<char*>(FBuf.data()), qint64(FBuf.size()));
    if (n <= 0)
        return false;
    FLen = int(n);
    return true;
}

int TGifDecoder::Byte()
{
    if (FAt >= FLen && !Fill())
        return -1;
    // Returns -1 once the file is exhausted, which callers treat as the end.
    return FBuf[size_t(FAt++)];
}

bool TGifDecoder::ReadBytes(uint8_t* Out, int N)
{
    while (N > 0) {
        if (FAt >= FLen && !Fill())
            return false;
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
        const int n = Byte();
        if (n < 0)
            return false;
        // Sub-blocks are length-prefixed, and a zero length ends the chain.
        if (n == 0)
            return true;
        if (!SkipBytes(n))
            return false;
    }
}

bool TGifDecoder::Seek(int64_t Pos)
{
    // A target inside the buffered bytes only moves FAt; otherwise the file seeks, and the emptied
    // buffer refills on the next read.
    if (Pos >= FBufPos && Pos <= FBufPos + FLen) {
        FAt = int(Pos - FBufPos);
        return true;
    }
    if (!FFile.seek(Pos))
        return false;
    FBufPos = Pos;
    FAt = FLen = 0;
    return true;
}

void TGifDecoder::ReadTable(uint32_t* Pal, int Entries)
{
    uint8_t rgb[768];
    const bool ok = ReadBytes(rgb, Entries * 3);
    // All 256 entries are set: those past Entries, or every one when the read fails, become opaque
    // black.
    for (int i = 0; i < 256; ++i)
        Pal[i] = ok && i < Entries ? kBlack | uint32_t(rgb[3 * i]) << 16 | uint32_t(rgb[3 * i + 1]) << 8 | rgb[3 * i + 2]
                                   : kBlack;
}

// ---- opening

bool TGifDecoder::Open(const QString& FileName, QString& Error)
{
    FFile.setFileName(FileName);
    if (!FFile.open(QIODevice::ReadOnly)) {
        Error = QStringLiteral("EFOpenError: cannot open the file");
        return false;
    }
    FBuf.assign(kBufBytes, 0);
    FBufPos = 0;
    FAt = FLen = 0;
    uint8_t h[13];
    if (!ReadBytes(h, 13) || h[0] != 'G' || h[1] != 'I' || h[2] != 'F') {
        Error = QStringLiteral("EInvalidGraphic: not a GIF file");
        return false;
    }
    // Width and height are little-endian 16-bit values at bytes 6 to 9; byte 10 holds the
    // global-table flag and size field.
    FScreen = QSize(h[6] | h[7] << 8, h[8] | h[9] << 8);
    FBgIndex = h[11];
    FHasGlobal = (h[10] & 0x80) != 0;
    if (FHasGlobal) {
        // A size field n gives 2 << n entries; for example, 7 gives 256.
        const int entries = 2 << (h[10] & 7);
        // The table must fit in the file after the 13-byte header, for example 13 + 768 bytes for
        // 256 entries.
        if (FFile.size() < 13 + 3 * entries) {
            Error = QStringLiteral("EInvalidGraphic: the colour table is cut");
            return false;
        }
        ReadTable(FGlobal, entries);
    }
    FBlocks = Tell();
    // The walk: frames, reach, loop count.
    FCount = 0;
    FLoops = -1;
    FReach = QSize(0, 0);
    for (;;) {
        const int b = Byte();
        if (b == 0x21) {
            const int label = Byte();
            if (label < 0)
                break;
            // Application extensions carry an 11-byte identifier; any other block size is skipped
            // whole.
            if (label == 0xFF) {
                const int n = Byte();
                uint8_t id[11];
                if (n != 11) {
                    if (n < 0 || !SkipBytes(n) || !SkipSubBlocks())
                        break;
                    continue;
                }
                if (!ReadBytes(id, 11))
                    break;
                if (std::memcmp(id, "NETSCAPE2.0", 11) == 0 || std::memcmp(id, "ANIMEXTS1.0", 11) == 0) {
                    const int len = Byte();
                    if (len <= 0)
                        continue;
                    uint8_t sub[255];
                    if (!ReadBytes(sub, len))
                        break;
                    // A loop sub-block starts with 1 and holds a little-endian count; FLoops stays
                    // -1 when the file has none. The remaining sub-blocks are skipped below.
                    if (len >= 3 && sub[0] == 1)
                        FLoops = sub[1] | sub[2] << 8;
                }
            }
            if (!SkipSubBlocks())
                break;
        } else if (b == 0x2C) {
            uint8_t d[9];
            if (!ReadBytes(d, 9))
                break;
            // The descriptor holds left, top, width and height. FReach grows to cover each frame's
            // right and bottom edges; for example, left 10 plus width 100 reaches 110.
            FReach = FReach.expandedTo(QSize((d[0] | d[1] << 8) + (d[4] | d[5] << 8), (d[2] | d[3] << 8) + (d[6] | d[7] << 8)));
            // A local colour table with size field n takes 3 << (n + 1) bytes.
            if ((d[8] & 0x80) && !SkipBytes(3 << ((d[8] & 7) + 1)))
                break;
            if (Byte() < 0)
                break;
            // The frame counts from here; its data may be cut.
            ++FCount;
            if (!SkipSubBlocks())
                break;
        } else {
            // The trailer, the end or a byte no block starts with.
            break;
        }
    }
    // A zero logical screen takes the extent the frames reach.
    if (FScreen.isEmpty())
        FScreen = FReach;
    return Rewind();
}

bool TGifDecoder::Rewind()
{
    FStarted = false;
    FPrevDisposal = 0;
    FPrevRect = QRect();
    // Composition starts over, and the reader returns to the first block after the header and
    // global table.
    return Seek(FBlocks);
}

// ---- composing

void TGifDecoder::FillRect(const QRect& R, uint32_t Color)
{
    for (int y = R.top(); y <= R.bottom(); ++y) {
        auto* p = reinterpret_cast<uint32_t*>(FBits + y * FStride) + R.left();
        std::fill(p, p + R.width(), Color);
    }
}

void TGifDecoder::ApplyDisposal()
{
    if (FPrevRect.isEmpty())
        return;
    // Disposal 2 clears the previous frame's area to its background, which may be transparent.
    // Disposal 3 puts back the pixels saved before that frame was drawn, but only if the saved
    // block matches the area's size.
    if (FPrevDisposal == 2) {
        FillRect(FPrevRect, FPrevBack);
        if ((FPrevBack >> 24) != 0xFF)
            FOpaque = false;
    } else if (FPrevDisposal == 3 && FSaved.size() == size_t(FPrevRect.width()) * size_t(FPrevRect.height())) {
        const uint32_t* s = FSaved.data();
        for (int y = FPrevRect.top(); y <= FPrevRect.bottom(); ++y, s += FPrevRect.width())
            std::memcpy(reinterpret_cast<uint32_t*>(FBits + y * FStride) + FPrevRect.left(), s,
                        size_t(FPrevRect.width()) * 4);
        FOpaque = FOpaque && FSavedOpaque;
    }
}

bool TGifDecoder::Next(int& DelayMs, QString& Error)
{
    FFrameCut = false;
    int disposal = 0, trans = -1, delayCs = 0;
    for (;;) {
        const int b = Byte();
        if (b == 0x21) {
            const int label = Byte();
            if (label < 0)
                break;
            // A graphic control extension sets disposal, delay and transparency for the next
            // image; other extensions are only skipped.
            if (label == 0xF9) {
                const int n = Byte();
                uint8_t g[255];
                if (n < 0 || !ReadBytes(g, n))
                    break;
                if (n >= 4) {
                    // Bits 2 to 4 of the packed byte are the disposal method, and bit 0 is the
                    // transparency flag, whose index is the fourth byte. The delay is in
                    // hundredths of a second.
                    disposal = (g[0] >> 2) & 7;
                    delayCs = g[1] | g[2] << 8;
                    trans = (g[0] & 1) ? g[3] : -1;
                }
            }
            if (!SkipSubBlocks())
                break;
            continue;
        }
        // The trailer, the end of the file or an unknown byte ends the search with no frame.
        if (b != 0x2C)
            break;
        uint8_t d[9];
        if (!ReadBytes(d, 9))
            break;
        const QRect frame(d[0] | d[1] << 8, d[2] | d[3] << 8, d[4] | d[5] << 8, d[6] | d[7] << 8);
        uint32_t local[256];
        const uint32_t* pal = FGlobal;
        if (d[8] & 0x80) {
            const int entries = 2 << (d[8] & 7);
            ReadTable(local, entries);
            pal = local;
        }
        const int codeSize = Byte();
        if (codeSize < 0)
            break;
        // The image's data, its sub-blocks joined.
        FData.clear();
        for (;;) {
            const int n = Byte();
            // A zero length ends the data normally; -1 means the file ended inside it.
            if (n <= 0) {
                FFrameCut = n < 0;
                break;
            }
            const size_t at = FData.size();
            FData.resize(at + size_t(n));
            if (!ReadBytes(FData.data() + at, n)) {
                FData.resize(at);
                FFrameCut = true;
                break;
            }
        }
        // Made once at screen size and reused by every later frame, so earlier frames stay under
        // later ones.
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
        // A transparent index, or no global table, makes the background fully transparent;
        // otherwise it is the global colour at the background index.
        const uint32_t back = trans >= 0 || !FHasGlobal ? 0u : FGlobal[FBgIndex];
        // The first frame clears the whole canvas; later ones first undo the previous frame's area
        // according to its disposal.
        if (!FStarted) {
            FillRect(FCanvas.rect(), back);
            FOpaque = (back >> 24) == 0xFF;
            FStarted = true;
        } else {
            ApplyDisposal();
        }
        const QRect shown = frame & FCanvas.rect();
        // Disposal 3 needs the area as it was before this frame, so it is saved before drawing,
        // clipped to the canvas.
        if (disposal == 3 && !shown.isEmpty()) {
            FSaved.resize(size_t(shown.width()) * size_t(shown.height()));
            uint32_t* s = FSaved.data();
            for (int y = shown.top(); y <= shown.bottom(); ++y, s += shown.width())
                std::memcpy(s, reinterpret_cast<const uint32_t*>(FBits + y * FStride) + shown.left(),
                            size_t(shown.width()) * 4);
            FSavedOpaque = FOpaque;
        }
        FCodeSize = codeSize;
        const bool whole = !shown.isEmpty() && DecodeImage(frame, (d[8] & 0x40) != 0, pal, trans) && !FFrameCut;
        // A complete frame without transparency that covers the whole canvas makes every pixel
        // opaque.
        if (whole && trans < 0 && shown == FCanvas.rect())
            FOpaque = true;
        FPrevDisposal = disposal;
        FPrevRect = shown;
        FPrevBack = back;
        // Opaque canvases are labelled RGB32 without touching the pixels.
        FCanvas.reinterpretAsFormat(FOpaque ? QImage::Format_RGB32 : QImage::Format_ARGB32);
        // A delay of 1 becomes 100 ms; others scale from hundredths, so 5 gives 50 ms and 0 stays
        // 0.
        DelayMs = delayCs == 1 ? 100 : delayCs * 10;
        return true;
    }
    Error = QStringLiteral("EInvalidGraphic: no more frames");
    return false;
}

void TGifDecoder::PutRow(const uint8_t* Row, int Width, int FrameRow, const QRect& Frame, const uint32_t* Pal,
                         int Trans)
{
    const int y = Frame.top() + FrameRow;
    // Rows below the screen, and frames starting past its right edge, are dropped; wider rows are
    // cut at the edge.
    if (y >= FScreen.height() || Frame.left() >= FScreen.width())
        return;
    const int n = std::min(Width, FScreen.width() - Frame.left());
    auto* dst = reinterpret_cast<uint32_t*>(FBits + y * FStride) + Frame.left();
    // Pixels with the transparent index keep what is already on the canvas.
    if (Trans < 0) {
        for (int i = 0; i < n; ++i)
            dst[i] = Pal[Row[i]];
    } else {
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
    // A minimum size of at most 11 keeps the clear and end codes below the 4096-entry table.
    if (minSize < 1 || minSize > 11) {
        FFrameCut = true;
        return false;
    }
    // With minimum size 8, clear is 256, end is 257, the first new code is 258 and codes start 9
    // bits wide.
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
    // Non-interlaced rows stop at the screen's bottom; for example, a 50-row frame at top 180 on a
    // 200-row screen decodes 20 rows. Interlaced rows come out of order, so all h rows are decoded
    // and PutRow drops the hidden ones.
    const int lastRow = Interlaced ? h : std::min(h, FScreen.height() - Frame.top());
    bool done = lastRow <= 0;
    const auto endRow = [&] {
        PutRow(row, w, y, Frame, Pal, Trans);
        rowAt = 0;
        ++rowsDone;
        // For h = 5 the passes give rows 0, 4, 2, 1 and 3: each pass that runs past h moves to the
        // next pass's start.
        if (Interlaced) {
            y += kPassStep[pass];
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
        // Bits are taken least significant first, a byte at a time, until one whole code is held;
        // running out of data ends the image as cut.
        while (bits < size) {
            if (at >= bytes)
                goto out;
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
        // The end code stops decoding; any rows not yet written leave the frame cut.
        if (code == eoi)
            break;
        // After a clear, the first code must be a root, since nothing precedes it to build an
        // entry from.
        if (prev < 0) {
            if (code > clear)
                goto out;
        } else if (code > next || (code == next && next >= kMaxCodes)) {
            goto out;
        } else if (next < kMaxCodes) {
            // The new entry: the string before plus the first of this one
            // (of itself when the code is the one being made).
            prefix[next] = uint16_t(prev);
            suffix[next] = code < next ? first[code] : first[prev];
            first[next] = first[prev];
            length[next] = uint16_t(length[prev] + 1);
            // The code width grows when the next code no longer fits, for example at 512 with 9
            // bits, up to 12. Once 4096 codes exist, no entries are added until a clear.
            if (++next == (1 << size) && size < 12)
                ++size;
        }
        prev = code;
        int len = length[code];
        // Strings are written back to front by following prefixes, since the chain yields the last
        // byte first.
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
    // A partial last row is still drawn, with only the pixels that were decoded.
    if (!done && rowAt > 0)
        PutRow(row, rowAt, y, Frame, Pal, Trans);
    if (!done)
        FFrameCut = true;
    return done;
}
