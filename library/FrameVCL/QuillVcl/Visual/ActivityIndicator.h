#pragma once
// The count-down ring shown on a monitor's tile: a ring of sectors that
// turns while Animate is on, and the red "play" triangle while it is off.
// Its frame timer runs only while the ring animates and is visible, so a
// hidden or stopped ring never wakes the program. Main thread only.

#include "Platform/Color.h"

#include <QPixmap>
#include <QTimer>
#include <QWidget>

class TActivityIndicatorC : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSectors = 12;

    explicit TActivityIndicatorC(QWidget* parent = nullptr);

    bool Animate() const { return FAnimate; }
    void SetAnimate(bool On);
    // Milliseconds between frames, 50..1000 (values outside are clamped).
    int FrameDelay() const { return FFrameDelay; }
    void SetFrameDelay(int Ms);
    // Colour of the leading sector; the trailing ones fade out from it.
    TColor IndicatorColor() const { return FColor; }
    void SetIndicatorColor(TColor Color);

    // The sector that leads the ring now (0 at twelve o'clock, clockwise).
    int Frame() const { return FFrame; }
    // Whether the frame timer runs.
    bool Turning() const { return FTimer.isActive(); }

    QSize sizeHint() const override { return QSize(32, 32); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void UpdateTimer();
    void NextFrame();
    // The ring with sector Frame leading, drawn once per size and colour.
    const QPixmap& RingFrame(int Frame);

    bool FAnimate = false;
    int FFrameDelay = 150;
    int FFrame = 0;
    TColor FColor = 0x505050;
    QTimer FTimer;
    QPixmap FFrames[kSectors];
};
