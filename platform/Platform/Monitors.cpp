/*
 * Reads an X display's monitor layout into a TScreenInfo: the desktop and work-area rectangles,
 * then one TMonitor per RandR 1.5 monitor, per active CRTC on older RandR, or a single
 * whole-screen monitor when neither gives any. Identify gives each monitor a connector, a device
 * id and a friendly name from its first output's EDID; ReadScreen then adds a DPI from its width
 * and a work area clipped to the desktop's, and makes the ids unique. CurrentScreen serves one
 * cached reading, which RefreshScreen replaces. TDisplayWatcher listens for RandR and root-window
 * configure events on its own connection, and after a settle delay refreshes the cache and emits
 * DisplaysChanged.
 */
#include "Platform/Monitors.h"

#include "Platform/Edid.h"

#include <QSocketNotifier>
#include "Platform/X11Util.h"
#include <X11/Xatom.h>
#include <X11/extensions/Xrandr.h>

namespace {

QString AtomName(Display* dpy, Atom a)
{
    // Atom 0 names nothing, so no request is sent to the server for it.
    if (!a)
        return QString();
    char* s = XGetAtomName(dpy, a);
    const QString out = s ? QString::fromUtf8(s) : QString();
    if (s)
        XFree(s);
    return out;
}

QString OutputName(Display* dpy, XRRScreenResources* res, RROutput output)
{
    XRROutputInfo* info = XRRGetOutputInfo(dpy, res, output);
    if (!info)
        return QString();
    // The name is copied with its explicit length before the info block is freed.
    const QString name = QString::fromUtf8(info->name, info->nameLen);
    XRRFreeOutputInfo(info);
    return name;
}

QByteArray OutputEdid(Display* dpy, RROutput output)
{
    QByteArray out;
    // True only looks up an existing atom: on a server where no output ever published EDID this
    // gives 0 and no atom is created.
    const Atom edidAtom = XInternAtom(dpy, "EDID", True);
    if (!edidAtom)
        return out;
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // Reads at most 64 32-bit units (256 bytes) without deleting the property; only 8-bit data is
    // kept, count then being its byte count.
    if (XRRGetOutputProperty(dpy, output, edidAtom, 0, 64, False, False, AnyPropertyType, &actual, &format, &count,
                             &after, &data) == Success
        && data) {
        if (format == 8)
            out = QByteArray(reinterpret_cast<const char*>(data), int(count));
        XFree(data);
    }
    return out;
}

// Only the first output gives the connector and the EDID; with no outputs or no resources the id
// falls back on the name or the monitor number.
void Identify(Display* dpy, XRRScreenResources* res, const RROutput* outputs, int n, TMonitor& m)
{
    TEdidInfo edid;
    if (n > 0 && res) {
        m.Connector = OutputName(dpy, res, outputs[0]);
        edid = ParseEdid(OutputEdid(dpy, outputs[0]));
    }
    m.DeviceID = MonitorDeviceId(&edid, m.Connector, m.Name, m.MonitorNum);
    // The name xrandr shows for the monitor (an output's own monitor is
    // named after the output); a monitor without one goes by its EDID name.
    m.FriendlyName = !m.Name.isEmpty() ? m.Name : !edid.Name.isEmpty() ? edid.Name : m.Connector;
}

// Example: 1920 px over 508 mm is 20 inches, so 96 DPI; an unknown size (0 mm) also gives 96.
int Dpi(int px, int mm)
{
    return mm > 0 ? qRound(px * 25.4 / mm) : 96;
}

}  // namespace

// The monitor flagged primary, else the first; nullptr only for an empty list, which ReadScreen
// never leaves behind.
const TMonitor* TScreenInfo::PrimaryMonitor() const
{
    for (const TMonitor& m : Monitors)
        if (m.Primary)
            return &m;
    return Monitors.isEmpty() ? nullptr : &Monitors.first();
}

// The id prefers the EDID identity (with '@' and the connector when known), then the xrandr name,
// then the connector, and last "Monitor" plus the index. Every character outside letters, digits
// and - _ . @ # + becomes '_', so "HDMI 1" gives "HDMI_1".
QString MonitorDeviceId(const TEdidInfo* edid, const QString& connector, const QString& name, int index)
{
    QString id;
    const QString edidId = edid ? EdidIdentity(*edid) : QString();
    if (!edidId.isEmpty())
        id = connector.isEmpty() ? edidId : edidId + QLatin1Char('@') + connector;
    else if (!name.isEmpty())
        id = name;
    else if (!connector.isEmpty())
        id = connector;
    else
        id = QStringLiteral("Monitor") + QString::number(index);
    for (QChar& c : id) {
        const ushort u = c.unicode();
        const bool ok = (u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || u == '-'
                        || u == '_' || u == '.' || u == '@' || u == '#' || u == '+';
        if (!ok)
            c = QLatin1Char('_');
    }
    return id;
}

void MakeDeviceIdsUnique(QList<TMonitor>& monitors)
{
    // Duplicates are counted on a copy of the original ids, so a suffix added to one does not
    // change how the others count; every holder of a shared id is suffixed, two "DP-1" becoming
    // "DP-1#0" and "DP-1#1".
    QStringList original;
    for (const TMonitor& m : monitors)
        original.append(m.DeviceID);
    for (int i = 0; i < monitors.size(); ++i)
        if (original.count(original[i]) > 1)
            monitors[i].DeviceID += QLatin1Char('#') + QString::number(i);
}

namespace {
void ReadScreen(Display* dpy, TScreenInfo& out);
}

TScreenInfo ReadScreenInfo(const QByteArray& display)
{
    TScreenInfo out;
    Display* dpy = OpenX11Display(display);
    // The result is returned as constructed when the display cannot be opened, since only
    // ReadScreen sets Valid.
    if (!dpy)
        return out;
    ReadScreen(dpy, out);
    XCloseDisplay(dpy);
    return out;
}

namespace {

void ReadScreen(Display* dpy, TScreenInfo& out)
{
    TXErrorTrap trap(dpy);
    out.Valid = true;
    const int scr = DefaultScreen(dpy);
    const Window root = RootWindow(dpy, scr);
    out.DesktopRect = QRect(0, 0, DisplayWidth(dpy, scr), DisplayHeight(dpy, scr));
    const QList<long> wa = ReadCardinals(dpy, root, XInternAtom(dpy, "_NET_WORKAREA", False), 4);
    // Only a full set of four values (x, y, width, height) is used; otherwise the work area is the
    // whole desktop.
    out.WorkareaRect = wa.size() == 4 ? QRect(int(wa[0]), int(wa[1]), int(wa[2]), int(wa[3])) : out.DesktopRect;

    int evBase = 0, errBase = 0, major = 0, minor = 0;
    const bool randr = XRRQueryExtension(dpy, &evBase, &errBase) && XRRQueryVersion(dpy, &major, &minor);
    XRRScreenResources* res = randr ? XRRGetScreenResourcesCurrent(dpy, root) : nullptr;
    // XRRGetMonitors needs RandR 1.5; a major version above 1 counts as new enough whatever its
    // minor.
    if (randr && (major > 1 || minor >= 5)) {
        int n = 0;
        // True asks for the active monitors only.
        XRRMonitorInfo* mons = XRRGetMonitors(dpy, root, True, &n);
        for (int i = 0; i < n; ++i) {
            TMonitor m;
            m.MonitorNum = i;
            m.Name = AtomName(dpy, mons[i].name);
            m.BoundsRect = QRect(mons[i].x, mons[i].y, mons[i].width, mons[i].height);
            m.Primary = mons[i].primary != 0;
            m.SizeMM = QSize(mons[i].mwidth, mons[i].mheight);
            Identify(dpy, res, mons[i].outputs, mons[i].noutput, m);
            out.Monitors.append(m);
        }
        if (mons)
            XRRFreeMonitors(mons);
    } else if (res) {
        // Before RandR 1.5: one monitor per active CRTC.
        const RROutput primary = XRRGetOutputPrimary(dpy, root);
        for (int c = 0; c < res->ncrtc; ++c) {
            XRRCrtcInfo* crtc = XRRGetCrtcInfo(dpy, res, res->crtcs[c]);
            if (!crtc)
                continue;
            // A CRTC with mode 0 or no outputs is off and yields no monitor; MonitorNum therefore
            // counts only the monitors kept.
            if (crtc->mode != 0 && crtc->noutput > 0) {
                TMonitor m;
                m.MonitorNum = int(out.Monitors.size());
                m.BoundsRect = QRect(crtc->x, crtc->y, int(crtc->width), int(crtc->height));
                // Cloned outputs share a CRTC, which is primary when any of them is the primary
                // output.
                for (int o = 0; o < crtc->noutput; ++o)
                    m.Primary = m.Primary || crtc->outputs[o] == primary;
                if (XRROutputInfo* oi = XRRGetOutputInfo(dpy, res, crtc->outputs[0])) {
                    m.SizeMM = QSize(int(oi->mm_width), int(oi->mm_height));
                    XRRFreeOutputInfo(oi);
                }
                m.Name = OutputName(dpy, res, crtc->outputs[0]);
                Identify(dpy, res, crtc->outputs, crtc->noutput, m);
                out.Monitors.append(m);
            }
            XRRFreeCrtcInfo(crtc);
        }
    }
    if (res)
        XRRFreeScreenResources(res);
    // With no RandR or no active monitor, one monitor covers the whole screen, sized by the core
    // protocol's millimetres and identified without outputs.
    if (out.Monitors.isEmpty()) {
        TMonitor m;
        m.Name = QStringLiteral("Screen");
        m.BoundsRect = out.DesktopRect;
        m.Primary = true;
        m.SizeMM = QSize(DisplayWidthMM(dpy, scr), DisplayHeightMM(dpy, scr));
        Identify(dpy, nullptr, nullptr, 0, m);
        out.Monitors.append(m);
    }
    bool anyPrimary = false;
    for (TMonitor& m : out.Monitors) {
        // The DPI comes from the horizontal size only.
        m.PixelsPerInch = Dpi(m.BoundsRect.width(), m.SizeMM.width());
        const QRect work = m.BoundsRect.intersected(out.WorkareaRect);
        // A monitor that the single work-area rectangle does not reach keeps its full bounds: a
        // monitor at x 1920 to 3840 with a work area of 0,0,1920,1050 has an empty intersection.
        m.WorkareaRect = work.isEmpty() ? m.BoundsRect : work;
        anyPrimary = anyPrimary || m.Primary;
    }
    if (!anyPrimary)
        out.Monitors.first().Primary = true;
    MakeDeviceIdsUnique(out.Monitors);
    // Monitors holds at least one entry here, so PrimaryMonitor returns a monitor.
    out.PixelsPerInch = out.PrimaryMonitor()->PixelsPerInch;
}
TScreenInfo& CachedScreen()
{
    // Read on first use; RefreshScreen assigns over this same object, so a reference taken from
    // CurrentScreen stays valid and sees the new values.
    static TScreenInfo info = ReadScreenInfo();
    return info;
}
}  // namespace

const TScreenInfo& CurrentScreen()
{
    return CachedScreen();
}

void RefreshScreen()
{
    CachedScreen() = ReadScreenInfo();
}

TDisplayWatcher::TDisplayWatcher(const QByteArray& display, QObject* parent)
    : QObject(parent)
{
    // Each event burst restarts this single-shot timer, so the screen is read again once,
    // kSettleMs after the last change.
    FSettle.setSingleShot(true);
    FSettle.setInterval(kSettleMs);
    connect(&FSettle, &QTimer::timeout, this, [this] {
        RefreshScreen();
        emit DisplaysChanged();
    });
    Display* dpy = OpenX11Display(display);
    // Without its own connection, or without RandR below, the watcher gets no events and never
    // refreshes.
    if (!dpy)
        return;
    int errBase = 0;
    if (!XRRQueryExtension(dpy, &FEventBase, &errBase)) {
        XCloseDisplay(dpy);
        return;
    }
    FDisplay = dpy;
    XRRSelectInput(dpy, DefaultRootWindow(dpy),
                   RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask | RROutputChangeNotifyMask
                       | RROutputPropertyNotifyMask);
    // Monitors set by clients (xrandr --setmonitor) send no RandR event, but
    // the tool configures the root window.
    XSelectInput(dpy, DefaultRootWindow(dpy), StructureNotifyMask);
    XFlush(dpy);
    // Qt's event loop watches the connection's socket and calls Drain when it is readable.
    auto* notifier = new QSocketNotifier(ConnectionNumber(dpy), QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &TDisplayWatcher::Drain);
}

TDisplayWatcher::~TDisplayWatcher()
{
    if (FDisplay)
        XCloseDisplay(static_cast<Display*>(FDisplay));
}

void TDisplayWatcher::Drain()
{
    auto* dpy = static_cast<Display*>(FDisplay);
    bool changed = false;
    // Every pending event is consumed in one go, so a burst leads to one timer start rather than
    // one per event.
    while (XPending(dpy)) {
        XEvent ev;
        XNextEvent(dpy, &ev);
        if (ev.type == FEventBase + RRScreenChangeNotify) {
            // Keeps this connection's Xlib idea of the screen size current.
            XRRUpdateConfiguration(&ev);
            changed = true;
        } else if (ev.type == FEventBase + RRNotify || ev.type == ConfigureNotify) {
            changed = true;
        }
    }
    if (changed)
        FSettle.start();
}
