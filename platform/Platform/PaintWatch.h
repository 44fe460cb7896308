#pragma once
// Lets one caller see every drawing call a TCanvas makes on one picture:
// while a TPaintWatch lives, each TextOut, DrawText, FillRect, Rectangle,
// Polygon, LineTo and CopyRect on its target reports, after drawing, the
// area it may have changed (a little larger than the ink). The monitor
// overlays record their drawing call by call this way (TOverlayLayer).
//
// Main thread; one watch at a time. Canvases on other pictures (and other
// threads) only pay one atomic load per call.

#include <QImage>
#include <QRect>
#include <functional>

class TPaintWatch {
public:
    TPaintWatch(const QImage* Target, std::function<void(const QRect&)> OnPainted);
    ~TPaintWatch();
    TPaintWatch(const TPaintWatch&) = delete;
    TPaintWatch& operator=(const TPaintWatch&) = delete;
};

// Called by TCanvas: true when Target is being watched.
bool PaintWatched(const QImage* Target);
// Called by TCanvas after a call on a watched target.
void ReportPainted(const QRect& Area);
