// Panels of an X11 session: windows of type _NET_WM_WINDOW_TYPE_DOCK.
#include "Platform/DesktopIntegration.h"

#include "Platform/X11Util.h"

namespace {

// Docks are top-level windows, or one level below a window manager frame.
void CollectDocks(Display* dpy, Window parent, int level, Atom typeAtom, Atom dockAtom, QList<Window>& out)
{
    for (Window w : ChildWindows(dpy, parent)) {
        // A window whose _NET_WM_WINDOW_TYPE list holds the dock atom is taken as it is; its
        // children are not searched, so only non-dock top-level windows are descended into.
        if (ReadAtomList(dpy, w, typeAtom).contains(dockAtom))
            out.append(w);
        else if (level == 0)
            CollectDocks(dpy, w, 1, typeAtom, dockAtom, out);
    }
}

} // namespace

int SetPanelsVisible(const QByteArray& displayName, bool visible)
{
    Display* dpy = OpenX11Display(displayName);
    if (!dpy)
        return -1;
    QList<Window> docks;
    {
        TXErrorTrap trap(dpy);
        const Atom typeAtom = XInternAtom(dpy, "_NET_WM_WINDOW_TYPE", False);
        const Atom dockAtom = XInternAtom(dpy, "_NET_WM_WINDOW_TYPE_DOCK", False);
        // Every screen's root is searched, so docks of all screens end up in the one list.
        for (int s = 0; s < ScreenCount(dpy); ++s)
            CollectDocks(dpy, RootWindow(dpy, s), 0, typeAtom, dockAtom, docks);
        for (Window w : docks) {
            if (visible)
                XMapWindow(dpy, w);
            else
                XUnmapWindow(dpy, w);
        }
        // The result of Sync is not checked: the count includes docks whose map or unmap request
        // failed.
        trap.Sync();
    }
    // The trap's scope closes first, so it finishes on an open connection.
    XCloseDisplay(dpy);
    return static_cast<int>(docks.size());
}
