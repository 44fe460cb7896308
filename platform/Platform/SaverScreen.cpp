/*
 * Talks to the X server for the screen saver, mostly through Xlib connections of its own. The
 * one-shot helpers open a display, ask for a window's state, the root id or a screen area, and
 * close the display again. TForeignWindow keeps a connection for as long as it draws into another
 * client's window. TSaverInputGrab keeps one to suspend the server's saver, and grabs input
 * through Qt. X calls that can fail run inside a scoped TXErrorTrap, and its Sync result decides
 * the outcome. TForeignWindow selects events and makes its GC in the constructor. Put then copies
 * pictures into one reusable buffer, in shared memory when the server accepts it, and
 * ProcessEvents turns the window's events into signals.
 */
#include "Platform/SaverScreen.h"

#include <QAbstractEventDispatcher>
#include <QGuiApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>
#include <QWindow>
#include "Platform/X11Util.h"
#include <X11/Xutil.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/scrnsaver.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <cstring>

// Holds the MIT-SHM segment info behind the header's opaque pointer, so the header needs no Xlib
// types.
struct TForeignWindow::ShmSegment {
    XShmSegmentInfo Info{};
};

namespace {

// Members keep the display as void*; this casts it back to Xlib's type.
Display* Dpy(void* d) { return static_cast<Display*>(d); }

// True when this client holds the grab of the master pointer. Asked on Qt's
// own connection: a grab of the same client is renewed (success), another
// client's answers AlreadyGrabbed. The mask is what the show reads.
bool PointerGrabbedBy(QWindow* W)
{
    auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    Display* dpy = x11 ? x11->display() : nullptr;
    if (!dpy || !W)
        return false;
    int opcode = 0, event = 0, error = 0;
    if (!XQueryExtension(dpy, "XInputExtension", &opcode, &event, &error))
        return true;  // Qt grabbed with the core request and read its answer
    TXErrorTrap trap(dpy);
    int count = 0;
    // Takes the first master pointer the server lists; the trap also covers this query.
    XIDeviceInfo* devices = XIQueryDevice(dpy, XIAllMasterDevices, &count);
    int pointer = -1;
    for (int i = 0; i < count && pointer < 0; ++i)
        if (devices[i].use == XIMasterPointer)
            pointer = devices[i].deviceid;
    if (devices)
        XIFreeDeviceInfo(devices);
    if (pointer < 0) {
        trap.Sync();
        return false;
    }
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    for (int e : {XI_ButtonPress, XI_ButtonRelease, XI_Motion, XI_Enter, XI_Leave})
        XISetMask(bits, e);
    XIEventMask mask{pointer, int(sizeof bits), bits};
    const Status status = XIGrabDevice(dpy, pointer, Window(W->winId()), CurrentTime, None, XIGrabModeAsync,
                                       XIGrabModeAsync, True, &mask);
    // An X error during these requests fails the check even when the status reads GrabSuccess.
    return trap.Sync() && status == GrabSuccess;
}

bool TrueColor24(Display* dpy)
{
    const int scr = DefaultScreen(dpy);
    Visual* v = DefaultVisual(dpy, scr);
    const int depth = DefaultDepth(dpy, scr);
    // Only this layout, 24 significant bits with red in the high byte, matches QImage RGB32 word
    // for word, and GrabScreenArea and Put copy 32-bit pixels directly on that basis.
    return v->c_class == TrueColor && (depth == 24 || depth == 32) && v->red_mask == 0xFF0000 &&
           v->green_mask == 0xFF00 && v->blue_mask == 0xFF;
}

TWindowState StateOf(Display* dpy, Window w)
{
    // A zero id counts as Gone without asking the server.
    if (!w)
        return TWindowState::Gone;
    TXErrorTrap trap(dpy);
    XWindowAttributes a{};
    const Status ok = XGetWindowAttributes(dpy, w, &a);
    // Both an X error (such as BadWindow for a destroyed id) and a failed call mean Gone.
    if (!trap.Sync() || !ok)
        return TWindowState::Gone;
    return a.map_state == IsViewable ? TWindowState::Viewable : TWindowState::Unviewable;
}

}  // namespace

quint64 ParseWindowId(const QString& Text)
{
    // Examples: " 0x1a00007 " gives 0x1A00007; "-5", "" and "0x" give 0; 0x100000000 is over 32
    // bits and gives 0.
    const QString t = Text.trimmed();
    bool ok = false;
    quint64 v = 0;
    if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        v = t.mid(2).toULongLong(&ok, 16);
    else if (!t.isEmpty() && t.at(0).isDigit())
        v = t.toULongLong(&ok, 10);
    return ok && v <= 0xFFFFFFFFull ? v : 0;
}

TWindowState QueryWindowState(quint64 Window, const QByteArray& Display)
{
    ::Display* dpy = OpenX11Display(Display);
    if (!dpy)
        return TWindowState::Gone;
    // Each call opens and closes a connection of its own, so the answer reflects the server at
    // that moment.
    const TWindowState s = StateOf(dpy, ::Window(Window));
    XCloseDisplay(dpy);
    return s;
}

quint64 RootWindowId(const QByteArray& Display)
{
    ::Display* dpy = OpenX11Display(Display);
    if (!dpy)
        return 0;
    const quint64 root = DefaultRootWindow(dpy);
    XCloseDisplay(dpy);
    return root;
}

QImage GrabScreenArea(const QRect& Rect, const QByteArray& Display)
{
    ::Display* dpy = OpenX11Display(Display);
    if (!dpy)
        return QImage();
    QImage out;
    {
        TXErrorTrap trap(dpy);
        const Window root = DefaultRootWindow(dpy);
        const QRect screen(0, 0, DisplayWidth(dpy, DefaultScreen(dpy)), DisplayHeight(dpy, DefaultScreen(dpy)));
        // Only the part of Rect that lies on the screen is read. For example, Rect (-10,0,100,50)
        // on a 1920x1080 screen reads (0,0,90,50), and the first 10 columns of the result stay
        // black. A Rect wholly off the screen gives a null image.
        const QRect r = Rect.intersected(screen);
        XImage* img = (r.isEmpty() || !TrueColor24(dpy))
                          ? nullptr
                          : XGetImage(dpy, root, r.x(), r.y(), unsigned(r.width()), unsigned(r.height()), AllPlanes,
                                      ZPixmap);
        // The copy below needs 32-bit little-endian pixels; any other format, or an error, leaves
        // out null.
        if (trap.Sync() && img && img->bits_per_pixel == 32 && img->byte_order == LSBFirst) {
            out = QImage(Rect.size(), QImage::Format_RGB32);
            if (!out.isNull()) {
                out.fill(0xFF000000);
                const int dx = r.x() - Rect.x(), dy = r.y() - Rect.y();
                for (int y = 0; y < r.height(); ++y) {
                    // dx and dy place the on-screen part inside the full-size result. Source rows
                    // are stepped by bytes_per_line because XImage rows may be padded.
                    auto* to = reinterpret_cast<quint32*>(out.scanLine(dy + y)) + dx;
                    const auto* from = reinterpret_cast<const quint32*>(img->data + size_t(y) * size_t(img->bytes_per_line));
                    for (int x = 0; x < r.width(); ++x)
                        to[x] = from[x] | 0xFF000000u;
                }
            }
        }
        if (img)
            XDestroyImage(img);
    }
    XCloseDisplay(dpy);
    return out;
}

// ------------------------------------------------------------ foreign window

TForeignWindow::TForeignWindow(quint64 Window, const QByteArray& Display, QObject* Parent) : QObject(Parent)
{
    ::Display* dpy = OpenX11Display(Display);
    // When the display cannot be opened, nothing is kept and Valid stays false.
    if (!dpy)
        return;
    // The display is kept from here on even if later steps fail, so that the destructor closes it.
    FDisplay = dpy;
    // A display that is not TrueColor24, or a missing window, leaves FWindow at 0; Valid is then
    // false, and Put, State and ProcessEvents do nothing.
    if (!TrueColor24(dpy) || StateOf(dpy, ::Window(Window)) == TWindowState::Gone)
        return;
    TXErrorTrap trap(dpy);
    // StructureNotifyMask brings ConfigureNotify and DestroyNotify, and ExposureMask brings
    // Expose, the three events ProcessEvents looks at.
    XSelectInput(dpy, ::Window(Window), StructureNotifyMask | ExposureMask);
    FGc = XCreateGC(dpy, ::Window(Window), 0, nullptr);
    // On failure the GC is freed, so an object left invalid holds no GC on the server.
    if (!trap.Sync() || !FGc) {
        if (FGc)
            XFreeGC(dpy, static_cast<GC>(FGc));
        FGc = nullptr;
        return;
    }
    // FWindow is set only after every step has succeeded, because it is what Valid tests.
    FWindow = Window;
    ReadGeometry();
    // The connection's socket wakes ProcessEvents when the server sends something.
    auto* notifier = new QSocketNotifier(ConnectionNumber(dpy), QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &TForeignWindow::ProcessEvents);
    // Round trips read events into Xlib's queue, where the notifier never sees them.
    if (QAbstractEventDispatcher* d = QAbstractEventDispatcher::instance(thread()))
        connect(d, &QAbstractEventDispatcher::aboutToBlock, this, [this] {
            // QueuedAlready counts events without reading from the socket or flushing, so this
            // check never blocks the loop.
            if (Valid() && XEventsQueued(Dpy(FDisplay), QueuedAlready) > 0)
                ProcessEvents();
        });
}

TForeignWindow::~TForeignWindow()
{
    Display* dpy = Dpy(FDisplay);
    if (!dpy)
        return;
    {
        // Releases run under a trap because the window may already be gone on the server.
        TXErrorTrap trap(dpy);
        FreeImage();
        if (FGc)
            XFreeGC(dpy, static_cast<GC>(FGc));
        // After DestroyNotify there is no window left whose selection could be cleared.
        if (FWindow && !FGone)
            XSelectInput(dpy, FWindow, NoEventMask);
        trap.Sync();
    }
    XCloseDisplay(dpy);
}

TWindowState TForeignWindow::State()
{
    // After DestroyNotify the answer is Gone without a round trip.
    if (!Valid() || FGone)
        return TWindowState::Gone;
    return StateOf(Dpy(FDisplay), FWindow);
}

void TForeignWindow::ReadGeometry()
{
    Display* dpy = Dpy(FDisplay);
    TXErrorTrap trap(dpy);
    XWindowAttributes a{};
    // On any failure, the previous size and origin are kept.
    if (!XGetWindowAttributes(dpy, FWindow, &a) || !trap.Sync())
        return;
    int x = 0, y = 0;
    ::Window child = 0;
    // Translating the window's 0,0 into root coordinates gives ScreenRect's position, including
    // any offsets from parent windows.
    XTranslateCoordinates(dpy, FWindow, a.root, 0, 0, &x, &y, &child);
    if (!trap.Sync())
        return;
    FSize = QSize(a.width, a.height);
    FOrigin = QPoint(x, y);
}

bool TForeignWindow::EnsureImage(const QSize& Size)
{
    // One buffer serves every smaller picture (surfaces of different sizes).
    if (FXImage && FBuffer.width() >= Size.width() && FBuffer.height() >= Size.height())
        return true;
    // When growing, the larger of old and new is kept in each direction: an 800x600 buffer and a
    // 1024x500 picture give 1024x600, so pictures of alternating sizes stop reallocating.
    const QSize want = FXImage ? Size.expandedTo(FBuffer.size()) : Size;
    FreeImage();
    Display* dpy = Dpy(FDisplay);
    const int scr = DefaultScreen(dpy);
    Visual* visual = DefaultVisual(dpy, scr);
    const int depth = DefaultDepth(dpy, scr);
    // At least 1x1, so an empty size still gives a valid image.
    const int w = qMax(1, want.width()), h = qMax(1, want.height());
    if (XShmQueryExtension(dpy)) {
        auto* seg = new ShmSegment;
        XImage* img = XShmCreateImage(dpy, visual, unsigned(depth), ZPixmap, nullptr, &seg->Info, unsigned(w),
                                      unsigned(h));
        // The shared segment is used in place as a QImage RGB32, so only 32-bit little-endian
        // pixels are accepted; anything else falls back to the plain image below.
        bool ok = img && img->bits_per_pixel == 32 && img->byte_order == LSBFirst;
        if (ok) {
            // The segment is one padded row times the height.
            seg->Info.shmid = shmget(IPC_PRIVATE, size_t(img->bytes_per_line) * size_t(h), IPC_CREAT | 0600);
            ok = seg->Info.shmid >= 0;
        }
        if (ok) {
            seg->Info.shmaddr = static_cast<char*>(shmat(seg->Info.shmid, nullptr, 0));
            ok = seg->Info.shmaddr != reinterpret_cast<char*>(-1);
            if (!ok)
                shmctl(seg->Info.shmid, IPC_RMID, nullptr);
        }
        if (ok) {
            img->data = seg->Info.shmaddr;
            seg->Info.readOnly = False;
            TXErrorTrap trap(dpy);
            XShmAttach(dpy, &seg->Info);
            ok = trap.Sync();
            // Marking the segment for removal once the server is attached makes it disappear when
            // both sides have detached, including when this process ends.
            shmctl(seg->Info.shmid, IPC_RMID, nullptr);
            // On a failed attach the local mapping is dropped too, which, together with the
            // removal mark, ends the segment.
            if (!ok)
                shmdt(seg->Info.shmaddr);
        }
        if (ok) {
            FShm = seg;
            FXImage = img;
            // FBuffer wraps the shared memory without owning it, so pixels written into FBuffer
            // are what the server reads.
            FBuffer = QImage(reinterpret_cast<uchar*>(seg->Info.shmaddr), w, h, img->bytes_per_line,
                             QImage::Format_RGB32);
            return true;
        }
        // data is cleared so that XDestroyImage does not free memory that Xlib did not allocate.
        if (img) {
            img->data = nullptr;
            XDestroyImage(img);
        }
        delete seg;
    }
    // Fallback: an XImage that points into a buffer Qt owns, sent with XPutImage.
    FBuffer = QImage(w, h, QImage::Format_RGB32);
    if (FBuffer.isNull())
        return false;
    XImage* img = XCreateImage(dpy, visual, unsigned(depth), ZPixmap, 0, reinterpret_cast<char*>(FBuffer.bits()),
                               unsigned(w), unsigned(h), 32, int(FBuffer.bytesPerLine()));
    if (!img) {
        FBuffer = QImage();
        return false;
    }
    img->byte_order = LSBFirst;
    FXImage = img;
    return true;
}

void TForeignWindow::FreeImage()
{
    Display* dpy = Dpy(FDisplay);
    auto* img = static_cast<XImage*>(FXImage);
    // FBuffer is dropped first because it may point into the segment that is detached below.
    FBuffer = QImage();
    if (FShm) {
        XShmDetach(dpy, &FShm->Info);
        // The sync lets the server finish detaching before this process unmaps the memory.
        XSync(dpy, False);
        shmdt(FShm->Info.shmaddr);
        delete FShm;
        FShm = nullptr;
    }
    if (img) {
        img->data = nullptr;  // the memory was never Xlib's
        XDestroyImage(img);
    }
    FXImage = nullptr;
}

void TForeignWindow::Put(const QImage& Img, const QPoint& At)
{
    if (!Valid() || FGone || Img.isNull())
        return;
    // EnsureImage may reallocate; afterwards FBuffer is at least as large as Img in each
    // direction.
    if (!EnsureImage(Img.size()))
        return;
    const QImage src = Img.format() == QImage::Format_RGB32 ? Img : Img.convertToFormat(QImage::Format_RGB32);
    // Only Img's own width is copied per row; a wider FBuffer keeps older pixels beyond it, which
    // are not sent because the put below uses src's size.
    const size_t bytes = size_t(src.width()) * 4;
    for (int y = 0; y < src.height(); ++y)
        std::memcpy(FBuffer.scanLine(y), src.constScanLine(y), bytes);
    Display* dpy = Dpy(FDisplay);
    TXErrorTrap trap(dpy);
    auto* img = static_cast<XImage*>(FXImage);
    // Both calls send the rectangle at the buffer's top-left, of src's size, to At in the window.
    if (FShm)
        XShmPutImage(dpy, FWindow, static_cast<GC>(FGc), img, 0, 0, At.x(), At.y(), unsigned(src.width()),
                     unsigned(src.height()), False);
    else
        XPutImage(dpy, FWindow, static_cast<GC>(FGc), img, 0, 0, At.x(), At.y(), unsigned(src.width()),
                  unsigned(src.height()));
    // The server reads shared memory later: wait before the buffer changes again.
    trap.Sync();
}

void TForeignWindow::ProcessEvents()
{
    if (!Valid() || FGone)
        return;
    Display* dpy = Dpy(FDisplay);
    // The size before is compared with the size after, so one Resized covers any number of
    // ConfigureNotify events in a batch.
    const QSize before = FSize;
    bool exposed = false, gone = false, moved = false;
    {
        TXErrorTrap trap(dpy);
        // XPending flushes the connection and reads whatever has arrived; events for other windows
        // on this connection are dropped.
        while (XPending(dpy)) {
            XEvent ev;
            XNextEvent(dpy, &ev);
            if (ev.xany.window != FWindow)
                continue;
            // A count of 0 marks the last Expose of a series, so one Exposed covers the whole
            // series.
            if (ev.type == Expose && ev.xexpose.count == 0)
                exposed = true;
            else if (ev.type == ConfigureNotify)
                moved = true;
            else if (ev.type == DestroyNotify)
                gone = true;
        }
    }
    // Gone takes precedence over everything else in the same batch, and later calls return early.
    if (gone) {
        FGone = true;
        emit Gone();
        return;
    }
    if (moved)
        ReadGeometry();
    // At most one signal per call: Resized when the size changed, otherwise Exposed.
    if (FSize != before)
        emit Resized(FSize);
    else if (exposed)
        emit Exposed();
}

// ------------------------------------------------------------ input grab

TSaverInputGrab::TSaverInputGrab(QWindow* Window, const QByteArray& Display, QObject* Parent)
    : QObject(Parent), FWindow(Window)
{
    // This connection stays open for the object's life, and the suspension is asked for on it.
    if (::Display* dpy = OpenX11Display(Display)) {
        FDisplay = dpy;
        int event = 0, error = 0;
        TXErrorTrap trap(dpy);
        if (XScreenSaverQueryExtension(dpy, &event, &error)) {
            XScreenSaverSuspend(dpy, True);
            // FSuspended records success so that the destructor only undoes a suspension that
            // actually took.
            FSuspended = trap.Sync();
        }
    }
    if (TryGrab())
        return;
    // Another client may hold the input for a while (a menu, a key binding):
    // keep asking as long as the show runs, ten times a second at first.
    auto* timer = new QTimer(this);
    // 100 ms times 50 tries is 5 s before the warning and the switch to once a second.
    timer->setInterval(100);
    connect(timer, &QTimer::timeout, this, [this, timer] {
        if (TryGrab()) {
            timer->stop();
            return;
        }
        // FTries passes 50 only once, so the warning is printed once.
        if (++FTries == 50) {
            qWarning("The keyboard and mouse are held by another program; the screen saver keeps asking for them");
            timer->setInterval(1000);
        }
    });
    timer->start();
}

TSaverInputGrab::~TSaverInputGrab()
{
    // Only the grabs that were taken are released; the QPointer skips this when the window has
    // already been destroyed.
    if (FWindow) {
        if (FKeyboard)
            FWindow->setKeyboardGrabEnabled(false);
        if (FPointer)
            FWindow->setMouseGrabEnabled(false);
    }
    if (Display* dpy = Dpy(FDisplay)) {
        if (FSuspended) {
            TXErrorTrap trap(dpy);
            XScreenSaverSuspend(dpy, False);
            trap.Sync();
        }
        XCloseDisplay(dpy);
    }
}

bool TSaverInputGrab::TryGrab()
{
    // A window that is not exposed cannot take a grab, so retries wait until it is shown.
    if (!FWindow || !FWindow->isExposed())
        return false;
    // Each grab is tried only while it is missing, so a grab already held is not asked for again.
    if (!FKeyboard)
        FKeyboard = FWindow->setKeyboardGrabEnabled(true);
    if (!FPointer) {
        // Qt reports the pointer as grabbed even when another client holds
        // it: ask the server again on Qt's own connection.
        FPointer = FWindow->setMouseGrabEnabled(true) && PointerGrabbedBy(FWindow);
        // When the server gave the pointer to another client, Qt's own grab state is switched off
        // as well, so that the next try starts clean.
        if (!FPointer)
            FWindow->setMouseGrabEnabled(false);
    }
    return FKeyboard && FPointer;
}
