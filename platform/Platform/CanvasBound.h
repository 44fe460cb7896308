#pragma once
// The largest moving picture shown: 8K UHD (7680 x 4320) either way round.
// Animation canvases (CanvasJustified, Vcl/Imaging/Graphic.h) and video
// frames (TVideoPlayer) are held to it.

#include <cstdint>

constexpr int kMaxCanvasSide = 7680;
constexpr int64_t kMaxCanvasPixels = int64_t(7680) * 4320;

inline bool CanvasWithinBound(int64_t w, int64_t h)
{
    return w <= kMaxCanvasSide && h <= kMaxCanvasSide && w * h <= kMaxCanvasPixels;
}
