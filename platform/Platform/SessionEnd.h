#pragma once
// The end of the user's session as the program sees it: the session
// manager's commit request and SIGTERM (what the session or `kill` sends at
// log-out and shut-down). Both reach one handler on the main thread; the
// signal goes through a self-pipe into the event loop, so the handler never
// runs inside the signal. Installed once by the application object. Open
// boxes are closed first (EndModalDialogs) and the handler runs only from
// the top of the event loop, never inside a box's nested loop.

#include <functional>

// Handler for the commit request (the session goes on only after it
// returned) and for SIGTERM (the program should then close in order).
// Replaces a previous handler; nullptr removes it (SIGTERM then ends the
// program as by default).
enum class TSessionEnd { CommitRequest, Terminate };

// Catches SIGTERM from the first line of main(), before the application
// object and any handler exist: a signal that comes that early waits and
// reaches the first handler set, once the event loop runs.
void CatchSessionEndEarly();

void SetSessionEndHandler(std::function<void(TSessionEnd)> Handler);

// The handler of a program that saves as it quits (its aboutToQuit or its
// windows' destructors): SIGTERM ends the event loop, nested ones too; the
// commit request asks nothing.
void QuitOnSessionTerminate();
