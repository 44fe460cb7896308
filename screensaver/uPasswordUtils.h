#pragma once
// The password side of a screen saver. velorass never locks the session:
// the desktop's screen locker owns the password and asks for it, so the
// show's close is never refused and the password switch only says so.

#include <QtGlobal>

// True when the show may close: always (no password is asked here).
bool VerifyScreenSaverPassword(quint64 ParentWindow);
// The "/a" switch: an information box saying that the session's locker
// owns the password.
void ChangeScreenSaverPassword();
