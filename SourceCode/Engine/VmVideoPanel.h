#pragma once
// Where a video wallpaper shows: the part of the drawing form's window
// (Platform/DesktopWindow.h) that presents the frames of a video player.
// There is no window of its own: while shown (Show), each frame the player
// hands on is converted straight from the player's mailbox into the
// window's picture at Bounds and pushed to the X server; where the frame is
// of another size than Bounds, or the server still reads that part, it is
// converted apart and copied in (clipped to Bounds) once the part is free.
// Hide stops presenting and gives the area back to the form's colour.
//
// The video plug-in owns the player and lends it with SetPlayer before the
// player plays; it takes it back (SetPlayer(nullptr), or Hide) before the
// player goes. The player's frame signal comes from its decoding thread:
// it becomes one queued call at a time, guarded by a token that the panel
// cuts when it lets go of that player, so a late call does nothing.
//
// Owned by TDrawingForm (pnlVideoDisplay). Main thread only.

#include <QImage>
#include <QRect>
#include <cstdint>
#include <functional>
#include <memory>

class TDesktopWindow;
class TVideoPlayer;

class TVideoPanel {
public:
    // Window: where frames go (nil, or an invalid window: nothing is shown).
    explicit TVideoPanel(TDesktopWindow* Window = nullptr);
    void SetWindow(TDesktopWindow* Window) { FWindow = Window; }
    ~TVideoPanel();
    TVideoPanel(const TVideoPanel&) = delete;
    TVideoPanel& operator=(const TVideoPanel&) = delete;

    // Frames of Player are presented while shown; nil lets go of the one
    // before. Hook runs on each frame before it is shown (the FPS label).
    // Call before the player's Play: it takes the player's OnFrame.
    void SetPlayer(TVideoPlayer* Player, std::function<void(QImage& Frame)> Hook = {});
    TVideoPlayer* Player() const { return FPlayer; }

    // Starts presenting at R (window coordinates).
    void Show(const QRect& R);
    // Stops presenting and lets go of the player; the area it showed, if
    // it was shown, is filled with Background (an X pixel value, 0xRRGGBB).
    void Hide(uint32_t Background);
    // Presents the newest frame of the player now. False when there was
    // none, or the panel is hidden.
    bool PresentNewest();

    QRect Bounds;
    bool Visible = false;
    // Frames presented since the player was set.
    int64_t FramesShown = 0;

private:
    struct Link;

    TDesktopWindow* FWindow = nullptr;
    TVideoPlayer* FPlayer = nullptr;
    std::function<void(QImage&)> FHook;
    std::shared_ptr<Link> FLink;
};
