#pragma once
// Holds the decodes that worker threads start (every decode reserves its
// memory first: Vcl/Imaging/DecodeBudget.h's hook) until Release, or MaxMs
// at most. A caller that waits for such a decode lasts that long, so "it
// returned while the decode was held" needs no guess of how fast the
// machine is. Decodes on the main thread are never held (a hold there would
// hang the test). One hold at a time; released when it goes.
//
//   DecodeHold hold;
//   w.ShowPreview(file, url);
//   ASSERT_TRUE(hold.WaitHeld());
//   ... the window goes on while the decode waits ...
//   hold.Release();

#include "Platform/MainThread.h"
#include "Vcl/Imaging/DecodeBudget.h"
#include "support/EventLimit.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

class DecodeHold {
public:
    explicit DecodeHold(int MaxMs = 20000)
    {
        State& s = Shared();
        {
            std::lock_guard<std::mutex> lock(s.Lock);
            s.On = true;
            s.Released = false;
            s.Held = 0;
            s.MaxMs = MaxMs;
        }
        SetDecodeReserveHook(&DecodeHold::Hook);
    }
    ~DecodeHold()
    {
        Release();
        SetDecodeReserveHook(nullptr);
        // Returns once every held decode has left the hold.
        State& s = Shared();
        std::unique_lock<std::mutex> lock(s.Lock);
        s.Changed.wait(lock, [&s] { return s.Inside == 0; });
        s.On = false;
    }
    DecodeHold(const DecodeHold&) = delete;
    DecodeHold& operator=(const DecodeHold&) = delete;

    // True once a decode waits in the hold (at most the tests' event limit).
    bool WaitHeld() { return WaitInside(1); }
    // True once Count decodes wait in the hold together (at most the tests'
    // event limit): a pool of Count threads has all of them held.
    bool WaitInside(int Count)
    {
        State& s = Shared();
        std::unique_lock<std::mutex> lock(s.Lock);
        return s.Changed.wait_for(lock, std::chrono::milliseconds(kEventLimitMs), [&s, Count] {
            return Count <= 1 ? s.Held > 0 : s.Inside >= Count;
        });
    }
    // Decodes in the hold now.
    int Inside()
    {
        State& s = Shared();
        std::lock_guard<std::mutex> lock(s.Lock);
        return s.Inside;
    }
    void Release()
    {
        State& s = Shared();
        std::lock_guard<std::mutex> lock(s.Lock);
        s.Released = true;
        s.Changed.notify_all();
    }

private:
    struct State {
        std::mutex Lock;
        std::condition_variable Changed;
        bool On = false;
        bool Released = true;
        int MaxMs = 0;
        int Held = 0;    // decodes that came to the hold
        int Inside = 0;  // decodes in it now
    };
    // Lives as long as the program: a worker may still be on its way in.
    static State& Shared()
    {
        static State* s = new State;
        return *s;
    }
    static void Hook(int64_t)
    {
        if (IsMainThread())
            return;
        State& s = Shared();
        std::unique_lock<std::mutex> lock(s.Lock);
        if (!s.On || s.Released)
            return;
        ++s.Held;
        ++s.Inside;
        s.Changed.notify_all();
        s.Changed.wait_for(lock, std::chrono::milliseconds(s.MaxMs), [&s] { return s.Released; });
        --s.Inside;
        s.Changed.notify_all();
    }
};
