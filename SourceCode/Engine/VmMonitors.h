#pragma once
// The monitor list: one TVmMonitorEx per monitor of the display, in the
// display's order, and last the expanded pseudo-monitor "$Virtual$" that
// covers the whole desktop. It owns the desktop window, the recent stack
// and the AI engine, and decides by span style how one playlist feeds the
// monitors:
// - ssClone: every physical monitor shows the same item, fitted to it;
// - ssExpand: one item over the expanded monitor;
// - ssIndiv: every physical monitor takes its own next item.
// A display with one monitor always runs ssIndiv.
//
// TMonitors holds the list, its "Monitors" section and the desktop
// coordinates; TMonitorsEx applies items, shows the panic and blank
// pictures, identifies the monitors and hands the composed picture (every
// visible viewport at its ViewPortRect on black) to the desktop: at once
// on the root window after every still change, to the environment's
// setting after it (coalesced, off the main thread), and as
// "VeloraWallpaper.bmp" at shut-down (PersistToDesktop).
//
// The monitors panel creates one TMonitorsEx, rebuilds it (CreateMonitors)
// at start-up and on DisplaysChanged. Main thread only.

#include "VmAIEngine.h"
#include "VmMonitorEx.h"
#include "VmPluginHost.h"
#include "Vcl/Classes.h"

#include <QImage>
#include <QList>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

class TDisplayWatcher;
class TDrawingForm;
class TPlayList;
class TPowerSettings;
class TRecentStack;

// "Clone wallpaper", "Expand wallpaper", "Individual wallpaper", else "Unknown".
QString SpanStyleToText(TSpanStyle Style);
// A stored ordinal; outside 0..2 gives ssClone.
TSpanStyle SpanStyleFromInt(int Value);

// Monitors placed relative to the desktop's top-left corner: each
// monitor's shifted position (never negative) and the size of the composed
// picture that holds them all.
struct RShiftedLayout {
    QList<QPoint> Positions;
    QSize DesktopSize;
};
RShiftedLayout ShiftCoordinates(const QList<QRect>& Monitors);

// The frame colour of the n-th visible monitor (from 0) when the monitors
// are identified; white from the seventh on.
TColor IdentifyColor(int N);

using TMonPromptYesNo = std::function<bool(const QString& Msg)>;

class TMonitors : public QObject, public IMonitorList {
    Q_OBJECT
public:
    // Writes "TotalWallChanged" and "SpanStyle", drops the playlist, frees
    // the monitors (each writes its section), the stack and the window.
    ~TMonitors() override;

    // Rebuilds the monitors from one snapshot of the display; tiles go on
    // Panel (asserts it, and a playlist). No monitor found: logs, asks
    // OnPromptYesNo whether to try again; No leaves the list empty.
    void CreateMonitors(QWidget* Panel);

    int Count() const { return int(FItems.size()); }
    int RealMonCount() const { return Count() - 1; }
    TVmMonitorEx* Items(int Index) const { return FItems.at(size_t(Index)).get(); }
    TVmMonitorEx* GetPrimary() const;
    TVmMonitorEx* GetExpanded() const;
    TVmMonitorEx* GetMonitor(int Index) const;
    // Case-insensitive; nil when none.
    TVmMonitorEx* FindMonitorByID(const QString& ID) const;

    QString AsText() const;
    void StopAll();
    // Writes the list's and every monitor's settings as at the end, and
    // keeps them running (the X server went away).
    void SaveSettings();
    void FreeAllPlaylistPlugins();
    // The multi-monitor dialog (MultiMonitorDialog); asserts two monitors.
    void ShowMultiMonitorConfig();
    std::function<void(TMonitors* List)> MultiMonitorDialog;

    TPlayList* Playlist() const { return FPlaylist; }
    void SetPlaylist(TPlayList* Value);
    TSpanStyle SpanStyle() const override { return FSpanStyle; }
    void SetSpanStyle(TSpanStyle Value);
    bool ShowMonitorRes() const { return FShowRes; }
    void SetShowMonitorRes(bool Value);

    TDrawingForm* DrawingForm() const { return FDrawingForm.get(); }
    TRecentStack* RecentStack() const { return FRecentStack.get(); }
    QList<TPluginBase*> Plugins() override;

    TMonPromptYesNo OnPromptYesNo;
    int TotalWallChanged = 0;
    // Stills counted in TotalWallChanged and taken back since because another
    // item replaced them before their picture came.
    int StillsWithdrawn = 0;
    TPowerSettings* PowerSettings = nullptr;  // not owned

signals:
    // The display changed (monitors added, removed, moved, resized): the
    // panel rebuilds the list.
    void DisplaysChanged();

protected:
    // Only TMonitorsEx is made.
    TMonitors();
    // Places every physical monitor from the list's own snapshot.
    void ShiftCoordinates();
    void FreeMonitors();
    // The destructor's work, once; TMonitorsEx runs it from its own
    // destructor so that the monitors go while the whole list still lives.
    void Teardown();
    void SaveListSettings();

    std::vector<std::unique_ptr<TVmMonitorEx>> FItems;

private:
    void ItemRemoved(TWallpaper* Item);

    TPlayList* FPlaylist = nullptr;
    bool FShowRes = false;
    TSpanStyle FSpanStyle = ssClone;
    std::unique_ptr<TRecentStack> FRecentStack;
    std::unique_ptr<TDrawingForm> FDrawingForm;
    std::unique_ptr<TDisplayWatcher> FWatcher;
    bool FTornDown = false;
};

class TMonitorsEx : public TMonitors {
    Q_OBJECT
public:
    TMonitorsEx();
    ~TMonitorsEx() override;

    // The next item by span style; an empty playlist stops the static
    // plug-ins' count-downs. True when an item was applied. Monitors that
    // show the panic picture get their effects back first (LeavePanic).
    bool ApplyNextItem() override;
    // The same with still items only (IsStaticImage).
    bool ApplyNextStill() override;
    void ApplyNextItemIndividually();
    // A player on M failed after its item was counted (ItemFailed): the next
    // item within the same change, by span style. Each failure of this kind
    // tries again, at most 10 times until the next change from outside.
    void MoveOnAfterFailedItem(TVmMonitorEx* M);
    // A change (the next item, or moving on after a failed one) applies now.
    bool ChangeRunning() const { return FChanging || FMovingOn; }
    void ApplyCurWallpaper(TWallpaper* Wallpaper);
    // KeepChosenEffects (the automatic change): a monitor that runs an effect
    // of its own (one that plays no playlist items, or a player chosen in
    // the effect chooser, EffectChosen) keeps it.
    void ApplyWallpaperToAllMonitors(TWallpaper* Wallpaper, bool KeepChosenEffects = false);
    // Nil returns False without events. An item whose file or folder is
    // gone is skipped with a warning (False, no events).
    bool ApplyWallpaperToMonitor(TWallpaper* Wallpaper, int MonNumber);
    bool ApplyWallpaperToMonitor(TWallpaper* Wallpaper, TVmMonitor* VmMonitor);
    void OnApplyEvent(TWallpaper* Wallpaper);
    // The panic picture on every monitor; each visible one keeps what it
    // ran (effect, item, count-down) until it leaves the panic picture.
    void ApplyPanicWallpaper();
    // Some monitor shows the panic picture.
    bool InPanic() const;
    // Every monitor that shows the panic picture gets back its effect, its
    // item and its count-down; the tiles' controls show again.
    void LeavePanic();
    // A monitor left the panic picture (a command of its own); when it was
    // the last one, OnPanicLeft.
    void MonitorLeftPanic();
    // The last monitor left the panic picture, by any road.
    std::function<void()> OnPanicLeft;
    void IdentifyMonitors();
    void BlankDesktops(const QString& Logo);
    TVmMonitorEx* FindMonitor(TWallpaper* Wallpaper) const;
    // The item's file or folder exists (a folder path ending in a blank does
    // not count).
    static bool ItemOnDisk(TWallpaper* Wallpaper);

    // The application data folder + "VeloraWallpaper.bmp".
    static QString TranscodedWallpaper();
    // Every visible viewport at its ViewPortRect on a black desktop.
    QImage ComposeDesktopPicture() const;
    // The same drawn into Target (Format_RGB32, the desktop's size): every
    // pixel is set.
    void ComposeDesktopPicture(QImage& Target) const;
    // True when Picture shows what ComposeDesktopPicture draws: the same
    // pixels, black where no viewport lies (there with any alpha, as a
    // window's never written parts hold zeros).
    bool HoldsDesktopPicture(const QImage& Picture) const;
    // Writes the composed picture as TranscodedWallpaper and makes it the
    // desktop's wallpaper (spanned). Called once at clean-up.
    void PersistToDesktop();
    // A still changed on some monitor: the composed picture goes to the
    // root window at the next turn of the event loop (several changes in
    // one turn are one hand-over), then to the environment's setting.
    void StillChanged();
    // True while a hand-over is waiting for its turn.
    bool StillPending() const { return FStillPending; }
    // The last hand-over took the desktop window's picture (tests).
    bool LastStillFromWindow() const { return FLastStillFromWindow; }
    // A visible monitor would take the next item (it runs no effect of its own).
    bool AnyMonitorTakesItems() const;

    void UpdateBatchProcessing();
    IVmAIEngine* AIEngine() const { return FAIEngine.get(); }
    // Replaces the engine (the AI subsystem's settings window, tests).
    void SetAIEngine(std::unique_ptr<IVmAIEngine> Engine);

    TNotifyEvent BeforeChange;
    TNotifyEvent AfterChange;

private:
    void HandStillOver();
    bool ApplyNext(bool StillsOnly);
    void ApplyNextItemIndividually(const std::function<TWallpaper*()>& Next);

    std::unique_ptr<IVmAIEngine> FAIEngine;
    bool FStillPending = false;
    bool FLastStillFromWindow = false;
    int FLateFailures = 0;
    bool FMovingOn = false;
    bool FChanging = false;
};
