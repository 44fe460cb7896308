#pragma once
// The program's other windows while the application is minimized (a panic):
// they go with the main window and come back with it. TAppData's Minimize
// and Restore call the first two; a main window brought back another way
// (its taskbar entry) calls ShowWindowsOfMain itself; a window that would
// pop up meanwhile (the log's) asks KeepForMain. Main thread.

class QWidget;

// Hides every visible window of the program (TQuillForm) but Main, to be
// shown again by ShowWindowsOfMain.
void HideWindowsOfMain(QWidget* Main);
// Shows the windows hidden with the main window; nothing when none is.
void ShowWindowsOfMain();
// While the main window is away (minimized or hidden by HideWindowsOfMain's
// caller) Window waits for it: true when it was kept to be shown with it.
bool KeepForMain(QWidget* Window, QWidget* Main);
