#pragma once
// "Animated GIF": plays an animated GIF item of the playlist on one monitor,
// fitted by the item's resize settings and centred in its viewport. The
// GIF decoder composes the frames (disposal, transparency); with fdAuto each
// frame shows for its own delay (under 10 ms: 100 ms), with fdUser for the
// item's DelayValue. Frames are decoded up front when they fit the memory
// budget, else a few ahead on a worker (AnimItemPlayer.h). Main thread only.

#include "AnimItemPlayer.h"

class TPlgAnimGif : public TAnimItemPlayer {
    Q_OBJECT
public:
    static constexpr TEffectType kEffectType = efAnimGif;
    static QString ClassName() { return QStringLiteral("Animated GIF"); }
    static bool ClassNeedsPlaylist() { return true; }

    explicit TPlgAnimGif(TVmMonitor* aMonitor);
    ~TPlgAnimGif() override;

    QString Name() const override { return ClassName(); }
    bool NeedsPlaylist() const override { return ClassNeedsPlaylist(); }
    // Raises "No editor for TPlgAnimGif!".
    void ShowEditorModal() override;
    // Loads the item's file; False after the error line ("Cannot load GIF: ",
    // "This is not an animated GIF: "). Shows frame 0 as the still picture.
    bool Open(TWallpaper* aWallpaper) override;
    // Without an item takes the playlist's next animated GIF.
    bool Start() override;
    void Pause() override;
    void Resume() override;
    // The GIF's output size for the viewport (the item's resize settings).
    void ComputeCenterAndZoom();
    // A new bitmap of frame FrameNo at the GIF's size (the caller frees
    // it); nil with a warning for a number past the end.
    TBitmap* ExtractFrame(int FrameNo);

protected:
    int DelayAfter(int Shown, const TAnimFrame& Frame) override;
    QSize OutputSize() override;
    QString FirstFrameError() const override { return QStringLiteral("Cannot load GIF: "); }
};

// The output size of a W x H animation for the viewport by the item's
// resize settings (proportional fit without an item).
QSize AnimOutputSize(TWallpaper* Item, const QRect& ViewPort, int W, int H);
