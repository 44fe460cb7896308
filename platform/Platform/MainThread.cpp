#include "Platform/MainThread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <deque>
#include <mutex>

namespace {

// The calls of QueueOnMainThread, in order. Each call also posts one wake-up
// to the event loop; a wake-up that finds the queue empty does nothing.
struct TCallQueue {
    std::mutex Lock;
    std::deque<std::function<void()>> Calls;
};

TCallQueue& Queue()
{
    static TCallQueue* q = new TCallQueue;  // lives until exit: threads may still queue
    return *q;
}

bool PopCall(std::function<void()>& fn)
{
    TCallQueue& q = Queue();
    std::lock_guard lock(q.Lock);
    if (q.Calls.empty()) return false;
    fn = std::move(q.Calls.front());
    q.Calls.pop_front();
    return true;
}

// Runs at most Limit calls, one at a time: a call may queue or run others.
void RunCalls(size_t Limit)
{
    std::function<void()> fn;
    for (size_t n = 0; n < Limit && PopCall(fn); ++n) {
        fn();
        fn = nullptr;
    }
}

}  // namespace

bool IsMainThread()
{
    QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void QueueOnMainThread(std::function<void()> fn)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;
    {
        TCallQueue& q = Queue();
        std::lock_guard lock(q.Lock);
        q.Calls.push_back(std::move(fn));
    }
    QMetaObject::invokeMethod(app, [] { RunCalls(1); }, Qt::QueuedConnection);
}

void SyncOnMainThread(const std::function<void()>& fn)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || IsMainThread()) { fn(); return; }
    QMetaObject::invokeMethod(app, fn, Qt::BlockingQueuedConnection);
}

void RunQueuedCalls()
{
    if (!IsMainThread()) return;
    size_t pending;
    {
        TCallQueue& q = Queue();
        std::lock_guard lock(q.Lock);
        pending = q.Calls.size();
    }
    RunCalls(pending);
}
