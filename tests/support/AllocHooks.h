#pragma once
// Heap request hook for test and fuzz programs. Include in exactly one
// source file of a program and define AllocObserved there: every malloc,
// calloc, realloc and aligned allocation of the process reports its size
// to it before it is made (ASan builds: through the sanitizer's hooks once
// InstallAllocHooks ran, which see every allocation; the runtime installs
// none unless both hooks are given, and the program stops if it refuses).
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <malloc.h>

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

void AllocObserved(size_t n);

#ifdef VELORA_ASAN
inline void InstallAllocHooks()
{
    // Once per process: the runtime keeps a few hook pairs, each called.
    static const bool installed = __sanitizer_install_malloc_and_free_hooks(
                                      [](const volatile void*, size_t n) { AllocObserved(n); },
                                      [](const volatile void*) {}) != 0;
    if (!installed) {
        std::fprintf(stderr, "the sanitizer's allocation hooks could not be installed\n");
        std::abort();
    }
}
#else
inline void InstallAllocHooks() {}
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void* malloc(size_t n)
{
    AllocObserved(n);
    return __libc_malloc(n);
}
void* calloc(size_t k, size_t n)
{
    size_t total;
    AllocObserved(__builtin_mul_overflow(k, n, &total) ? size_t(-1) : total);
    return __libc_calloc(k, n);
}
void* realloc(void* p, size_t n)
{
    AllocObserved(n);
    return __libc_realloc(p, n);
}
void* memalign(size_t a, size_t n)
{
    AllocObserved(n);
    return __libc_memalign(a, n);
}
void* aligned_alloc(size_t a, size_t n)
{
    AllocObserved(n);
    return __libc_memalign(a, n);
}
int posix_memalign(void** p, size_t a, size_t n)
{
    AllocObserved(n);
    void* r = __libc_memalign(a, n);
    if (!r) return ENOMEM;
    *p = r;
    return 0;
}
}
#endif
