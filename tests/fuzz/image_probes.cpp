// Header probes, GIF block walk, WebP frame count and the picture's end
// (with the blocks a kept file leaves out, and the runs a decode reads) on
// arbitrary bytes, each
// allocation within a block reader's size and the input's.
#include "AllocLimit.h"

#include "Vcl/Imaging/GifProperties.h"
#include "Vcl/Imaging/LibWebP.h"
#include "QuillVcl/Graph/Loader/PictureEnd.h"
#include "QuillVcl/Graph/Loader/Resolution.h"

#include <QBuffer>
#include <QByteArray>
#include <algorithm>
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

// Blocks left out lie in order, apart, inside the picture; the bytes set
// inside what is kept; none without an end.
void CheckEnd(QIODevice& dev)
{
    const RPictureEnd r = PictureEnd(dev);
    if (r.End < -1 || (r.End < 0 && (!r.Dropped.empty() || !r.Patches.empty()))) std::abort();
    int64_t at = 0, dropped = 0;
    for (const RByteRun& d : r.Dropped) {
        if (d.Size <= 0 || d.At < at || d.At + d.Size > r.End) std::abort();
        at = d.At + d.Size;
        dropped += d.Size;
    }
    for (const auto& [pos, value] : r.Patches)
        if (pos < 0 || pos >= std::min<int64_t>(r.End, dev.size()) - dropped) std::abort();
    // The runs a decode reads: in order, apart, on the device, their sizes
    // the kept bytes', every byte set among them.
    if (r.End < 0) return;
    const int64_t keepEnd = std::min<int64_t>(r.End, dev.size());
    const RKeptBytes k = KeptBytes(r, keepEnd, dev.size(), dev.peek(4) == "RIFF");
    int64_t from = 0, size = 0;
    for (const RByteRun& run : k.Runs) {
        if (run.Size <= 0 || run.At < from || run.At + run.Size > keepEnd) std::abort();
        from = run.At + run.Size;
        size += run.Size;
    }
    if (size != k.Size || size > keepEnd) std::abort();
    for (const auto& [pos, value] : k.Patches)
        if (pos < 0 || pos >= std::max<int64_t>(k.Size, 12)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    QBuffer buf;
    buf.setData(bytes);
    buf.open(QIODevice::ReadOnly);
    AllocLimit limit((1u << 20) + size);
    for (Probe p : {ProbeJpegSize, ProbePngSize, ProbeGifSize, ProbeBmpSize, ProbeWebPSize, ProbeAnySize}) Check(p, buf);
    CheckEnd(buf);
    buf.seek(0);
    (void)IsAnimatedGif(buf);
    if (GetWebPFrameCount(data, size) < 1) std::abort();
    return 0;
}
