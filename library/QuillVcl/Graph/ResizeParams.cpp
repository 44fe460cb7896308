// Single-precision steps here are part of the results (ties and last pixels):
// keep the float casts and build without contraction.
#include "QuillVcl/Graph/ResizeParams.h"
#include "QuillCore/Math.h"

#include <algorithm>
#include <cmath>

// Extended precision of the intermediate quotients.
using ext = long double;

// OutW and OutH stay at -7777 until ComputeOutputSize writes them.
void RResizeParams::Reset()
{
    ResizeOpp = roAutoDetect;
    MaxZoomUse = true;
    MaxZoomVal = 50;
    CustomZoom = 1.5f;
    ForcedWidth = 800;
    ForcedHeight = 600;
    ResizePanoram = false;
    FitTolerance = 10;
    MaxWidth = 1920;
    MaxHeight = 1200;
    OutW = -7777;
    OutH = -7777;
}

void CustomZoomSize(int Width, int Height, float Zoom, int& OutW, int& OutH)
{
    if (!(Zoom > 0)) throw Exception(QStringLiteral("ComputeOutputSize: CustomZoom must be > 0"));
    // A zoom within 1 % of 1 returns the size unchanged. For example, 1.005 keeps 1000 x 750.
    if (std::fabs(double(Zoom) - 1) <= 0.01) {
        OutW = Width;
        OutH = Height;
        return;
    }
    // For example, 1000 x 750 at 1.5 gives 1500 x 1125. A side of 1 at 0.1 rounds to 0, and the
    // clamp makes it 1.
    OutW = std::max(1, RoundEx(ext(Width) * ext(Zoom)));
    OutH = std::max(1, RoundEx(ext(Height) * ext(Zoom)));
}

bool IsPanoramic(int Width, int Height)
{
    // All three conditions are strict. For example, 8000 x 1500 (ratio 5.33) counts, while a
    // picture exactly 6000 wide never does.
    return Height > 0 && Width > 6000 && ext(Width) / Height > 4;
}

void RResizeParams::ComputeOutputSize(int InpW, int InpH)
{
    if (MaxWidth <= 0) throw Exception(QStringLiteral("ComputeOutputSize: MaxWidth must be > 0"));
    if (MaxHeight <= 0) throw Exception(QStringLiteral("ComputeOutputSize: MaxHeight must be > 0"));
    if (InpW <= 0) throw Exception(QStringLiteral("ComputeOutputSize: Input width must be > 0"));
    if (InpH <= 0) throw Exception(QStringLiteral("ComputeOutputSize: Input height must be > 0"));

    // A panorama keeps its size unless ResizePanoram asks for it to be resized as well.
    if (IsPanoramic(InpW, InpH) && !ResizePanoram) {
        OutW = InpW;
        OutH = InpH;
        return;
    }
    switch (ResizeOpp) {
    case roAutoDetect:
        ComputeAutoDetect(InpW, InpH);
        break;
    case roCustom:
        if (!(CustomZoom > 0)) throw Exception(QStringLiteral("ComputeOutputSize: CustomZoom must be > 0"));
        CustomZoomSize(InpW, InpH, CustomZoom, OutW, OutH);
        break;
    case roNone:
        OutW = InpW;
        OutH = InpH;
        break;
    case roFill:
        ComputeFill(InpW, InpH);
        break;
    case roFit:
        ComputeFit(InpW, InpH);
        break;
    case roForceWidth: {
        if (ForcedWidth <= 0) throw Exception(QStringLiteral("ComputeOutputSize: ForcedWidth must be > 0"));
        // For example, 4000 x 3000 with ForcedWidth 800 gives a = 1.333, so OutH = 600.
        const ext a = ext(InpW) / InpH;
        OutW = ForcedWidth;
        OutH = RoundEx(ForcedWidth / a);
        break;
    }
    case roForceHeight: {
        if (ForcedHeight <= 0) throw Exception(QStringLiteral("ComputeOutputSize: ForcedHeight must be > 0"));
        const ext b = ext(InpH) / InpW;
        OutW = RoundEx(ForcedHeight / b);
        OutH = ForcedHeight;
        break;
    }
    case roStretch:
        OutW = MaxWidth;
        OutH = MaxHeight;
        break;
    default:
        throw Exception(QStringLiteral("ComputeOutputSize: Unknown resize operation."));
    }
}

void RResizeParams::ComputeFill(int InpW, int InpH)
{
    Assert(InpH > 0, QStringLiteral("ComputeFill: InpH must be > 0"));
    Assert(MaxHeight > 0, QStringLiteral("ComputeFill: MaxHeight must be > 0"));
    Assert(MaxWidth > 0, QStringLiteral("ComputeFill: MaxWidth must be > 0"));
    // The ratios are rounded to float before they are compared, so nearly equal ratios may tie or
    // split as single precision decides.
    const float boxRatio = float(ext(MaxWidth) / MaxHeight);
    const float picRatio = float(ext(InpW) / InpH);
    if (boxRatio >= picRatio) {
        OutW = MaxWidth;
        // For example, 4000 x 3000 into 1920 x 1200 gives OutW = 1920 and OutH = 3000 /
        // float(2.0833) ≈ 1440, which overhangs the box height.
        OutH = RoundEx(InpH / ext(float(ext(InpW) / MaxWidth)));
    } else {
        OutH = MaxHeight;
        OutW = RoundEx(InpW / ext(float(ext(InpH) / MaxHeight)));
    }
}

void RResizeParams::ComputeFit(int InpW, int InpH)
{
    Assert(InpH > 0, QStringLiteral("ComputeFit: InpH must be > 0"));
    Assert(MaxHeight > 0, QStringLiteral("ComputeFit: MaxHeight must be > 0"));
    Assert(MaxWidth > 0, QStringLiteral("ComputeFit: MaxWidth must be > 0"));
    const float boxRatio = float(ext(MaxWidth) / MaxHeight);
    const float picRatio = float(ext(InpW) / InpH);
    if (boxRatio >= picRatio) {
        OutH = MaxHeight;
        // For example, 4000 x 3000 into 1920 x 1200 gives OutH = 1200 and OutW = 4000 / 2.5 =
        // 1600.
        OutW = RoundEx(InpW / ext(float(ext(InpH) / MaxHeight)));
    } else {
        OutW = MaxWidth;
        OutH = RoundEx(InpH / ext(float(ext(InpW) / MaxWidth)));
    }
}

void RResizeParams::ComputeAutoDetect(int InpW, int InpH)
{
    Assert(MaxZoomVal >= -99, QStringLiteral("Cannot decrease size with 100%"));
    if (InpW == MaxWidth && InpH == MaxHeight) {
        OutW = InpW;
        OutH = InpH;
        return;
    }
    // The box area is the divisor of the coverage below. An overflow raises instead of wrapping.
    int32_t boxArea = 0;
    if (__builtin_mul_overflow(MaxWidth, MaxHeight, &boxArea))
        throw EIntOverflow(QStringLiteral("Integer overflow"));

    ComputeFill(InpW, InpH);
    const bool enlarging = InpW < OutW || InpH < OutH;

    if (enlarging && MaxZoomUse && MaxZoomVal != 0) {
        // For example, 800 x 600 into 1920 x 1200 with MaxZoomVal 50: zoom = min(2.4, 2.0) = 2.0,
        // which is capped at 1.5, giving 1200 x 900. That is inside the box, so it is kept, and
        // the coverage of 46.9 % returns.
        float zoom = float(std::min(ext(MaxWidth) / InpW, ext(MaxHeight) / InpH));
        const float limit = float(ext(MaxZoomVal) / 100 + 1);
        if (zoom > limit) zoom = limit;
        const ext w = ext(InpW) * ext(zoom), h = ext(InpH) * ext(zoom);
        if (w < MaxWidth && h < MaxHeight) {
            OutW = RoundEx(w);
            OutH = RoundEx(h);
        }
    }
    // The 64-bit product keeps OutW * OutH * 100 from overflowing.
    const float coverage = float(ext(int64_t(OutW) * int64_t(OutH) * 100) / ext(boxArea));
    if (coverage <= 105) return;

    // For example, a 4000 x 3000 picture is filled to 1920 x 1440, which is 120 % coverage. Fit
    // then gives 1600 x 1200, and a 10 % tolerance adds 160 and 120, giving 1760 x 1320.
    ComputeFit(InpW, InpH);
    if (!enlarging && FitTolerance > 0) {
        OutW += RoundEx(ext(OutW) * FitTolerance / 100);
        OutH += RoundEx(ext(OutH) * FitTolerance / 100);
    }
}

void RResizeParams::Convert(TResizeOpp_ Res, TFillType_ FT)
{
    switch (Res) {
    case rsForceWidth: ResizeOpp = roForceWidth; break;
    case rsForceHeight: ResizeOpp = roForceHeight; break;
    case rsForceWH: ResizeOpp = roStretch; break;
    case rsNone: ResizeOpp = roNone; break;
    case rsCustom: ResizeOpp = roCustom; break;
    // The three older auto-sizing modes all map by fill type alone: ftFill gives roFill, ftFit
    // gives roFit, and anything else gives roAutoDetect.
    case rsAutoDetect:
    case rsResizeUp:
    case rsResizeDown:
        ResizeOpp = FT == ftFill ? roFill : FT == ftFit ? roFit : roAutoDetect;
        break;
    }
}
