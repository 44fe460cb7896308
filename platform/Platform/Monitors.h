#pragma once
// The monitors of the X11 display in physical pixels, from XRandR: one entry
// per RandR monitor in the server's order (RandR 1.5 XRRGetMonitors), else
// one per active CRTC, else the whole screen. Each carries a device ID that
// stays the same between runs and is unique in the list (EDID maker,
// product and serial plus the connector, else the monitor's name), fit for
// an INI section name. TDisplayWatcher turns RandR change events into one
// DisplaysChanged signal.
//
// Main thread only. Reads open their own short connection to the display.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QRect>
#include <QSize>
#include <QString>
#include <QTimer>

struct TEdidInfo;

struct TMonitor {
    int MonitorNum = 0;      // position in the list
    QString Name;            // RandR monitor name ("DP-1", or a --setmonitor name)
    QString Connector;       // the first output's name; empty when it has none
    QString DeviceID;        // stable, unique, never empty
    QString FriendlyName;    // Name, else the EDID monitor name, else the connector
    QRect BoundsRect;        // physical pixels of the X screen
    QRect WorkareaRect;      // BoundsRect minus the panels (_NET_WORKAREA)
    bool Primary = false;
    int PixelsPerInch = 96;  // from the reported millimetres, 96 when unknown
    QSize SizeMM;
};

struct TScreenInfo {
    bool Valid = false;      // False: no display could be opened
    QList<TMonitor> Monitors;
    QRect DesktopRect;       // the X screen
    QRect WorkareaRect;      // _NET_WORKAREA of the current desktop, else DesktopRect
    int PixelsPerInch = 96;  // the primary monitor's
    const TMonitor* PrimaryMonitor() const;
};

// Reads the monitors of Display (empty: $DISPLAY).
TScreenInfo ReadScreenInfo(const QByteArray& display = QByteArray());

// The process-wide screen information, read on first use and again by
// RefreshScreen() (the display watcher calls it before it signals).
const TScreenInfo& CurrentScreen();
void RefreshScreen();

// ID of a monitor: the EDID identity + "@" + connector, else the monitor
// name, else the connector, else "Monitor" + index; characters an INI
// section name cannot hold become "_".
QString MonitorDeviceId(const TEdidInfo* edid, const QString& connector, const QString& name, int index);
// Makes the IDs of a list distinct: a repeated ID gets "#" + its index.
void MakeDeviceIdsUnique(QList<TMonitor>& monitors);

// Watches the display for RandR changes (monitors added, removed, moved,
// resolution) and signals once per burst of events.
class TDisplayWatcher : public QObject {
    Q_OBJECT
public:
    explicit TDisplayWatcher(const QByteArray& display = QByteArray(), QObject* parent = nullptr);
    ~TDisplayWatcher() override;
    bool Active() const { return FDisplay != nullptr; }
    // Events closer than this are one change (ms).
    static constexpr int kSettleMs = 250;

signals:
    void DisplaysChanged();

private:
    void Drain();
    void* FDisplay = nullptr;
    int FEventBase = 0;
    QTimer FSettle;
};
