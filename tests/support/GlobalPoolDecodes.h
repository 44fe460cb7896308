#pragma once
// Counts, while it lives, the decodes that reserve their memory on a thread
// of Qt's global pool (where Qt's raster painting waits for its own work)
// and those on any other thread (Vcl/Imaging/DecodeBudget.h's hook: every
// decode reserves before it allocates). One at a time; not beside a
// DecodeHold (they share the hook).
//
//   GlobalPoolDecodes decodes;
//   ... thumbnails decode ...
//   EXPECT_EQ(GlobalPoolDecodes::OnGlobal().load(), 0);

#include "Vcl/Imaging/DecodeBudget.h"

#include <QThread>
#include <QThreadPool>
#include <atomic>
#include <cstdint>

class GlobalPoolDecodes {
public:
    GlobalPoolDecodes()
    {
        OnGlobal() = 0;
        Elsewhere() = 0;
        SetDecodeReserveHook(&Hook);
    }
    ~GlobalPoolDecodes() { SetDecodeReserveHook(nullptr); }
    GlobalPoolDecodes(const GlobalPoolDecodes&) = delete;
    GlobalPoolDecodes& operator=(const GlobalPoolDecodes&) = delete;

    static std::atomic<int>& OnGlobal()
    {
        static std::atomic<int> n{0};
        return n;
    }
    static std::atomic<int>& Elsewhere()
    {
        static std::atomic<int> n{0};
        return n;
    }

private:
    static void Hook(int64_t)
    {
        if (QThreadPool::globalInstance()->contains(QThread::currentThread()))
            ++OnGlobal();
        else
            ++Elsewhere();
    }
};
