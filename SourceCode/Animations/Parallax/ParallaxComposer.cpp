/*
 * Runs the composer's worker loop. Submit stores one frame and its buffer under the lock and wakes
 * the thread. The thread takes the job, composes it and queues a hand-back to the main thread. The
 * hand-back clears InHand and calls Done only while the composer is alive and Generation still
 * matches the one taken at submission. The state sits behind a shared_ptr, so hand-backs that run
 * after destruction still reach valid memory.
 */
#include "ParallaxComposer.h"

#include "Platform/MainThread.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>

// Shared with the queued hand-backs, which may run after the composer ended.
struct TParallaxComposer::TState {
    std::mutex Lock;
    std::condition_variable Wake;
    std::optional<TParallaxFrame> Job;  // under Lock
    QImage Buffer;                      // under Lock, with Job
    int JobGeneration = 0;              // under Lock, with Job
    bool Quit = false;                  // under Lock
    std::atomic<uint64_t> Drawn{0};
    // Main thread only.
    bool Alive = true;
    bool InHand = false;
    int Generation = 0;
    std::function<void(QImage)> Done;
};

TParallaxComposer::TParallaxComposer(std::function<void(QImage)> Done) : FState(std::make_shared<TState>())
{
    FState->Done = std::move(Done);
    FThread = std::thread([this] { Run(); });
}

TParallaxComposer::~TParallaxComposer()
{
    {
        std::lock_guard<std::mutex> g(FState->Lock);
        FState->Quit = true;
    }
    FState->Wake.notify_all();
    FThread.join();
    // Set after the join, so any hand-back still queued sees the composer gone and skips Done.
    FState->Alive = false;
}

bool TParallaxComposer::Submit(TParallaxFrame Frame, QImage Buffer)
{
    // InHand is cleared only by the queued hand-back, so a second Submit before the last picture
    // returns is refused.
    if (FState->InHand || !Frame.Layers)
        return false;
    FState->InHand = true;
    {
        std::lock_guard<std::mutex> g(FState->Lock);
        FState->Job = std::move(Frame);
        FState->Buffer = std::move(Buffer);
        // Snapshot for Forget: submitted at Generation 3, a Forget makes it 4, and the hand-back
        // compares 3 with 4 and drops the picture.
        FState->JobGeneration = FState->Generation;
    }
    FState->Wake.notify_all();
    return true;
}

bool TParallaxComposer::Busy() const
{
    return FState->InHand;
}

void TParallaxComposer::Forget()
{
    ++FState->Generation;
}

uint64_t TParallaxComposer::Drawn() const
{
    return FState->Drawn.load();
}

void TParallaxComposer::Run()
{
    TBitmap target;
    for (;;) {
        TParallaxFrame frame;
        int generation = 0;
        {
            std::unique_lock<std::mutex> g(FState->Lock);
            // Quit is tested first, so a job still waiting when the destructor runs is never
            // drawn.
            FState->Wake.wait(g, [this] { return FState->Quit || FState->Job; });
            if (FState->Quit)
                return;
            frame = std::move(*FState->Job);
            FState->Job.reset();
            target.Image() = std::exchange(FState->Buffer, QImage());
            generation = FState->JobGeneration;
        }
        if (BeforeCompose)
            BeforeCompose();
        try {
            TParallaxEngine::Compose(frame, target);
        } catch (...) {
            // An empty picture still clears InHand in the hand-back but never reaches Done.
            target.Image() = QImage();
        }
        frame = TParallaxFrame();  // the scene's pictures are not held longer than the frame
        ++FState->Drawn;
        QImage done = std::exchange(target.Image(), QImage());
        // Captures the shared state rather than this, since the call may run after the composer is
        // destroyed.
        QueueOnMainThread([state = FState, generation, done = std::move(done)]() mutable {
            state->InHand = false;
            if (state->Alive && generation == state->Generation && !done.isNull() && state->Done)
                state->Done(std::move(done));
        });
    }
}
