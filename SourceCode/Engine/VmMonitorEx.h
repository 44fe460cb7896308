#pragma once
// A monitor with its wallpaper state: the playlist it draws from and the
// item it shows, the plug-in that makes its picture, the viewport bitmap
// with the finished picture, its overlays (VmOverlays.h) and its own INI
// section, named by the monitor's ID.
//
// ApplyWallpaper is the one place where an item is put on a monitor from
// outside the plug-ins: it picks the plug-in the item needs (animated GIF,
// WebP, video, frames folder, rain drop, else the slideshow), hands still
// pictures to the static plug-in, asks the AI border fill to extend a
// picture whose shape does not match, restarts the particles and counts the
// change. Every still picture that reaches the desktop window through
// UpdateDrawForm (or StillChanged, for plug-ins that paint the window
// themselves) is handed to the desktop by the monitor list, coalesced;
// animation frames never are.
//
// Only the monitor list (VmMonitors.h) creates monitors. Main thread only.

#include "PluginBase.h"
#include "VmAIEngine.h"
#include "VmMonitor.h"
#include "VmOverlays.h"
#include "VmPluginHost.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>

class TIniFileApp;
class TPlayList;
class TPowerSettings;
class TWallpaper;

class TVmMonitorEx : public TVmMonitor, public IMonitorState {
public:
    // Monitor nil makes the expanded pseudo-monitor. Raises
    // "TVMMonitorEx.Create: aDrawingForm cannot be nil".
    TVmMonitorEx(const TMonitor* aPhysMon, TMonitorsEx* aMonitors, TPlayList* aPlaylist, TDrawingForm* aDrawingForm,
                 QWidget* Panel);
    // Writes the section (see Save) and frees the plug-in.
    ~TVmMonitorEx() override;

    // Restores the overlay settings and the last item of a known monitor and
    // creates its plug-in ("LastPlugin", default the slideshow; a stored
    // kind that is invalid or not registered logs a warning and gives the
    // slideshow). A hidden monitor gets the null plug-in.
    void Initialize(bool AutoRunLastPlugin);
    // The playlist item whose path is the saved "LastWallpaperPath".
    void LoadLastWallpaper();

    // Puts the item on this visible monitor (asserts a visible monitor, an
    // item and a plug-in). An item that needs an animated plug-in whose
    // class is not registered is skipped with a warning (False).
    bool ApplyWallpaper(TWallpaper* aWallpaper, bool SkipSlideEffect);
    // The animated plug-in an item needs (frames folder, animated GIF or
    // WebP, video, rain drop); efUnknown for a still picture.
    static TEffectType SpecialPluginOf(TWallpaper* aWallpaper);
    // ApplyWallpaper would give the item to the slideshow, which fits it
    // to the viewport (the monitor list fits such monitors at once).
    bool WillFitStill(TWallpaper* aWallpaper) const;
    // The playlist's next item on this monitor only.
    bool ApplyNextItem() override;
    // A player's late failure (a video that cannot be opened): the slideshow
    // comes back with the item shown before and the list moves on to the
    // next item within the change. Nothing when Plugin is not this
    // monitor's plug-in any more.
    void ItemFailed(TPluginBase* Plugin) override;
    // Black viewport on a hidden monitor; the panic picture on a visible one,
    // which keeps what it ran (effect, item, count-down) for LeavePanic.
    void ApplyPanicWallpaper();
    bool InPanic() const { return FPanic.has_value(); }
    // Out of the panic picture: the tile's controls show again and the
    // effect comes back with its count-down. ShowItem: the item shown before
    // comes back too (a player opens it again); otherwise the caller is about
    // to put an item on the monitor. The list hears of it (MonitorLeftPanic).
    void LeavePanic(bool ShowItem);

    // ---- plug-ins
    void CreatePlugin(TEffectType PluginType, bool AutoStart);
    void CreateNullPlugin() { CreatePlugin(efNone, false); }
    bool CanCreatePlugin(TEffectType PluginType);
    // Starts the plug-in; the item a player found itself becomes the
    // monitor's item.
    void Start();
    void StopPlugin();
    void FreeAllPlaylistPlugins();
    // The effect chooser (EffectChooser); on a hidden monitor an information box.
    void ShowPluginTypeForm();
    // The user chose the running plug-in in the effect chooser; an item's
    // player that came with the item was not chosen. The clone style's
    // changes leave a chosen player running. Another plug-in clears it.
    bool EffectChosen() const { return FEffectChosen; }
    void SetEffectChosen(bool Value) { FEffectChosen = Value; }
    // The effect chooser of the editors' unit; True when the user chose.
    static inline std::function<bool(TVmMonitorEx* Monitor)> EffectChooser;

    // ---- overlays
    void ShowCalendarSettings();
    void ShowOverlayTextSettings();
    void ShowHardwareSettings();
    void ShowParticleSettings();
    // Draws the item's picture anew with the overlays over it: decoded on a
    // worker, drawn from the event loop once it is done (after any open box
    // closed), then Then runs. Dropped, Then uncalled, when the monitor, its
    // item or its still plug-in went meanwhile or a later refresh took over;
    // with nothing to draw Then runs at once.
    void RefreshAfterOverlayChange(std::function<void()> Then = {});
    void DrawOverlays();
    IMonitorOverlays* Overlays() const { return FOverlays.get(); }

    // ---- painting
    // Draws ViewportBMP on the desktop window at (sLeft, sTop) and tells the
    // list that a still changed. Nothing without a window, or for the
    // expanded monitor outside the expand style.
    void UpdateDrawForm();
    // A still picture of this monitor reached the desktop window by another
    // road (a plug-in's own painting): the list hands it to the desktop.
    void StillChanged();
    // The slideshow could not load Wallpaper after all (nil: the item is
    // gone): when ApplyWallpaper counted it, the monitor keeps the item it
    // showed before and the change is not counted; a change moves on to the
    // next item.
    void StillFailed(TWallpaper* Wallpaper);
    // The slideshow's decoded picture of Wallpaper is in the viewport: the
    // AI border fill that ApplyWallpaper left for it runs now.
    void StillArrived(TWallpaper* Wallpaper);
    void UpdatePreviewViewport() override;
    // BkgColor with "<Velora>" centred.
    void ClearViewport();
    // Fills the viewport on the desktop window (Color < 0: BkgColor).
    void Clear(qint64 Color = -1);
    void BlankMonitor(const QString& Logo);
    void PrintError(const QString& Msg);

    // ---- items
    void DeleteWallpaper(bool Physically);
    // Forgets the current item (it leaves the playlist).
    void DropWallpaperRef();
    bool MonitorIsKnown() override;

    TWallpaper* Wallpaper() const { return FWallpaper; }
    // Stores the item and makes it the playlist's last-used item.
    void SetWallpaper(TWallpaper* Value);
    TPlayList* PlaylistGrid() const { return FPlaylist; }
    // The playlist grid's current item (the one the user selected); nil
    // with an empty playlist.
    TWallpaper* SelectedItem() const;
    // Asserts a playlist; takes its last-used item.
    void SetPlaylist(TPlayList* Value);

    // ---- IMonitorState
    std::unique_ptr<TIniFileEx> OpenIni() override;
    TWallpaperList* Playlist() override;
    IMonitorList* MonitorList() override;
    TPluginBase* Plugin() override { return FPlugin.get(); }
    TPluginBase* PluginObj() const { return FPlugin.get(); }

    // The section named by the ID; owned.
    TIniFileApp* IniFile() const { return FIniFile.get(); }
    TMonitorsEx* List() const { return Monitors(); }

    TPowerSettings* PowerSettings = nullptr;  // given by the list
    bool ShowHintRight = false;

    // What the monitor and its plug-in write when they go, written now (the
    // X server went away); both keep running.
    void SaveSettings();

private:
    // Writes "ShowHintRightClick", "LastPlugin", "LastWallpaperPath" and the
    // overlay settings.
    void Save();
    // Creates, opens and starts the item's player; False when it does not play.
    bool CreateAnimPlugin(TEffectType PluginType, TWallpaper* aWallpaper);
    // The slideshow (count-down running) in place of a player that failed;
    // Keep stays the item when it is a still.
    void FallBackToSlideshow(TWallpaper* Keep, bool AutoStart);
    // The AI border fill's replacement, on the live monitor with this ID.
    void AfterAIReplacement();
    // Asks the AI engine for a border fill of the item's picture.
    void TryAIExtension(TWallpaper* aWallpaper);
    // The viewport and the still picture shown now, for the AI border fill.
    TAIViewport AIViewport() const;
    void RestartParticles();
    // RefreshAfterOverlayChange's picture of Item (nil: it could not be
    // fitted) is here.
    void OverlayPictureArrived(TWallpaper* Item, std::unique_ptr<TBitmap> Fitted, const QString& Warning,
                               const std::function<void()>& Then);
    void PaintParticleFrame(const TBitmap& Frame);
    void FillViewport(TColor Color);

    // The user chose an effect or started one while the panic picture was
    // up: the panic is over, with what the user chose.
    void DropPanic();
    // The playlist's item with that path; nil when none.
    TWallpaper* ItemWithPath(const QString& Path) const;

    // What the panic picture put aside.
    struct RPanicMemo {
        TEffectType Effect = efSlideShow;
        QString ItemPath;     // by path: the item may leave the playlist meanwhile
        bool Running = false;  // the plug-in's status
        bool CountDown = false;  // a static plug-in's count-down ran
        bool Chosen = false;     // EffectChosen
    };
    std::optional<RPanicMemo> FPanic;
    TPlayList* FPlaylist = nullptr;
    TWallpaper* FWallpaper = nullptr;
    // The item shown before the one ApplyWallpaper gave the player now
    // running (compared only: it may have left the playlist meanwhile), and
    // whether that item was counted as a change.
    const TWallpaper* FShownBefore = nullptr;
    bool FStartCounted = false;
    // The item ApplyWallpaper counted while the slideshow decodes it, and
    // the one shown before (with its life token).
    TWallpaper* FStillCounted = nullptr;
    bool FStillFromChange = false;  // counted by a change, which then moves on
    TWallpaper* FStillBefore = nullptr;
    std::weak_ptr<const int> FStillBeforeAlive;
    // The item whose AI border fill waits for its decoded picture.
    TWallpaper* FExtendPending = nullptr;
    uint64_t FOverlayGen = 0;  // the overlay refreshes asked for
    bool FEffectChosen = false;
    std::unique_ptr<TPluginBase> FPlugin;
    std::unique_ptr<TIniFileApp> FIniFile;
    std::unique_ptr<IMonitorOverlays> FOverlays;
    std::unique_ptr<TBitmap> FViewport;
    qint64 FLogoKey = 0;  // the viewport's cache key while it holds the first logo picture untouched
};
