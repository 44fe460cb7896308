#pragma once
// Watches, while it lives, the memory reservations decodes make
// (Vcl/Imaging/DecodeBudget.h's hook: every decode reserves before it
// allocates): how many were made on a thread of Qt's global pool (where
// Qt's raster painting waits for its own work), how many on any other
// thread, and the largest one asked for. One at a time; not beside a
// DecodeHold (they share the hook).
//
//   DecodeReserves reserves;
//   ... decodes ...
//   EXPECT_EQ(DecodeReserves::OnGlobalPool().load(), 0);
//   EXPECT_LE(DecodeReserves::Largest().load(), most);

#include "Vcl/Imaging/DecodeBudget.h"

#include <QThread>
#include <QThreadPool>
#include <atomic>
#include <cstdint>

class DecodeReserves {
public:
    DecodeReserves()
    {
        OnGlobalPool() = 0;
        Elsewhere() = 0;
        Largest() = 0;
        SetDecodeReserveHook(&Hook);
    }
    ~DecodeReserves() { SetDecodeReserveHook(nullptr); }
    DecodeReserves(const DecodeReserves&) = delete;
    DecodeReserves& operator=(const DecodeReserves&) = delete;

    static std::atomic<int>& OnGlobalPool()
    {
        static std::atomic<int> n{0};
        return n;
    }
    static std::atomic<int>& Elsewhere()
    {
        static std::atomic<int> n{0};
        return n;
    }
    // Set to 0 to start over.
    static std::atomic<int64_t>& Largest()
    {
        static std::atomic<int64_t> n{0};
        return n;
    }

private:
    static void Hook(int64_t Bytes)
    {
        ++(QThreadPool::globalInstance()->contains(QThread::currentThread()) ? OnGlobalPool() : Elsewhere());
        int64_t was = Largest();
        while (Bytes > was && !Largest().compare_exchange_weak(was, Bytes)) {}
    }
};
