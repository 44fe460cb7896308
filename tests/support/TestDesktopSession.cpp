/*
 * Runs openbox and trayer as child processes on a test X display and reads what they publish
 * through a connection of its own. Start() opens that connection, starts each program with its
 * home and XDG folders in FHome, and polls with WaitWithoutEvents until each one serves. The
 * queries read EWMH and ICCCM properties with Xlib errors ignored, so a vanished window gives an
 * empty or zero answer. The watch methods select X events, and Drain() consumes the queue into the
 * counters and lists, so readings count only what arrived after a Watch call. Every query needs
 * the connection that a successful Start() opened.
 */
#include "support/TestDesktopSession.h"

#include "support/WaitWithoutEvents.h"

#include <QDir>
#include <QProcessEnvironment>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

// Returning 0 makes Xlib drop the error and go on.
int IgnoreErrors(Display*, XErrorEvent*) { return 0; }

// Xlib's errors of the reads below (a window gone meanwhile) are ignored.
struct ScopedIgnore {
    explicit ScopedIgnore(Display* D) : Dpy(D), Old(XSetErrorHandler(IgnoreErrors)) {}
    ~ScopedIgnore()
    {
        // The sync makes errors from requests sent in this scope arrive while the ignoring handler
        // is still installed; without it they would reach the old handler later.
        XSync(Dpy, False);
        XSetErrorHandler(Old);
    }
    Display* Dpy;
    int (*Old)(Display*, XErrorEvent*);
};

// The 32-bit items of a property (windows, atoms, cardinals).
QList<unsigned long> Longs(Display* D, Window W, Atom Property, Atom Type)
{
    QList<unsigned long> out;
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // Up to 4096 items of the requested type are read and any more are dropped. A type mismatch or
    // any format other than 32 yields an empty list. Xlib stores 32-bit items as longs, hence the
    // cast.
    if (XGetWindowProperty(D, W, Property, 0, 4096, False, Type, &actual, &format, &count, &after, &data) == Success &&
        data && format == 32)
        for (unsigned long i = 0; i < count; ++i) out.append(reinterpret_cast<unsigned long*>(data)[i]);
    // Freed whenever Xlib returned a buffer, even when it went unused.
    if (data) XFree(data);
    return out;
}

}  // namespace

// Only stores the name; nothing connects before Start().
TestDesktopSession::TestDesktopSession(const QByteArray& DisplayName) : FDisplay(DisplayName) {}

TestDesktopSession::~TestDesktopSession() { Stop(); }

unsigned long TestDesktopSession::Intern(const char* Name) { return XInternAtom(FDpy, Name, False); }

QString TestDesktopSession::Start(int TimeoutMs)
{
    // Ending any previous session first lets Start() be called again.
    Stop();
    FDpy = XOpenDisplay(FDisplay.constData());
    if (!FDpy) return QStringLiteral("cannot open the display ") + QString::fromLatin1(FDisplay);
    // Children inherit the test's environment but their home, XDG folders and runtime folder point
    // into FHome. Removing the session bus address keeps them off the caller's bus.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(FDisplay));
    env.insert(QStringLiteral("HOME"), FHome.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), FHome.path() + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), FHome.path() + QStringLiteral("/.cache"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), FHome.path() + QStringLiteral("/.local/share"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), FHome.path());
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    // Standard output is discarded and errors are forwarded. The QProcess stays in P even when it
    // fails to start, so Stop() still cleans it up.
    const auto start = [&](std::unique_ptr<QProcess>& P, const QString& Program, const QStringList& Args) {
        P = std::make_unique<QProcess>();
        P->setProcessEnvironment(env);
        P->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        P->setStandardOutputFile(QProcess::nullDevice());
        P->start(Program, Args);
        return P->waitForStarted(10000);
    };
    const Window root = DefaultRootWindow(FDpy);

    if (!start(FWm, QStringLiteral("openbox"), {QStringLiteral("--sm-disable")}))
        return QStringLiteral("openbox could not be started (scripts/install-deps.sh installs it)");
    // The manager serves once the root names a check window that names itself.
    const bool wm = WaitWithoutEvents(
        [&] {
            // A program that died ends the wait early; the state is checked again after the wait
            // to report it.
            if (FWm->state() != QProcess::Running) return true;
            ScopedIgnore ignore(FDpy);
            const QList<unsigned long> check = Longs(FDpy, root, Intern("_NET_SUPPORTING_WM_CHECK"), XA_WINDOW);
            // The root's list must name a window whose own property equals that list.
            return !check.isEmpty() && Longs(FDpy, Window(check[0]), Intern("_NET_SUPPORTING_WM_CHECK"), XA_WINDOW) == check;
        },
        TimeoutMs);
    if (!wm || FWm->state() != QProcess::Running) return QStringLiteral("openbox did not take the screen");

    // A bar at the top right of the screen, as wide as its icons.
    if (!start(FTray, QStringLiteral("trayer"),
               {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"), QStringLiteral("right"),
                QStringLiteral("--widthtype"), QStringLiteral("request"), QStringLiteral("--height"), QStringLiteral("28"),
                QStringLiteral("--SetDockType"), QStringLiteral("true"), QStringLiteral("--SetPartialStrut"),
                QStringLiteral("true"), QStringLiteral("--transparent"), QStringLiteral("false"), QStringLiteral("--tint"),
                QStringLiteral("0x404040")}))
        return QStringLiteral("trayer could not be started (scripts/install-deps.sh installs it)");
    // For example, screen 0 gives "_NET_SYSTEM_TRAY_S0".
    const QByteArray selection = "_NET_SYSTEM_TRAY_S" + QByteArray::number(DefaultScreen(FDpy));
    const bool tray = WaitWithoutEvents(
        [&] { return FTray->state() != QProcess::Running || XGetSelectionOwner(FDpy, Intern(selection.constData())) != None; },
        TimeoutMs);
    if (!tray || FTray->state() != QProcess::Running) return QStringLiteral("trayer did not take the notification area");
    // An empty string means both programs serve.
    return QString();
}

void TestDesktopSession::Stop()
{
    // The tray first: its icons' owners see it go while a manager runs.
    for (std::unique_ptr<QProcess>* p : {&FTray, &FWm}) {
        if (*p && (*p)->state() != QProcess::NotRunning) {
            (*p)->terminate();
            // A polite terminate gets 10 s, then a kill gets 5 s.
            if (!(*p)->waitForFinished(10000)) {
                (*p)->kill();
                (*p)->waitForFinished(5000);
            }
        }
        // The pointer is reset even when the process was never running, so a later Start() begins
        // fresh.
        p->reset();
    }
    // Stop() may run repeatedly (Start, destructor); FDpy is null afterwards.
    if (FDpy) XCloseDisplay(FDpy);
    FDpy = nullptr;
}

QList<unsigned long> TestDesktopSession::Clients()
{
    ScopedIgnore ignore(FDpy);
    return Longs(FDpy, DefaultRootWindow(FDpy), Intern("_NET_CLIENT_LIST"), XA_WINDOW);
}

QList<unsigned long> TestDesktopSession::Stacking()
{
    ScopedIgnore ignore(FDpy);
    return Longs(FDpy, DefaultRootWindow(FDpy), Intern("_NET_CLIENT_LIST_STACKING"), XA_WINDOW);
}

QString TestDesktopSession::Title(unsigned long W)
{
    ScopedIgnore ignore(FDpy);
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    QString out;
    // Asks for up to 1024 32-bit units of UTF8_STRING; for format 8, count is the number of bytes.
    if (XGetWindowProperty(FDpy, Window(W), Intern("_NET_WM_NAME"), 0, 1024, False, Intern("UTF8_STRING"), &actual, &format,
                           &count, &after, &data) == Success &&
        data && format == 8)
        out = QString::fromUtf8(reinterpret_cast<const char*>(data), int(count));
    if (data) XFree(data);
    // The fallback takes WM_NAME through XFetchName and decodes it as UTF-8.
    if (out.isEmpty()) {
        char* name = nullptr;
        if (XFetchName(FDpy, Window(W), &name) && name) {
            out = QString::fromUtf8(name);
            XFree(name);
        }
    }
    return out;
}

unsigned long TestDesktopSession::ClientTitled(const QString& Title)
{
    // The first match in _NET_CLIENT_LIST order wins, by prefix, so "Save" matches "Save As".
    for (unsigned long w : Clients())
        if (this->Title(w).startsWith(Title)) return w;
    return 0;
}

TestDesktopSession::WmState TestDesktopSession::State(unsigned long W)
{
    ScopedIgnore ignore(FDpy);
    const unsigned long wmState = Intern("WM_STATE");
    const QList<unsigned long> s = Longs(FDpy, Window(W), wmState, wmState);
    // The property's type is WM_STATE itself; its first item is cast straight into the enum, so
    // values the enum does not name pass through unchanged.
    return s.isEmpty() ? WmState::Absent : WmState(int(s[0]));
}

bool TestDesktopSession::Viewable(unsigned long W)
{
    ScopedIgnore ignore(FDpy);
    XWindowAttributes a{};
    // IsViewable needs the window and all its ancestors mapped; a failed query reads as false.
    return XGetWindowAttributes(FDpy, Window(W), &a) && a.map_state == IsViewable;
}

unsigned long TestDesktopSession::Focused()
{
    ScopedIgnore ignore(FDpy);
    Window w = None;
    int revert = 0;
    XGetInputFocus(FDpy, &w, &revert);
    const Window root = DefaultRootWindow(FDpy);
    // No focus, pointer-root focus or focus on the root itself all give 0.
    if (w == None || w == PointerRoot || w == root) return 0;
    // Up to the window that carries WM_STATE, or the child of the root.
    const unsigned long wmState = Intern("WM_STATE");
    // Climbs from the focused window, which may be a child of the client. It stops at the first
    // window carrying WM_STATE, else at the child of the root. A failed tree query returns the
    // focused window as found.
    for (Window at = w;;) {
        if (!Longs(FDpy, at, wmState, wmState).isEmpty()) return at;
        Window r = None, parent = None;
        Window* kids = nullptr;
        unsigned int n = 0;
        if (!XQueryTree(FDpy, at, &r, &parent, &kids, &n)) return w;
        if (kids) XFree(kids);
        if (parent == root || parent == None) return at;
        at = parent;
    }
}

void TestDesktopSession::AskManager(unsigned long W, const char* Message, long Data0, long Data1)
{
    // A 32-bit client message about W, sent to the root with both substructure masks as EWMH
    // manager requests are. The sync has it sent before the call returns.
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = Window(W);
    e.xclient.message_type = Intern(Message);
    e.xclient.format = 32;
    e.xclient.data.l[0] = Data0;
    e.xclient.data.l[1] = Data1;
    XSendEvent(FDpy, DefaultRootWindow(FDpy), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    XSync(FDpy, False);
}

void TestDesktopSession::Activate(unsigned long W)
{
    // 2: from a pager, which the manager obeys.
    AskManager(W, "_NET_ACTIVE_WINDOW", 2, CurrentTime);
}

void TestDesktopSession::Iconify(unsigned long W)
{
    AskManager(W, "WM_CHANGE_STATE", IconicState, 0);
}

void TestDesktopSession::MovePointer(int X, int Y)
{
    // Absolute root coordinates; the sync makes the move happen before the call returns.
    XWarpPointer(FDpy, None, DefaultRootWindow(FDpy), 0, 0, 0, 0, X, Y);
    XSync(FDpy, False);
}

void TestDesktopSession::WatchMappedOfType(const QByteArray& Type)
{
    // The root's substructure events report maps, unmaps and destroys of its children, which
    // include frames and override-redirect windows such as tooltips. This replaces the
    // connection's earlier event mask on the root.
    FWatchedType = Type;
    FMappedOfType = 0;
    FShownOfType.clear();
    XSelectInput(FDpy, DefaultRootWindow(FDpy), SubstructureNotifyMask);
    XSync(FDpy, False);
    // What came before the watch does not count.
    while (XPending(FDpy)) {
        XEvent e;
        XNextEvent(FDpy, &e);
    }
}

int TestDesktopSession::MappedOfType()
{
    // Drain() first, so the count covers everything the server did up to now.
    Drain();
    return FMappedOfType;
}

void TestDesktopSession::WatchMaps(const QList<unsigned long>& Windows)
{
    FMapsWatched = Windows;
    FMapsSeen.clear();
    ScopedIgnore ignore(FDpy);
    // StructureNotify makes each client report its own map; windows already gone raise errors,
    // which are ignored.
    for (unsigned long w : Windows) XSelectInput(FDpy, Window(w), StructureNotifyMask);
}

QList<unsigned long> TestDesktopSession::MapsSeen()
{
    Drain();
    return FMapsSeen;
}

int TestDesktopSession::ShownOfType()
{
    Drain();
    return int(FShownOfType.size());
}

void TestDesktopSession::Drain()
{
    // The sync makes the server deliver every event caused so far before the queue is read.
    XSync(FDpy, False);
    const unsigned long type = Intern("_NET_WM_WINDOW_TYPE");
    const unsigned long wanted = Intern(FWatchedType.constData());
    while (XPending(FDpy)) {
        XEvent e;
        XNextEvent(FDpy, &e);
        // A watched client's own map (its frame's parent is not the root).
        if (e.type == MapNotify && e.xmap.event == e.xmap.window) {
            if (FMapsWatched.contains(e.xmap.window)) FMapsSeen.append(e.xmap.window);
            continue;
        }
        // Without a type watch, the remaining events are only consumed.
        if (FWatchedType.isEmpty()) continue;
        // Unmap and destroy take a window out of the shown list, while FMappedOfType never
        // decreases. A tooltip mapped, unmapped and mapped again counts 2 mapped and 1 shown.
        if (e.type == UnmapNotify) FShownOfType.removeAll(e.xunmap.window);
        if (e.type == DestroyNotify) FShownOfType.removeAll(e.xdestroywindow.window);
        if (e.type != MapNotify) continue;
        ScopedIgnore ignore(FDpy);
        // A window destroyed since its map gives an empty type list here and is not counted.
        if (Longs(FDpy, e.xmap.window, type, XA_ATOM).contains(wanted)) {
            ++FMappedOfType;
            FShownOfType.append(e.xmap.window);
        }
    }
}
