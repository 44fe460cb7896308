#pragma once
// A test's own time limit: should the test still run after Ms milliseconds
// (a broken deadline or cancel leaves it waiting on a transfer), the test
// program ends at once with a failure naming the test, instead of hanging
// until the whole suite's time-out. Disarmed when it goes out of scope.
//
//   TEST(Feedpull, ADrippingServer...) {
//       const TimeLimit limit(60000);
//       ...

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

class TimeLimit {
public:
    explicit TimeLimit(int Ms)
    {
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        const std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "a test";
        FWatch = std::thread([this, Ms, name] {
            std::unique_lock<std::mutex> lock(FLock);
            if (FWake.wait_for(lock, std::chrono::milliseconds(Ms), [this] { return FDone; }))
                return;
            std::fprintf(stderr, "FAILED: %s did not end within its own limit of %d ms\n", name.c_str(), Ms);
            std::fflush(stderr);
            std::_Exit(1);
        });
    }
    ~TimeLimit()
    {
        {
            std::lock_guard<std::mutex> lock(FLock);
            FDone = true;
        }
        FWake.notify_all();
        FWatch.join();
    }
    TimeLimit(const TimeLimit&) = delete;
    TimeLimit& operator=(const TimeLimit&) = delete;

private:
    std::mutex FLock;
    std::condition_variable FWake;
    bool FDone = false;
    std::thread FWatch;
};
