#pragma once
// Where the mouse pointer is, in physical desktop pixels: the root window's
// coordinates, the space the monitors' rectangles are given in (not Qt's
// device-independent pixels). The mouse-aware wallpaper effects read it once
// per frame on the main thread. Replaceable so that tests place the pointer.

#include <QPoint>

class IPointerService {
public:
    virtual ~IPointerService() = default;
    // The pointer's position on the desktop; false when it cannot be read
    // (no X display), Pos then unchanged.
    virtual bool CursorPos(QPoint& Pos) = 0;
    // The same for a caller that asks every frame on the window thread,
    // without waiting for the X server: the answer to the question the
    // previous call sent (so a frame late); false until a first answer has
    // come. Services that answer at once just answer.
    virtual bool CursorPosNoWait(QPoint& Pos) { return CursorPos(Pos); }
};

// The active service. Never null: falls back to the X11 implementation
// (XQueryPointer on Qt's display, else on a connection of its own to $DISPLAY).
IPointerService& Pointer();
// Installs a service (not owned); nullptr restores the X11 implementation.
void SetPointerService(IPointerService* Service);
