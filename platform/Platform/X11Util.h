#pragma once
// Small Xlib helpers shared by the X11 units of the platform layer (monitors,
// desktop window, root picture, panels). Included by platform .cpp files
// only: Xlib defines macros (Bool, None, Status) that clash with other code.

#include <QByteArray>
#include <QList>
#include <QString>
#include <X11/Xlib.h>

// Catches X errors from construction to destruction instead of the default
// handler that ends the program. Sync() waits for the server and tells
// whether an error came in. Traps nest; the previous handler is restored.
class TXErrorTrap {
public:
    explicit TXErrorTrap(Display* dpy);
    ~TXErrorTrap();
    TXErrorTrap(const TXErrorTrap&) = delete;
    TXErrorTrap& operator=(const TXErrorTrap&) = delete;
    // XSync, then True when no error arrived since the trap (or the last Sync).
    bool Sync();
    int LastError() const { return FError; }

private:
    static int Handler(Display*, XErrorEvent* e);
    Display* FDisplay;
    int (*FOld)(Display*, XErrorEvent*);
    TXErrorTrap* FOuter;
    int FError = 0;
};

// XOpenDisplay of Name (empty: $DISPLAY); nullptr when it cannot be opened.
Display* OpenX11Display(const QByteArray& name);

// Window properties; empty or 0 when missing or of another type.
QList<Atom> ReadAtomList(Display* dpy, Window w, Atom property);
QList<long> ReadCardinals(Display* dpy, Window w, Atom property, long maxCount = 64);
QList<Window> ReadWindowList(Display* dpy, Window w, Atom property, long maxCount = 4096);
Window ReadWindowProp(Display* dpy, Window w, Atom property, Atom type);

// Asks the window manager to add (or remove) State in the _NET_WM_STATE of
// the mapped window W, as a normal application.
void SendNetWmState(Display* dpy, Window w, bool Add, Atom State);

// True when W carries _NET_WM_WINDOW_TYPE_DESKTOP.
bool IsDesktopTypeWindow(Display* dpy, Window w);
// The direct children of Parent, bottom to top; empty on failure.
QList<Window> ChildWindows(Display* dpy, Window parent);
// The child of the root that holds W (W itself for top-level windows); 0 when W is gone.
Window TopLevelOf(Display* dpy, Window w);
