#pragma once
// The end of the user's session as the program sees it: the session
// manager's commit request, SIGTERM and SIGHUP (what the session or `kill`
// sends at log-out and shut-down, or a closed terminal), and the X server
// going away. The commit request and the signals reach one handler on the
// main thread; a signal goes through a self-pipe into the event loop, so the
// handler never runs inside the signal. Installed once by the application
// object. Open boxes are closed first (EndModalDialogs) and the handler runs
// only from the top of the event loop, never inside a box's nested loop.

#include <functional>

// Handler for the commit request (the session goes on only after it
// returned) and for SIGTERM or SIGHUP (the program should then close in
// order). Replaces a previous handler; nullptr removes it as the program
// ends: SIGTERM and SIGHUP stay caught and are dropped from then on, so that
// a second signal (a log-out sends SIGTERM and SIGHUP, a closed terminal
// SIGHUP besides) never ends the process in the middle of its close, its
// settings half written and its part files left.
enum class TSessionEnd { CommitRequest, Terminate };

// Catches SIGTERM and SIGHUP from the first line of main(), before the
// application object and any handler exist: a signal that comes that early
// waits and reaches the first handler set, once the event loop runs. A
// SIGHUP the program was started to ignore (nohup) stays ignored. SIGPIPE
// is ignored from here on: a write to the X server that just ended fails
// instead of killing the process.
void CatchSessionEndEarly();

void SetSessionEndHandler(std::function<void(TSessionEnd)> Handler);

// The handler of a program that saves as it quits (its aboutToQuit or its
// windows' destructors): SIGTERM and SIGHUP write the settings first
// (SaveBeforeClosing), then end the event loop, nested ones too; the commit
// request asks nothing.
void QuitOnSessionTerminate();

// The X server ended or the connection to it broke: Qt or Xlib then end the
// process from inside the call that noticed, and no window or X call can be
// made any more. Just before, on the main thread, Save runs once (from Qt's
// warning that its connection broke, before exit() destroys static objects
// that threads still running may use; else at exit()): it writes
// what the user chose from the program's own state, touching no window
// system. The process then ends with status 0 (1 when Save threw), without
// the rest of the exit's clean-up, which would free windows and threads over
// the dead display. Set once the settings are loaded (a save before would
// write defaults over them); nullptr removes it. Needs the application object.
void SetDisplayLostHandler(std::function<void()> Save);
// The handler set, for one that adds to it.
std::function<void()> DisplayLostHandler();

// What the settings store holds back (writes gathered into one save) is
// written by Flush; set once by the store's owner. It runs after the
// display-lost save, so that nothing held is dropped by the end.
void SetDisplayLostFlush(std::function<void()> Flush);

// For an ordered close about to begin (SIGTERM, SIGHUP, the main window
// closing): the display-lost save runs now, then the flush, before the
// close makes any call that can fail with the display. From here on the
// display's loss runs only the flush (the close tears down the state the
// save reads) and ends the process with status 0; a handler set later is
// not called. A worker thread that meets the display's loss while this save
// runs lets it finish (bounded as the save after the loss is: 30 s) before
// the process ends. Once; main thread.
void SaveBeforeClosing();
