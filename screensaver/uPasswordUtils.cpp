/*
 * Lets every close of the show through without asking for a password, and answers the password
 * switch with an information box naming the session's screen locker.
 */
#include "uPasswordUtils.h"

#include "QuillVcl/Common/Dialogs.h"

#include <QCoreApplication>

bool VerifyScreenSaverPassword(quint64 /*ParentWindow*/) { return true; }

void ChangeScreenSaverPassword()
{
    MessageInfo(QCoreApplication::translate(
        "velorass", "velorass keeps no password and never locks the screen.\n"
                    "The password is the one of your session: set it and the locking in your desktop's "
                    "screen-locker or screen-saver settings."));
}
