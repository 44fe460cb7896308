#include <gtest/gtest.h>

#include "Platform/Process.h"

#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

TEST(Process, TracerPidSeesAnAttachedTracer)
{
    EXPECT_EQ(TracerPid(), 0);   // tests do not run under a debugger

    const pid_t parent = getpid();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child asks to be traced by the test process and reports what it sees.
        if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0)
            _exit(77);
        const qint64 seen = TracerPid();
        _exit(seen == parent ? 0 : seen == 0 ? 2 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77)
        GTEST_SKIP() << "ptrace is not permitted here";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
