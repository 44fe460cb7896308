/*
 * Acts as a system tray manager on an X display over its own connection. The constructor takes the
 * tray selection and broadcasts MANAGER; ProcessEvents docks each icon whose dock request has
 * arrived into a 24-pixel override-redirect box laid out left to right; and ClickIcon clicks a box
 * centre through XTest. Docking happens only while a test calls ProcessEvents, and IconCentre
 * relies on boxes being placed in docking order and never moved.
 */
#include "support/TestTrayOwner.h"

#include "support/TestXServer.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace {
constexpr int kIconSize = 24;
// Opcode carried in data.l[1] of a tray request; only this one is acted on.
constexpr long kRequestDock = 0;
}  // namespace

TestTrayOwner::TestTrayOwner() : TestTrayOwner(TestXServer::Shared().DisplayName()) {}

TestTrayOwner::TestTrayOwner(const QByteArray& DisplayName) : FDpy(XOpenDisplay(DisplayName.constData()))
{
    Display* d = FDpy;
    const Window root = DefaultRootWindow(d);
    // A 1x1 window off the screen's edge serves only as the selection owner and holder of the
    // orientation property.
    FManager = XCreateSimpleWindow(d, root, -1, -1, 1, 1, 0, 0, 0);
    const Atom sel = XInternAtom(d, "_NET_SYSTEM_TRAY_S0", False);
    const long orientation = 0;  // horizontal
    XChangeProperty(d, FManager, XInternAtom(d, "_NET_SYSTEM_TRAY_ORIENTATION", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&orientation), 1);
    XSetSelectionOwner(d, sel, FManager, CurrentTime);
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = root;
    ev.xclient.message_type = XInternAtom(d, "MANAGER", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = CurrentTime;
    ev.xclient.data.l[1] = long(sel);
    ev.xclient.data.l[2] = long(FManager);
    // Sent to the root with StructureNotifyMask so clients watching the root for a tray manager
    // learn of this one; XSync makes the announcement go out before the constructor returns.
    XSendEvent(d, root, False, StructureNotifyMask, &ev);
    XSync(d, False);
}

TestTrayOwner::~TestTrayOwner()
{
    for (unsigned long c : FContainers)
        XDestroyWindow(FDpy, Window(c));
    XDestroyWindow(FDpy, Window(FManager));
    // Closing the connection also ends its ownership of the tray selection.
    XCloseDisplay(FDpy);
}

int TestTrayOwner::ProcessEvents()
{
    Display* d = FDpy;
    const Atom opcode = XInternAtom(d, "_NET_SYSTEM_TRAY_OPCODE", False);
    // XSync first so requests already sent by icons have reached this connection's queue before
    // XPending is checked.
    XSync(d, False);
    while (XPending(d)) {
        XEvent ev;
        XNextEvent(d, &ev);
        if (ev.type != ClientMessage || ev.xclient.message_type != opcode || ev.xclient.data.l[1] != kRequestDock)
            continue;
        // The icon's window id travels in data.l[2] of the dock request.
        const Window icon = Window(ev.xclient.data.l[2]);
        XSetWindowAttributes a{};
        a.override_redirect = True;
        a.background_pixel = 0x404040;
        // Boxes sit in one row at y = 10, 28 pixels apart; the third icon docked gets x = 10 + 2 *
        // 28 = 66.
        const int x = 10 + int(FContainers.size()) * (kIconSize + 4);
        const Window box = XCreateWindow(d, DefaultRootWindow(d), x, 10, kIconSize, kIconSize, 0, CopyFromParent,
                                         InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &a);
        XMapRaised(d, box);
        XReparentWindow(d, icon, box, 0, 0);
        XResizeWindow(d, icon, kIconSize, kIconSize);
        XMapWindow(d, icon);
        // XEMBED_EMBEDDED_NOTIFY
        XEvent n{};
        n.xclient.type = ClientMessage;
        n.xclient.window = icon;
        n.xclient.message_type = XInternAtom(d, "_XEMBED", False);
        n.xclient.format = 32;
        n.xclient.data.l[0] = CurrentTime;
        n.xclient.data.l[1] = 0;
        n.xclient.data.l[3] = long(box);
        n.xclient.data.l[4] = 0;
        XSendEvent(d, icon, False, NoEventMask, &n);
        XSync(d, False);
        FContainers.append(box);
        FDocked.append(icon);
    }
    return int(FDocked.size());
}

QPoint TestTrayOwner::IconCentre(int Index) const
{
    // Computed from Index alone, without checking it was docked. Index 2 gives (66 + 12, 10 + 12)
    // = (78, 22).
    return QPoint(10 + Index * (kIconSize + 4) + kIconSize / 2, 10 + kIconSize / 2);
}

void TestTrayOwner::ClickIcon(int Index)
{
    const QPoint p = IconCentre(Index);
    // Moves the pointer to the box centre, then presses and releases button 1 there; XSync
    // delivers the fake events before returning.
    XTestFakeMotionEvent(FDpy, DefaultScreen(FDpy), p.x(), p.y(), 0);
    XTestFakeButtonEvent(FDpy, 1, True, 0);
    XTestFakeButtonEvent(FDpy, 1, False, 0);
    XSync(FDpy, False);
}
