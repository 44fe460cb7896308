#pragma once
// Keeps every thread of Qt's global pool busy while it lives, so that work
// queued there waits: "it finished while the pool was held" shows that it
// ran elsewhere, with no guess of how fast the machine is. The threads are
// let go by Release, when it goes, or after MaxMs at most (a caller that
// waits on that pool then goes on). Nothing may paint meanwhile: Qt's
// raster fills wait for that pool.
//
//   GlobalPoolHeld held;
//   ASSERT_TRUE(held.WaitHeld());
//   ... start the work, wait for its end ...
//   EXPECT_TRUE(held.Holding());

#include "support/EventLimit.h"

#include <QThreadPool>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

class GlobalPoolHeld {
public:
    explicit GlobalPoolHeld(int MaxMs = kEventLimitMs) : FState(std::make_shared<State>())
    {
        QThreadPool* pool = QThreadPool::globalInstance();
        FThreads = pool->maxThreadCount();
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(MaxMs);
        for (int i = 0; i < FThreads; ++i)
            pool->start([s = FState, until] {
                std::unique_lock lock(s->Lock);
                ++s->Inside;
                s->Changed.notify_all();
                if (!s->Changed.wait_until(lock, until, [&] { return s->Released; }))
                    s->Released = true;  // the limit passed
                --s->Inside;
                s->Changed.notify_all();
            });
    }
    ~GlobalPoolHeld()
    {
        Release();
        std::unique_lock lock(FState->Lock);
        FState->Changed.wait(lock, [&] { return FState->Inside == 0; });
    }
    GlobalPoolHeld(const GlobalPoolHeld&) = delete;
    GlobalPoolHeld& operator=(const GlobalPoolHeld&) = delete;

    // True once every thread of the pool is held (at most MaxMs).
    bool WaitHeld(int MaxMs = kEventLimitMs)
    {
        std::unique_lock lock(FState->Lock);
        return FState->Changed.wait_for(lock, std::chrono::milliseconds(MaxMs),
                                        [&] { return FState->Inside == FThreads || FState->Released; }) &&
               !FState->Released;
    }
    // False once the threads were let go (by Release or the limit).
    bool Holding() const
    {
        std::lock_guard lock(FState->Lock);
        return !FState->Released;
    }
    void Release()
    {
        std::lock_guard lock(FState->Lock);
        FState->Released = true;
        FState->Changed.notify_all();
    }

private:
    struct State {
        std::mutex Lock;
        std::condition_variable Changed;
        int Inside = 0;
        bool Released = false;
    };
    std::shared_ptr<State> FState;
    int FThreads = 0;
};
