// Header probes, GIF block walk and WebP frame count on arbitrary bytes.
#include "Vcl/Imaging/GifProperties.h"
#include "Vcl/Imaging/LibWebP.h"
#include "QuillVcl/Graph/Loader/Resolution.h"

#include <QBuffer>
#include <QByteArray>
#include <cstdint>
#include <cstdlib>

namespace {
using Probe = bool (*)(QIODevice&, int&, int&);
void Check(Probe probe, QIODevice& dev)
{
    int w = 0, h = 0;
    const bool ok = probe(dev, w, h);
    // Known sizes are positive; unknown is exactly -1 x -1.
    if (ok ? (w <= 0 || h <= 0) : (w != -1 || h != -1)) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    QBuffer buf;
    buf.setData(bytes);
    buf.open(QIODevice::ReadOnly);
    for (Probe p : {ProbeJpegSize, ProbePngSize, ProbeGifSize, ProbeBmpSize, ProbeWebPSize, ProbeAnySize}) Check(p, buf);
    buf.seek(0);
    (void)IsAnimatedGif(buf);
    if (GetWebPFrameCount(data, size) < 1) std::abort();
    return 0;
}
