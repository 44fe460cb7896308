#pragma once
// The slideshow: the default plug-in of every monitor. On each expiry of its
// count-down it picks the next still picture of the playlist (in order, by
// day and night, or by the time in the file names), fits it into the
// monitor's viewport bitmap and brings it onto the desktop window with one
// of eight transitions or the Ken Burns motion, then restarts the particle
// overlay or the CPU meter over it. RSlideParams are its settings in the
// monitor's section ("RSlideParams.*").
//
// The picture is decoded and fitted on a worker thread (the window thread
// never decodes): ApplyWallpaper returns once the decode has started, and
// the picture comes back as a queued call; a later apply wins over one still
// decoding, whose picture is dropped. A picture that cannot be loaded is
// reported when its decode ends, and within a change the next item is tried.
// Transitions run as timed frames on the event loop (VmSlideTransition.h);
// a new change, Stop or Pause ends a running transition on its final
// picture. When the picture is final the plug-in
// reports the still (ISlideshowMonitor::StillShown) so the monitor list
// hands it to the desktop. Main thread only.

#include "PluginBase.h"
#include "VmKenBurns.h"
#include "VmSlideTransition.h"

#include "Platform/DateTime.h"
#include "QuillVcl/Graph/BkgColorParams.h"

#include <QPointer>
#include <cstdint>
#include <memory>

class QTimer;
class TFrameServerCPU;
class TMonitorExSlideHost;
class TIniFileEx;

enum TTimingType : uint8_t { ttNone, ttDayNight, ttFileName };

struct RSlideParams {
    TTimingType TimingType = ttNone;
    TSlideDirection SlideDir = sdDownTop;
    int SlideSpeed = 35;
    TDateTime SunriseTime = 7.0 / 24.0;
    TDateTime SunsetTime = 21.0 / 24.0;
    bool ShowCPU = false;

    void Reset() { *this = RSlideParams(); }
    void Save(TIniFileEx& Ini) const;
    // Defaults when "RSlideParams.TimingType" is missing; TimingType outside
    // 0..2 becomes ttNone, SlideDir outside 0..8 sdDownTop, SlideSpeed <= 0 1.
    void Load(TIniFileEx& Ini);
};

// What the slideshow needs of the monitor's wallpaper state beyond
// IMonitorState; the monitor implements it too (found by dynamic_cast).
// The monitor list's TVmMonitorEx is served by an adapter of its own;
// without either the plug-in keeps its own playlist cursor.
class ISlideshowMonitor {
public:
    virtual ~ISlideshowMonitor() = default;
    virtual int PlaylistCursor() = 0;
    virtual void SetPlaylistCursor(int Index) = 0;
    // The monitor's Wallpaper and the recent-wallpapers stack.
    virtual void WallpaperShown(TWallpaper* Wallpaper) = 0;
    // Writes Msg over the viewport (the plug-in has logged it).
    virtual void PrintError(const QString& Msg) = 0;
    // Text, calendar and hardware overlays into the viewport bitmap.
    virtual void DrawOverlays() = 0;
    // The particle overlay: configured (kind not none), running, stop, and
    // start over the viewport bitmap as its base.
    virtual bool ParticlesConfigured() = 0;
    virtual bool ParticlesActive() = 0;
    virtual void StopParticles() = 0;
    virtual void StartParticles() = 0;
    // The picture on the window is final: the list hands the still over.
    virtual void StillShown() = 0;
    // Wallpaper, shown by WallpaperShown, could not be loaded after all (nil:
    // the item is gone).
    virtual void WallpaperFailed(TWallpaper* Wallpaper) { (void)Wallpaper; }
    // Wallpaper's decoded picture is in the viewport and on its way to the
    // window (nil: the item is gone).
    virtual void WallpaperArrived(TWallpaper* Wallpaper) { (void)Wallpaper; }
};

class TPlgSlideshow : public TPluginBaseStatic {
    Q_OBJECT
public:
    static constexpr TEffectType kEffectType = efSlideShow;
    static QString ClassName() { return QStringLiteral("Slideshow"); }
    static bool ClassNeedsPlaylist() { return true; }

    TPlgSlideshow(TVmMonitor* aMonitor, bool aStarTQuillCountDown, TPowerSettings* aPowerSettings);
    ~TPlgSlideshow() override;

    bool NeedsPlaylist() const override { return true; }
    QString Name() const override { return ClassName(); }
    void ShowEditorModal() override;
    void Stop() override;
    void Pause() override;
    // Up to 10 tries per expiry; failures are logged, and the user sees one
    // box at most, for the first.
    bool ApplyNextItem() override;
    bool ApplyWallpaper(TWallpaper* aWallpaper, bool Panic, bool SkipSlideEffect) override;
    // The count-down of the day/night and file-name timings; the count-down
    // editor button only for ttNone.
    void ApplyTimingType();
    // Saves Parameters and KenBurns.Params into the monitor's section.
    void SaveParameters();

    // A transition plays now.
    bool TransitionRunning() const;
    // The picture still decodes, or a transition or the Ken Burns motion
    // still brings it on: the plug-in presents it and reports the still
    // itself when it ends.
    bool PictureInProgress() const;
    // The picture of the last apply still decodes.
    bool PictureDecoding() const { return FPending != nullptr; }
    bool PictureStillComing() const override;
    // Ends a running transition on its final picture, with the steps after it.
    void FinishTransition();

    TFrameServerCPU* CPUAnimator = nullptr;  // owned; made on first need
    TVmKenBurns* KenBurns = nullptr;         // owned
    RSlideParams Parameters;
    // Frame interval of the transitions (ms; at most 60 frames a second).
    int TransitionInterval = 17;
    // Frames the last transition presented.
    int TransitionFrames = 0;
    // Called when a picture is final on the window (tests).
    std::function<void()> OnPictureFinal;

private:
    struct RPendingApply;
    ISlideshowMonitor* Host() const;
    // The items of the running change, from the next, while tries are left.
    bool TryItems();
    // The change is over: its summary line when several items failed.
    void EndChange();
    // The fitted picture of apply Gen, back from its worker (nil: not loaded).
    void PictureArrived(uint64_t Gen, std::unique_ptr<TBitmap> Fitted, const QString& Warning);
    // The fitted picture into the viewport and onto the window.
    void ShowFitted(TBitmap* Fitted, const RBkgColorParams& BkgColor, const QString& Name, bool Panic,
                    bool SkipSlideEffect);
    void StartTransition(TSlideDirection Dir);
    // Complete: the steps after the picture run; else only preview and still.
    void EndTransition(bool Complete);
    void TransitionTick();
    // The steps after the picture is final (preview, particles, meter, still).
    void AfterPicture(bool Panic);
    void KenBurnsFrameReady();
    void KenBurnsComplete();
    void UpdateCPUAnimator(bool Panic);
    // Item: the file the fault is about (the Log comes up once for it).
    void ReportError(const QString& Msg, bool MissingFile, const QString& Item);
    // A transition shows on the desktop window even where the environment
    // draws the desktop: raised for its length, lowered by a queued call
    // once the final still has been handed over.
    void RaiseForTransition(bool On);

    std::unique_ptr<TMonitorExSlideHost> FMonitorHost;  // for a TVmMonitorEx
    std::unique_ptr<TSlideTransition> FTransition;
    QPointer<TDrawingForm> FRaisedOn;  // the form raised for the running transition
    QTimer* FTransitionTimer = nullptr;  // owned
    int FOwnCursor = 0;
    // While ApplyNextItem tries items: failures are counted, only the first shows a box.
    bool FCollectErrors = false;
    int FErrors = 0;
    int FNewErrors = 0;  // of FErrors, the ones not told before this session
    int FTriesLeft = 0;     // of the running change
    bool FInChange = false;  // ApplyWallpaper is called by the change's tries
    uint64_t FApplyGen = 0;  // the last apply's number
    std::unique_ptr<RPendingApply> FPending;  // the apply whose picture decodes
    std::shared_ptr<int> FAlive = std::make_shared<int>(0);  // expires with the plug-in
};
