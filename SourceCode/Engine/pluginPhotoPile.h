#pragma once
// The photo pile: the second still-picture plug-in. Instead of one
// wallpaper it lays a grid of framed, slightly turned thumbnails of the
// playlist items after the cursor over a background picture (none, the item
// under the cursor or a file of the user's, optionally blurred) in the
// monitor's viewport bitmap. Every expiry of its count-down builds the next
// pile from where the last one stopped. RPhotoPileParams are its settings in
// the monitor's section.
//
// A build walks the cells at once (the playlist cursor moves at once) and
// returns; the background and the thumbnails are decoded, framed and turned
// on the thread pool, and each photo is blended into the viewport and shown
// on the desktop window on the main thread as it arrives, in cell order, so
// the pile grows visibly. While it grows the monitor counts as animating for
// the desktop window; when the last photo is placed the monitor's steps
// after a still run (overlays, particles, the still handed to the desktop)
// and OnPileComplete fires. A new build, Stop or the plug-in's end cancels
// a running one: late results do nothing. Main thread only.

#include "PluginBase.h"
#include "pluginPhotoPileTypes.h"

#include <QRect>
#include <functional>
#include <memory>

class TMonitorExPileHost;
struct RPileBuild;

// What the pile needs of the monitor's wallpaper state beyond IMonitorState;
// a monitor may implement it (found by dynamic_cast); the monitor list's
// TVmMonitorEx is served by an adapter. Without either the plug-in keeps its
// own playlist cursor and clears the viewport itself.
class IPhotoPileMonitor {
public:
    virtual ~IPhotoPileMonitor() = default;
    virtual int PlaylistCursor() = 0;
    virtual void SetPlaylistCursor(int Index) = 0;
    // The viewport bitmap in the background colour with the program's mark.
    virtual void ClearViewport() = 0;
    // Text, calendar and hardware overlays into the viewport bitmap.
    virtual void DrawOverlays() = 0;
    virtual bool ParticlesConfigured() = 0;
    virtual bool ParticlesActive() = 0;
    virtual void StopParticles() = 0;
    // Starts the particles (or lets running ones take) the viewport as base.
    virtual void StartParticles() = 0;
    // The picture on the window is final: the list hands the still over.
    virtual void StillShown() = 0;
};

class TPlgPhotoPile : public TPluginBaseStatic {
    Q_OBJECT
public:
    static constexpr TEffectType kEffectType = efPhotoPile;
    static QString ClassName() { return QStringLiteral("PhotoPile"); }
    static bool ClassNeedsPlaylist() { return true; }

    // Loads Parameters from the section of a known monitor, else resets them.
    TPlgPhotoPile(TVmMonitor* aMonitor, bool aStarTQuillCountDown, TPowerSettings* aPowerSettings);
    ~TPlgPhotoPile() override;

    bool NeedsPlaylist() const override { return true; }
    QString Name() const override { return ClassName(); }
    // The "Photo Pile" dialog, without an apply handler.
    void ShowEditorModal() override;
    // Stops the count-down and cancels a growing pile (its photos so far stay).
    void Stop() override;
    void Pause() override;
    // The base gate, then BuildPile.
    bool ApplyNextItem() override;
    // Ignores its arguments: builds a pile from the playlist cursor.
    bool ApplyWallpaper(TWallpaper* aWallpaper, bool Panic, bool SkipSlideEffect) override;

    // Starts a new pile (cancelling a growing one). False without drawing
    // anything for an empty playlist (count-down stopped, "The playlist is
    // empty!"), a cell smaller than a pixel, or a video or audio file as
    // background (information box). True when the pile started.
    bool BuildPile();
    // A pile is still growing.
    bool Growing() const { return FBuild != nullptr; }
    // Writes Parameters into the monitor's section.
    void SaveParameters();

    // Photos placed by the last build (final when OnPileComplete fires).
    int Count = 0;
    RPhotoPileParams Parameters;
    // Fires when a pile is complete (all photos placed).
    std::function<void()> OnPileComplete;
    // Fires after each photo is placed (tests: the pile grows).
    std::function<void(int Cell, const QRect& Where)> OnPhotoPlaced;

private:
    friend struct RPileBuild;
    IPhotoPileMonitor* Host() const;
    // Cancels a growing pile; Handover shows what is there as the still.
    void Cancel(bool Handover);
    void BackgroundReady(int Generation, const QImage& Background);
    void PhotoReady(int Generation, int Cell, const QImage& Photo);
    void PlaceReadyPhotos();
    void Complete();
    // Copies a part of the viewport bitmap to the desktop window and shows it.
    void ShowOnWindow(const QRect& ViewportPart);
    void ClearViewport();

    std::unique_ptr<TMonitorExPileHost> FMonitorHost;  // for a TVmMonitorEx
    std::unique_ptr<RPileBuild> FBuild;
    int FGeneration = 0;
    int FOwnCursor = 0;
    bool FAnimating = false;
    // Expires with the plug-in: late results of the workers do nothing.
    std::shared_ptr<int> FAlive = std::make_shared<int>(0);
};
