/*
 * Runs one full-screen surface window. paintEvent copies the surface's Screen picture, which the
 * screen-saver object composes, and key, mouse-move and click events feed the exit rules. These
 * rules either ask the object to end the show or, for a click, may draw the next pictures instead.
 * When destroyed, the window removes itself from ScreenSaverObj->Forms, so the object stops
 * drawing on it.
 */
#include "FormDrawSurface.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <cstdlib>

TfrmDrawSurface::TfrmDrawSurface(QWidget* Owner) : TQuillForm(Owner, asNone)
{
    setObjectName(QStringLiteral("frmDrawSurface"));
    setWindowTitle(QStringLiteral("Screensaver DrawSurface"));
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::X11BypassWindowManagerHint);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::black);
    setPalette(pal);
    setAutoFillBackground(false);
    QFont f(QStringLiteral("Arial"));
    setFont(f);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::BlankCursor);
}

TfrmDrawSurface::~TfrmDrawSurface()
{
    DoDestroy();
    if (ScreenSaverObj)
        ScreenSaverObj->Forms.removeAll(this);
}

void TfrmDrawSurface::Present() { update(); }

void TfrmDrawSurface::paintEvent(QPaintEvent* Event)
{
    QPainter p(this);
    // Source mode copies the pixels as they are, without blending them over what the window held.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    if (Screen.isNull()) {
        p.fillRect(rect(), Qt::black);
        return;
    }
    const QRect r = Event->rect();
    // Only the damaged rectangle is copied, taken from the same place in Screen.
    p.drawImage(r, Screen, r);
    // Outside the picture (the window grew before the next pass).
    if (Screen.width() < width())
        p.fillRect(QRect(Screen.width(), 0, width() - Screen.width(), height()), Qt::black);
    if (Screen.height() < height())
        p.fillRect(QRect(0, Screen.height(), width(), height() - Screen.height()), Qt::black);
}

void TfrmDrawSurface::resizeEvent(QResizeEvent* Event)
{
    TQuillForm::resizeEvent(Event);
    // Only a registered surface that has already had a picture is redrawn at its new size.
    if (ScreenSaverObj && ScreenSaverObj->Forms.contains(this) && !Screen.isNull())
        ScreenSaverObj->Redraw(this);
}

void TfrmDrawSurface::keyPressEvent(QKeyEvent* Event)
{
    Event->accept();
    FormKeyDown();
}

void TfrmDrawSurface::mouseMoveEvent(QMouseEvent* Event)
{
    const QPoint p = Event->position().toPoint();
    FormMouseMove(p.x(), p.y());
}

void TfrmDrawSurface::mouseReleaseEvent(QMouseEvent* Event)
{
    // A release outside the window, after dragging off it, is not a click.
    if (Event->button() == Qt::LeftButton && rect().contains(Event->position().toPoint()))
        FormClick();
}

void TfrmDrawSurface::FormKeyDown()
{
    if (ScreenSaverObj && !ScreenSaverObj->IgnoreKeyboardEvnt)
        CloseScreenSaver();
}

void TfrmDrawSurface::FormMouseMove(int X, int Y)
{
    // The first move only records where the pointer is.
    if (FLastMousePos == QPoint(-1, -1)) {
        FLastMousePos = QPoint(X, Y);
        return;
    }
    // Travel along one axis only never counts.
    if (std::abs(X - FLastMousePos.x()) > 50 && std::abs(Y - FLastMousePos.y()) > 50) {
        FLastMousePos = QPoint(X, Y);
        if (ScreenSaverObj && !ScreenSaverObj->IgnoreMouseMove)
            CloseScreenSaver();
    }
}

void TfrmDrawSurface::FormClick()
{
    if (!ScreenSaverObj)
        return;
    if (!ScreenSaverObj->ChangeImageOnClick)
        CloseScreenSaver();
    else if (ScreenSaverObj->PlaylistLoaded)
        ScreenSaverObj->DrawAllMonitors();
}

void TfrmDrawSurface::CloseScreenSaver()
{
    // OnCloseRequest ends the program through the starter before this window closes.
    if (ScreenSaverObj && ScreenSaverObj->OnCloseRequest)
        ScreenSaverObj->OnCloseRequest();
    close();
}
