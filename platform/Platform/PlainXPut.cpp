/*
 * Wraps one Xlib connection and at most one plain window. Each upload wraps the QImage's own bytes
 * in an XImage, sends it with XPutImage and waits with XSync before freeing the GC and detaching
 * the data. When the display cannot be opened, FDpy stays null, no window is ever made, and every
 * call returns without effect.
 */
#include "Platform/PlainXPut.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#define DPY static_cast<Display*>(FDpy)

TPlainXPut::TPlainXPut(const QByteArray& DisplayName)
    : FDpy(XOpenDisplay(DisplayName.isEmpty() ? nullptr : DisplayName.constData()))
{
}

TPlainXPut::~TPlainXPut()
{
    if (!FDpy)
        return;
    if (FWin)
        XDestroyWindow(DPY, FWin);
    XCloseDisplay(DPY);
}

void TPlainXPut::CreateWindow(int Width, int Height)
{
    if (!FDpy)
        return;
    if (FWin)
        XDestroyWindow(DPY, FWin);
    // Border width 0, border and background pixel 0; the window stays until replaced or until the
    // destructor.
    FWin = XCreateSimpleWindow(DPY, DefaultRootWindow(DPY), 0, 0, unsigned(Width), unsigned(Height), 0, 0, 0);
    XMapWindow(DPY, FWin);
}

void TPlainXPut::PutToWindow(QImage& Img)
{
    if (FWin)
        Put(FWin, Img);
}

void TPlainXPut::PutToNewPixmap(QImage& Img)
{
    if (!FDpy)
        return;
    const Pixmap pm = XCreatePixmap(DPY, DefaultRootWindow(DPY), unsigned(Img.width()), unsigned(Img.height()), 24);
    Put(pm, Img);
    XFreePixmap(DPY, pm);
}

void TPlainXPut::Put(unsigned long Drawable, QImage& Img)
{
    const int scr = DefaultScreen(DPY);
    // The line stride is taken from bytesPerLine, so padded scan lines are read correctly; 32 is
    // the pad unit in bits, matching 4-byte pixels.
    XImage* xi = XCreateImage(DPY, DefaultVisual(DPY, scr), unsigned(DefaultDepth(DPY, scr)), ZPixmap, 0,
                              reinterpret_cast<char*>(Img.bits()), unsigned(Img.width()), unsigned(Img.height()), 32,
                              int(Img.bytesPerLine()));
    if (!xi)
        return;
    GC gc = XCreateGC(DPY, Drawable, 0, nullptr);
    XPutImage(DPY, Drawable, gc, xi, 0, 0, 0, 0, unsigned(Img.width()), unsigned(Img.height()));
    // Waits until the server has processed the upload, so the picture's memory is no longer read
    // when this returns.
    XSync(DPY, False);
    XFreeGC(DPY, gc);
    xi->data = nullptr;  // the picture owns its memory
    XDestroyImage(xi);
}
