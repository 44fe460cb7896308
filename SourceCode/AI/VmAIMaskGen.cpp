/*
 * Decides whether a picture's aspect ratio differs enough from a monitor's to need its borders
 * filled, sizes the generation canvas, and builds that canvas with the picture centred on black,
 * plus a mask that is white in the margins and black over the picture. ComputeGenerationSize gives
 * the target size that GenerateOutpaintMask expects. RoundEven is also used by the provider code.
 * No state is kept between calls.
 */
#include "VmAIMaskGen.h"

#include "Platform/Errors.h"
#include "Platform/Resample.h"

#include <algorithm>
#include <cmath>
#include <cstring>

int RoundEven(double X)
{
    return int(std::nearbyint(X)); // the default rounding mode: halves to even
}

bool NeedsOutpaint(int ImgW, int ImgH, int MonW, int MonH)
{
    if (ImgW <= 0 || ImgH <= 0 || MonW <= 0 || MonH <= 0)
        return false;
    const double monAR = double(MonW) / MonH;
    const double imgAR = double(ImgW) / ImgH;
    // Dividing by the larger ratio gives the same result whichever ratio is bigger. For example, a
    // 4:3 picture (1.333) on a 16:9 monitor (1.778) gives 0.444 / 1.778 = 0.25, which is over
    // 0.02, so the result is true.
    const double d = std::fabs(imgAR - monAR) / std::max(monAR, imgAR);
    return d > 0.02;
}

QSize ComputeGenerationSize(int ImgW, int ImgH, int MonW, int MonH, int MaxW, int MaxH)
{
    Assert(ImgW > 0 && ImgH > 0, QStringLiteral("ComputeGenerationSize: Image dimensions must be positive"));
    Assert(MonW > 0 && MonH > 0, QStringLiteral("ComputeGenerationSize: Monitor dimensions must be positive"));
    const double monAR = double(MonW) / MonH;
    int w, h;
    // When the monitor is wider, the height is kept and the width grows. For example, a 1000x1000
    // picture on 1920x1080 gives w = RoundEven(1.7778 * 1000) = 1778 and h = 1000.
    if (monAR > double(ImgW) / ImgH) {
        w = RoundEven(monAR * ImgH);
        h = ImgH;
    } else {
        w = ImgW;
        h = RoundEven(ImgW / monAR);
    }
    // Clearing the low bit rounds an odd side down by one, so both sides are even.
    w &= ~1;
    h &= ~1;
    // Scaling is skipped unless both limits are positive. For example, 1778x1000 with a 1024x1024
    // limit gives s = 0.5759, so the size becomes 1024x576.
    if ((w > MaxW || h > MaxH) && MaxW > 0 && MaxH > 0) {
        const double s = std::min(double(MaxH) / h, double(MaxW) / w);
        w = RoundEven(w * s) & ~1;
        h = RoundEven(h * s) & ~1;
    }
    // The 64 floor is applied last, so a limit below 64 can be exceeded.
    return QSize(std::max(w, 64), std::max(h, 64));
}

namespace {

// Fills rows [y0, y1) of a 4-byte image with one pixel value.
void FillRows(QImage& img, int y0, int y1, quint32 outer)
{
    // Each row is written as width 32-bit words, so the image must hold 4 bytes per pixel. Nothing
    // is written when y0 >= y1.
    for (int y = y0; y < y1; ++y)
        std::fill_n(reinterpret_cast<quint32*>(img.scanLine(y)), img.width(), outer);
}

} // namespace

TAIMaskResult GenerateOutpaintMask(const TBitmap* SourceBmp, int TargetW, int TargetH)
{
    Assert(SourceBmp != nullptr, QStringLiteral("GenerateOutpaintMask: SourceBmp cannot be nil"));
    Assert(TargetW >= 1 && TargetH >= 1, QStringLiteral("GenerateOutpaintMask: Target dimensions must be positive"));
    const int srcW = SourceBmp->Width(), srcH = SourceBmp->Height();
    Assert(srcW >= 1 && srcH >= 1, QStringLiteral("GenerateOutpaintMask: SourceBmp cannot be empty"));

    int sw = srcW, sh = srcH;
    // The picture is only reduced, never enlarged. The smaller factor keeps its aspect ratio, and
    // the clamp keeps each side within 1 to the target size.
    if (TargetW < srcW || TargetH < srcH) {
        const double s = std::min(double(TargetH) / srcH, double(TargetW) / srcW);
        sw = std::clamp(RoundEven(srcW * s), 1, TargetW);
        sh = std::clamp(RoundEven(srcH * s), 1, TargetH);
    }
    // Integer division puts any odd pixel of the margin on the right or bottom. For example, a
    // width of 1024 with sw = 1000 gives offX = 12.
    const int offX = (TargetW - sw) / 2, offY = (TargetH - sh) / 2;

    // The working copy in the 24-bit working format, at the scaled size.
    const QImage& src = SourceBmp->Image();
    QImage work;
    const QImage four = IsFourByteFormat(src.format()) ? src : src.convertToFormat(kWorkFormat);
    // The picture is resampled only when the size changed. The second conversion guarantees the
    // format whose rows are read as 32-bit words below.
    work = (sw != srcW || sh != srcH) ? Resample::ResampleImage(four, sw, sh) : four;
    if (work.format() != kWorkFormat)
        work = work.convertToFormat(kWorkFormat);

    QImage padded = AllocImage(TargetW, TargetH, kWorkFormat);
    QImage mask = AllocImage(TargetW, TargetH, kWorkFormat);
    const quint32 black = 0xFF000000u, white = 0xFFFFFFFFu;
    FillRows(padded, 0, offY, black);
    FillRows(padded, offY + sh, TargetH, black);
    FillRows(mask, 0, offY, white);
    FillRows(mask, offY + sh, TargetH, white);
    for (int y = 0; y < sh; ++y) {
        auto* p = reinterpret_cast<quint32*>(padded.scanLine(offY + y));
        auto* m = reinterpret_cast<quint32*>(mask.scanLine(offY + y));
        const auto* s = reinterpret_cast<const quint32*>(work.constScanLine(y));
        std::fill_n(p, offX, black);
        for (int x = 0; x < sw; ++x)
            p[offX + x] = s[x] | 0xFF000000u;
        std::fill_n(p + offX + sw, TargetW - offX - sw, black);
        std::fill_n(m, offX, white);
        std::fill_n(m + offX, sw, black);
        std::fill_n(m + offX + sw, TargetW - offX - sw, white);
    }
    // Releases the working copy before the two bitmaps are built.
    work = QImage();

    TAIMaskResult r;
    r.PaddedImage = std::make_unique<TBitmap>(padded);
    r.Mask = std::make_unique<TBitmap>(mask);
    return r;
}
