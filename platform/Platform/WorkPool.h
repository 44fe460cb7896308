#pragma once
// Process-wide pool of worker threads for the parallel pixel loops (the
// resampler, the CPU effects, Ken Burns, the shaders' C++ path). Threads are
// started the first time a job needs them and then wait on a condition
// variable for the next job: a frame that fans out over the cores makes no
// thread. Any thread may submit; the submitting thread works on its own job
// too, so a job submitted from inside a slice (nested) or while the workers
// are busy with another caller's job still finishes. The workers live until
// the process ends (they hold nothing but the pool).

#include <cstdint>
#include <functional>

namespace WorkPool {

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
