/*
 * Counts the heap requests the hook reports while any AllocWatch lives; every new watch resets the
 * shared largest and total.
 */
#include "support/AllocWatch.h"

#include "support/AllocHooks.h"

#include <atomic>

namespace {
std::atomic<int> gWatchers{0};
std::atomic<size_t> gLargest{0};
std::atomic<size_t> gTotal{0};
}  // namespace

void AllocObserved(size_t n)
{
    if (gWatchers.load(std::memory_order_relaxed) == 0) return;
    gTotal.fetch_add(n, std::memory_order_relaxed);
    size_t seen = gLargest.load(std::memory_order_relaxed);
    // A failed exchange reloads seen, so the loop ends once gLargest holds n or anything larger.
    while (n > seen && !gLargest.compare_exchange_weak(seen, n, std::memory_order_relaxed)) {
    }
}

AllocWatch::AllocWatch()
{
    InstallAllocHooks();
    gLargest = 0;
    gTotal = 0;
    ++gWatchers;
}

AllocWatch::~AllocWatch() { --gWatchers; }

size_t AllocWatch::Largest() const { return gLargest.load(); }
size_t AllocWatch::Total() const { return gTotal.load(); }
