#pragma once
// A client of its own on the test X server, for tests that play the other
// programs of a desktop (the environment's icon window, normal windows) and
// read pixels back from windows and pixmaps.

#include "support/TestXServer.h"
#include "support/EventLimit.h"

#include <QImage>
#include <QList>
#include <QRect>
#include <QStringList>

struct _XDisplay;  // Xlib's Display

// A client of its own (the environment's desktop, other programs).
class XClient {
public:
    XClient();
    // A client of another server than the shared one.
    explicit XClient(const QByteArray& Display);
    ~XClient();
    XClient(const XClient&) = delete;
    XClient& operator=(const XClient&) = delete;
    // A mapped override-redirect window; Desktop: of type
    // _NET_WM_WINDOW_TYPE_DESKTOP (the environment's icon window).
    quint64 MakeWindow(const QRect& r, bool desktop, quint32 pixel = 0x808080);
    void Destroy(quint64 w);
    // Sets the window's WM_CLASS (instance and class names).
    void SetClass(quint64 w, const QByteArray& Instance, const QByteArray& Class);
    void Raise(quint64 w);
    // Mapped children of the root, bottom to top.
    QList<quint64> Stack();
    // The first window of Stack that Before lacks (a menu or box just
    // mapped); 0: none.
    quint64 NewWindow(const QList<quint64>& Before);
    // The names (titles) of the windows of Stack that have one, in its order.
    QStringList Titles();
    bool Mapped(quint64 w);
    // What the server holds once this process's desktop windows have
    // finished sending (they never wait for the server themselves; called on
    // another thread than the main one, what it holds now).
    QImage Grab(quint64 drawable, const QRect& r);
    // What the server holds now.
    QImage GrabNow(quint64 drawable, const QRect& r);
    quint64 RootPixmap();
    bool PixmapExists(quint64 pm);
    // The clients the server holds (connected, and kept after their end),
    // by the X-Resource extension; -1 without it.
    int ServerClients();
    quint64 Root() const;
    // Key events through XTest, as if typed on the keyboard; Keysym names a key
    // of the server's map (XK_* values).
    void FakeKey(unsigned long keysym, bool press);
    // Presses the modifiers and the key in order, then releases them in reverse.
    void TypeCombo(const QList<unsigned long>& keysyms);
    // The same for Qt key codes (modifiers, letters and digits), for callers
    // that do not see X11's key names.
    void TypeQtCombo(const QList<int>& QtKeys);
    // True when this client may grab the combination on the root window, i.e.
    // nobody else holds it (the trial grab is released at once).
    bool CanGrabKey(unsigned long keysym, unsigned modifiers);
    // The same for a key code (this client's key table may be older than the
    // server's once the mapping changed).
    bool CanGrabKeyCode(unsigned keycode, unsigned modifiers);
    // True while the NumLock modifier is locked.
    bool NumLockOn();
    // The first mapped top-level window whose title contains Part; 0: none.
    quint64 WindowTitled(const QString& Part);
    // The window's rectangle in root coordinates.
    QRect Geometry(quint64 w);
    // Gives w the keyboard focus, as a window manager does on a click.
    void Focus(quint64 w);
    // True once the program owning the top-level window w has handled every
    // X event queued for it before this call (the focus just given, keys just
    // typed): a _NET_WM_PING sent to w comes back on the root window.
    bool Heard(quint64 w, int TimeoutMs = kEventLimitMs);
    // The names of the protocols w lists in WM_PROTOCOLS (what Heard needs).
    QStringList Protocols(quint64 w);
    // Asks w to close, as a window manager's close button does (WM_DELETE_WINDOW).
    void Close(quint64 w);
    // A file manager's drop: the paths as a text/uri-list dragged over the
    // top-level window Target to RootPos and dropped there (XDND). True once
    // the target accepted the drop and said it has finished with it.
    bool DropFiles(quint64 Target, const QPoint& RootPos, const QStringList& Paths, int TimeoutMs = kEventLimitMs);
    _XDisplay* Dpy() const { return static_cast<_XDisplay*>(FDpy); }

private:
    void* FDpy;
};
