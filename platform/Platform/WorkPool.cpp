#include "Platform/WorkPool.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <time.h>

namespace WorkPool {

namespace {

// The charge the calling thread works for, nil when none.
thread_local TCpuCharge* tCharge = nullptr;

// One RunSlices call; lives on its caller's stack. Slices are handed out and
// counted under the pool's lock, so no worker touches a job after its last
// slice is counted (the moment the caller may return).
struct TJob {
    const std::function<void(int)>* Fn = nullptr;
    int Slices = 0;
    int Next = 0;  // next slice to hand out
    int Done = 0;  // slices that have returned
    std::exception_ptr Error;
    TCpuCharge* Charge = nullptr;  // the submitter's: workers' slices go to it
};

class TPool {
public:
    void Run(int Slices, const std::function<void(int)>& Fn)
    {
        TJob job;
        job.Fn = &Fn;
        job.Slices = Slices;
        job.Charge = tCharge;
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
            // The caller's own time is its charge scope's (or its slice's).
            RunOne(job, s, false);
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

    void RunOne(TJob& Job, int Slice, bool Worker)
    {
        std::exception_ptr error;
        TCpuCharge* const charge = Worker ? Job.Charge : nullptr;
        TCpuCharge* const outer = tCharge;
        int64_t start = 0;
        if (charge) {
            tCharge = charge;
            start = ThreadCpuNs();
        }
        try {
            (*Job.Fn)(Slice);
        } catch (...) {
            error = std::current_exception();
        }
        if (charge) {
            charge->Add(ThreadCpuNs() - start);
            tCharge = outer;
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
            RunOne(job, s, true);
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

int64_t ThreadCpuNs()
{
    timespec ts{};
    if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts) != 0) return 0;
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

TChargeScope::TChargeScope(TCpuCharge& Charge) : FCharge(&Charge), FOuter(tCharge), FStart(-1)
{
    if (FOuter == FCharge) return;
    tCharge = FCharge;
    FStart = ThreadCpuNs();
}

TChargeScope::~TChargeScope()
{
    if (FStart < 0) return;
    FCharge->Add(ThreadCpuNs() - FStart);
    tCharge = FOuter;
}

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
