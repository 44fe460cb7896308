#pragma once
// Hand-off of work to the main (GUI) thread: the Linux form of
// TThread.Queue / Synchronize and of posted window messages.

#include <functional>

// Runs fn later on the main thread's event loop (never inline).
void QueueOnMainThread(std::function<void()> fn);
// Runs fn on the main thread and waits for it; inline when already there.
void SyncOnMainThread(const std::function<void()>& fn);
bool IsMainThread();
// Runs queued calls and other pending events for a moment (main thread).
void ProcessPendingEvents();
