#pragma once
// Operating-system version tests of the callers. Linux answers as the
// current desktop generation (reported as version 10.0): every "or later"
// test is true and the XP test is false, so callers take their modern paths.

int OsVersionMajor();
int OsVersionMinor();

bool IsWindowsXP();
bool IsWindowsXPUp();
bool IsWindowsVistaUp();
bool IsWindows7Up();
bool IsWindows8Up();
