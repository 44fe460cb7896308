#pragma once
// TMonitorsPnl: the monitors panel of the main window. It creates and owns
// the monitor list (TMonitorsEx), hands it the playlist, rebuilds the
// monitors when the displays change and restores every monitor's last
// plug-in and wallpaper. Each monitor's tile (TMonitorVis, made through the
// monitor model's tile factory) is placed and scaled like the desktop and
// the group is centred in the panel.
//
// Main thread only.

#include "Platform/Color.h"

#include <QFrame>
#include <QString>
#include <memory>

class TMonitorsEx;
class TPlayList;

class TMonitorsPnl : public QFrame {
    Q_OBJECT
public:
    explicit TMonitorsPnl(QWidget* AOwner = nullptr);
    // Frees the monitor list first.
    ~TMonitorsPnl() override;

    // nullptr after ReleaseMonitors.
    TMonitorsEx* Monitors() const { return FMonitors.get(); }
    TPlayList* Playlist() const { return FPlaylist; }
    // Binds the panel and its monitor list to a playlist; nullptr unbinds.
    void SetPlaylist(TPlayList* Value);
    TColor BkgColor() const { return FBkgColor; }
    void SetBkgColor(TColor Value);

    // Rebuilds the monitors (span style applied again, tiles laid out, every
    // monitor initialized without its plug-in); with AutoRunLastPlugin the
    // last plug-ins run again afterwards.
    void UpdateMonitors(bool AutoRunLastPlugin);
    // For every visible monitor: its last plug-in and wallpaper again (a
    // monitor without a plug-in gets the slideshow).
    void ApplyLastPlugins();
    // Lays the monitors' tiles out like the desktop, centred in the panel.
    void ArrangeTiles();
    // The shut-down's step before the playlist goes: the monitor list and its
    // monitors write their sections (their items still exist) and are freed.
    void ReleaseMonitors();

    bool ShowHints = false;
    // Frame pictures of the tiles.
    QString PortraitRes;
    QString LandscapeRes;

protected:
    void resizeEvent(QResizeEvent* Event) override;

private:
    // The monitor count of the last mismatch warned about (-1: none).
    int FWarnedCount = -1;
    TColor FBkgColor = 0x15100F;
    std::unique_ptr<TMonitorsEx> FMonitors;
    TPlayList* FPlaylist = nullptr;
};
