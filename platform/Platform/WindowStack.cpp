/*
 * Reads and changes the state of top-level windows through Xlib on the display Qt opened.
 * Keep-above goes through _NET_WM_STATE, minimized state through WM_STATE, and the window
 * manager's _NET_CLIENT_LIST drives minimizing every other client. Each function returns 0, false
 * or nullopt when Qt runs on no X11 display. The functions that send X requests wrap them in a
 * TXErrorTrap on that display.
 */
#include "Platform/WindowStack.h"

#include <QGuiApplication>
#include <QWidget>
// Xlib after Qt: it defines Bool, None and Status as macros.
#include "Platform/X11Util.h"
#include <X11/Xatom.h>
#include <X11/Xutil.h>

namespace {

Display* QtDisplay()
{
    // qApp is null before the application object exists, and nativeInterface gives null on a
    // platform other than X11.
    auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->display() : nullptr;
}

}  // namespace

unsigned long NativeWindowOf(QWidget* Form)
{
    // winId of the top-level window is the X window id; 0 here means no X11 display or no widget.
    if (!Form || !QtDisplay()) return 0;
    return Form->window()->winId();
}

void SetWindowKeepAbove(QWidget* Form, bool OnTop)
{
    Display* dpy = QtDisplay();
    if (!Form || !dpy) return;
    QWidget* top = Form->window();
    const Window win = top->winId();
    // With only_if_exists False the atom is created when absent, so it is never None.
    const Atom state = XInternAtom(dpy, "_NET_WM_STATE", False);
    const Atom above = XInternAtom(dpy, "_NET_WM_STATE_ABOVE", False);
    TXErrorTrap trap(dpy);
    if (top->isVisible()) {
        // A mapped window asks the window manager, which owns the state.
        SendNetWmState(dpy, win, OnTop, above);
    } else {
        // An unmapped window carries the state in its property; the manager
        // reads it when the window is mapped.
        QList<Atom> atoms = ReadAtomList(dpy, win, state);
        // The above atom is removed before the optional append, so it occurs at most once;
        // PropModeReplace writes the whole list back.
        atoms.removeAll(above);
        if (OnTop) atoms.append(above);
        XChangeProperty(dpy, win, state, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(atoms.constData()), int(atoms.size()));
    }
    trap.Sync();
}

bool WindowKeepsAbove(QWidget* Form)
{
    Display* dpy = QtDisplay();
    if (!Form || !dpy) return false;
    TXErrorTrap trap(dpy);
    // This reads the property, so it reports what the manager (or SetWindowKeepAbove on an
    // unmapped window) last stored.
    const QList<Atom> atoms = ReadAtomList(dpy, Form->window()->winId(), XInternAtom(dpy, "_NET_WM_STATE", False));
    return atoms.contains(XInternAtom(dpy, "_NET_WM_STATE_ABOVE", False));
}

std::optional<bool> WindowIconic(QWidget* Form)
{
    Display* dpy = QtDisplay();
    const Window w = Window(NativeWindowOf(Form));
    if (!dpy || !w) return std::nullopt;
    TXErrorTrap trap(dpy);
    const Atom wmState = XInternAtom(dpy, "WM_STATE", False);
    Atom type = 0;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    bool iconic = false;
    // A window the manager never managed has no WM_STATE, so it reads as not iconic rather than
    // unknown.
    if (XGetWindowProperty(dpy, w, wmState, 0, 2, False, wmState, &type, &format, &n, &after, &data) == Success && data) {
        iconic = format == 32 && n >= 1 && reinterpret_cast<unsigned long*>(data)[0] == IconicState;
        XFree(data);
    }
    trap.Sync();
    return iconic;
}

bool DeiconifyWindow(QWidget* Form)
{
    // A window that is not iconic, or cannot be asked, returns false without sending anything.
    if (!WindowIconic(Form).value_or(false)) return false;
    Display* dpy = QtDisplay();
    TXErrorTrap trap(dpy);
    // Under ICCCM, mapping an iconic window asks the manager to restore it.
    XMapWindow(dpy, Window(NativeWindowOf(Form)));
    trap.Sync();
    return true;
}

int IconifyClientsExcept(unsigned long Except)
{
    Display* dpy = QtDisplay();
    if (!dpy) return 0;
    const Window root = DefaultRootWindow(dpy);
    TXErrorTrap trap(dpy);
    const QList<Window> clients = ReadWindowList(dpy, root, XInternAtom(dpy, "_NET_CLIENT_LIST", False));
    const Atom wmState = XInternAtom(dpy, "WM_STATE", False);
    int asked = 0;
    for (const Window w : clients) {
        // Except is the caller's own window, kept as it is; a 0 entry names no window.
        if (w == Except || w == 0) continue;
        XWindowAttributes a{};
        // Only viewable windows are minimized; one that fails here is skipped.
        if (!XGetWindowAttributes(dpy, w, &a) || a.map_state != IsViewable) {
            trap.Sync();  // a window gone since the list was read
            continue;
        }
        // WM_STATE is (state, icon); IconicState = 3 means minimized already.
        Atom type = 0;
        int format = 0;
        unsigned long n = 0, after = 0;
        unsigned char* data = nullptr;
        bool iconic = false;
        if (XGetWindowProperty(dpy, w, wmState, 0, 2, False, wmState, &type, &format, &n, &after, &data) == Success
            && data) {
            iconic = format == 32 && n >= 1 && reinterpret_cast<unsigned long*>(data)[0] == IconicState;
            XFree(data);
        }
        if (iconic) continue;
        // XIconifyWindow returns nonzero when the request was sent, so asked counts requests, not
        // windows that actually minimized.
        if (XIconifyWindow(dpy, w, DefaultScreen(dpy))) ++asked;
    }
    trap.Sync();
    return asked;
}
