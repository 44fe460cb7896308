#pragma once
// Window helpers of the main window's desktop commands: keeping a window
// above the others, keeping every window of the program above while the
// stay-on-top command is checked (following the active window), and
// minimizing every other program's window. The window manager does the
// work (Platform/WindowStack.h); without one nothing happens. Main thread.

#include <QMetaObject>
#include <QObject>

class QWidget;
class QWindow;

// Keeps the window above normal windows (TopMost) or lets it go back among
// them; position, size and focus stay. Raises "KeepOnTop: Form parameter
// cannot be nil".
void KeepOnTop(QWidget* Form, bool TopMost);
// Iconifies every mapped, not minimized top-level window of the desktop
// except Form. Returns how many were asked.
int MinimizeAllExcept(QWidget* Form);

// Stay on top for the whole program: every open window follows Active, and
// while it is set every window that becomes active is kept on top too
// (`ActiveFormChanged`, hooked to the focus-window change only while set).
class TStayOnTop : public QObject {
    Q_OBJECT
public:
    explicit TStayOnTop(QObject* owner = nullptr) : QObject(owner) {}
    ~TStayOnTop() override;
    void SetActive(bool Value);
    bool Active() const { return static_cast<bool>(FHook); }

private:
    void ActiveFormChanged(QWindow* Window);
    QMetaObject::Connection FHook;
};
