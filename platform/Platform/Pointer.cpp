#include "Platform/Pointer.h"

#include <QGuiApplication>
#include <mutex>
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
};

TX11Pointer gX11Pointer;
IPointerService* gService = nullptr;

}  // namespace

IPointerService& Pointer() { return gService ? *gService : gX11Pointer; }

void SetPointerService(IPointerService* Service) { gService = Service; }
