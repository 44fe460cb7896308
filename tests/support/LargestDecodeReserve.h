#pragma once
// The largest memory reservation a decode asked for while it lives
// (Vcl/Imaging/DecodeBudget.h's hook: every decode reserves before it
// allocates), on any thread. One at a time; not beside a DecodeHold or a
// GlobalPoolDecodes (they share the hook).
//
//   LargestDecodeReserve watch;
//   ... decodes ...
//   EXPECT_LE(LargestDecodeReserve::Largest().load(), most);

#include "Vcl/Imaging/DecodeBudget.h"

#include <atomic>
#include <cstdint>

class LargestDecodeReserve {
public:
    LargestDecodeReserve()
    {
        Largest() = 0;
        SetDecodeReserveHook(&Hook);
    }
    ~LargestDecodeReserve() { SetDecodeReserveHook(nullptr); }
    LargestDecodeReserve(const LargestDecodeReserve&) = delete;
    LargestDecodeReserve& operator=(const LargestDecodeReserve&) = delete;

    // Set to 0 to start over.
    static std::atomic<int64_t>& Largest()
    {
        static std::atomic<int64_t> n{0};
        return n;
    }

private:
    static void Hook(int64_t Bytes)
    {
        int64_t was = Largest();
        while (Bytes > was && !Largest().compare_exchange_weak(was, Bytes)) {}
    }
};
