#pragma once
// The first run of a program whose first run has steps of its own (a
// wizard): the program marks them open in its INI file at once, and a start
// that finds them open is a first run again (TAppDataCore::RunningFirstTime),
// however the last session ended. Main thread; needs the application object.

// Open: writes the mark ("AppData Settings", FirstRunOpen); closed: removes it.
void SetFirstRunOpen(bool Open);
// The INI file names the first run's steps open.
bool FirstRunOpenInIni();
