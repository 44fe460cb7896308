/*
 * Reads a picture's width and height from its file header, without decoding it. Each probe resets
 * the outputs, rewinds the device, reads a fixed header or walks the format's blocks, and stores
 * the size only when both sides are positive. ProbeAnySize picks a probe by the first bytes.
 * GetImageResolution picks one by the file's extension, and falls back to the content only for a
 * JPEG name on a file that is not a JPEG. GetBitsPerPixel maps a bitmap's pixel format to a bit
 * count.
 */
#include "QuillVcl/Graph/Loader/Resolution.h"

#include "Vcl/Imaging/BlockReader.h"
#include "Vcl/Imaging/BmpHeader.h"
#include "Vcl/Imaging/GifProperties.h"
#include "Platform/Bitmap.h"
#include "Platform/Errors.h"
#include "QuillCore/IO.h"
#include "QuillVcl/Graph/Util.h"
#include "Vcl/Imaging/Jpeg.h"
#include "Vcl/Imaging/TiffDirectory.h"
#include "Vcl/Imaging/WebPLayout.h"

#include <QFile>
#include <QFileInfo>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <webp/decode.h>

namespace {

// A short read counts as failure, so a truncated header never leaves part of a buffer in use.
bool ReadExact(QIODevice& dev, void* buf, qint64 n)
{
    return dev.read(static_cast<char*>(buf), n) == n;
}

uint16_t LE16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
// The result is signed, so a value with its top bit set comes out negative and Result refuses it.
// Callers that need the full unsigned range cast back to uint32_t.
int32_t BE32(const uint8_t* p) { return int32_t((uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]); }

// The outputs are written only on success. On failure they keep the -1 that Start put there.
bool Result(int w, int h, int& Width, int& Height)
{
    if (w <= 0 || h <= 0) return false;
    Width = w;
    Height = h;
    return true;
}

// Every probe calls this first, so any false return leaves -1 x -1. The seek also matters when
// ProbeAnySize or GetImageResolution runs a probe on a device another probe has already read.
bool Start(QIODevice& dev, int& Width, int& Height)
{
    Width = -1;
    Height = -1;
    return dev.isReadable() && dev.seek(0);
}

}  // namespace

bool ProbeJpegSize(QIODevice& dev, int& Width, int& Height)
{
    if (!Start(dev, Width, Height)) return false;
    // The loader's own walk: every frame kind (baseline, progressive,
    // arithmetic-coded) gives its size.
    int w = -1, h = -1;
    return JpegFrameHeader(dev, w, h) != 0 && Result(w, h, Width, Height);
}

bool ProbePngSize(QIODevice& dev, int& Width, int& Height)
{
    if (!Start(dev, Width, Height)) return false;
    static const uint8_t sig[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    uint8_t h[24];
    // PNG: the 8-byte signature, then the IHDR chunk's length and type, then width at offset 16
    // and height at 20, both big-endian. Bytes 00 00 01 00 at offset 16 give a width of 256.
    if (!ReadExact(dev, h, 24) || memcmp(h, sig, 8) != 0) return false;
    return Result(BE32(h + 16), BE32(h + 20), Width, Height);
}

bool ProbeGifSize(QIODevice& dev, int& Width, int& Height)
{
    if (!Start(dev, Width, Height)) return false;
    const auto in = std::make_unique<TByteStream>(dev);
    if (!GifBlocks::ReadHeader(*in, false)) return false;
    // Walk the blocks up to the first image descriptor.
    for (int b = in->Byte(); b >= 0; b = in->Byte()) {
        // 0x21 starts an extension: its label byte is read, then its sub-blocks are skipped. 0x2C
        // is the image descriptor: left, top, width and height, two little-endian bytes each, so
        // width sits at d+4. 0x3B is the trailer, reached with no image. Any other byte is passed
        // over.
        if (b == 0x21) {
            if (in->Byte() < 0 || !GifBlocks::SkipSubBlocks(*in)) return false;
        } else if (b == 0x2C) {
            uint8_t d[9];
            if (!in->Read(d, 9)) return false;
            return Result(LE16(d + 4), LE16(d + 6), Width, Height);
        } else if (b == 0x3B) {
            return false;
        }
    }
    return false;
}

bool ProbeBmpSize(QIODevice& dev, int& Width, int& Height)
{
    if (!Start(dev, Width, Height)) return false;
    uint8_t h[26];
    RBmpHeader b;
    if (!ReadExact(dev, h, 26) || !ReadBmpHeader(h, 26, b)) return false;
    // A 12-byte header gives the size at once. Any other header must be 16 to 124 bytes long, with
    // HeightMin unset.
    if (b.HeaderSize == 12) return Result(int(b.Width), int(b.Height), Width, Height);
    if (b.HeaderSize < 16 || b.HeaderSize > 124 || b.HeightMin) return false;
    return Result(int(b.Width), int(b.Height), Width, Height);
}

bool ProbeWebPSize(QIODevice& dev, int& Width, int& Height)
{
    if (!Start(dev, Width, Height)) return false;
    RWebPLayout layout;
    if (!ReadWebPLayout(dev, layout)) return false;
    return Result(layout.Size.width(), layout.Size.height(), Width, Height);
}

bool ProbeTiffSize(QIODevice& dev, int& Width, int& Height)
{
    if (!Start(dev, Width, Height)) return false;
    // The first directory's ImageWidth (256) and ImageLength (257).
    uint64_t w = 0, h = 0;
    const bool read = ReadTiffDirectory(dev, [&](int Tag, int Type, uint64_t, uint64_t Value) {
        // TIFF types 3, 4 and 16 are SHORT, LONG and LONG8. The callback answers true while either
        // side is still zero.
        if (Type == 3 || Type == 4 || Type == 16) {
            if (Tag == 256) w = Value;
            if (Tag == 257) h = Value;
        }
        return w == 0 || h == 0;
    });
    // Values above INT32_MAX are refused before they are narrowed to int.
    return read && w <= uint64_t(INT32_MAX) && h <= uint64_t(INT32_MAX) && Result(int(w), int(h), Width, Height);
}

bool ProbeJpeg2000Size(QIODevice& dev, int& Width, int& Height)
{
    if (!Start(dev, Width, Height)) return false;
    // A code stream: its SIZ segment follows the start marker at once.
    const auto siz = [&]() {
        uint8_t s[20];  // Lsiz, Rsiz, Xsiz, Ysiz, XOsiz, YOsiz
        if (!ReadExact(dev, s, 20)) return false;
        // In SIZ, Xsiz sits at offset 4 and XOsiz at 12; the width is their difference, worked in
        // qint64 so the unsigned values cannot wrap. Xsiz 1024 and XOsiz 24 give a width of 1000;
        // a negative result fails in Result.
        const qint64 w = qint64(uint32_t(BE32(s + 4))) - uint32_t(BE32(s + 12));
        const qint64 h = qint64(uint32_t(BE32(s + 8))) - uint32_t(BE32(s + 16));
        return w <= INT32_MAX && h <= INT32_MAX && Result(int(w), int(h), Width, Height);
    };
    uint8_t m[4];
    if (!ReadExact(dev, m, 4)) return false;
    // The device now stands just past the SOC and SIZ markers, which is where siz reads.
    if (m[0] == 0xFF && m[1] == 0x4F && m[2] == 0xFF && m[3] == 0x51) return siz();
    // A JP2 file: the image header box inside the header box.
    qint64 at = 0, end = dev.size();
    // At most 64 boxes are visited. A length of 1 means a 64-bit length follows the type, making a
    // 16-byte header; a length of 0 runs the box to the end of the current range. A length that
    // does not fit the range fails.
    for (int boxes = 0; boxes < 64 && at + 8 <= end; ++boxes) {
        uint8_t b[16];
        if (!dev.seek(at) || !ReadExact(dev, b, 8)) return false;
        qint64 len = uint32_t(BE32(b)), head = 8;
        if (len == 1) {
            if (!ReadExact(dev, b + 8, 8)) return false;
            len = qint64(uint64_t(uint32_t(BE32(b + 8))) << 32 | uint32_t(BE32(b + 12)));
            head = 16;
        } else if (len == 0) {
            len = end - at;  // to the end
        }
        if (len < head || len > end - at) return false;
        // jp2h holds other boxes, so the range shrinks to its contents and the walk continues at
        // its first child.
        if (std::memcmp(b + 4, "jp2h", 4) == 0) {
            end = at + len;  // the boxes inside it
            at += head;
            continue;
        }
        if (std::memcmp(b + 4, "ihdr", 4) == 0) {
            uint8_t ih[8];  // HEIGHT, WIDTH
            // ihdr stores HEIGHT before WIDTH, hence the swapped offsets.
            return len >= head + 8 && ReadExact(dev, ih, 8) && Result(BE32(ih + 4), BE32(ih), Width, Height);
        }
        at += len;
    }
    return false;
}

bool ProbeAnySize(QIODevice& dev, int& Width, int& Height)
{
    if (!Start(dev, Width, Height)) return false;
    const QByteArray head = dev.peek(12);
    if (head.startsWith("\xFF\xD8")) return ProbeJpegSize(dev, Width, Height);
    if (head.startsWith("\x89PNG")) return ProbePngSize(dev, Width, Height);
    if (head.startsWith("GIF")) return ProbeGifSize(dev, Width, Height);
    if (head.startsWith("BM")) return ProbeBmpSize(dev, Width, Height);
    if (head.startsWith("RIFF")) return ProbeWebPSize(dev, Width, Height);
    if (head.startsWith("II") || head.startsWith("MM")) return ProbeTiffSize(dev, Width, Height);
    // The JP2 signature box begins with a NUL-holding length. The explicit size 8 keeps the
    // QByteArray from stopping at the first NUL.
    if (head.startsWith("\xFF\x4F\xFF\x51") || head.startsWith(QByteArray("\0\0\0\x0CjP  ", 8)))
        return ProbeJpeg2000Size(dev, Width, Height);
    return false;
}

void GetImageResolution(const QString& FileName, int& Width, int& Height)
{
    Width = -1;
    Height = -1;
    const bool jpg = IsJPG(FileName), png = !jpg && IsPNG(FileName), gif = !jpg && !png && IsGIF(FileName),
               bmp = !jpg && !png && !gif && IsBMP(FileName);
    if (!jpg && !png && !gif && !bmp) return;
    QFile f(FileName);
    if (!f.open(QIODevice::ReadOnly)) return;
    if (jpg) {
        // The content probe runs only when the file does not start with FF D8. A PNG named ".jpg"
        // gets its PNG size, but a damaged real JPEG stays -1 x -1.
        if (!ProbeJpegSize(f, Width, Height) && f.seek(0) && !f.peek(2).startsWith("\xFF\xD8"))
            ProbeAnySize(f, Width, Height);  // the extension lies: go by the content
    } else if (png) {
        ProbePngSize(f, Width, Height);
    } else if (gif) {
        ProbeGifSize(f, Width, Height);
    } else {
        ProbeBmpSize(f, Width, Height);
    }
}

// pfCustom, and any format not listed, gives -1.
int GetBitsPerPixel(const TBitmap* BMP)
{
    Assert(BMP != nullptr, QStringLiteral("GetBitsPerPixel: BMP is nil"));
    switch (BMP->PixelFormat()) {
    case pfDevice: return GetScreenColorDepth();
    case pf1bit: return 1;
    case pf4bit: return 4;
    case pf8bit: return 8;
    case pf15bit: return 15;
    case pf16bit: return 16;
    case pf24bit: return 24;
    case pf32bit: return 32;
    case pfCustom: break;
    }
    return -1;
}
