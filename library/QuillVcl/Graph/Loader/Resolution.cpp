#include "QuillVcl/Graph/Loader/Resolution.h"

#include "GifProperties.h"
#include "Platform/Bitmap.h"
#include "Platform/Errors.h"
#include "QuillCore/IO.h"
#include "QuillVcl/Graph/Util.h"
#include "Vcl/Imaging/WebPLayout.h"

#include <QFile>
#include <QFileInfo>
#include <cstdlib>

namespace {

bool ReadExact(QIODevice& dev, void* buf, qint64 n)
{
    return dev.read(static_cast<char*>(buf), n) == n;
}

bool ReadByte(QIODevice& dev, uint8_t& b)
{
    char c;
    if (!dev.getChar(&c)) return false;
    b = uint8_t(c);
    return true;
}

bool Skip(QIODevice& dev, qint64 n)
{
    const qint64 to = dev.pos() + n;
    return n >= 0 && to <= dev.size() && dev.seek(to);
}

uint16_t BE16(const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); }
uint16_t LE16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
int32_t BE32(const uint8_t* p) { return int32_t((uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]); }
int32_t LE32(const uint8_t* p) { return int32_t(p[0] | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24)); }

bool Result(int w, int h, int& Width, int& Height)
{
    if (w <= 0 || h <= 0) return false;
    Width = w;
    Height = h;
    return true;
}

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
    const qint64 limit = dev.size() - 8;
    if (limit <= 0) return false;
    uint8_t soi[2];
    if (!ReadExact(dev, soi, 2) || soi[0] != 0xFF || soi[1] != 0xD8) return false;
    while (dev.pos() < limit) {
        uint8_t b;
        if (!ReadByte(dev, b) || b != 0xFF) return false;
        do {
            if (!ReadByte(dev, b)) return false;
        } while (b == 0xFF);
        if (b >= 0xC0 && b <= 0xC3) {
            uint8_t sof[7];  // length (2), precision (1), height (2), width (2)
            if (!ReadExact(dev, sof, 7)) return false;
            return Result(BE16(sof + 5), BE16(sof + 3), Width, Height);
        }
        if (b == 0x01 || (b >= 0xD0 && b <= 0xD9)) continue;
        uint8_t len[2];
        if (!ReadExact(dev, len, 2)) return false;
        const int n = BE16(len);
        if (n < 2 || !Skip(dev, n - 2)) return false;
    }
    return false;
}

bool ProbePngSize(QIODevice& dev, int& Width, int& Height)
{
    if (!Start(dev, Width, Height)) return false;
    static const uint8_t sig[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    uint8_t h[24];
    if (!ReadExact(dev, h, 24) || memcmp(h, sig, 8) != 0) return false;
    return Result(BE32(h + 16), BE32(h + 20), Width, Height);
}

bool ProbeGifSize(QIODevice& dev, int& Width, int& Height)
{
    if (!Start(dev, Width, Height)) return false;
    if (!GifBlocks::ReadHeader(dev, false)) return false;
    // Walk the blocks up to the first image descriptor.
    uint8_t b;
    while (ReadByte(dev, b)) {
        if (b == 0x21) {
            uint8_t label;
            if (!ReadByte(dev, label) || !GifBlocks::SkipSubBlocks(dev)) return false;
        } else if (b == 0x2C) {
            uint8_t d[9];
            if (!ReadExact(dev, d, 9)) return false;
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
    uint8_t h[54];
    if (!ReadExact(dev, h, 54) || h[0] != 'B' || h[1] != 'M') return false;
    const int32_t w = LE32(h + 18), ht = LE32(h + 22);
    if (ht == INT32_MIN) return false;
    return Result(w, std::abs(ht), Width, Height);
}

bool ProbeWebPSize(QIODevice& dev, int& Width, int& Height)
{
    if (!Start(dev, Width, Height)) return false;
    RWebPLayout layout;
    if (!ReadWebPLayout(dev, layout)) return false;
    return Result(layout.Size.width(), layout.Size.height(), Width, Height);
}

bool ProbeAnySize(QIODevice& dev, int& Width, int& Height)
{
    if (!Start(dev, Width, Height)) return false;
    const QByteArray head = dev.peek(8);
    if (head.startsWith("\xFF\xD8")) return ProbeJpegSize(dev, Width, Height);
    if (head.startsWith("\x89PNG")) return ProbePngSize(dev, Width, Height);
    if (head.startsWith("GIF")) return ProbeGifSize(dev, Width, Height);
    if (head.startsWith("BM")) return ProbeBmpSize(dev, Width, Height);
    if (head.startsWith("RIFF")) return ProbeWebPSize(dev, Width, Height);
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
