#pragma once
// Process-wide pool of worker threads for the parallel pixel loops (the
// resampler, the CPU effects, Ken Burns, the shaders' C++ path). Threads are
// started the first time a job needs them and then wait on a condition
// variable for the next job: a frame that fans out over the cores makes no
// thread. Any thread may submit; the submitting thread works on its own job
// too, so a job submitted from inside a slice (nested) or while the workers
// are busy with another caller's job still finishes. The workers live until
// the process ends (they hold nothing but the pool).

#include <atomic>
#include <cstdint>
#include <functional>

namespace WorkPool {

// Processor time charged to one piece of work (one scene's frames): the
// threads that work for it add their own time while they do.
class TCpuCharge {
public:
    int64_t Ns() const { return FNs.load(std::memory_order_relaxed); }
    void Add(int64_t Ns) { FNs.fetch_add(Ns, std::memory_order_relaxed); }

private:
    std::atomic<int64_t> FNs{0};
};

// While it lives, the calling thread's processor time and that of every
// worker's slices of the jobs it submits (nested ones too) go to Charge.
// Another thread's work in the meantime is not charged.
class TChargeScope {
public:
    explicit TChargeScope(TCpuCharge& Charge);
    ~TChargeScope();
    TChargeScope(const TChargeScope&) = delete;
    TChargeScope& operator=(const TChargeScope&) = delete;

private:
    TCpuCharge* FCharge;
    TCpuCharge* FOuter;
    int64_t FStart;  // -1: an outer scope of the same charge measures
};

// Processor time of the calling thread so far, ns.
int64_t ThreadCpuNs();

// Most workers the pool ever starts.
constexpr int kMaxWorkers = 15;

// Runs Fn(0) .. Fn(Slices - 1), each exactly once, on the calling thread and
// up to Slices - 1 workers; returns when all have returned. The first
// exception a slice throws is rethrown here once every slice has ended.
void RunSlices(int Slices, const std::function<void(int)>& Fn);

// Worker threads started so far (they are never stopped).
int Workers();
// Jobs that were shared with the workers so far.
uint64_t JobsShared();

}  // namespace WorkPool
