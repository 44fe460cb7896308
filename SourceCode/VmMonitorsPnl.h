#pragma once
// TMonitorsPnl: the monitors panel of the main window. It creates and owns
// the monitor list (TMonitorsEx), hands it the playlist, rebuilds the
// monitors when the displays change and restores every monitor's last
// plug-in and wallpaper. The monitor tiles plug into it through the
// monitor model's tile factory (VmMonitor.h); until then each monitor has
// the stand-in tile.
//
// Main thread only.

#include "Platform/Color.h"

#include <QFrame>
#include <QHash>
#include <QImage>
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
    // The map of the monitors with what each shows (until the tiles come).
    void paintEvent(QPaintEvent* Event) override;

private:
    // The previews drawn last: the viewport picture's key and its scaled copy.
    struct RPreview {
        qint64 Key = 0;
        QImage Scaled;
    };
    // True when a monitor's picture changed since the last paint.
    bool PreviewsChanged() const;

    QHash<QString, RPreview> FPreviews;  // by monitor ID
    TColor FBkgColor = 0x15100F;
    std::unique_ptr<TMonitorsEx> FMonitors;
    TPlayList* FPlaylist = nullptr;
};
