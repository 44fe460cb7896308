#pragma once
// Include once in a fuzz target: every allocation made while an AllocLimit
// lives must stay below its byte count, else the run aborts.
#include "../support/AllocHooks.h"

#include <cstdio>
#include <cstdlib>

namespace {
thread_local size_t gAllocLimit = 0;  // 0: not checking

struct AllocLimit {
    explicit AllocLimit(size_t bytes) { gAllocLimit = bytes; }
    ~AllocLimit() { gAllocLimit = 0; }
};
}  // namespace

void AllocObserved(size_t n)
{
    if (gAllocLimit != 0 && n > gAllocLimit) {
        const size_t limit = gAllocLimit;
        gAllocLimit = 0;
        std::fprintf(stderr, "allocation of %zu bytes exceeds the input's limit %zu\n", n, limit);
        std::abort();
    }
}

#ifdef VELORA_ASAN
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    InstallAllocHooks();
    return 0;
}
#endif
