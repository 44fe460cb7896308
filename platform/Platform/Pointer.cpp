#include "Platform/Pointer.h"

#include <QGuiApplication>
#include <cstdlib>
#include <mutex>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>
// Xlib after Qt: it defines Bool, None and Status as macros.
#include "Platform/X11Util.h"

namespace {

Display* QtDisplay()
{
    auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->display() : nullptr;
}

// A connection of its own when Qt does not run on X11 (offscreen tools);
// opened once, on the first read, and kept for the process.
class TOwnDisplay {
public:
    ~TOwnDisplay()
    {
        if (FDisplay) XCloseDisplay(FDisplay);
    }
    Display* Get()
    {
        std::call_once(FOnce, [this] { FDisplay = OpenX11Display(QByteArray()); });
        return FDisplay;
    }

private:
    std::once_flag FOnce;
    Display* FDisplay = nullptr;
};

class TX11Pointer : public IPointerService {
public:
    bool CursorPos(QPoint& Pos) override
    {
        Display* dpy = QtDisplay();
        if (!dpy) {
            static TOwnDisplay own;
            dpy = own.Get();
        }
        if (!dpy) return false;
        Window root = 0, child = 0;
        int rootX = 0, rootY = 0, winX = 0, winY = 0;
        unsigned int mask = 0;
        TXErrorTrap trap(dpy);
        // False when the pointer is on another screen: no position on ours.
        const bool same = XQueryPointer(dpy, DefaultRootWindow(dpy), &root, &child, &rootX, &rootY, &winX, &winY,
                                        &mask);
        if (!trap.Sync() || !same) return false;
        Pos = QPoint(rootX, rootY);
        return true;
    }

    bool CursorPosNoWait(QPoint& Pos) override
    {
        auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
        xcb_connection_t* c = x11 ? x11->connection() : nullptr;
        Display* dpy = x11 ? x11->display() : nullptr;
        if (!c || !dpy) return CursorPos(Pos);
        if (FAsked) {
            void* reply = nullptr;
            xcb_generic_error_t* error = nullptr;
            if (xcb_poll_for_reply(c, FAsk.sequence, &reply, &error)) {
                FAsked = false;
                const auto* r = static_cast<const xcb_query_pointer_reply_t*>(reply);
                // No position while the pointer is on another screen.
                FKnown = r && r->same_screen;
                if (FKnown) FLast = QPoint(r->root_x, r->root_y);
                std::free(reply);
                std::free(error);
            }
        }
        if (!FAsked) {
            FAsk = xcb_query_pointer(c, xcb_window_t(DefaultRootWindow(dpy)));
            xcb_flush(c);
            FAsked = true;
        }
        if (!FKnown) return false;
        Pos = FLast;
        return true;
    }

private:
    xcb_query_pointer_cookie_t FAsk{};
    bool FAsked = false;
    bool FKnown = false;
    QPoint FLast;
};

TX11Pointer gX11Pointer;
IPointerService* gService = nullptr;

}  // namespace

IPointerService& Pointer() { return gService ? *gService : gX11Pointer; }

void SetPointerService(IPointerService* Service) { gService = Service; }
