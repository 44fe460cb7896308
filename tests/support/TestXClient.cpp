/*
 * Gives tests a separate Xlib connection for inspecting and driving the test X server: making and
 * stacking plain windows, reading titles, geometry, protocols and pixels, faking key presses,
 * probing key grabs, pinging and closing windows, and performing an XDND file drop. Most calls end
 * with XSync so the server has applied them before the test reads state back, while Heard opens a
 * second connection for its reply. Errors the server raises for a missing pixmap or a taken grab
 * are caught by handlers installed around the request, and window ids travel as quint64 so callers
 * need no X headers.
 */
#include "support/TestXClient.h"

#include "Platform/DesktopWindow.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QUrl>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/XKBlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <atomic>
#include <poll.h>

namespace {
Display* D(void* p)
{
    return static_cast<Display*>(p);
}
// Swallows every X error while installed; PixmapExists uses it around a probe that may fail.
int IgnoreErrors(Display*, XErrorEvent*)
{
    return 0;
}
}  // namespace

XClient::XClient() : FDpy(XOpenDisplay(TestXServer::Shared().DisplayName().constData())) {}

XClient::XClient(const QByteArray& Display) : FDpy(XOpenDisplay(Display.constData())) {}

XClient::~XClient()
{
    XCloseDisplay(D(FDpy));
}

// Override-redirect keeps a window manager from moving or decorating the window; the optional
// desktop type marks it as a desktop window. XSync makes it exist and be mapped when the id is
// returned.
quint64 XClient::MakeWindow(const QRect& r, bool desktop, quint32 pixel)
{
    Display* d = D(FDpy);
    XSetWindowAttributes a{};
    a.override_redirect = True;
    a.background_pixel = pixel;
    const Window w = XCreateWindow(d, DefaultRootWindow(d), r.x(), r.y(), unsigned(r.width()), unsigned(r.height()), 0,
                                   CopyFromParent, InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &a);
    if (desktop) {
        Atom t = XInternAtom(d, "_NET_WM_WINDOW_TYPE_DESKTOP", False);
        XChangeProperty(d, w, XInternAtom(d, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&t), 1);
    }
    XMapWindow(d, w);
    XSync(d, False);
    return w;
}

void XClient::Destroy(quint64 w)
{
    XDestroyWindow(D(FDpy), Window(w));
    XSync(D(FDpy), False);
}

void XClient::SetClass(quint64 w, const QByteArray& Instance, const QByteArray& Class)
{
    XClassHint hint{};
    // Copies give data() writable char pointers as XClassHint requires, without touching the
    // caller's arrays.
    QByteArray instance = Instance, cls = Class;
    hint.res_name = instance.data();
    hint.res_class = cls.data();
    XSetClassHint(D(FDpy), Window(w), &hint);
    XSync(D(FDpy), False);
}

void XClient::Raise(quint64 w)
{
    XRaiseWindow(D(FDpy), Window(w));
    XSync(D(FDpy), False);
}

QList<quint64> XClient::Stack()
{
    Display* d = D(FDpy);
    QList<quint64> out;
    Window r = 0, p = 0;
    Window* kids = nullptr;
    unsigned int n = 0;
    // XQueryTree lists the root's children bottom to top, so the result keeps stacking order with
    // unmapped windows dropped.
    XQueryTree(d, DefaultRootWindow(d), &r, &p, &kids, &n);
    for (unsigned int i = 0; i < n; ++i)
        if (Mapped(kids[i]))
            out.append(kids[i]);
    if (kids)
        XFree(kids);
    return out;
}

quint64 XClient::NewWindow(const QList<quint64>& Before)
{
    // Returns the lowest-stacked mapped top-level window not in Before, or 0 when there is none.
    for (quint64 w : Stack())
        if (!Before.contains(w)) return w;
    return 0;
}

QStringList XClient::Titles()
{
    QStringList out;
    // Windows without a name are skipped, so the list can be shorter than Stack().
    for (quint64 w : Stack()) {
        char* name = nullptr;
        if (XFetchName(D(FDpy), Window(w), &name) && name) {
            out.append(QString::fromUtf8(name));
            XFree(name);
        }
    }
    return out;
}

bool XClient::Mapped(quint64 w)
{
    XWindowAttributes a{};
    // Unviewable windows (mapped with an unmapped ancestor) also count as mapped.
    return XGetWindowAttributes(D(FDpy), Window(w), &a) && a.map_state != IsUnmapped;
}

QImage XClient::Grab(quint64 drawable, const QRect& r)
{
    // The windows belong to the main thread; a grabber thread reads as is.
    if (QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread())
        TDesktopWindow::FinishAll();
    return GrabNow(drawable, r);
}

QImage XClient::GrabNow(quint64 drawable, const QRect& r)
{
    // r is taken in the drawable's own coordinates; a failed read gives a null QImage.
    XImage* xi = XGetImage(D(FDpy), Drawable(drawable), r.x(), r.y(), unsigned(r.width()), unsigned(r.height()),
                           AllPlanes, ZPixmap);
    if (!xi)
        return QImage();
    QImage out(r.size(), QImage::Format_RGB32);
    for (int y = 0; y < r.height(); ++y)
        for (int x = 0; x < r.width(); ++x)
            out.setPixel(x, y, 0xFF000000 | uint32_t(XGetPixel(xi, x, y)));
    XDestroyImage(xi);
    return out;
}

quint64 XClient::RootPixmap()
{
    Display* d = D(FDpy);
    Atom type = 0;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    quint64 pm = 0;
    // Reads one element of _XROOTPMAP_ID as a PIXMAP; 0 when the property is absent, of another
    // type or not a single value.
    if (XGetWindowProperty(d, DefaultRootWindow(d), XInternAtom(d, "_XROOTPMAP_ID", False), 0, 1, False, XA_PIXMAP,
                           &type, &format, &n, &after, &data) == Success
        && data) {
        if (n == 1)
            pm = *reinterpret_cast<Pixmap*>(data);
        XFree(data);
    }
    return pm;
}

quint64 XClient::Root() const
{
    return DefaultRootWindow(D(FDpy));
}

bool XClient::PixmapExists(quint64 pm)
{
    Display* d = D(FDpy);
    // A freed pixmap makes XGetGeometry fail with an error; the ignoring handler stays in place
    // through XSync so the error is consumed here and not by the previous handler.
    auto* old = XSetErrorHandler(&IgnoreErrors);
    Window root = 0;
    int x = 0, y = 0;
    unsigned int w = 0, h = 0, b = 0, depth = 0;
    const bool ok = XGetGeometry(d, Pixmap(pm), &root, &x, &y, &w, &h, &b, &depth) != 0;
    XSync(d, False);
    XSetErrorHandler(old);
    return ok;
}

void XClient::FakeKey(unsigned long keysym, bool press)
{
    Display* d = D(FDpy);
    XTestFakeKeyEvent(d, XKeysymToKeycode(d, KeySym(keysym)), press ? True : False, 0);
    XSync(d, False);
}

void XClient::TypeCombo(const QList<unsigned long>& keysyms)
{
    for (unsigned long k : keysyms)
        FakeKey(k, true);
    // Releases go in reverse order, so {Control_L, c} presses Ctrl, presses c, releases c, then
    // releases Ctrl.
    for (qsizetype i = keysyms.size() - 1; i >= 0; --i)
        FakeKey(keysyms[i], false);
}

void XClient::TypeQtCombo(const QList<int>& QtKeys)
{
    QList<unsigned long> syms;
    for (int k : QtKeys) {
        // Only Ctrl, Alt, Shift, letters and digits are mapped; any other Qt key is dropped
        // silently. Letters map to lowercase keysyms, so Qt::Key_C gives XK_a + 2, the keysym c.
        if (k == Qt::Key_Control) syms << XK_Control_L;
        else if (k == Qt::Key_Alt) syms << XK_Alt_L;
        else if (k == Qt::Key_Shift) syms << XK_Shift_L;
        else if (k >= Qt::Key_A && k <= Qt::Key_Z) syms << static_cast<unsigned long>(XK_a + (k - Qt::Key_A));
        else if (k >= Qt::Key_0 && k <= Qt::Key_9) syms << static_cast<unsigned long>(XK_0 + (k - Qt::Key_0));
    }
    TypeCombo(syms);
}

namespace {
// Error code seen by NoteError during the last grab probe, 0 when none.
int gGrabError = 0;
int NoteError(Display*, XErrorEvent* e)
{
    gGrabError = e->error_code;
    return 0;
}
}  // namespace

bool XClient::CanGrabKey(unsigned long keysym, unsigned modifiers)
{
    return CanGrabKeyCode(XKeysymToKeycode(D(FDpy), KeySym(keysym)), modifiers);
}

bool XClient::CanGrabKeyCode(unsigned keycode, unsigned modifiers)
{
    Display* d = D(FDpy);
    const KeyCode code = KeyCode(keycode);
    // The first XSync drains errors from earlier requests so they are not blamed on this grab;
    // XGrabKey's error arrives by the second XSync.
    XSync(d, False);
    gGrabError = 0;
    auto* old = XSetErrorHandler(NoteError);
    XGrabKey(d, code, modifiers, DefaultRootWindow(d), False, GrabModeAsync, GrabModeAsync);
    XSync(d, False);
    const bool ok = gGrabError == 0;
    // A successful probe releases the grab at once, so only the answer is kept; failure means
    // another client holds that key and modifier set.
    if (ok) XUngrabKey(d, code, modifiers, DefaultRootWindow(d));
    XSync(d, False);
    XSetErrorHandler(old);
    return ok;
}

bool XClient::NumLockOn()
{
    XkbStateRec rec{};
    XkbGetState(D(FDpy), XkbUseCoreKbd, &rec);
    // Num Lock is read as Mod2 among the locked modifiers.
    return (rec.locked_mods & Mod2Mask) != 0;
}

quint64 XClient::WindowTitled(const QString& Part)
{
    // Returns the lowest-stacked mapped window whose name contains Part (case-sensitive), or 0.
    for (quint64 w : Stack()) {
        char* name = nullptr;
        if (XFetchName(D(FDpy), Window(w), &name) && name) {
            const bool hit = QString::fromUtf8(name).contains(Part);
            XFree(name);
            if (hit) return w;
        }
    }
    return 0;
}

QRect XClient::Geometry(quint64 w)
{
    Display* d = D(FDpy);
    XWindowAttributes a{};
    if (!XGetWindowAttributes(d, Window(w), &a)) return QRect();
    int x = 0, y = 0;
    Window child = 0;
    // The window's origin is translated to root coordinates; width and height exclude the border.
    // A failed attribute query gives an empty QRect.
    XTranslateCoordinates(d, Window(w), DefaultRootWindow(d), 0, 0, &x, &y, &child);
    return QRect(x, y, a.width, a.height);
}

void XClient::Focus(quint64 w)
{
    XSetInputFocus(D(FDpy), Window(w), RevertToPointerRoot, CurrentTime);
    XSync(D(FDpy), False);
}

// Sends _NET_WM_PING to w and waits up to TimeoutMs for the reply on the root, returning false if
// no second connection opens or no matching reply comes in time.
bool XClient::Heard(quint64 w, int TimeoutMs)
{
    // A connection of its own: the reply is caught on the root window, whose
    // other traffic must not fill this client's queue.
    Display* d = XOpenDisplay(DisplayString(D(FDpy)));
    if (!d) return false;
    const Window root = DefaultRootWindow(d);
    const Atom protocols = XInternAtom(d, "WM_PROTOCOLS", False);
    const Atom ping = XInternAtom(d, "_NET_WM_PING", False);
    // Qt's xcb plugin sends the reply to the root with StructureNotifyMask
    // (and SubstructureRedirectMask, the window manager's); others use
    // SubstructureNotifyMask.
    XSelectInput(d, root, StructureNotifyMask | SubstructureNotifyMask);
    XSync(d, False);
    // Told apart from the replies to other pings by its number.
    static std::atomic<long> serial{1};
    // Atomic, so pings from several threads still get distinct tokens.
    const long token = serial++;
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.display = d;
    e.xclient.window = Window(w);
    e.xclient.message_type = protocols;
    e.xclient.format = 32;
    e.xclient.data.l[0] = long(ping);
    e.xclient.data.l[1] = token;
    e.xclient.data.l[2] = long(w);
    XSendEvent(d, Window(w), False, NoEventMask, &e);
    XFlush(d);

    QElapsedTimer t;
    t.start();
    bool heard = false;
    while (!heard) {
        while (!heard && XPending(d)) {
            XEvent r{};
            XNextEvent(d, &r);
            heard = r.type == ClientMessage && r.xclient.window == root && r.xclient.message_type == protocols &&
                    Atom(r.xclient.data.l[0]) == ping && r.xclient.data.l[1] == token &&
                    Window(r.xclient.data.l[2]) == Window(w);
        }
        // When nothing matched, poll sleeps on the connection's socket for the remaining time and
        // the loop then drains the queue again; a TimeoutMs of 0 or less only checks what is
        // already queued.
        const qint64 left = TimeoutMs - t.elapsed();
        if (heard || left <= 0) break;
        pollfd p{ConnectionNumber(d), POLLIN, 0};
        poll(&p, 1, int(left));
    }
    XCloseDisplay(d);
    return heard;
}

// Names of the atoms in WM_PROTOCOLS, "?" for one whose name cannot be read, empty when the
// property is unset.
QStringList XClient::Protocols(quint64 w)
{
    Display* d = D(FDpy);
    QStringList out;
    Atom* atoms = nullptr;
    int n = 0;
    if (XGetWMProtocols(d, Window(w), &atoms, &n) && atoms) {
        for (int i = 0; i < n; ++i) {
            char* name = XGetAtomName(d, atoms[i]);
            out.append(QString::fromLatin1(name ? name : "?"));
            if (name) XFree(name);
        }
        XFree(atoms);
    }
    return out;
}

// Sends WM_DELETE_WINDOW, a request the window's client may act on or ignore; nothing waits for
// the window to go.
void XClient::Close(quint64 w)
{
    Display* d = D(FDpy);
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.display = d;
    e.xclient.window = Window(w);
    e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = long(XInternAtom(d, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, Window(w), False, NoEventMask, &e);
    XSync(d, False);
}

namespace {
// Sends an XDND client message of Type from Source to Target.
void SendXdnd(Display* d, Window Target, Window Source, const char* Type, long l1, long l2, long l3, long l4)
{
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.display = d;
    e.xclient.window = Target;
    e.xclient.message_type = XInternAtom(d, Type, False);
    e.xclient.format = 32;
    // XDND puts the source window in data.l[0] of every message.
    e.xclient.data.l[0] = long(Source);
    e.xclient.data.l[1] = l1;
    e.xclient.data.l[2] = l2;
    e.xclient.data.l[3] = l3;
    e.xclient.data.l[4] = l4;
    XSendEvent(d, Target, False, NoEventMask, &e);
    XFlush(d);
}
}  // namespace

// Plays the source side of an XDND drop of Paths onto Target at RootPos and returns true only when
// the target accepted, got XdndDrop and sent XdndFinished within TimeoutMs.
bool XClient::DropFiles(quint64 Target, const QPoint& RootPos, const QStringList& Paths, int TimeoutMs)
{
    Display* d = D(FDpy);
    const Window target = Window(Target);
    // An unmapped 1x1 window acts as the drag source: it owns XdndSelection and receives the
    // target's replies.
    const Window source = XCreateSimpleWindow(d, DefaultRootWindow(d), -10, -10, 1, 1, 0, 0, 0);
    const Atom selection = XInternAtom(d, "XdndSelection", False);
    const Atom uriList = XInternAtom(d, "text/uri-list", False);
    const Atom copy = XInternAtom(d, "XdndActionCopy", False);
    const Atom status = XInternAtom(d, "XdndStatus", False);
    const Atom finished = XInternAtom(d, "XdndFinished", False);
    QByteArray uris;
    // text/uri-list entries are file URLs, each ended by CRLF.
    for (const QString& p : Paths) uris += QUrl::fromLocalFile(p).toEncoded() + "\r\n";
    XSetSelectionOwner(d, selection, source, CurrentTime);
    XSync(d, False);

    // XDND packs the root position as x in the high 16 bits and y in the low 16; (300, 200)
    // becomes 300 << 16 | 200 = 19661000.
    const long position = (long(RootPos.x()) << 16) | long(RootPos.y());
    // 5L << 24 puts protocol version 5 in the top byte of l[1]; the low bit stays clear because
    // the only type offered is given in l[2].
    SendXdnd(d, target, source, "XdndEnter", 5L << 24, long(uriList), 0, 0);
    SendXdnd(d, target, source, "XdndPosition", 0, position, CurrentTime, long(copy));

    QElapsedTimer t;
    t.start();
    bool accepted = false, dropped = false, done = false;
    while (!done && t.elapsed() < TimeoutMs) {
        // Waits in 10 ms steps, so the timeout is checked even when no event arrives.
        if (!XPending(d)) {
            QThread::msleep(10);
            continue;
        }
        XEvent e{};
        XNextEvent(d, &e);
        if (e.type == ClientMessage && e.xclient.message_type == status && !dropped) {
            // Bit 0 of l[1] is the target's accept flag. The first accepting status sends the drop
            // once; a refusing one ends the exchange.
            accepted = (e.xclient.data.l[1] & 1) != 0;
            if (accepted) {
                SendXdnd(d, target, source, "XdndDrop", 0, CurrentTime, 0, 0);
                dropped = true;
            } else {
                done = true;
            }
        } else if (e.type == ClientMessage && e.xclient.message_type == finished) {
            done = true;
        } else if (e.type == SelectionRequest) {
            // The target reads the dropped data.
            const XSelectionRequestEvent& r = e.xselectionrequest;
            XEvent reply{};
            reply.xselection.type = SelectionNotify;
            reply.xselection.display = d;
            reply.xselection.requestor = r.requestor;
            reply.xselection.selection = r.selection;
            reply.xselection.target = r.target;
            reply.xselection.time = r.time;
            reply.xselection.property = None;
            // Only a request for text/uri-list with a property gets the data; any other request is
            // answered with property None, which refuses it.
            if (r.target == uriList && r.property != None) {
                XChangeProperty(d, r.requestor, r.property, uriList, 8, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(uris.constData()), int(uris.size()));
                reply.xselection.property = r.property;
            }
            XSendEvent(d, r.requestor, False, NoEventMask, &reply);
            XFlush(d);
        }
    }
    // A refusal or timeout before the drop tells the target the drag has left.
    if (!dropped) SendXdnd(d, target, source, "XdndLeave", 0, 0, 0, 0);
    XDestroyWindow(d, source);
    XSync(d, False);
    return accepted && dropped && done;
}
