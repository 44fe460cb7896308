// The signals a program sets up from main()'s first line: a write to a
// connection whose other end closed (the X server's, as a log-out stops it)
// fails with EPIPE instead of killing the process, which then ends in order
// (its save, its part files removed). In a child: the set-up is for good.
#include "Platform/SessionEnd.h"

#include <cerrno>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

TEST(SessionEndSignals, AWriteToAClosedConnectionFailsInsteadOfKillingTheProcess)
{
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::signal(SIGPIPE, SIG_DFL);  // as a program starts
        CatchSessionEndEarly();
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) ::_exit(2);
        ::close(fds[1]);
        const ssize_t n = ::write(fds[0], "x", 1);
        ::_exit(n < 0 && errno == EPIPE ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the write did not fail with EPIPE; 2: no socket pair";
}
