/*
 * Keeps the process-wide count of counted decode bytes, gReserved, under gLock, and wakes waiters
 * on gFreed whenever bytes are given back or the budget changes. TDecodeReservation::Reserve first
 * gives back what the object holds, then either passes a small request uncounted, refuses one that
 * could never fit, or waits for room. Refusals are counted per thread, so a caller sees only its
 * own.
 */
#include "Vcl/Imaging/DecodeBudget.h"

#include "Platform/Bitmap.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

// Never destroyed: a decode may still wait on them, on a detached thread,
// while the process ends (destroying a condition variable waits for its
// waiters).
std::mutex& gLock = *new std::mutex;
std::condition_variable& gFreed = *new std::condition_variable;
// Guarded by gLock, as is gHeldByWaiters.
int64_t gReserved = 0;
// What callers waiting with a reservation beside hold.
int64_t gHeldByWaiters = 0;
// 0 means the default kDecodeBudgetBytes.
std::atomic<int64_t> gBudget{0};
thread_local int64_t tRefusals = 0;
thread_local int64_t tRuleRefusals = 0;
thread_local QString tLastRuleRefusal;
std::atomic<TDecodeReserveHook> gHook{nullptr};
std::atomic<int64_t> gWindowThreadDecodes{0};

// Rounds down: 16 MiB plus one byte shows as 16.
int64_t MiB(int64_t Bytes) { return Bytes >> 20; }

}  // namespace

int64_t DecodeBudgetBytes()
{
    const int64_t set = gBudget.load();
    const int64_t budget = set > 0 ? set : kDecodeBudgetBytes;
    const uint64_t limit = ImageMemoryLimit();
    // A limit of 0 means none. The limit is clamped to INT64_MAX before the signed min, so a huge
    // unsigned limit cannot turn negative; budget 576 MiB with limit 256 MiB gives 256 MiB.
    return limit != 0 ? std::min<int64_t>(budget, int64_t(std::min<uint64_t>(limit, uint64_t(INT64_MAX)))) : budget;
}

int64_t DecodeBytesReserved()
{
    std::lock_guard<std::mutex> guard(gLock);
    return gReserved;
}

int64_t DecodeRefusalsOnThisThread() { return tRefusals; }

void CountDecodeRefusal() { ++tRefusals; }

int64_t RuleRefusalsOnThisThread() { return tRuleRefusals; }

QString LastRuleRefusalOnThisThread() { return tLastRuleRefusal; }

QString CountRuleRefusal(const QString& Reason)
{
    ++tRuleRefusals;
    tLastRuleRefusal = Reason;
    return Reason;
}

void SetDecodeBudgetBytes(int64_t Bytes)
{
    gBudget.store(std::max<int64_t>(0, Bytes));
    // Waiters check their predicate again against the new budget.
    gFreed.notify_all();
}

int64_t WindowThreadDecodes() { return gWindowThreadDecodes.load(); }

void CountWindowThreadDecode() { ++gWindowThreadDecodes; }

void SetDecodeReserveHook(TDecodeReserveHook Hook)
{
    gHook.store(Hook);
}

bool TDecodeReservation::Reserve(int64_t Bytes, QString& Error, int WaitMs, int64_t Beside)
{
    // Giving back first keeps the old bytes from counting against the new request, and leaves
    // nothing held if the request is refused.
    Release();
    if (const TDecodeReserveHook hook = gHook.load())
        hook(Bytes);
    // FBytes stays 0 here, so Release does nothing for an uncounted reservation.
    if (Bytes <= kSmallDecodeBytes) return true;
    const int64_t budget = DecodeBudgetBytes();
    // Refused at once, with no wait, because no release by others could make room for this total.
    if (Bytes + Beside > budget) {
        ++tRefusals;
        Error = QStringLiteral("the picture needs %1 MB, more than the %2 MB pictures may take")
                    .arg(MiB(Bytes + Beside)).arg(MiB(budget));
        return false;
    }
    std::unique_lock<std::mutex> lock(gLock);
    Beside = std::max<int64_t>(0, Beside);
    gHeldByWaiters += Beside;
    // The others waiting with bytes beside may now all be waiting.
    if (Beside > 0) gFreed.notify_all();
    bool stuck = false;
    // Stuck means every reserved byte is held beside by waiters. With budget 576 MB, A holding 300
    // MB and B 276 MB, each waiting for 400 MB, gReserved and gHeldByWaiters are both 576, so
    // neither waits on.
    const bool room = gFreed.wait_for(lock, std::chrono::milliseconds(std::max(0, WaitMs)), [&] {
        if (gReserved + Bytes <= DecodeBudgetBytes()) return true;
        stuck = Beside > 0 && gHeldByWaiters >= gReserved;
        return stuck;
    }) && !stuck;
    // Taken back before any return, so the count of waiters' bytes stays balanced.
    gHeldByWaiters -= Beside;
    if (stuck) {
        ++tRefusals;
        Error = QStringLiteral("the pictures being decoded (%1 of the %2 MB pictures may take) each wait for another")
                    .arg(MiB(gReserved)).arg(MiB(DecodeBudgetBytes()));
        return false;
    }
    if (!room) {
        ++tRefusals;
        Error = QStringLiteral("the pictures being decoded hold %1 of the %2 MB pictures may take")
                    .arg(MiB(gReserved)).arg(MiB(DecodeBudgetBytes()));
        return false;
    }
    gReserved += Bytes;
    FBytes = Bytes;
    return true;
}

void TDecodeReservation::Release()
{
    // A zero hold takes neither the lock nor a notify.
    if (FBytes == 0) return;
    {
        std::lock_guard<std::mutex> guard(gLock);
        // The lock is dropped before notify_all, so woken waiters can take it at once.
        gReserved -= FBytes;
    }
    FBytes = 0;
    gFreed.notify_all();
}
