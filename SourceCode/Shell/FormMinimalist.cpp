/*
 * Implements the minimalist remote window and the desktop stacking helpers used by the main
 * window. The global FrmRemote holds the single remote: ShowRemote moves the main window to the
 * tray, creates the remote, snaps it into the work area and keeps it on top, and FormDestroy
 * clears the global and restores the main window's taskbar icons and its command's check mark. The
 * remote paints a rounded body over TransparentColor and derives its window mask from that same
 * painting, so the shape and the mask match at any size. Dragging by the body or the logo moves it
 * with edge snapping, and a double-click or the restore button closes it. TStayOnTop keeps a
 * focus-change connection only while it is active.
 */
#include "FormMinimalist.h"

#include "MainForm.h"
#include "Platform/Errors.h"
#include "Platform/WindowStack.h"
#include "QuillVcl/Visual/AppData.h"
#include "Vcl/Forms.h"

#include <QAction>
#include <QKeyEvent>
#include <QApplication>
#include <QBitmap>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QStyle>
#include <QToolButton>
#include <QWidget>
#include <QWindow>

TFrmRemote* FrmRemote = nullptr;

void KeepOnTop(QWidget* Form, bool TopMost)
{
    // A null form raises an Exception before any window-manager call is made.
    if (!Form) throw Exception(QStringLiteral("KeepOnTop: Form parameter cannot be nil"));
    SetWindowKeepAbove(Form, TopMost);
}

int MinimizeAllExcept(QWidget* Form)
{
    // Returns the count that IconifyClientsExcept reports for the form's native window.
    return IconifyClientsExcept(NativeWindowOf(Form));
}

TStayOnTop::~TStayOnTop()
{
    QObject::disconnect(FHook);
}

void TStayOnTop::SetActive(bool Value)
{
    // Disconnecting first means repeated SetActive(true) calls never stack two connections.
    // Active() reads FHook, so clearing it makes Active() false.
    QObject::disconnect(FHook);
    FHook = {};
    // Only forms that are visible now are changed; forms shown later are handled by
    // ActiveFormChanged while the hook is set.
    for (QWidget* f : ScreenForms())
        if (f->isVisible()) KeepOnTop(f, Value);
    if (Value)
        FHook = connect(qGuiApp, &QGuiApplication::focusWindowChanged, this,
                        [this](QWindow* w) { ActiveFormChanged(w); });
}

void TStayOnTop::ActiveFormChanged(QWindow* Window)
{
    // A null window arrives when focus leaves the program, and it is ignored.
    if (!Window) return;
    // Finds the top-level widget whose native window gained focus; only forms are kept on top, and
    // the search stops at the first match.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->windowHandle() == Window && IsForm(w)) {
            KeepOnTop(w, true);
            return;
        }
}

/* ------------------------------------------------------------ the remote */

TFrmRemote::TFrmRemote(QWidget* Owner) : TQuillForm(Owner, asPosOnly)
{
    setObjectName(QStringLiteral("FrmRemote"));
    setWindowTitle(QStringLiteral("&Minimalistic interface"));
    setToolTip(QStringLiteral("Remote control"));
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_NoSystemBackground);
    DefaultCloseAction = caFree;
    // The drag offset starts at zero until the first press sets it in DragStart.
    StartDock = QPoint(0, 0);
    if (frmVelora) setFont(frmVelora->font());

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 8, 16, 8);
    row->setSpacing(6);
    lblLogo = new QLabel(QStringLiteral("VELORA"), this);
    lblLogo->setObjectName(QStringLiteral("lblLogo"));
    QFont logo = font();
    logo.setBold(true);
    logo.setPointSize(16);
    logo.setStyleStrategy(QFont::NoAntialias);
    lblLogo->setFont(logo);
    // Black on the body whatever style the program has.
    lblLogo->setStyleSheet(QStringLiteral("color: black; background: transparent;"));
    // The filter lets a press on the logo drag the whole form, because the label would otherwise
    // receive the mouse events itself.
    lblLogo->installEventFilter(this);
    row->addWidget(lblLogo, 1);

    // Builds a flat, borderless tool button and appends it to the row, so buttons appear in call
    // order: next, then restore.
    auto button = [this, row](const char* Name, QStyle::StandardPixmap Icon, const QString& Hint) {
        auto* b = new QToolButton(this);
        b->setObjectName(QString::fromLatin1(Name));
        b->setIcon(style()->standardIcon(Icon));
        b->setIconSize(QSize(24, 24));
        b->setAutoRaise(true);
        b->setToolTip(Hint);
        b->setStyleSheet(QStringLiteral("QToolButton { background: transparent; border: none; }"
                                        "QToolButton:hover { background: #c4d0d8; }"));
        row->addWidget(b);
        return b;
    };
    btnNext = button("btnNext", QStyle::SP_MediaSkipForward,
                     QStringLiteral("Pick the next image from the playlist and set it as wallpaper."));
    btnNext->setText(QString());  // the icon alone
    btnCallVelora = button("btnCallVelora", QStyle::SP_TitleBarMaxButton, QStringLiteral("Restore Velora"));

    connect(btnNext, &QToolButton::clicked, this, [this] { btnNextClick(); });
    connect(btnCallVelora, &QToolButton::clicked, this, [this] { btnCallVeloraClick(); });
    // The mask is computed for this fixed size; resizeEvent computes it again whenever the size
    // changes.
    setFixedSize(230, 56);
    setMask(BodyRegion());
}

void TFrmRemote::FormPostInitialize()
{
    // After the application's window settings (its opacity among them).
    SetAlphaBlendValue(Opacity);
    SetAlphaBlend(true);
}

TFrmRemote::~TFrmRemote() { DoDestroy(); }

// Each corner has a radius of 14 pixels; everything outside the rounded rectangle stays
// TransparentColor.
void TFrmRemote::PaintBackground(QPainter& P) const
{
    // Hard edges: every pixel is either the body or exactly the transparent colour.
    P.setRenderHint(QPainter::Antialiasing, false);
    P.fillRect(rect(), QColor::fromRgb(TransparentColor));
    P.setPen(Qt::NoPen);
    P.setBrush(QColor::fromRgb(BodyColor));
    P.drawRoundedRect(QRect(QPoint(0, 0), size()), 14, 14);
}

QRegion TFrmRemote::BodyRegion() const
{
    // Painted off-screen with the same routine paintEvent uses, so the mask always follows the
    // shape that is drawn.
    QImage img(size(), QImage::Format_RGB32);
    QPainter p(&img);
    PaintBackground(p);
    p.end();
    // The set bits of a bitmap are its black (color1) pixels: the body.
    return QRegion(QBitmap::fromImage(img.createMaskFromColor(TransparentColor, Qt::MaskInColor)));
}

void TFrmRemote::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    PaintBackground(p);
}

void TFrmRemote::resizeEvent(QResizeEvent* Event)
{
    TQuillForm::resizeEvent(Event);
    setMask(BodyRegion());
}

// With SnapBuffer 3 on a work area from 0 to 1919 and a 230-wide window, x = 2 snaps to 0 and x =
// 1692 (right edge 1921) snaps to 1919 - 230 + 1 = 1690. The left edge wins over the right, and
// the top over the bottom.
QPoint TFrmRemote::Snapped(const QPoint& Pos) const
{
    const QRect r(Pos, frameGeometry().size());
    QScreen* screen = QGuiApplication::screenAt(r.center());
    // The screen under the window's centre is used, then the form's own screen; with neither, the
    // position is returned unchanged.
    if (!screen) screen = this->screen();
    if (!screen) return Pos;
    const QRect work = screen->availableGeometry();
    QPoint out = Pos;
    if (std::abs(r.left() - work.left()) <= SnapBuffer) out.setX(work.left());
    else if (std::abs(r.right() - work.right()) <= SnapBuffer) out.setX(work.right() - r.width() + 1);
    if (std::abs(r.top() - work.top()) <= SnapBuffer) out.setY(work.top());
    else if (std::abs(r.bottom() - work.bottom()) <= SnapBuffer) out.setY(work.bottom() - r.height() + 1);
    return out;
}

// Stores where the cursor grabbed the window relative to its top-left, so DragTo keeps that point
// under the cursor.
void TFrmRemote::DragStart(const QPoint& Global) { StartDock = Global - frameGeometry().topLeft(); }

void TFrmRemote::DragTo(const QPoint& Global) { move(Snapped(Global - StartDock)); }

void TFrmRemote::keyPressEvent(QKeyEvent* Event)
{
    // F9 here too. Not a second shortcut: Qt judges a tool window's shortcuts
    // by its owner's as well, so while the main window is minimized its own
    // F9 matches and two would cancel each other; this key comes only when
    // the main window's does not.
    if (Event->key() == Qt::Key_F9 && Event->modifiers() == Qt::NoModifier) {
        if (frmVelora && frmVelora->actRemote) frmVelora->actRemote->trigger();
        Event->accept();
        return;
    }
    TQuillForm::keyPressEvent(Event);
}

void TFrmRemote::mousePressEvent(QMouseEvent* Event)
{
    if (Event->button() == Qt::LeftButton) DragStart(Event->globalPosition().toPoint());
    TQuillForm::mousePressEvent(Event);
}

void TFrmRemote::mouseMoveEvent(QMouseEvent* Event)
{
    if (Event->buttons() & Qt::LeftButton) DragTo(Event->globalPosition().toPoint());
    TQuillForm::mouseMoveEvent(Event);
}

void TFrmRemote::mouseDoubleClickEvent(QMouseEvent* Event)
{
    if (Event->button() == Qt::LeftButton) {
        btnCallVeloraClick();
        return;
    }
    TQuillForm::mouseDoubleClickEvent(Event);
}

bool TFrmRemote::eventFilter(QObject* Watched, QEvent* Event)
{
    // All presses, moves and double-clicks on the logo are consumed, whichever button is used, so
    // the label never handles them itself.
    if (Watched == lblLogo) {
        switch (Event->type()) {
        case QEvent::MouseButtonPress: {
            auto* m = static_cast<QMouseEvent*>(Event);
            if (m->button() == Qt::LeftButton) DragStart(m->globalPosition().toPoint());
            return true;
        }
        case QEvent::MouseMove: {
            auto* m = static_cast<QMouseEvent*>(Event);
            if (m->buttons() & Qt::LeftButton) DragTo(m->globalPosition().toPoint());
            return true;
        }
        case QEvent::MouseButtonDblClick:
            btnCallVeloraClick();
            return true;
        default: break;
        }
    }
    return TQuillForm::eventFilter(Watched, Event);
}

void TFrmRemote::btnNextClick()
{
    Assert(frmVelora != nullptr, QStringLiteral("TFrmRemote: the main window must exist"));
    frmVelora->actNexWallp->trigger();
}

void TFrmRemote::btnCallVeloraClick()
{
    // Closing frees the form; its FormDestroy then updates the main window again unless it is
    // initializing or being cleaned.
    if (frmVelora) frmVelora->PutIconsInTaskBar();
    close();
}

void TFrmRemote::FormDestroy()
{
    // The global is cleared only when it still points at this form. FreeRemote has already cleared
    // it, so this check also covers a plain close.
    if (FrmRemote == this) FrmRemote = nullptr;
    // During initialization, or once the main window is gone or cleaned, the main window is left
    // untouched.
    if (Initializing || !frmVelora || frmVelora->Cleaned()) return;
    if (frmVelora->actRemote) frmVelora->actRemote->setChecked(false);
    frmVelora->PutIconsInTaskBar();
}

/* ------------------------------------------------------- open and close */

bool RemoteExists() { return FrmRemote != nullptr; }

void ShowRemote()
{
    Assert(FrmRemote == nullptr, QStringLiteral("ShowRemote: the minimalist window already exists"));
    Assert(frmVelora != nullptr, QStringLiteral("ShowRemote: the main window must exist"));
    TAppData* app = TAppData::Instance();
    Assert(app != nullptr, QStringLiteral("ShowRemote: no application object"));
    frmVelora->PutIconsInTray();
    TFrmRemote* f = nullptr;
    // The created form is returned through f and recorded as the one remote before it is shown.
    app->CreateForm(f, false, asPosOnly, frmVelora, false);
    FrmRemote = f;
    // Within the work area even when the saved place is gone.
    f->move(f->Snapped(f->pos()));
    f->show();
    KeepOnTop(f, true);
    if (frmVelora->actRemote) frmVelora->actRemote->setChecked(true);
}

void FreeRemote()
{
    TFrmRemote* f = FrmRemote;
    if (!f) return;
    // Cleared before freeing, so FormDestroy finds the global already null.
    FrmRemote = nullptr;
    TQuillForm::Free(f);
}

void ToggleRemote()
{
    if (RemoteExists()) FreeRemote();
    else ShowRemote();
}

// Until this runs, the main window's ToggleMinimalist callback does not reach this file.
void InstallMinimalist() { TfrmVelora::ToggleMinimalist = [] { ToggleRemote(); }; }
