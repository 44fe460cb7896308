#pragma once
// Holds the decodes LoadPictureShared starts (VmSharedDecode.h) at their
// start until the test releases them, and records where each started: how
// many before and after the release, and how many on the main thread (never
// held there: a hold would hang the test, the count fails it). Only files
// named in Hold are held when Hold is not empty. One gate at a time.

#include "Platform/MainThread.h"
#include "VmSharedDecode.h"

#include <QString>
#include <QStringList>
#include <chrono>
#include <condition_variable>
#include <mutex>

struct TDecodeGate {
    std::mutex Lock;
    std::condition_variable Changed;
    QStringList Hold;
    bool Released = false;
    int Held = 0, Before = 0, After = 0, OnMain = 0;

    explicit TDecodeGate(QStringList Files = {}) : Hold(std::move(Files))
    {
        SetSharedDecodeHook([this](const QString& File) {
            std::unique_lock<std::mutex> lock(Lock);
            ++(Released ? After : Before);
            if (IsMainThread()) {
                ++OnMain;
                return;
            }
            if (Released || (!Hold.isEmpty() && !Hold.contains(File))) return;
            ++Held;
            Changed.notify_all();
            Changed.wait(lock, [this] { return Released; });
        });
    }
    ~TDecodeGate()
    {
        Release();
        // Returns once every held decode has left this gate.
        SetSharedDecodeHook(nullptr);
    }
    TDecodeGate(const TDecodeGate&) = delete;
    TDecodeGate& operator=(const TDecodeGate&) = delete;

    // True once N decodes are held (at most 60 s).
    bool WaitHeld(int N)
    {
        std::unique_lock<std::mutex> lock(Lock);
        return Changed.wait_for(lock, std::chrono::seconds(60), [&] { return Held >= N; });
    }
    void Release()
    {
        std::lock_guard<std::mutex> lock(Lock);
        Released = true;
        Changed.notify_all();
    }
};
