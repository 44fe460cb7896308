#pragma once
// "Animated WebP": plays an animated WebP item of the playlist on one
// monitor through libwebp's animation decoder, fitted by the item's resize
// settings and centred in its viewport. With fdAuto each frame shows for
// its own delay (under 10 ms: 100 ms), with fdUser for the item's
// DelayValue. Frames are decoded up front when they fit the memory budget,
// else a few ahead on a worker that restarts its decoder at the loop
// (AnimItemPlayer.h). No settings dialog. Main thread only.

#include "AnimItemPlayer.h"

class TPlgAnimWebP : public TAnimItemPlayer {
    Q_OBJECT
public:
    static constexpr TEffectType kEffectType = efAnimWebP;
    static QString ClassName() { return QStringLiteral("Animated WebP"); }
    static bool ClassNeedsPlaylist() { return true; }

    explicit TPlgAnimWebP(TVmMonitor* aMonitor);
    ~TPlgAnimWebP() override;

    QString Name() const override { return ClassName(); }
    bool NeedsPlaylist() const override { return ClassNeedsPlaylist(); }
    // Raises "No editor for TPlgAnimWebP!".
    void ShowEditorModal() override;
    // Decodes the item's file; False after one error line (each followed
    // by the path). Shows frame 0 as the still picture.
    bool Open(TWallpaper* aWallpaper) override;
    // Without an item takes the playlist's next animated WebP.
    bool Start() override;
    void ComputeCenterAndZoom();

protected:
    int DelayAfter(int Shown, const TAnimFrame& Frame) override;
    QSize OutputSize() override;
    QString FirstFrameError() const override { return QStringLiteral("Failed to decode WebP frame 0: "); }
};
