/*
 * Defines pthread_create in the executable so that thread creation resolves here. Each call is
 * forwarded to the next definition and successes are counted atomically.
 */
#include "ThreadCount.h"

#include <atomic>
#include <cerrno>
#include <dlfcn.h>
#include <pthread.h>

namespace {

std::atomic<uint64_t> gCreated{0};

using TCreate = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

TCreate RealCreate()
{
    // Looked up once, at first use.
    static const TCreate real = reinterpret_cast<TCreate>(dlsym(RTLD_NEXT, "pthread_create"));
    return real;
}

}  // namespace

extern "C" int pthread_create(pthread_t* Thread, const pthread_attr_t* Attr, void* (*Start)(void*), void* Arg)
{
    const TCreate real = RealCreate();
    // EAGAIN is what pthread_create returns when it cannot make a thread.
    if (!real) return EAGAIN;
    const int r = real(Thread, Attr, Start, Arg);
    if (r == 0) gCreated.fetch_add(1);
    return r;
}

uint64_t ThreadsCreated() { return gCreated.load(); }
