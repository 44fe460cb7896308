// Fuzz target of the resampler over sizes, windows and thread counts: a
// resize reads only its source and writes only its target, on any number
// of threads the same pixels; rows resampled as they arrive are the whole
// resize's; a window made from the part it reads is the whole resize cut.
#include "Platform/Color.h"
#include "Platform/Resample.h"

#include <QImage>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

struct TInput {
    const uint8_t* Data;
    size_t Size;
    size_t At = 0;
    int Next(int Lo, int Hi)
    {
        uint32_t v = 0;
        for (int k = 0; k < 2; ++k) v = (v << 8) | (At < Size ? Data[At++] : 0u);
        return Lo + int(v % uint32_t(Hi - Lo + 1));
    }
};

void Check(bool Ok)
{
    if (!Ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TInput in{data, size};
    // Small pictures to very large factors both ways.
    const int inW = in.Next(1, 80), inH = in.Next(1, 80);
    const int outW = in.Next(1, 640), outH = in.Next(1, 640);
    const int threads = in.Next(1, 8);
    const QImage::Format formats[] = {kWorkFormat, QImage::Format_ARGB32, QImage::Format_ARGB32_Premultiplied};
    const QImage::Format format = formats[in.Next(0, 2)];
    const int wx = in.Next(0, outW - 1), wy = in.Next(0, outH - 1);
    const QRect window(wx, wy, in.Next(1, outW - wx), in.Next(1, outH - wy));
    QImage src(inW, inH, format);
    uint32_t seed = uint32_t(in.Next(0, 65535)) * 2654435761u + 1;
    for (int y = 0; y < inH; ++y) {
        uint32_t* p = reinterpret_cast<uint32_t*>(src.scanLine(y));
        for (int x = 0; x < inW; ++x) {
            seed = seed * 1664525u + 1013904223u;
            p[x] = seed;
            if (format == QImage::Format_ARGB32_Premultiplied) p[x] = qPremultiply(p[x]);
        }
    }

    Resample::SetResampleThreads(1);
    const QImage one = Resample::ResampleImage(src, outW, outH);
    Resample::SetResampleThreads(threads);
    const QImage many = Resample::ResampleImage(src, outW, outH);
    Check(one == many);

    // Rows arriving a few at a time, junk below them.
    QImage live(inW, inH, format);
    live.fill(0xDEADBEEFu);
    QImage rows(outW, outH, format);
    {
        Resample::TRowResampler r(live, rows);
        int given = 0;
        while (given < inH) {
            const int next = std::min(inH, given + in.Next(1, 9));
            for (int y = given; y < next; ++y) std::memcpy(live.scanLine(y), src.constScanLine(y), size_t(inW) * 4);
            given = next;
            r.Advance(given);
        }
        Check(r.Advance(inH) == outH);
    }
    Check(rows == one);

    const QRect reads = Resample::WindowReads(src.size(), QSize(outW, outH), window);
    Check(src.rect().contains(reads));
    const QImage part = src.copy(reads);
    Check(Resample::ResampleWindow(part, reads.topLeft(), src.size(), QSize(outW, outH), window) == one.copy(window));
    Resample::SetResampleThreads(0);
    return 0;
}
