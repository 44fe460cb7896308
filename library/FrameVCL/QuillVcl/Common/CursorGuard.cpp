/*
 * Keeps at most one Qt override cursor as the application-wide cursor. TCursorGuard saves the
 * current shape, shows the hourglass, and puts the saved shape back when it is destroyed.
 */
#include "QuillVcl/Common/CursorGuard.h"

#include <QCursor>
#include <QGuiApplication>

TCursor ScreenCursor()
{
    const QCursor* c = QGuiApplication::overrideCursor();
    // With no override set the result is crDefault.
    return c ? c->shape() : crDefault;
}

void SetScreenCursor(TCursor cursor)
{
    // One override cursor at most: it is the screen cursor.
    if (cursor == crDefault) {
        while (QGuiApplication::overrideCursor()) QGuiApplication::restoreOverrideCursor();
    } else if (QGuiApplication::overrideCursor()) {
        // The cursor is changed in place, so the override stack stays one deep.
        QGuiApplication::changeOverrideCursor(QCursor(cursor));
    } else {
        QGuiApplication::setOverrideCursor(QCursor(cursor));
    }
}

TCursorGuard::TCursorGuard() : FOldCursor(ScreenCursor())
{
    SetScreenCursor(crHourGlass);
}

TCursorGuard::~TCursorGuard()
{
    SetScreenCursor(FOldCursor);
}

std::shared_ptr<TCursorGuard> TCursorGuard::CursorBusy()
{
    return std::shared_ptr<TCursorGuard>(new TCursorGuard());
}
