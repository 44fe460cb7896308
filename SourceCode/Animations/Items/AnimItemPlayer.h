#pragma once
// The part the animated GIF, animated WebP and frames-folder plug-ins share:
// a playlist item opened into an animation source (AnimSource.h), played
// on the frame timer. Frames come scaled to the output size and laid on
// the background by the source's worker; the window thread only copies
// each one onto the desktop window at its place. The monitor's viewport
// bitmap holds frame 0, the still picture of the monitor's tile. After
// showing frame n the timer waits DelayAfter(n); the next index
// is NextIndex(n). A streamed frame not decoded yet keeps the picture and
// looks again soon; one that cannot be decoded is passed over.
//
// The concrete plug-in opens the item (Open, with its own log lines),
// builds its source with BuildSource and calls StartPlaying from Start.
// Main thread only.

#include "AnimSource.h"
#include "PluginBase.h"

#include <QList>
#include <QSize>
#include <atomic>
#include <functional>
#include <memory>

class TPlayList;
class TWallpaperList;

class TAnimItemPlayer : public TPluginBaseAnim, public IOpensItem {
    Q_OBJECT
public:
    TAnimItemPlayer(TVmMonitor* aMonitor, TEffectType aEffectType);
    ~TAnimItemPlayer() override;

    // Inherited stop; the next frame is 0 again.
    void Stop() override;
    void DrawNextFrame(QObject* Sender) override;

    // The source being played; nil before a successful Open.
    TAnimSource* Source() const { return FSource.get(); }
    // The frame last shown, at output size.
    const TBitmap& CurFrame() const { return FCurFrame; }

    unsigned iCurFrame = 0;  // the next frame to show
    int DrawPosX = -77;      // top-left of the frame on the desktop window
    int DrawPosY = -77;
    int FrameWidth = 0;      // the animation's (or frame 0's) size
    int FrameHeight = 0;
    bool FFwdDirection = true;  // pendulum direction

protected:
    // Frames are decoded on the source's worker and kept once decoded when
    // all fit kKeepAllBytes and the budget, otherwise streamed with
    // KeepRecent shown frames kept. Every frame is scaled to
    // OutputSize (ScalesFrames) and laid on the item's background on the
    // worker. A live shared source of Key prepared alike is taken as it is.
    // Frame 0 is the worker's first; one that cannot be decoded shows as
    // FirstFrameError when played. OnBadFrame and FirstError: unused (a
    // later frame that cannot be decoded is passed over when its turn comes).
    // When FrameWidth x FrameHeight is empty, frame 0's size is taken.
    std::shared_ptr<TAnimSource> BuildSource(std::unique_ptr<IFrameDecoder> Decoder, const QString& Key,
                                             int KeepRecent,
                                             const std::function<void(int Index, const QString& Error)>& OnBadFrame,
                                             QString& FirstError);
    // The error line (the file follows) when frame 0 cannot be decoded.
    virtual QString FirstFrameError() const { return QStringLiteral("Cannot decode the first frame: "); }
    void SetSource(std::shared_ptr<TAnimSource> Source);
    void DropSource();

    // The frame after Shown; Forward is the direction state (pendulum).
    virtual int NextIndex(int Shown, bool& Forward) const;
    // False: frames show at their own size (already fitted), top-left at
    // the draw position.
    virtual bool ScalesFrames() const { return true; }
    // Milliseconds frame Shown stays.
    virtual int DelayAfter(int Shown, const TAnimFrame& Frame) = 0;
    // The size frames are shown at.
    virtual QSize OutputSize() = 0;
    // Frames the source should decode ahead.
    virtual int LookAhead() const { return 3; }

    // Places the frame (output size centred; X not left of the viewport),
    // sizes CurFrame. ComputeCenterAndZoom of the GIF and WebP plug-ins.
    void PlaceFrame();
    // Inherited start, placing, the first interval, the background (Blank:
    // fill with BlankColor) and the tile's buttons.
    bool StartPlaying(bool Blank, TColor BlankColor, int FirstInterval);
    // The average colour of frame 0 (black when there is none).
    TColor AverageColorOfFirst();
    // The playlist's next item of a kind after its cursor (which moves
    // there), through the monitor's playlist grid, or from the start of its
    // list when it has no grid; nil when none.
    TWallpaper* NextPlaylistItem(TWallpaper* (TPlayList::*Grid)(), TWallpaper* (TWallpaperList::*List)(int&));
    // The playlist grid's current item (the one the user selected); none
    // without a grid or with an empty one.
    TWallpaper* ChosenPlaylistItem();
    // The item's delay override: the fdUser value, or -1 with fdAuto.
    int UserDelay() const;
    // How long Frame stays: the item's override, else its own played delay.
    int ItemDelay(const TAnimFrame& Frame) const;

    // The steps an Open shares: stop and drop what played, aim at the item.
    void BeginOpen(TWallpaper* aWallpaper);
    // Logs Line as an error, stops and forgets the item; False.
    bool OpenFailed(const QString& Line);
    // Plays Source; its frame 0, once prepared, is the still picture.
    void UseOpenedSource(std::shared_ptr<TAnimSource> Source);
    // False: the item's UseAverageClr does not apply (frames folders).
    virtual bool UsesAverageColor() const { return true; }
    // StartPlaying with the item's background and frame 0's delay.
    bool StartOpenedItem();

private:
    void ShowFrame(const TAnimFrame& Frame);
    // The viewport bitmap with the frame, presented whole (the still).
    void Compose();
    // The frame alone onto the desktop window, within the viewport.
    void Present();
    QString PrepKey() const;
    // Scales to OutputSize and lays on the item's background (frame 0's
    // average colour, found by the worker, when the item asks for it).
    TFramePrep MakePrep();

    bool FStillPending = false;
    static constexpr uint32_t kUnknownColor = 0xFFFFFFFFu;
    std::shared_ptr<std::atomic<uint32_t>> FAverage;

    std::shared_ptr<TAnimSource> FSource;
    TBitmap FCurFrame;
    TColor FBack = 0;
};

// A frame's own delay as played: under 10 ms it shows for 100 ms.
int PlayedDelay(int FileDelayMs);
// The average colour of a picture (any thread).
TColor AverageColorOf(const QImage& Img);
