#include "Platform/X11Util.h"

#include <X11/Xatom.h>

namespace {
TXErrorTrap* gTrap = nullptr;
}

TXErrorTrap::TXErrorTrap(Display* dpy)
    : FDisplay(dpy), FOuter(gTrap)
{
    if (FDisplay)
        XSync(FDisplay, False);  // earlier errors are not ours
    gTrap = this;
    FOld = XSetErrorHandler(&TXErrorTrap::Handler);
}

TXErrorTrap::~TXErrorTrap()
{
    if (FDisplay)
        XSync(FDisplay, False);
    XSetErrorHandler(FOld);
    gTrap = FOuter;
}

int TXErrorTrap::Handler(Display*, XErrorEvent* e)
{
    if (gTrap)
        gTrap->FError = e->error_code;
    return 0;
}

bool TXErrorTrap::Sync()
{
    if (FDisplay)
        XSync(FDisplay, False);
    const bool ok = FError == 0;
    FError = 0;
    return ok;
}

Display* OpenX11Display(const QByteArray& name)
{
    return XOpenDisplay(name.isEmpty() ? nullptr : name.constData());
}

QList<Atom> ReadAtomList(Display* dpy, Window w, Atom property)
{
    QList<Atom> out;
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(dpy, w, property, 0, 32, False, XA_ATOM, &actual, &format, &count, &after, &data) == Success
        && data) {
        if (actual == XA_ATOM && format == 32) {
            const Atom* atoms = reinterpret_cast<const Atom*>(data);
            for (unsigned long i = 0; i < count; ++i)
                out.append(atoms[i]);
        }
        XFree(data);
    }
    return out;
}

QList<long> ReadCardinals(Display* dpy, Window w, Atom property, long maxCount)
{
    QList<long> out;
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(dpy, w, property, 0, maxCount, False, XA_CARDINAL, &actual, &format, &count, &after,
                           &data) == Success
        && data) {
        if (actual == XA_CARDINAL && format == 32) {
            const long* v = reinterpret_cast<const long*>(data);
            for (unsigned long i = 0; i < count; ++i)
                out.append(v[i]);
        }
        XFree(data);
    }
    return out;
}

Window ReadWindowProp(Display* dpy, Window w, Atom property, Atom type)
{
    Window out = 0;
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(dpy, w, property, 0, 1, False, type, &actual, &format, &count, &after, &data) == Success
        && data) {
        if (actual == type && format == 32 && count == 1)
            out = *reinterpret_cast<const Window*>(data);
        XFree(data);
    }
    return out;
}

bool IsDesktopTypeWindow(Display* dpy, Window w)
{
    const Atom type = XInternAtom(dpy, "_NET_WM_WINDOW_TYPE", False);
    const Atom desktop = XInternAtom(dpy, "_NET_WM_WINDOW_TYPE_DESKTOP", False);
    return ReadAtomList(dpy, w, type).contains(desktop);
}

QList<Window> ChildWindows(Display* dpy, Window parent)
{
    QList<Window> out;
    Window root = 0, par = 0;
    Window* kids = nullptr;
    unsigned int n = 0;
    if (XQueryTree(dpy, parent, &root, &par, &kids, &n)) {
        for (unsigned int i = 0; i < n; ++i)
            out.append(kids[i]);
        if (kids)
            XFree(kids);
    }
    return out;
}

Window TopLevelOf(Display* dpy, Window w)
{
    for (int depth = 0; w && depth < 64; ++depth) {
        Window root = 0, parent = 0;
        Window* kids = nullptr;
        unsigned int n = 0;
        if (!XQueryTree(dpy, w, &root, &parent, &kids, &n))
            return 0;
        if (kids)
            XFree(kids);
        if (parent == root)
            return w;
        w = parent;
    }
    return 0;
}
