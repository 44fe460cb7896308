#pragma once
// Include once in a fuzz target: every malloc, calloc and realloc made while
// an AllocLimit lives must stay below its byte count, else the run aborts.
#include <cstddef>
#include <cstdio>
#include <cstdlib>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELORA_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define VELORA_ASAN 1
#endif
#ifdef VELORA_ASAN
#include <sanitizer/allocator_interface.h>
#endif

namespace {
thread_local size_t gAllocLimit = 0;  // 0: not checking

void CheckAlloc(size_t n)
{
    if (gAllocLimit != 0 && n > gAllocLimit) {
        const size_t limit = gAllocLimit;
        gAllocLimit = 0;
        std::fprintf(stderr, "allocation of %zu bytes exceeds the input's limit %zu\n", n, limit);
        std::abort();
    }
}

struct AllocLimit {
    explicit AllocLimit(size_t bytes) { gAllocLimit = bytes; }
    ~AllocLimit() { gAllocLimit = 0; }
};
}  // namespace

#ifdef VELORA_ASAN
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    __sanitizer_install_malloc_and_free_hooks([](const volatile void*, size_t n) { CheckAlloc(n); }, nullptr);
    return 0;
}
#else
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* malloc(size_t n)
{
    CheckAlloc(n);
    return __libc_malloc(n);
}
void* calloc(size_t k, size_t n)
{
    CheckAlloc(k * n);
    return __libc_calloc(k, n);
}
void* realloc(void* p, size_t n)
{
    CheckAlloc(n);
    return __libc_realloc(p, n);
}
}
#endif
