#include "Vcl/Imaging/GifProperties.h"

#include <QFile>

namespace GifBlocks {

bool ReadHeader(QIODevice& dev, bool strict)
{
    char h[13];
    if (dev.read(h, 13) != 13) return false;
    if (h[0] != 'G' || h[1] != 'I' || h[2] != 'F') return false;
    if (strict && !(h[3] == '8' && (h[4] == '7' || h[4] == '9') && h[5] == 'a')) return false;
    const uint8_t flags = uint8_t(h[10]);
    if (flags & 0x80) {
        const qint64 table = 3LL << ((flags & 7) + 1);
        if (dev.pos() + table >= dev.size()) return false;
        if (!dev.seek(dev.pos() + table)) return false;
    }
    return true;
}

bool SkipSubBlocks(QIODevice& dev)
{
    for (;;) {
        char len;
        if (!dev.getChar(&len)) return false;
        if (len == 0) return true;
        const qint64 to = dev.pos() + uint8_t(len);
        if (to > dev.size() || !dev.seek(to)) return false;
    }
}

}  // namespace GifBlocks

bool IsAnimatedGif(QIODevice& dev)
{
    if (dev.size() <= 12) return false;
    if (!GifBlocks::ReadHeader(dev, true)) return false;
    int images = 0;
    char c;
    while (dev.getChar(&c)) {
        const uint8_t b = uint8_t(c);
        if (b == 0x21) {
            char label;
            if (!dev.getChar(&label) || !GifBlocks::SkipSubBlocks(dev)) return false;
        } else if (b == 0x3B) {
            return false;
        } else if (b == 0x2C) {
            char d[9];
            if (dev.read(d, 9) != 9) return false;
            const uint8_t packed = uint8_t(d[8]);
            if (packed & 0x80) {
                const qint64 to = dev.pos() + (3LL << ((packed & 7) + 1));
                if (to > dev.size() || !dev.seek(to)) return false;
            }
            char codeSize;
            if (!dev.getChar(&codeSize) || !GifBlocks::SkipSubBlocks(dev)) return false;
            if (++images >= 2) return true;
        }
        // Any other byte is ignored.
    }
    return false;
}

bool IsAnimatedGif(const QString& FileName)
{
    QFile f(FileName);
    if (!f.open(QIODevice::ReadOnly)) return false;
    return IsAnimatedGif(f);
}
