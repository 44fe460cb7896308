#pragma once
// The minimalist window (TFrmRemote, F9): a small frameless, stay-on-top
// remote with the logo, "next wallpaper" and "restore" that stands in for
// the hidden main window, and the window helpers of the main window's
// desktop commands: keeping a window above the others, keeping every window
// of the program above while the stay-on-top command is checked (following
// the active window), and minimizing every other program's window. The
// window manager does the stacking (Platform/WindowStack.h); without one
// nothing happens. Main thread.

#include "QuillVcl/Visual/AppDataForm.h"

#include <QMetaObject>
#include <QObject>
#include <QPoint>
#include <QRegion>

class QLabel;
class QToolButton;
class QWidget;
class QWindow;

// The remote. Its areas painted in TransparentColor are cut out of the
// window (a window mask, so no compositor is needed); it snaps to the work
// area's edges within SnapBuffer pixels and keeps its position (asPosOnly).
class TFrmRemote : public TQuillForm {
    Q_OBJECT
public:
    explicit TFrmRemote(QWidget* Owner = nullptr);
    ~TFrmRemote() override;

    static constexpr QRgb TransparentColor = 0xFFFF0000;  // red
    static constexpr QRgb BodyColor = 0xFFDCE4E9;         // TColor 15328476
    static constexpr int SnapBuffer = 3;
    static constexpr int Opacity = 235;

    void FormPostInitialize() override;
    void btnNextClick();
    void btnCallVeloraClick();
    // The window's mask: everything not painted in TransparentColor.
    QRegion BodyRegion() const;
    // Where a window at Pos ends up after snapping to the work area.
    QPoint Snapped(const QPoint& Pos) const;

    QLabel* lblLogo = nullptr;
    QToolButton* btnCallVelora = nullptr;
    QToolButton* btnNext = nullptr;
    QPoint StartDock;

protected:
    void paintEvent(QPaintEvent* Event) override;
    void resizeEvent(QResizeEvent* Event) override;
    void keyPressEvent(QKeyEvent* Event) override;
    void mousePressEvent(QMouseEvent* Event) override;
    void mouseMoveEvent(QMouseEvent* Event) override;
    void mouseDoubleClickEvent(QMouseEvent* Event) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;
    void FormDestroy() override;

private:
    void PaintBackground(QPainter& P) const;
    void DragStart(const QPoint& Global);
    void DragTo(const QPoint& Global);
};

// The one remote or nullptr.
extern TFrmRemote* FrmRemote;
bool RemoteExists();
// Hides the main window into the tray and opens the remote (asserts that
// none exists and that the main window does).
void ShowRemote();
// Frees the remote when it exists.
void FreeRemote();
// The main window's minimalistic-interface command: FreeRemote when the
// remote exists, ShowRemote otherwise. InstallMinimalist hooks it in.
void ToggleRemote();
void InstallMinimalist();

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
