#pragma once
// Window-manager state of a top-level window that Qt does not expose: the
// skip-taskbar state (_NET_WM_STATE_SKIP_TASKBAR of the EWMH). Main thread.

class QWidget;

// Asks the window manager to leave the window out of (or put it back into)
// the taskbar. Nothing on a platform that is not X11.
void SetWindowSkipTaskbar(QWidget* Form, bool Skip);
