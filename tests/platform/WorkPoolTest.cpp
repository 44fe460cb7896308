// The work pool: every slice runs exactly once for any slice count, jobs
// from several threads at once and jobs submitted from inside a slice finish,
// a slice's exception reaches the caller after the other slices ended, and
// the workers started for a job are the ones the next jobs use.
#include "Platform/WorkPool.h"

#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

TEST(WorkPool, EverySliceRunsExactlyOnce)
{
    struct TCase { int Slices; const char* Comment; };
    const TCase cases[] = {
        {0, "nothing to do"},
        {1, "on the calling thread alone"},
        {2, "one worker"},
        {8, "a typical machine"},
        {40, "more slices than workers: they take turns"},
    };
    for (const TCase& c : cases) {
        std::vector<std::atomic<int>> runs(size_t(c.Slices));
        WorkPool::RunSlices(c.Slices, [&](int s) { runs[size_t(s)].fetch_add(1); });
        for (int s = 0; s < c.Slices; ++s) EXPECT_EQ(runs[size_t(s)].load(), 1) << c.Comment << ", slice " << s;
    }
}

TEST(WorkPool, JobsFromSeveralThreadsAndFromInsideASliceFinish)
{
    std::atomic<long> sum{0};
    std::vector<std::thread> callers;
    for (int t = 0; t < 6; ++t)
        callers.emplace_back([&] {
            for (int round = 0; round < 50; ++round)
                WorkPool::RunSlices(5, [&](int) {
                    // Nested: a slice that fans out again.
                    WorkPool::RunSlices(3, [&](int) { sum.fetch_add(1); });
                });
        });
    for (std::thread& t : callers) t.join();
    EXPECT_EQ(sum.load(), 6L * 50 * 5 * 3);
}

TEST(WorkPool, ASlicesExceptionReachesTheCallerAfterTheOthersEnded)
{
    std::atomic<int> ended{0};
    try {
        WorkPool::RunSlices(6, [&](int s) {
            if (s == 3) throw std::runtime_error("slice 3");
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            ended.fetch_add(1);
        });
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "slice 3");
    }
    EXPECT_EQ(ended.load(), 5) << "the other slices all ran to their end first";
}

TEST(WorkPool, WorkersAreStartedOnceAndReused)
{
    WorkPool::RunSlices(5, [](int) {});
    const int workers = WorkPool::Workers();
    EXPECT_GE(workers, 4);
    const uint64_t shared = WorkPool::JobsShared();
    for (int i = 0; i < 200; ++i) WorkPool::RunSlices(5, [](int) {});
    EXPECT_EQ(WorkPool::Workers(), workers);
    EXPECT_EQ(WorkPool::JobsShared(), shared + 200);
}
