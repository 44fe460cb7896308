#include "Platform/SessionEnd.h"

#include <QGuiApplication>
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

void Call(TSessionEnd Kind)
{
    if (gHandler) gHandler(Kind);
}

}  // namespace

void SetSessionEndHandler(std::function<void(TSessionEnd)> Handler)
{
    gHandler = std::move(Handler);
    if (!gHandler) {
        std::signal(SIGTERM, SIG_DFL);
        return;
    }
    if (gPipe[0] < 0) {
        if (::pipe2(gPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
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
    struct sigaction sa{};
    sa.sa_handler = OnSigTerm;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &sa, nullptr);
}

void QuitOnSessionTerminate()
{
    SetSessionEndHandler([](TSessionEnd Kind) {
        if (Kind == TSessionEnd::Terminate) QCoreApplication::quit();
    });
}
