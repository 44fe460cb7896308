#pragma once
// One monitor of the wallpaper model: who it is (device ID, name, primary
// flag, index), where it lies in physical pixels of the X screen, and where
// its picture goes on the desktop window (TDrawingForm). The monitor list
// creates one per RandR monitor plus the expanded pseudo-monitor
// "$Virtual$" that covers the whole desktop.
//
// Also here: the physical geometry reads (always physical on X11: RandR
// reports device pixels), the monitor identity functions and the screen
// report of the self-report window. Main thread only.
//
// The monitor's tile on the monitors panel is reached through IMonitorTile;
// until the panel's own tile class plugs in its factory
// (SetMonitorTileFactory), a plain stand-in tile is made.

#include "Platform/Color.h"
#include "Platform/Monitors.h"

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class QWidget;
class TBitmap;
class TDrawingForm;
class TMonitorsEx;
class TVmMonitor;

// A coordinate the monitor list has not computed yet.
constexpr int kNotComputed = -7777777;

// Where a monitor lies relative to the primary one (legacy mapping).
enum TPlacementItem : unsigned { plUnknown = 1, plPositive = 2, plLeft = 4, plTop = 8 };
using TPlacement = unsigned;

// The monitor's tile. Visible follows the monitor's Visible; MonIndex
// changes reload its frame picture.
class IMonitorTile {
public:
    virtual ~IMonitorTile() = default;
    virtual void SetTileVisible(bool Visible) = 0;
    virtual void ReloadFrame() = 0;
    // The strip and the animation panel that plug-ins put their buttons on.
    virtual QWidget* Strip() = 0;
    virtual QWidget* AnimationPanel() = 0;
    // Shows the monitor's finished picture in the tile's preview.
    virtual void UpdatePreview(const TBitmap& Viewport) { (void)Viewport; }
    // Blanks the tile's preview with Logo.
    virtual void BlankMonitor(const QString& Logo) { (void)Logo; }
    // Re-computes the tile's size (after a span style change).
    virtual void DownSize() {}
    // The monitor is being freed: the tile forgets it and goes.
    virtual void MonitorGone() {}
};
// Makes the tile of Monitor on Panel (the panel owns the tile's widget).
using TMonitorTileFactory = std::function<IMonitorTile*(TVmMonitor* Monitor, QWidget* Panel)>;
// nullptr restores the stand-in tile.
void SetMonitorTileFactory(TMonitorTileFactory Factory);

struct RPhysicalMonitorInfo {
    QRect BoundsRect;
    int Width = 0;
    int Height = 0;
    double Scale = 1.0;
    bool IsPrimary = false;
    bool IsPhysical = false;
};

struct RPhysicalDesktopInfo {
    int Width = 0;
    int Height = 0;
    int Left = 0;
    int Top = 0;
    double Scale = 1.0;
    bool IsPhysical = false;
};

// True on X11 (RandR gives physical pixels); logged once.
bool IsHighDpiApiAvailable();
// Nil logs a warning and gives the defaults.
RPhysicalMonitorInfo GetPhysicalMonitorInfo(const TMonitor* Monitor);
RPhysicalDesktopInfo GetPhysicalDesktopInfo();

// Identity: the stable unique ID and the display name (EDID name, else the
// connector). Empty for nil.
QString GetMonitorDeviceID(const TMonitor* Monitor);
QString GetMonitorDeviceName(const TMonitor* Monitor);
// The self-report's screen and monitor blocks.
QString ScreenReport();
QString ScreenReport(const TScreenInfo& Screen);

class TVmMonitor {
public:
    // Monitor nil makes the expanded pseudo-monitor. The monitor keeps a
    // copy of Monitor.
    TVmMonitor(const TMonitor* aPhysMon, TMonitorsEx* aMonitors, TDrawingForm* aDrawingForm, QWidget* Panel);
    virtual ~TVmMonitor();
    TVmMonitor(const TVmMonitor&) = delete;
    TVmMonitor& operator=(const TVmMonitor&) = delete;

    QString AsText() const;
    bool IsLandscape() const { return Width >= Height; }
    int Right() const { return Left + Width; }
    int Bottom() const { return Top + Height; }
    QRect ViewPortRect() const { return QRect(sLeft, sTop, Width, Height); }

    bool Visible() const { return FVisible; }
    void SetVisible(bool Value);
    int MonIndex() const { return FIndex; }
    void SetMonIndex(int Value);

    const TMonitor* PhysMon() const { return FPhysMon ? &*FPhysMon : nullptr; }
    bool Primary() const { return FPrimary; }
    IMonitorTile* VisMonitor() const { return FVisMonitor; }
    TMonitorsEx* Monitors() const { return FMonitors; }
    const QString& ID() const { return FID; }
    bool Expanded() const { return FExpanded; }
    const QString& FriendlyName() const { return FFriendlyName; }
    TDrawingForm* DrawingForm() const { return FDrawingForm; }
    // Expires when the monitor is freed (windows that keep the monitor
    // across the event loop hold it).
    std::weak_ptr<const int> LifeToken() const { return FAlive; }

    bool sorted = false;
    TPlacement placement = plUnknown;
    TColor BkgColor = 0;
    TBitmap* ViewportBMP = nullptr;  // created and owned by the wallpaper state
    int WindowsIndex = -1;
    bool ShowMonitorID = false;
    bool ShowMonitorRes = false;
    int Left = 0, Top = 0, Width = 0, Height = 0;
    int vLeft = 0, vTop = 0;
    int vLeft2 = kNotComputed, vTop2 = kNotComputed;
    int sTop = kNotComputed, sLeft = kNotComputed;

private:
    bool FVisible = false;
    std::optional<TMonitor> FPhysMon;
    bool FPrimary = false;
    int FIndex = 0;
    IMonitorTile* FVisMonitor = nullptr;
    QPointer<QObject> FTileObject;  // the tile, when it is a QObject
    bool FTileIsObject = false;
    std::shared_ptr<const int> FAlive = std::make_shared<const int>(0);
    TMonitorsEx* FMonitors = nullptr;
    QString FID;
    bool FExpanded = false;
    QString FFriendlyName;
    TDrawingForm* FDrawingForm = nullptr;
};
