/*
 * Keeps an override-redirect window of the desktop type over a screen rectangle, backed by a
 * Format_RGB32 picture in MIT-SHM memory where the server offers it, else in process memory. Draw
 * and Update copy pixels into that picture and send the changed parts with put-image requests. A
 * shared-memory put is tracked by its request serial until the server has processed it, and a
 * drawing over such a part is kept and written later by Retire, oldest first. Restack maps, shapes
 * and stacks the window just above the environment's icon window, or lowest when there is none.
 * ProcessEvents, driven by the socket notifier and the event dispatcher, repaints exposures and
 * restacks when desktop or window-manager windows come and go.
 */
#include "Platform/DesktopWindow.h"


#include <QAbstractEventDispatcher>
#include <QPainter>
#include <QSocketNotifier>
#include "Platform/X11Util.h"
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/shape.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>
#include <algorithm>
#include <cstring>
#include <optional>
#include <thread>

// Created in CreateImage and owned through FShm; FreeImage joins Prefault before the memory is
// detached.
struct TDesktopWindow::ShmSegment {
    XShmSegmentInfo Info{};
    // Makes the fresh pages present on a thread of its own, so the first
    // drawing on the window thread does not take their faults.
    std::thread Prefault;
};

namespace {

// A window is added only at the end of a constructor that fully succeeded, and removed in its
// destructor; FinishAll walks this list.
std::vector<TDesktopWindow*> gWindows;  // main thread only

// FDisplay is kept as void*, so Xlib types stay out of the header; this casts it back.
Display* Dpy(void* d)
{
    return static_cast<Display*>(d);
}

// False also when the attributes cannot be read, as for a window already destroyed. IsUnviewable
// (mapped under an unmapped parent) counts as mapped.
bool WindowMapped(Display* dpy, Window w)
{
    XWindowAttributes a{};
    return XGetWindowAttributes(dpy, w, &a) && a.map_state != IsUnmapped;
}

// The environment's desktop window: mapped, desktop type, not Exclude; a
// top-level window or a child of a frame.
Window FindIconWindow(Display* dpy, Window root, Window exclude, bool mappedOnly = true)
{
    TXErrorTrap trap(dpy);  // windows may vanish while we look
    // The first match in ChildWindows' order wins. With MappedOnly false, an unmapped top-level of
    // the desktop type is still returned, but its children are not searched.
    for (Window top : ChildWindows(dpy, root)) {
        if (top == exclude)
            continue;
        const bool topMapped = WindowMapped(dpy, top);
        if (mappedOnly && !topMapped)
            continue;
        if (IsDesktopTypeWindow(dpy, top))
            return top;
        if (!topMapped)
            continue;  // an unmapped frame holds nothing we could show
        for (Window inner : ChildWindows(dpy, top))
            if (inner != exclude && IsDesktopTypeWindow(dpy, inner) && (!mappedOnly || WindowMapped(dpy, inner)))
                return inner;
    }
    return 0;
}

}  // namespace

TDesktopWindow::TDesktopWindow(const QRect& rect, const QByteArray& display, QObject* parent)
    : QObject(parent)
{
    // On every early return below, FDisplay stays set (or null), and the destructor closes it;
    // FWindow and FGc are freed there only when non-zero.
    Display* dpy = OpenX11Display(display);
    if (!dpy) {
        FError = QStringLiteral("Cannot open the X display.");
        return;
    }
    FDisplay = dpy;
    const int scr = DefaultScreen(dpy);
    Visual* visual = DefaultVisual(dpy, scr);
    const int depth = DefaultDepth(dpy, scr);
    // Pixels are written as Format_RGB32 words straight into the XImage, so only a TrueColor
    // visual with these exact channel masks shows the right colours.
    if (visual->c_class != TrueColor || (depth != 24 && depth != 32) || visual->red_mask != 0xFF0000
        || visual->green_mask != 0xFF00 || visual->blue_mask != 0xFF) {
        FError = QStringLiteral("The X display has no 24-bit true-colour visual.");
        return;
    }
    FRoot = RootWindow(dpy, scr);
    // An empty Rect means the whole default screen, e.g. QRect() gives 0,0 with DisplayWidth ×
    // DisplayHeight.
    FRect = rect.isEmpty() ? QRect(0, 0, DisplayWidth(dpy, scr), DisplayHeight(dpy, scr)) : rect;

    TXErrorTrap trap(dpy);
    XSetWindowAttributes attrs{};
    // Override-redirect keeps the window manager from framing or placing the window; Restack does
    // all the stacking itself.
    attrs.override_redirect = True;
    attrs.background_pixmap = 0;  // None: exposed parts are ours to paint
    attrs.event_mask = ExposureMask | StructureNotifyMask;
    FWindow = XCreateWindow(dpy, FRoot, FRect.x(), FRect.y(), unsigned(FRect.width()), unsigned(FRect.height()), 0,
                            depth, InputOutput, visual, CWOverrideRedirect | CWBackPixmap | CWEventMask, &attrs);
    // Sync returns false when an X error arrived since the trap was set.
    if (!trap.Sync() || !FWindow) {
        FWindow = 0;
        FError = QStringLiteral("The desktop window could not be created.");
        return;
    }
    // The desktop type makes this window match IsDesktopTypeWindow as well, which is why
    // IconWindow passes FWindow as the window to exclude.
    Atom desktopType = XInternAtom(dpy, "_NET_WM_WINDOW_TYPE_DESKTOP", False);
    XChangeProperty(dpy, FWindow, XInternAtom(dpy, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&desktopType), 1);
    long pid = long(getpid());
    XChangeProperty(dpy, FWindow, XInternAtom(dpy, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&pid), 1);
    XStoreName(dpy, FWindow, "frmVmDraw");
    XClassHint hint;
    hint.res_name = const_cast<char*>("frmVmDraw");
    hint.res_class = const_cast<char*>("VeloraWallpaper");
    XSetClassHint(dpy, FWindow, &hint);
    XGCValues gcv{};
    // Repaint fills never-written parts with this foreground; Fill changes it for one fill and
    // sets it back to 0.
    gcv.foreground = 0;  // black, for the parts never written
    gcv.graphics_exposures = False;
    FGc = XCreateGC(dpy, FWindow, GCForeground | GCGraphicsExposures, &gcv);
    // Substructure events bring the maps, unmaps, destroys and reparents of top-level windows.
    // Property changes bring _NET_SUPPORTING_WM_CHECK, which ProcessEvents compares with
    // FKnownWmCheck.
    XSelectInput(dpy, FRoot, SubstructureNotifyMask | PropertyChangeMask);
    FKnownWmCheck = ReadWindowProp(dpy, FRoot, XInternAtom(dpy, "_NET_SUPPORTING_WM_CHECK", False), XA_WINDOW);
    // The window and GC are freed here, while the display stays open for the destructor.
    if (!CreateImage(FRect.size())) {
        FError = QStringLiteral("No memory for the desktop window's picture.");
        XFreeGC(dpy, static_cast<GC>(FGc));
        XDestroyWindow(dpy, FWindow);
        FGc = nullptr;
        FWindow = 0;
        return;
    }
    trap.Sync();
    gWindows.push_back(this);
    // ProcessEvents drains the connection whenever its socket becomes readable.
    auto* notifier = new QSocketNotifier(ConnectionNumber(dpy), QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &TDesktopWindow::ProcessEvents);
    // Every round trip (a sync, a query) can read events into Xlib's queue,
    // where the socket notifier never sees them: take them whenever the
    // event loop turns.
    if (QAbstractEventDispatcher* d = QAbstractEventDispatcher::instance(thread())) {
        connect(d, &QAbstractEventDispatcher::aboutToBlock, this, &TDesktopWindow::ProcessQueued);
        connect(d, &QAbstractEventDispatcher::awake, this, &TDesktopWindow::ProcessQueued);
    }
}

void TDesktopWindow::ProcessQueued()
{
    // QueuedAlready only counts what Xlib holds already: no flush and no read from the socket.
    if (Valid() && XEventsQueued(Dpy(FDisplay), QueuedAlready) > 0)
        ProcessEvents();
}

TDesktopWindow::~TDesktopWindow()
{
    // Removed first, so FinishAll never reaches a window being torn down.
    gWindows.erase(std::remove(gWindows.begin(), gWindows.end(), this), gWindows.end());
    Display* dpy = Dpy(FDisplay);
    if (!dpy)
        return;
    {
        TXErrorTrap trap(dpy);
        // The image goes before the window: FreeImage syncs after detaching the shared memory, and
        // the trap takes errors from a server that has already dropped these resources.
        FreeImage();
        if (FGc)
            XFreeGC(dpy, static_cast<GC>(FGc));
        if (FWindow)
            XDestroyWindow(dpy, FWindow);
    }
    XCloseDisplay(dpy);
}

bool TDesktopWindow::CreateImage(const QSize& size)
{
    Display* dpy = Dpy(FDisplay);
    const int scr = DefaultScreen(dpy);
    Visual* visual = DefaultVisual(dpy, scr);
    const int depth = DefaultDepth(dpy, scr);
    // A zero size still gives a 1×1 image.
    const int w = qMax(1, size.width()), h = qMax(1, size.height());
    if (XShmQueryExtension(dpy)) {
        auto* seg = new ShmSegment;
        XImage* img = XShmCreateImage(dpy, visual, unsigned(depth), ZPixmap, nullptr, &seg->Info, unsigned(w),
                                      unsigned(h));
        // 32 bits per pixel in LSBFirst order is what lets the same bytes be read as Format_RGB32;
        // any other layout falls back to process memory.
        bool ok = img && img->bits_per_pixel == 32 && img->byte_order == LSBFirst;
        if (ok) {
            // One segment of exactly bytes_per_line × height, readable and writable by the owner
            // only.
            seg->Info.shmid = shmget(IPC_PRIVATE, size_t(img->bytes_per_line) * size_t(h), IPC_CREAT | 0600);
            ok = seg->Info.shmid >= 0;
        }
        if (ok) {
            seg->Info.shmaddr = static_cast<char*>(shmat(seg->Info.shmid, nullptr, 0));
            // shmat signals failure with (void*)-1, not null; the unattached segment is removed at
            // once.
            ok = seg->Info.shmaddr != reinterpret_cast<char*>(-1);
            if (!ok)
                shmctl(seg->Info.shmid, IPC_RMID, nullptr);
        }
        if (ok) {
            img->data = seg->Info.shmaddr;
            seg->Info.readOnly = False;
            TXErrorTrap trap(dpy);
            XShmAttach(dpy, &seg->Info);
            ok = trap.Sync();  // fails on a remote display
            // Marked for removal whether or not the server attached, so a segment never outlives
            // both users. On failure, the shmdt below makes it go now.
            shmctl(seg->Info.shmid, IPC_RMID, nullptr);  // freed once both sides detach
            if (!ok)
                shmdt(seg->Info.shmaddr);
        }
        if (ok) {
            const size_t bytes = size_t(img->bytes_per_line) * size_t(h);
            // A write to each page that leaves its value (atomic, so a pixel
            // the window thread writes meanwhile stays). Only a real write
            // makes a virtual machine's host back the page as well.
            seg->Prefault = std::thread([addr = seg->Info.shmaddr, bytes] {
                for (size_t at = 0; at < bytes; at += 4096)
                    __atomic_fetch_or(reinterpret_cast<uint32_t*>(addr + at), 0u, __ATOMIC_RELAXED);
            });
            FShm = seg;
            FXImage = img;
            // The QImage only views the shared memory and never owns it; FreeImage drops it before
            // shmdt.
            FImage = QImage(reinterpret_cast<uchar*>(seg->Info.shmaddr), w, h, img->bytes_per_line,
                            QImage::Format_RGB32);
            return true;
        }
        if (img) {
            // Data held the shared address, which Xlib must not free.
            img->data = nullptr;
            XDestroyImage(img);
        }
        delete seg;
    }
    // Fallback: the QImage owns the memory and the XImage borrows its rows and stride; LSBFirst
    // matches the shared path's layout.
    FImage = QImage(w, h, QImage::Format_RGB32);
    if (FImage.isNull())
        return false;
    FImage.fill(0);  // as fresh shared memory is
    XImage* img = XCreateImage(dpy, visual, unsigned(depth), ZPixmap, 0, reinterpret_cast<char*>(FImage.bits()),
                               unsigned(w), unsigned(h), 32, int(FImage.bytesPerLine()));
    if (!img) {
        FImage = QImage();
        return false;
    }
    img->byte_order = LSBFirst;
    FXImage = img;
    return true;
}

int TDesktopWindow::ShmId() const
{
    // -1 when the picture lives in process memory.
    return FShm ? FShm->Info.shmid : -1;
}

void TDesktopWindow::FreeImage()
{
    Display* dpy = Dpy(FDisplay);
    auto* img = static_cast<XImage*>(FXImage);
    // The kept drawings and the pending serials are dropped without being written; SetGeometry
    // runs Finish first so nothing is lost.
    FImage = QImage();
    FSent.clear();
    FKept.clear();
    FWritten = QRect();
    if (FShm) {
        // Joined before detaching, so the prefault thread never touches unmapped memory.
        if (FShm->Prefault.joinable())
            FShm->Prefault.join();
        XShmDetach(dpy, &FShm->Info);
        // The server must have processed the detach, and any put still reading, before the memory
        // goes away here.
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

void TDesktopWindow::SetGeometry(const QRect& rect)
{
    if (!Valid() || rect.isEmpty() || rect == FRect)
        return;
    Display* dpy = Dpy(FDisplay);
    // Finish writes every kept drawing and waits for every put, so the old memory is idle when it
    // is copied and freed.
    Finish();
    const QRect written = FWritten;
    // A deep copy, because FreeImage releases the memory FImage views.
    const QImage old = written.isEmpty() ? QImage() : FImage.copy(written);
    FreeImage();
    // On failure FRect stays and a picture of the old size is made again. FreeImage has cleared
    // FWritten, so Repaint fills the window with black.
    if (!CreateImage(rect.size())) {
        FError = QStringLiteral("No memory for the desktop window's picture.");
        CreateImage(FRect.size());
        Repaint(QRegion(FImage.rect()));
        return;
    }
    // Keeps pixels at the same screen place. Moving from (100,0) to (0,0) gives shift (100,0): old
    // local (10,10) is screen (110,10), which is new local (110,10). The source rectangle
    // subtracts written.topLeft() because Old starts there.
    const QPoint shift = FRect.topLeft() - rect.topLeft();
    FWritten = written.translated(shift).intersected(FImage.rect());
    if (!FWritten.isEmpty()) {
        QPainter p(&FImage);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawImage(FWritten.topLeft(), old, FWritten.translated(-shift - written.topLeft()));
    }
    FRect = rect;
    {
        TXErrorTrap trap(dpy);
        XMoveResizeWindow(dpy, FWindow, rect.x(), rect.y(), unsigned(rect.width()), unsigned(rect.height()));
        trap.Sync();
    }
    // The whole window is sent again, as the server's contents do not follow the new size and
    // place.
    Repaint(QRegion(FImage.rect()));
}

bool TDesktopWindow::Put(const QRect& r)
{
    // Returns false when nothing is left inside the picture or there is no image to send.
    const QRect c = r.intersected(FImage.rect());
    if (c.isEmpty() || !FXImage)
        return false;
    Display* dpy = Dpy(FDisplay);
    auto* img = static_cast<XImage*>(FXImage);
    if (FShm) {
        // The completion event tells when the server has read the part.
        FSent.push_back({NextRequest(dpy), c});
        XShmPutImage(dpy, FWindow, static_cast<GC>(FGc), img, c.x(), c.y(), c.x(), c.y(), unsigned(c.width()),
                     unsigned(c.height()), True);
    } else
        XPutImage(dpy, FWindow, static_cast<GC>(FGc), img, c.x(), c.y(), c.x(), c.y(), unsigned(c.width()),
                  unsigned(c.height()));
    return true;
}

// Used for exposures and after a move or resize. Parts outside FWritten are filled black by the
// server; written parts are sent again from the picture.
void TDesktopWindow::Repaint(const QRegion& r)
{
    Display* dpy = Dpy(FDisplay);
    const QRegion area = r.intersected(FImage.rect());
    for (const QRect& b : area.subtracted(FWritten))
        XFillRectangle(dpy, FWindow, static_cast<GC>(FGc), b.x(), b.y(), unsigned(b.width()), unsigned(b.height()));
    for (const QRect& w : area.intersected(FWritten))
        Put(w);
    XFlush(dpy);
}

bool TDesktopWindow::InFlight(const QRect& r) const
{
    return std::any_of(FSent.begin(), FSent.end(), [&](const TSent& s) { return s.Rect.intersects(r); });
}

void TDesktopWindow::Retire(bool read)
{
    Display* dpy = Dpy(FDisplay);
    // Makes LastKnownRequestProcessed current without blocking; ProcessEvents passes false because
    // XPending has already read.
    if (read)
        XEventsQueued(dpy, QueuedAfterReading);  // reads what has arrived, never waits
    const unsigned long done = LastKnownRequestProcessed(dpy);
    // The signed difference survives serial wrap-around: done 5 after a wrap and serial
    // ULONG_MAX-1 give 7, so the entry is retired.
    FSent.erase(std::remove_if(FSent.begin(), FSent.end(), [&](const TSent& s) { return long(done - s.Serial) >= 0; }),
                FSent.end());
    if (FKept.empty())
        return;
    // Oldest first; one that overlaps a part still busy holds back the newer
    // ones over it.
    QRegion blocked;
    for (const TSent& s : FSent)
        blocked += s.Rect;
    bool sent = false;
    // For example, a part still busy at (50,50,10,10) holds back a kept drawing over
    // (0,0,100,100), and its area then holds back any newer kept drawing that overlaps it.
    for (auto it = FKept.begin(); it != FKept.end();) {
        if (blocked.intersects(it->Clip)) {
            blocked += it->Clip;
            ++it;
            continue;
        }
        CopyIn(it->At, it->Src, it->Clip);
        // FWritten is one rectangle, so it grows to the bounding box. Gaps inside it are sent from
        // the picture and show its zero (black) pixels.
        FWritten |= it->Clip.boundingRect();
        for (const QRect& p : it->Clip)
            sent |= Put(p);
        blocked += it->Clip;
        it = FKept.erase(it);
    }
    if (sent)
        XFlush(dpy);
}

bool TDesktopWindow::Busy(const QRect& r)
{
    // Without shared memory, XPutImage takes the pixels into the request at once, so the picture
    // can be rewritten immediately and nothing is ever busy.
    if (!Valid() || !FShm)
        return false;
    // Retire first, so parts the server has finished with by now do not count.
    Retire(true);
    return InFlight(r)
           || std::any_of(FKept.begin(), FKept.end(), [&](const TKept& k) { return k.Clip.intersects(r); });
}

void TDesktopWindow::Finish()
{
    if (!Valid())
        return;
    // At least once: fills are not among the parts sent.
    do {
        XSync(Dpy(FDisplay), False);
        Retire(false);
    } while (!FSent.empty() || !FKept.empty());
}

void TDesktopWindow::FinishAll()
{
    for (TDesktopWindow* w : gWindows)
        w->Finish();
}

void TDesktopWindow::Update(const QRect& r)
{
    Update(std::vector<QRect>{r});
}

// Rects are in window coordinates and were written into the picture by the caller. This does not
// wait for parts the server is still reading; Busy tells whether it is.
void TDesktopWindow::Update(const std::vector<QRect>& rects)
{
    if (!Valid())
        return;
    if (FShm)
        Retire(true);
    bool any = false;
    for (const QRect& r : rects) {
        const QRect c = r.intersected(FImage.rect());
        if (c.isEmpty())
            continue;
        // What was written here is newer than a drawing still kept for it.
        for (auto it = FKept.begin(); it != FKept.end();) {
            it->Clip -= c;
            it = it->Clip.isEmpty() ? FKept.erase(it) : it + 1;
        }
        // Later Repaint calls then send this part instead of filling it black.
        FWritten |= c;
        any |= Put(c);
    }
    if (any)
        XFlush(Dpy(FDisplay));
}

// Copies Src to At in Target, clipped, always opaque; Target must hold 32-bit pixels. At (-10,5)
// with a 100×50 Src in 1920×1080 gives target (0,5,90,50), sx 10, sy 0. RGB32 rows are memcpy'd,
// RGB888 pixels become 0xFFRRGGBB, and other formats go through QPainter in Source mode.
void CopyOpaque(QImage& Target, const QPoint& At, const QImage& Src)
{
    const QRect target = QRect(At, Src.size()).intersected(Target.rect());
    if (target.isEmpty() || Src.isNull())
        return;
    const int sx = target.x() - At.x(), sy = target.y() - At.y();
    if (Src.format() == QImage::Format_RGB32) {
        const size_t bytes = size_t(target.width()) * 4;
        for (int y = 0; y < target.height(); ++y)
            std::memcpy(Target.scanLine(target.y() + y) + size_t(target.x()) * 4,
                        Src.constScanLine(sy + y) + size_t(sx) * 4, bytes);
    } else if (Src.format() == QImage::Format_RGB888) {
        const int w = target.width();
        for (int y = 0; y < target.height(); ++y) {
            const uchar* from = Src.constScanLine(sy + y) + size_t(sx) * 3;
            auto* to = reinterpret_cast<quint32*>(Target.scanLine(target.y() + y)) + target.x();
            for (int x = 0; x < w; ++x, from += 3)
                to[x] = 0xFF000000u | quint32(from[0]) << 16 | quint32(from[1]) << 8 | quint32(from[2]);
        }
    } else {
        QPainter p(&Target);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawImage(At, Src);
    }
}

void TDesktopWindow::CopyIn(const QPoint& at, const QImage& src, const QRegion& clip)
{
    // ARGB32 rows go over as they are, like RGB32 ones (views, no copy).
    const QImage::Format format = src.format() == QImage::Format_ARGB32 ? QImage::Format_RGB32 : src.format();
    const int bytes = src.depth() / 8;
    // Byte-aligned pixels of 3 or more bytes are viewed in place. Smaller or packed formats are
    // copied out of Src part by part.
    const bool whole = src.depth() % 8 == 0 && bytes >= 3;
    // Clip is in window coordinates; translating by -At gives the rectangle inside Src.
    for (const QRect& r : clip) {
        const QRect p = r.translated(-at);
        const QImage piece = whole ? QImage(src.constScanLine(p.y()) + size_t(p.x()) * size_t(bytes), p.width(),
                                            p.height(), src.bytesPerLine(), format)
                                   : src.copy(p);
        CopyOpaque(FImage, r.topLeft(), piece);
    }
}

void TDesktopWindow::Draw(const QPoint& at, const QImage& src)
{
    Draw(at, src, {src.rect()});
}

// Parts are in Src's coordinates and the clip is built in the window's. When none of it is busy,
// it is copied in and sent now, else it is kept.
void TDesktopWindow::Draw(const QPoint& at, const QImage& src, const std::vector<QRect>& parts)
{
    if (!Valid() || src.isNull())
        return;
    QRegion clip;
    for (const QRect& p : parts)
        clip += p.intersected(src.rect()).translated(at);
    clip &= FImage.rect();
    if (clip.isEmpty())
        return;
    if (!Busy(clip.boundingRect())) {
        CopyIn(at, src, clip);
        Update(std::vector<QRect>(clip.begin(), clip.end()));
        return;
    }
    // The server still reads these parts: keep the drawing (a shared
    // reference; its owner writing into it again makes its own copy) until
    // they are free. It replaces an older one of the same parts.
    for (auto it = FKept.begin(); it != FKept.end();) {
        // Kept clips never overlap: a newer drawing removes its area from every older one.
        it->Clip -= clip;
        it = it->Clip.isEmpty() ? FKept.erase(it) : it + 1;
    }
    FKept.push_back({at, src, clip});
}

void TDesktopWindow::Fill(QRgb color)
{
    if (!Valid())
        return;
    // The top byte is forced to 0xFF, since the picture is opaque RGB32.
    const QRgb px = color | 0xFF000000;
    // The fill is newer than every kept drawing. It is a server-side fill, not a put, so nothing
    // enters FSent.
    FKept.clear();
    // A picture never written is black already, here and on the window.
    if ((px & 0xFFFFFF) == 0 && FWritten.isEmpty())
        return;
    FImage.fill(px);
    // The server paints the colour itself; black counts as never written.
    Display* dpy = Dpy(FDisplay);
    XGCValues gcv{};
    gcv.foreground = px & 0xFFFFFF;
    XChangeGC(dpy, static_cast<GC>(FGc), GCForeground, &gcv);
    XFillRectangle(dpy, FWindow, static_cast<GC>(FGc), 0, 0, unsigned(FImage.width()), unsigned(FImage.height()));
    gcv.foreground = 0;
    XChangeGC(dpy, static_cast<GC>(FGc), GCForeground, &gcv);
    XFlush(dpy);
    // Black leaves the region empty, so Repaint refills black instead of sending the picture.
    FWritten = (px & 0xFFFFFF) == 0 ? QRect() : FImage.rect();
}

quint64 TDesktopWindow::IconWindow()
{
    if (!Valid())
        return 0;
    // FWindow is excluded because it also carries the desktop type.
    return FindIconWindow(Dpy(FDisplay), FRoot, FWindow);
}

void TDesktopWindow::SetAnimating(const QRegion& area)
{
    FAnimated = area;
    Restack();
}

void TDesktopWindow::SetInTransition(const QRegion& area)
{
    FTransition = area;
    Restack();
}

// In window coordinates. Without an icon window the whole window is wanted; with one, only the
// animated and transitioning areas.
QRegion TDesktopWindow::Wanted(bool icons) const
{
    const QRect whole(QPoint(), FRect.size());
    if (!icons)
        return QRegion(whole);
    return (FAnimated | FTransition) & whole;
}

QRegion TDesktopWindow::Covered()
{
    return Valid() ? Wanted(IconWindow() != 0) : QRegion();
}

void TDesktopWindow::ApplyShape(const QRegion& shape)
{
    // A shape equal to the whole window is stored as empty, meaning no shape at all. FShape caches
    // what was last set, so unchanged shapes send no request.
    const QRegion want = shape == QRegion(QRect(QPoint(), FRect.size())) ? QRegion() : shape;
    if (want == FShape)
        return;
    Display* dpy = Dpy(FDisplay);
    if (want.isEmpty()) {
        // Mask None puts back the plain rectangular window.
        XShapeCombineMask(dpy, FWindow, ShapeBounding, 0, 0, 0, ShapeSet);
    } else {
        std::vector<XRectangle> rects;
        for (const QRect& r : want)
            rects.push_back({short(r.x()), short(r.y()), ushort(r.width()), ushort(r.height())});
        XShapeCombineRectangles(dpy, FWindow, ShapeBounding, 0, 0, rects.data(), int(rects.size()), ShapeSet,
                                Unsorted);
    }
    FShape = want;
}

void TDesktopWindow::Restack()
{
    if (!Valid())
        return;
    Display* dpy = Dpy(FDisplay);
    const Window icon = Window(IconWindow());
    // Remembered so ProcessEvents can tell a new icon window from the known one.
    FKnownIconWindow = icon;
    const QRegion wanted = Wanted(icon != 0);
    TXErrorTrap trap(dpy);
    if (wanted.isEmpty()) {
        if (FMapped)
            XUnmapWindow(dpy, FWindow);
        FMapped = false;
    } else {
        // Only the animated monitors cover the icons; the others keep them.
        ApplyShape(wanted);
        // Sibling stacking needs a child of the root, so the icon window's top-level is used, not
        // the icon window itself.
        const Window top = icon ? TopLevelOf(dpy, icon) : 0;
        if (top) {
            XWindowChanges wc{};
            wc.sibling = top;
            wc.stack_mode = Above;
            XConfigureWindow(dpy, FWindow, CWSibling | CWStackMode, &wc);
        } else {
            XLowerWindow(dpy, FWindow);
        }
        if (!FMapped)
            XMapWindow(dpy, FWindow);
        FMapped = true;
    }
    trap.Sync();
}

// True when the mapped state, shape and stacking are already what Restack would set, and also when
// the window is not valid. False when our window is not among the root's children.
bool TDesktopWindow::InPlace()
{
    if (!Valid())
        return true;
    Display* dpy = Dpy(FDisplay);
    const Window icon = Window(IconWindow());
    const QRegion wanted = Wanted(icon != 0);
    const bool wantMapped = !wanted.isEmpty();
    TXErrorTrap trap(dpy);
    if (WindowMapped(dpy, FWindow) != wantMapped)
        return false;
    if (!wantMapped)
        return true;
    if (FShape != (wanted == QRegion(QRect(QPoint(), FRect.size())) ? QRegion() : wanted))
        return false;
    // The mapped window directly below ours must be the icon window's top
    // level, or none at all.
    const Window iconTop = icon ? TopLevelOf(dpy, icon) : 0;
    Window below = 0;
    // In ChildWindows' order, the last mapped window met before ours must be the icon window's
    // top-level; with no icon window, no mapped window may come before ours.
    for (Window w : ChildWindows(dpy, FRoot)) {
        if (w == FWindow)
            return below == iconTop;
        if (WindowMapped(dpy, w))
            below = w;
    }
    return false;
}

// The mapped window itself or one of its direct children is of the desktop type, as when a frame
// holds the desktop window.
bool TDesktopWindow::IsIconWindowCandidate(unsigned long w)
{
    Display* dpy = Dpy(FDisplay);
    if (IsDesktopTypeWindow(dpy, w))
        return true;
    for (Window inner : ChildWindows(dpy, w))
        if (IsDesktopTypeWindow(dpy, inner))
            return true;
    return false;
}

void TDesktopWindow::ProcessEvents()
{
    if (!Valid())
        return;
    Display* dpy = Dpy(FDisplay);
    const Atom wmCheck = XInternAtom(dpy, "_NET_SUPPORTING_WM_CHECK", False);
    bool restack = false, restarted = false;
    // Only the events that ask the server something need the trap (and its
    // round trips); exposures and completions are handled without waiting.
    std::optional<TXErrorTrap> trap;
    // Creates the trap on first need and returns true, so it can sit inside the conditions below.
    const auto trapped = [&] {
        if (!trap)
            trap.emplace(dpy);
        return true;
    };
    // XPending flushes and reads, so everything already received is handled in this one pass.
    while (XPending(dpy)) {
        XEvent ev;
        XNextEvent(dpy, &ev);
        switch (ev.type) {
        case Expose:
            if (ev.xexpose.window == FWindow) {
                FDamage += QRect(ev.xexpose.x, ev.xexpose.y, ev.xexpose.width, ev.xexpose.height);
                // Count 0 marks the last expose of a series, so the collected damage is repainted
                // once.
                if (ev.xexpose.count == 0) {
                    Repaint(FDamage);
                    FDamage = QRegion();
                }
            }
            break;
        case MapNotify:
            if (ev.xmap.event == FRoot && ev.xmap.window != FWindow && trapped()
                && IsIconWindowCandidate(ev.xmap.window)) {
                const Window icon = Window(IconWindow());
                // A desktop window other than the known one means the program drawing it has
                // started again.
                if (icon && icon != FKnownIconWindow)
                    restarted = true;
                restack = true;
            }
            break;
        case UnmapNotify:
        case DestroyNotify: {
            const Window w = ev.type == UnmapNotify ? ev.xunmap.window : ev.xdestroywindow.window;
            // Skipped until an icon window is known. For these events xany.window is the event
            // window, so any unmap or destroy reported through the root is checked.
            if (w != FWindow && FKnownIconWindow
                && (w == FKnownIconWindow || ev.xany.window == FRoot) && trapped()) {
                if (Window(IconWindow()) != FKnownIconWindow)
                    restack = true;
            }
            break;
        }
        case ReparentNotify:
            // A reparented icon window changes its top-level, which Restack stacks against.
            if (ev.xreparent.window == FKnownIconWindow)
                restack = true;
            break;
        case PropertyNotify:
            if (ev.xproperty.window == FRoot && ev.xproperty.atom == wmCheck && trapped()) {
                const Window check = ReadWindowProp(dpy, FRoot, wmCheck, XA_WINDOW);
                // A new non-zero check window means the window manager changed; zero alone only
                // restacks.
                if (check && check != FKnownWmCheck)
                    restarted = true;
                FKnownWmCheck = check;
                restack = true;
            }
            break;
        default:
            break;
        }
    }
    // False because XPending has already read what arrived.
    if (FShm)
        Retire(false);
    if (restack)
        Restack();
    // Emitted after the restack, so receivers see the window already placed.
    if (restarted)
        emit ShellRestarted();
}

// Opens its own connection and closes it before returning; Exclude keeps a known window, such as
// our own, out of the search.
quint64 FindEnvironmentDesktopWindow(const QByteArray& display, quint64 exclude, bool mappedOnly)
{
    Display* dpy = OpenX11Display(display);
    if (!dpy)
        return 0;
    const Window w = FindIconWindow(dpy, DefaultRootWindow(dpy), Window(exclude), mappedOnly);
    XCloseDisplay(dpy);
    return w;
}

bool SetWindowMapped(quint64 window, bool mapped, const QByteArray& display)
{
    Display* dpy = OpenX11Display(display);
    // Without a window, the connection is closed again and the call returns false.
    if (!dpy || !window)
        return dpy ? (XCloseDisplay(dpy), false) : false;
    bool ok;
    {
        TXErrorTrap trap(dpy);
        if (mapped)
            XMapWindow(dpy, Window(window));
        else
            XUnmapWindow(dpy, Window(window));
        // True when no X error came back up to the sync, e.g. for a window that no longer exists.
        ok = trap.Sync();
    }
    XCloseDisplay(dpy);
    return ok;
}

bool IsWindowMapped(quint64 window, const QByteArray& display)
{
    Display* dpy = OpenX11Display(display);
    if (!dpy)
        return false;
    bool mapped;
    {
        TXErrorTrap trap(dpy);
        // A zero window counts as unmapped.
        mapped = window && WindowMapped(dpy, Window(window));
        trap.Sync();
    }
    XCloseDisplay(dpy);
    return mapped;
}

void DrawWidgetsOverTheSocket()
{
    // Unless already set, tells Qt's xcb platform not to use MIT-SHM, so widget drawing goes to
    // the server over the connection.
    if (!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM")) qputenv("QT_XCB_NO_MITSHM", "1");
}
