#pragma once
// Window-manager requests about the stacking of top-level windows (EWMH):
// keeping a window above the others (_NET_WM_STATE_ABOVE) and iconifying the
// other programs' windows (every client of _NET_CLIENT_LIST). Nothing happens
// on a platform that is not X11. Main thread.

#include <QList>
#include <optional>

class QWidget;

// Asks the window manager to keep the window above normal windows, or to
// stop doing so. Position and size stay; the window is not activated. A
// window not shown yet carries the state in its property for its mapping.
void SetWindowKeepAbove(QWidget* Form, bool OnTop);
// True when the window's _NET_WM_STATE holds _NET_WM_STATE_ABOVE.
bool WindowKeepsAbove(QWidget* Form);

// Iconifies (WM_CHANGE_STATE to IconicState) every client of the window
// manager's list that is mapped and not the window Except. Returns how many
// windows were asked; 0 without a window manager's list.
int IconifyClientsExcept(unsigned long Except);
// True while the window manager holds the window iconic (WM_STATE
// IconicState); none off X11.
std::optional<bool> WindowIconic(QWidget* Form);
// Maps the window again when the window manager holds it iconic (WM_STATE
// IconicState), as ICCCM's way out of IconicState: also a window whose
// minimizing Qt has not learnt of yet. True when it was iconic.
bool DeiconifyWindow(QWidget* Form);
// The X window of a top-level widget (0 off X11).
unsigned long NativeWindowOf(QWidget* Form);
