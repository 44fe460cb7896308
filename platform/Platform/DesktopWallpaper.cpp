#include "Platform/DesktopWallpaper.h"
#include "Platform/DesktopWindow.h"


#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QProcess>
#include <QUrl>
#include "Platform/X11Util.h"
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <atomic>
#include <mutex>
#include <optional>

namespace {

std::atomic<int> ToolTimeoutMs{5000};

void DrawFitted(QPainter& p, const QImage& src, const QRect& area, TWallpaperFit fit)
{
    const QSize s = src.size();
    switch (fit) {
    case TWallpaperFit::Stretch:
        p.drawImage(area, src);
        break;
    case TWallpaperFit::Center:
        p.drawImage(QPoint(area.x() + (area.width() - s.width()) / 2, area.y() + (area.height() - s.height()) / 2), src);
        break;
    case TWallpaperFit::Tile:
        p.save();
        p.setClipRect(area);
        for (int y = area.top(); y <= area.bottom(); y += s.height())
            for (int x = area.left(); x <= area.right(); x += s.width())
                p.drawImage(QPoint(x, y), src);
        p.restore();
        break;
    case TWallpaperFit::Fit:
    case TWallpaperFit::Fill:
    case TWallpaperFit::Span: {
        const QSize scaled =
            s.scaled(area.size(), fit == TWallpaperFit::Fit ? Qt::KeepAspectRatio : Qt::KeepAspectRatioByExpanding);
        const QRect target(area.x() + (area.width() - scaled.width()) / 2,
                           area.y() + (area.height() - scaled.height()) / 2, scaled.width(), scaled.height());
        p.save();
        p.setClipRect(area);
        p.drawImage(target, src);
        p.restore();
        break;
    }
    }
}

}  // namespace

QImage RenderDesktopPicture(const QImage& src, const QSize& screen, const QList<QRect>& monitors, TWallpaperFit fit,
                            QRgb background)
{
    QImage out(screen, QImage::Format_RGB32);
    if (out.isNull())
        return out;
    out.fill(background | 0xFF000000);
    if (src.isNull())
        return out;
    QPainter p(&out);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    if (fit == TWallpaperFit::Span || monitors.isEmpty())
        DrawFitted(p, src, out.rect(), fit == TWallpaperFit::Span ? TWallpaperFit::Fill : fit);
    else
        for (const QRect& m : monitors)
            DrawFitted(p, src, m, fit);
    return out;
}

namespace {

// The root picture's memory shared with the X server, kept from one
// hand-over to the next: fresh memory costs a page fault per page on both
// sides every time, many times the transfer itself. Guarded by Lock.
struct RRootShm {
    std::mutex Lock;
    int Id = -1;
    char* Addr = nullptr;
    size_t Bytes = 0;
    bool Refused = false;  // the server could not attach it once: plain transfers from then on
    QImage Plain;          // the picture's memory without shared memory
};
RRootShm& RootShm()
{
    static RRootShm s;
    return s;
}

// A segment of at least Bytes (the old one goes when it is smaller);
// false when none can be had. Called under the lock.
bool EnsureRootShm(RRootShm& m, size_t Bytes)
{
    if (m.Addr && m.Bytes >= Bytes)
        return true;
    if (m.Addr) {
        shmdt(m.Addr);
        m.Addr = nullptr;
        m.Id = -1;
        m.Bytes = 0;
    }
    const int id = shmget(IPC_PRIVATE, Bytes, IPC_CREAT | 0600);
    if (id < 0)
        return false;
    void* addr = shmat(id, nullptr, 0);
    // Freed once the last side detaches; the server attaches by its id meanwhile.
    shmctl(id, IPC_RMID, nullptr);
    if (addr == reinterpret_cast<void*>(-1))
        return false;
    m.Id = id;
    m.Addr = static_cast<char*>(addr);
    m.Bytes = Bytes;
    return true;
}

// Draws the picture into Canvas (Format_RGB32, the screen's size).
using TPaintRoot = std::function<void(QImage& Canvas)>;

// What a hand-over puts: a picture in a shared segment of another
// connection (ShmId, its pixels Image), which the server then reads where
// it lies, or else what Paint draws.
struct RRootSource {
    TPaintRoot Paint;
    int ShmId = -1;
    QImage Image;
};

// Puts Source's segment on Target: attached on this connection for the
// request only. False when the server does not take it that way.
bool PutFromSegment(Display* dpy, TXErrorTrap& trap, Pixmap Target, GC gc, int w, int h, const RRootSource& Source)
{
    const int scr = DefaultScreen(dpy);
    // Depth 24 only: the picture's alpha bytes are not read there.
    if (Source.ShmId < 0 || Source.Image.size() != QSize(w, h) || Source.Image.format() != QImage::Format_RGB32
        || DefaultDepth(dpy, scr) != 24 || !XShmQueryExtension(dpy))
        return false;
    XShmSegmentInfo info{};
    XImage* xi = XShmCreateImage(dpy, DefaultVisual(dpy, scr), unsigned(DefaultDepth(dpy, scr)), ZPixmap, nullptr,
                                 &info, unsigned(w), unsigned(h));
    bool put = false;
    if (xi && xi->bits_per_pixel == 32 && xi->byte_order == LSBFirst
        && qsizetype(xi->bytes_per_line) == Source.Image.bytesPerLine()) {
        info.shmid = Source.ShmId;
        info.shmaddr = const_cast<char*>(reinterpret_cast<const char*>(Source.Image.constBits()));
        info.readOnly = True;
        xi->data = info.shmaddr;
        XShmAttach(dpy, &info);
        if (trap.Sync()) {
            XShmPutImage(dpy, Target, gc, xi, 0, 0, 0, 0, unsigned(w), unsigned(h), False);
            XShmDetach(dpy, &info);
            put = trap.Sync();
        }
    }
    if (xi) {
        xi->data = nullptr;
        XDestroyImage(xi);
    }
    return put;
}

// What this process keeps in the server: one client kept after its end
// (RetainPermanent) that holds the root picture's pixmap, or for the
// hand-overs of a running program two pixmaps to alternate between (one
// shown, the other drawn next), so the server allocates no new picture per
// change. A small unmapped window of that client, the marker, names its
// pixmaps in a property. Each new kept client replaces the one before, and
// the markers let a new run find what an earlier one left: whatever other
// programs put in the root properties, the program keeps one client at most.
struct RRootPair {
    Window Marker = 0;
    Pixmap Pix[2] = {0, 0};  // Pix[1] is 0 for a single picture
    int Shown = 0;           // the one of Pix this process showed last
    QSize Size;
    QByteArray Display;
};
RRootPair& RootPair()
{
    static RRootPair p;
    return p;
}

// True when Marker still names the pixmaps of Pix (a setter that follows
// the convention kills the client, and with it all three; a server started
// anew under the same name has other windows).
bool MarkerHolds(Display* dpy, TXErrorTrap& trap, Window marker, const Pixmap (&pix)[2], Atom pairAtom)
{
    const unsigned long want = pix[1] ? 2 : 1;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const int rc = XGetWindowProperty(dpy, marker, pairAtom, 0, 2, False, XA_PIXMAP, &type, &format, &count, &after,
                                      &data);
    const auto* ids = reinterpret_cast<const unsigned long*>(data);
    const bool ok = trap.Sync() && rc == Success && type == XA_PIXMAP && format == 32 && count == want && after == 0
                    && data && ids[0] == pix[0] && (want == 1 || ids[1] == pix[1]);
    if (data)
        XFree(data);
    return ok;
}

// True when the pair is this display's, of Size, and its marker still
// names both pixmaps.
bool PairAlive(Display* dpy, TXErrorTrap& trap, const QSize& size, const QByteArray& display, Atom pairAtom)
{
    const RRootPair& p = RootPair();
    return p.Marker && p.Pix[1] && p.Size == size && p.Display == display
           && MarkerHolds(dpy, trap, p.Marker, p.Pix, pairAtom);
}

// Kills the clients this program kept before on the display, except the
// one of Except: the one this process knows, and once per display every
// marker among the root's children (an earlier run that ended without
// freeing its own).
void KillKeptClients(Display* dpy, TXErrorTrap& trap, Window root, Atom pairAtom, Window Except,
                     const QByteArray& display)
{
    static QList<QByteArray> scanned;
    RRootPair& p = RootPair();
    if (p.Marker && p.Marker != Except && p.Display == display && MarkerHolds(dpy, trap, p.Marker, p.Pix, pairAtom))
        XKillClient(dpy, p.Marker);
    trap.Sync();  // BadValue when another setter killed it already
    if (scanned.contains(display))
        return;
    scanned.append(display);
    for (Window w : ChildWindows(dpy, root)) {
        if (w == Except || w == p.Marker)
            continue;
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        const int rc = XGetWindowProperty(dpy, w, pairAtom, 0, 0, False, AnyPropertyType, &type, &format, &count,
                                          &after, &data);
        if (data)
            XFree(data);
        if (trap.Sync() && rc == Success && type == XA_PIXMAP) {
            XKillClient(dpy, w);
            trap.Sync();
        }
    }
}

// Puts the picture that Paint draws on Target: through the shared segment
// where the server takes it, else through the connection. The segment
// stays attached for this client when Keep is set. Called under the lock.
bool PutPicture(Display* dpy, TXErrorTrap& trap, Pixmap Target, int w, int h, const RRootSource& Source, bool Keep,
                QImage& Drawn)
{
    const int scr = DefaultScreen(dpy);
    const int depth = DefaultDepth(dpy, scr);
    Visual* visual = DefaultVisual(dpy, scr);
    GC gc = XCreateGC(dpy, Target, 0, nullptr);
    const TPaintRoot& Paint = Source.Paint;
    bool put = PutFromSegment(dpy, trap, Target, gc, w, h, Source);
    RRootShm& m = RootShm();
    if (put) {
        Drawn = Source.Image;
        if (Keep && !m.Refused) {
            // The segment later pictures are drawn into, attached for good
            // with the pair but not touched: it costs memory only once used.
            XShmSegmentInfo info{};
            XImage* xi = XShmCreateImage(dpy, visual, unsigned(depth), ZPixmap, nullptr, &info, unsigned(w), unsigned(h));
            if (xi && EnsureRootShm(m, size_t(xi->bytes_per_line) * size_t(h))) {
                info.shmid = m.Id;
                info.shmaddr = m.Addr;
                info.readOnly = True;
                XShmAttach(dpy, &info);
                trap.Sync();
            }
            if (xi)
                XDestroyImage(xi);
        }
    }
    if (!put && !m.Refused && XShmQueryExtension(dpy)) {
        XShmSegmentInfo info{};
        XImage* xi = XShmCreateImage(dpy, visual, unsigned(depth), ZPixmap, nullptr, &info, unsigned(w), unsigned(h));
        const size_t bytes = xi ? size_t(xi->bytes_per_line) * size_t(h) : 0;
        if (xi && xi->bits_per_pixel == 32 && xi->byte_order == LSBFirst && EnsureRootShm(m, bytes)) {
            info.shmid = m.Id;
            info.shmaddr = m.Addr;
            info.readOnly = True;
            xi->data = m.Addr;
            XShmAttach(dpy, &info);
            if (trap.Sync()) {
                QImage canvas(reinterpret_cast<uchar*>(m.Addr), w, h, xi->bytes_per_line, QImage::Format_RGB32);
                Paint(canvas);
                Drawn = canvas;
                XShmPutImage(dpy, Target, gc, xi, 0, 0, 0, 0, unsigned(w), unsigned(h), False);
                if (!Keep)
                    XShmDetach(dpy, &info);
                put = trap.Sync();
            } else {
                m.Refused = true;  // a remote display
                shmdt(m.Addr);
                m.Addr = nullptr;
                m.Id = -1;
                m.Bytes = 0;
            }
        }
        if (xi) {
            xi->data = nullptr;
            XDestroyImage(xi);
        }
    }
    if (!put) {
        if (m.Plain.size() != QSize(w, h))
            m.Plain = QImage(w, h, QImage::Format_RGB32);
        if (!m.Plain.isNull()) {
            Paint(m.Plain);
            Drawn = m.Plain;
            XImage* xi = XCreateImage(dpy, visual, unsigned(depth), ZPixmap, 0, reinterpret_cast<char*>(m.Plain.bits()),
                                      unsigned(w), unsigned(h), 32, int(m.Plain.bytesPerLine()));
            if (xi) {
                xi->byte_order = LSBFirst;
                XPutImage(dpy, Target, gc, xi, 0, 0, 0, 0, unsigned(w), unsigned(h));
                xi->data = nullptr;
                XDestroyImage(xi);
                put = trap.Sync();
            }
        }
    }
    XFreeGC(dpy, gc);
    return put;
}

void ShowOnRoot(Display* dpy, Window root, Pixmap pm, Atom rootId, Atom esetId)
{
    Pixmap id = pm;
    XChangeProperty(dpy, root, rootId, XA_PIXMAP, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&id), 1);
    XChangeProperty(dpy, root, esetId, XA_PIXMAP, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&id), 1);
    XSetWindowBackgroundPixmap(dpy, root, pm);
    XClearWindow(dpy, root);
}

// Makes the picture that Paint draws the root window's picture, then lets
// Shown see it. Reuse: the hand-overs of a running program, drawn into the
// pair's pixmap not shown last; else a new pixmap of a client of its own,
// which replaces the one kept before. Empty on success, else the reason.
QString PutRootPicture(const RRootSource& Paint, const std::function<void(const QImage&)>& Shown, bool Reuse,
                       const QByteArray& display)
{
    Display* dpy = OpenX11Display(display);
    if (!dpy)
        return QStringLiteral("Cannot open the X display.");
    QString error;
    {
        TXErrorTrap trap(dpy);
        const QByteArray name(DisplayString(dpy));
        const int scr = DefaultScreen(dpy);
        const Window root = RootWindow(dpy, scr);
        const int w = DisplayWidth(dpy, scr), h = DisplayHeight(dpy, scr);
        const int depth = DefaultDepth(dpy, scr);
        const Atom rootId = XInternAtom(dpy, "_XROOTPMAP_ID", False);
        const Atom esetId = XInternAtom(dpy, "ESETROOT_PMAP_ID", False);
        const Atom pairAtom = XInternAtom(dpy, "_VELORA_ROOTPMAP_PAIR", False);
        const Pixmap oldRoot = ReadWindowProp(dpy, root, rootId, XA_PIXMAP);
        const Pixmap oldEset = ReadWindowProp(dpy, root, esetId, XA_PIXMAP);
        std::lock_guard<std::mutex> lock(RootShm().Lock);
        RRootPair& pair = RootPair();
        QImage drawn;
        // The previous pixmap of the convention lives in another setter's
        // client kept after its end; killing that client frees it.
        const auto killConventionOwner = [&](const RRootPair& ours) {
            if (oldRoot && oldRoot == oldEset && oldRoot != ours.Pix[0] && oldRoot != ours.Pix[1]) {
                XKillClient(dpy, oldEset);
                trap.Sync();  // BadValue when it is gone already
            }
        };
        if (Reuse && PairAlive(dpy, trap, QSize(w, h), name, pairAtom)) {
            // A root that shows another setter's pixmap (xfdesktop's) is
            // left to it; the pair is drawn all the same.
            const int next = oldRoot == pair.Pix[0] ? 1 : oldRoot == pair.Pix[1] ? 0 : 1 - pair.Shown;
            if (PutPicture(dpy, trap, pair.Pix[next], w, h, Paint, false, drawn)) {
                killConventionOwner(pair);
                ShowOnRoot(dpy, root, pair.Pix[next], rootId, esetId);
                if (!trap.Sync())
                    error = QStringLiteral("The root window did not take the picture.");
                else
                    pair.Shown = next;
            } else {
                error = QStringLiteral("The picture could not be copied to the X server.");
            }
        } else {
            const Pixmap pm = XCreatePixmap(dpy, root, unsigned(w), unsigned(h), unsigned(depth));
            const Pixmap second = Reuse ? XCreatePixmap(dpy, root, unsigned(w), unsigned(h), unsigned(depth)) : 0;
            XSetWindowAttributes attrs{};
            attrs.override_redirect = True;
            const Window marker = XCreateWindow(dpy, root, -10, -10, 1, 1, 0, 0, InputOnly, CopyFromParent,
                                                CWOverrideRedirect, &attrs);
            const unsigned long ids[2] = {pm, second};
            XChangeProperty(dpy, marker, pairAtom, XA_PIXMAP, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(ids), Reuse ? 2 : 1);
            // Kept attached with the pair, the server's mapping of the
            // segment stays for the next pictures.
            if (!PutPicture(dpy, trap, pm, w, h, Paint, Reuse, drawn)) {
                XFreePixmap(dpy, pm);
                if (second)
                    XFreePixmap(dpy, second);
                XDestroyWindow(dpy, marker);
                trap.Sync();
                error = QStringLiteral("The picture could not be copied to the X server.");
            } else {
                KillKeptClients(dpy, trap, root, pairAtom, marker, name);
                killConventionOwner(RRootPair());
                ShowOnRoot(dpy, root, pm, rootId, esetId);
                XSetCloseDownMode(dpy, RetainPermanent);
                pair = RRootPair();
                if (!trap.Sync()) {
                    error = QStringLiteral("The root window did not take the picture.");
                } else {
                    pair.Marker = marker;
                    pair.Pix[0] = pm;
                    pair.Pix[1] = second;
                    pair.Size = QSize(w, h);
                    pair.Display = name;
                    static std::once_flag release;
                    std::call_once(release, [] { qAddPostRoutine(ReleaseRootPicture); });
                }
            }
        }
        if (error.isEmpty() && Shown)
            Shown(drawn);
    }
    XCloseDisplay(dpy);
    return error;
}

}  // namespace

void ReleaseRootPicture()
{
    std::lock_guard<std::mutex> lock(RootShm().Lock);
    RRootPair& pair = RootPair();
    if (!pair.Marker)
        return;
    const RRootPair ours = pair;
    Display* dpy = OpenX11Display(ours.Display);
    if (!dpy)
        return;
    {
        TXErrorTrap trap(dpy);
        const Window root = DefaultRootWindow(dpy);
        const Atom rootId = XInternAtom(dpy, "_XROOTPMAP_ID", False);
        const Atom esetId = XInternAtom(dpy, "ESETROOT_PMAP_ID", False);
        const Atom pairAtom = XInternAtom(dpy, "_VELORA_ROOTPMAP_PAIR", False);
        const auto isOurs = [&](Pixmap pm) { return pm && (pm == ours.Pix[0] || pm == ours.Pix[1]); };
        // The picture the desktop names stays after the program ends: the
        // next setter frees it.
        if (!MarkerHolds(dpy, trap, ours.Marker, ours.Pix, pairAtom)) {
            pair = RRootPair();  // gone with its client already (or another server)
        } else if (!isOurs(ReadWindowProp(dpy, root, rootId, XA_PIXMAP))) {
            if (isOurs(ReadWindowProp(dpy, root, esetId, XA_PIXMAP)))
                XDeleteProperty(dpy, root, esetId);
            XKillClient(dpy, ours.Marker);
            trap.Sync();  // BadValue when another setter killed it already
            pair = RRootPair();
        }
    }
    XCloseDisplay(dpy);
}

QString SetRootPicture(const QImage& picture, const QByteArray& display)
{
    if (picture.isNull())
        return QStringLiteral("No picture.");
    RRootSource source;
    source.Paint = [&picture](QImage& canvas) {
        QImage img = picture.size() == canvas.size()
                         ? picture
                         : picture.scaled(canvas.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        if (img.format() != QImage::Format_RGB32)
            img = img.convertToFormat(QImage::Format_RGB32);
        CopyOpaque(canvas, QPoint(0, 0), img);
    };
    return PutRootPicture(source, {}, false, display);
}

QString SetRootPictureDrawn(const std::function<void(QImage& canvas)>& paint,
                            const std::function<void(const QImage& canvas)>& shown, const QByteArray& display)
{
    RRootSource source;
    source.Paint = paint;
    return PutRootPicture(source, shown, true, display);
}

QString SetRootPictureFromWindow(TDesktopWindow& window, const QByteArray& display)
{
    const QImage picture = window.Image();
    RRootSource source;
    source.ShmId = window.Geometry().topLeft() == QPoint(0, 0) ? window.ShmId() : -1;
    source.Image = picture;
    // Without the segment (another screen, a remote display): copied, opaque
    // (a window's parts never written hold zeros), black where it does not reach.
    source.Paint = [&picture](QImage& canvas) {
        canvas.fill(0xFF000000);
        const QRect r = canvas.rect().intersected(picture.rect());
        for (int y = r.top(); y <= r.bottom(); ++y) {
            const QRgb* from = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
            QRgb* to = reinterpret_cast<QRgb*>(canvas.scanLine(y));
            for (int x = r.left(); x <= r.right(); ++x)
                to[x] = from[x] | 0xFF000000;
        }
    };
    return PutRootPicture(source, {}, true, display);
}

quint64 RootPixmapId(const QByteArray& display)
{
    Display* dpy = OpenX11Display(display);
    if (!dpy)
        return 0;
    const Pixmap pm = ReadWindowProp(dpy, DefaultRootWindow(dpy), XInternAtom(dpy, "_XROOTPMAP_ID", False), XA_PIXMAP);
    XCloseDisplay(dpy);
    return pm;
}

TDesktopKind DesktopKindFromName(const QString& xdgCurrentDesktop)
{
    for (const QString& raw : xdgCurrentDesktop.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        const QString n = raw.trimmed().toUpper();
        if (n == QLatin1String("GNOME") || n == QLatin1String("UNITY") || n == QLatin1String("BUDGIE")
            || n == QLatin1String("GNOME-CLASSIC") || n == QLatin1String("GNOME-FLASHBACK"))
            return TDesktopKind::Gnome;
        if (n == QLatin1String("X-CINNAMON") || n == QLatin1String("CINNAMON"))
            return TDesktopKind::Cinnamon;
        if (n == QLatin1String("MATE"))
            return TDesktopKind::Mate;
        if (n == QLatin1String("XFCE"))
            return TDesktopKind::Xfce;
        if (n == QLatin1String("KDE"))
            return TDesktopKind::Kde;
        if (n == QLatin1String("LXDE"))
            return TDesktopKind::Lxde;
        if (n == QLatin1String("LXQT"))
            return TDesktopKind::Lxqt;
    }
    return TDesktopKind::Unknown;
}

namespace {

// The environment whose program draws the desktop in W: its WM_CLASS
// (instance or class name) among the desktop programs', and for all but
// xfdesktop (a name of no other program) a window of the desktop type.
TDesktopKind DesktopWindowKind(Display* dpy, Window w)
{
    static const struct {
        const char* Name;
        TDesktopKind Kind;
    } programs[] = {
        {"xfdesktop", TDesktopKind::Xfce},     {"plasmashell", TDesktopKind::Kde},
        {"caja", TDesktopKind::Mate},          {"nemo-desktop", TDesktopKind::Cinnamon},
        {"pcmanfm", TDesktopKind::Lxde},       {"pcmanfm-qt", TDesktopKind::Lxqt},
    };
    XClassHint hint{};
    if (!XGetClassHint(dpy, w, &hint))
        return TDesktopKind::Unknown;
    TDesktopKind kind = TDesktopKind::Unknown;
    for (const auto& p : programs)
        if ((hint.res_name && qstricmp(hint.res_name, p.Name) == 0)
            || (hint.res_class && qstricmp(hint.res_class, p.Name) == 0)) {
            kind = p.Kind;
            break;
        }
    if (hint.res_name)
        XFree(hint.res_name);
    if (hint.res_class)
        XFree(hint.res_class);
    if (kind != TDesktopKind::Unknown && kind != TDesktopKind::Xfce && !IsDesktopTypeWindow(dpy, w))
        return TDesktopKind::Unknown;
    return kind;
}

// The environment of the window manager that runs on the display, by the
// name it gives in _NET_WM_NAME of its _NET_SUPPORTING_WM_CHECK window.
TDesktopKind WindowManagerKind(Display* dpy, TXErrorTrap& trap)
{
    const Atom check = XInternAtom(dpy, "_NET_SUPPORTING_WM_CHECK", False);
    const Window wm = ReadWindowProp(dpy, DefaultRootWindow(dpy), check, XA_WINDOW);
    if (!wm || ReadWindowProp(dpy, wm, check, XA_WINDOW) != wm || !trap.Sync())
        return TDesktopKind::Unknown;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const int rc = XGetWindowProperty(dpy, wm, XInternAtom(dpy, "_NET_WM_NAME", False), 0, 64, False,
                                      XInternAtom(dpy, "UTF8_STRING", False), &type, &format, &count, &after, &data);
    QString name;
    if (trap.Sync() && rc == Success && data && format == 8)
        name = QString::fromUtf8(reinterpret_cast<const char*>(data), int(count));
    if (data)
        XFree(data);
    static const struct {
        const char* Name;
        TDesktopKind Kind;
    } managers[] = {
        {"Xfwm4", TDesktopKind::Xfce},           {"KWin", TDesktopKind::Kde},
        {"Marco", TDesktopKind::Mate},           {"Muffin", TDesktopKind::Cinnamon},
        {"Mutter (Muffin)", TDesktopKind::Cinnamon}, {"GNOME Shell", TDesktopKind::Gnome},
    };
    for (const auto& m : managers)
        if (name.compare(QLatin1String(m.Name), Qt::CaseInsensitive) == 0)
            return m.Kind;
    return TDesktopKind::Unknown;
}

// What a session that does not name itself runs, asked every 10 s at most
// (a desktop may start after the program).
TDesktopKind ProbedDesktopKind()
{
    static std::mutex lock;
    static TDesktopKind kind = TDesktopKind::Unknown;
    static QByteArray probedDisplay;
    static QElapsedTimer age;
    const QByteArray display = qgetenv("DISPLAY");
    std::lock_guard<std::mutex> guard(lock);
    if (age.isValid() && age.elapsed() < 10000 && probedDisplay == display)
        return kind;
    kind = DesktopKindOfDisplay(display);
    probedDisplay = display;
    age.start();
    return kind;
}

}  // namespace

TDesktopKind DesktopKindOfDisplay(const QByteArray& display)
{
    Display* dpy = OpenX11Display(display);
    if (!dpy)
        return TDesktopKind::Unknown;
    TDesktopKind kind = TDesktopKind::Unknown;
    {
        TXErrorTrap trap(dpy);
        // Top-level windows, and one level below a window manager's frame.
        for (int s = 0; s < ScreenCount(dpy) && kind == TDesktopKind::Unknown; ++s)
            for (Window w : ChildWindows(dpy, RootWindow(dpy, s))) {
                kind = DesktopWindowKind(dpy, w);
                for (Window c : kind == TDesktopKind::Unknown ? ChildWindows(dpy, w) : QList<Window>())
                    if (kind == TDesktopKind::Unknown)
                        kind = DesktopWindowKind(dpy, c);
                if (kind != TDesktopKind::Unknown)
                    break;
            }
        trap.Sync();
        if (kind == TDesktopKind::Unknown)
            kind = WindowManagerKind(dpy, trap);
    }
    XCloseDisplay(dpy);
    return kind;
}

TDesktopKind DesktopKindFromSession(const QString& session)
{
    // A path in older display managers ("/usr/share/xsessions/plasma.desktop").
    QString n = session.trimmed().section(QLatin1Char('/'), -1).toLower();
    if (n.endsWith(QLatin1String(".desktop")))
        n.chop(int(qstrlen(".desktop")));
    const TDesktopKind named = DesktopKindFromName(n);
    if (named != TDesktopKind::Unknown)
        return named;
    static const struct {
        const char* Prefix;
        TDesktopKind Kind;
    } sessions[] = {
        {"xfce", TDesktopKind::Xfce},   {"plasma", TDesktopKind::Kde},  {"kde", TDesktopKind::Kde},
        {"gnome", TDesktopKind::Gnome}, {"ubuntu", TDesktopKind::Gnome}, {"cinnamon", TDesktopKind::Cinnamon},
        {"mate", TDesktopKind::Mate},   {"lxqt", TDesktopKind::Lxqt},   {"lxde", TDesktopKind::Lxde},
    };
    for (const auto& s : sessions)
        if (n.startsWith(QLatin1String(s.Prefix)))
            return s.Kind;
    return TDesktopKind::Unknown;
}

TDesktopKind CurrentDesktopKind()
{
    // XDG_CURRENT_DESKTOP, when set, is the session's own word; the session
    // names of display managers count only without it.
    const QString current = qEnvironmentVariable("XDG_CURRENT_DESKTOP");
    TDesktopKind named = DesktopKindFromName(current);
    if (current.trimmed().isEmpty()) {
        named = DesktopKindFromSession(qEnvironmentVariable("XDG_SESSION_DESKTOP"));
        if (named == TDesktopKind::Unknown)
            named = DesktopKindFromSession(qEnvironmentVariable("DESKTOP_SESSION"));
    }
    return named != TDesktopKind::Unknown ? named : ProbedDesktopKind();
}

QString ScriptStringLiteral(const QString& text)
{
    QString out = QStringLiteral("\"");
    for (const QChar c : text) {
        const ushort u = c.unicode();
        if (c == QLatin1Char('"') || c == QLatin1Char('\\'))
            out += QLatin1Char('\\') + c;
        else if (u < 0x20 || u == 0x7F || u == 0x2028 || u == 0x2029)
            out += QStringLiteral("\\u%1").arg(u, 4, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out + QLatin1Char('"');
}

QList<TToolCall> EnvironmentWallpaperCalls(TDesktopKind kind, const QString& file, TWallpaperFit fit,
                                           const QStringList& xfceProperties, const QStringList& connectors,
                                           const QList<TScreenPicture>& screenParts)
{
    const int f = int(fit);  // Stretch, Center, Tile, Fit, Fill, Span
    const QString uri = QUrl::fromLocalFile(file).toString(QUrl::FullyEncoded);
    static const char* const gnomeOptions[] = {"stretched", "centered", "wallpaper", "scaled", "zoom", "spanned"};
    const QString gnomeOption = QLatin1String(gnomeOptions[f]);
    const QString gs = QStringLiteral("gsettings");
    const QString set = QStringLiteral("set");
    switch (kind) {
    case TDesktopKind::Gnome: {
        const QString schema = QStringLiteral("org.gnome.desktop.background");
        return {{gs, {set, schema, QStringLiteral("picture-options"), gnomeOption}},
                {gs, {set, schema, QStringLiteral("picture-uri"), uri}},
                {gs, {set, schema, QStringLiteral("picture-uri-dark"), uri}}};
    }
    case TDesktopKind::Cinnamon: {
        const QString schema = QStringLiteral("org.cinnamon.desktop.background");
        return {{gs, {set, schema, QStringLiteral("picture-options"), gnomeOption}},
                {gs, {set, schema, QStringLiteral("picture-uri"), uri}}};
    }
    case TDesktopKind::Mate: {
        const QString schema = QStringLiteral("org.mate.background");
        return {{gs, {set, schema, QStringLiteral("picture-options"), gnomeOption}},
                {gs, {set, schema, QStringLiteral("picture-filename"), file}}};
    }
    case TDesktopKind::Xfce: {
        // image-style: 1 centred, 2 tiled, 3 stretched, 4 scaled, 5 zoomed, 6 spanning.
        static const int xfceStyles[] = {3, 1, 2, 4, 5, 6};
        const QString style = QString::number(xfceStyles[f]);
        const QString q = QStringLiteral("xfconf-query");
        const QString channel = QStringLiteral("xfce4-desktop");
        QStringList bases;
        for (const QString& raw : xfceProperties) {
            const QString p = raw.trimmed();
            if (p.startsWith(QLatin1String("/backdrop/")) && p.endsWith(QLatin1String("/last-image")))
                bases.append(p.chopped(int(qstrlen("/last-image"))));
        }
        if (bases.isEmpty())
            for (const QString& c : connectors)
                bases.append(QStringLiteral("/backdrop/screen0/monitor%1/workspace0").arg(c));
        QList<TToolCall> calls;
        for (const QString& b : bases) {
            // A monitor's own part where there is one ("/monitor<output>/").
            QString image = file, imageStyle = style;
            for (const TScreenPicture& p : screenParts)
                if (!p.Connector.isEmpty() && b.contains(QStringLiteral("/monitor") + p.Connector + QLatin1Char('/'))) {
                    image = p.File;
                    imageStyle = QString::number(xfceStyles[0]);  // stretched: the part is the monitor's size
                }
            calls.append({q, {QStringLiteral("-c"), channel, QStringLiteral("-p"), b + QStringLiteral("/image-style"),
                              QStringLiteral("-n"), QStringLiteral("-t"), QStringLiteral("int"), QStringLiteral("-s"),
                              imageStyle}});
            calls.append({q, {QStringLiteral("-c"), channel, QStringLiteral("-p"), b + QStringLiteral("/last-image"),
                              QStringLiteral("-n"), QStringLiteral("-t"), QStringLiteral("string"), QStringLiteral("-s"),
                              image}});
        }
        return calls;
    }
    case TDesktopKind::Kde: {
        // FillMode: 0 stretch, 1 fit, 2 crop to fill, 3 tile, 6 centre; no
        // span: a spanned picture goes to each screen as its own part.
        static const int kdeModes[] = {0, 6, 3, 1, 2, 2};
        QString script;
        if (fit == TWallpaperFit::Span && !screenParts.isEmpty()) {
            QStringList parts;
            for (const TScreenPicture& p : screenParts)
                parts.append(QStringLiteral("[%1, %2, %3]")
                                 .arg(p.Geometry.x())
                                 .arg(p.Geometry.y())
                                 .arg(ScriptStringLiteral(QUrl::fromLocalFile(p.File).toString(QUrl::FullyEncoded))));
            script = QStringLiteral("var parts = [%1];").arg(parts.join(QStringLiteral(", ")));
        } else {
            script = QStringLiteral("var parts = [];");
        }
        script += QStringLiteral("var all = desktops();"
                                 "for (var i = 0; i < all.length; i++) {"
                                 " var d = all[i];"
                                 " var image = %1;"
                                 " var mode = %2;"
                                 " var g = screenGeometry(d.screen);"
                                 " for (var k = 0; k < parts.length; k++)"
                                 "  if (parts[k][0] == g.x && parts[k][1] == g.y) { image = parts[k][2]; mode = 0; }"
                                 " d.wallpaperPlugin = \"org.kde.image\";"
                                 " d.currentConfigGroup = Array(\"Wallpaper\", \"org.kde.image\", \"General\");"
                                 " d.writeConfig(\"Image\", image);"
                                 " d.writeConfig(\"FillMode\", mode);"
                                 "}")
                      .arg(ScriptStringLiteral(uri))
                      .arg(kdeModes[f]);
        return {{QStringLiteral("dbus-send"),
                 {QStringLiteral("--session"), QStringLiteral("--type=method_call"),
                  QStringLiteral("--dest=org.kde.plasmashell"), QStringLiteral("/PlasmaShell"),
                  QStringLiteral("org.kde.PlasmaShell.evaluateScript"), QStringLiteral("string:") + script}}};
    }
    case TDesktopKind::Lxde: {
        static const char* const modes[] = {"stretch", "center", "tile", "fit", "crop", "screen"};
        return {{QStringLiteral("pcmanfm"), {QStringLiteral("--set-wallpaper=") + file,
                                             QStringLiteral("--wallpaper-mode=") + QLatin1String(modes[f])}}};
    }
    case TDesktopKind::Lxqt: {
        static const char* const modes[] = {"stretch", "center", "tile", "fit", "zoom", "zoom"};
        return {{QStringLiteral("pcmanfm-qt"), {QStringLiteral("--set-wallpaper=") + file,
                                                QStringLiteral("--wallpaper-mode=") + QLatin1String(modes[f])}}};
    }
    case TDesktopKind::Unknown:
        break;
    }
    return {};
}

namespace {

// Runs a tool and waits for it; its standard output, or nothing on failure.
std::optional<QByteArray> RunTool(const TToolCall& call)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::SeparateChannels);
    p.start(call.Program, call.Args);
    const int limit = ToolTimeoutMs.load();
    if (!p.waitForStarted(limit))
        return std::nullopt;
    p.closeWriteChannel();
    if (!p.waitForFinished(limit)) {
        p.kill();
        p.waitForFinished(1000);
        return std::nullopt;
    }
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return std::nullopt;
    return p.readAllStandardOutput();
}

// The properties of XFCE's desktop channel (xfconf-query -l); empty when it cannot be read.
QStringList XfceDesktopProperties()
{
    const auto listed = RunTool({QStringLiteral("xfconf-query"),
                                 {QStringLiteral("-c"), QStringLiteral("xfce4-desktop"), QStringLiteral("-l")}});
    return listed ? QString::fromUtf8(*listed).split(QLatin1Char('\n'), Qt::SkipEmptyParts) : QStringList();
}

}  // namespace

int SetDesktopToolTimeout(int Ms)
{
    return ToolTimeoutMs.exchange(Ms);
}

bool SetEnvironmentWallpaper(const QString& file, TWallpaperFit fit, const QStringList& connectors,
                             const QList<TScreenPicture>& screenParts)
{
    const TDesktopKind kind = CurrentDesktopKind();
    const QStringList xfceProps = kind == TDesktopKind::Xfce ? XfceDesktopProperties() : QStringList();
    bool ok = true;
    for (const TToolCall& call : EnvironmentWallpaperCalls(kind, file, fit, xfceProps, connectors, screenParts))
        ok = RunTool(call).has_value() && ok;
    return ok;
}

QList<TToolCall> SlideshowOffCalls(TDesktopKind kind, const QStringList& xfceProperties, const QString& pictureUri,
                                   const QString& replacementFile)
{
    QList<TToolCall> calls;
    if (kind == TDesktopKind::Xfce) {
        for (const QString& raw : xfceProperties) {
            const QString p = raw.trimmed();
            if (p.startsWith(QLatin1String("/backdrop/")) && p.endsWith(QLatin1String("/backdrop-cycle-enable")))
                calls.append({QStringLiteral("xfconf-query"),
                              {QStringLiteral("-c"), QStringLiteral("xfce4-desktop"), QStringLiteral("-p"), p,
                               QStringLiteral("-s"), QStringLiteral("false")}});
        }
        return calls;
    }
    if (kind != TDesktopKind::Gnome && kind != TDesktopKind::Cinnamon)
        return calls;
    QString uri = pictureUri.trimmed();
    if (uri.size() >= 2 && (uri.startsWith(QLatin1Char('\'')) || uri.startsWith(QLatin1Char('"'))))
        uri = uri.mid(1, uri.size() - 2);
    if (!uri.endsWith(QLatin1String(".xml"), Qt::CaseInsensitive) || replacementFile.isEmpty())
        return calls;
    const QString schema = kind == TDesktopKind::Gnome ? QStringLiteral("org.gnome.desktop.background")
                                                       : QStringLiteral("org.cinnamon.desktop.background");
    const QString file = QUrl::fromLocalFile(replacementFile).toString(QUrl::FullyEncoded);
    calls.append({QStringLiteral("gsettings"), {QStringLiteral("set"), schema, QStringLiteral("picture-uri"), file}});
    if (kind == TDesktopKind::Gnome)
        calls.append({QStringLiteral("gsettings"), {QStringLiteral("set"), schema, QStringLiteral("picture-uri-dark"), file}});
    return calls;
}

bool DisableEnvironmentSlideshow(const QString& replacementFile)
{
    const TDesktopKind kind = CurrentDesktopKind();
    QStringList xfceProps;
    QString uri;
    if (kind == TDesktopKind::Xfce) {
        xfceProps = XfceDesktopProperties();
    } else if (kind == TDesktopKind::Gnome || kind == TDesktopKind::Cinnamon) {
        const QString schema = kind == TDesktopKind::Gnome ? QStringLiteral("org.gnome.desktop.background")
                                                           : QStringLiteral("org.cinnamon.desktop.background");
        const auto got = RunTool({QStringLiteral("gsettings"), {QStringLiteral("get"), schema, QStringLiteral("picture-uri")}});
        if (got)
            uri = QString::fromUtf8(*got);
    }
    const QList<TToolCall> calls = SlideshowOffCalls(kind, xfceProps, uri, replacementFile);
    bool ok = !calls.isEmpty();
    for (const TToolCall& call : calls)
        ok = RunTool(call).has_value() && ok;
    return ok;
}
