#include "Platform/WorkPool.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

namespace WorkPool {

namespace {

// One RunSlices call; lives on its caller's stack. Slices are handed out and
// counted under the pool's lock, so no worker touches a job after its last
// slice is counted (the moment the caller may return).
struct TJob {
    const std::function<void(int)>* Fn = nullptr;
    int Slices = 0;
    int Next = 0;  // next slice to hand out
    int Done = 0;  // slices that have returned
    std::exception_ptr Error;
};

class TPool {
public:
    void Run(int Slices, const std::function<void(int)>& Fn)
    {
        TJob job;
        job.Fn = &Fn;
        job.Slices = Slices;
        {
            std::unique_lock lock(FLock);
            Grow(std::min(Slices - 1, kMaxWorkers));
            FQueue.push_back(&job);
            ++FShared;
        }
        for (int i = 1; i < Slices; ++i) FWork.notify_one();
        // The caller takes slices of its own job until none is left.
        for (;;) {
            int s;
            {
                std::unique_lock lock(FLock);
                if (!Claim(job, s)) break;
            }
            RunOne(job, s);
        }
        std::unique_lock lock(FLock);
        FDone.wait(lock, [&] { return job.Done == job.Slices; });
        if (job.Error) std::rethrow_exception(job.Error);
    }

    int Workers()
    {
        std::unique_lock lock(FLock);
        return FWorkers;
    }

    uint64_t Shared()
    {
        std::unique_lock lock(FLock);
        return FShared;
    }

private:
    // Hands out the next slice of Job; false when all are out. Under FLock.
    bool Claim(TJob& Job, int& Slice)
    {
        if (Job.Next >= Job.Slices) return false;
        Slice = Job.Next++;
        if (Job.Next == Job.Slices) {
            auto it = std::find(FQueue.begin(), FQueue.end(), &Job);
            if (it != FQueue.end()) FQueue.erase(it);
        }
        return true;
    }

    void RunOne(TJob& Job, int Slice)
    {
        std::exception_ptr error;
        try {
            (*Job.Fn)(Slice);
        } catch (...) {
            error = std::current_exception();
        }
        {
            std::unique_lock lock(FLock);
            if (error && !Job.Error) Job.Error = error;
            ++Job.Done;
        }
        FDone.notify_all();
    }

    // Starts workers until there are Want (under FLock). A thread that cannot
    // be had leaves the work to the others and the caller.
    void Grow(int Want)
    {
        while (FWorkers < Want) {
            try {
                std::thread(&TPool::Loop, this).detach();
            } catch (...) {
                return;
            }
            ++FWorkers;
        }
    }

    void Loop()
    {
        std::unique_lock lock(FLock);
        for (;;) {
            FWork.wait(lock, [&] { return !FQueue.empty(); });
            TJob& job = *FQueue.front();
            int s;
            if (!Claim(job, s)) continue;
            lock.unlock();
            RunOne(job, s);
            lock.lock();
        }
    }

    std::mutex FLock;
    std::condition_variable FWork, FDone;
    std::deque<TJob*> FQueue;
    int FWorkers = 0;
    uint64_t FShared = 0;
};

// Never destroyed: detached workers wait on it until the process ends.
TPool& Pool()
{
    static TPool* pool = new TPool;
    return *pool;
}

}  // namespace

void RunSlices(int Slices, const std::function<void(int)>& Fn)
{
    if (Slices <= 0) return;
    if (Slices == 1) {
        Fn(0);
        return;
    }
    Pool().Run(Slices, Fn);
}

int Workers() { return Pool().Workers(); }

uint64_t JobsShared() { return Pool().Shared(); }

}  // namespace WorkPool
