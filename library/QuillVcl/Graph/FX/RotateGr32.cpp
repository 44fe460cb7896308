/*
 * Turns a source picture about its centre with a chosen resampler and kernel, then blends the
 * result onto a destination with its top-left at (X, Y). The QImage version checks the indices and
 * works on an ARGB32 copy whose one-pixel border has zero alpha. It builds an affine turn shifted
 * so the turned corners start at (0, 0), resamples into a buffer the destination's size, and
 * composites pixel by pixel. The bitmap overload passes both images to the QImage version through
 * ApplyToImage.
 */
#include "QuillVcl/Graph/FX/RotateGr32.h"
#include "Platform/Color.h"
#include "Platform/Errors.h"
#include "Platform/Resample.h"

#include <QString>
#include <algorithm>
#include <cmath>

namespace {

// Kernel indices in registration order mapped to our kernels.
constexpr Resample::TKernel kKernels[Resample::kKernelCount] = {
    Resample::TKernel::Box,      Resample::TKernel::Linear,   Resample::TKernel::Cosine,
    Resample::TKernel::Spline,   Resample::TKernel::Cubic,    Resample::TKernel::Mitchell,
    Resample::TKernel::Albrecht, Resample::TKernel::Lanczos,  Resample::TKernel::Gaussian,
    Resample::TKernel::Blackman, Resample::TKernel::Hann,     Resample::TKernel::Hamming,
    Resample::TKernel::Sinsh,    Resample::TKernel::Hermite,
};

} // namespace

void RotateBitmapGR32(const QImage* Source, QImage* Destination, int X, int Y, float Angle, int ResamplerIdx,
                      int KernelIdx)
{
    Assert(Source != nullptr, QStringLiteral("RotateBitmapGR32: Source bitmap cannot be nil"));
    Assert(Destination != nullptr, QStringLiteral("RotateBitmapGR32: Destination bitmap cannot be nil"));
    // ResamplerIdx is cast straight to a sampler. KernelIdx is checked and used only for the
    // kernel sampler; the other samplers keep Box and ignore it.
    Assert(ResamplerIdx >= 0 && ResamplerIdx <= 3,
           QStringLiteral("RotateBitmapGR32: Invalid resampler index: ") + QString::number(ResamplerIdx));
    const Resample::TSampler sampler = Resample::TSampler(ResamplerIdx);
    Resample::TKernel kernel = Resample::TKernel::Box;
    if (sampler == Resample::TSampler::Kernel) {
        Assert(KernelIdx >= 0 && KernelIdx < Resample::kKernelCount,
               QStringLiteral("RotateBitmapGR32: Invalid kernel index: ") + QString::number(KernelIdx));
        kernel = kKernels[KernelIdx];
    }
    // The index checks run first, so a bad index asserts even when either picture is null.
    if (Source->isNull() || Destination->isNull()) return;

    // Opaque copy of the source whose one-pixel frame is transparent: it
    // softens the turned edges.
    QImage s = Source->convertToFormat(kWorkFormat).convertToFormat(QImage::Format_ARGB32);
    const int sw = s.width(), sh = s.height();
    for (int y = 0; y < sh; ++y) {
        uint32_t* p = reinterpret_cast<uint32_t*>(s.scanLine(y));
        if (y == 0 || y == sh - 1) {
            // Only the alpha byte is cleared and the colour is kept, so the resampler fades the
            // edge towards transparency of the same colour.
            for (int x = 0; x < sw; ++x) p[x] &= 0x00FFFFFFu;
        } else {
            p[0] &= 0x00FFFFFFu;
            p[sw - 1] &= 0x00FFFFFFu;
        }
    }
    // Turn about the centre, then move the turned bounds to (0, 0).
    Resample::TAffine t;
    if (Angle != 0) t.Rotate(sw * 0.5, sh * 0.5, Angle);
    double left = 0, top = 0;
    bool first = true;
    // Mapping the four corner pixels finds the smallest x and y of the turned picture. Translating
    // by their negatives shifts those bounds to (0, 0).
    for (auto [cx, cy] : {std::pair{0.0, 0.0}, {double(sw - 1), 0.0}, {0.0, double(sh - 1)},
                          {double(sw - 1), double(sh - 1)}}) {
        double mx, my;
        t.Map(cx, cy, mx, my);
        left = first ? mx : std::min(left, mx);
        top = first ? my : std::min(top, my);
        first = false;
    }
    t.Translate(-left, -top);

    QImage d(Destination->width(), Destination->height(), QImage::Format_ARGB32);
    if (d.isNull()) throw EOutOfMemory(QStringLiteral("Out of memory"));
    Resample::AffineResample(s, d, t, sampler, kernel);

    // Blend the turned picture onto the destination at (X, Y).
    const QImage::Format former = Destination->format();
    QImage out = Destination->convertToFormat(former == QImage::Format_ARGB32 ? former : kWorkFormat);
    const int x0 = std::max(0, X), y0 = std::max(0, Y);
    // Clips to the overlap of the placed buffer and the destination. For example, X = -10 on a
    // 100-wide destination gives x0 = 0 and x1 = 90, and reading starts at buffer column 10.
    const int x1 = std::min(out.width(), X + d.width()), y1 = std::min(out.height(), Y + d.height());
    for (int y = y0; y < y1; ++y) {
        const uint32_t* src = reinterpret_cast<const uint32_t*>(d.constScanLine(y - Y));
        uint32_t* dst = reinterpret_cast<uint32_t*>(out.scanLine(y));
        for (int x = x0; x < x1; ++x) {
            const uint32_t p = src[x - X], a = p >> 24;
            // Zero alpha keeps the destination pixel, and full alpha replaces it, so no arithmetic
            // is needed for either.
            if (a == 0) continue;
            const uint32_t q = dst[x];
            if (a == 255) {
                dst[x] = p;
                continue;
            }
            uint32_t o = 0;
            for (int sh2 = 0; sh2 < 24; sh2 += 8) {
                // Rounded per-channel mix. For example, source 200, destination 100 and alpha 128
                // give (25600 + 12700 + 127) / 255 = 150.
                const uint32_t c = (((p >> sh2) & 0xFF) * a + ((q >> sh2) & 0xFF) * (255 - a) + 127) / 255;
                o |= c << sh2;
            }
            const uint32_t qa = q >> 24;
            const uint32_t oa = a + (qa * (255 - a) + 127) / 255;
            // The alpha is the usual "over" sum, but it is forced to 255 when the work format is
            // used instead of ARGB32.
            dst[x] = o | ((out.format() == kWorkFormat ? 255u : oa) << 24);
        }
    }
    *Destination = out.format() == former ? out : out.convertToFormat(former);
}

void RotateBitmapGR32(const TBitmap* Source, TBitmap* Destination, int X, int Y, float Angle, int ResamplerIdx,
                      int KernelIdx)
{
    // A null Source is passed on as nullptr, which the QImage version's assertion rejects.
    const QImage* src = Source ? &Source->Image() : nullptr;
    ApplyToImage(Destination, [&](QImage* dst) { RotateBitmapGR32(src, dst, X, Y, Angle, ResamplerIdx, KernelIdx); });
}
