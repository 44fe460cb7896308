#pragma once
// A private Xvfb for the tests of this folder: started on a free display
// (-displayfd), kept from resetting its settings when its last client
// leaves (-noreset), made the process's $DISPLAY so that nothing can reach
// another X server, and stopped again at the end of the test program.

#include <QByteArray>
#include <QString>
#include <QStandardPaths>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

class XvfbServer {
public:
    XvfbServer()
    {
        const QByteArray exe = QStandardPaths::findExecutable(QStringLiteral("Xvfb")).toLocal8Bit();
        int fds[2];
        if (exe.isEmpty() || pipe(fds) != 0) return;
        FPid = fork();
        if (FPid == 0) {
            close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            execl(exe.constData(), "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-noreset", "-screen", "0", "640x480x24",
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        if (FPid < 0) {
            close(fds[0]);
            return;
        }
        // Xvfb writes the display number once it accepts clients.
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        while (poll(&p, 1, 15000) > 0) {
            char c;
            const ssize_t n = read(fds[0], &c, 1);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0 || c == '\n') break;
            number += c;
        }
        close(fds[0]);
        if (number.empty()) return;
        FDisplay = QByteArray(":") + QByteArray::fromStdString(number);
        qputenv("DISPLAY", FDisplay);
    }
    ~XvfbServer()
    {
        if (FPid > 0) {
            kill(FPid, SIGTERM);
            int status = 0;
            while (waitpid(FPid, &status, 0) < 0 && errno == EINTR) {}
        }
    }
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    // ":N", empty when the server could not be started.
    QByteArray Display() const { return FDisplay; }

private:
    pid_t FPid = -1;
    QByteArray FDisplay;
};
