#include "Platform/WindowState.h"

#include <QGuiApplication>
#include <QWidget>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

void SetWindowSkipTaskbar(QWidget* Form, bool Skip)
{
    if (!Form) return;
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->display()) return;
    Display* dpy = x11->display();
    const Window win = Form->winId();
    const Atom state = XInternAtom(dpy, "_NET_WM_STATE", False);
    const Atom skip = XInternAtom(dpy, "_NET_WM_STATE_SKIP_TASKBAR", False);
    // A mapped window asks the window manager; an unmapped one carries the
    // state in its property, which the manager reads when it maps it.
    if (Form->isVisible()) {
        XEvent ev{};
        ev.xclient.type = ClientMessage;
        ev.xclient.window = win;
        ev.xclient.message_type = state;
        ev.xclient.format = 32;
        ev.xclient.data.l[0] = Skip ? 1 : 0;  // _NET_WM_STATE_ADD / _REMOVE
        ev.xclient.data.l[1] = long(skip);
        ev.xclient.data.l[3] = 1;             // from a normal application
        XSendEvent(dpy, DefaultRootWindow(dpy), False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
    } else if (Skip) {
        XChangeProperty(dpy, win, state, XA_ATOM, 32, PropModeAppend, reinterpret_cast<const unsigned char*>(&skip), 1);
    }
    XFlush(dpy);
}
