/*
 * Keeps owned bitmaps in a hash and their keys in a list ordered from least to most recently used.
 * Every public method takes the one mutex first, and the private Touch and EvictTo then work under
 * it. A lookup moves its key to the list's end, and adding a new key first evicts from the list's
 * front until a slot is free.
 */
#include "VmThumbCache.h"

#include "Platform/Errors.h"

TThumbCache::TThumbCache(int aMaxCount) : FMaxCount(aMaxCount) {}

TThumbCache::~TThumbCache()
{
    Clear();
}

TBitmap* TThumbCache::Touch(const QString& ThumbID)
{
    const auto it = FItems.constFind(ThumbID);
    if (it == FItems.constEnd())
        return nullptr;
    // removeOne scans the whole list, so each hit costs time linear in the entry count; the move
    // keeps the front as the next entry to evict.
    FOrder.removeOne(ThumbID);
    FOrder.append(ThumbID);
    return it.value();
}

TBitmap* TThumbCache::TryGet(const QString& ThumbID)
{
    std::lock_guard<std::mutex> lock(FLock);
    return Touch(ThumbID);
}

std::unique_ptr<TBitmap> TThumbCache::TryGetCopy(const QString& ThumbID)
{
    std::lock_guard<std::mutex> lock(FLock);
    const TBitmap* cached = Touch(ThumbID);
    if (!cached)
        return nullptr;
    auto copy = std::make_unique<TBitmap>();
    copy->Assign(*cached);
    return copy;
}

void TThumbCache::Add(const QString& ThumbID, TBitmap* Bmp)
{
    Assert(Bmp != nullptr, QStringLiteral("TThumbCache.Add: Bmp is nil"));
    // The bitmap is owned before the lock is taken, so it is freed on each early return, including
    // the MaxCount 0 case.
    std::unique_ptr<TBitmap> owned(Bmp);
    std::lock_guard<std::mutex> lock(FLock);
    if (FMaxCount <= 0)
        return;
    const auto it = FItems.find(ThumbID);
    if (it != FItems.end()) {
        delete it.value();
        it.value() = owned.release();
        FOrder.removeOne(ThumbID);
        FOrder.append(ThumbID);
        return;
    }
    // A limit of MaxCount - 1 leaves room for the insert: with MaxCount 200 and 200 entries, one
    // eviction brings the count to 199 and the insert makes it 200.
    EvictTo(FMaxCount - 1);
    FItems.insert(ThumbID, owned.release());
    FOrder.append(ThumbID);
}

void TThumbCache::Remove(const QString& ThumbID)
{
    std::lock_guard<std::mutex> lock(FLock);
    const auto it = FItems.find(ThumbID);
    if (it == FItems.end())
        return;
    delete it.value();
    FItems.erase(it);
    FOrder.removeOne(ThumbID);
}

void TThumbCache::Clear()
{
    std::lock_guard<std::mutex> lock(FLock);
    qDeleteAll(FItems);
    FItems.clear();
    FOrder.clear();
}

int TThumbCache::Count() const
{
    std::lock_guard<std::mutex> lock(FLock);
    return int(FItems.size());
}

int TThumbCache::MaxCount() const
{
    std::lock_guard<std::mutex> lock(FLock);
    return FMaxCount;
}

void TThumbCache::SetMaxCount(int Value)
{
    std::lock_guard<std::mutex> lock(FLock);
    FMaxCount = Value < 0 ? 0 : Value;
    // Shrinking evicts oldest first: 200 entries and Value 50 leave the 50 most recently used.
    EvictTo(FMaxCount);
}

void TThumbCache::EvictTo(int Limit)
{
    // The empty-list test also ends the loop, and a negative limit acts as 0.
    while (!FOrder.isEmpty() && FItems.size() > qsizetype(Limit < 0 ? 0 : Limit)) {
        const QString key = FOrder.takeFirst();
        delete FItems.take(key);
    }
}
