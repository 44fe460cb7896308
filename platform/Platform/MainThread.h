#pragma once
// Hand-off of work to the main (GUI) thread: the Linux form of
// TThread.Queue / Synchronize and of posted window messages.

#include <functional>

// Runs fn later on the main thread (never inline). Queued calls run in the
// order they were queued: from the event loop, or earlier from
// RunQueuedCalls.
void QueueOnMainThread(std::function<void()> fn);
// Runs fn on the main thread and waits for it; inline when already there.
void SyncOnMainThread(const std::function<void()>& fn);
bool IsMainThread();
// Main thread: runs the calls queued so far with QueueOnMainThread and
// nothing else (no input, timers or deferred deletions). Calls queued while
// they run wait for the next round. For waits inside calls that their
// caller thinks synchronous.
void RunQueuedCalls();
