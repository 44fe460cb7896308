#include "Platform/SessionEnd.h"

#include "Platform/Dialogs.h"

#include <QGuiApplication>
#include <QThread>
#include <QTimer>
#include <QSessionManager>
#include <QSocketNotifier>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

int gPipe[2] = {-1, -1};
std::function<void(TSessionEnd)> gHandler;
QSocketNotifier* gNotifier = nullptr;
QMetaObject::Connection gCommit;

void OnSigTerm(int)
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

void CatchSigTerm()
{
    struct sigaction sa{};
    sa.sa_handler = OnSigTerm;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &sa, nullptr);
}

}  // namespace

void CatchSessionEndEarly()
{
    if (OpenPipe()) CatchSigTerm();
}

void SetSessionEndHandler(std::function<void(TSessionEnd)> Handler)
{
    gHandler = std::move(Handler);
    if (!gHandler) {
        std::signal(SIGTERM, SIG_DFL);
        return;
    }
    if (!OpenPipe()) return;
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
    CatchSigTerm();
}

void QuitOnSessionTerminate()
{
    SetSessionEndHandler([](TSessionEnd Kind) {
        if (Kind == TSessionEnd::Terminate) QCoreApplication::quit();
    });
}
