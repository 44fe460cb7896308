#include "Platform/WindowState.h"

#include <QGuiApplication>
#include <QWidget>
// Xlib after Qt: it defines Bool, None and Status as macros.
#include "Platform/X11Util.h"
#include <X11/Xatom.h>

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
        SendNetWmState(dpy, win, Skip, skip);
    } else if (Skip) {
        XChangeProperty(dpy, win, state, XA_ATOM, 32, PropModeAppend, reinterpret_cast<const unsigned char*>(&skip), 1);
    }
    XFlush(dpy);
}
