#pragma once
// The slideshow's transitions as a sequence of frames: each NextFrame
// composes one frame of the change from the old picture to the new one into
// the target picture (the desktop window's client-side picture) at the
// viewport and names the rectangle that changed, so the caller presents it
// in one copy. A frame writes only what changes (a wipe its new columns,
// the blinds their new rows straight into the target) and a fade frame is
// one pass over the pixels. One frame is one of the classic transition's pauses: a slide
// or wipe step of S pixels, S + 1 rows, S + 1 venetian steps or one alpha
// step of S div 10. The slideshow plays the frames on a timer (at most 60 a
// second); the caller draws the exact new picture after the last one.

#include <QImage>
#include <QPoint>
#include <QRect>
#include <cstdint>

// The transition of a change; stored as its ordinal.
enum TSlideDirection : uint8_t {
    sdNone, sdRightLeft, sdDownTop, sdInterlaced, sdLeftRight, sdVenetian, sdFadeBlack, sdCrossfade, sdKenBurns
};
constexpr int kLastSlideDirection = sdKenBurns;

class TSlideTransition {
public:
    // Old: what the window shows at the viewport now; New: the new picture
    // (viewport size). Speed below 1 counts as 1. sdNone and sdKenBurns have
    // no frames here.
    TSlideTransition(TSlideDirection Dir, int Speed, const QImage& Old, const QImage& New);

    // Composes the next frame into Target with the viewport's top-left at
    // Origin; Dirty is the changed part in Target's coordinates. False (and
    // nothing drawn) when every frame has been given.
    bool NextFrame(QImage& Target, const QPoint& Origin, QRect& Dirty);
    bool Done() const { return FDone; }
    int FramesGiven() const { return FFrames; }
    // Alpha of the last fade frame (fades only).
    int LastAlpha() const { return FAlpha; }

private:
    // Copies rows of New (one line each) into Target.
    void CopyRow(QImage& Target, const QPoint& Origin, int Row);

    TSlideDirection FDir;
    int FSpeed;
    QImage FOld, FNew;
    int FW, FH;
    bool FDone = false;
    int FFrames = 0;
    int FStep = 0;        // slide step, row or venetian step reached
    int FPass = 0;        // interlaced pass; fade phase (0 out, 1 in)
    int FAlpha = 255;
    bool FOldUnfit = false;  // what the window showed is not of the new picture's size
};
