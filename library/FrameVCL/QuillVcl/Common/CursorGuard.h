#pragma once
// Shows the hourglass for as long as a caller holds the returned reference
// and restores the previous cursor when the last reference goes, also when
// an exception leaves the caller.
//   auto busy = TCursorGuard::CursorBusy();

#include <Qt>
#include <memory>

using TCursor = Qt::CursorShape;
constexpr TCursor crDefault = Qt::ArrowCursor;
constexpr TCursor crHourGlass = Qt::WaitCursor;

// The application-wide cursor (Screen.Cursor): crDefault when none is set.
TCursor ScreenCursor();
void SetScreenCursor(TCursor cursor);

class TCursorGuard {
public:
    ~TCursorGuard();
    TCursorGuard(const TCursorGuard&) = delete;
    TCursorGuard& operator=(const TCursorGuard&) = delete;

    // A new guard: saves the screen cursor and shows the hourglass.
    static std::shared_ptr<TCursorGuard> CursorBusy();

private:
    TCursorGuard();
    TCursor FOldCursor;
};
