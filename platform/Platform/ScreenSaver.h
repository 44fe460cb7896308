#pragma once
// The X screen saver and monitor power (DPMS) of an X display. Each call
// opens its own connection to the display named (empty: $DISPLAY, the one
// the program runs on) and closes it again; X errors are caught, never fatal.

#include <QByteArray>

// The screen saver's time-out in seconds as the server keeps it (0: off);
// -1 when the display cannot be opened.
int ScreenSaverTimeout(const QByteArray& display = QByteArray());

// Starts the screen saver now: xdg-screensaver (through the shell service)
// where it is installed and the display is the program's own, else the X
// server's own saver. False when neither could be asked.
bool ActivateScreenSaver(const QByteArray& display = QByteArray());

// Whether the X screen saver is showing now, as MIT-SCREEN-SAVER reports:
// 1 on, 0 off or disabled, -1 when the display or the extension is missing.
int ScreenSaverShowing(const QByteArray& display = QByteArray());

enum class TMonitorPowerResult { Done, NoDpms, NoDisplay };
// Puts the monitors into DPMS standby.
TMonitorPowerResult MonitorsStandby(const QByteArray& display = QByteArray());

// Sets the server's screen-saver time-out in seconds (0: off), keeping its
// cycle, blanking and exposure settings. False when the display cannot be
// opened.
bool SetScreenSaverTimeout(int seconds, const QByteArray& display = QByteArray());
