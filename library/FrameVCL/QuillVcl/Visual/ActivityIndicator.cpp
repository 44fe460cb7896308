/*
 * Draws the indicator either as a turning ring of twelve sectors or as a still play triangle. A
 * QTimer calls NextFrame to advance the leading sector and repaint; UpdateTimer starts it only
 * while Animate is on and the widget is visible. Each of the twelve ring images is drawn once into
 * a cached pixmap. The cache is cleared on a resize or a colour change and redrawn when the device
 * pixel ratio changes.
 */
#include "QuillVcl/Visual/ActivityIndicator.h"

#include "QuillVcl/Graph/Util.h"
#include "QuillVcl/Visual/CountDown.h"
#include "Platform/Bitmap.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>

TActivityIndicatorC::TActivityIndicatorC(QWidget* parent) : QWidget(parent)
{
    SetCoalescedInterval(&FTimer, FFrameDelay);
    connect(&FTimer, &QTimer::timeout, this, &TActivityIndicatorC::NextFrame);
}

void TActivityIndicatorC::SetAnimate(bool On)
{
    // Setting the same value again neither restarts the timer nor repaints.
    if (On == FAnimate) return;
    FAnimate = On;
    UpdateTimer();
    update();
}

void TActivityIndicatorC::SetFrameDelay(int Ms)
{
    // Out-of-range delays are pulled into range, e.g. 20 becomes 50 and 5000 becomes 1000.
    FFrameDelay = std::clamp(Ms, 50, 1000);
    SetCoalescedInterval(&FTimer, FFrameDelay);
}

void TActivityIndicatorC::SetIndicatorColor(TColor Color)
{
    FColor = Color;
    // Clearing the cached frames makes RingFrame redraw each one in the new colour.
    for (QPixmap& p : FFrames) p = QPixmap();
    update();
}

void TActivityIndicatorC::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    for (QPixmap& p : FFrames) p = QPixmap();
}

void TActivityIndicatorC::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    UpdateTimer();
}

void TActivityIndicatorC::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    UpdateTimer();
}

void TActivityIndicatorC::UpdateTimer()
{
    if (FAnimate && isVisible()) {
        // A timer that is already running is left alone, so a repeated show does not reset its
        // phase.
        if (!FTimer.isActive()) FTimer.start();
    } else {
        FTimer.stop();
    }
}

void TActivityIndicatorC::NextFrame()
{
    // Wraps after the last sector, so 11 is followed by 0.
    FFrame = (FFrame + 1) % kSectors;
    update();
}

void TActivityIndicatorC::paintEvent(QPaintEvent*)
{
    if (!FAnimate) {
        // The play sign, drawn by the shared triangle helper on a clear layer.
        QImage layer(size(), QImage::Format_ARGB32_Premultiplied);
        layer.fill(Qt::transparent);
        TCanvas canvas(&layer);
        canvas.Pen.Color = clRed;
        canvas.Pen.Style = psSolid;
        canvas.Brush.Style = bsClear;
        DrawTriangle(&canvas, width(), height(), 8);
        QPainter(this).drawImage(0, 0, layer);
        return;
    }

    QPainter(this).drawPixmap(0, 0, RingFrame(FFrame));
}

const QPixmap& TActivityIndicatorC::RingFrame(int Frame)
{
    QPixmap& pix = FFrames[Frame];
    const qreal dpr = devicePixelRatioF();
    // A cached frame is reused only while it matches the current pixel ratio; moving to a screen
    // with another scale redraws it.
    if (!pix.isNull() && pix.devicePixelRatio() == dpr) return pix;
    pix = QPixmap(size() * dpr);
    pix.setDevicePixelRatio(dpr);
    pix.fill(Qt::transparent);
    QPainter p(&pix);
    p.setRenderHint(QPainter::Antialiasing);
    const int side = std::min(width(), height());
    // Below 4 pixels the frame stays fully transparent.
    if (side < 4) return pix;
    const QRectF outer((width() - side) / 2.0 + 1, (height() - side) / 2.0 + 1, side - 2, side - 2);
    // For a 32-pixel widget the outer box is 30 by 30 and the ring is 8 pixels thick; the
    // thickness is never under 2.
    const double ring = std::max(2.0, side / 4.0);
    const QRectF inner = outer.adjusted(ring, ring, -ring, -ring);
    const double step = 360.0 / kSectors;
    const double gap = 6.0;  // degrees between sectors
    const QColor lead = ToQColor(FColor);
    for (int i = 0; i < kSectors; ++i) {
        // Sector Frame leads; the ones behind it fade to a quarter.
        const int behind = (Frame - i + kSectors) % kSectors;
        QColor c = lead;
        // The leader gets alpha 1.0 and the sector 11 steps behind gets 0.25. With Frame 3, sector
        // 2 is one step behind, and sector 4, just clockwise of the leader, is the faintest.
        c.setAlphaF(1.0 - 0.75 * behind / (kSectors - 1));
        // Sector i is centred at i * 30 degrees clockwise from twelve o'clock;
        // Qt angles run counter-clockwise from three o'clock.
        const double start = 90.0 - i * step + (step - gap) / 2;
        const double sweep = -(step - gap);
        QPainterPath path;
        path.arcMoveTo(outer, start);
        path.arcTo(outer, start, sweep);
        path.arcTo(inner, start + sweep, -sweep);
        path.closeSubpath();
        p.fillPath(path, c);
    }
    return pix;
}
