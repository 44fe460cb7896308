#pragma once
// Power utilities for the main window's actions and the power window: the
// power source and battery charge, sleep, power-off and reboot through the
// session manager (Platform/SessionPower.h), monitors off and the screen
// saver (Platform/ScreenSaver.h). Main thread only.

#include <QString>

enum TPowerType { pwTypeBat, pwTypeAC, pwUnknown };

// pwTypeAC also on a machine without any power supply entry (a desktop);
// pwUnknown when the power supplies cannot be read. Never raises.
TPowerType GetPowerStatus();
// Charge of the system batteries in percent; -1 without one, or when the
// power source is unknown.
int GetBatteryPercent();
// "Running on batteries!", "Running on AC." or "Power supply status unavailable."
QString GetPowerStatusStr();
QString PowerStatusText(TPowerType Status);

// Suspends the computer (sleep, not hibernation). Logind has no forced
// suspend: Force changes nothing. True when the request was accepted.
bool SystemSleep(bool Force);
// Powers off or reboots when the session manager allows it without asking
// for a password; False when it does not, cannot be reached or refuses.
// ForceIfHung has no counterpart: logind ends every program in order.
bool ShutDownWindows(bool ForceIfHung, bool Reboot);
// Puts the monitors into standby 2000 ms from now, so that the click that
// asked for it does not wake them again. Returns at once; a server without
// DPMS is logged.
void TurnMonitorOff();
// The delay TurnMonitorOff waits, in ms.
constexpr int kMonitorOffDelayMs = 2000;
// Starts the screen saver; False when its time-out is 0 (no saver set up)
// or the display cannot be reached.
bool StartScreenSaver();
