#include "Platform/SessionEnd.h"

#include "Platform/Dialogs.h"
#include "Platform/PartFiles.h"

#include <QGuiApplication>
#include <QThread>
#include <QTimer>
#include <QSessionManager>
#include <QSocketNotifier>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fcntl.h>
#include <unistd.h>
// Xlib after Qt: it defines Bool, None and Status as macros.
#include "Platform/X11Util.h"
#include <xcb/xcb.h>

namespace {

int gPipe[2] = {-1, -1};
std::function<void(TSessionEnd)> gHandler;
QSocketNotifier* gNotifier = nullptr;
QMetaObject::Connection gCommit;
// SIGHUP was ignored when the program started (nohup).
int gHupIgnored = -1;

std::function<void()> gLostSave;
std::function<void()> gLostFlush;
std::atomic<bool> gSavedBeforeClosing{false};  // the save ran; the close's end keeps only what it held
std::atomic<bool> gDisplayLost{false};       // Xlib's end on Qt's display
std::atomic<bool> gOtherDisplayLost{false};  // on another display of the process
int (*gOldIOError)(Display*) = nullptr;
QtMessageHandler gOldMessageHandler = nullptr;
bool gExitHooked = false;
std::atomic<bool> gSaving{false};  // the save after the display went runs
std::atomic<bool> gSavingBeforeClosing{false};  // SaveBeforeClosing's save runs
// The thread that ends the process after the display went: 0 none yet, 1
// the main thread, 2 a worker. The other one waits for the end.
std::atomic<int> gEnder{0};

[[noreturn]] void WaitForTheEnd()
{
    for (;;) ::pause();
}

// Who (1 or 2) ends the process, unless the other thread does already.
void ClaimTheEnd(int Who)
{
    int none = 0;
    if (!gEnder.compare_exchange_strong(none, Who) && none != Who) WaitForTheEnd();
}

void OnSignal(int)
{
    const int saved = errno;
    const char b = 1;
    [[maybe_unused]] const ssize_t n = ::write(gPipe[1], &b, 1);
    errno = saved;
}

// Inside a box's nested loop the handler would free what the box's caller
// still uses: the boxes close (as Cancel/No), their callers return, and the
// handler runs once the program is back at the top of its event loop.
void Call(TSessionEnd Kind)
{
    if (!gHandler) return;
    EndModalDialogs();
    if (QThread::currentThread()->loopLevel() > 1) {
        QTimer::singleShot(20, qApp, [Kind] { Call(Kind); });
        return;
    }
    gHandler(Kind);
}

bool OpenPipe()
{
    return gPipe[0] >= 0 || ::pipe2(gPipe, O_CLOEXEC | O_NONBLOCK) == 0;
}

bool HupIgnored()
{
    if (gHupIgnored < 0) {
        struct sigaction old{};
        ::sigaction(SIGHUP, nullptr, &old);
        gHupIgnored = old.sa_handler == SIG_IGN ? 1 : 0;
    }
    return gHupIgnored == 1;
}

void CatchSignals()
{
    struct sigaction sa{};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    const bool hupIgnored = HupIgnored();
    ::sigaction(SIGTERM, &sa, nullptr);
    if (!hupIgnored) ::sigaction(SIGHUP, &sa, nullptr);
}

bool OnMainThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

QNativeInterface::QX11Application* QtX11()
{
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    return app ? app->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
}

// Qt's connection to the X server failed (its reader saw the end).
bool ConnectionBroken()
{
    auto* x11 = QtX11();
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    return c && xcb_connection_has_error(c) != 0;
}

// The display of the program's windows is gone: Qt's connection failed, or
// Xlib met the end on it first. Another display of the process that broke
// (its own connection to the same server) counts once Qt's failed too,
// which its reader notices at the same moment.
bool DisplayGone()
{
    if (gDisplayLost || ConnectionBroken()) return true;
    if (!gOtherDisplayLost) return false;
    for (int i = 0; i < 100 && !ConnectionBroken(); ++i) ::usleep(10000);
    return ConnectionBroken();
}

void StayAfterIOError(Display*, void*) {}

// Save (when set), then what the settings store holds, the downloads'
// temporary files removed; ends the process: status 0, 1 when a step threw.
[[noreturn]] void EndAfter(const std::function<void()>& Save)
{
    int status = 0;
    for (const std::function<void()>& step : {Save, gLostFlush}) {
        if (!step) continue;
        try {
            step();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "Cannot save the settings: %s\n", e.what());
            status = 1;
        }
    }
    RemovePartFiles();
    std::fflush(nullptr);
    std::_Exit(status);
}

// The ordered end on the main thread: the save (unless the one before the
// close ran), what the store holds, the part files; a worker that met the
// end first waits for it.
[[noreturn]] void EndOnTheMainThread()
{
    ClaimTheEnd(1);
    const std::function<void()> save = gSavedBeforeClosing ? nullptr : std::move(gLostSave);
    gLostSave = nullptr;
    // An Xlib call the save makes on the dead display fails instead of
    // ending the process inside the exit; a save that hangs is cut short.
    gSaving = true;
    if (auto* x11 = QtX11(); x11 && x11->display()) XSetIOErrorExitHandler(x11->display(), &StayAfterIOError, nullptr);
    ::alarm(30);
    EndAfter(save);
}

// Runs at exit(): Qt ends the process with exit(1) when its connection
// broke, Xlib's handlers the same way. An exit of the program's own (the
// display still there) goes on as before.
void SaveOnLostDisplay()
{
    if ((!gLostSave && !gSavedBeforeClosing) || !OnMainThread()) return;
    // Saved before the close: any display's loss ends it.
    if (!(gSavedBeforeClosing ? gDisplayLost || gOtherDisplayLost || ConnectionBroken() : DisplayGone())) return;
    EndOnTheMainThread();
}

// A worker's wait for the main thread's end: Ms, not counting a save
// before the close that runs meanwhile. That save runs to its end, bounded
// as the save after the display's loss is (the alarm ends a hung one).
void WaitForTheMainThread(int Ms)
{
    bool bounded = false;
    for (int i = 0; i < Ms / 10 && gEnder == 0; ++i) {
        if (gSavingBeforeClosing) {
            if (!bounded) ::alarm(30);
            bounded = true;
            i = 0;
        }
        ::usleep(10000);
    }
}

// Qt warns on the main thread that its connection broke, then calls
// exit(1). The end runs here, before exit() destroys the static objects
// that the threads still running (a download) may use.
void OnQtMessage(QtMsgType Type, const QMessageLogContext& Context, const QString& Message)
{
    if (gOldMessageHandler) gOldMessageHandler(Type, Context, Message);
    // Not inside a save: that one runs to its end.
    if (Type == QtWarningMsg && !gSaving && !gSavingBeforeClosing && OnMainThread() && ConnectionBroken())
        SaveOnLostDisplay();
}

// Xlib's I/O error handler (any display of the process): noted, then Qt's
// or Xlib's own, which ends the process. A worker thread that met it first
// leaves the save and the end to the main thread, which meets the broken
// connection too, and waits for that end: 5 s, then it asks the main
// thread for the end (a main thread busy elsewhere meets no connection),
// 10 s more. A main thread that never comes back leaves the worker to end
// the process without the save and without exit(), whose destructors of
// static objects would run under the main thread and the downloads: the
// part files removed, _Exit(1). Once the settings were saved before the
// close, the thread that ends it writes what the store holds and ends with
// status 0. One thread ends the process.
int OnIOError(Display* Dpy)
{
    if (gSaving) return 0;
    auto* x11 = QtX11();
    (x11 && x11->display() == Dpy ? gDisplayLost : gOtherDisplayLost) = true;
    if (OnMainThread()) {
        ClaimTheEnd(1);
        if (gSavedBeforeClosing) {
            gSaving = true;
            EndAfter(nullptr);
        }
        if (gOldIOError) return gOldIOError(Dpy);
        std::exit(1);
    }
    WaitForTheMainThread(5000);
    if (gEnder == 0 && QCoreApplication::instance()) {
        QMetaObject::invokeMethod(QCoreApplication::instance(), [] { if (gEnder == 0) EndOnTheMainThread(); },
                                  Qt::QueuedConnection);
        WaitForTheMainThread(10000);
    }
    ClaimTheEnd(2);
    if (gSavedBeforeClosing) {
        gSaving = true;
        EndAfter(nullptr);
    }
    RemovePartFiles();
    std::fflush(nullptr);
    std::_Exit(1);
}

}  // namespace

void CatchSessionEndEarly()
{
    // A write to a connection closed at the other end (the X server's as it
    // ends) fails with EPIPE, which the I/O error's end handles, instead of
    // killing the process before it saved and removed its part files.
    // Children get the default back (Shell, QProcess).
    std::signal(SIGPIPE, SIG_IGN);
    if (OpenPipe()) CatchSignals();
}

void SetSessionEndHandler(std::function<void(TSessionEnd)> Handler)
{
    gHandler = std::move(Handler);
    // Removed as the program ends: the signals stay caught, so that a second
    // one (a log-out sends SIGTERM and SIGHUP) cannot cut the close short.
    if (!gHandler || !OpenPipe()) return;
    if (!gNotifier) {
        // A byte written before (CatchSessionEndEarly) fires it at once.
        gNotifier = new QSocketNotifier(gPipe[0], QSocketNotifier::Read, qApp);
        QObject::connect(gNotifier, &QSocketNotifier::activated, [] {
            char buf[64];
            while (::read(gPipe[0], buf, sizeof buf) > 0) {}
            Call(TSessionEnd::Terminate);
        });
    }
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()); app && !gCommit) {
        gCommit = QObject::connect(app, &QGuiApplication::commitDataRequest, app,
                                   [](QSessionManager&) { Call(TSessionEnd::CommitRequest); });
    }
    CatchSignals();
}

void QuitOnSessionTerminate()
{
    SetSessionEndHandler([](TSessionEnd Kind) {
        if (Kind != TSessionEnd::Terminate) return;
        SaveBeforeClosing();
        QCoreApplication::quit();
    });
}

std::function<void()> DisplayLostHandler() { return gLostSave; }

void SetDisplayLostFlush(std::function<void()> Flush) { gLostFlush = std::move(Flush); }

void SaveBeforeClosing()
{
    if (gSavedBeforeClosing || !OnMainThread()) return;
    // A worker that meets the display's loss meanwhile waits for the save.
    gSavingBeforeClosing = true;
    gSavedBeforeClosing = true;
    const std::function<void()> save = std::move(gLostSave);
    gLostSave = nullptr;
    for (const std::function<void()>& step : {save, gLostFlush}) {
        if (!step) continue;
        try {
            step();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "Cannot save the settings: %s\n", e.what());
        }
    }
    gSavingBeforeClosing = false;
}

void SetDisplayLostHandler(std::function<void()> Save)
{
    if (gSavedBeforeClosing) return;
    gLostSave = std::move(Save);
    if (!gLostSave || gExitHooked || !QCoreApplication::instance()) return;
    gExitHooked = true;
    // After Qt's connection is made: Qt sets its own I/O error handler then.
    gOldIOError = XSetIOErrorHandler(&OnIOError);
    gOldMessageHandler = qInstallMessageHandler(&OnQtMessage);
    std::atexit(&SaveOnLostDisplay);
}
