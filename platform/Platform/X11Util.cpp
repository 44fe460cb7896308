/*
 * Wraps the Xlib calls that the platform's X11 code shares: an error trap, readers of format-32
 * window properties, a _NET_WM_STATE request and walks up and down the window tree. Traps form a
 * stack through gTrap. Each constructor saves the current top and the old handler, and its
 * destructor puts both back, so traps must end in the reverse order of their start. Every property
 * reader goes through ReadProperty32, so a missing property, another type or another format all
 * give an empty list, and the caller cannot tell these cases apart.
 */
#include "Platform/X11Util.h"

#include <X11/Xatom.h>

namespace {
// The innermost trap alive, or nil; the static handler can only reach a trap through it.
TXErrorTrap* gTrap = nullptr;
}

TXErrorTrap::TXErrorTrap(Display* dpy)
    : FDisplay(dpy), FOuter(gTrap)
{
    if (FDisplay)
        XSync(FDisplay, False);  // earlier errors are not ours
    gTrap = this;
    // Xlib keeps one handler per process, so the previous one is saved here and restored by the
    // destructor.
    FOld = XSetErrorHandler(&TXErrorTrap::Handler);
}

TXErrorTrap::~TXErrorTrap()
{
    // Syncing before the old handler returns makes errors from requests sent inside the scope
    // reach this trap and not the outer handler.
    if (FDisplay)
        XSync(FDisplay, False);
    XSetErrorHandler(FOld);
    gTrap = FOuter;
}

// Keeps only the last error code, so an earlier one is overwritten. Returning 0 lets the program
// go on. With no trap alive, the error is dropped.
int TXErrorTrap::Handler(Display*, XErrorEvent* e)
{
    if (gTrap)
        gTrap->FError = e->error_code;
    return 0;
}

// After one failing request Sync returns false once; a second call with no new failing request
// returns true, because the code is cleared each time.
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
    // An empty name passes nullptr, which XOpenDisplay takes to mean $DISPLAY.
    return XOpenDisplay(name.isEmpty() ? nullptr : name.constData());
}

namespace {

// The format-32 items of a property of Type; empty when missing or of another type.
QList<unsigned long> ReadProperty32(Display* dpy, Window w, Atom property, Atom type, long maxCount)
{
    QList<unsigned long> out;
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // Reads from offset 0 at most maxCount items without deleting the property. Success with nil
    // data can happen for a missing property, so both are checked.
    if (XGetWindowProperty(dpy, w, property, 0, maxCount, False, type, &actual, &format, &count, &after, &data) == Success
        && data) {
        // A type or format other than the one asked for leaves the list empty; the buffer is still
        // freed below.
        if (actual == type && format == 32) {
            const unsigned long* v = reinterpret_cast<const unsigned long*>(data);  // Xlib hands 32-bit items as longs
            for (unsigned long i = 0; i < count; ++i)
                out.append(v[i]);
        }
        XFree(data);
    }
    return out;
}

}  // namespace

void SendNetWmState(Display* dpy, Window w, bool Add, Atom State)
{
    // Zero-filled, so data.l[2] (a second state) stays 0 and only one state changes.
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = w;
    ev.xclient.message_type = XInternAtom(dpy, "_NET_WM_STATE", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = Add ? 1 : 0;  // _NET_WM_STATE_ADD / _REMOVE
    ev.xclient.data.l[1] = long(State);
    ev.xclient.data.l[3] = 1;            // from a normal application
    // EWMH requests go to the root with these masks so that the window manager, which selects
    // substructure redirect there, receives them.
    XSendEvent(dpy, DefaultRootWindow(dpy), False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
}

QList<Atom> ReadAtomList(Display* dpy, Window w, Atom property)
{
    QList<Atom> out;
    // At most 32 atoms are read; a longer list is cut short.
    for (unsigned long v : ReadProperty32(dpy, w, property, XA_ATOM, 32))
        out.append(Atom(v));
    return out;
}

QList<long> ReadCardinals(Display* dpy, Window w, Atom property, long maxCount)
{
    QList<long> out;
    for (unsigned long v : ReadProperty32(dpy, w, property, XA_CARDINAL, maxCount))
        out.append(long(v));
    return out;
}

QList<Window> ReadWindowList(Display* dpy, Window w, Atom property, long maxCount)
{
    QList<Window> out;
    for (unsigned long v : ReadProperty32(dpy, w, property, XA_WINDOW, maxCount))
        out.append(Window(v));
    return out;
}

Window ReadWindowProp(Display* dpy, Window w, Atom property, Atom type)
{
    const QList<unsigned long> v = ReadProperty32(dpy, w, property, type, 1);
    // Anything but exactly one item (missing, empty or wrong type) gives 0.
    return v.size() == 1 ? Window(v[0]) : 0;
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
    // XQueryTree returns zero on failure; kids may be nil when there are no children, hence the
    // check before XFree.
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
    // The climb stops after 64 levels and then returns 0; a query that fails on the way also
    // returns 0.
    for (int depth = 0; w && depth < 64; ++depth) {
        Window root = 0, parent = 0;
        Window* kids = nullptr;
        unsigned int n = 0;
        if (!XQueryTree(dpy, w, &root, &parent, &kids, &n))
            return 0;
        if (kids)
            XFree(kids);
        // Under a reparenting window manager a client inside frame F gives F, because F is the one
        // whose parent is the root.
        if (parent == root)
            return w;
        w = parent;
    }
    return 0;
}
