#include "Vcl/Imaging/GifProperties.h"

#include <QFile>

#include <memory>

namespace GifBlocks {

TReader::TReader(QIODevice& Dev) : FDev(Dev), FPos(Dev.pos()), FSize(Dev.size()) {}

bool TReader::Fill()
{
    FAt = 0;
    FHave = int(std::max<qint64>(FDev.read(FBuf, sizeof FBuf), 0));
    return FHave > 0;
}

bool TReader::Read(uint8_t* Out, int N)
{
    for (int i = 0; i < N; ++i) {
        const int b = Byte();
        if (b < 0) return false;
        Out[i] = uint8_t(b);
    }
    return true;
}

bool TReader::Skip(int64_t N)
{
    if (N < 0 || N > FSize - FPos) return false;
    if (N <= FHave - FAt) {
        FAt += int(N);
        FPos += N;
        return true;
    }
    FPos += N;
    FAt = FHave = 0;
    return FDev.seek(FPos);
}

bool TReader::ReadHeader(bool Strict)
{
    uint8_t h[13];
    if (!Read(h, 13)) return false;
    if (h[0] != 'G' || h[1] != 'I' || h[2] != 'F') return false;
    if (Strict && !(h[3] == '8' && (h[4] == '7' || h[4] == '9') && h[5] == 'a')) return false;
    if (h[10] & 0x80) {
        const int64_t table = int64_t(3) << ((h[10] & 7) + 1);
        if (table >= FSize - FPos) return false;
        return Skip(table);
    }
    return true;
}

bool TReader::SkipSubBlocks()
{
    for (;;) {
        const int n = Byte();
        if (n < 0) return false;
        if (n == 0) return true;
        if (!Skip(n)) return false;
    }
}

}  // namespace GifBlocks

bool IsAnimatedGif(QIODevice& dev)
{
    if (dev.size() <= 12) return false;
    const auto in = std::make_unique<GifBlocks::TReader>(dev);
    if (!in->ReadHeader(true)) return false;
    int images = 0;
    for (int b = in->Byte(); b >= 0; b = in->Byte()) {
        if (b == 0x21) {
            if (in->Byte() < 0 || !in->SkipSubBlocks()) return false;
        } else if (b == 0x3B) {
            return false;
        } else if (b == 0x2C) {
            uint8_t d[9];
            if (!in->Read(d, 9)) return false;
            if ((d[8] & 0x80) && !in->Skip(int64_t(3) << ((d[8] & 7) + 1))) return false;
            if (in->Byte() < 0 || !in->SkipSubBlocks()) return false;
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
