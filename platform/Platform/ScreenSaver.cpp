/*
 * Wraps single X requests on the server's screen saver and on DPMS; each function opens an
 * XConnection, makes its calls, and closes the connection when it returns. While an XConnection is
 * open, it installs an error handler that ignores every X error. It restores the previous handler
 * only after a final XSync, so errors from the requests made in between never end the program.
 */
#include "Platform/ScreenSaver.h"

#include "Platform/Shell.h"

#include <QStandardPaths>

#include <algorithm>

#include <X11/Xlib.h>
#include <X11/extensions/dpms.h>
#include <X11/extensions/scrnsaver.h>

namespace {

int IgnoreErrors(Display*, XErrorEvent*) { return 0; }

// One connection with X errors ignored while it is open.
class XConnection {
public:
    // An empty name passes null, which makes Xlib open $DISPLAY.
    explicit XConnection(const QByteArray& name)
        : FDpy(XOpenDisplay(name.isEmpty() ? nullptr : name.constData()))
    {
        if (FDpy) FOld = XSetErrorHandler(&IgnoreErrors);
    }
    ~XConnection()
    {
        if (!FDpy) return;
        // The sync runs while errors are still ignored, so errors from requests still buffered
        // arrive under that handler.
        XSync(FDpy, False);
        XSetErrorHandler(FOld);
        XCloseDisplay(FDpy);
    }
    XConnection(const XConnection&) = delete;
    XConnection& operator=(const XConnection&) = delete;

    Display* Dpy() const { return FDpy; }

private:
    Display* FDpy;
    XErrorHandler FOld = nullptr;
};

}  // namespace

int ScreenSaverTimeout(const QByteArray& display)
{
    XConnection x(display);
    if (!x.Dpy()) return -1;
    int timeout = 0, interval = 0, blanking = 0, exposures = 0;
    // Of XGetScreenSaver's four outputs, only the time-out is used.
    XGetScreenSaver(x.Dpy(), &timeout, &interval, &blanking, &exposures);
    return timeout;
}

bool ActivateScreenSaver(const QByteArray& display)
{
    // xdg-screensaver is started with no display argument, so it is tried only for the program's
    // own display; any other display goes straight to the X request.
    if (display.isEmpty() || display == qgetenv("DISPLAY")) {
        // The desktop's own locker and saver, where the desktop has one.
        const QString tool = QStandardPaths::findExecutable(QStringLiteral("xdg-screensaver"));
        // If the tool is missing or fails to start, the X server's own saver is forced instead.
        if (!tool.isEmpty() && Shell().StartProgram(tool, {QStringLiteral("activate")}, QString()).Ok())
            return true;
    }
    XConnection x(display);
    if (!x.Dpy()) return false;
    XForceScreenSaver(x.Dpy(), ScreenSaverActive);
    return true;
}

int ScreenSaverShowing(const QByteArray& display)
{
    XConnection x(display);
    if (!x.Dpy()) return -1;
    int event = 0, error = 0;
    if (!XScreenSaverQueryExtension(x.Dpy(), &event, &error)) return -1;
    XScreenSaverInfo* info = XScreenSaverAllocInfo();
    if (!info) return -1;
    int showing = -1;
    // Any state other than ScreenSaverOn, including disabled, gives 0; a failed query keeps -1.
    if (XScreenSaverQueryInfo(x.Dpy(), DefaultRootWindow(x.Dpy()), info))
        showing = info->state == ScreenSaverOn ? 1 : 0;
    XFree(info);
    return showing;
}

TMonitorPowerResult MonitorsStandby(const QByteArray& display)
{
    XConnection x(display);
    if (!x.Dpy()) return TMonitorPowerResult::NoDisplay;
    int event = 0, error = 0;
    if (!DPMSQueryExtension(x.Dpy(), &event, &error) || !DPMSCapable(x.Dpy()))
        return TMonitorPowerResult::NoDpms;
    // DPMS must be on for a forced level to take; it stays on afterwards, as
    // the desktop's own power settings leave it.
    DPMSEnable(x.Dpy());
    DPMSForceLevel(x.Dpy(), DPMSModeStandby);
    return TMonitorPowerResult::Done;
}

bool SetScreenSaverTimeout(int seconds, const QByteArray& display)
{
    XConnection x(display);
    if (!x.Dpy()) return false;
    int timeout = 0, interval = 0, blanking = 0, exposures = 0;
    XGetScreenSaver(x.Dpy(), &timeout, &interval, &blanking, &exposures);
    // Negative seconds are clamped to 0, which turns the saver off; the interval, blanking and
    // exposure settings are written back as they were read.
    XSetScreenSaver(x.Dpy(), std::max(0, seconds), interval, blanking, exposures);
    return true;
}
