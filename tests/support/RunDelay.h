#pragma once
// The time the calling thread has spent ready to run but waiting for a
// processor, as the kernel counts it (/proc/thread-self/schedstat). A test
// that times how long a thread stood still takes this off: a thread starved
// on a busy machine then tells apart from one that worked or waited.
//
//   const int64_t before = ThreadRunDelayNs();
//   ... the thread runs ...
//   const int64_t starved = ThreadRunDelayNs() - before;

#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

// In nanoseconds since the thread started; -1 when the kernel does not say.
inline int64_t ThreadRunDelayNs()
{
    const int fd = ::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    char buf[128];
    const ssize_t n = ::read(fd, buf, sizeof buf - 1);
    ::close(fd);
    if (n <= 0)
        return -1;
    buf[n] = '\0';
    // "<on the processor> <waiting for it> <time slices>", in ns.
    unsigned long long running = 0, waiting = 0;
    if (std::sscanf(buf, "%llu %llu", &running, &waiting) != 2)
        return -1;
    return int64_t(waiting);
}
