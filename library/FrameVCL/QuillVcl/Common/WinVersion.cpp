/*
 * Answers every version test from a fixed 10.0 by comparing the major number first and the minor
 * only on a tie, so each "Up" test is true and IsWindowsXP false.
 */
#include "QuillVcl/Common/WinVersion.h"

int OsVersionMajor() { return 10; }
int OsVersionMinor() { return 0; }

bool IsWindowsXP()
{
    return OsVersionMajor() == 5 && OsVersionMinor() > 0;
}

bool IsWindowsXPUp()
{
    return IsWindowsXP() || OsVersionMajor() > 5;
}

bool IsWindowsVistaUp()
{
    return OsVersionMajor() > 5;
}

bool IsWindows7Up()
{
    return (OsVersionMajor() == 6 && OsVersionMinor() > 0) || OsVersionMajor() > 6;
}

bool IsWindows8Up()
{
    return (OsVersionMajor() == 6 && OsVersionMinor() > 1) || OsVersionMajor() > 6;
}
