#pragma once
// The parallax plug-in's frame composer: a thread of its own draws the
// frames the window thread hands it (TParallaxEngine::Compose, its rows
// spread over the work pool) and hands each finished picture back to the
// window thread as a queued call, so that thread never lays a layer. One
// frame at a time: while one is drawn or not yet handed back, Submit
// refuses the next. Made, fed and destroyed on the main thread; the
// destructor waits for the frame being drawn.

#include "ParallaxEngine.h"

#include <QImage>
#include <functional>
#include <memory>
#include <thread>

class TParallaxComposer {
public:
    // Done runs on the main thread with each finished picture of the
    // viewport's size (Format_RGB32), unless Forget came between.
    explicit TParallaxComposer(std::function<void(QImage)> Done);
    ~TParallaxComposer();
    TParallaxComposer(const TParallaxComposer&) = delete;
    TParallaxComposer& operator=(const TParallaxComposer&) = delete;

    // Draws Frame, reusing Buffer's pixels when it has the viewport's size
    // and format; false (nothing done) while a frame is in hand.
    bool Submit(TParallaxFrame Frame, QImage Buffer);
    // A frame is being drawn or waits to be handed back.
    bool Busy() const;
    // Frames submitted so far are not handed back.
    void Forget();
    // Frames drawn so far (any thread).
    uint64_t Drawn() const;

    // Runs on the composer's thread before each frame is drawn; set it while
    // no frame is in hand.
    std::function<void()> BeforeCompose;

private:
    struct TState;
    void Run();

    std::shared_ptr<TState> FState;
    std::thread FThread;
};
