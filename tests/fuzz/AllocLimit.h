#pragma once
// Include once in a fuzz target: every allocation made while an AllocLimit
// lives must stay below its byte count, else the run aborts. AllocLimit
// checks the thread that made it; AllocLimitAllThreads every thread (for
// readers that decode on threads of their own).
#include "../support/AllocHooks.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace {
thread_local size_t gAllocLimit = 0;  // 0: not checking
std::atomic<size_t> gAllocLimitAll{0};

struct AllocLimit {
    explicit AllocLimit(size_t bytes) { gAllocLimit = bytes; }
    ~AllocLimit() { gAllocLimit = 0; }
};

struct AllocLimitAllThreads {
    explicit AllocLimitAllThreads(size_t bytes) { gAllocLimitAll = bytes; }
    ~AllocLimitAllThreads() { gAllocLimitAll = 0; }
};
}  // namespace

void AllocObserved(size_t n)
{
    const size_t all = gAllocLimitAll.load(std::memory_order_relaxed);
    const size_t own = gAllocLimit != 0 ? gAllocLimit : all;
    if (own != 0 && n > own) {
        const size_t limit = own;
        gAllocLimit = 0;
        gAllocLimitAll = 0;
        std::fprintf(stderr, "allocation of %zu bytes exceeds the input's limit %zu\n", n, limit);
        std::abort();
    }
}

// With VELORA_ALLOC_BOUND_CHECK=<bytes> set, the target makes a request of
// that many bytes under a 1 MB limit before any input and says so if it
// was let through: the bound ctest expects the limit's abort instead.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    InstallAllocHooks();
    if (const char* bytes = std::getenv("VELORA_ALLOC_BOUND_CHECK")) {
        {
            AllocLimit limit(size_t(1) << 20);
            void* volatile p = std::malloc(size_t(std::strtoull(bytes, nullptr, 10)));
            std::free(p);
        }
        std::fprintf(stderr, "a request over the allocation limit went through\n");
        std::exit(1);
    }
    return 0;
}
