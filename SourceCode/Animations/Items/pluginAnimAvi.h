#pragma once
// "Video": plays a video item of the playlist on one monitor, looped, with
// sound (Platform/VideoPlayer.h). The player opens the file, decodes on its
// own threads and scales each picture to the viewport for the aspect mode;
// the drawing
// form's video panel (VmVideoPanel.h) takes its frames from the one-slot
// mailbox and presents them at the viewport, while the monitor's viewport
// bitmap and tile show "Playing video". Volume ("VideoVolume", 0..128, default
// 60) and aspect ratio ("AspectRatio": 0 keep, -1 fill, else forced) are
// global, in the program INI's section "Monitors". A video plays on the
// primary monitor only, one at a time (the monitor list sees to that).
// Main thread only.

#include "PluginBase.h"

#include <QImage>
#include <memory>

class TVideoPlayer;

class TPlgAnimAvi : public TPluginBaseAnim, public IOpensItem {
    Q_OBJECT
public:
    static constexpr TEffectType kEffectType = efAnimAvi;
    static QString ClassName() { return QStringLiteral("Video"); }
    static bool ClassNeedsPlaylist() { return true; }

    explicit TPlgAnimAvi(TVmMonitor* aMonitor);
    // Stops, redraws the other monitors' pictures and blanks its own.
    ~TPlgAnimAvi() override;

    QString Name() const override { return ClassName(); }
    bool NeedsPlaylist() const override { return ClassNeedsPlaylist(); }
    // The "Video settings" dialog.
    void ShowEditorModal() override;
    // False with "Video file not found: " for a missing file; otherwise
    // shows "Playing video" as the monitor's still picture.
    bool Open(TWallpaper* aWallpaper) override;
    // Without an opened item: the item given when it is a video, else the
    // playlist's selected video, else its next one. The player opens the
    // file on its own thread: True once it is on its way. A file it cannot
    // open is told later on the main thread: "External video player error: "
    // is logged, the plug-in stops and its monitor hears of the failed item
    // (IMonitorState::ItemFailed), unless the plug-in was stopped, started
    // again or ended meanwhile.
    bool Start() override;
    void Stop() override;
    void Pause() override;
    void Resume() override;
    void TogglePause();
    // Presents the newest frame of the player at the viewport, if any.
    void DrawNextFrame(QObject* Sender) override;

    void SetVolume(int Volume);
    int Volume() const { return FVolume; }
    void SetAspectRatio(double Ratio);
    double AspectRatio() const { return FAspectRatio; }
    void SaveToIni();
    void LoadFromIni();

    TVideoPlayer* Player() const { return FPlayer.get(); }
    bool IsOpen() const { return FOpen; }
    // The video's picture size, once the first frame is shown.
    int FrameWidth = 0;
    int FrameHeight = 0;
    // Frames presented so far.
    int64_t FramesShown = 0;

private:
    // Each frame on its way to the drawing form's video panel: FPS
    // bookkeeping and label.
    void FramePresenting(QImage& Frame);
    void ReleasePanel();
    // The player could not open the item (main thread, this start's token
    // alive): logs, stops and tells the monitor, which may end this plug-in.
    void StartFailed(const QString& Error);

    bool FOpen = false;
    int FVolume = 60;
    double FAspectRatio = 0;
    std::unique_ptr<TVideoPlayer> FPlayer;
    // Lives as long as the player's current start: a failure queued by an
    // earlier start, or after Stop, finds it gone.
    std::shared_ptr<int> FStartToken;
};
