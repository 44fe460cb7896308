// Fuzz target of the parallax layer's row reader (a part of a PNG read row
// by row from its file): any bytes give the part, a null picture (left to
// the whole-picture decoder) or one of the suite's exceptions, never an
// assertion. The reader's rule: it holds the part and one row of the
// picture, nothing the size of the whole, and the part only once its first
// row has been read. What it gives equals the same
// part of the whole picture decoded and premultiplied, whenever that
// decoder takes the file too.
#include "AllocLimit.h"

#include "Animations/Parallax/ParallaxEngine.h"
#include "Animations/Parallax/ParallaxPicture.h"
#include "Platform/Errors.h"

#include <QBuffer>
#include <QByteArray>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20)) return 0;
    QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    RPngHeader h;
    if (!ReadPngHeader(bytes.left(29), h) || !PngRowsReadable(h) || h.Width < 1 || h.Height < 1
        || h.Width > kParallaxMaxLayerWidth || h.Height > 65536)
        return 0;
    // The middle half of the picture each way, within the heap that
    // scripts/fuzz.sh gives a run (-malloc_limit_mb=1024): up to 256 MiB.
    const QRect keep(int(h.Width / 4), int(h.Height / 4), int(std::max<int64_t>(1, h.Width / 2)),
                     int(std::max<int64_t>(1, h.Height / 2)));
    if (int64_t(keep.width()) * keep.height() * 4 > (int64_t(256) << 20)) return 0;
    QImage part;
    {
        QBuffer dev(&bytes);
        dev.open(QIODevice::ReadOnly);
        AllocLimit limit((1u << 20) + size_t(keep.width()) * keep.height() * 4 + size_t(h.Width) * 8);
        try {
            part = ReadPngPart(dev, h, keep, {});
        } catch (const EAssertionFailed& ex) {
            std::fprintf(stderr, "assertion: %s\n", ex.Message().toUtf8().constData());
            std::abort();
        } catch (const Exception&) {
            return 0;
        }
    }
    if (part.isNull() || int64_t(h.Width) * h.Height > (int64_t(1) << 22))
        return 0;
    if (part.size() != keep.size()) std::abort();
    QImage whole;
    try {
        whole = TParallaxEngine::PngToLayerBitmap(bytes);
    } catch (const Exception&) {
        return 0;
    }
    if (whole.isNull()) return 0;
    if (whole.copy(keep) != part) {
        std::fprintf(stderr, "the part differs from the whole picture's\n");
        std::abort();
    }
    return 0;
}
