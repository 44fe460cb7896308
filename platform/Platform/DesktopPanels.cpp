// Panels of an X11 session: windows of type _NET_WM_WINDOW_TYPE_DOCK.
#include "Platform/DesktopIntegration.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

int IgnoreErrors(Display*, XErrorEvent*) { return 0; }

bool IsDock(Display* dpy, Window w, Atom typeAtom, Atom dockAtom)
{
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    bool dock = false;
    if (XGetWindowProperty(dpy, w, typeAtom, 0, 16, False, XA_ATOM, &actual, &format, &count, &after, &data) == Success
        && data) {
        if (actual == XA_ATOM && format == 32) {
            const Atom* atoms = reinterpret_cast<const Atom*>(data);
            for (unsigned long i = 0; i < count; ++i)
                dock = dock || atoms[i] == dockAtom;
        }
        XFree(data);
    }
    return dock;
}

// Docks are top-level windows, or one level below a window manager frame.
void CollectDocks(Display* dpy, Window parent, int level, Atom typeAtom, Atom dockAtom, QList<Window>& out)
{
    Window root = 0, par = 0;
    Window* kids = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(dpy, parent, &root, &par, &kids, &n))
        return;
    for (unsigned int i = 0; i < n; ++i) {
        if (IsDock(dpy, kids[i], typeAtom, dockAtom))
            out.append(kids[i]);
        else if (level == 0)
            CollectDocks(dpy, kids[i], 1, typeAtom, dockAtom, out);
    }
    if (kids)
        XFree(kids);
}

} // namespace

int SetPanelsVisible(const QByteArray& displayName, bool visible)
{
    Display* dpy = XOpenDisplay(displayName.isEmpty() ? nullptr : displayName.constData());
    if (!dpy)
        return -1;
    auto* oldHandler = XSetErrorHandler(&IgnoreErrors);
    const Atom typeAtom = XInternAtom(dpy, "_NET_WM_WINDOW_TYPE", False);
    const Atom dockAtom = XInternAtom(dpy, "_NET_WM_WINDOW_TYPE_DOCK", False);
    QList<Window> docks;
    for (int s = 0; s < ScreenCount(dpy); ++s)
        CollectDocks(dpy, RootWindow(dpy, s), 0, typeAtom, dockAtom, docks);
    for (Window w : docks) {
        if (visible)
            XMapWindow(dpy, w);
        else
            XUnmapWindow(dpy, w);
    }
    XSync(dpy, False);
    XSetErrorHandler(oldHandler);
    XCloseDisplay(dpy);
    return static_cast<int>(docks.size());
}
